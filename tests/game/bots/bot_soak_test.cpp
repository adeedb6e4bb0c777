/*
 * Runs eight bots for 1200 soak frames, prints the gathered timing and path figures, and checks
 * three things: no bot killed itself, no frame ran more than two path searches, and every bot
 * reached at least one objective.
 */
#include "support/bot_soak.hpp"

#include "game/bots/bots.hpp"
#include "game/world/world.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace bot_soak_test {

using tlm::test::BotSoak;
using tlm::test::BotSoakFigures;

TEST(BotSoakTest, EightBotsWalkAMinuteBetweenTheirObjectives) {
    BotSoak soak(8);
    for (int i = 0; i < 1200; ++i) soak.frame();
    const BotSoakFigures f = soak.figures();
    std::printf("bot soak: %lld frames, pass mean %.1f us max %.1f us, peak searches %d, walk %lld ms, stalls %zu, "
                "watchdog %d, graph edits %d\n",
                static_cast<long long>(f.frames), f.meanPassUs, f.maxPassUs, f.peakPathSearches,
                static_cast<long long>(f.walkMs), f.stalls, f.watchdogFires, f.graphEdits);
    EXPECT_EQ(f.suicides, 0);
    EXPECT_LE(f.peakPathSearches, 2);
    for (size_t i = 0; i < f.objectivesReached.size(); ++i) {
        // On failure the message adds the describe line of client slot i + 1 for bot entry i.
        EXPECT_GE(f.objectivesReached[i], 1) << "bot " << i << ": " << tlm::game::mpBotDescribe(soak.world(), int32_t(i + 1));
    }
}

}  // namespace bot_soak_test
