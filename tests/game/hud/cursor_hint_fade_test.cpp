// The use hint's fade record.

#include "game/hud/cursor_hint_fade.hpp"

#include <gtest/gtest.h>

namespace cursor_hint_fade_test {

using tlm::game::CursorHintFade;

// A default hint stands for nothing under the cursor.
const CursorHintFade::Hint kNone;
// Kind 2 makes this a hint though it has only text.
const CursorHintFade::Hint kUse{2, "", "HINT_USE"};

TEST(CursorHintFade, AVanishedHintFadesOverTheFadeTime) {
    CursorHintFade fade;
    // Seen at 1000 with 100 and 100, the cases fit alpha = (1000 + 100 - now) / 100: 0.5 at 1050,
    // 0.01 at 1099. At 1100 it ends with -1 and stays ended, even for an earlier time.
    EXPECT_EQ(fade.update(kUse, 1000, 100, 100), 1.0f);
    EXPECT_EQ(fade.last.text, "HINT_USE");
    struct Case {
        int64_t now;
        float alpha;
        bool active;
    };
    for (const Case c : {Case{1000, 1.0f, true}, Case{1050, 0.5f, true}, Case{1099, 0.01f, true},
                         Case{1100, -1.0f, false}, Case{1050, -1.0f, false}}) {
        EXPECT_FLOAT_EQ(fade.update(kNone, c.now, 100, 100), c.alpha) << c.now;
        EXPECT_EQ(fade.active, c.active) << c.now;
    }
    // The vanished hint stays for drawing.
    EXPECT_EQ(fade.last.kind, 2);
}

TEST(CursorHintFade, AHoldLongerThanTheFadeKeepsItWhole) {
    CursorHintFade fade;
    fade.update(kUse, 1000, 300, 100);
    // With 300 as the third value, 100 ms remain at 1200, a whole fade of 100, so alpha is 1; at
    // 1250 half remains.
    EXPECT_EQ(fade.update(kNone, 1200, 300, 100), 1.0f);
    EXPECT_FLOAT_EQ(fade.update(kNone, 1250, 300, 100), 0.5f);
}

TEST(CursorHintFade, SeenAtTimeZeroOrFromTheFutureVanishesAtOnce) {
    CursorHintFade fade;
    fade.update(kUse, 0, 100, 100);
    // A hint last seen at time 0, or later than now, ends at once.
    EXPECT_EQ(fade.update(kNone, 10, 100, 100), -1.0f);
    EXPECT_FALSE(fade.active);
    fade.update(kUse, 500, 100, 100);
    EXPECT_EQ(fade.update(kNone, 400, 100, 100), -1.0f);
}

TEST(CursorHintFade, ATextAloneIsNoHint) {
    CursorHintFade fade;
    // Kind 0 with no weapon is no hint: it is neither recorded nor refreshes the fade.
    EXPECT_EQ(fade.update({0, "", "ONLY_TEXT"}, 1000, 100, 100), -1.0f);
    EXPECT_TRUE(fade.last.text.empty());
    fade.update(kUse, 2000, 100, 100);
    // Neither shown nor refreshed: the fade goes on from 2000.
    EXPECT_FLOAT_EQ(fade.update({0, "", "ONLY_TEXT"}, 2050, 100, 100), 0.5f);
    EXPECT_EQ(fade.last.text, "HINT_USE");
    // A weapon alone is a hint.
    EXPECT_EQ(fade.update({0, "kar98k", ""}, 2060, 100, 100), 1.0f);
    // reset clears activity, the time last seen and the stored hint.
    fade.reset();
    EXPECT_FALSE(fade.active);
    EXPECT_EQ(fade.lastSeenMs, 0);
    EXPECT_TRUE(fade.last.weapon.empty());
}

}  // namespace cursor_hint_fade_test
