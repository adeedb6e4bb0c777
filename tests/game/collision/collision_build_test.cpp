/*
 * Checks how CollisionWorld builds its data from a map written by MapBuilder. The base map is
 * built as is to check the derived brushes, sides, partitions, trees, models, leafs and stamps. It
 * is then corrupted one field at a time through lump and byte-offset pokes to check each exact
 * error message, and slightly changed to check what the checks let through. Further tests cover
 * the node depth limit, moves, and the wrap of the trace stamp counter. TreeFixture then drives
 * buildLeafBrushNode and splitScore directly over brushes that differ only along one axis.
 */
#include "game/collision/collision_data.hpp"

#include "assets/d3dbsp.hpp"
#include "support/bytes.hpp"
#include "support/errors.hpp"
#include "support/map_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace tlm::game;
using tlm::test::Bytes;
using tlm::test::errorOf;
using tlm::test::MapBuilder;

namespace {

CollisionWorld load(const std::string& file) { return CollisionWorld(tlm::assets::D3dBsp(file)); }

// errorOf gives the thrown message, or "(no error)" when the world builds.
std::string buildError(const MapBuilder& map) {
    const std::string file = map.build();
    return errorOf([&] { load(file); });
}

// A box (brush 0), a ramp with one further side (brush 1, sides 0..6 at lump 5 records
// 6..12), a 2 x 2 terrain patch in two partitions under one AABB root with two children,
// and inline model 1 with one box (brush 2).
MapBuilder baseMap() {
    MapBuilder map;
    map.box({0, 0, 0}, {64, 64, 64});
    map.ramp({100, 0, 0}, {164, 64, 32});
    map.partitionSize(4).terrain({0, 100, 0}, 2, 2, 32, {0, 0, 0, 0, 8, 0, 0, 0, 0});
    map.beginModel();
    map.box({0, 0, 100}, {16, 16, 116});
    map.endModel();
    return map;
}

// Encoders for single values to poke into a lump at a byte offset.
std::string i16(int16_t v) { return Bytes().i16(v).take(); }
std::string u16(uint16_t v) { return Bytes().u16(v).take(); }
std::string u8(uint8_t v) { return Bytes().u8(v).take(); }
// A node record is its plane, its two children and 24 zero bytes, 36 bytes in all; the cases below
// use negative children for leafs.
std::string node(int32_t plane, int32_t child0, int32_t child1) {
    return Bytes().i32(plane).i32(child0).i32(child1).zeros(24).take();
}

// One change to the base map, made through change, and the exact message the build must give for
// it.
struct BadMap {
    const char* what;
    std::function<void(MapBuilder&)> change;
    const char* message;
};

}  // namespace

TEST(CollisionBuild, BaseMapBuilds) {
    CollisionWorld world = load(baseMap().build());
    const CollisionWorld::Data* d = world.data();
    ASSERT_NE(d, nullptr);
    // The 2 x 2 terrain gives four cells of two triangles, so eight triangles.
    EXPECT_EQ(world.brushCount(), 3);
    EXPECT_EQ(world.triangleCount(), 8);
    EXPECT_EQ(d->brushSides.size(), 1u);  // only the ramp's slanted side
    EXPECT_EQ(d->partitions.size(), 2u);
    EXPECT_EQ(d->aabbTrees.size(), 3u);
    ASSERT_EQ(d->models.size(), 2u);
    // Model bounds are moved out by 1; model 1 owns its box through an appended range.
    EXPECT_EQ(d->models[1].mins, (Vec3{-1, -1, 99}));
    EXPECT_EQ(d->models[1].maxs, (Vec3{17, 17, 117}));
    // The radius is the length of the farthest corner, (17, 17, 117).
    EXPECT_FLOAT_EQ(d->models[1].radius, std::sqrt(17.0f * 17 * 2 + 117.0f * 117));
    EXPECT_EQ(d->models[1].leaf.brushContents, 1u);
    // Leaf bounds are the brush bounds widened by 0.125, so 100 becomes 99.875.
    EXPECT_EQ(d->models[1].leaf.mins, (Vec3{-0.125f, -0.125f, 99.875f}));
    EXPECT_EQ(d->leafBrushes.back(), 2);
    EXPECT_EQ(d->models[0].leaf.leafBrushNode, 0);
    // The slanted side's plane is not axial; the BSP planes are.
    EXPECT_EQ(d->planes[size_t(d->brushSides[0].plane)].type, 3);
    EXPECT_EQ(d->planes[size_t(d->nodes[0].plane)].type, 0);
    EXPECT_EQ(d->edgeStamps.size(), d->edges.size());
    // One stamp per edge, and nine vertex stamps for the 3 x 3 grid of terrain vertices.
    EXPECT_EQ(d->vertexStamps.size(), 9u);
}

TEST(CollisionBuild, BrushContentsAndAxialSides) {
    MapBuilder map;
    int water = map.material("test/water", 0x20000025u, 0x40u);
    map.box({-8, -16, -32}, {8, 16, 32}, water);
    CollisionWorld world = load(map.build());
    const Brush& b = world.data()->brushes[0];
    EXPECT_EQ(b.contents, 0x21u);  // 0x4 and 0x20000000 cleared
    EXPECT_EQ(b.mins, (Vec3{-8, -16, -32}));
    EXPECT_EQ(b.maxs, (Vec3{8, 16, 32}));
    // Axial sides are kept only as materials, so a plain box stores no side.
    EXPECT_EQ(b.sideCount, 0);
    for (int16_t m : b.axialMaterials) EXPECT_EQ(m, water);
    const Leaf* leafWithBrush = nullptr;
    for (const Leaf& leaf : world.data()->leafs)
        if (leaf.leafBrushNode != 0) leafWithBrush = &leaf;
    ASSERT_NE(leafWithBrush, nullptr);
    EXPECT_EQ(leafWithBrush->brushContents, 0x21u);
    // The leaf's bounds are the brush's widened by 0.125 on each side.
    EXPECT_EQ(leafWithBrush->mins, (Vec3{-8.125f, -16.125f, -32.125f}));
}

// Leaf brush entries must fit 16 bits and name an existing brush, and node children must fit 16
// bits. A tree or node link is refused when it leads back to a node on its own path. When a
// triangle has both a bad vertex and a bad edge, the edge message is the one given.
TEST(CollisionBuild, RejectsMalformedLumpsWithExactMessages) {
    // Offsets follow the record layouts: 8-byte side records in lump 5, whose record 12 is the
    // ramp's slanted side, 36-byte nodes in lump 25, and the second AABB tree and the inline model
    // starting at 32 in lump 34 and 48 in lump 35.
    const BadMap cases[] = {
        {"five sides", [](MapBuilder& m) { m.poke(6, 0, i16(5)); }, "collision: brush has fewer than 6 sides"},
        {"negative sides", [](MapBuilder& m) { m.poke(6, 0, i16(-1)); }, "collision: brush has fewer than 6 sides"},
        {"sides past lump", [](MapBuilder& m) { m.poke(6, 4, i16(100)); }, "collision: bad brush sides"},
        {"axial material", [](MapBuilder& m) { m.pokeI32(5, 4 + 8 * 3, 9); }, "collision: bad material index"},
        {"side plane", [](MapBuilder& m) { m.pokeI32(5, 8 * 12, 999); }, "collision: bad plane index"},
        {"negative plane", [](MapBuilder& m) { m.pokeI32(5, 8 * 12, -1); }, "collision: bad plane index"},
        {"side material", [](MapBuilder& m) { m.pokeI32(5, 8 * 12 + 4, -1); }, "collision: bad material index"},
        {"brush material", [](MapBuilder& m) { m.poke(6, 2, i16(1)); }, "collision: bad material index"},
        {"leaf brush 65536", [](MapBuilder& m) { m.pokeI32(27, 0, 65536); }, "collision: bad leaf brush"},
        {"leaf brush count", [](MapBuilder& m) { m.pokeI32(27, 0, 3); }, "collision: bad leaf brush"},
        {"node plane", [](MapBuilder& m) { m.pokeI32(25, 0, 99); }, "collision: bad node plane"},
        {"node child 16 bits", [](MapBuilder& m) { m.pokeI32(25, 4, 40000); }, "collision: node child out of range"},
        {"node child low", [](MapBuilder& m) { m.pokeI32(25, 8, -40000); }, "collision: node child out of range"},
        {"triangle vertex", [](MapBuilder& m) { m.pokeI32(31, 48, 9); }, "collision: bad triangle vertex"},
        {"triangle edge", [](MapBuilder& m) { m.pokeI32(31, 64, 1000); }, "collision: bad triangle edge"},
        {"vertex before edge", [](MapBuilder& m) { m.pokeI32(31, 60, 1000).pokeI32(31, 52, 9); },
         "collision: bad triangle edge"},
        {"partition first", [](MapBuilder& m) { m.pokeI32(33, 4, -1); }, "collision: bad partition triangles"},
        {"partition range", [](MapBuilder& m) { m.poke(33, 12 + 2, u8(5)); }, "collision: bad partition triangles"},
        {"partition borders", [](MapBuilder& m) { m.poke(33, 3, u8(1)); }, "collision: bad partition borders"},
        {"tree material", [](MapBuilder& m) { m.poke(34, 24, u16(1)); }, "collision: bad material index"},
        {"tree child range", [](MapBuilder& m) { m.pokeI32(34, 28, 2); }, "collision: bad AABB tree link"},
        {"tree negative", [](MapBuilder& m) { m.pokeI32(34, 28, -1); }, "collision: bad AABB tree link"},
        {"tree partition", [](MapBuilder& m) { m.pokeI32(34, 32 + 28, 2); }, "collision: bad AABB tree link"},
        {"tree self", [](MapBuilder& m) { m.pokeI32(34, 28, 0); }, "collision: AABB tree child loops"},
        {"tree back link", [](MapBuilder& m) { m.poke(34, 32 + 26, u16(1)).pokeI32(34, 32 + 28, 0); },
         "collision: AABB tree child loops"},
        {"leaf tree first", [](MapBuilder& m) { m.pokeI32(26, 8, 70000); }, "collision: bad leaf AABB range"},
        {"leaf tree range", [](MapBuilder& m) { m.pokeI32(26, 8, 3).pokeI32(26, 12, 1); },
         "collision: bad leaf AABB range"},
        {"leaf brush count", [](MapBuilder& m) { m.pokeI32(26, 20, -1); }, "collision: bad leaf brush range"},
        {"leaf brush first", [](MapBuilder& m) { m.pokeI32(26, 16, -1); }, "collision: bad leaf brush range"},
        {"leaf brush past", [](MapBuilder& m) { m.pokeI32(26, 20, 100); }, "collision: bad leaf brush range"},
        {"model tree range", [](MapBuilder& m) { m.pokeI32(35, 48 + 32, 3).pokeI32(35, 48 + 36, 1); },
         "collision: bad model AABB range"},
        {"model tree count", [](MapBuilder& m) { m.pokeI32(35, 48 + 36, 70000); }, "collision: bad model AABB range"},
        {"model brushes", [](MapBuilder& m) { m.pokeI32(35, 48 + 44, 2); }, "collision: bad model brush range"},
        {"model first", [](MapBuilder& m) { m.pokeI32(35, 48 + 40, -1); }, "collision: bad model brush range"},
        {"no nodes", [](MapBuilder& m) { m.setLump(25, ""); }, "collision: map has no nodes or leafs"},
        {"no leafs", [](MapBuilder& m) { m.setLump(26, ""); }, "collision: map has no nodes or leafs"},
        {"node past count", [](MapBuilder& m) { m.setLump(25, node(0, 1, -1)); }, "collision: bad node child"},
        {"leaf past count", [](MapBuilder& m) { m.setLump(25, node(0, -1, -100)); }, "collision: bad node child"},
        {"node self", [](MapBuilder& m) { m.setLump(25, node(0, 0, -1)); }, "collision: node child loops"},
        {"node ancestor", [](MapBuilder& m) { m.setLump(25, node(0, 1, -1) + node(0, 0, -2)); },
         "collision: node child loops"},
    };
    for (const BadMap& c : cases) {
        // A fresh base map for each case keeps one change from leaking into the next.
        MapBuilder map = baseMap();
        c.change(map);
        EXPECT_EQ(buildError(map), c.message) << c.what;
    }
}

// Negative triangle vertex and edge indices pass, and the world model's tree and brush ranges are
// not checked. Nodes or trees reached from two parents, or listed before their parent, are
// accepted as long as no path loops.
TEST(CollisionBuild, AcceptsWhatTheChecksAllow) {
    const BadMap cases[] = {
        {"unchanged", [](MapBuilder&) {}, ""},
        {"triangle without vertex", [](MapBuilder& m) { m.pokeI32(31, 48, -1); }, ""},
        {"triangle without edge", [](MapBuilder& m) { m.pokeI32(31, 60, -5); }, ""},
        {"world model ranges unread",
         [](MapBuilder& m) { m.pokeI32(35, 32, 99999).pokeI32(35, 40, -7).pokeI32(35, 44, 1000); }, ""},
        {"leaf node shared by two parents", [](MapBuilder& m) { m.setLump(25, node(0, -1, -1)); }, ""},
        {"tree shared", [](MapBuilder& m) { m.poke(34, 32 + 26, u16(1)).pokeI32(34, 32 + 28, 2); }, ""},
        {"node shared", [](MapBuilder& m) { m.setLump(25, node(0, 1, 2) + node(0, 2, -1) + node(0, -1, -2)); }, ""},
        {"node child before its parent",
         [](MapBuilder& m) { m.setLump(25, node(0, 2, -1) + node(0, -1, -2) + node(0, 1, -1)); },
         ""},
    };
    for (const BadMap& c : cases) {
        MapBuilder map = baseMap();
        c.change(map);
        EXPECT_EQ(buildError(map), "(no error)") << c.what;
    }
}

TEST(CollisionBuild, DeepNodeChainIsRefused) {
    // A chain of nodes, each the child of the one before: legal order, but too deep to walk.
    std::string nodes;
    // Node i points to node i + 1 and the last one to a leaf, giving a single chain of
    // kMaxTreeDepth + 2 nodes.
    for (int i = 0; i <= kMaxTreeDepth + 1; ++i) nodes += node(0, i + 1 <= kMaxTreeDepth + 1 ? i + 1 : -1, -1);
    MapBuilder map = baseMap();
    map.setLump(25, nodes);
    EXPECT_EQ(buildError(map), "collision: node tree too deep");
}

// A default world and a moved-from one both report no data and zero counts; move assignment
// replaces the target's own map.
TEST(CollisionBuild, DefaultAndMovedFromWorldsHaveNoData) {
    CollisionWorld empty;
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.brushCount(), 0);
    EXPECT_EQ(empty.triangleCount(), 0);

    CollisionWorld built = load(baseMap().build());
    CollisionWorld moved(std::move(built));
    EXPECT_EQ(moved.brushCount(), 3);
    EXPECT_EQ(built.brushCount(), 0);  // NOLINT(bugprone-use-after-move): moved-from is empty
    CollisionWorld target = load(MapBuilder().box({0, 0, 0}, {1, 1, 1}).build());
    target = std::move(moved);
    EXPECT_EQ(target.brushCount(), 3);
}

// nextStamp raises traceCounter and returns the new value, starting at 1. On wrapping it skips 0,
// clears every edge, vertex and partition stamp, and returns 1.
TEST(CollisionBuild, StampsAreClearedWhenTheCounterWraps) {
    CollisionWorld world = load(baseMap().build());
    // The const_cast reaches stamp state that data() hands out only as const.
    auto& d = const_cast<CollisionWorld::Data&>(*world.data());
    EXPECT_EQ(d.nextStamp(), 1u);
    d.traceCounter = 0xFFFFFFFEu;
    EXPECT_EQ(d.nextStamp(), 0xFFFFFFFFu);
    d.edgeStamps[0] = d.vertexStamps[0] = d.partitionStamps[0] = 0xFFFFFFFFu;
    d.partitionStamps[1] = 1;
    // The next value would be 0, then 1, which an old stamp may still hold.
    EXPECT_EQ(d.nextStamp(), 1u);
    EXPECT_EQ(d.edgeStamps[0], 0u);
    EXPECT_EQ(d.vertexStamps[0], 0u);
    EXPECT_EQ(d.partitionStamps[0], 0u);
    EXPECT_EQ(d.partitionStamps[1], 0u);
}

// Leaf brush trees, built directly over brushes given as x ranges (y and z all 0..10).
namespace {

// Builds Data without a map. Index 0 of leafBrushNodes is a placeholder, so the first built node
// is 1. Each brush gets its own contents bit, so a node's contents show which brushes lie under
// it. The bounds are the union widened by 0.125.
struct TreeFixture {
    CollisionWorld::Data d;
    Vec3 mins{}, maxs{};

    explicit TreeFixture(const std::vector<std::pair<float, float>>& xs, int axis = 0) {
        d.leafBrushNodes.emplace_back();
        mins = {kHighestFloat, kHighestFloat, kHighestFloat};
        maxs = {kLowestFloat, kLowestFloat, kLowestFloat};
        for (auto [lo, hi] : xs) {
            Brush b;
            b.mins = {0, 0, 0};
            b.maxs = {10, 10, 10};
            b.mins[size_t(axis)] = lo;
            b.maxs[size_t(axis)] = hi;
            b.contents = 1u << d.brushes.size();
            d.leafBrushes.push_back(uint16_t(d.brushes.size()));
            d.brushes.push_back(b);
            for (size_t a = 0; a < 3; ++a) {
                mins[a] = std::min(mins[a], b.mins[a] - 0.125f);
                maxs[a] = std::max(maxs[a], b.maxs[a] + 0.125f);
            }
        }
    }
    // Builds over every brush and returns the root's index.
    int32_t build() { return d.buildLeafBrushNode(0, int32_t(d.brushes.size()), mins, maxs); }
    const LeafBrushNode& at(int32_t n) const { return d.leafBrushNodes[size_t(n)]; }
    // Child offsets are relative to the node itself; side 0 holds the brushes above the split.
    int32_t child(int32_t n, int side) const { return n + at(n).childOffsets[size_t(side)]; }
};

}  // namespace

// Up to three brushes stay in one node whatever their spacing; n brushes give contents (1 << n) -
// 1, 0x7 for three.
TEST(LeafBrushTree, OneToThreeBrushesNeverSplit) {
    const std::vector<std::vector<std::pair<float, float>>> cases = {
        {{0, 10}},
        {{0, 10}, {100, 110}},
        {{0, 10}, {100, 110}, {200, 210}},
    };
    for (const auto& xs : cases) {
        TreeFixture t(xs);
        int32_t root = t.build();
        EXPECT_EQ(root, 1);
        EXPECT_EQ(t.at(root).brushCount, int16_t(xs.size()));
        EXPECT_EQ(t.at(root).firstLeafBrush, 0);
        EXPECT_EQ(t.at(root).contents, (1u << xs.size()) - 1);
        EXPECT_EQ(t.d.leafBrushNodes.size(), 2u);
    }
}

TEST(LeafBrushTree, SeparatedPairsSplitBetweenThem) {
    TreeFixture t({{0, 10}, {60, 70}, {2, 8}, {64, 68}});
    int32_t root = t.build();
    const LeafBrushNode& n = t.at(root);
    EXPECT_EQ(n.brushCount, 0);
    EXPECT_EQ(n.axis, 0);
    EXPECT_FLOAT_EQ(n.distance, 35.0f);  // (lowest minimum above 60 + highest maximum below 10) / 2
    // The gap is half the empty space between the groups, (60 - 10) / 2 = 25.
    EXPECT_FLOAT_EQ(n.gap, 25.0f);
    EXPECT_EQ(n.contents, 0xFu);
    const LeafBrushNode& above = t.at(t.child(root, 0));
    const LeafBrushNode& below = t.at(t.child(root, 1));
    EXPECT_EQ(above.brushCount, 2);
    EXPECT_EQ(below.brushCount, 2);
    // The range is rewritten: above brushes first, then below, each in list order.
    EXPECT_EQ(t.d.leafBrushes, (std::vector<uint16_t>{1, 3, 0, 2}));
    EXPECT_EQ(above.firstLeafBrush, 0);
    EXPECT_EQ(below.firstLeafBrush, 2);
    // Brushes 1 and 3 lie above, giving 0x2 | 0x8 = 0xA.
    EXPECT_EQ(above.contents, 0xAu);
}

TEST(LeafBrushTree, EqualScoresKeepTheEarlierCandidate) {
    // Three clusters of two along x; a split left or right of the middle scores the same.
    struct Case {
        const char* what;
        std::vector<std::pair<float, float>> xs;
        int axis;
        float distance;
    };
    // Splits at 15 and 35 score the same here, and the one beside the cluster listed first is
    // kept.
    const Case cases[] = {
        {"left cluster first", {{0, 10}, {0, 10}, {20, 30}, {20, 30}, {40, 50}, {40, 50}}, 0, 15},
        {"right cluster first", {{40, 50}, {40, 50}, {20, 30}, {20, 30}, {0, 10}, {0, 10}}, 0, 35},
        // The middle brush's minimum (split 15) comes before its maximum (split 35).
        {"minimum before maximum", {{20, 30}, {20, 30}, {0, 10}, {0, 10}, {40, 50}, {40, 50}}, 0, 15},
        {"same layout on y", {{0, 10}, {0, 10}, {20, 30}, {20, 30}, {40, 50}, {40, 50}}, 1, 15},
    };
    for (const Case& c : cases) {
        TreeFixture t(c.xs, c.axis);
        int32_t root = t.build();
        EXPECT_EQ(t.at(root).axis, c.axis) << c.what;
        EXPECT_FLOAT_EQ(t.at(root).distance, c.distance) << c.what;
    }

    // The same gaps on x and y: x, the earlier axis, wins.
    TreeFixture diagonal({{0, 10}, {0, 10}, {60, 70}, {60, 70}});
    for (size_t i = 0; i < 4; ++i) {
        diagonal.d.brushes[i].mins[1] = diagonal.d.brushes[i].mins[0];
        diagonal.d.brushes[i].maxs[1] = diagonal.d.brushes[i].maxs[0];
    }
    diagonal.mins[1] = diagonal.mins[0];
    diagonal.maxs[1] = diagonal.maxs[0];
    EXPECT_EQ(diagonal.at(diagonal.build()).axis, 0);
}

// Brush 4 spans 5 to 65 and crosses the split at 35. The root's brushCount of -1 marks that node
// root + 1 holds it, and it moves to the front of the range, so above starts at 1 and below at 3.
TEST(LeafBrushTree, StraddlingBrushGoesToTheNodeAfterItsParent) {
    TreeFixture t({{0, 10}, {60, 70}, {2, 8}, {64, 68}, {5, 65}});
    int32_t root = t.build();
    EXPECT_EQ(t.at(root).brushCount, -1);
    EXPECT_FLOAT_EQ(t.at(root).distance, 35.0f);
    const LeafBrushNode& straddle = t.at(root + 1);
    EXPECT_EQ(straddle.brushCount, 1);
    EXPECT_EQ(straddle.firstLeafBrush, 0);
    EXPECT_EQ(t.d.leafBrushes[0], 4);
    EXPECT_EQ(t.at(root).contents, 0x1Fu);
    EXPECT_EQ(t.at(t.child(root, 0)).firstLeafBrush, 1);
    EXPECT_EQ(t.at(t.child(root, 1)).firstLeafBrush, 3);
}

TEST(LeafBrushTree, SplitScoreStoresTheSplitDistance) {
    TreeFixture t({{0, 10}, {60, 70}, {2, 8}, {64, 68}});
    float split = 10;
    // A candidate at 10 over all four brushes scores 60.125, and the out value moves to 35, the
    // middle of the gap the candidate opens.
    EXPECT_FLOAT_EQ(t.d.splitScore(0, 4, t.mins, t.maxs, 0, split), 1 * std::min(60 + 0.125f, 70.125f - 10));
    EXPECT_FLOAT_EQ(split, 35.0f);
    split = 0;  // everything above: no score, the split still lies between the groups
    EXPECT_EQ(t.d.splitScore(0, 4, t.mins, t.maxs, 0, split), 0.0f);
    split = 5;
    EXPECT_EQ(t.d.splitScore(0, 0, t.mins, t.maxs, 0, split), 0.0f);
    EXPECT_EQ(split, 0.0f);  // empty range: (highest + lowest float) / 2
}
