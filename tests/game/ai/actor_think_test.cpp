/*
 * Tests the actor think and its goal, facing, death, defaults and team helpers in a small level
 * with two path nodes. In SetUp, a plain node at the origin and a cover node at x = 64, both at
 * yaw 90, are loaded, and an actor_axis_rifle is spawned at the origin. A script is started on
 * that actor that prints "goal" each time the actor is notified with "goal". goalRaised() runs one
 * thinkActor, drains the script VM so the print happens, moves level time on by 50 ms, and reports
 * whether "goal" was the only line. Several tests put the actor into a negotiation with state 9 on
 * top of its state stack and the hold traverse script, which keeps the path each case sets.
 */
#include "game/ai/actor_think.hpp"

#include "game/ai/ai_fields.hpp"
#include "game/ai/facing.hpp"
#include "game/ai/goals.hpp"
#include "game/world/level_fixture.hpp"
#include "support/ai_level.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using Lines = std::vector<std::string>;

namespace actor_think_test {

class ActorThinkTest : public tlm::test::LevelFixture {
protected:
    void SetUp() override {
        // Adds the "traverse/hold" script used by the tests that put the actor in negotiation.
        tlm::test::addAiFiles(folder, {}, {"traverse/hold"});
        folder.add("maps/goal.gsc",
                   "main()\n{\n    for (;;)\n    {\n        self waittill(\"goal\");\n        println(\"goal\");\n    }\n}\n");
        std::vector<tlm::test::AiNode> nodes(2);
        nodes[0].origin = {0, 0, 0};
        nodes[0].keys = {{"angles", "0 90 0"}};
        nodes[1].classname = "node_cover_left";
        nodes[1].origin = {64, 0, 0};
        nodes[1].keys = {{"angles", "0 90 0"}};
        load(tlm::test::aiRoomWithNodes(nodes), tlm::test::nodeEntities(nodes));
        world->spawnMapEntities();
        world->levelTime = 1000;
        actor = world->spawnEntity("actor_axis_rifle");
        actor->isActor = true;
        actor->object->set("origin", Vec3{0, 0, 0});
        actor->object->set("dontavoidplayer", 1);  // the player stands here too
        world->vm.start("maps/goal.gsc", "main", {}, Value(actor->object));
        // Throws away the output from spawning, so the first goalRaised sees only lines from its
        // think.
        takeLines();
    }
    // "goal" raised by one think.
    bool goalRaised() {
        thinkActor(*world, *actor);
        world->vm.drainReady();
        world->levelTime += 50;
        const Lines lines = takeLines();
        return lines == Lines{"goal"};
    }

    Entity* actor = nullptr;
};

TEST_F(ActorThinkTest, GoalIsRaisedOnEveryThinkInsideTheGoal) {
    struct Case {
        const char* name;
        Vec3 origin;
        Value radius, height;
        Vec3 destination;  // (0, 0, 0): no path
        bool raised;
    };
    const Case cases[] = {
        {"at the goal", {0, 0, 0}, 0, 0, {}, true},
        {"radius 0 counts as 4", {3.9f, 0, 0}, 0, 0, {}, true},
        {"outside radius 4", {4.1f, 0, 0}, 0, 0, {}, false},
        {"radius as given", {20, 0, 0}, 32.0f, 0, {}, true},
        {"height 0 counts as 80", {0, 0, 79}, 0, 0, {}, true},
        {"above height 80", {0, 0, 81}, 0, Value("x"), {}, false},
        {"destination outside", {0, 0, 0}, 8.0f, 0, {100, 0, 0}, false},
        {"destination inside", {0, 0, 0}, 8.0f, 0, {6, 0, 0}, true},
    };
    // Negotiating on the hold script, the actor keeps the path each case gives it.
    actor->ai.states = {1, 9, 0, 0, 0};
    // State 9 on top of the stack, with the requested stack matching it, keeps the actor
    // negotiating across thinks.
    actor->ai.stateTop = actor->ai.requestedTop = 1;
    actor->ai.requestedStates = actor->ai.states;
    actor->ai.traverseScript = "hold";
    // This first think starts the negotiation; its result is not checked.
    goalRaised();
    for (const Case& c : cases) {
        actor->object->set("$goalpos", Vec3{0, 0, 0});
        actor->object->set("origin", c.origin);
        actor->object->set("goalradius", c.radius);
        actor->object->set("goalheight", c.height);
        // A non-zero destination gives a one-point path. The goal is then checked at that point
        // instead of at the origin, as "destination outside" shows.
        actor->path.count = c.destination == Vec3{} ? 0 : 1;
        actor->path.points[0].pos = c.destination;
        EXPECT_EQ(goalRaised(), c.raised) << c.name;
        // A second think raises the same result again, so "goal" is raised on every think inside
        // the goal and not only once.
        EXPECT_EQ(goalRaised(), c.raised) << c.name << ", again";
    }
}

TEST_F(ActorThinkTest, WithoutAGoalTheActorIsAlwaysThere) {
    actor->object->set("origin", Vec3{300, 0, 0});
    // No $goalpos was set, so even 300 units away counts as being at the goal.
    EXPECT_TRUE(goalRaised());
}

TEST_F(ActorThinkTest, FacingGoalWaitsForTheNodeAngle) {
    actor->object->set("$goalpos", Vec3{0, 0, 0});
    actor->object->set("goalradius", 100.0f);
    // In orient mode 6, "goal" also waits until the actor faces the angle of the node it has
    // claimed.
    actor->ai.orientMode = 6;
    actor->object->set("keepclaimednode", 1);  // the claim upkeep leaves the node as set
    struct Case {
        int32_t node;
        float yaw;
        int32_t savedOrientMode;
        bool raised;
    };
    const Case cases[] = {
        {0, 0.0f, 0, false},   // 90 degrees off
        {0, 75.0f, 0, true},   // 15 off
        {0, 69.0f, 0, false},  // 21 off
        {0, -270.0f, 0, true},  // the same angle, a turn away
        {0, 0.0f, 1, true},    // a script facing mode
        {1, 0.0f, 0, true},    // a cover node
        {-1, 0.0f, 0, true},   // no node
    };
    for (const Case& c : cases) {
        actor->claimedNode = c.node;
        actor->ai.savedOrientMode = c.savedOrientMode;
        actor->object->set("angles", Vec3{0, c.yaw, 0});
        EXPECT_EQ(goalRaised(), c.raised) << c.node << " " << c.yaw;
    }
}

TEST_F(ActorThinkTest, ThinkTakesTheVelocityOfTheLastFrame) {
    actor->velocity = {1, 2, 3};
    thinkActor(*world, *actor);
    // The think moves the velocity into prevVelocity, clears it, and stamps lastThinkTime with the
    // level time (1000).
    EXPECT_EQ(actor->ai.prevVelocity, (Vec3{1, 2, 3}));
    EXPECT_EQ(actor->velocity, (Vec3{0, 0, 0}));
    EXPECT_EQ(actor->ai.lastThinkTime, 1000);
    // A corpse, a freed actor or a non-actor does not think.
    actor->ai.isCorpse = true;
    world->levelTime = 1050;
    thinkActor(*world, *actor);
    EXPECT_EQ(actor->ai.lastThinkTime, 1000);
}

TEST_F(ActorThinkTest, FloatLogEveryTwentyThinksFromTheTenth) {
    setenv("TLM_FLOAT_LOG", "1", 1);
    resetFloatLogSwitch();
    actor->object->set("origin", Vec3{10.7f, -20.2f, 100.0f});
    std::vector<int> printedAt;
    std::string first;
    // Thinks run 50 ms apart, starting at time 1000.
    for (int think = 1; think <= 60; ++think) {
        thinkActor(*world, *actor);
        for (const std::string& line : takeLines()) {
            if (line.rfind("[float ", 0) != 0) continue;
            printedAt.push_back(think);
            if (first.empty()) first = line;
        }
        world->levelTime += 50;
    }
    // The first log comes on the 10th think, at 1000 + 9 * 50 = 1450, and then every 20 thinks.
    EXPECT_EQ(printedAt, (std::vector<int>{10, 30, 50}));
    // The x and y of the origin are printed as whole numbers (10.7 becomes 10, -20.2 becomes -20).
    // A number near 100 follows "ground".
    const std::string head = "[float 1450] #" + std::to_string(actor->number) +
                             " actor_axis_rifle state 1 script stop animmode 1 at 10 -20 100.000000 ground ";
    EXPECT_EQ(first.substr(0, head.size()), head);
    EXPECT_NEAR(std::atof(first.substr(head.size()).c_str()), 100.0, 0.2);

    // A negotiating actor never counts.
    actor->ai.floatFrames = 9;
    actor->ai.states = {1, 9, 0, 0, 0};
    actor->ai.stateTop = actor->ai.requestedTop = 1;
    actor->ai.requestedStates = actor->ai.states;
    actor->ai.traverseScript = "hold";
    thinkActor(*world, *actor);
    EXPECT_EQ(actor->ai.currentState(), 9);
    EXPECT_EQ(actor->ai.floatFrames, 0);
    unsetenv("TLM_FLOAT_LOG");
    resetFloatLogSwitch();
}

TEST_F(ActorThinkTest, DeferredDeathWaitsWhileScriptedOrNegotiatingAnywhere) {
    struct Case {
        std::vector<int32_t> stack;
        bool dies;
    };
    // Any stack holding 7 or 9 at any depth keeps the actor alive. Stacks of only 1 and 8 let the
    // delayed death happen.
    const Case cases[] = {{{1, 7}, false}, {{7, 1}, false}, {{9, 1, 8}, false}, {{1, 8}, true}, {{1}, true}};
    for (const Case& c : cases) {
        Entity* a = world->spawnEntity("actor_test");
        a->isActor = true;
        a->object->set("health", 40);
        for (size_t i = 0; i < c.stack.size(); ++i) a->ai.states[i] = c.stack[i];
        a->ai.stateTop = static_cast<int32_t>(c.stack.size()) - 1;
        a->ai.delayedDeath = true;
        actorDelayedDeath(*world, *a);
        EXPECT_EQ(world->isAlive(*a), !c.dies) << c.stack.size();
    }
}

TEST_F(ActorThinkTest, DefaultsReplaceWhatIsThere) {
    tlm::script::Object& o = *actor->object;
    o.set("health", 5);
    o.set("goalradius", "far");
    // Values already present (health 5, goalradius "far") are overwritten by the defaults.
    applyActorFieldDefaults(o);
    EXPECT_TRUE(o.get("health") == Value(100));
    EXPECT_TRUE(o.get("goalradius") == Value(4.0f));
    EXPECT_TRUE(o.get("fovcosine") == Value(0.01f));
    EXPECT_TRUE(o.get("followmin") == Value(-5));
    EXPECT_TRUE(o.get("threatbias") == Value(0));
    EXPECT_TRUE(o.get("desiredangle") == Value(0.0f));
}

TEST_F(ActorThinkTest, FacingStepsAreAFractionOfATurn) {
    struct Case {
        float in, out;
    };
    // q wraps angles into [0, 360): -90 becomes 270. Huge values and NaN give 0.
    const Case cases[] = {{0.0f, 0.0f}, {90.0f, 90.0f}, {-90.0f, 270.0f}, {360.0f, 0.0f}, {1e30f, 0.0f},
                          {-1e30f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const Case& c : cases) EXPECT_NEAR(q(c.in), c.out, 0.01f) << c.in;
    // q rounds down to whole steps: 3.5 steps becomes 3.
    EXPECT_EQ(q(0.005493164f * 3.5f), 0.005493164f * 3.0f);

    ActorAi ai;
    // A non-script direction sets the AI yaw and makes the ideal yaw the same.
    setFacingDir(ai, false, {0, -1, 0});
    EXPECT_NEAR(ai.faceAngles[1], 270.0f, 0.01f);
    EXPECT_EQ(ai.faceIdealYaw, ai.faceAngles[1]);
    // For script facing, index 0 is the pitch. Straight up gives -90, wrapped to 270, with yaw 0.
    // Down at 45 degrees gives 45.
    setFacingDir(ai, true, {0, 0, 5});
    EXPECT_EQ(ai.scriptFaceAngles, (std::array<float, 2>{q(270.0f), 0.0f}));
    setFacingDir(ai, true, {1, 0, -1});
    EXPECT_NEAR(ai.scriptFaceAngles[0], 45.0f, 0.01f);
    EXPECT_NEAR(ai.faceAngles[1], 270.0f, 0.01f);  // the AI set kept its yaw
}

TEST_F(ActorThinkTest, TeamNumbersAndEnemies) {
    const std::pair<Value, int32_t> cases[] = {
        {"axis", 1}, {"allies", 2}, {"neutral", 3}, {"Axis", 0}, {1, 0}, {Value(), 0}};
    for (const auto& [team, number] : cases) {
        actor->object->set("team", team);
        EXPECT_EQ(aiTeamNumber(*actor->object), number) << team.toString();
    }
    // Indexed by team number: axis (1) and allies (2) are each other's enemy, and 0 and neutral
    // (3) have none.
    EXPECT_EQ(kAiEnemyTeam, (std::array<int32_t, 4>{0, 2, 1, 0}));
}

TEST_F(ActorThinkTest, GoalVolumesAndWorkingGoals) {
    Entity* volume = world->spawnEntity("trigger_radius");
    volume->object->set("origin", Vec3{0, 0, 0});
    volume->object->set("radius", 50.0f);
    volume->object->set("height", 100.0f);
    actor->object->set("$goalpos", Vec3{0, 0, 0});
    actor->object->set("goalradius", 200.0f);
    actor->object->set("goalheight", 80.0f);
    actor->object->set("$goalvolume", Value(volume->object));
    // The volume is a cylinder of radius 50 and height 100 around the origin, so x = 10 is inside
    // it and x = 100 is not.
    EXPECT_TRUE(goalVolumeHolds(*world, *actor, {10, 0, 10}));
    EXPECT_FALSE(goalVolumeHolds(*world, *actor, {100, 0, 10}));
    // Being inside the goal needs both the goal radius and the volume: x = 100 is within radius
    // 200 but outside the volume.
    EXPECT_FALSE(inActorGoal(*world, *actor, {100, 0, 10}));
    EXPECT_TRUE(inActorGoal(*world, *actor, {10, 0, 10}));
    EXPECT_TRUE(actor->object->get("origin") == Value(Vec3{0, 0, 0}));  // put back
    actor->object->set("origin", Vec3{100, 0, 0});
    EXPECT_FALSE(actorInGoal(*world, *actor, 0));
    // The second argument of actorInGoal changes the check: 1 passes without the volume, while 0
    // and -150 fail at x = 100.
    EXPECT_TRUE(actorInGoal(*world, *actor, 1));  // widened: the volume is not asked
    EXPECT_FALSE(actorInGoal(*world, *actor, -150));
    // A working goal from a goal entity owns its volume.
    actor->workingGoal = {true, {100, 0, 0}, 4, 80, 1, false};
    EXPECT_TRUE(workGoalVolumeHolds(*world, *actor, {300, 0, 0}));
    EXPECT_FALSE(goalVolumeHolds(*world, *actor, {300, 0, 0}));
    Vec3 pos{};
    float radius = 0, height = 0;
    ASSERT_TRUE(actorGoal(*world, *actor, pos, radius, height));
    EXPECT_EQ(pos, (Vec3{100, 0, 0}));
    EXPECT_TRUE(actorInGoal(*world, *actor, 0));
}

}  // namespace actor_think_test
