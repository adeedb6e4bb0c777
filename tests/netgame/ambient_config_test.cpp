/*
 * Tests the parser that turns backslash-separated key/value text into a play flag, an alias and a
 * remaining fade time measured from "now". It also tests a tracker that remembers the last text
 * and returns a parsed config only when that text changes. Texts that do not play are not returned
 * until a track has been returned.
 */
#include "netgame/ambient_config.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ambient_config_test {

using tlm::netgame::AmbientConfig;
using tlm::netgame::AmbientConfigTracker;
using tlm::netgame::parseAmbientConfig;

// The fade is the value of t minus now, clamped at 0, and 0 when t is missing. For example, 12500
// at 12000 gives 500 and at 13000 gives 0, while 5000 at -10 gives 5010. Non-numeric values read
// as 0, overlong numbers saturate, keys other than n and t are skipped with their values, an empty
// n does not play, and the last n wins.
TEST(AmbientConfig, ParsesAliasAndRemainingFade) {
    struct Case {
        const char* text;
        int now;
        bool play;
        const char* alias;
        int32_t fadeMs;
    };
    const Case cases[] = {
        {"n\\ambient_yard\\t\\12500", 12000, true, "ambient_yard", 500},
        {"n\\ambient_yard\\t\\12500", 13000, true, "ambient_yard", 0},
        {"t\\12500\\n\\ambient_yard", 12400, true, "ambient_yard", 100},
        {"n\\ambient_yard", 0, true, "ambient_yard", 0},
        {"t\\5000", 3000, false, "", 2000},
        {"t\\5000", 9000, false, "", 0},
        {"t\\5000", -10, false, "", 5010},
        {"", 0, false, "", 0},
        {"ambient_yard", 0, false, "", 0},  // no backslash
        {"t\\soon", 100, false, "", 0},
        {"t\\soon", -100, false, "", 100},
        {"t\\250ms", 50, false, "", 200},  // leading digits
        {"\\n\\ambient_yard", 0, false, "", 0},  // a leading backslash shifts the pairs
        {"nn\\other\\n\\ambient_yard", 0, true, "ambient_yard", 0},
        {"name\\x\\t\\900", 0, false, "", 900},  // long keys are skipped with their values
        {"n\\\\t\\100", 0, false, "", 100},
        {"n\\a\\n\\b", 0, true, "b", 0},
        {"t\\99999999999999999999", 0, false, "", INT32_MAX},
        {"t\\-99999999999999999999", 2000000000, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.now));
        const AmbientConfig config = parseAmbientConfig(c.text, c.now);
        EXPECT_EQ(config.play, c.play);
        EXPECT_EQ(config.alias, c.alias);
        EXPECT_EQ(config.fadeMs, c.fadeMs);
    }
}

// Changed text is returned, so a stop after a track and an empty text after that both act. Stop or
// empty texts before any track do not. seen and last always follow the latest text.
TEST(AmbientConfig, TrackerActsOncePerChangeAndFirstOnlyForATrack) {
    struct Step {
        const char* text;
        bool acts;
        bool play;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"same text twice", {{"n\\yard\\t\\12500", true, true}, {"n\\yard\\t\\12500", false, false}}},
        {"empty first", {{"", false, false}, {"", false, false}, {"n\\yard", true, true}}},
        {"stop first", {{"t\\5000", false, false}, {"n\\yard", true, true}}},
        {"stop after a track",
         {{"n\\yard", true, true}, {"t\\13000", true, false}, {"", true, false}, {"", false, false}}},
        {"cross-fade", {{"n\\yard", true, true}, {"n\\field\\t\\900", true, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AmbientConfigTracker tracker;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.text);
            const std::optional<AmbientConfig> result = tracker.update(step.text, 12000);
            ASSERT_EQ(result.has_value(), step.acts);
            if (result) EXPECT_EQ(result->play, step.play);
            EXPECT_TRUE(tracker.seen);
            EXPECT_EQ(tracker.last, step.text);
        }
    }
    AmbientConfigTracker fresh;
    EXPECT_FALSE(fresh.seen);
    EXPECT_EQ(fresh.last, "");
    // A fresh tracker acts on its first track text, and the fade is computed against now: 12500 -
    // 12000 = 500.
    const std::optional<AmbientConfig> first = fresh.update("n\\yard\\t\\12500", 12000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->alias, "yard");
    EXPECT_EQ(first->fadeMs, 500);
}

}  // namespace ambient_config_test
