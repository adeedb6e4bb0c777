/*
 * Tests scripted animations. First it checks the pose helpers slideAngles and deltaYaw on their
 * own, then animscripted, startscriptedanim and stopanimscripted on script models and soldiers in
 * the scripted level. A start records how far the entity is from the requested origin and angles
 * (slideOffset, angleSlide), and later frames blend that error to zero while the animation's root
 * motion moves the entity from the start's base axis. A non-looping animation ends one frame after
 * it has played through. On a soldier, animscripted requests the scripted AI state, whose init
 * calls startscriptedanim.
 */
#include "game/movers/scripted_anim.hpp"

#include "game/ai/actor_think.hpp"
#include "game/ai/anim_scripts.hpp"
#include "game/movers/axis.hpp"
#include "scripted_level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using Lines = std::vector<std::string>;

namespace scripted_anim_test {

class ScriptedAnimTest : public tlm::test::ScriptedLevelTest {
protected:
    // Builds the default AI room; each test spawns its own entities in it.
    void SetUp() override { level(); }

    static void expectNear(const Vec3& got, const Vec3& want, float tolerance) {
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "component " << k;
    }
    // Writes the same states into the current and the requested stacks, bottom first, with both
    // tops on the last one: {1, 7} leaves 7 on top of 1.
    static void stack(Entity& e, const std::vector<int32_t>& states) {
        for (size_t i = 0; i < states.size(); ++i) e.ai.states[i] = e.ai.requestedStates[i] = states[i];
        e.ai.stateTop = e.ai.requestedTop = static_cast<int32_t>(states.size()) - 1;
    }
};

// With a step of 0.05 and a rate of 540, each offset moves up to 27 degrees toward zero, and
// whatever offset remains is added to the angle, wrapped into [0, 360). For example, offset 100
// becomes 73, and angle 300 becomes 373, which wraps to 13. An offset that reaches zero leaves its
// angle alone.
TEST(ScriptedPose, SlideAnglesStepsTowardsZeroAndWraps) {
    struct Case {
        Vec3 offset, angles, offsetAfter, anglesAfter;
    };
    const Case cases[] = {
        {{0, 40, 0}, {0, 0, 0}, {0, 13, 0}, {0, 13, 0}},
        {{0, -40, 0}, {0, 5, 0}, {0, -13, 0}, {0, 352, 0}},          // wrapped up into [0, 360)
        {{30, 0, 0}, {350, 0, 0}, {3, 0, 0}, {353, 0, 0}},
        {{0, 0, 27}, {0, 0, 100}, {0, 0, 0}, {0, 0, 100}},         // the last step: the angle is left alone
        {{0, -20, 0}, {0, 10, 0}, {0, 0, 0}, {0, 10, 0}},
        {{100, 0, 0}, {300, 0, 0}, {73, 0, 0}, {13, 0, 0}},        // wrapped down
    };
    for (const Case& c : cases) {
        Vec3 offset = c.offset;
        Vec3 angles = c.angles;
        pose::slideAngles(offset, angles, 0.05f, 540.0f);
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(offset[k], c.offsetAfter[k], 1e-4f) << c.offset[0] << " " << c.offset[1] << " " << k;
            EXPECT_NEAR(angles[k], c.anglesAfter[k], 1e-4f) << c.offset[0] << " " << c.offset[1] << " " << k;
        }
    }
}

// Even offsets of plus or minus 1e30 leave the angles inside [0, 360). The third component has no
// offset, so it stays exactly 30.
TEST(ScriptedPose, HugeAngleOffsetsEndInRange) {
    Vec3 offset{1e30f, -1e30f, 0.0f};
    Vec3 angles{10.0f, 20.0f, 30.0f};
    pose::slideAngles(offset, angles, 0.05f, 540.0f);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_GE(angles[k], 0.0f);
        EXPECT_LT(angles[k], 360.0f);
    }
    EXPECT_EQ(angles[2], 30.0f);
}

TEST(ScriptedPose, DeltaYawOfTheQuaternionsTurn) {
    const float h = std::sqrt(0.5f);
    struct Case {
        float rz, rw, yaw;
    };
    // These cases match twice atan2(rz, rw) in degrees. Scaling both parts by 0.5 still gives 90,
    // so only their ratio counts, and (0, 0) gives 0.
    const Case cases[] = {{0, 1, 0}, {h, h, 90}, {-h, h, -90}, {1, 0, 180}, {0.5f * h, 0.5f * h, 90}, {0, 0, 0}};
    for (const Case& c : cases) EXPECT_NEAR(pose::deltaYaw(c.rz, c.rw), c.yaw, 1e-3f) << c.rz << " " << c.rw;
}

TEST_F(ScriptedAnimTest, ArgumentErrorsChangeNothing) {
    Entity* e = model({100, 0, 0});
    Entity* bare = spawn("script_origin", {{"origin", Vec3{}}});
    Entity* dead = soldier({0, 0, 0});
    ASSERT_NE(dead, nullptr);
    dead->object->set("health", 0);
    // Holds the first three arguments with the call's parenthesis still open, so each case adds
    // its own remaining arguments.
    const std::string dots = "(\"n\", (0, 0, 0), (0, 0, 0)";
    struct Case {
        std::string statement;
        Value self;
        std::string message;
    };
    const std::string illegal = " for animScripted. Valid modes are normal and deathplant";
    // Mode names are matched with case ("Deathplant" fails), and a non-string mode leaves the name
    // in the message empty. The root argument (sixth) is checked against the tree just as the
    // animation is. The dead soldier's message names its entity number and classname.
    const Case cases[] = {
        {"self animscripted" + dots + ");", of(e), "Incorrect number of parameters for animscripted command"},
        {"self animscripted" + dots + ", %walk, \"normal\", %root, 1);", of(e), "too many parameters"},
        {"self animscripted" + dots + ", %walk, \"Deathplant\");", of(e), "Illegal mode Deathplant" + illegal},
        {"self animscripted" + dots + ", %walk, 3);", of(e), "Illegal mode " + illegal},
        {"self animscripted" + dots + ", \"walk\");", of(e), "expected an animation, got string"},
        {"self animscripted" + dots + ", %nothere);", of(e), "animation nothere is not in animtree generic_human"},
        {"self animscripted" + dots + ", %walk, undefined, %nothere);", of(e),
         "animation nothere is not in animtree generic_human"},
        {"self animscripted" + dots + ", %walk);", of(bare), "entity has no animtree"},
        {"self animscripted" + dots + ", %walk);", Value(world->vm.level), "not an entity"},
        {"self animscripted" + dots + ", %walk);", of(dead),
         "tried to play a scripted animation on a dead AI; entity " + std::to_string(dead->number) +
             " classname actor_axis_rifle"},
        {"self startscriptedanim" + dots + ", %walk);", of(e), "not an actor"},
        {"self startscriptedanim" + dots + ", %walk);", of(dead),
         "tried to play a scripted animation on a dead AI; entity " + std::to_string(dead->number) +
             " classname actor_axis_rifle"},
        {"self stopanimscripted();", Value(world->vm.level), "not an entity"},
    };
    // After every rejected call, nothing has changed: no record, no weight on walk, the model's
    // origin untouched, and no AI state change or request for the dead soldier.
    for (const Case& c : cases) EXPECT_EQ(animError(c.statement, c.self), c.message) << c.statement;
    EXPECT_EQ(e->scriptedAnim, nullptr);
    EXPECT_EQ(nodeState(*e, "walk").goalWeight, 0.0f);
    expectNear(vec(*e, "origin"), {100, 0, 0}, 0.0f);
    EXPECT_EQ(dead->scriptedAnim, nullptr);
    EXPECT_EQ(dead->ai.requestedTop, 0);
    EXPECT_TRUE(dead->ai.requests.empty());
}

TEST_F(ScriptedAnimTest, PositionAndAngleErrorsBlendOut) {
    Entity* e = model({100, 0, 0}, {0, 40, 0});
    // The model is 100 units and 40 degrees of yaw away from the requested pose. That whole
    // difference becomes the slide to blend out.
    runAnim("self animscripted(\"go\", (0, 0, 0), (0, 0, 0), %still);", of(e));
    ASSERT_EQ(lastError(), "(no error)");
    ASSERT_NE(e->scriptedAnim, nullptr);
    expectNear(e->scriptedAnim->slideOffset, {100, 0, 0}, 1e-4f);
    expectNear(e->scriptedAnim->angleSlide, {0, 40, 0}, 1e-4f);
    expectNear(vec(*e, "origin"), {100, 0, 0}, 0.0f);  // the start writes nothing

    // The position error shrinks by about 15 units a frame. The yaw follows slideAngles: 40 minus
    // 27 leaves 13, and the next frame reaches 0.
    const float xs[] = {85, 70, 55, 40, 25, 10, 0, 0};
    const float yaws[] = {13, 0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < 8; ++i) {
        frames(1);
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        expectNear(vec(*e, "origin"), {xs[i], 0, 0}, 0.15f);  // the estimated length's error adds up
        expectNear(vec(*e, "angles"), {0, yaws[i], 0}, 1e-3f);
    }
    expectNear(e->scriptedAnim->slideOffset, {0, 0, 0}, 0.0f);
}

TEST_F(ScriptedAnimTest, DeathplantHoldsTheEntityOnTheGroundWithoutPitch) {
    Entity* e = model({0, 0, 10}, {0, 90, 0});
    // Deathplant drops the start height of 10 to the ground and the pitch of 30. The walk's 8
    // units a frame then go along the yaw-90 forward, +y, while the angles stay at (0, 90, 0).
    runAnim("self animscripted(\"p\", (0, 0, 10), (30, 90, 0), %walk, \"deathplant\");", of(e));
    ASSERT_EQ(lastError(), "(no error)");
    ASSERT_NE(e->scriptedAnim, nullptr);
    EXPECT_TRUE(e->scriptedAnim->deathPlant);
    EXPECT_NEAR(e->scriptedAnim->startOrigin[2], 0.0f, 0.2f);
    expectNear(e->scriptedAnim->baseAxis[0], {0, 1, 0}, 1e-5f);  // forward: yaw 90, pitch dropped
    std::vector<float> ys;
    for (int i = 0; i < 4; ++i) {
        frames(1);
        const Vec3 o = vec(*e, "origin");
        EXPECT_NEAR(o[0], 0.0f, 1e-3f);
        EXPECT_NEAR(o[2], 0.0f, 0.2f);
        expectNear(vec(*e, "angles"), {0, 90, 0}, 1e-3f);
        ys.push_back(o[1]);
    }
    EXPECT_NEAR(ys[3] - ys[2], 8.0f, 1e-3f);
    EXPECT_NEAR(ys[2] - ys[1], 8.0f, 1e-3f);
}

TEST_F(ScriptedAnimTest, ANormalStartKeepsThePitch) {
    Entity* e = model({0, 0, 10});
    runAnim("self animscripted(\"p\", (0, 0, 10), (30, 90, 0), %walk, \"normal\");", of(e));
    ASSERT_NE(e->scriptedAnim, nullptr);
    EXPECT_FALSE(e->scriptedAnim->deathPlant);
    EXPECT_EQ(e->scriptedAnim->startOrigin[2], 10.0f);
    // In normal mode both the height of 10 and the pitch of 30 are kept.
    expectNear(axisAngles(e->scriptedAnim->baseAxis), {30, 90, 0}, 1e-3f);
}

TEST_F(ScriptedAnimTest, TheRootsTurnTurnsTheEntity) {
    Entity* e = model({50, 0, 0}, {0, 30, 0});
    runAnim("self animscripted(\"t\", (50, 0, 0), (0, 30, 0), %turn);", of(e));
    ASSERT_NE(e->scriptedAnim, nullptr);
    // The turn animation adds 90 degrees, so a start yaw of 30 ends at 120, and the origin doesn't
    // move.
    frames(5);  // the start's update has turned the pose already: that error is blended out too
    expectNear(vec(*e, "angles"), {0, 120, 0}, 1e-3f);
    expectNear(vec(*e, "origin"), {50, 0, 0}, 1e-3f);
}

TEST_F(ScriptedAnimTest, ANonLoopingAnimationEndsAFrameAfterPlayingThroughAndKeepsItsPose) {
    Entity* e = model({0, 0, 0});
    runAnim("self animscripted(\"w\", (0, 0, 0), (0, 0, 0), %walk);", of(e));
    ASSERT_NE(e->scriptedAnim, nullptr);
    EXPECT_EQ(nodeState(*e, "walk").notify, "w");
    EXPECT_EQ(nodeState(*e, "walk").goalWeight, 1.0f);
    const int walk = node(*e, "walk");
    int ended = -1;
    // The loop stops once the record is gone. The frame that finds anim set to 0 must be the first
    // one after playedThrough became true; by then the notify name is cleared, and the next frame
    // frees the record.
    for (int i = 0; i < 20 && e->scriptedAnim; ++i) {
        const bool before = e->animState->playedThrough(walk);
        frames(1);
        if (e->scriptedAnim && e->scriptedAnim->anim == 0) {
            ended = i;
            EXPECT_FALSE(before);
            EXPECT_TRUE(e->animState->playedThrough(walk));
            EXPECT_EQ(nodeState(*e, "walk").notify, "");
            frames(1);
            EXPECT_EQ(e->scriptedAnim, nullptr);
        }
    }
    // The walk has 10 frames of 8 units each, giving 80 in all. Its weight stays at 1, so the last
    // pose and origin hold after the record ends.
    EXPECT_GE(ended, 8);
    EXPECT_EQ(nodeState(*e, "walk").goalWeight, 1.0f);
    EXPECT_EQ(nodeState(*e, "walk").weight, 1.0f);
    const Vec3 last = vec(*e, "origin");
    EXPECT_NEAR(last[0], 80.0f, 1e-3f);
    frames(3);
    expectNear(vec(*e, "origin"), last, 0.0f);
}

TEST_F(ScriptedAnimTest, StopFadesOutAndPopsAScriptedSoldier) {
    Entity* e = model({0, 0, 0});
    // Stopping when no animation is playing is not an error.
    runAnim("self stopanimscripted();", of(e));
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_EQ(e->scriptedAnim, nullptr);

    runAnim("self animscripted(\"w\", (0, 0, 0), (0, 0, 0), %walk); self stopanimscripted();", of(e));
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_EQ(e->scriptedAnim, nullptr);
    EXPECT_EQ(nodeState(*e, "walk").goalWeight, 0.0f);

    Entity* s = soldier({0, 0, 0});
    ASSERT_NE(s, nullptr);
    // With a state above the bottom, stop queues a single pop request and lowers the requested top
    // to 0. With only the bottom state, no request is queued.
    stack(*s, {1, 7});
    runAnim("self stopanimscripted();", of(s));
    EXPECT_EQ(s->ai.requestedTop, 0);
    ASSERT_EQ(s->ai.requests.size(), 1u);
    EXPECT_EQ(s->ai.requests[0].kind, kAiRequestPop);

    stack(*s, {1});
    s->ai.requests.clear();
    runAnim("self stopanimscripted();", of(s));
    EXPECT_TRUE(s->ai.requests.empty());
}

TEST_F(ScriptedAnimTest, ALinkedEntityPlaysOnItsMovingParentAndKeepsTheLastOffset) {
    Entity* parent = spawn("script_origin", {{"origin", Vec3{0, 0, 0}}});
    Entity* child = model({0, 0, 0});
    // Links the child to the parent by writing motion.links directly. Starting the animation marks
    // the link with animFrameCaptured.
    Link link;
    link.parent = parent->number;
    world->motion.links[child->number] = link;
    run("self moveto((0, 400, 0), 2);", of(parent));
    runAnim("self animscripted(\"l\", (0, 0, 0), (0, 0, 0), %walk);", of(child));
    ASSERT_TRUE(world->motion.links[child->number].animFrameCaptured);
    // While the parent moves 400 units in 2 seconds, the child's y keeps pace with the parent's
    // and its height stays 0.
    for (int i = 0; i < 20; ++i) {
        frames(1);
        const Vec3 p = vec(*parent, "origin");
        const Vec3 c = vec(*child, "origin");
        EXPECT_NEAR(c[1], p[1], 1e-3f) << "frame " << i;
        EXPECT_NEAR(c[2], 0.0f, 1e-3f);
    }
    EXPECT_EQ(child->scriptedAnim, nullptr);
    EXPECT_GT(vec(*parent, "origin")[1], 150.0f);
    // Once the walk has ended, its 80 units of travel stay in the link's offset, so the child
    // remains 80 ahead of the parent along x.
    expectNear(world->motion.links[child->number].originOffset, {80, 0, 0}, 1e-3f);
    expectNear(vec(*child, "origin"), add(vec(*parent, "origin"), {80, 0, 0}), 1e-3f);
}

TEST_F(ScriptedAnimTest, ASoldiersAnimscriptedRunsTheScriptedState) {
    Entity* s = soldier({0, 0, 0});
    ASSERT_NE(s, nullptr);
    // Runs one frame before the anim script is set, and clears the lines so that only what
    // animscripted prints is checked.
    frames(1);
    setActorAnimScript(*world, *s, "hold", 0, 4);
    lines.clear();
    runAnim("self animscripted(\"go\", (0, 0, 0), (0, 90, 0), %walk);", of(s));
    ASSERT_EQ(lastError(), "(no error)");
    EXPECT_EQ(s->ai.requestedStates[static_cast<size_t>(s->ai.requestedTop)], kAiScripted);
    EXPECT_TRUE(s->animScript.empty());  // the anim script was stopped
    ASSERT_NE(s->scriptedAnim, nullptr);  // started by "init" through "startscriptedanim"
    EXPECT_EQ(s->scriptedAnim->anim, node(*s, "walk"));
    expectNear(s->scriptedAnim->baseAxis[0], {0, 1, 0}, 1e-5f);
    // "0 0" comes from init: mode and root were not passed, so isdefined gives 0 for both.
    EXPECT_EQ(lines, (Lines{"init go 0 0"}));

    frames(3);
    EXPECT_EQ(s->ai.states[static_cast<size_t>(s->ai.stateTop)], kAiScripted);
    EXPECT_EQ(s->animScript, "scripted");
    EXPECT_GT(vec(*s, "origin")[1], 10.0f);
    EXPECT_NE(s->scriptedAnim, nullptr);

    // The scripted state's main waits for end_scripted. One frame after the notify, the soldier is
    // back in the exposed state.
    world->vm.notify(s->object, "end_scripted", {});
    frames(1);
    EXPECT_EQ(s->ai.states[static_cast<size_t>(s->ai.stateTop)], kAiExposed);
    EXPECT_EQ(s->scriptedAnim, nullptr);  // the state's finish frees the record
    EXPECT_EQ(lines, (Lines{"init go 0 0", "anim hold killed", "scripted main", "scripted end"}));
}

TEST_F(ScriptedAnimTest, TheDebugLineAndTheFloatLogNameTheScriptedAnimation) {
    Entity* s = soldier({0, 0, 100});
    ASSERT_NE(s, nullptr);
    s->object->set("angles", Vec3{0, 90, 0});
    stack(*s, {1, 7});
    setActorAnimScript(*world, *s, "scripted", 0, 4);
    // Starts the animation directly, with the scripted state already on top of the stack.
    startScriptedAnim(*world, *s, {0, 0, 100}, {0, 90, 0}, node(*s, "still"), 0, "d", false);

    ::setenv("TLM_SCRIPTED_DEBUG", "1", 1);
    ::setenv("TLM_FLOAT_LOG", "1", 1);
    resetFloatLogSwitch();
    world->levelTime = 1950;
    lines.clear();
    frames(10);
    ::unsetenv("TLM_SCRIPTED_DEBUG");
    ::unsetenv("TLM_FLOAT_LOG");
    resetFloatLogSwitch();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "DBG scripted " + std::to_string(s->number) +
                            " at 0.000000,0.000000,100.000000 yaw 90.000000 anim still");
    // Ten frames give exactly one debug line and one float-log line, and the float-log line ends
    // with " animscripted", which is 13 characters.
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_NE(lines.back().find("[float "), std::string::npos);
    EXPECT_EQ(lines.back().substr(lines.back().size() - 13), " animscripted");
}

}  // namespace scripted_anim_test
