/*
 * Tests how updateWorkingGoal picks an actor's working goal from one of several sources and fills
 * its point, radius, height, kind number and goal-position flag, and how actorGoal reports it. The
 * sources are a script goal position, an enemy being pathed to, a goal entity, and a chain node.
 * The fixture builds a level with one path node. Each case starts a fresh allied soldier, resets
 * that node's radius, runs its own setup, then updates and compares all six fields. The second
 * test checks that actorGoal answers nothing before any goal exists and that a goal, once set,
 * outlives its source.
 */
#include "game/ai/working_goal.hpp"

#include "game/ai/goals.hpp"
#include "game/ai/perception.hpp"
#include "node_level.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::aiNode;

namespace working_goal_test {

class WorkingGoalTest : public tlm::test::NodeLevel {
protected:
    void SetUp() override {
        // The single node built here is node(0) in the cases, and its point (200, 0, 0) is the one
        // every chain-node case expects.
        build({aiNode("node_pathnode", {200, 0, 0})});
        placeNode(0, {200, 0, 0});  // back from the floor's 0.125
    }
};

// Mirrors WorkingGoal field by field, so that a brace list in a case can be compared with
// expectGoal.
struct Expect {
    bool valid;
    Vec3 pos;
    float radius;
    float height;
    int32_t kind;
    bool fromGoalPos;
};

// Uses EXPECT rather than ASSERT, so every mismatched field of a case is reported, each tagged
// with the case's name.
void expectGoal(const WorkingGoal& got, const Expect& want, const char* what) {
    EXPECT_EQ(got.valid, want.valid) << what;
    // The point is compared exactly, while the float fields below allow the few-ulp slack of
    // EXPECT_FLOAT_EQ.
    EXPECT_EQ(got.pos, want.pos) << what;
    EXPECT_FLOAT_EQ(got.radius, want.radius) << what;
    EXPECT_FLOAT_EQ(got.height, want.height) << what;
    EXPECT_EQ(got.kind, want.kind) << what;
    EXPECT_EQ(got.fromGoalPos, want.fromGoalPos) << what;
}

TEST_F(WorkingGoalTest, EachSourceGivesItsPointRadiusAndHeight) {
    // The enemy stands at (300, 300, 0), which is the point expected whenever it is the goal.
    Entity& enemy = soldier("axis", {300, 300, 0});
    Entity& mover = *world->spawnEntity("script_origin");
    // This entity is not a sentient, and its origin (50, 60, 0) is the point the plain goal-entity
    // case expects.
    mover.object->set("origin", Vec3{50, 60, 0});
    const Value playerObject(world->player->object);
    struct Case {
        const char* what;
        std::function<void(Entity&)> setUp;
        Expect goal;
    } cases[] = {
        {"goal position with radius 0 and height 10",
         [](Entity& a) {
             // Radius and height are set as float in one case and int32 in the next, so both
             // numeric kinds must be read. A radius of 0 is expected back as 4 and a height of 10
             // as 80, while 300 and 100 are kept as given.
             a.object->set("$goalpos", Vec3{10, 20, 0});
             a.object->set("goalradius", 0.0f);
             a.object->set("goalheight", int32_t{10});
         },
         {true, {10, 20, 0}, 4, 80, 0, true}},
        {"goal position with radius 300 and height 100",
         [](Entity& a) {
             a.object->set("$goalpos", Vec3{10, 20, 0});
             a.object->set("goalradius", int32_t{300});
             a.object->set("goalheight", 100.0f);
         },
         {true, {10, 20, 0}, 300, 100, 0, true}},
        {"fight distance 100",
         [&](Entity& a) {
             // The enemy case needs all of these: the enemy field, the actor's record of it made
             // by actorLearns, and the pathing flag. The result is kind 3 at the enemy's place,
             // with the fight distance as radius.
             a.object->set("enemy", Value(enemy.object));
             a.object->set("pathenemyfightdist", 100.0f);
             actorLearns(*world, a, enemy);
             a.ai.pathingToEnemy = true;
         },
         {true, {300, 300, 0}, 100, 512, 3, false}},
        {"fight distance 50",
         [&](Entity& a) {
             a.object->set("enemy", Value(enemy.object));
             a.object->set("pathenemyfightdist", 50.0f);
             actorLearns(*world, a, enemy);
             a.ai.pathingToEnemy = true;
         },
         {true, {300, 300, 0}, 50, 80, 3, false}},
        {"fighting an enemy never learnt: its record is made",
         [&](Entity& a) {
             // Without actorLearns the record is made on the spot and holds no position yet, so
             // the goal is the origin.
             a.object->set("enemy", Value(enemy.object));
             a.ai.pathingToEnemy = true;
         },
         {true, {0, 0, 0}, 4, 80, 3, false}},
        {"an enemy sentient as goal entity is a plain goal",
         [&](Entity& a) {
             a.object->set("$goalent", Value(enemy.object));
             a.object->set("followmin", int32_t{1});
             a.object->set("followmax", int32_t{3});
         },
         {true, {300, 300, 0}, 4, 80, 1, false}},
        {"a goal entity that is no sentient",
         [&](Entity& a) { a.object->set("$goalent", Value(mover.object)); },
         {true, {50, 60, 0}, 4, 80, 1, false}},
        {"a friend with followmax below followmin",
         [&](Entity& a) {
             a.object->set("$goalent", playerObject);
             a.object->set("followmin", int32_t{2});
             a.object->set("followmax", int32_t{1});
         },
         {true, {-400, -400, 0}, 4, 80, 1, false}},
        {"following without a chain goal stays put",
         [&](Entity& a) {
             // With a usable followmin/followmax pair and no chain goal, the goal is the actor's
             // own spawn point (0, -200, 0), with radius and height 0.
             a.object->set("$goalent", playerObject);
             a.object->set("followmin", int32_t{1});
             a.object->set("followmax", int32_t{3});
         },
         {true, {0, -200, 0}, 0, 0, 2, false}},
        {"a chain node of radius 0 on a goal never set",
         [&](Entity& a) {
             a.object->set("$goalent", playerObject);
             // A chain goal of 0 names the level's only node.
             a.chainGoal = 0;
         },
         {true, {200, 0, 0}, 4, 80, 2, false}},
        {"a chain node of radius 0 keeps radius and height",
         [&](Entity& a) {
             a.object->set("$goalent", playerObject);
             a.chainGoal = 0;
             // A goal already held supplies radius 50 and height 90 when the node's radius is 0.
             a.workingGoal = {true, {1, 2, 3}, 50, 90, 0, true};
         },
         {true, {200, 0, 0}, 50, 90, 2, false}},
        {"a chain node of radius 20",
         [&](Entity& a) {
             a.object->set("$goalent", playerObject);
             a.chainGoal = 0;
             a.object->set("goalheight", 120.0f);
             // A node radius of 20 is used as the radius, and the goalheight of 120 as the height.
             node(0).object->set("radius", 20.0f);
         },
         {true, {200, 0, 0}, 20, 120, 2, false}},
        {"no source at all keeps the goal",
         [](Entity& a) {
             // A string is no position, so no source applies and the goal already held stays
             // unchanged.
             a.object->set("$goalpos", "here");
             a.workingGoal = {true, {1, 2, 3}, 50, 90, 1, false};
         },
         {true, {1, 2, 3}, 50, 90, 1, false}},
        {"paths to an enemy that is gone: nothing changes",
         [](Entity& a) {
             a.object->set("$goalpos", Vec3{10, 20, 0});
             // The pathing flag with no enemy set outweighs the goal position: the fresh soldier's
             // all-zero, invalid goal is left as it was.
             a.ai.pathingToEnemy = true;
         },
         {false, {0, 0, 0}, 0, 0, 0, false}},
    };
    for (const Case& c : cases) {
        // A new soldier per case keeps goals from leaking between cases. The node is shared level
        // state, so its radius is reset because one case raises it to 20.
        Entity& a = soldier("allies", {0, -200, 0});
        node(0).object->set("radius", 0.0f);
        c.setUp(a);
        updateWorkingGoal(*world, a);
        expectGoal(a.workingGoal, c.goal, c.what);
    }
}

TEST_F(WorkingGoalTest, WithoutAnyGoalTheActorHasNone) {
    Entity& a = soldier("allies", {0, -200, 0});
    // An int32 is not a position, so no goal is made.
    a.object->set("$goalpos", int32_t{5});
    updateWorkingGoal(*world, a);
    // Sentinel values show whether actorGoal writes its outputs; on a false answer the point must
    // stay (7, 7, 7).
    Vec3 pos{7, 7, 7};
    float radius = -1.0f;
    float height = -1.0f;
    EXPECT_FALSE(actorGoal(*world, a, pos, radius, height));
    EXPECT_EQ(pos, (Vec3{7, 7, 7}));

    // Once set the working goal answers, even after its source is gone.
    a.object->set("$goalpos", Vec3{10, 20, 0});
    updateWorkingGoal(*world, a);
    // An empty Value clears the goal position, leaving no source at all.
    a.object->set("$goalpos", Value());
    updateWorkingGoal(*world, a);
    ASSERT_TRUE(actorGoal(*world, a, pos, radius, height));
    EXPECT_EQ(pos, (Vec3{10, 20, 0}));
    // With goalradius and goalheight unset, the goal takes the same 4 and 80 as the zero-radius
    // case.
    EXPECT_FLOAT_EQ(radius, 4.0f);
    EXPECT_FLOAT_EQ(height, 80.0f);
}

}  // namespace working_goal_test
