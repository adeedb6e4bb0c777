/*
 * Tests how actor paths are built and requested over AI nodes: `buildActorPath` from node lists,
 * `dropPathGoalPoints`, reach sweeps with `aiReach` and `aiReachPast`, the request functions
 * (`pathToSentient`, `pathToPoint`, `replanFromSentient`, `pathToNodeDirect`, `pathToPointNear`),
 * the replan after a finished traverse, and the reach log. Paths are stored goal first: points[0]
 * is the destination, and points[count - 1] is the node travel starts from. Each point's `len` and
 * `dir` describe the segment arriving at it from the point after it. The `NodeLevel` fixture
 * builds a level from a node list, spawns soldiers, advances level time and places actors; many
 * tests use `nodeLine`, so node i stands at x = -400 + step · i.
 */
#include "game/ai/actor_paths.hpp"

#include "game/ai/actor_think.hpp"
#include "game/ai/anim_scripts.hpp"
#include "game/ai/node_queries.hpp"
#include "node_level.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::test::AiNode;
using tlm::test::aiNode;
using tlm::test::MapBuilder;
using tlm::test::PathLinkSpec;

namespace actor_paths_test {

// Nodes along y = 0 from x = -400, `step` apart, each linked to the next and back.
std::vector<AiNode> nodeLine(int count, float step) {
    // For example, `nodeLine(3, 20)` puts nodes at x = -400, -380 and -360, each linked to its
    // neighbours with cost 20.
    std::vector<AiNode> nodes;
    for (int i = 0; i < count; ++i) {
        std::vector<PathLinkSpec> links;
        if (i > 0) links.push_back({uint16_t(i - 1), step});
        if (i + 1 < count) links.push_back({uint16_t(i + 1), step});
        nodes.push_back(aiNode("node_pathnode", {-400.0f + step * float(i), 0, 0}, nullptr, links));
    }
    return nodes;
}

std::vector<int32_t> firstNodes(int count) {
    std::vector<int32_t> list;
    for (int i = 0; i < count; ++i) list.push_back(i);
    return list;
}

class ActorPathsTest : public tlm::test::NodeLevel {};

TEST_F(ActorPathsTest, BuildsPathsFromNodeLists) {
    struct Case {
        const char* name;
        std::vector<int32_t> nodes;
        Vec3 point;
        bool usePoint;
        bool negotiation;
        bool built;
        int32_t count;
        int32_t destNode;  // points[0]
        int32_t flags;
        int32_t stopIndex;
    };
    // Nodes 0..39 on a line; 40 to 43: a path node, a negotiation pair, a path node.
    std::vector<AiNode> nodes = nodeLine(40, 20.0f);
    // Nodes 40 to 43 are given no links; the begin's `target` matches the end's `targetname`, and
    // that match makes the two a negotiation pair.
    nodes.push_back(aiNode("node_pathnode", {0, 200, 0}));
    AiNode begin = aiNode("node_negotiation_begin", {0, 240, 0});
    begin.keys.push_back({"target", "ladder"});
    AiNode end = aiNode("node_negotiation_end", {0, 280, 0});
    end.keys.push_back({"targetname", "ladder"});
    nodes.push_back(begin);
    nodes.push_back(end);
    nodes.push_back(aiNode("node_pathnode", {0, 320, 0}));
    build(nodes);
    // Cut case: the first 32 of 40 nodes are kept, so the goal is node 31 and flag 0x4 is set. The
    // point (-360, 0, 50) stands straight above node 2 at x = -360, so it adds nothing; (-350, 30,
    // 0) is off the node, so it becomes an extra goal point with node -1. With negotiation
    // allowed, flag 0x10 is set and `stopIndex` 2 is node 41, the begin, in goal-first order.
    // Listing the end before the begin forms no pair.
    const Case cases[] = {
        {"40 nodes are cut at 32", firstNodes(40), {}, false, false, true, 32, 31, 0x4, 0},
        {"one node without the point", {5}, {}, false, false, true, 1, 5, 0, 0},
        {"a point over the last node adds nothing", {0, 1, 2}, {-360, 0, 50}, true, false, true, 3, 2, 0, 0},
        {"a point beside the last node is added", {0, 1, 2}, {-350, 30, 0}, true, false, true, 4, -1, 0, 0},
        {"a negotiation pair refused", {40, 41, 42, 43}, {}, false, false, false, 0, 43, 0, 0},
        {"a negotiation pair allowed", {40, 41, 42, 43}, {}, false, true, true, 4, 43, 0x10, 2},
        {"an end before its begin is no pair", {40, 42, 41, 43}, {}, false, false, true, 4, 43, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case spawns a fresh soldier on node 0, so no path carries over from the case
        // before.
        Entity& actor = soldier("axis", {-400, 0, 0});
        EXPECT_EQ(buildActorPath(*world, actor, c.nodes, c.point, c.usePoint, c.negotiation), c.built);
        const ActorPath& path = actor.path;
        EXPECT_EQ(path.count, c.count);
        EXPECT_EQ(path.flags, c.flags);
        EXPECT_EQ(path.stopIndex, c.stopIndex);
        if (!c.built) continue;
        EXPECT_EQ(path.total, c.count);
        EXPECT_EQ(path.points[0].node, c.destNode);
        EXPECT_EQ(path.goalPos, path.points[0].pos);
        // The first node in travel order is the current segment's start, and the progress point.
        EXPECT_EQ(path.points[size_t(c.count - 1)].node, c.nodes.front());
        EXPECT_EQ(path.progressPoint, nodeOrigin(*world, c.nodes.front()));
        EXPECT_EQ(path.buildTime, world->levelTime);
        // The segment left to walk is the first one travelled, stored on the point after the start
        // in travel order; a one-point path has none, so it is 0.
        const float segment = c.count > 1 ? path.points[size_t(c.count - 2)].len : 0.0f;
        EXPECT_EQ(path.segmentLeft, segment);
    }
}

TEST_F(ActorPathsTest, SegmentsRunBetweenNeighbouringPoints) {
    build(nodeLine(3, 20.0f));
    Entity& actor = soldier("axis", {-400, 0, 0});
    ASSERT_TRUE(buildActorPath(*world, actor, std::vector<int32_t>{0, 1, 2}, {-360, 40, 0}, true, false));
    const ActorPath& path = actor.path;
    // Point 0 (-360, 40) arrives from node 2 at (-360, 0): straight along +y, 40 long.
    EXPECT_FLOAT_EQ(path.points[0].len, 40.0f);
    EXPECT_FLOAT_EQ(path.points[0].dir[1], 1.0f);
    EXPECT_FLOAT_EQ(path.points[1].len, 20.0f);
    EXPECT_FLOAT_EQ(path.points[1].dir[0], 1.0f);
    // Point 3 is the start node; no segment arrives at it, so its length and direction stay zero.
    EXPECT_EQ(path.points[3].len, 0.0f);
    EXPECT_EQ(path.points[3].dir[0], 0.0f);
}

TEST_F(ActorPathsTest, DroppingGoalPointsMovesTheIndices) {
    struct Case {
        int32_t n;
        int32_t stopIndex;
        int32_t lookIndex;
        int32_t count;
        int32_t total;
        int32_t stopAfter;
        int32_t lookAfter;
        float offsetAfter;
        int32_t destNode;
    };
    // The 6-node path holds node 5 at points[0] down to node 0 at points[5]. Dropping n goal
    // points makes node 5 - n the goal and shifts `stopIndex` and `lookIndex` down by n, stopping
    // at 0. When `lookIndex` is pushed below 0, `lookOffset` resets to 0 (row 3); in row 2 it
    // stays 12. Dropping 5 of 6 leaves only the progress point, with node -1. The cut flag
    // survives only when n is 0.
    const Case cases[] = {
        {0, 2, 3, 6, 6, 2, 3, 12.0f, 5},
        {2, 3, 4, 6, 6, 1, 2, 12.0f, 3},
        {2, 1, 1, 6, 6, 0, 0, 0.0f, 3},
        {5, 0, 2, 6, 6, 0, 0, 0.0f, -1},  // one point left: the progress point
    };
    build(nodeLine(6, 20.0f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        Entity& actor = soldier("axis", {-400, 0, 0});
        ASSERT_TRUE(buildActorPath(*world, actor, firstNodes(6), {}, false, true));
        ActorPath& path = actor.path;
        path.stopIndex = c.stopIndex;
        path.lookIndex = c.lookIndex;
        path.lookOffset = 12.0f;
        path.flags |= kPathCut;
        dropPathGoalPoints(path, c.n);
        EXPECT_EQ(path.stopIndex, c.stopAfter);
        EXPECT_EQ(path.lookIndex, c.lookAfter);
        EXPECT_EQ(path.lookOffset, c.offsetAfter);
        EXPECT_EQ(path.points[0].node, c.destNode);
        EXPECT_EQ(path.goalPos, path.points[0].pos);
        EXPECT_EQ((path.flags & kPathCut) != 0, c.n == 0);
        if (c.n == 5) {
            EXPECT_EQ(path.total, 1);
            EXPECT_EQ(path.points[0].pos, path.progressPoint);
        } else {
            EXPECT_EQ(path.count, c.count - c.n);
            EXPECT_EQ(path.total, c.total - c.n);
        }
    }
}

class ReachTest : public tlm::test::NodeLevel {
protected:
    // The room with a wall across x = 200 and a 16-unit step from x = 60 to 140.
    void buildReach() {
        MapBuilder map = tlm::test::aiRoom();
        // A wall 16 thick at x = 200 to 216 blocks the full height; the step covers x 60 to 140
        // and y -100 to 100, and is 16 high.
        map.box({200, -512, 0}, {216, 512, 256});
        map.box({60, -100, 0}, {140, 100, 16});
        build({}, map);
    }
    bool reach(Vec3 from, Vec3 to, float step, uint32_t mask = kAiBoxMask, int32_t ignore = kNoEntityNumber) {
        // The sweep's end position is discarded; only the reached result is returned.
        Vec3 end{};
        return aiReach(*world, from, to, ignore, mask, end, step);
    }
};

TEST_F(ReachTest, WalksStepsAndStopsAtWalls) {
    buildReach();
    struct Case {
        const char* name;
        Vec3 from;
        Vec3 to;
        float step;
        bool reached;
    };
    // Along y = -300 the sweeps pass beside the step. The eastward one hits the wall at x = 200. A
    // 16-high step is climbed with a step height of 18 but not with 10. A target 100 below the
    // floor cannot be reached.
    const Case cases[] = {
        {"open floor", {-300, -300, 0}, {-100, -300, 0}, 18.0f, true},
        {"into the wall", {0, -300, 0}, {300, -300, 0}, 18.0f, false},
        {"up 16 with 18", {0, 0, 0}, {100, 0, 16}, 18.0f, true},
        {"up 16 with 10", {0, 0, 0}, {100, 0, 16}, 10.0f, false},
        {"a target far below the floor", {-300, -300, 0}, {-100, -300, -100}, 18.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reach(c.from, c.to, c.step), c.reached);
    }
    Vec3 end{};
    aiReach(*world, {0, 0, 0}, {100, 0, 16}, kNoEntityNumber, kAiBoxMask, end, 18.0f);
    EXPECT_NEAR(end[2], 16.0f, 0.2f) << "the walk ends on the step";
}

TEST_F(ReachTest, PassesActorsThatWaitBehindTheAsker) {
    buildReach();
    Entity& asker = soldier("axis", {-300, -300, 0});
    Entity& other = soldier("axis", {-200, -300, 0});
    // Clip boxes are synced after spawning so that the sweeps below meet the soldiers.
    world->syncEntityClips();
    // With this mask the other soldier's clip stops the sweep, as the first expectation shows.
    constexpr uint32_t kMask = 0x824015;
    EXPECT_FALSE(reach({-300, -300, 0}, {-100, -300, 0}, 18.0f, kMask, asker.number)) << "a standing actor blocks";
    // An actor whose `waitRoot` is the asker no longer blocks the asker's sweep.
    other.ai.waitRoot = &asker;
    EXPECT_TRUE(reach({-300, -300, 0}, {-100, -300, 0}, 18.0f, kMask, asker.number));
    other.ai.waitRoot = nullptr;
    other.ai.animMode = 1;
    other.ai.moveMode = 2;
    EXPECT_TRUE(reach({-300, -300, 0}, {-100, -300, 0}, 18.0f, kMask, asker.number)) << "a moving actor passes";
    Vec3 end{};
    // Listing the other soldier's number makes `aiReachPast` fail here, and the end is left at the
    // start.
    EXPECT_FALSE(aiReachPast(*world, {-300, -300, 0}, {-100, -300, 0}, std::vector<int32_t>{other.number},
                             kNoEntityNumber, kAiBoxMask, end));
    EXPECT_EQ(end, (Vec3{-300, -300, 0})) << "a failed sweep ends where it started";
}

class RequestTest : public tlm::test::NodeLevel {};

TEST_F(RequestTest, PathToSentientKeepsAPathWithinTwoUnits) {
    build(nodeLine(6, 60.0f));
    Entity& actor = soldier("axis", {-400, 0, 0});
    const Vec3 target{-100, 0, 0};
    ASSERT_TRUE(pathToSentient(*world, actor, target));
    const int64_t built = actor.path.buildTime;
    // Advancing 50 ms makes the level time differ from `buildTime`, so a kept path and a rebuilt
    // one can be told apart. A target moved 1.9 keeps the path; one moved 2.1 rebuilds it.
    advance(50);
    EXPECT_TRUE(pathToSentient(*world, actor, {-100, 1.9f, 0}));
    EXPECT_EQ(actor.path.buildTime, built) << "kept";
    EXPECT_TRUE(pathToSentient(*world, actor, {-100, 2.1f, 0}));
    EXPECT_EQ(actor.path.buildTime, world->levelTime) << "rebuilt";
}

TEST_F(RequestTest, DangerPlanesBeforeTheGoalFailRequests) {
    std::vector<AiNode> nodes = {
        aiNode("node_pathnode", {0, 0, 0}, nullptr, {{1, 200}}),
        aiNode("node_pathnode", {0, 200, 0}, nullptr, {{0, 200}}),
    };
    build(nodes);
    Entity& actor = soldier("axis", {0, 0, 0});
    Entity& foe = soldier("allies", {0, 300, 0});
    EXPECT_TRUE(pathToPoint(*world, actor, {0, 200, 0}, true));
    // A shot along y = 100 lies between the actor and the goal node.
    addDangerPlane(*world, actor, foe, {-300, 100, 40}, {300, 100, 40});
    EXPECT_FALSE(pathToPoint(*world, actor, {0, 200, 0}, true));
    EXPECT_EQ(actor.path.count, 0) << "the request dropped the path first";
}

TEST_F(RequestTest, ReplansFromTheActorsNode) {
    build(nodeLine(6, 60.0f));
    Entity& actor = soldier("axis", {-400, 0, 0});
    ASSERT_TRUE(pathToPoint(*world, actor, {-100, 0, 0}, true));
    // A frame on, the node cached at the request (node 0) is stale.
    advance(50);
    // x = -280 is node 2 (-400 + 2 · 60); the goal x = -100 is node 5. So the replan covers nodes
    // 2 to 5, four points, with node 2 last in storage.
    place(actor, {-280, 0, 0});
    replanFromSentient(*world, actor);
    EXPECT_NE(actor.path.flags & kPathFromSentient, 0);
    EXPECT_EQ(actor.path.count, 4) << "from node 2 to node 5";
    EXPECT_EQ(actor.path.goalPos, nodeAt(5));
    EXPECT_EQ(actor.path.points[3].node, 2);
}

TEST_F(RequestTest, AFinishedTraverseReplansFromItsEndNode) {
    build(nodeLine(6, 60.0f));
    Entity& actor = soldier("axis", {-400, 0, 0});
    ASSERT_TRUE(pathToPoint(*world, actor, {-100, 0, 0}, true));
    ASSERT_EQ(actor.path.points[2].node, 3);
    // The traverse ends at node 3 (no such script: it ends at once).
    actor.ai.states[0] = actor.ai.requestedStates[0] = 1;
    actor.ai.states[1] = actor.ai.requestedStates[1] = 9;
    actor.ai.stateTop = actor.ai.requestedTop = 1;
    actor.ai.traverseScript = "gone";
    // Index 3 is node 2, so the traverse runs to points[2], node 3. The replan starts there even
    // though the actor already stands on node 4.
    actor.path.stopIndex = 3;
    // A frame later, the actor stands on node 4, past the traverse's end.
    advance(50);
    place(actor, nodeAt(4));
    EXPECT_EQ(negotiationThink(*world, actor), 1);
    EXPECT_NE(actor.path.flags & kPathFromSentient, 0);
    EXPECT_EQ(actor.path.count, 3) << "from node 3 to node 5";
    EXPECT_EQ(actor.path.points[2].node, 3);
    EXPECT_EQ(actor.path.goalPos, nodeAt(5));
    advance(50);
    // After another frame the actor's node is looked up again and reads 4.
    EXPECT_EQ(sentientNode(*world, actor), 4) << "the node the actor stands on";
}

TEST_F(RequestTest, PathToNodeDirectTakesTheNodeUnderADisabledOne) {
    std::vector<AiNode> nodes = nodeLine(3, 60.0f);
    // Spawnflag 1 disables node 2, so the direct path ends at node 1, the node next to it.
    nodes[2].keys.push_back({"spawnflags", "1"});
    build(nodes);
    Entity& actor = soldier("axis", {-400, 0, 0});
    EXPECT_TRUE(pathToNodeDirect(*world, actor, 2, false));
    EXPECT_EQ(actor.path.points[0].node, 1);
    // A failed request also leaves the actor with an empty path.
    EXPECT_FALSE(pathToNodeDirect(*world, actor, 99, false)) << "no such node";
    EXPECT_EQ(actor.path.count, 0);
}

TEST_F(RequestTest, PathToPointNearEndsAtTheFirstNodeInTheGoal) {
    build(nodeLine(6, 60.0f));
    Entity& actor = soldier("axis", {-400, 0, 0});
    // The goal holds every node but the last.
    actor.object->set("$goalpos", Vec3{-280, 0, 0});
    actor.object->set("goalradius", 150.0f);
    // Node 4 at x = -160 is 60 from the point, inside the 100 limit, and 120 from the goal
    // position, inside the 150 radius. Node 5 is 180 from the goal position.
    EXPECT_TRUE(pathToPointNear(*world, actor, {-100, 0, 0}, 100.0f * 100.0f));
    EXPECT_EQ(actor.path.points[0].node, 4) << "the first node taken within the radius";
    place(actor, {-100, 0, 0});
    EXPECT_FALSE(pathToPointNear(*world, actor, {-100, 0, 0}, 100.0f * 100.0f)) << "already within the radius";
}

TEST_F(RequestTest, ReachLogPrintsBlockedPasses) {
    MapBuilder map = tlm::test::aiRoom();
    map.box({200, -512, 0}, {216, 512, 256});
    build({}, map);
    // The log switch is cached, so it is reset after setting the variable and again after
    // unsetting it; stderr is captured around each sweep.
    setenv("TLM_REACH_LOG", "1", 1);
    resetReachLogSwitch();
    testing::internal::CaptureStderr();
    Vec3 end{};
    aiReach(*world, {0, -300, 0}, {300, -300, 0}, kNoEntityNumber, kAiBoxMask, end, 18.0f);
    const std::string out = testing::internal::GetCapturedStderr();
    unsetenv("TLM_REACH_LOG");
    resetReachLogSwitch();
    // `rfind` at position 0 checks that the output starts with the line for the blocked eastward
    // sweep.
    EXPECT_EQ(out.rfind("[reach 10000] from 0 -300 0 to 300 -300 frac ", 0), 0u) << out;
    testing::internal::CaptureStderr();
    aiReach(*world, {0, -300, 0}, {300, -300, 0}, kNoEntityNumber, kAiBoxMask, end, 18.0f);
    // Repeating the same blocked sweep prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace actor_paths_test
