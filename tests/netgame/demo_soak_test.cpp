#include "support/demo_soak.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace demo_soak_test {

// The demo deathmatch with 8 bots on the dedicated host, the game's limits in force (a match
// ends after about 1,700 frames, then the map loads again): in the middle of the first match
// and ten seconds into the next one, every queue that the world fills for a local client, the
// network or the host is within its bound. The full hour is bench/demo_soak_prog.cpp.
TEST(DemoSoakTest, EveryQueueStaysWithinItsBoundWhileEightBotsPlay) {
    constexpr int64_t kMiddle = 1200;
    constexpr int64_t kLast = 2400;  // the first match ends well before
    constexpr int64_t kIntoNextMatch = 200;
    tlm::test::DemoSoak soak(8, false);
    auto checkQueues = [&](const std::string& when) {
        for (const tlm::test::QueueSize& q : soak.queues()) EXPECT_LE(q.size, q.bound) << q.name << " " << when;
    };
    while (soak.frames() < kMiddle) soak.frame();
    checkQueues("in the first match");
    while (soak.mapLoads() < 2 && soak.frames() < kLast) soak.frame();
    ASSERT_GE(soak.mapLoads(), 2u) << "the first match did not end";
    const int64_t reload = soak.frames();
    while (soak.frames() < reload + kIntoNextMatch) soak.frame();
    checkQueues("in the next match");
    EXPECT_GT(soak.kills(), 0u) << "the bots did not fight";
}

}  // namespace demo_soak_test
