/*
 * Covers the killcam view-state helpers. These are the table between animation key names and
 * indexes, lerpMpViewState, and mpViewStateText, a one-line debug dump. lerpMpViewState blends two
 * MpViewState snapshots by a fraction and uses an interval when an animation restarts. sample
 * fills a view state from a few numbers so that blended values can be checked by hand.
 */
#include "game/killcam/view_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace tlm::game;

namespace {

// Keys have indexes 0..22. Unknown or wrongly cased names and the empty string give 0, and any
// index outside the table names idleAnim, index 0. The loop checks the full round trip over the
// table.
TEST(ViewStateTest, AnimationKeysAndTheirIndexes) {
    EXPECT_EQ(viewAnimKeyIndex("idleCookAnim"), 22);
    EXPECT_EQ(viewAnimKeyIndex("fireAnim"), 2);
    EXPECT_EQ(viewAnimKeyIndex("IdleAnim"), 0);
    EXPECT_EQ(viewAnimKeyIndex(""), 0);
    EXPECT_EQ(viewAnimKeyName(22), "idleCookAnim");
    EXPECT_EQ(viewAnimKeyName(23), "idleAnim");
    EXPECT_EQ(viewAnimKeyName(-1), "idleAnim");
    EXPECT_EQ(viewAnimKeyName(0), "idleAnim");
    for (int32_t i = 0; i < 23; ++i) EXPECT_EQ(viewAnimKeyIndex(viewAnimKeyName(i)), i);
}

// Most fields derive from height, so each blended value has a known start and end. For height 60,
// velocity is (60, -60, 0), lean and ads are 0.6, spread is 120 and verticalDir is 1.
MpViewState sample(int32_t bob, float height, const std::string& anim, int32_t animTime) {
    MpViewState v;
    v.weapon = v.viewWeapon = "kar98k_mp";
    v.bobCycle = bob;
    v.viewHeight = height;
    v.velocity = {height, -height, 0.0f};
    v.lean = height / 100.0f;
    v.adsFraction = height / 100.0f;
    v.animKey = anim;
    v.animTime = animTime;
    v.weaponState = static_cast<int32_t>(height);
    v.spread = height * 2.0f;
    v.targetViewHeight = static_cast<int32_t>(height);
    v.verticalDir = height > 30.0f ? 1 : 0;
    return v;
}

// The bob cycle acts as a byte that only runs forward. The step d is (to - from) mod 256 on the
// low bytes, and the result is from + round(d × fraction), wrapped to 0..255. For example, 4 to
// 250 gives d = 246 and 4 + 123 = 127.
TEST(ViewStateTest, BobCycleRunsForwardThroughTheWrap) {
    struct Case {
        int32_t from, to;
        float fraction;
        int32_t bob;
    };
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const Case cases[] = {
        {250, 4, 0.5f, 255},    // d = 10
        {10, 10, 0.7f, 10},     // no change
        {4, 250, 0.5f, 127},    // d = 246, 4 + 123
        {kMax, 4, 0.5f, 2},     // low byte 255, d = 5, round(2.5) = 3: no overflow
        {-10, 250, 0.5f, 248},  // low byte 246, d = 4: the result stays in 0..255
    };
    for (const Case& c : cases) {
        const MpViewState out = lerpMpViewState(sample(c.from, 60, "idleAnim", 0), sample(c.to, 60, "idleAnim", 0),
                                                c.fraction, 50);
        EXPECT_EQ(out.bobCycle, c.bob) << c.from << " -> " << c.to;
    }
}

// A fraction above 1 gives to exactly.
TEST(ViewStateTest, FractionsOutsideTheRangeAreClamped) {
    const MpViewState from = sample(250, 20, "fireAnim", 100);
    const MpViewState to = sample(4, 60, "fireAnim", 300);
    EXPECT_EQ(lerpMpViewState(from, to, 1.3f, 50), to);

    // Below 0 (and NaN) is 0: the floats and the bob cycle are from's, the rest to's.
    MpViewState atStart = to;
    atStart.bobCycle = 250;
    atStart.velocity = from.velocity;
    atStart.viewHeight = from.viewHeight;
    atStart.lean = from.lean;
    atStart.adsFraction = from.adsFraction;
    atStart.animTime = 100;
    EXPECT_EQ(lerpMpViewState(from, to, -1.0f, 50), atStart);
    EXPECT_EQ(lerpMpViewState(from, to, 0.0f, 50), atStart);
    EXPECT_EQ(lerpMpViewState(from, to, std::nanf(""), 50), atStart);

    // At 0.5, heights 20 and 60 meet at 40, velocity follows, and animTime goes from 100 to 200
    // because the animation is the same. spread, weaponState and verticalDir are taken from to,
    // not blended.
    const MpViewState half = lerpMpViewState(from, to, 0.5f, 50);
    EXPECT_EQ(half.viewHeight, 40.0f);
    EXPECT_EQ(half.velocity, (Vec3{40.0f, -40.0f, 0.0f}));
    EXPECT_EQ(half.animTime, 200);
    EXPECT_EQ(half.spread, to.spread);
    EXPECT_EQ(half.weaponState, to.weaponState);
    EXPECT_EQ(half.verticalDir, to.verticalDir);
}

// With the same animation and view weapon and time moving forward, animTime is blended and rounded
// half away from zero. If the time goes back, or the key or the view weapon changes, the result is
// to.animTime - (1 - fraction) × interval, held at 0 or above. A negative interval leaves to's
// time, 100, unchanged.
TEST(ViewStateTest, AnimationTimeAcrossANewAnimation) {
    struct Case {
        const char* fromAnim;
        int32_t fromTime;
        const char* toAnim;
        int32_t toTime;
        float fraction;
        int32_t interval;
        int32_t animTime;
    };
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const Case cases[] = {
        {"fireAnim", 100, "fireAnim", 200, 0.25f, 50, 125},
        {"fireAnim", 0, "fireAnim", 1, 0.5f, 50, 1},         // halves away from zero
        {"fireAnim", 300, "fireAnim", 100, 0.2f, 50, 60},    // went back: a new start
        {"fireAnim", 500, "reloadAnim", 100, 0.2f, 50, 60},  // 100 - 0.8 * 50
        {"fireAnim", 500, "reloadAnim", 30, 0.2f, 50, 0},
        {"fireAnim", 500, "reloadAnim", 100, 0.2f, -50, 100},
        {"fireAnim", 500, "reloadAnim", kMin, 0.2f, 50, 0},  // far below the range: 0
    };
    for (const Case& c : cases) {
        const MpViewState out = lerpMpViewState(sample(0, 60, c.fromAnim, c.fromTime), sample(0, 60, c.toAnim, c.toTime),
                                                c.fraction, c.interval);
        EXPECT_EQ(out.animTime, c.animTime) << c.fromAnim << "@" << c.fromTime << " -> " << c.toAnim << "@" << c.toTime;
    }
    // Another view weapon is a new animation too.
    MpViewState from = sample(0, 60, "fireAnim", 100);
    from.viewWeapon = "frag_grenade_mp";
    // 200 - 0.8 × 50 = 160.
    EXPECT_EQ(lerpMpViewState(from, sample(0, 60, "fireAnim", 200), 0.2f, 50).animTime, 160);
}

// Fields print in a fixed order: ads at four decimals, velocity at three and spread at one, with
// heights shown as targetViewHeight/viewHeight. "held" appears only when held is set. An overlong
// weapon name leaves the text at 511 characters.
TEST(ViewStateTest, DebugText) {
    MpViewState v = sample(7, 40, "reloadAnim", 320);
    v.held = true;
    EXPECT_EQ(mpViewStateText(v),
              "weapon 'kar98k_mp' view 'kar98k_mp' state 40 anim reloadAnim@320 ads 0.4000 held bob 7 "
              "vel 40.000,-40.000,0.000 heights 40/40.000 lean 0.400 spread 80.0");
    v.held = false;
    v.weapon = std::string(600, 'w');
    const std::string text = mpViewStateText(v);
    EXPECT_EQ(text.size(), 511u);
    EXPECT_EQ(text.substr(0, 9), "weapon 'w");
}

}  // namespace
