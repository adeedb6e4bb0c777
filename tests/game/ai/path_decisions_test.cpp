/*
 * Tests the actor path decisions on small node levels built by the NodeLevel fixture. Each test
 * builds a level, spawns soldiers, sets script fields on their objects, calls one decision
 * function and checks the actor's path, its ai timers and modes, or the log output. Helpers give
 * an actor a current enemy, a path along the node line or a single point ahead, and run the move
 * check with its stderr log captured. The move-check log is switched by the TLM_MAYMOVE_LOG
 * environment variable, so runMayMove resets the log switch after each change so no setting leaks
 * into later calls.
 */
#include "game/ai/path_decisions.hpp"

#include "game/ai/actor_paths.hpp"
#include "game/ai/node_claims.hpp"
#include "game/ai/perception.hpp"
#include "game/ai/sentient_info.hpp"
#include "node_level.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::AiNode;
using tlm::test::aiNode;

namespace path_decisions_test {

class PathDecisionsTest : public tlm::test::NodeLevel {
protected:
    // `actor` has `enemy` as its enemy, seen and known now.
    void knowEnemy(Entity& actor, Entity& enemy) {
        // The script field and the actor's sentient record of the enemy are set separately, and
        // all four times are the current level time.
        actor.object->set("enemy", Value(enemy.object));
        SentientInfo& info = sentientRecord(actor, enemy);
        info.lastKnownTime = world->levelTime;
        info.lastSeenTime = world->levelTime;
        // The known position is the enemy's origin at this moment, so placing the enemy afterwards
        // leaves it behind.
        info.knownPosition = enemy.object->get("origin").asVector();
        info.sees = true;
        info.lastCheckTime = world->levelTime;
    }
    // A path along +x from the actor's position: nodes 0.. at 60 units apart.
    void walkPath(Entity& actor, int32_t nodes) {
        std::vector<int32_t> list;
        // Node numbers run from 0 to nodes - 1 in order; with lineNodes they start at x = -300 and
        // step by 60.
        for (int32_t i = 0; i < nodes; ++i) list.push_back(i);
        // A failed ASSERT_TRUE leaves only this helper, and the calling test goes on with whatever
        // path exists.
        ASSERT_TRUE(buildActorPath(*world, actor, list, {}, false, true));
    }
    // One point 100 units ahead along +x, looked at: the path stepping lets the actor go on.
    static void pathAhead(Entity& actor) {
        // The point and counts are written directly rather than built from nodes, so this works in
        // a level with no nodes.
        actor.path.points[0].pos = {100, 0, 0};
        actor.path.count = actor.path.total = 1;
        actor.path.lookDir = {1, 0};
        actor.path.farDir = {1, 0};
    }
    std::string runMayMove(const char* log, Entity& actor, Vec3 point) {
        // A null log unsets the variable, which gives the log-choice test its unset case; setenv's
        // last argument of 1 overwrites any earlier value.
        if (log) setenv("TLM_MAYMOVE_LOG", log, 1);
        else unsetenv("TLM_MAYMOVE_LOG");
        // The switch is reset after each change so that mayMoveToPoint sees the new setting.
        resetMayMoveLogSwitch();
        // The move check logs to stderr, so stderr is captured around the single call and
        // returned.
        testing::internal::CaptureStderr();
        mayMoveToPoint(*world, actor, point);
        std::string out = testing::internal::GetCapturedStderr();
        // Unsetting and resetting afterwards keeps the log off for any later call that does not go
        // through this helper.
        unsetenv("TLM_MAYMOVE_LOG");
        resetMayMoveLogSwitch();
        return out;
    }
};

// Places count path nodes along x from -300, 60 apart, each linked only forward to the next at
// cost 60; for 4 nodes they sit at -300, -240, -180 and -120.
std::vector<AiNode> lineNodes(int count) {
    std::vector<AiNode> nodes;
    for (int i = 0; i < count; ++i) {
        std::vector<tlm::test::PathLinkSpec> links;
        if (i + 1 < count) links.push_back({uint16_t(i + 1), 60.0f});
        nodes.push_back(aiNode("node_pathnode", {-300.0f + 60.0f * float(i), 0, 0}, nullptr, links));
    }
    return nodes;
}

// keepclaimednode makes the path update drop the current path and hold the actor until 500 after
// now.
TEST_F(PathDecisionsTest, KeepClaimedNodeDropsThePath) {
    build(lineNodes(4));
    Entity& actor = soldier("axis", {-300, 0, 0});
    walkPath(actor, 4);
    actor.object->set("keepclaimednode", int32_t{1});
    updateActorPath(*world, actor);
    EXPECT_EQ(actor.path.count, 0);
    EXPECT_EQ(actor.ai.keepNodeUntil, kStart + 500);
    // No new path while the wait lasts, even with the field cleared.
    actor.object->set("keepclaimednode", int32_t{0});
    // The goal at x = -120 is the last of the four line nodes, so once the wait ends the new path
    // has all four points.
    actor.object->set("$goalpos", Vec3{-120, 0, 0});
    advance(499);
    updateActorPath(*world, actor);
    EXPECT_EQ(actor.path.count, 0);
    // At exactly kStart + 500 the wait is over, so the hold lasts only while the level time is
    // below keepNodeUntil.
    advance(1);
    updateActorPath(*world, actor);
    EXPECT_EQ(actor.path.count, 4) << "a path into the goal";
}

// The goal is a claimed cover node that no link reaches. The update blocks it for the actor's team
// for 5000, holds the actor for 500 and leaves it with no path.
TEST_F(PathDecisionsTest, AnUnreachableCoverNodeIsBlockedForTheTeam) {
    // Node 1 has no link from node 0.
    build({aiNode("node_pathnode", {-200, 0, 0}), aiNode("node_cover_stand", {200, 0, 0}, "0")});
    Entity& actor = soldier("axis", {-200, 0, 0});
    Entity& foe = soldier("allies", {400, 0, 0});
    knowEnemy(actor, foe);
    actor.object->set("$goalpos", Vec3{200, 0, 0});
    actor.object->set("goalradius", 64.0f);
    claimNode(*world, actor, 1, false);
    updateActorPath(*world, actor);
    // Only entry 1 is set for this axis actor, and entry 2 stays 0, so the block belongs to one
    // team.
    EXPECT_EQ(node(1).teamBlockUntil[1], kStart + 5000);
    EXPECT_EQ(node(1).teamBlockUntil[2], 0);
    EXPECT_EQ(actor.ai.keepNodeUntil, kStart + 500);
    EXPECT_EQ(actor.path.count, 0);
}

TEST_F(PathDecisionsTest, FightDistanceZeroNeverStopsForTheEnemy) {
    build(lineNodes(4));
    Entity& actor = soldier("axis", {-300, 0, 0});
    Entity& foe = soldier("allies", {-250, 0, 0});
    knowEnemy(actor, foe);
    walkPath(actor, 4);
    actor.path.lookDir = {1.0f, 0.0f};
    actor.path.lookDist = 100.0f;
    // The enemy is 50 units ahead. With a fight distance of 0 neither call goes for it; with 500
    // both do.
    for (const float fight : {0.0f, 500.0f}) {
        SCOPED_TRACE(fight);
        actor.object->set("pathenemyfightdist", fight);
        // pathingToEnemy is cleared before each call, so neither call sees a flag that the other
        // may have set.
        actor.ai.pathingToEnemy = false;
        EXPECT_EQ(stopForEnemy(*world, actor, true, -1, true), fight > 0.0f);
        actor.ai.pathingToEnemy = false;
        EXPECT_EQ(startPathToEnemy(*world, actor), fight > 0.0f);
    }
}

TEST_F(PathDecisionsTest, LookAheadReachesTheEnemy) {
    build(lineNodes(4));
    Entity& actor = soldier("axis", {-300, 0, 0});
    walkPath(actor, 4);
    actor.object->set("pathenemylookahead", 100.0f);
    ActorPath& path = actor.path;
    // A short look straight along the path, away from the enemies below.
    path.lookDir = {1.0f, 0.0f};
    path.lookDist = 10.0f;
    path.lookIndex = 2;
    path.lookOffset = 0.0f;
    struct Case {
        Vec3 enemy;
        bool hadPath;
        bool near;
    };
    // With a path, the reach is the 100 of pathenemylookahead from the look point: y = -90 lies
    // about 90.6 away and y = -110 about 110.5. Without a path a wider reach applies: about 350.1
    // counts and 360.1 does not.
    const Case cases[] = {
        {{-300, -90, 0}, true, true},
        {{-300, -110, 0}, true, false},
        {{-300, -350, 0}, false, true},
        {{-300, -360, 0}, false, false},
        {{-100, -90, 0}, true, false},  // beside the path ahead, but beyond the fight distance of 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enemy[1]);
        // The look point is 10 units along +x from the actor, which matches lookDist.
        const Vec3 look{-290, 0, 0};
        EXPECT_EQ(enemyNearPathAhead(*world, actor, c.enemy, look, c.hadPath), c.near);
    }
    actor.object->set("pathenemyfightdist", 400.0f);
    EXPECT_TRUE(enemyNearPathAhead(*world, actor, {-100, -90, 0}, {-290, 0, 0}, true))
        << "the segments up to the fight distance count";
}

TEST_F(PathDecisionsTest, PathLengthAheadCountsTheLookAndTheSegments) {
    build(lineNodes(4));
    Entity& actor = soldier("axis", {-300, 0, 0});
    walkPath(actor, 4);
    ActorPath& path = actor.path;
    path.lookDist = 20.0f;
    path.lookOffset = 10.0f;
    path.lookIndex = 2;
    // 30 of look, then points 1 and 0 (60 each).
    EXPECT_TRUE(pathAheadLongerThan(path, 149.0f));
    EXPECT_FALSE(pathAheadLongerThan(path, 150.0f));
    path.lookIndex = 3;  // the current segment: segmentLeft instead of point 2
    path.segmentLeft = 5.0f;
    // 30 + 5 + 60 + 60 = 155, which is longer than 154 but not than 155.
    EXPECT_FALSE(pathAheadLongerThan(path, 155.0f));
    EXPECT_TRUE(pathAheadLongerThan(path, 154.0f));
    path.stopIndex = 1;
    path.lookIndex = 0;
    // With lookIndex 0 no segment counts, so 30 of look plus 128 gives 158, above 157.
    EXPECT_TRUE(pathAheadLongerThan(path, 157.0f)) << "a stop index adds 128";
}

// The actor is at (-100, 100) and its teammate at (0, -100) aims at a foe at (0, 300), so the fire
// line is the stretch of x = 0 between them. Moving to (100, 100) crosses it, (-50, 100) stops
// short, and a teammate with no enemy has no line.
TEST_F(PathDecisionsTest, MoveChecksRespectTeammatesLinesOfFire) {
    build({});
    Entity& actor = soldier("axis", {-100, 100, 0});
    Entity& mate = soldier("axis", {0, -100, 0});
    Entity& foe = soldier("allies", {0, 300, 0});
    struct Case {
        const char* name;
        bool mateHasEnemy;
        Vec3 point;
        const char* line;
    };
    char pass[96];
    // Each log begins with the level time and the actor's number; rfind at position 0 checks that
    // the output starts with this prefix.
    std::snprintf(pass, sizeof pass, "[maymove %lld] #%d point ", static_cast<long long>(kStart), actor.number);
    const Case cases[] = {
        {"across the line", true, {100, 100, 0}, "fails: crosses the fire line of"},
        {"short of the line", true, {-50, 100, 0}, "passes"},
        {"teammate without an enemy", false, {100, 100, 0}, "passes"},
        {"outside the room", true, {-100, 900, 0}, "fails: move check -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mateHasEnemy) mate.object->set("enemy", Value(foe.object));
        else mate.object->set("enemy", Value());
        const std::string out = runMayMove("-1", actor, c.point);
        EXPECT_EQ(out.rfind(pass, 0), 0u) << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        // Only a passing check stamps lastMoveCheckTime with the current time. It is pushed back
        // to -1000 after each case so that no case inherits a recent check.
        EXPECT_EQ(actor.ai.lastMoveCheckTime == kStart, std::string(c.line) == "passes");
        actor.ai.lastMoveCheckTime = -1000;
    }
    // A failure names the teammate whose line is crossed, by its entity number.
    EXPECT_NE(runMayMove("-1", actor, {100, 100, 0}).find("fails: crosses the fire line of " +
                                                           std::to_string(mate.number)),
              std::string::npos);
}

TEST_F(PathDecisionsTest, TheFireLineIsATeammatesWhateverKindTheTeamFieldHolds) {
    build({});
    Entity& actor = soldier("axis", {-100, 100, 0});
    Entity& mate = soldier("axis", {0, -100, 0});
    Entity& foe = soldier("allies", {0, 300, 0});
    mate.object->set("enemy", Value(foe.object));
    // Teams match as text: a number as its digits, a missing field as "undefined".
    const struct {
        const char* name;
        Value actorTeam;
        Value mateTeam;
        bool crosses;
    } cases[] = {
        {"same text", Value(std::string("axis")), Value(std::string("axis")), true},
        {"other text", Value(std::string("axis")), Value(std::string("allies")), false},
        {"number and its digits", Value(int32_t{3}), Value(std::string("3")), true},
        {"two numbers", Value(int32_t{3}), Value(int32_t{3}), true},
        {"number and other text", Value(int32_t{3}), Value(std::string("axis")), false},
        {"both missing", Value(), Value(), true},
        {"missing and the word undefined", Value(), Value(std::string("undefined")), true},
        {"missing and a team", Value(), Value(std::string("axis")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        actor.object->set("team", c.actorTeam);
        mate.object->set("team", c.mateTeam);
        // Every case moves across the teammate's line, so whether it fails depends only on whether
        // the two team values match.
        const std::string out = runMayMove("-1", actor, {100, 100, 0});
        EXPECT_EQ(out.find("fails: crosses the fire line of " + std::to_string(mate.number)) != std::string::npos,
                  c.crosses)
            << out;
        EXPECT_EQ(out.find("passes") != std::string::npos, !c.crosses) << out;
        actor.ai.lastMoveCheckTime = -1000;
    }
}

TEST_F(PathDecisionsTest, MoveCheckLogChoosesItsActors) {
    build({});
    Entity& a = soldier("axis", {-100, 100, 0});
    Entity& b = soldier("axis", {100, 100, 0});
    const std::string aNumber = std::to_string(a.number);
    struct Case {
        const char* value;
        bool logsA;
        bool logsB;
    };
    // -1 logs every actor, a number logs only the actor with that number, and an unset variable
    // logs none.
    const Case cases[] = {{"-1", true, true}, {aNumber.c_str(), true, false}, {nullptr, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        EXPECT_EQ(!runMayMove(c.value, a, {-100, 150, 0}).empty(), c.logsA);
        EXPECT_EQ(!runMayMove(c.value, b, {100, 150, 0}).empty(), c.logsB);
    }
}

TEST_F(PathDecisionsTest, FollowingSwitchesToTheStopScriptWhenTheStopIsNear) {
    build({});
    Entity& actor = soldier("axis", {0, 0, 0});
    pathAhead(actor);
    struct Case {
        bool run;
        int64_t stopIn;
        const char* script;
        int32_t moveMode;
    };
    // Running, a stop 200 ahead already switches to the stop script while 201 keeps moving;
    // walking, 199 switches and 200 does not. A stop in the past switches, and a stopTime of 0
    // means there is no stop. moveMode is 1 on the stop script, 3 when running on and 2 when
    // walking on.
    const Case cases[] = {
        {true, 200, "stop", 1},  {true, 201, "move", 3},  {false, 199, "stop", 1},
        {false, 200, "move", 2}, {true, -5000, "stop", 1}, {false, 0, "move", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stopIn) + (c.run ? " running" : " walking"));
        // Origin, velocity and path are restored before each case so that no case depends on what
        // the previous follow changed.
        actor.object->set("origin", Vec3{0, 0, 0});
        actor.velocity = {};
        pathAhead(actor);
        actor.ai.stopTime = c.stopIn == 0 ? 0 : world->levelTime + c.stopIn;
        followActorPath(*world, actor, c.run, false);
        EXPECT_EQ(actor.animScript, c.script);
        EXPECT_EQ(actor.ai.moveMode, c.moveMode);
        EXPECT_EQ(actor.ai.animMode, 1);
    }
}

TEST_F(PathDecisionsTest, StartingToMoveClearsTheTrail) {
    build({});
    Entity& actor = soldier("axis", {0, 0, 0});
    pathAhead(actor);
    actor.ai.trail.samples[3] = {1.0f, 0.0f};
    actor.ai.trail.current = 3;
    // Of 0x1F, the move keeps only the low three bits, 0x07.
    actor.ai.sidestepFlags = 0x1F;
    followActorPath(*world, actor, true, false);
    EXPECT_EQ(actor.ai.trail.current, 1) << "cleared, then one sample of the move";
    EXPECT_EQ(actor.ai.trail.samples[3][0], 0.0f);
    EXPECT_EQ(actor.ai.sidestepFlags, 0x07);
    EXPECT_FALSE(actor.ai.scriptedMotion);
}

TEST_F(PathDecisionsTest, TheStopScriptAtACoverNode) {
    build({aiNode("node_cover_left", {0, 0, 0}, "0")});
    Entity& actor = soldier("axis", {0, 0, 0});
    Entity& foe = soldier("allies", {400, 0, 0});
    knowEnemy(actor, foe);
    claimNode(*world, actor, 0, false);
    // At the claimed cover node, the stop script is the node's classname without its node_ prefix.
    EXPECT_EQ(stopScript(*world, actor), "cover_left");
    place(actor, {200, 200, 0});
    EXPECT_EQ(stopScript(*world, actor), "stop");
    EXPECT_EQ(actor.claimedNode, 0) << "away from the node it keeps its claim";
}

TEST_F(PathDecisionsTest, StopsAtTheGoalsEdge) {
    build({});
    Entity& actor = soldier("axis", {0, 0, 0});
    actor.object->set("$goalpos", Vec3{0, 0, 0});
    actor.object->set("goalradius", 100.0f);
    struct Case {
        Vec3 at;
        bool stops;
    };
    // The goal radius is 100 around the origin. An actor 60 out keeps moving, while at 70 and 150
    // it stops with moveMode 0 and animMode 1.
    const Case cases[] = {{{60, 0, 0}, false}, {{70, 0, 0}, true}, {{150, 0, 0}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at[0]);
        place(actor, c.at);
        actor.ai.animMode = 4;
        actor.ai.moveMode = 2;
        stopNearGoalEdge(*world, actor);
        EXPECT_EQ(actor.ai.moveMode == 0, c.stops);
        EXPECT_EQ(actor.ai.animMode == 1, c.stops);
    }
    actor.ai.animMode = 4;
    actor.ai.moveMode = 2;
    // The actor is still 150 out from the last case. A move check 999 before now keeps it moving.
    actor.ai.lastMoveCheckTime = kStart - 999;
    stopNearGoalEdge(*world, actor);
    EXPECT_EQ(actor.ai.moveMode, 2) << "a script moved it less than a second ago";
}

// The script builtin runs the move check for an actor, returning 1 for a point 50 away in an empty
// level and stamping lastMoveCheckTime. Given the player, it throws.
TEST_F(PathDecisionsTest, TheCombatBuiltinChecksTheActor) {
    build({});
    Entity& actor = soldier("axis", {0, 0, 0});
    EXPECT_EQ(call("maymovetopoint", Value(actor.object), {Value(Vec3{0, 50, 0})}).asInt(), 1);
    EXPECT_EQ(actor.ai.lastMoveCheckTime, kStart);
    try {
        call("maymovetopoint", Value(world->player->object), {Value(Vec3{0, 50, 0})});
        FAIL() << "a player is no actor";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "not an actor");
    }
}

}  // namespace path_decisions_test
