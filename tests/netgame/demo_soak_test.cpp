#include "support/demo_soak.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace demo_soak_test {

// Two minutes of the demo deathmatch with 8 bots on the dedicated host, the game's limits in
// force (a match takes about 75 s, then the map loads again): at half time and at the end,
// every queue that the world fills for a local client, the network or the host is within its
// bound. The full hour is bench/demo_soak_prog.cpp.
TEST(DemoSoakTest, EveryQueueStaysWithinItsBoundWhileEightBotsPlay) {
    constexpr int64_t kFrames = 2400;
    tlm::test::DemoSoak soak(8, false);
    for (const int64_t mark : {kFrames / 2, kFrames}) {
        while (soak.frames() < mark) soak.frame();
        for (const tlm::test::QueueSize& q : soak.queues()) {
            EXPECT_LE(q.size, q.bound) << q.name << " at frame " << mark;
        }
    }
    EXPECT_GT(soak.kills(), 0u) << "the bots did not fight";
}

}  // namespace demo_soak_test
