/*
 * Tests the cover, reacquire and turret-node script builtins through call(name, self, args),
 * together with the world functions behind them. Three fixtures build small levels. One puts cover
 * nodes between an axis soldier and its allied enemy; one places a path behind a wall with a gap
 * for trimpathtoattack; one lays a line of linked path nodes for the reacquire paths and step. The
 * fixtures fill the soldier's record of the enemy as known and seen at the current time. Tests
 * compare returned values, claimed nodes, sub-states, path fields and error texts.
 */
#include "game/ai/cover_builtins.hpp"

#include "game/ai/ai_states.hpp"
#include "game/ai/cover.hpp"
#include "game/ai/node_claims.hpp"
#include "game/ai/node_queries.hpp"
#include "game/ai/perception.hpp"
#include "game/ai/sentient_info.hpp"
#include "node_level.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::aiNode;

namespace cover_builtins_test {

// Cover nodes facing +y in front of an axis soldier at (0, -400) whose allied enemy stands at
// (0, 450): A 100 units from the soldier, B 300, C 500; a crouch window W and a turret node T
// off to the side.
class CoverBuiltinsTest : public tlm::test::NodeLevel {
protected:
    void SetUp() override {
        build({aiNode("node_cover_stand", {0, -300, 0}, "90"), aiNode("node_cover_stand", {0, -100, 0}, "90"),
               aiNode("node_cover_stand", {0, 100, 0}, "90"), aiNode("node_cover_crouch_window", {-400, 300, 0}, "0"),
               aiNode("node_turret", {-400, 400, 0}, "0")});
        placeNode(A, {0, -300, 0});
        placeNode(B, {0, -100, 0});
        placeNode(C, {0, 100, 0});
        actor = &soldier("axis", {0, -400, 0});
        actor->object->set("goalradius", 1000.0f);
        enemy = &soldier("allies", {0, 450, 0});
        actor->object->set("enemy", Value(enemy->object));
        SentientInfo& info = sentientRecord(*actor, *enemy);
        // All record times are the current level time and sees is set, so the enemy counts as seen
        // this instant at its real spot.
        info.lastKnownTime = info.lastSeenTime = info.lastCheckTime = world->levelTime;
        info.sees = true;
        info.knownPosition = {0, 450, 0};
    }
    Value self() { return Value(actor->object); }
    Value nodeValue(int32_t n) { return Value(node(n).object); }
    // Maps a returned value back to a node index by object identity; undefined and non-node values
    // give -1.
    int32_t nodeOf(const Value& v) {
        for (size_t i = 0; i < world->pathNodes.size(); ++i)
            if (v.is<tlm::script::ObjectPtr>() && v.asObject() == world->pathNodes[i].object) return int32_t(i);
        return -1;
    }

    // Indexes follow the order the nodes are passed to build.
    static constexpr int32_t A = 0, B = 1, C = 2, W = 3, T = 4;
    Entity* actor = nullptr;
    Entity* enemy = nullptr;
};

TEST_F(CoverBuiltinsTest, ErrorTexts) {
    struct Case {
        const char* name;
        bool actorSelf;
        std::vector<Value> args;
        const char* message;
        const char* field = nullptr;  // set to 1 on the actor first
    };
    const Value a = nodeValue(A);
    const Value w = nodeValue(W);
    const Value t = nodeValue(T);
    const Case cases[] = {
        {"findcovernode", false, {}, "not an actor"},
        {"usecovernode", false, {a}, "not an actor"},
        {"nearnode", false, {a}, "not an actor"},
        {"findbestcovernode", true, {Value("prefer")}, "findbestcovernode: wrong number of parameters"},
        {"findbestcovernode", true, {Value("sideways"), a}, "findbestcovernode: unknown option sideways"},
        {"findbestcovernode", true, {Value("prefer"), Value(5)}, "not a pathnode"},
        {"findbestcovernode", true, {Value("ignore"), Value(actor->object)}, "not a pathnode"},
        {"usecovernode", true, {a}, "cannot change node when keepclaimednode is set", "keepclaimednode"},
        {"usecovernode", true, {Value()}, "not a pathnode"},
        {"nearnode", true, {Value("a")}, "not a pathnode"},
        {"isnodeoccupied", false, {Value()}, "not a pathnode"},
        {"setturretnode", false, {t}, "Wrong number of arguments to setturretnode"},
        {"setturretnode", false, {a, Value(enemy->object)}, "Can only set arc angle for node_turret"},
        {"setturretnode", false, {t, Value(enemy->object)}, "Entity is not a turret"},
        {"unsetturretnode", false, {}, "USAGE : Must have a node_turret as a parameter."},
        {"unsetturretnode", false, {a}, "Can only do this call for node_turret"},
        {"setnodepriority", false, {w, Value(1)}, "setnodepriority: node type Cover Crouch Window cannot have a priority"},
    };
    for (const Case& c : cases) {
        // The guard field is set only around its own case and reset to 0 after, so it cannot
        // change later cases.
        if (c.field) actor->object->set(c.field, 1);
        try {
            call(c.name, c.actorSelf ? self() : Value(), c.args);
            ADD_FAILURE() << c.name << ": no error, expected " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
        if (c.field) actor->object->set(c.field, 0);
    }
}

TEST_F(CoverBuiltinsTest, UseCoverNodeRefusesANodeKeptInTheGoal) {
    // A is claimed and lies inside the goal, so with keepclaimednodeingoal set the switch to B is
    // refused.
    claimNode(*world, *actor, A, false);
    actor->object->set("keepclaimednodeingoal", 1);
    try {
        call("usecovernode", self(), {nodeValue(B)});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot change node when keepclaimednodeingoal is set and the node is in the goal");
    }
    // Out of the goal the field is cleared and the node taken.
    actor->object->set("$goalpos", Vec3{300, 300, 0});
    actor->object->set("goalradius", 1.0f);
    // Radius 1 at (300, 300) puts A outside the goal.
    EXPECT_EQ(call("usecovernode", self(), {nodeValue(B)}), Value(1));
    EXPECT_EQ(actor->claimedNode, B);
    EXPECT_TRUE(actor->object->get("keepclaimednodeingoal") == Value(0));
}

TEST_F(CoverBuiltinsTest, GetCoverNodeGoesFromBestToWorst) {
    call("findcovernode", self());
    // The list is stored worst first and getcovernode hands out from its end: A, then B, then C,
    // then undefined once empty.
    EXPECT_EQ(actor->ai.coverNodes, (std::vector<int32_t>{C, B, A}));
    std::vector<int32_t> got;
    for (int i = 0; i < 4; ++i) got.push_back(nodeOf(call("getcovernode", self())));
    EXPECT_EQ(got, (std::vector<int32_t>{A, B, C, -1}));

    call("findcovernode", self());
    EXPECT_EQ(nodeOf(call("getcovernode", self())), A);
    actor->object->set("enemy", Value());
    EXPECT_EQ(nodeOf(call("getcovernode", self())), -1);
    EXPECT_TRUE(actor->ai.coverNodes.empty()) << "the enemy was lost: the list is emptied";

    // Not exposed: nothing is found.
    actor->object->set("enemy", Value(enemy->object));
    // Only the exposed state searches; in the grenade state the list stays empty.
    actor->ai.states[0] = kAiGrenade;
    call("findcovernode", self());
    EXPECT_TRUE(actor->ai.coverNodes.empty());
    // A node kept after a failed path is not handed out yet.
    actor->ai.states[0] = kAiExposed;
    call("findcovernode", self());
    // keepNodeUntil one millisecond ahead makes getcovernode return undefined.
    actor->ai.keepNodeUntil = world->levelTime + 1;
    EXPECT_EQ(nodeOf(call("getcovernode", self())), -1);
}

TEST_F(CoverBuiltinsTest, FindBestCoverNodeOptions) {
    struct Case {
        const char* name;
        std::vector<Value> args;
        int32_t node;
    };
    // With A best and C worst, prefer forces C, ignoring A falls to B, nothing beats A, and A
    // beats C.
    const Case cases[] = {
        {"no option", {}, A},
        {"prefer", {Value("prefer"), nodeValue(C)}, C},
        {"ignore", {Value("ignore"), nodeValue(A)}, B},
        {"better than the best", {Value("better"), nodeValue(A)}, -1},
        {"better than the worst", {Value("better"), nodeValue(C)}, A},
    };
    for (const Case& c : cases) EXPECT_EQ(nodeOf(call("findbestcovernode", self(), c.args)), c.node) << c.name;
}

TEST_F(CoverBuiltinsTest, UseCoverNodeFromTheTurretState) {
    // In the turret state usecovernode claims B, empties the cover list, sets sub-state 100 and
    // requests the exposed state.
    actor->ai.states[0] = actor->ai.requestedStates[0] = kAiTurret;
    actor->ai.coverNodes = {C, B};
    EXPECT_EQ(call("usecovernode", self(), {nodeValue(B)}), Value(1));
    EXPECT_EQ(actor->claimedNode, B);
    EXPECT_TRUE(actor->ai.coverNodes.empty());
    EXPECT_EQ(actor->ai.subState, 100);
    EXPECT_EQ(actor->ai.requestedStates[0], kAiExposed);

    // In another state, or for a node claimed by somebody else, nothing changes.
    actor->ai.states[0] = actor->ai.requestedStates[0] = kAiPain;
    EXPECT_EQ(call("usecovernode", self(), {nodeValue(A)}), Value(0));
    EXPECT_EQ(actor->claimedNode, B);
    actor->ai.states[0] = kAiExposed;
    // C claimed by another soldier cannot be used, so the call returns 0.
    claimNode(*world, soldier("axis", {0, 100, 0}), C, false);
    EXPECT_EQ(call("usecovernode", self(), {nodeValue(C)}), Value(0));
}

TEST_F(CoverBuiltinsTest, ReacquireNodesAndMoves) {
    call("findreacquirenode", self());
    EXPECT_EQ(actor->ai.reacquireNodes, (std::vector<int32_t>{C, B, A}));
    EXPECT_EQ(nodeOf(call("getreacquirenode", self())), A);
    // reacquiremove needs a path; with two points it returns 1 and sets sub-state 102.
    EXPECT_EQ(call("reacquiremove", self()), Value(0)) << "no path";
    actor->path.count = actor->path.total = 2;
    EXPECT_EQ(call("reacquiremove", self()), Value(1));
    EXPECT_EQ(actor->ai.subState, 102);

    call("flagenemyunattackable", self());
    // flagenemyunattackable ignores the enemy up to the largest int64 time and sets sub-state 101.
    EXPECT_EQ(findSentientRecord(*actor, *enemy)->ignoreUntil, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(actor->ai.subState, 101);
}

TEST_F(CoverBuiltinsTest, TheReacquireStepDrawsFromOneSharedGenerator) {
    resetReacquireDraws();
    // The values match a start of 1 multiplied by 48271 modulo 2147483647: 48271 squared is
    // 2330089441, and subtracting 2147483647 leaves 182605794.
    EXPECT_EQ(reacquireDraw(), 48271u);
    EXPECT_EQ(reacquireDraw(), 182605794u);
    resetReacquireDraws();
    EXPECT_EQ(reacquireFirstSide(), 1) << "48271 is odd: the right-hand side first";
    // 182605794 is even, so the second pick starts on the left.
    EXPECT_EQ(reacquireFirstSide(), -1);
    // Right-hand of the direction to the enemy: clockwise.
    const std::array<float, 2> right = reacquireOffset({0.0f, 1.0f}, 10.0f);
    EXPECT_FLOAT_EQ(right[0], 10.0f);
    EXPECT_FLOAT_EQ(right[1], 0.0f);
}

TEST_F(CoverBuiltinsTest, NodeQueriesOfTheScripts) {
    // The soldier at (0, -400) is 100 from A; at (20, -300, 79) it counts as near.
    EXPECT_EQ(call("nearnode", self(), {nodeValue(A)}), Value(0));
    place(*actor, {20, -300, 79});
    EXPECT_EQ(call("nearnode", self(), {nodeValue(A)}), Value(1));

    EXPECT_EQ(call("isnodeoccupied", Value(), {nodeValue(B)}), Value(0));
    claimNode(*world, *actor, B, false);
    EXPECT_EQ(call("isnodeoccupied", Value(), {nodeValue(B)}), Value(1));
    // A timed release keeps B occupied through 5000 ms and frees it at 5001.
    releaseNodeTimed(*world, *actor);
    advance(5000);
    EXPECT_EQ(call("isnodeoccupied", Value(), {nodeValue(B)}), Value(1));
    advance(1);
    EXPECT_EQ(call("isnodeoccupied", Value(), {nodeValue(B)}), Value(0));
}

TEST_F(CoverBuiltinsTest, CanAttackEnemyNodeReadsThePairLowFirst) {
    place(*actor, {0, -300, 0});
    place(*enemy, {0, 100, 0});
    claimNode(*world, *actor, A, false);
    EXPECT_EQ(call("canattackenemynode", self()), Value(0));
    // The enemy stands on C and the soldier claims A, so both checks look up the pair A, C, each
    // in its own bit order.
    setLowFirstBit(A, C);
    EXPECT_EQ(call("canattackenemynode", self()), Value(1));
    EXPECT_FALSE(claimedNodeSeesEnemyNode(*world, *actor, *enemy)) << "claims read the pair high first";
    setHighFirstBit(A, C);
    EXPECT_TRUE(claimedNodeSeesEnemyNode(*world, *actor, *enemy));
    place(*enemy, {0, -300, 0});
    advance(50);
    EXPECT_EQ(call("canattackenemynode", self()), Value(1)) << "the same node";
    actor->object->set("enemy", Value());
    EXPECT_EQ(call("canattackenemynode", self()), Value(0));
}

TEST_F(CoverBuiltinsTest, NodePriorityAndTurretNodes) {
    // Priority adds 8 to B's cover score; calling without a value clears the flag.
    const float before = coverScore(*world, *actor, B);
    call("setnodepriority", Value(), {nodeValue(B), Value(1)});
    EXPECT_TRUE(node(B).spawnflags & kNodePriority);
    EXPECT_FLOAT_EQ(coverScore(*world, *actor, B), before + 8.0f);
    call("setnodepriority", Value(), {nodeValue(B)});
    EXPECT_FALSE(node(B).spawnflags & kNodePriority);

    // unsetturretnode sets the turret entity back to -1 whatever number it held.
    node(T).turretEntity = 7;
    call("unsetturretnode", Value(), {nodeValue(T)});
    EXPECT_EQ(node(T).turretEntity, -1);
}

TEST_F(CoverBuiltinsTest, SetTurretNodeNamesTheTurretWhileItLives) {
    Entity& gun = *world->spawnEntity("misc_turret");
    gun.turret = std::make_unique<TurretState>();
    EXPECT_EQ(nodeTurret(*world, T), nullptr);
    call("setturretnode", Value(), {nodeValue(T), Value(gun.object)});
    // The node stores the turret's entity number, and nodeTurret returns its TurretState only
    // while that entity is live.
    EXPECT_EQ(node(T).turretEntity, gun.number);
    EXPECT_EQ(nodeTurret(*world, T), gun.turret.get());
    world->freeEntity(gun);
    EXPECT_EQ(nodeTurret(*world, T), nullptr) << "a freed turret serves no node";
}

// The enemy stands about 7 degrees to the right of the turret node's facing: inside the
// default turret arc, and inside the turret's arc only when its right limit reaches it.
TEST_F(CoverBuiltinsTest, TurretNodeCoversWithinItsTurretsArcs) {
    Entity& gun = *world->spawnEntity("misc_turret");
    gun.turret = std::make_unique<TurretState>();
    node(T).turretEntity = gun.number;
    struct Case {
        float rightArc, leftArc;
        bool covers;
    };
    // A right arc of -10 reaches the enemy and -5 does not; -45 reaches it, and a zero right arc
    // with a wide left one does not.
    const Case cases[] = {{-10.0f, 5.0f, true}, {-5.0f, 5.0f, false}, {-45.0f, 0.0f, true}, {0.0f, 90.0f, false}};
    // The baseline is scored with no TurretState, whose default arc covers the enemy; an arc that
    // misses it costs 4.
    gun.turret.reset();
    const float open = coverScore(*world, *actor, T);
    gun.turret = std::make_unique<TurretState>();
    for (const Case& c : cases) {
        gun.turret->rightArc = c.rightArc;
        gun.turret->leftArc = c.leftArc;
        EXPECT_FLOAT_EQ(coverScore(*world, *actor, T), open - (c.covers ? 0.0f : 4.0f)) << c.rightArc << " " << c.leftArc;
    }
}

TEST_F(CoverBuiltinsTest, IsSuppressedAnswersTheDangerPlanes) {
    EXPECT_EQ(call("issuppressed", self()), Value(0));
    // A danger plane added for the soldier by the enemy makes issuppressed return 1.
    addDangerPlane(*world, *actor, *enemy, {-300, 0, 40}, {300, 0, 40});
    EXPECT_EQ(call("issuppressed", self()), Value(1));
}

TEST_F(CoverBuiltinsTest, WithinApproxPathDist) {
    // With no path the answer is 1 whatever the distance.
    EXPECT_EQ(call("withinapproxpathdist", self(), {Value(1.0f)}), Value(1)) << "no path";
    ActorPath& path = actor->path;
    path.count = path.total = 4;
    path.lookOffset = 10.0f;
    path.lookDist = 20.0f;
    path.stopIndex = path.lookIndex = 0;
    // Look offset 10 plus look distance 20 gives 30, and the call answers 1 only for a distance
    // above it: 30.5 passes, 30 does not.
    EXPECT_EQ(call("withinapproxpathdist", self(), {Value(30.5f)}), Value(1));
    EXPECT_EQ(call("withinapproxpathdist", self(), {Value(30.0f)}), Value(0));
    // Looking at the start segment: its remaining length and the points up to the stop.
    path.lookIndex = 3;
    path.segmentLeft = 5.0f;
    path.points[1].len = 7.0f;
    path.points[0].len = 100.0f;
    // With lookIndex 3 the sum adds segmentLeft 5 and the lengths of points 1 and 0, 7 and 100: 30
    // + 5 + 7 + 100 = 142.
    EXPECT_EQ(call("withinapproxpathdist", self(), {Value(142.5f)}), Value(1));
    EXPECT_EQ(call("withinapproxpathdist", self(), {Value(142.0f)}), Value(0));
    path.stopIndex = 1;
    // Stop index 1 leaves out point 0's length of 100, giving 42.
    EXPECT_EQ(call("withinapproxpathdist", self(), {Value(42.5f)}), Value(1));
}

// A path of 6 points along y = 0 towards x = -400 seen through a gap in a wall at y = 200 by
// an enemy at (0, 400). The walk tests the progress point, then points 3, 1 and 0.
class TrimPathTest : public tlm::test::NodeLevel {
protected:
    void level(float gapFrom, float gapTo) {
        tlm::test::MapBuilder map = tlm::test::aiRoom();
        // Two wall boxes at y 195 to 205 leave a gap from gapFrom to gapTo; equal values leave
        // none.
        map.box({-512, 195, 0}, {gapFrom, 205, 256});
        map.box({gapTo, 195, 0}, {512, 205, 256});
        build({}, std::move(map));
        actor = &soldier("axis", {250, 0, 0});
        Entity& enemy = soldier("allies", {0, 400, 0});
        actor->object->set("enemy", Value(enemy.object));
        ActorPath& path = actor->path;
        path.count = path.total = 6;
        // Point i lies at x = 100 i - 400, so point 3 is at -100 and point 5 at 100; the progress
        // point is at 200.
        for (int32_t i = 0; i < 6; ++i) path.points[size_t(i)].pos = {100.0f * float(i) - 400.0f, 0, 0};
        path.progressPoint = {200, 0, 0};
        // The reacquire pair starts at one past the point count with -2, and the walk records it
        // after each call.
        actor->ai.reacquirePath = {path.count + 1, -2};
    }
    // The results of calls until one returns 0, with the reacquire pair after each.
    std::vector<std::array<int32_t, 3>> walk() {
        std::vector<std::array<int32_t, 3>> steps;
        // At most 8 calls, stopping at the first that returns 0.
        for (int i = 0; i < 8; ++i) {
            const int32_t result = call("trimpathtoattack", Value(actor->object)).asInt();
            steps.push_back({result, actor->ai.reacquirePath[0], actor->ai.reacquirePath[1]});
            if (result == 0) break;
        }
        return steps;
    }
    Entity* actor = nullptr;
};

TEST_F(TrimPathTest, NoPointSeesTheEnemy) {
    level(0, 0);  // no gap
    using Step = std::array<int32_t, 3>;
    // Without a gap the steps move to indexes 5, 3 and 1, then return 0 and drop the whole path.
    EXPECT_EQ(walk(), (std::vector<Step>{{1, 5, -2}, {1, 3, -2}, {1, 1, -1}, {0, 1, -1}}));
    EXPECT_EQ(actor->path.count, 0) << "dropped";
}

TEST_F(TrimPathTest, ThePathEndsAtTheFirstPointThatSees) {
    struct Case {
        const char* name;
        float gapFrom, gapTo;  // crossings of the sight lines: point i at 50 i - 200, progress at 100
        int32_t count;
        float end;
    };
    // Point 3 at x -100 sees the enemy at (0, 400) across the wall at x -50, inside the first gap,
    // so the path ends there with 3 points.
    const Case cases[] = {
        {"point 3 only", -70, -30, 3, -100},
        {"points 3 and 4", -70, 20, 2, 0},
        {"the progress point", 80, 120, 1, 200},
    };
    for (const Case& c : cases) {
        level(c.gapFrom, c.gapTo);
        walk();
        EXPECT_EQ(actor->path.count, c.count) << c.name;
        EXPECT_FLOAT_EQ(actor->path.points[0].pos[0], c.end) << c.name;
        EXPECT_FLOAT_EQ(actor->path.goalPos[0], c.end) << c.name;
    }
}

// Path nodes along y = 0 at x = -300, -200, -100, 0 and 100, linked both ways; an axis soldier
// at node 1 whose allied enemy stands at (200, 0); the goal covers x -250 to 50.
class ReacquirePathTest : public tlm::test::NodeLevel {
protected:
    void level(tlm::test::MapBuilder map = tlm::test::aiRoom()) {
        std::vector<tlm::test::AiNode> nodes;
        for (int i = 0; i < 5; ++i) {
            std::vector<tlm::test::PathLinkSpec> links;
            if (i > 0) links.push_back({uint16_t(i - 1), 100});
            if (i < 4) links.push_back({uint16_t(i + 1), 100});
            nodes.push_back(aiNode("node_pathnode", {-300.0f + 100.0f * float(i), 0, 0}, nullptr, links));
        }
        build(nodes, std::move(map));
        actor = &soldier("axis", {-200, 0, 0});
        enemy = &soldier("allies", {200, 0, 0});
        actor->object->set("enemy", Value(enemy->object));
        // A goal centred on -100 with radius 150 covers x -250 to 50, holding nodes 1 to 3 but not
        // node 4 at 100.
        actor->object->set("$goalpos", Vec3{-100, 0, 0});
        actor->object->set("goalradius", 150.0f);
        SentientInfo& info = sentientRecord(*actor, *enemy);
        info.lastKnownTime = info.lastSeenTime = info.lastCheckTime = world->levelTime;
        info.sees = true;
    }
    Value self() { return Value(actor->object); }
    Entity* actor = nullptr;
    Entity* enemy = nullptr;
};

TEST_F(ReacquirePathTest, TheDirectPathEndsAtItsLastPointInTheGoal) {
    level();
    call("findreacquiredirectpath", self());
    const ActorPath& path = actor->path;
    ASSERT_EQ(path.count, 3) << "nodes 1 to 3; node 4 and the enemy's point lie outside the goal";
    // points[0] is the path's end, node 3, and the reacquire pair takes count + 1 = 4.
    EXPECT_EQ(path.points[0].node, 3);
    EXPECT_EQ(actor->ai.reacquirePath, (std::array<int32_t, 2>{4, -2}));
    // From outside the goal the path is dropped.
    place(*actor, {-300, 0, 0});
    call("findreacquiredirectpath", self());
    EXPECT_EQ(path.count, 0);
    // Without an enemy too.
    place(*actor, {-200, 0, 0});
    call("findreacquiredirectpath", self());
    ASSERT_EQ(path.count, 3);
    actor->object->set("enemy", Value());
    call("findreacquiredirectpath", self());
    EXPECT_EQ(path.count, 0);
}

TEST_F(ReacquirePathTest, TheProximatePathStopsWithinHalfTheDistance) {
    level();
    // Radius 260 takes in every node; the soldier is 400 from the enemy, so the path stops at the
    // first node nearer to the enemy than 200.
    actor->object->set("goalradius", 260.0f);
    call("findreacquireproximatepath", self());
    const ActorPath& path = actor->path;
    ASSERT_EQ(path.count, 4);
    EXPECT_EQ(path.points[0].node, 4) << "node 3 lies exactly 200 away: not within";
    EXPECT_EQ(actor->ai.reacquirePath, (std::array<int32_t, 2>{5, -2}));
}

TEST_F(ReacquirePathTest, UseReacquireNodeClaimsANodeThatSeesTheEnemy) {
    level();
    // Node 3 at x 0 is claimed and becomes the path end, with sub-state 102.
    EXPECT_EQ(call("usereacquirenode", self(), {Value(node(3).object)}), Value(1));
    EXPECT_EQ(actor->claimedNode, 3);
    EXPECT_EQ(actor->path.points[0].node, 3);
    EXPECT_EQ(actor->ai.subState, 102);
    actor->object->set("enemy", Value());
    // With no enemy the call returns 0 and the claim stays on node 3.
    EXPECT_EQ(call("usereacquirenode", self(), {Value(node(2).object)}), Value(0));
    EXPECT_EQ(actor->claimedNode, 3);
    // keepclaimednode makes the call throw instead.
    actor->object->set("keepclaimednode", int32_t{1});
    try {
        call("usereacquirenode", self(), {Value(node(2).object)});
        FAIL() << "kept node";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "cannot change node when keepclaimednode is set");
    }
}

TEST_F(ReacquirePathTest, TheStepTriesTheRightHandSideFirst) {
    struct Case {
        const char* name;
        bool wallOnTheRight;
        float endX;
    };
    const Case cases[] = {{"open", false, -100.0f}, {"a wall on the right", true, -300.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tlm::test::MapBuilder map = tlm::test::aiRoom();
        // The enemy lies along +y from the soldier: the right-hand side is +x.
        if (c.wallOnTheRight) map.box({-160, -60, 0}, {-140, 60, 256});
        level(std::move(map));
        place(*enemy, {-200, 300, 0});
        actor->object->set("goalradius", 400.0f);
        // Resetting the draws makes the first draw 48271, which is odd, so the right-hand side is
        // tried first; in the open the goal lands near x -100, and with the wall it lands on the
        // left near -300.
        resetReacquireDraws();
        EXPECT_EQ(call("reacquirestep", self(), {Value(100.0f)}), Value(1));
        EXPECT_EQ(actor->ai.subState, 102);
        EXPECT_EQ(actor->ai.orientMode, 3);
        EXPECT_NEAR(actor->path.goalPos[0], c.endX, 1.0f);
    }
}

}  // namespace cover_builtins_test
