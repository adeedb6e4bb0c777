/*
 * Checks WorldRandom against a child Python process that steps the same generator from the same
 * seed, comparing each draw and the state it leaves, one line per draw.
 */
#include "game/combat/combat_state.hpp"

#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <string>

using tlm::game::WorldRandom;

TEST(WorldRandomTest, DrawsFollowTheGeneratorFromItsSeed) {
    const tlm::test::ChildResult r = tlm::test::runChild(
        {"/usr/bin/python3", "-c",
         "s = 0x89ABCDEF\n"
         "for _ in range(6):\n"
         "    s = (s * 214013 + 2531011) % 2**32\n"
         "    print(s >> 17, s)\n"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    WorldRandom random;
    std::string mine;
    for (int i = 0; i < 6; ++i) {
        const int32_t draw = random.draw();
        EXPECT_GE(draw, 0);
        // In the reference, each draw is the 32-bit state shifted right by 17, so it fits in 15
        // bits.
        EXPECT_LE(draw, 32767);
        mine += std::to_string(draw) + " " + std::to_string(random.state) + "\n";
    }
    EXPECT_EQ(mine, r.out);
}
