/*
 * Checks how a soldier blends into and out of prone, and what happens at the edges of that blend.
 * Entering, re-entering and leaving each restart a blend fraction from the level time, and a frame
 * closes a finished exit. Death, the corpse ground fit, the leg-bend weights, the script built-ins
 * and the number helpers are checked too. Each fixture test first calls start(), then moves
 * world->levelTime by hand from t0 rather than running frames, so every fraction is an exact
 * function of the time set.
 */
#include "game/ai/prone.hpp"

#include "game/ai/ai_fields.hpp"
#include "game/move/prone_fit.hpp"
#include "soldier_level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tlm::game;
using tlm::script::Value;

namespace prone_test {

class ProneTest : public tlm::test::SoldierLevelTest {
protected:
    // Loads the AI room, or `map`, with one spawner at the origin and a tree holding the three
    // prone nodes. The soldier is placed just above the floor.
    void start(const tlm::test::MapBuilder& map = tlm::test::aiRoom()) {
        treeText = "root\n{\n    stand_idle\n    prone_down\n    prone_level\n    prone_up\n}\n";
        level({{0, 0, 0}}, {0, -400, 0}, map);
        actor = soldier(0, {0, 0, 0.125f});
        ASSERT_NE(actor, nullptr);
        self = Value(actor->object);
        // Records the level start time, so that each test can state its times as offsets from it.
        t0 = world->levelTime;
    }
    float fraction() const { return proneBlendFraction(actor->ai, world->levelTime); }
    Entity* actor = nullptr;
    Value self;
    int64_t t0 = 0;
};

TEST_F(ProneTest, EnteringAgainRetimesFromTheCurrentFraction) {
    start();
    proneEnter(*world, *actor, 1000);
    EXPECT_TRUE(actor->ai.isProne);
    EXPECT_TRUE(actor->ai.proneFits);
    EXPECT_EQ(actor->object->get("proneok").asInt(), 1);
    world->levelTime = t0 + 400;
    // Re-entering at fraction 0.4 keeps 0.4 and runs the remainder over the new 500 ms.
    proneEnter(*world, *actor, 500);
    EXPECT_FLOAT_EQ(fraction(), 0.4f);
    EXPECT_EQ(actor->ai.proneDuration, 500);
    world->levelTime = t0 + 700;
    // At 300 ms after the re-entry, 0.4 + 300/500 reaches 1.0.
    EXPECT_FLOAT_EQ(fraction(), 1.0f);
    world->levelTime = t0 + 650;
    // At 250 ms after the re-entry, 0.4 + 250/500 = 0.9, which shows the clock may also be moved
    // backwards.
    EXPECT_FLOAT_EQ(fraction(), 0.9f);
}

TEST_F(ProneTest, ExitDuringTheEntryContinuesFromTheSameFraction) {
    start();
    proneEnter(*world, *actor, 1000);
    world->levelTime = t0 + 400;
    proneExit(*world, *actor, 500);
    // A negative duration marks an exit, and it starts from the fraction reached so far.
    EXPECT_EQ(actor->ai.proneDuration, -500);
    EXPECT_FLOAT_EQ(fraction(), 0.4f);
    world->levelTime = t0 + 500;
    // At 100 ms into the exit, 0.4 - 100/500 = 0.2.
    EXPECT_FLOAT_EQ(fraction(), 0.2f);
    world->levelTime = t0 + 600;
    EXPECT_FLOAT_EQ(fraction(), 0.0f);
    // With the fraction at 0, a frame ends the exit and clears both flags.
    actorProneFrame(*world, *actor);
    EXPECT_FALSE(actor->ai.proneActive);
    EXPECT_FALSE(actor->ai.isProne);
}

TEST_F(ProneTest, ExitFromASettledProneStartsNow) {
    start();
    proneEnter(*world, *actor, 200);
    world->levelTime = t0 + 300;
    actorProneFrame(*world, *actor);
    // Once the 200 ms entry is over, a frame settles it by zeroing the duration.
    EXPECT_EQ(actor->ai.proneDuration, 0);
    // Exiting a settled prone starts the exit now, from fraction 1.0.
    proneExit(*world, *actor, 400);
    EXPECT_EQ(actor->ai.proneStart, t0 + 300);
    EXPECT_FLOAT_EQ(fraction(), 1.0f);
    float pitch = 0, roll = 0, lift = 0;
    world->levelTime = t0 + 500;
    // At 200 ms into the 400 ms exit, the tilt is still reported.
    ASSERT_TRUE(actorProneTilt(*world, *actor, world->levelTime, pitch, roll, lift));
    EXPECT_EQ(roll, 0);
    EXPECT_FALSE(actorProneTilt(*world, *actor, t0 + 700, pitch, roll, lift));  // the exit is over
}

TEST_F(ProneTest, CorpseOnFlatGroundLiesLevel) {
    start();
    // The outputs start non-zero, so the expected zeros prove that the fit writes them.
    float pitch = 1, roll = 1, lift = 1;
    corpseGroundFit(*world, actor->number, {0, 0, 0.125f}, pitch, roll, lift, 30);
    EXPECT_EQ(pitch, 0);
    EXPECT_EQ(roll, 0);
    EXPECT_NEAR(lift, 0, 0.01f);
}

TEST_F(ProneTest, CorpseOnASteepSlopeGetsNoRollProbe) {
    tlm::test::MapBuilder map = tlm::test::aiRoom();
    map.ramp({-100, -100, 0}, {100, 100, 200});  // rises 200 over 200: 45 degrees
    start(map);
    // A roll of 7 on input shows that the steep case resets roll to 0.
    float pitch = 0, roll = 7, lift = 0;
    corpseGroundFit(*world, actor->number, {0, 0, 100.2f}, pitch, roll, lift, 0);
    EXPECT_GE(std::fabs(pitch), 30.0f);
    EXPECT_EQ(roll, 0);
}

TEST_F(ProneTest, DeathStartsTheCorpseBlend) {
    start();
    proneCorpseStart(*world, *actor, false);
    EXPECT_TRUE(actor->ai.corpseBlend);
    EXPECT_TRUE(actor->ai.proneActive);
    // A corpse blend takes 500 ms, so at 250 ms it is halfway and the tilt still applies.
    EXPECT_EQ(actor->ai.proneDuration, 500);
    EXPECT_EQ(actor->ai.pronePitch[0], 0);
    float pitch = 0, roll = 0, lift = 0;
    EXPECT_TRUE(actorProneTilt(*world, *actor, t0 + 250, pitch, roll, lift));

    // A settled prone soldier stays prone when it dies.
    Entity* other = soldier(0, {100, 0, 0.125f});
    // A zero-length entry is settled at once, so the death that follows starts no corpse blend.
    proneEnter(*world, *other, 0);
    proneCorpseStart(*world, *other, false);
    EXPECT_FALSE(other->ai.corpseBlend);
}

TEST_F(ProneTest, RefitWeightsFollowTheBendOfTheLegs) {
    start();
    const AnimTree& tree = *actor->animState->tree;
    actor->ai.proneDownNode = tree.find("prone_down");
    actor->ai.proneLevelNode = tree.find("prone_level");
    actor->ai.proneUpNode = tree.find("prone_up");
    // The scales turn a leg angle into a node weight: -10 degrees times 1/-20 gives 0.5 on
    // prone_down, and prone_level takes the remaining 0.5.
    actor->ai.proneDownScale = 1.0f / -20.0f;
    actor->ai.proneUpScale = 1.0f / 20.0f;
    actor->ai.pronePitch = {5, -5};  // legs 10 below the body
    proneRefit(*world, *actor, false);
    const auto goal = [&](int32_t node) { return actor->animState->nodes[static_cast<size_t>(node)].goalWeight; };
    EXPECT_FLOAT_EQ(goal(actor->ai.proneDownNode), 0.5f);
    EXPECT_FLOAT_EQ(goal(actor->ai.proneLevelNode), 0.5f);
    EXPECT_FLOAT_EQ(goal(actor->ai.proneUpNode), 0.0f);
    // The delta is pitch[1] - pitch[0]: -5 - 5 = -10.
    EXPECT_FLOAT_EQ(actor->ai.proneLastDelta, -10.0f);
}

TEST_F(ProneTest, BuiltInErrors) {
    start();
    expectErrors({
        {"self setproneanimnodes(0, 0);", self,
         "Down angle (parameter 1) must be set to be less than 0."},
        {"self setproneanimnodes(-20, 0);", self,
         "Up angle (parameter 2) must be set to be greater than 0."},
        {"self enterprone(0.5);", self, "Must call SetProneAnimNodes before calling EnterProne"},
        {"level checkprone((0, 0, 0), 0, 0);", Value(), "not an actor"},
        {"self exitprone(0.5);", self, "(no error)"},
    });
    // Exiting without ever entering raises no error and leaves prone inactive.
    EXPECT_FALSE(actor->ai.proneActive);
    EXPECT_EQ(eval("self checkprone((0, 0, 0.125), 90, 0)", self).asInt(), 1);
    EXPECT_EQ(eval("self checkprone((500, 0, 0.125), 180, 0)", self).asInt(), 0);  // against the wall
}

TEST(ProneNumbers, MillisecondsAndAnglesAreDefinedForEveryFloat) {
    // Seconds become whole milliseconds. NaN gives 0, and values beyond the int32 range clamp to
    // its ends.
    EXPECT_EQ(proneMilliseconds(0.4f), 400);
    EXPECT_EQ(proneMilliseconds(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(proneMilliseconds(1e10f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(proneMilliseconds(-1e10f), std::numeric_limits<int32_t>::min());
    // Infinite and NaN angles normalise to 0. Finite angles land in (-180, 180], so 270 becomes
    // -90.
    EXPECT_EQ(proneAngleNormalize180(std::numeric_limits<float>::infinity()), 0);
    EXPECT_EQ(proneAngleNormalize180(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_NEAR(proneAngleNormalize180(270), -90, 0.01f);
    EXPECT_NEAR(proneAngleNormalize180(-90), -90, 0.01f);
    for (const float huge : {1e9f, -1e9f, 1e30f, -3e38f}) {
        const float a = proneAngleNormalize180(huge);
        EXPECT_TRUE(a > -180.0f && a <= 180.0f) << huge;
    }
    EXPECT_EQ(proneAngleDelta(std::numeric_limits<float>::infinity(), 0), 0);
    // The delta is the signed shortest turn from the second angle to the first. A half turn gives
    // +180 in either order.
    EXPECT_FLOAT_EQ(proneAngleDelta(10, 350), 20);
    EXPECT_FLOAT_EQ(proneAngleDelta(350, 10), -20);
    EXPECT_FLOAT_EQ(proneAngleDelta(180, 0), 180);
    EXPECT_FLOAT_EQ(proneAngleDelta(0, 180), 180);
    // Pitch is read in [0, 360): straight up gives 270 and straight down gives 90.
    EXPECT_FLOAT_EQ(pronePitchOf({0, 0, 1}), 270);
    EXPECT_FLOAT_EQ(pronePitchOf({0, 0, -1}), 90);
    EXPECT_NEAR(pronePitchOf({1, 0, 1}), 315, 1e-3f);
}

}  // namespace prone_test
