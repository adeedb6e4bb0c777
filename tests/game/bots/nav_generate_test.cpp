#include "game/bots/nav_generate.hpp"

#include "support/map_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace tlm::game;
using tlm::test::CollisionMap;
using tlm::test::MapBuilder;

namespace nav_generate_test {

// Traces keep this far off surfaces, so nodes rest this far above their floor.
constexpr float kRest = 0.125f;
constexpr uint32_t kLadderSurface = 8;

NavParams walksOnly() {
    NavParams p;
    p.traversals = false;
    return p;
}

// A floor slab with its top at z 0 spanning ±half in x and y.
MapBuilder slabMap(float half = 128) {
    MapBuilder map;
    map.box({-half, -half, -16}, {half, half, 0});
    return map;
}

NavGraph generate(const MapBuilder& map, Vec3 mins, Vec3 maxs, const NavParams& params = {},
                  const std::vector<Vec3>& seeds = {}) {
    const CollisionMap built(map);
    return generateNavGraph(built.world, mins, maxs, seeds, params);
}

// The node standing at (x, y) nearest to height z; -1 when none is within 4 units.
int32_t nodeAt(const NavGraph& g, float x, float y, float z) {
    int32_t best = -1;
    for (size_t i = 0; i < g.nodes.size(); ++i) {
        const Vec3& n = g.nodes[i];
        if (n[0] != x || n[1] != y || std::fabs(n[2] - z) > 4.0f) continue;
        if (best < 0 || std::fabs(n[2] - z) < std::fabs(g.nodes[size_t(best)][2] - z)) best = int32_t(i);
    }
    return best;
}

const NavLink* linkBetween(const NavGraph& g, int32_t from, int32_t to) {
    if (from < 0 || to < 0) return nullptr;
    for (const NavLink& link : g.links[size_t(from)])
        if (link.target == uint32_t(to)) return &link;
    return nullptr;
}

int countKind(const NavGraph& g, uint8_t bits) {
    int n = 0;
    for (const auto& links : g.links)
        for (const NavLink& link : links) n += (link.kind & bits) == bits ? 1 : 0;
    return n;
}

// Links both ways along a row of nodes when `back` is set, else forward only.
NavGraph chain(size_t n, bool forth, bool back) {
    NavGraph g;
    g.step = 16.0f;
    g.nodes.resize(n);
    g.links.resize(n);
    for (size_t i = 0; i < n; ++i) {
        g.nodes[i] = {16.0f * float(i % 4096), 16.0f * float(i / 4096), 0.0f};
        if (forth && i + 1 < n) g.links[i].push_back({uint32_t(i + 1), 16.0f, 0, 0.0f});
        if (back && i > 0) g.links[i].push_back({uint32_t(i - 1), 16.0f, 0, 0.0f});
    }
    return g;
}

NavGraph linked(size_t n, const std::vector<std::pair<uint32_t, uint32_t>>& links) {
    NavGraph g;
    g.step = 16.0f;
    for (size_t i = 0; i < n; ++i) g.nodes.push_back({16.0f * float(i), 0.0f, 0.0f});
    g.links.resize(n);
    for (const auto& [from, to] : links) g.links[from].push_back({to, 16.0f, 0, 0.0f});
    return g;
}

// Whether a primary node is reached from `from` over links.
bool reachesPrimary(const NavGraph& g, int32_t from) {
    std::vector<char> seen(g.nodes.size(), 0);
    std::vector<int32_t> todo{from};
    while (!todo.empty()) {
        const int32_t at = todo.back();
        todo.pop_back();
        if (uint64_t(at) < g.primaryCount) return true;
        for (const NavLink& l : g.links[size_t(at)])
            if (!seen[l.target]) {
                seen[l.target] = 1;
                todo.push_back(int32_t(l.target));
            }
    }
    return false;
}

}  // namespace nav_generate_test

using namespace nav_generate_test;

TEST(NavGenerate, FloorGivesAGridOfLevelWalks) {
    const NavGraph g = generate(slabMap(), {-64, -64, -64}, {64, 64, 128});
    ASSERT_EQ(g.nodes.size(), 81u);  // 9 x 9 columns
    EXPECT_EQ(g.primaryCount, 81u);  // no seeds: all primary
    EXPECT_EQ(g.step, 16.0f);
    EXPECT_EQ(g.originX, -64.0f);
    EXPECT_EQ(g.originY, -64.0f);
    EXPECT_EQ(g.nodes[0], (Vec3{-64, -64, kRest}));
    EXPECT_EQ(g.nodes[1], (Vec3{-48, -64, kRest}));  // columns inner
    EXPECT_EQ(g.nodes[9], (Vec3{-64, -48, kRest}));
    // An inner node links to its eight neighbours in the order rows, then columns.
    const int32_t centre = nodeAt(g, 0, 0, 0);
    ASSERT_EQ(g.links[size_t(centre)].size(), 8u);
    const int32_t first = nodeAt(g, -16, -16, 0), last = nodeAt(g, 16, 16, 0);
    EXPECT_EQ(g.links[size_t(centre)].front().target, uint32_t(first));
    EXPECT_EQ(g.links[size_t(centre)].back().target, uint32_t(last));
    EXPECT_NEAR(g.links[size_t(centre)].front().cost, std::sqrt(512.0f), 1e-4f);
    // A corner has three; nothing needs a jump, ladder or mantle.
    EXPECT_EQ(g.links[0].size(), 3u);
    for (const auto& links : g.links)
        for (const NavLink& link : links) EXPECT_EQ(link.kind, 0);
    EXPECT_FALSE(g.cells.empty());
}

TEST(NavGenerate, EmptyAndInvertedBounds) {
    const NavGraph noRows = generate(slabMap(), {-64, 64, -64}, {64, -64, 128});
    EXPECT_TRUE(noRows.nodes.empty());
    EXPECT_EQ(noRows.step, 0.0f);
    const NavGraph noColumns = generate(slabMap(), {64, -64, -64}, {-64, 64, 128});
    EXPECT_TRUE(noColumns.nodes.empty());
    EXPECT_EQ(noColumns.step, 16.0f);
}

TEST(NavGenerate, StepsRisesAndDrops) {
    // A block whose top is `height` above the floor, from x = 8 on: nodes stand at x = -16
    // on the floor and x = 16 on the block.
    struct Case {
        float height;
        bool up, down;
        uint8_t upKind, downKind;
    };
    const Case cases[] = {
        {20, true, true, kNavClimb, kNavDrop},
        {36, true, true, kNavClimb, kNavDrop},
        {37, false, true, 0, kNavDrop},
        {150, false, true, 0, kNavDrop},
        {191, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        MapBuilder map = slabMap();
        map.box({8, -128, 0}, {128, 128, c.height});
        const NavGraph g = generate(map, {-48, -16, -64}, {48, 16, 256}, walksOnly());
        const int32_t low = nodeAt(g, -16, 0, 0), high = nodeAt(g, 16, 0, c.height);
        ASSERT_GE(low, 0) << c.height;
        ASSERT_GE(high, 0) << c.height;
        const NavLink* up = linkBetween(g, low, high);
        const NavLink* down = linkBetween(g, high, low);
        EXPECT_EQ(up != nullptr, c.up) << c.height;
        EXPECT_EQ(down != nullptr, c.down) << c.height;
        if (up) EXPECT_EQ(up->kind, c.upKind) << c.height;
        if (down) EXPECT_EQ(down->kind, c.downKind) << c.height;
    }
}

TEST(NavGenerate, CrouchOnlyPassages) {
    // A ceiling 69 above the floor from x = 8 on fits a crouching player only. With the floor
    // under it raised by 20 the way in also needs a climb, which a crouching walk cannot do.
    struct Case {
        const char* name;
        float raised;
        bool in;
    };
    for (const Case& c : {Case{"level", 0, true}, Case{"raised", 20, false}}) {
        MapBuilder map = slabMap();
        if (c.raised > 0) map.box({8, -128, 0}, {128, 128, c.raised});
        map.box({8, -128, c.raised + 69}, {128, 128, c.raised + 85});
        const NavGraph g = generate(map, {-48, -16, -64}, {48, 16, 64}, walksOnly());
        const int32_t outside = nodeAt(g, -16, 0, 0), inside = nodeAt(g, 16, 0, c.raised);
        ASSERT_GE(outside, 0) << c.name;
        ASSERT_GE(inside, 0) << c.name;
        const NavLink* in = linkBetween(g, outside, inside);
        if (c.raised == 0) in = linkBetween(g, outside, nodeAt(g, 0, 0, 0));
        EXPECT_EQ(in != nullptr, c.in) << c.name;
        if (in) EXPECT_EQ(in->kind, kNavCrouch) << c.name;
        const NavLink* out = linkBetween(g, inside, c.raised == 0 ? nodeAt(g, 0, 0, 0) : outside);
        ASSERT_NE(out, nullptr) << c.name;
        EXPECT_TRUE(out->kind & kNavCrouch) << c.name;
    }
}

TEST(NavGenerate, FloorsWithin16UnitsOfEachOtherAreOneNode) {
    // A thin beam 8 above the floor: the column scan meets the beam and the floor below it,
    // and the standing box finds the beam's top both times.
    MapBuilder map = slabMap();
    map.box({-0.5f, -128, 6}, {0.5f, 128, 8});
    const NavGraph g = generate(map, {-16, -16, -64}, {16, 16, 64}, walksOnly());
    int inColumn = 0;
    for (const Vec3& n : g.nodes) inColumn += n[0] == 0.0f && n[1] == 0.0f ? 1 : 0;
    EXPECT_EQ(inColumn, 1);
    EXPECT_GE(nodeAt(g, 0, 0, 8), 0);
    EXPECT_GE(nodeAt(g, 16, 0, 0), 0);
}

TEST(NavGenerate, LadderGivesTheClimbAndItsWayDown) {
    // A block 128 high from x = 20 on whose face is a ladder; it stands on a floor.
    MapBuilder map = slabMap(256);
    const int ladder = map.material("ladder", 1, kLadderSurface);
    map.box({20, -256, 0}, {256, 256, 128}, ladder);
    const NavGraph g = generate(map, {-32, -16, -64}, {96, 16, 256});
    const int32_t foot = nodeAt(g, 0, 0, 0);
    ASSERT_GE(foot, 0);
    const auto up = std::find_if(g.links[size_t(foot)].begin(), g.links[size_t(foot)].end(),
                                 [](const NavLink& l) { return l.kind == kNavLadder; });
    ASSERT_NE(up, g.links[size_t(foot)].end());
    EXPECT_EQ(up->yaw, 0.0f);
    const Vec3& top = g.nodes[up->target];
    EXPECT_NEAR(top[2], 128 + kRest, 0.01f);
    // Down again from the node it landed on, with the same yaw.
    bool twin = false;
    for (const NavLink& l : g.links[up->target]) {
        if (l.kind != kNavLadder) continue;
        twin = true;
        EXPECT_EQ(l.yaw, 0.0f);
        EXPECT_NEAR(g.nodes[l.target][2], kRest, 0.01f);
    }
    EXPECT_TRUE(twin);

    // Without the ladder surface there is nothing to climb.
    MapBuilder wall = slabMap(256);
    wall.box({20, -256, 0}, {256, 256, 128});
    EXPECT_EQ(countKind(generate(wall, {-32, -16, -64}, {96, 16, 256}), kNavLadder), 0);
}

TEST(NavGenerate, JumpsOverAGapButNotWhereALevelWalkLeads) {
    // Two ledges over a pit 400 deep with a gap between them that no walk crosses.
    MapBuilder map;
    map.box({-256, -128, -416}, {256, 128, -400});
    map.box({-256, -128, -16}, {-24, 128, 0});
    map.box({24, -128, -16}, {256, 128, 0});
    const NavGraph g = generate(map, {-64, -16, -64}, {64, 16, 64});
    const int32_t left = nodeAt(g, -32, 0, 0);
    ASSERT_GE(left, 0);
    int jumps = 0;
    for (const NavLink& l : g.links[size_t(left)]) {
        if (!(l.kind & kNavJump)) continue;
        ++jumps;
        EXPECT_GT(g.nodes[l.target][0], 24.0f);
    }
    EXPECT_GT(jumps, 0);
    EXPECT_GT(countKind(g, kNavJump), 0);
    // On the open floor every direction has a level walk, so no jump is even tried.
    EXPECT_EQ(countKind(generate(slabMap(), {-64, -64, -64}, {64, 64, 128}), kNavJump), 0);
}

TEST(NavGenerate, SeedsPickTheMainArea) {
    // Two unconnected ledges in the air: a small one of 4 x 5 nodes and a large one of 8 x 9.
    MapBuilder map;
    map.box({-200, -40, -16}, {-136, 40, 0});
    map.box({100, -72, -16}, {228, 72, 0});
    struct Case {
        const char* name;
        std::vector<Vec3> seeds;
        size_t nodes;
        float x;  // of the kept area
    };
    const Case cases[] = {
        {"no seeds", {}, 92, 112},  // the large ledge's rows come first
        {"more seeds", {{-176, 0, 40}, {-160, 0, 40}, {160, 0, 40}}, 20, -192},
        {"tie", {{-176, 0, 40}, {160, 0, 40}}, 72, 112},
        {"seeds on nothing", {{0, 0, 40}}, 72, 112},
    };
    for (const Case& c : cases) {
        const NavGraph g = generate(map, {-256, -96, -64}, {256, 96, 64}, walksOnly(), c.seeds);
        EXPECT_EQ(g.nodes.size(), c.nodes) << c.name;
        EXPECT_EQ(g.primaryCount, c.nodes) << c.name;
        ASSERT_FALSE(g.nodes.empty()) << c.name;
        EXPECT_EQ(g.nodes[0][0], c.x) << c.name;
        for (const auto& links : g.links)
            for (const NavLink& l : links) EXPECT_LT(l.target, g.nodes.size()) << c.name;
    }
}

TEST(NavGenerate, SeedCutOffFromTheMainAreaGetsAWayBack) {
    // A platform 150 high that a walk only leaves; one seed stands below it.
    MapBuilder map;
    map.box({-256, -48, -16}, {256, 48, 0});
    map.box({8, -48, 0}, {256, 48, 150});
    const std::vector<Vec3> seeds{{64, 0, 200}, {96, 0, 200}, {-112, 0, 40}};
    const NavGraph g = generate(map, {-128, -16, -64}, {128, 16, 256}, walksOnly(), seeds);
    ASSERT_EQ(g.primaryCount, 24u);  // the platform's 8 x 3 nodes
    for (size_t i = 0; i < g.primaryCount; ++i) EXPECT_NEAR(g.nodes[i][2], 150 + kRest, 0.01f);
    ASSERT_GT(g.nodes.size(), g.primaryCount);
    EXPECT_LT(g.nodes.size(), 48u);  // lower nodes off the way are dropped
    const int32_t seed = nodeAt(g, -112, 0, 0);
    ASSERT_GE(seed, 0);
    EXPECT_GE(uint64_t(seed), g.primaryCount);
    EXPECT_TRUE(reachesPrimary(g, seed));
    // The way up is a new link against the walk down: climb kind, yaw 0.
    int repairs = 0;
    for (size_t i = g.primaryCount; i < g.nodes.size(); ++i)
        for (const NavLink& l : g.links[i])
            if (l.target < g.primaryCount) {
                ++repairs;
                EXPECT_EQ(l.kind, kNavClimb);
                EXPECT_EQ(l.yaw, 0.0f);
                EXPECT_NEAR(l.cost, distance(g.nodes[i], g.nodes[l.target]), 1e-3f);
            }
    EXPECT_EQ(repairs, 1);
}

TEST(NavKeepMainArea, TiesAndMissingSeeds) {
    // Two cycles {0, 1} and {2, 3, 4}; node 5 leads into the first.
    const std::vector<std::pair<uint32_t, uint32_t>> links{{0, 1}, {1, 0}, {2, 3}, {3, 4}, {4, 2}, {5, 0}};
    struct Case {
        const char* name;
        std::vector<int32_t> seeds;
        std::vector<float> keptX;
        uint64_t primary;
    };
    const Case cases[] = {
        {"no seeds", {}, {0, 16, 32, 48, 64, 80}, 6},
        {"more seeds", {0, 1, 2}, {0, 16}, 2},
        {"tie goes to the larger", {0, 2}, {32, 48, 64}, 3},
        {"seed in another area", {5, 2, 2}, {32, 48, 64}, 3},
        {"seed leading in is kept", {5, 0}, {0, 16, 80}, 2},
        {"no seed found a node", {-1, -1}, {32, 48, 64}, 3},
    };
    for (const Case& c : cases) {
        const NavGraph g = navKeepMainArea(linked(6, links), c.seeds);
        std::vector<float> xs;
        for (const Vec3& n : g.nodes) xs.push_back(n[0]);
        EXPECT_EQ(xs, c.keptX) << c.name;
        EXPECT_EQ(g.primaryCount, c.primary) << c.name;
        EXPECT_EQ(g.cells.size(), g.nodes.size()) << c.name;
    }
    // Equal seeds and sizes: the component found first, the one finished last.
    const NavGraph g = navKeepMainArea(linked(4, {{0, 1}, {1, 0}, {2, 3}, {3, 2}}), {0, 2});
    ASSERT_EQ(g.nodes.size(), 2u);
    EXPECT_EQ(g.nodes[0][0], 32.0f);
}

TEST(NavKeepMainArea, LongCorridorsNeedNoDeepStack) {
    constexpr size_t kLength = 200000;
    const NavGraph both = navKeepMainArea(chain(kLength, true, true), {0});
    EXPECT_EQ(both.primaryCount, kLength);
    // Forward only: each node is its own component; the last is the main area and every
    // other node leads into it.
    const auto last = int32_t(kLength - 1);
    const NavGraph forward = navKeepMainArea(chain(kLength, true, false), {last, last, 0});
    EXPECT_EQ(forward.primaryCount, 1u);
    EXPECT_EQ(forward.nodes.size(), kLength);
    // Backward only: a seed 9,000 nodes before the main one is repaired by a search of
    // fewer than 20,000 nodes; one 30,000 before is out of its reach. The corridor is longer
    // than the search on both sides of either seed.
    constexpr size_t kBackLength = 64000;
    const auto backLast = int32_t(kBackLength - 1);
    for (const int32_t back : {9000, 30000}) {
        const NavGraph repaired =
            navKeepMainArea(chain(kBackLength, false, true), {backLast, backLast, backLast - back});
        EXPECT_EQ(repaired.primaryCount, 1u) << back;
        EXPECT_EQ(repaired.nodes.size(), back == 9000 ? 9001u : 1u) << back;
    }
}
