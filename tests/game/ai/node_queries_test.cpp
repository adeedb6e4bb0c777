/*
 * Tests the AI node queries in three groups: danger planes laid on an actor when it is shot at,
 * the choice of a node near a point or a sentient, and the cost search over the path graph. Each
 * test builds a fresh level through NodeLevel::build, then places soldiers, moves nodes or
 * rewrites the graph's tables directly before calling the query under test. The danger plane tests
 * check slot use, lifetime, orientation and removal by shooter. The random-graph test compares
 * searchNodes with a plain Dijkstra defined here.
 */
#include "game/ai/node_queries.hpp"

#include "node_level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <queue>
#include <random>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::aiNode;

namespace node_queries_test {

class NodeQueriesTest : public tlm::test::NodeLevel {
protected:
    // A shot along y = 100 from x -300 to 300.
    void shoot(Entity& actor, const Entity& shooter) {
        addDangerPlane(*world, actor, shooter, {-300, 100, 40}, {300, 100, 40});
    }
};

TEST_F(NodeQueriesTest, APlayerShotMakesAFriendlyPlaneThatLasts300Ms) {
    build({});
    Entity& ally = soldier("allies", {0, 0, 0});
    // A non-empty path, so the test can see the friendly plane clear it.
    ally.path.count = ally.path.total = 3;
    shoot(ally, *world->player);
    const DangerPlaneSlot& slot = ally.dangerPlanes[0];
    // The slot records the level time of the shot, and the source is the shooter's entity number.
    EXPECT_EQ(slot.time, kStart);
    EXPECT_EQ(slot.source, world->player->number);
    EXPECT_TRUE(slot.friendly);
    EXPECT_EQ(ally.path.count, 0) << "a friendly plane drops the path";
    // A friendly plane neither suppresses the actor nor counts as a free danger plane.
    EXPECT_FALSE(isSuppressed(ally));
    EXPECT_FALSE(hasFreeDangerPlane(ally));
    // Oriented so that the actor stands on the near side.
    EXPECT_FALSE(beyondPlanes({0, 0, 0}, dangerPlanesOf(ally)));
    // The shot runs along y = 100, so a point at y = 150 lies past it while the actor at y = 0
    // stays on the near side.
    EXPECT_TRUE(beyondPlanes({0, 150, 0}, dangerPlanesOf(ally)));
    // Expiry happens only when expireDangerPlanes runs: the plane is still there at 299 ms and
    // gone at 300 ms.
    advance(299);
    expireDangerPlanes(*world, ally);
    EXPECT_EQ(slot.time, kStart);
    advance(1);
    expireDangerPlanes(*world, ally);
    EXPECT_EQ(slot.time, 0);
    EXPECT_TRUE(dangerPlanesOf(ally).empty());
}

TEST_F(NodeQueriesTest, OnlyEnemyShootersOtherThanThePlayerLayPlanes) {
    build({});
    Entity& axis = soldier("axis", {0, 0, 0});
    Entity& teammate = soldier("axis", {0, -200, 0});
    Entity& foe = soldier("allies", {0, 300, 0});
    // A teammate's shot lays nothing, so slot 0 stays empty.
    shoot(axis, teammate);
    EXPECT_EQ(axis.dangerPlanes[0].time, 0);
    shoot(axis, foe);
    EXPECT_EQ(axis.dangerPlanes[0].source, foe.number);
    EXPECT_FALSE(axis.dangerPlanes[0].friendly);
    EXPECT_TRUE(isSuppressed(axis));
    EXPECT_TRUE(hasFreeDangerPlane(axis));
    // The plane flips to keep the actor on the near side.
    Entity& beyond = soldier("axis", {0, 200, 0});
    shoot(beyond, foe);
    EXPECT_FALSE(beyondPlanes({0, 200, 0}, dangerPlanesOf(beyond)));
    EXPECT_TRUE(beyondPlanes({0, 0, 0}, dangerPlanesOf(beyond)));

    // Removal by source clears every slot that shooter filled, on every actor, resetting the time
    // to 0, the source to -1 and the plane.
    removeDangerPlanesFrom(*world, foe.number);
    for (const Entity* e : {&axis, &beyond}) {
        EXPECT_EQ(e->dangerPlanes[0].time, 0);
        EXPECT_EQ(e->dangerPlanes[0].source, -1);
        EXPECT_EQ(e->dangerPlanes[0].plane.nx, 0.0f);
    }
}

TEST_F(NodeQueriesTest, AFifthShooterTakesTheEarliestSlot) {
    build({});
    Entity& actor = soldier("axis", {0, 0, 0});
    std::vector<Entity*> shooters;
    for (int i = 0; i < 5; ++i) shooters.push_back(&soldier("allies", {-200.0f + 100.0f * float(i), 300, 0}));
    // Four shots 50 ms apart fill slots 0 to 3 at kStart, +50, +100 and +150.
    for (int i = 0; i < 4; ++i) {
        shoot(actor, *shooters[size_t(i)]);
        advance(50);
    }
    shoot(actor, *shooters[0]);  // renews its own slot
    // Slot 0 now reads kStart + 200, which makes slot 1, at kStart + 50, the earliest.
    EXPECT_EQ(actor.dangerPlanes[0].time, kStart + 200);
    advance(50);
    // With all four slots in use, the fifth shooter replaces the oldest slot. That is slot 1, not
    // slot 0, because slot 0 was renewed.
    shoot(actor, *shooters[4]);
    EXPECT_EQ(actor.dangerPlanes[1].source, shooters[4]->number);
    EXPECT_EQ(actor.dangerPlanes[1].time, kStart + 250);
    EXPECT_EQ(actor.dangerPlanes[0].source, shooters[0]->number);
}

TEST_F(NodeQueriesTest, SuppressionWaitSetsTheLifeOfAPlane) {
    struct Case {
        const char* name;
        Value wait;  // undefined: no field
        int64_t kept;
        int64_t freed;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each case gives the last age at which the plane is kept and the first at which it is freed.
    // An age of -1 skips that check. The default life is 5 s, and text and NaN both fall back to
    // it. A huge wait is still kept at 10^9 ms.
    const Case cases[] = {
        {"0.5 s", Value(0.5f), 499, 500},
        {"no field", Value(), 4999, 5000},
        {"text", Value("2"), 4999, 5000},
        {"integer 2", Value(2), 1999, 2000},
        {"NaN keeps the default", Value(nan), 4999, 5000},
        {"too large for any clock", Value(1.0e30f), 1000000000, -1},
        {"large negative frees at once", Value(-1.0e30f), -1, 0},
    };
    build({});
    for (const Case& c : cases) {
        // A new actor and a new shooter per case, so slot 0 starts empty each time.
        Entity& actor = soldier("axis", {0, 0, 0});
        actor.object->set("suppressionwait", c.wait);
        shoot(actor, soldier("allies", {0, 300, 0}));
        const int64_t set = world->levelTime;
        // The level time is set straight to the shot time plus each age, then the planes are
        // expired at that moment.
        for (const auto& [age, kept] : {std::pair{c.kept, true}, std::pair{c.freed, false}}) {
            if (age < 0) continue;
            world->levelTime = set + age;
            expireDangerPlanes(*world, actor);
            EXPECT_EQ(actor.dangerPlanes[0].time != 0, kept) << c.name << " at " << age;
        }
        // The next case then starts 50 ms after this shot, whatever large age was just tried.
        world->levelTime = set + 50;
    }
}

TEST_F(NodeQueriesTest, QueryNodeTakesTheBoxAroundTheNodeWithoutATrace) {
    tlm::test::MapBuilder map = tlm::test::aiRoom();
    // A thin wall at x 4 to 6, between node 0 at the origin and the test points at x 10 or more.
    map.box({4, -50, 0}, {6, 50, 256});
    build({aiNode("node_pathnode", {-100, 0, 0}, nullptr, {{1, 300}}), aiNode("node_pathnode", {-300, 0, 0}, nullptr, {{0, 300}})},
          std::move(map));
    // Node 0 is moved after build, so it stands right behind the wall.
    placeNode(0, {0, 0, 0});
    struct Case {
        const char* name;
        Vec3 point;
        int32_t node;
    };
    // The points sit just inside and just outside the box around the node: 15.9 across and 0.9
    // below are inside, while x = 16 and 73 above are outside. Inside the box no trace is made, so
    // the wall does not matter; outside it, the wall hides the node and the result is -1.
    const Case cases[] = {
        {"inside the box past the wall", {10, 15.9f, 0}, 0},
        {"16 units across: the wall hides it", {16, 0, 0}, -1},
        {"just above the floor of the box", {10, 0, -0.9f}, 0},
        {"at the box's top: the wall hides it", {10, 0, 73}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(queryNode(*world, c.point, 400, false, ~0u, {}), c.node) << c.name;
}

TEST_F(NodeQueriesTest, QueryNodeNeverTakesALinkedNodeBehindAWallAndTriesUnlinkedNodesLast) {
    // Node 0 is linked and hidden behind a wall; node 1 is the nearest but unlinked; nodes 2
    // and 3 are linked and in sight. "Far" nodes are moved out of range.
    struct Case {
        const char* name;
        bool node2Far;
        bool node3Far;
        bool plane;  // beyond: x < -50, which holds node 2
        int32_t node;
    };
    // Node 0 at x 100 is behind the wall at x 50 to 60. Node 1 is about 36 away but has no links.
    // Nodes 2 and 3 are 120 and 150 away, inside the radius of 192. A far node sits at (±400,
    // 400), outside that radius.
    const Case cases[] = {
        {"a linked node in sight before the unlinked one", false, true, false, 2},
        {"only the unlinked node in sight", true, true, false, 1},
        {"beyond a plane: tried after the others", false, false, true, 3},
        {"beyond a plane: still before the unlinked", false, true, true, 2},
    };
    for (const Case& c : cases) {
        tlm::test::MapBuilder map = tlm::test::aiRoom();
        map.box({50, -40, 0}, {60, 40, 256});
        build({aiNode("node_pathnode", {100, 0, 0}, nullptr, {{2, 220}}), aiNode("node_pathnode", {-30, 20, 0}),
               aiNode("node_pathnode", {-120, 0, 0}, nullptr, {{0, 220}}),
               aiNode("node_pathnode", {0, 150, 0}, nullptr, {{0, 180}})},
              std::move(map));
        // The map is rebuilt for every case, so each case's node moves start from the built
        // positions.
        if (c.node2Far) placeNode(2, {-400, 400, 0});
        if (c.node3Far) placeNode(3, {400, 400, 0});
        std::vector<PathPlane> planes;
        // This plane puts node 2 (x = -120) beyond it.
        if (c.plane) planes.push_back({-1.0f, 0.0f, 50.0f});
        // Starts at -2 so the check proves that queryNode writes it.
        int32_t nearest = -2;
        EXPECT_EQ(queryNode(*world, {0, 0, 0}, 192, true, ~0u, planes, &nearest), c.node) << c.name;
        // Node 0 is reported as the nearest in every case, even though it is hidden and never
        // returned.
        EXPECT_EQ(nearest, 0) << c.name << ": linked nodes sort first";
    }
}

TEST_F(NodeQueriesTest, SentientNodeSkipsHiddenNodesAndCachesPerFrame) {
    tlm::test::AiNode hidden = aiNode("node_pathnode", {0, 0, 0}, nullptr, {{1, 100}});
    // Spawnflags 1 marks node 0 as the node that sentientNode skips.
    hidden.keys.push_back({"spawnflags", "1"});
    build({hidden, aiNode("node_pathnode", {100, 0, 0}, nullptr, {{0, 100}})});
    Entity& e = soldier("axis", {0, 0, 0});
    // Queried directly with every mask bit set, the flagged node is still found.
    EXPECT_EQ(queryNode(*world, {0, 0, 0}, 192, true, ~0u, {}), 0) << "mask bit 0 lets it through";
    // The soldier stands on node 0, yet node 1 comes back.
    EXPECT_EQ(sentientNode(*world, e), 1);
    EXPECT_FALSE(e.sentientNodeFallback);
    // Moved out of reach within the same level time, the soldier still gets the cached answer.
    place(e, {400, 400, 0});
    EXPECT_EQ(sentientNode(*world, e), 1) << "cached for the level time";
    advance(50);
    // Once the time moves on and no node is in reach, the previous node is kept and the fallback
    // flag is set.
    EXPECT_EQ(sentientNode(*world, e), 1) << "no node: the last one stays";
    EXPECT_TRUE(e.sentientNodeFallback);
    place(e, {150, 100, 0});
    advance(50);
    // Node 1 at x 100 lies beyond this plane (x > 50), and node 0 is skipped, yet node 1 still
    // comes back.
    EXPECT_EQ(sentientNodePlanes(*world, e, std::vector<PathPlane>{{1.0f, 0.0f, 50.0f}}), 1);
    EXPECT_EQ(sentientNode(*world, e), 1);
}

// Search cases over a line of nodes 0 - 1 - 2 - 3 (100 apart along x, cost 100 each way).
class NodeSearchTest : public NodeQueriesTest {
protected:
    void SetUp() override {
        std::vector<tlm::test::AiNode> nodes;
        // The four nodes are at x -150, -50, 50 and 150, each linked both ways to its neighbours.
        for (int i = 0; i < 4; ++i) {
            std::vector<tlm::test::PathLinkSpec> links;
            if (i > 0) links.push_back({uint16_t(i - 1), 100});
            if (i < 3) links.push_back({uint16_t(i + 1), 100});
            nodes.push_back(aiNode("node_pathnode", {-150.0f + 100.0f * float(i), 0, 0}, nullptr, links));
        }
        build(nodes);
    }
    Vec3 pos(int32_t n) { return world->pathGraph.positions[size_t(n)]; }
    // The link of `from` that leads to `to`.
    size_t linkTo(int32_t from, int32_t to) {
        const auto& links = world->pathGraph.links[size_t(from)];
        for (size_t i = 0; i < links.size(); ++i)
            if (links[i].target == uint32_t(to)) return i;
        // Returns links.size() when `from` has no link to `to`.
        return links.size();
    }
};

TEST_F(NodeSearchTest, StartAndGoalCases) {
    // Preloaded with 9, so each check shows that searchNodes replaces the contents of `out`.
    std::vector<int32_t> out{9};
    EXPECT_TRUE(searchNodes(*world, 1, 2, 2, pos(2), {}, out, -1.0f));
    EXPECT_EQ(out, std::vector<int32_t>{2});
    out = {9};
    // Node 1 is 100 from node 2 along the floor. The 9 units of height do not take it out of a
    // radius of 100, so the path is empty.
    EXPECT_TRUE(searchNodes(*world, 1, 2, -1, add(pos(2), {0, 0, 9}), {}, out, 100.0f));
    EXPECT_TRUE(out.empty()) << "the start is within the radius";
    // Node 0 is outside the radius, so the path runs on to node 3, under the goal point.
    EXPECT_TRUE(searchNodes(*world, 1, 0, -1, add(pos(3), {0, 0, 9}), {}, out, 100.0f));
    EXPECT_EQ(out, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(searchNodes(*world, 1, 3, 0, pos(0), {}, out, -1.0f));
    EXPECT_EQ(out, (std::vector<int32_t>{3, 2, 1, 0}));
    // Starts or goals outside 0 to 3 fail. A goal of -1 also fails when no radius (-1) is given.
    for (const auto& [start, goal] : {std::pair{-1, 0}, std::pair{4, 0}, std::pair{0, 4}, std::pair{0, -1}})
        EXPECT_FALSE(searchNodes(*world, 1, start, goal, pos(0), {}, out, -1.0f)) << start << " " << goal;
}

TEST_F(NodeSearchTest, BlockedLinksBadPlacesPlanesAndFilters) {
    struct Case {
        const char* name;
        int32_t team;
        int32_t badPlaceTeam;  // -1 none
        bool entityBlock;
        bool plane;
        bool filter;
        bool found;
    };
    const Case cases[] = {
        {"open", 1, -1, false, false, false, true},
        {"bad place for the searcher's team", 1, 1, false, false, false, false},
        {"bad place for another team", 1, 2, false, false, false, true},
        {"team 4 ignores bad places", 4, 4 % 4, false, false, false, true},
        {"team 0 honours its bad places", 0, 0, false, false, false, false},
        {"blocked by an entity", 4, -1, true, false, false, false},
        {"beyond a danger plane", 1, -1, false, true, false, false},
        {"filtered out", 1, -1, false, false, true, false},
    };
    for (const Case& c : cases) {
        NodeTables& t = world->ai.nodes;
        // Both tables are rebuilt for each case and sized to the link lists, so no mark from a
        // previous case carries over.
        t.badPlaceLinks.assign(4, {});
        t.blockedLinks.assign(4, {});
        for (size_t n = 0; n < 4; ++n) {
            t.badPlaceLinks[n].resize(world->pathGraph.links[n].size());
            t.blockedLinks[n].resize(world->pathGraph.links[n].size());
        }
        // Indexed [node][link][team]. Team 4 uses index 4 % 4 = 0 and still passes, while team 0
        // is stopped by the same index.
        if (c.badPlaceTeam >= 0) t.badPlaceLinks[1][linkTo(1, 2)][size_t(c.badPlaceTeam)] = 1;
        if (c.entityBlock) t.blockedLinks[1][linkTo(1, 2)] = 1;
        // The plane puts every x beyond -49 on the far side, so nodes 2 and 3 are cut off.
        const PathPlane plane{1.0f, 0.0f, pos(1)[0] + 1.0f};  // beyond: right of node 1
        const std::vector<PathPlane> planes = c.plane ? std::vector<PathPlane>{plane} : std::vector<PathPlane>{};
        const Vec3 avoid = pos(2);
        NodeFilter filter;
        // The filter rejects node 2's position. On a line of nodes that is the only way to node 3.
        if (c.filter) filter = [avoid](const Vec3& p) { return p != avoid; };
        std::vector<int32_t> out;
        EXPECT_EQ(searchNodes(*world, c.team, 0, 3, pos(3), planes, out, -1.0f, filter), c.found) << c.name;
        // linkBlocked reports the bad place only for the matching team, and the entity block for
        // every team. So in the team 4 case the mark at index 0 does not count.
        EXPECT_EQ(linkBlocked(*world, 1, int32_t(linkTo(1, 2)), c.team), c.badPlaceTeam == c.team || c.entityBlock)
            << c.name;
    }
}

TEST_F(NodeSearchTest, MapCostsBelowZeroOrNaNCannotHangTheSearch) {
    std::vector<std::vector<PathLink>>& links = world->pathGraph.links;
    for (auto& list : links)
        for (PathLink& l : list) l.cost = -50.0f;
    std::vector<int32_t> out;
    // Negative costs still give the straight path, and the search still finishes.
    EXPECT_TRUE(searchNodes(*world, 1, 0, 3, pos(3), {}, out, -1.0f));
    EXPECT_EQ(out, (std::vector<int32_t>{0, 1, 2, 3}));
    // On a line the 2 to 3 link is the only way to node 3, so a NaN cost there leaves no path.
    links[size_t(2)][linkTo(2, 3)].cost = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(searchNodes(*world, 1, 0, 3, pos(3), {}, out, -1.0f)) << "no step over a NaN cost";
}

TEST_F(NodeQueriesTest, AClosedNodeReachedMoreCheaplyIsOpenedAgain) {
    // S reaches X at 100 and Y at 1; X is closed before Y, which reaches X at 2.
    build({aiNode("node_pathnode", {-400, 0, 0}, nullptr, {{1, 100}, {2, 1}}),
           aiNode("node_pathnode", {-200, 0, 0}, nullptr, {{3, 2000}}),
           aiNode("node_pathnode", {-470, 100, 0}, nullptr, {{1, 1}}), aiNode("node_pathnode", {400, 0, 0})});
    std::vector<int32_t> out;
    EXPECT_TRUE(searchNodes(*world, 1, 0, 3, world->pathGraph.positions[3], {}, out, -1.0f));
    EXPECT_EQ(out, (std::vector<int32_t>{0, 2, 1, 3}));
}

// Plain Dijkstra over the graph: the least cost from `start` to `goal`, or infinity.
float dijkstra(const PathGraph& g, int32_t start, int32_t goal) {
    std::vector<float> best(g.positions.size(), std::numeric_limits<float>::infinity());
    using Item = std::pair<float, int32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
    best[size_t(start)] = 0.0f;
    open.push({0.0f, start});
    while (!open.empty()) {
        const auto [d, n] = open.top();
        open.pop();
        // Skips queue entries that are stale, because a cheaper cost for the node was pushed
        // later.
        if (d > best[size_t(n)]) continue;
        for (const PathLink& l : g.links[size_t(n)]) {
            if (d + l.cost < best[l.target]) {
                best[l.target] = d + l.cost;
                open.push({best[l.target], int32_t(l.target)});
            }
        }
    }
    return best[size_t(goal)];
}

TEST_F(NodeQueriesTest, SearchFindsTheLeastCostOnRandomGraphs) {
    constexpr int kNodes = 40;
    std::vector<tlm::test::AiNode> nodes;
    // Build only sizes the graph to 40 nodes; every round overwrites the positions and links.
    for (int i = 0; i < kNodes; ++i) nodes.push_back(aiNode("node_pathnode", {-450.0f + 22.0f * float(i), 0, 0}));
    build(nodes);
    PathGraph& g = world->pathGraph;
    // A fixed seed, so every run checks the same 150 graphs.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-2000.0f, 2000.0f);
    std::uniform_real_distribution<float> extra(1.0f, 1.6f);
    std::uniform_int_distribution<int32_t> pick(0, kNodes - 1);
    int found = 0;
    for (int graph = 0; graph < 150; ++graph) {
        for (Vec3& p : g.positions) p = {coord(rng), coord(rng), 0.0f};
        for (int32_t n = 0; n < kNodes; ++n) {
            auto& list = g.links[size_t(n)];
            list.clear();
            // Up to three links per node. Self-links are dropped, and the same target may be
            // picked twice.
            for (int k = 0; k < 3; ++k) {
                const int32_t to = pick(rng);
                if (to == n) continue;
                const float d = std::sqrt(distance2dSquared(g.positions[size_t(n)], g.positions[size_t(to)]));
                // Each cost is the floor distance times 1 to 1.6, so costs are positive and never
                // below the straight distance.
                list.push_back({uint32_t(to), d * extra(rng)});
            }
        }
        const int32_t start = pick(rng);
        const int32_t goal = pick(rng);
        std::vector<int32_t> out;
        const float expected = dijkstra(g, start, goal);
        const bool ok = searchNodes(*world, 1, start, goal, g.positions[size_t(goal)], {}, out, -1.0f);
        // searchNodes must succeed exactly when Dijkstra finds a finite cost. ASSERT stops the
        // test at the first mismatch.
        ASSERT_EQ(ok, std::isfinite(expected)) << "graph " << graph;
        if (!ok) continue;
        ++found;
        float cost = 0.0f;
        for (size_t i = 0; i + 1 < out.size(); ++i) {
            float step = std::numeric_limits<float>::infinity();
            // Takes the cheapest link between each pair of steps, since duplicate links with
            // different costs can exist.
            for (const PathLink& l : g.links[size_t(out[i])])
                if (l.target == uint32_t(out[i + 1])) step = std::min(step, l.cost);
            cost += step;
        }
        // A relative tolerance of 0.1% plus a small absolute term covers float rounding in long
        // sums.
        EXPECT_NEAR(cost, expected, 1e-3f * expected + 1e-3f) << "graph " << graph;
        EXPECT_EQ(out.front(), start);
        EXPECT_EQ(out.back(), goal);
    }
    EXPECT_GT(found, 50) << "the graphs connect often enough to test something";
}

}  // namespace node_queries_test
