/*
 * Tests the text form of the script's Mersenne Twister engine. engineText writes an engine's state
 * as text, and readEngineText loads that text into another engine or returns false. Each test
 * builds its engines through drawn and then compares either the texts or the next numbers drawn.
 * One test runs a Python model as a child process, and its two output lines, the state text and
 * three draws, must match ours exactly.
 */
#include "game/save/world_values.hpp"
#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using tlm::game::engineText;
using tlm::game::readEngineText;
using tlm::script::MersenneTwister;

namespace engine_text_test {

// Seeds an engine and throws away `draws` outputs, so a test can save the engine at any point in
// its cycle.
MersenneTwister drawn(uint32_t seed, int draws) {
    MersenneTwister mt(seed);
    for (int i = 0; i < draws; ++i) mt.next();
    return mt;
}

TEST(EngineText, ARestoredEngineDrawsWhatTheSavedOneDraws) {
    // The counts around 624, the state size of the standard 32-bit twister, save the engine just
    // before, at and after the point where it regenerates its state.
    for (int draws : {0, 1, 623, 624, 625, 1000}) {
        SCOPED_TRACE(draws);
        MersenneTwister saved = drawn(12345, draws);
        const std::string text = engineText(saved);
        // Seeded with a different value, so a passing run shows that the state came from the text
        // and not from the seed.
        MersenneTwister restored(1);
        ASSERT_TRUE(readEngineText(restored, text));
        EXPECT_EQ(engineText(restored), text);
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(restored.next(), saved.next()) << "draw " << i;
    }
}

TEST(EngineText, AgreesWithAnIndependentModel) {
    for (int draws : {0, 700}) {
        SCOPED_TRACE(draws);
        const auto result = tlm::test::runChild({"/usr/bin/python3",
                                                 std::string(TLM_SOURCE_DIR) + "/tests/game/save/mt19937.py",
                                                 "12345", std::to_string(draws)});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::istringstream lines(result.out);
        std::string text, outputs;
        std::getline(lines, text);
        std::getline(lines, outputs);
        MersenneTwister mt = drawn(12345, draws);
        EXPECT_EQ(engineText(mt), text);
        std::ostringstream ours;
        for (int i = 0; i < 3; ++i) ours << (i ? " " : "") << mt.next();
        EXPECT_EQ(ours.str(), outputs);
    }
}

TEST(EngineText, AMalformedTextLeavesTheEngineUnchanged) {
    const std::string good = engineText(drawn(7, 10));
    // Drops the last word, which leaves 623 numbers. The bad cases are built from this so that
    // each one differs from a valid text in one way.
    const std::string words623 = good.substr(0, good.rfind(' '));
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"623 numbers", words623},
        {"625 numbers", good + " 5"},
        {"2^32", words623 + " 4294967296"},
        {"a letter", words623 + " 12a"},
        {"double space", words623 + "  5"},
        {"trailing space", good + " "},
        {"empty", ""},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        MersenneTwister mt = drawn(99, 3);
        const std::string before = engineText(mt);
        EXPECT_FALSE(readEngineText(mt, text));
        EXPECT_EQ(engineText(mt), before);
        MersenneTwister reference = drawn(99, 3);
        EXPECT_EQ(mt.next(), reference.next());
    }
    // The largest 32-bit value is accepted as the last word, so the "2^32" case fails on range
    // alone.
    MersenneTwister top(1);
    EXPECT_TRUE(readEngineText(top, words623 + " 4294967295"));
}

}  // namespace engine_text_test
