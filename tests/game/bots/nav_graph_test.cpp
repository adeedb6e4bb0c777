/*
 * Tests the grid index that NavGraph keeps over its nodes, the within and nearest queries run on
 * it, dropping a point to the floor, choosing a spawn's seed node, and the input for crossing each
 * kind of link. Graphs are built straight from node lists with no links, and buildIndex fills the
 * cells. Many query tests run twice: once on the plain nodes, and once with far filler cells
 * added, so that both ways of walking the index are covered. The seed-node tests use a collision
 * floor whose top is at z 0.
 */
#include "game/bots/nav_graph.hpp"

#include "support/map_builder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace tlm::game;
using tlm::test::CollisionMap;
using tlm::test::MapBuilder;

namespace nav_graph_test {

// Far nodes in cells of their own, appended so that the index holds more cells than a
// query's range and the query walks the range cell by cell rather than the index.
std::vector<Vec3> withFiller(std::vector<Vec3> nodes) {
    // Filler starts 5000 units out on both axes and moves 16 units per node. At a step of 16 each
    // node has a cell of its own; at 64, four share a cell. None is near the small radii the
    // queries use.
    for (int i = 0; i < 300; ++i) nodes.push_back({5000.0f + 16.0f * float(i), 5000.0f, 0.0f});
    return nodes;
}

// The all-ones default for primary means every node is primary. buildIndex runs last, once nodes
// and step are in place, because the cells depend on both.
NavGraph graph(std::vector<Vec3> nodes, float step = 16.0f, uint64_t primary = ~uint64_t{0}) {
    NavGraph g;
    g.nodes = std::move(nodes);
    g.links.resize(g.nodes.size());
    g.step = step;
    g.primaryCount = primary == ~uint64_t{0} ? g.nodes.size() : primary;
    g.buildIndex();
    return g;
}

}  // namespace nav_graph_test

using namespace nav_graph_test;

TEST(NavGraph, CellKeys) {
    // x fills the high 32 bits and y's two's-complement bits fill the low 32, so (1, -1) gives 1
    // above 0xFFFFFFFF.
    EXPECT_EQ(navCellKey(1, -1), int64_t{0x1FFFFFFFF});
    EXPECT_EQ(navCellKey(-1, 2), static_cast<int64_t>(0xFFFFFFFF00000002ull));

    NavGraph g;
    g.step = 16.0f;
    g.originX = 100.0f;
    g.originY = -50.0f;
    EXPECT_EQ(g.cellKey({100, -50, 7}), navCellKey(0, 0));
    // (108 - 100) / 16 = 0.5 rounds to 1, and (-58 + 50) / 16 = -0.5 rounds to -1.
    EXPECT_EQ(g.cellKey({108, -58, 0}), navCellKey(1, -1));  // halves away from zero
    EXPECT_EQ(g.cellKey({107.9f, -57.9f, 0}), navCellKey(0, 0));
    // 48 / 16 = 3 on both axes.
    EXPECT_EQ(g.cellKey({148, -2, 0}), navCellKey(3, 3));
}

TEST(NavGraph, IndexListsEachCellsNodesInOrder) {
    // Height plays no part in the cell: node 2 at z 64 shares cell (0, 0) with node 0. Node 4 at
    // -30 / 16 = -1.875 rounds to column -2. Within a cell, nodes keep ascending index order.
    const NavGraph g = graph({{0, 0, 0}, {16, 0, 0}, {0, 0, 64}, {17, 2, 0}, {-30, 0, 0}});
    ASSERT_EQ(g.cells.size(), 3u);
    EXPECT_EQ(g.cells.at(navCellKey(0, 0)), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(g.cells.at(navCellKey(1, 0)), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(g.cells.at(navCellKey(-2, 0)), (std::vector<int32_t>{4}));
}

TEST(NavGraph, EmptyIndexFindsNothing) {
    NavGraph g = graph({{0, 0, 0}});
    // Queries read only the cell index, so clearing it hides node 0 although it is still in nodes.
    g.cells.clear();
    EXPECT_TRUE(g.within({0, 0, 0}, 100).empty());
    EXPECT_EQ(g.nearest({0, 0, 0}, 100, false), -1);
    EXPECT_EQ(NavGraph().nearest({0, 0, 0}, 100, false), -1);
}

TEST(NavGraph, WithinSortsByDistanceThenIndex) {
    // Node 1 is 10 units up and so 20 away; nodes 2 and 3 tie at 12.
    const std::vector<Vec3> nodes{{19, 0, 0}, {0, 0, 10}, {0, 12, 0}, {-12, 0, 0}, {38, 0, 0}, {52, 0, 0}, {0, 0, 0}};
    for (const NavGraph& g : {graph(nodes), graph(withFiller(nodes))}) {
        // Node 1 at exactly 20 is left out, so within keeps only distances strictly below the
        // radius. Node 5 at 52 never fits.
        EXPECT_EQ(g.within({0, 0, 0}, 20), (std::vector<int32_t>{6, 2, 3, 0}));
        EXPECT_EQ(g.within({0, 0, 0}, 20.01f), (std::vector<int32_t>{6, 2, 3, 0, 1}));
        EXPECT_EQ(g.within({0, 0, 0}, 40), (std::vector<int32_t>{6, 2, 3, 0, 1, 4}));
    }
}

TEST(NavGraph, RadiusBelowOneStepSearchesTheNeighbouringCells) {
    // (31, 0) lies in column 0 and (33, 0) in column 1 of a 64-unit grid.
    const std::vector<Vec3> nodes{{33, 0, 0}, {-33, -33, 0}};
    for (const NavGraph& g : {graph(nodes, 64.0f), graph(withFiller(nodes), 64.0f)}) {
        // The query point and node 0 are 2 apart but in different columns, so the query's own cell
        // alone would miss node 0.
        EXPECT_EQ(g.within({31, 0, 0}, 10), (std::vector<int32_t>{0}));
        EXPECT_EQ(g.nearest({31, 0, 0}, 10, false), 0);
        // (-31, -31) rounds to cell (0, 0) and (-33, -33) to (-1, -1), a diagonal neighbour. The
        // horizontal gap is about 2.8 units.
        EXPECT_EQ(g.nearest({-31, -31, 0}, 4, false), 1);
    }
}

TEST(NavGraph, TinyStepOrHugeRadiusStaysWithinTheIndex) {
    // With a 1e-30 step, the cell numbers x / step are far outside any int range. Later, a 1e10
    // radius spans more cells than exist. Both queries must still return the right nodes.
    const NavGraph tiny = graph({{0, 0, 0}, {5, 0, 0}, {0, 0, 30}}, 1e-30f);
    // Node 2 is 30 up, so it stays outside a radius of 10. Nodes 0 and 1 are 1 and 4 away.
    EXPECT_EQ(tiny.within({1, 0, 0}, 10), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(tiny.nearest({4, 0, 0}, 10, false), 1);
    const NavGraph wide = graph({{0, 0, 0}, {3e9f, 0, 0}});
    EXPECT_EQ(wide.within({0, 0, 0}, 1e10f), (std::vector<int32_t>{0, 1}));
}

TEST(NavGraph, NearestCountsHeightTwiceAndNeedsToBeStrictlyInside) {
    const NavGraph g = graph({{0, 0, 10}, {19, 0, 0}});
    EXPECT_EQ(g.nearest({0, 0, 0}, 30, false), 1);  // 19 beats 2 x 10
    // Node 1 lies exactly on the radius of 19, and node 0 counts as 20, so nothing is strictly
    // inside.
    EXPECT_EQ(g.nearest({0, 0, 0}, 19, false), -1);
    // From z 12, node 0 counts as 2 x 2 = 4, while node 1 counts as sqrt(19² + 24²), about 30.6.
    EXPECT_EQ(g.nearest({0, 0, 12}, 30, false), 0);
}

TEST(NavGraph, NearestKeepsTheFirstMetOnTies) {
    // Rows are walked from low to high, so node 1 in row 0 comes before node 0 in row 1.
    const std::vector<Vec3> nodes{{0, 16, 0}, {16, 0, 0}};
    for (const NavGraph& g : {graph(nodes), graph(withFiller(nodes))}) {
        EXPECT_EQ(g.nearest({0, 0, 0}, 100, false), 1);
        // Both nodes are 16 away; within breaks the tie by index.
        EXPECT_EQ(g.within({0, 0, 0}, 100), (std::vector<int32_t>{0, 1}));
    }
    // Columns low to high within a row: node 1 at column -1 before node 0 at column 1.
    const std::vector<Vec3> row{{16, 0, 0}, {-16, 0, 0}};
    for (const NavGraph& g : {graph(row), graph(withFiller(row))}) EXPECT_EQ(g.nearest({0, 0, 0}, 100, false), 1);
}

TEST(NavGraph, NearestPrimaryOnlySkipsSecondaryNodes) {
    // primaryCount 1 makes node 0 the only primary node.
    const NavGraph g = graph({{40, 0, 0}, {1, 0, 0}}, 16.0f, 1);
    EXPECT_EQ(g.nearest({0, 0, 0}, 100, false), 1);
    EXPECT_EQ(g.nearest({0, 0, 0}, 100, true), 0);
    // Node 0 is 40 away, outside 30, and the nearer secondary node 1 may not take its place.
    EXPECT_EQ(g.nearest({0, 0, 0}, 30, true), -1);
}

namespace nav_graph_test {

// A floor whose top is at z 0, and optionally a box on it.
CollisionMap floorMap(std::optional<std::pair<Vec3, Vec3>> obstacle = std::nullopt) {
    MapBuilder map;
    map.box({-1024, -1024, -64}, {1024, 1024, 0});
    if (obstacle) map.box(obstacle->first, obstacle->second);
    return CollisionMap(map);
}

}  // namespace nav_graph_test

TEST(NavGraph, DropToFloor) {
    const CollisionMap map = floorMap();
    // From z 250 the floor at 0 is reached, and only z changes.
    const Vec3 dropped = navDropToFloor(map.world, {5, 6, 250});
    EXPECT_EQ(dropped[0], 5.0f);
    EXPECT_EQ(dropped[1], 6.0f);
    EXPECT_NEAR(dropped[2], 0.0f, 0.2f);
    EXPECT_EQ(navDropToFloor(map.world, {5, 6, 260}), (Vec3{5, 6, 260}));  // floor too far
    EXPECT_EQ(navDropToFloor(map.world, {5, 6, -30}), (Vec3{5, 6, -30}));  // in solid
}

TEST(SeedNode, SpawnFloatingMoreThan256UnitsUpStaysWhereItIs) {
    const CollisionMap map = floorMap();
    const NavGraph g = graph({{0, 0, 0}, {0, 0, 260}});
    // The spawn at 250 drops to the floor and meets node 0. At 260 it stays put, and node 1 is at
    // zero distance.
    EXPECT_EQ(seedNode(map.world, g, {0, 0, 250}), 0);
    EXPECT_EQ(seedNode(map.world, g, {0, 0, 260}), 1);
}

TEST(SeedNode, EmptyIndex) {
    const CollisionMap map = floorMap();
    NavGraph g = graph({{0, 0, 0}});
    g.cells.clear();
    // An empty index gives -1 even with a floor under the spawn.
    EXPECT_EQ(seedNode(map.world, g, {0, 0, 40}), -1);
}

TEST(SeedNode, NodesMoreThan40UnitsOffTheFloorAreSkipped) {
    const CollisionMap map = floorMap();
    struct Case {
        float height;  // of the node nearest to the spawn
        int32_t expected;
    };
    for (const Case& c : {Case{40, 0}, Case{41, 1}, Case{-41, 1}}) {
        // The spawn drops from 50 to the floor at 0, so a node at height 40 is exactly 40 off it
        // and still accepted. At 41 above or below, the farther node 1 at x 96 is taken instead.
        const NavGraph g = graph({{16, 0, c.height}, {96, 0, 0}});
        EXPECT_EQ(seedNode(map.world, g, {0, 0, 50}), c.expected) << c.height;
    }
}

TEST(SeedNode, BlockedWayFallsBackToTheNearestNode) {
    // Node 1 is nearest but 42 up; node 0 lies behind the obstacle, if any. The fall-back
    // takes any node, a secondary one too.
    struct Case {
        const char* name;
        std::optional<std::pair<Vec3, Vec3>> obstacle;
        int32_t expected;
    };
    // A 200-high wall between the spawn and node 0 blocks the way, so the fall-back picks node 1.
    // An 18-high step does not block it.
    const Case cases[] = {
        {"open floor", std::nullopt, 0},
        {"wall", std::pair<Vec3, Vec3>{{40, -200, 0}, {56, 200, 200}}, 1},
        {"low step", std::pair<Vec3, Vec3>{{40, -200, 0}, {56, 200, 18}}, 0},
    };
    for (const Case& c : cases) {
        const CollisionMap map = floorMap(c.obstacle);
        // primaryCount 1 makes node 0 primary and node 1 secondary.
        const NavGraph g = graph({{96, 0, 0}, {0, 0, 42}}, 16.0f, 1);
        EXPECT_EQ(seedNode(map.world, g, {0, 0, 50}), c.expected) << c.name;
    }
}

TEST(NavTraverseInput, ByKindAndState) {
    // Bits of a case's state, unpacked into PlayerState below.
    enum : int { kGround = 1, kLadder = 2, kMantling = 4, kMantleReady = 8 };
    struct Case {
        const char* name;
        uint8_t kind;
        float fromZ, toZ;
        int state;
        bool starting;
        float forward;
        bool jump;
    };
    // Going down a ladder gives forward -1 on the ground or on the ladder, but 1 in the air. Jump
    // links jump at the start or in the air, not once landed. A mantle link jumps only with a
    // mantle ready, and a jump-mantle link stops jumping while a mantle is ready but not yet under
    // way.
    const Case cases[] = {
        {"walk", 0, 0, 0, kGround, true, 1, false},
        {"climbing walk", kNavClimb, 0, 30, kGround, true, 1, false},
        {"ladder up", kNavLadder, 0, 100, kGround, false, 1, false},
        {"ladder down on the ground", kNavLadder, 100, 0, kGround, false, -1, false},
        {"ladder down on the ladder", kNavLadder, 100, 0, kLadder, false, -1, false},
        {"ladder down in the air", kNavLadder, 100, 0, 0, false, 1, false},
        {"jump starting", kNavJump, 0, 0, kGround, true, 1, true},
        {"jump landed", kNavJump, 0, 0, kGround, false, 1, false},
        {"jump in the air", kNavJump, 0, 0, 0, false, 1, true},
        {"jump mantling", kNavJump | kNavMantle, 0, 40, kGround | kMantling, false, 1, true},
        {"jump with a mantle ready", kNavJump | kNavMantle, 0, 40, kGround | kMantleReady, false, 1, false},
        {"mantle ready", kNavMantle, 0, 40, kGround | kMantleReady, false, 1, true},
        {"mantle not ready", kNavMantle, 0, 40, kGround, true, 1, false},
    };
    for (const Case& c : cases) {
        PlayerState state;
        state.onGround = c.state & kGround;
        state.onLadder = c.state & kLadder;
        state.mantling = c.state & kMantling;
        // Bit 8 of mantleFlags is set only in the ready cases; bit 1 is set in every case.
        state.mantleFlags = c.state & kMantleReady ? 8 | 1 : 1;
        NavLink link;
        link.kind = c.kind;
        link.yaw = 135.0f;
        // In every case yaw comes from the link, pitch stays at -60, right at 0 and the stance at
        // standing; only forward and jump vary.
        const PlayerInput in = navTraverseInput(link, c.fromZ, c.toZ, state, c.starting);
        EXPECT_EQ(in.forward, c.forward) << c.name;
        EXPECT_EQ(in.jump, c.jump) << c.name;
        EXPECT_EQ(in.yaw, 135.0f) << c.name;
        EXPECT_EQ(in.pitch, -60.0f) << c.name;
        EXPECT_EQ(in.right, 0.0f) << c.name;
        EXPECT_EQ(in.stanceRequest, tlm::game::Stance::Standing) << c.name;
    }
}
