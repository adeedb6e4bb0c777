// Maps whose BSP nodes, AABB trees, leaf brush ranges or model brush ranges are shared or come
// in any order build, and trace as the same map written without sharing.

#include "game/collision/collision_data.hpp"

#include "assets/d3dbsp.hpp"
#include "support/bytes.hpp"
#include "support/errors.hpp"
#include "support/map_builder.hpp"
#include "util/le.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace collision_shared_children_test {

using tlm::game::CollisionWorld;
using tlm::game::TraceResult;
using tlm::game::Vec3;
using tlm::test::Bytes;
using tlm::test::errorOf;
using tlm::test::MapBuilder;

// Byte sizes of one record in the nodes, leafs, AABB trees and models lumps. The readers below
// step by these sizes and read whole records only, so any trailing partial record is ignored.
constexpr size_t kNodeSize = 36;
constexpr size_t kLeafSize = 36;
constexpr size_t kTreeSize = 32;
constexpr size_t kModelSize = 48;

// Builds the whole map file on every call and copies one lump out of it. Tests edit these bytes
// and put them back with setLump.
std::string lumpOf(const MapBuilder& map, int lump) {
    const std::string file = map.build();
    return std::string(tlm::assets::D3dBsp(file).lump(lump));
}

// Reads at a byte offset with no bounds check, so the caller must keep offset + 4 (or + 2) within
// the string.
int32_t i32At(const std::string& bytes, size_t offset) { return tlm::util::loadI32(bytes.data() + offset); }
uint16_t u16At(const std::string& bytes, size_t offset) { return tlm::util::loadU16(bytes.data() + offset); }
// Overwrites 4 bytes in place with the encoded value, so the string keeps its length and other
// records keep their offsets.
void putI32(std::string& bytes, size_t offset, int32_t v) { bytes.replace(offset, 4, Bytes().i32(v).take()); }
void putU16(std::string& bytes, size_t offset, uint16_t v) { bytes.replace(offset, 2, Bytes().u16(v).take()); }

// Builds the file and constructs a CollisionWorld inside errorOf. The result is the refusal
// message, or "(no error)" when construction succeeded.
std::string buildError(const MapBuilder& map) {
    const std::string file = map.build();
    return errorOf([&] { CollisionWorld world{tlm::assets::D3dBsp(file)}; });
}

// Twelve boxes in a 4 x 3 grid; up to eight per BSP leaf make leaf brush trees that split,
// two make a deeper BSP tree.
MapBuilder brushMap(int leafSize = 8) {
    MapBuilder map;
    // The limit on brushes per BSP leaf. brushMap(2) forces many small leafs and so more BSP
    // nodes; the default of 8 lets leafs hold wider leaf brush ranges.
    map.leafSize(leafSize);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 3; ++y) map.box({x * 40.0f, y * 40.0f, 0}, {x * 40.0f + 24, y * 40.0f + 24, 24});
    return map;
}

// A 4 x 4 terrain patch, two triangles per partition: an AABB tree four levels deep.
MapBuilder terrainMap() {
    MapBuilder map;
    std::vector<float> heights;
    // Gives 25 heights for the 5 x 5 corners of a 4 x 4 grid, each from {0, 6, 12, 18, 24}. For
    // example, i = 1 gives 7 % 5 = 2, so 12, and i = 2 gives 14 % 5 = 4, so 24.
    for (int i = 0; i < 25; ++i) heights.push_back(float((i * 7) % 5) * 6.0f);
    // With cells 40 units wide, the patch spans 0..160 on x and y, inside the probe region.
    map.partitionSize(2).terrain({0, 0, 0}, 4, 4, 40, heights);
    return map;
}

// The world's model 1 (four boxes in two separated pairs) and model 2 (one box).
MapBuilder modelMap() {
    MapBuilder map;
    // The world's own box lies far outside the probed region. Being written first, it is brush 0,
    // which the model test's assertion that model 1 starts at brush 1 depends on.
    map.box({-200, -200, -8}, {-180, -180, 0});
    map.beginModel();
    // The slabs span x 0..20, 30..50, 120..140 and 150..170, so the two pairs are 70 units apart.
    for (float x : {0.0f, 30.0f, 120.0f, 150.0f}) map.box({x, 0, 0}, {x + 20, 20, 20});
    map.endModel();
    map.beginModel();
    map.box({60, 60, 0}, {80, 80, 20});
    map.endModel();
    return map;
}

// Rays and boxes through the region around the maps, and position tests; `model` -1 traces
// the world.
std::vector<TraceResult> probe(const CollisionWorld& world, int model) {
    // 8 x 6 x 3 = 144 points. Each gives three traces, so every probe list holds 432 results in a
    // fixed order, which lets two worlds be compared index by index.
    std::vector<Vec3> points;
    for (float x : {-25.0f, 10.0f, 33.0f, 62.0f, 95.0f, 128.0f, 155.0f, 175.0f})
        for (float y : {-25.0f, 12.0f, 50.0f, 70.0f, 110.0f, 170.0f})
            for (float z : {4.0f, 14.0f, 40.0f}) points.push_back({x, y, z});
    const Vec3 small = {-5, -5, -5};
    const Vec3 smallMax = {5, 5, 5};
    const Vec3 none{};
    std::vector<TraceResult> results;
    const auto trace = [&](const Vec3& a, const Vec3& b, const Vec3& lo, const Vec3& hi) {
        // Content mask 1 in both cases. A model trace places the model at the origin with no
        // rotation.
        results.push_back(model < 0 ? world.traceWorld(a, b, lo, hi, 1)
                                    : world.traceModel(model, none, none, a, b, lo, hi, 1));
    };
    for (size_t i = 0; i < points.size(); ++i) {
        // Since 37 shares no factor with 144, this permutes the points and each point is an end
        // exactly once. For example, i = 0 goes to point 11 and i = 1 to point 48.
        const Vec3& to = points[(i * 37 + 11) % points.size()];
        trace(points[i], to, none, none);
        trace(points[i], to, small, smallMax);
        // Start equals end, so this is a position test of the small box.
        trace(points[i], points[i], small, smallMax);
    }
    return results;
}

// The maps build, and every probe gives the same fraction and solid flags; some probes hit.
void expectSameTraces(const MapBuilder& shared, const MapBuilder& plain, const std::string& what,
                      std::vector<int> models = {-1}) {
    const std::string sharedFile = shared.build();
    const std::string plainFile = plain.build();
    // ASSERT returns from this helper on failure, so no world is built from a map that was
    // refused.
    ASSERT_EQ(buildError(shared), "(no error)") << what;
    ASSERT_EQ(buildError(plain), "(no error)") << what;
    const CollisionWorld a{tlm::assets::D3dBsp(sharedFile)};
    const CollisionWorld b{tlm::assets::D3dBsp(plainFile)};
    for (int model : models) {
        const std::vector<TraceResult> ra = probe(a, model);
        const std::vector<TraceResult> rb = probe(b, model);
        int hits = 0;
        for (size_t i = 0; i < ra.size(); ++i) {
            // Exact float equality: sharing must change no result at all, not merely come close.
            EXPECT_EQ(ra[i].fraction, rb[i].fraction) << what << " model " << model << " probe " << i;
            EXPECT_EQ(ra[i].startSolid, rb[i].startSolid) << what << " model " << model << " probe " << i;
            EXPECT_EQ(ra[i].allSolid, rb[i].allSolid) << what << " model " << model << " probe " << i;
            // A probe counts as a hit if it stopped early or began in solid.
            hits += ra[i].fraction < 1.0f || ra[i].startSolid ? 1 : 0;
        }
        // Requires at least 11 hits and at least 11 misses. Without this, two worlds that hit
        // nothing, or everything, would pass trivially.
        EXPECT_GT(hits, 10) << what << " model " << model;
        EXPECT_LT(hits, int(ra.size()) - 10) << what << " model " << model;
    }
}

// Node records (plane, child 0, child 1) of a nodes lump.
struct NodeRecord {
    int32_t plane;
    int32_t children[2];
};

// Keeps only the plane and the two children. nodesLump writes the remaining 24 bytes of each
// record back as zeros.
std::vector<NodeRecord> nodesOf(const std::string& lump) {
    std::vector<NodeRecord> nodes;
    for (size_t at = 0; at + kNodeSize <= lump.size(); at += kNodeSize)
        nodes.push_back({i32At(lump, at), {i32At(lump, at + 4), i32At(lump, at + 8)}});
    return nodes;
}

std::string nodesLump(const std::vector<NodeRecord>& nodes) {
    Bytes b;
    for (const NodeRecord& n : nodes) b.i32(n.plane).i32(n.children[0]).i32(n.children[1]).zeros(24);
    return b.take();
}

// The nodes under `node` written as a plain tree: every reference to a node gets its own copy.
int32_t unshareNode(const std::vector<NodeRecord>& in, int32_t node, std::vector<NodeRecord>& out) {
    // Stores the index rather than a reference, because the recursive push_backs can reallocate
    // out. Children are numbered in preorder after their parent. Negative children are copied
    // unchanged and not followed. The input must have no cycle, or the recursion never ends.
    const auto at = int32_t(out.size());
    out.push_back(in[size_t(node)]);
    for (int c = 0; c < 2; ++c) {
        const int32_t child = in[size_t(node)].children[c];
        if (child >= 0) {
            const int32_t copy = unshareNode(in, child, out);
            out[size_t(at)].children[c] = copy;
        }
    }
    return at;
}

std::string unsharedNodes(const std::vector<NodeRecord>& nodes) {
    std::vector<NodeRecord> out;
    // Expands from node 0, the root.
    unshareNode(nodes, 0, out);
    return nodesLump(out);
}

TEST(CollisionSharedChildren, NodeChildrenBeforeTheirParents) {
    const MapBuilder plain = brushMap(2);
    const std::vector<NodeRecord> nodes = nodesOf(lumpOf(plain, 25));
    ASSERT_GE(nodes.size(), 5u);
    // The root stays first; the others come in reverse order, so each child precedes its parent.
    const auto moved = [&](int32_t i) { return i == 0 ? 0 : int32_t(nodes.size()) - i; };
    std::vector<NodeRecord> reordered(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        NodeRecord n = nodes[i];
        // Child references are remapped the same way. Negative children keep their values.
        for (int32_t& child : n.children) child = child >= 0 ? moved(child) : child;
        reordered[size_t(moved(int32_t(i)))] = n;
    }
    MapBuilder shared = plain;
    shared.setLump(25, nodesLump(reordered));
    expectSameTraces(shared, plain, "reordered nodes");
}

TEST(CollisionSharedChildren, TwoNodesSharingOneChild) {
    const std::vector<NodeRecord> tree = nodesOf(lumpOf(brushMap(2), 25));
    ASSERT_GE(tree.size(), 3u);
    // Two new nodes under a new root both lead (on both sides) to the old root.
    std::vector<NodeRecord> dag = {{tree[1].plane, {1, 2}}, {tree[2].plane, {3, 3}}, {tree[0].plane, {3, 3}}};
    for (NodeRecord n : tree) {
        // The original nodes move up three slots, so their node children shift by 3.
        for (int32_t& child : n.children) child = child >= 0 ? child + 3 : child;
        dag.push_back(n);
    }
    MapBuilder shared = brushMap(2);
    shared.setLump(25, nodesLump(dag));
    MapBuilder plain = brushMap(2);
    // The expansion holds the new root, nodes 1 and 2, and four separate copies of the original
    // tree, two under each of nodes 1 and 2.
    plain.setLump(25, unsharedNodes(dag));
    expectSameTraces(shared, plain, "shared node");
}

// AABB tree records of a trees lump.
struct TreeRecord {
    // The whole 32-byte record is kept so fields other than the child count (offset 26) and the
    // first child (offset 28) carry over.
    std::string bytes;
    uint16_t childCount() const { return u16At(bytes, 26); }
    int32_t first() const { return i32At(bytes, 28); }
};

std::string treesLump(const std::vector<TreeRecord>& trees) {
    std::string lump;
    for (const TreeRecord& t : trees) lump += t.bytes;
    return lump;
}

std::vector<TreeRecord> treesOf(const std::string& lump) {
    std::vector<TreeRecord> trees;
    for (size_t at = 0; at + kTreeSize <= lump.size(); at += kTreeSize) trees.push_back({lump.substr(at, kTreeSize)});
    return trees;
}

// Writes tree `from` and, below it, a copy of its whole subtree into `out` at `slot`.
void unshareTree(const std::vector<TreeRecord>& in, int32_t from, std::vector<TreeRecord>& out, size_t slot) {
    // Children are addressed as first + k, so each node's children must be contiguous. A block for
    // them is reserved at the end of out, the copy is pointed at it, and then each child is filled
    // in recursively. Indices, not references, survive the resize.
    out[slot] = in[size_t(from)];
    const uint16_t count = in[size_t(from)].childCount();
    if (count == 0) return;
    const size_t block = out.size();
    out.resize(block + count);
    putI32(out[slot].bytes, 28, int32_t(block));
    for (uint16_t k = 0; k < count; ++k) unshareTree(in, in[size_t(from)].first() + k, out, block + k);
}

TEST(CollisionSharedChildren, TwoAabbTreesSharingChildrenOfLowerIndex) {
    const MapBuilder base = terrainMap();
    const std::vector<TreeRecord> trees = treesOf(lumpOf(base, 34));
    ASSERT_GE(trees.size(), 7u);
    ASSERT_GT(trees[0].childCount(), 0);
    // Two copies of the root after every tree: they share the root's children, which come first.
    const auto copies = int32_t(trees.size());
    std::vector<TreeRecord> dag = trees;
    dag.push_back(trees[0]);
    dag.push_back(trees[0]);
    std::string leafs = lumpOf(base, 26);
    int terrainLeafs = 0;
    for (size_t at = 0; at + kLeafSize <= leafs.size(); at += kLeafSize) {
        // Leafs listing no trees are left alone. Each terrain leaf must list tree 0 first, so the
        // two root copies stand in for the original root.
        if (i32At(leafs, at + 12) == 0) continue;
        ASSERT_EQ(i32At(leafs, at + 8), 0);
        putI32(leafs, at + 8, copies);
        // Each terrain leaf now lists two identical roots whose children lie at lower indices than
        // themselves.
        putI32(leafs, at + 12, 2);
        ++terrainLeafs;
    }
    ASSERT_GT(terrainLeafs, 0);
    MapBuilder shared = base;
    shared.setLump(34, treesLump(dag));
    shared.setLump(26, leafs);

    // Without sharing: each leaf's two roots and everything below them copied.
    std::vector<TreeRecord> out;
    std::string plainLeafs = leafs;
    for (size_t at = 0; at + kLeafSize <= leafs.size(); at += kLeafSize) {
        const int32_t count = i32At(leafs, at + 12);
        if (count == 0) continue;
        // Each leaf gets its own block of root slots, and unshareTree appends the descendants
        // after it. No two leafs share anything.
        const size_t block = out.size();
        out.resize(block + size_t(count));
        for (int32_t k = 0; k < count; ++k) unshareTree(dag, i32At(leafs, at + 8) + k, out, block + size_t(k));
        // Only the first-tree index changes. The count of 2 was already written into leafs.
        putI32(plainLeafs, at + 8, int32_t(block));
    }
    MapBuilder plain = base;
    plain.setLump(34, treesLump(out));
    plain.setLump(26, plainLeafs);
    expectSameTraces(shared, plain, "shared AABB children");
}

TEST(CollisionSharedChildren, LeafsSharingLeafBrushRanges) {
    const MapBuilder base = brushMap();
    const std::string leafs = lumpOf(base, 26);
    const std::string leafBrushes = lumpOf(base, 27);
    const size_t leafCount = leafs.size() / kLeafSize;
    size_t widest = 0;
    for (size_t i = 0; i < leafCount; ++i)
        if (i32At(leafs, i * kLeafSize + 20) > i32At(leafs, widest * kLeafSize + 20)) widest = i;
    const int32_t first = i32At(leafs, widest * kLeafSize + 16);
    const int32_t count = i32At(leafs, widest * kLeafSize + 20);
    // At least 5 entries keeps "a range inside" (count - 2) at three or more entries.
    ASSERT_GE(count, 5);
    struct Range {
        const char* what;
        int32_t first, count;
    };
    const Range ranges[] = {
        {"the same range", first, count},
        {"a range inside", first + 1, count - 2},
        {"a range crossing an end", first > 0 ? first - 1 : first + count - 2, 3},
    };
    int variants = 0;
    for (const Range& r : ranges) {
        // Each shared range is tried in every other leaf, giving three variants per other leaf.
        for (size_t other = 0; other < leafCount; ++other) {
            if (other == widest) continue;
            std::string sharedLeafs = leafs;
            putI32(sharedLeafs, other * kLeafSize + 16, r.first);
            putI32(sharedLeafs, other * kLeafSize + 20, r.count);
            MapBuilder shared = base;
            shared.setLump(26, sharedLeafs);
            // Without sharing: the other leaf lists a copy of the entries at the end of the lump.
            std::string plainLeafs = sharedLeafs;
            // Leaf brush entries are 4 bytes, so leafBrushes.size() / 4 is the index of the first
            // appended copy.
            putI32(plainLeafs, other * kLeafSize + 16, int32_t(leafBrushes.size() / 4));
            MapBuilder plain = base;
            plain.setLump(26, plainLeafs);
            // The original entries stay in place. Only the copied range is appended, so the widest
            // leaf is unchanged.
            plain.setLump(27, leafBrushes + leafBrushes.substr(size_t(r.first) * 4, size_t(r.count) * 4));
            expectSameTraces(shared, plain, std::string(r.what) + " in leaf " + std::to_string(other));
            ++variants;
        }
    }
    EXPECT_GE(variants, 3);
}

TEST(CollisionSharedChildren, InlineModelsWithOverlappingBrushRanges) {
    const MapBuilder base = modelMap();
    const std::string brushes = lumpOf(base, 6);
    const std::string sides = lumpOf(base, 5);
    const std::string models = lumpOf(base, 35);
    // The world is model 0 and the two inline models follow it.
    ASSERT_EQ(models.size(), 3 * kModelSize);
    ASSERT_EQ(i32At(models, kModelSize + 40), 1);  // model 1: brushes 1..4, model 2: brush 5
    std::vector<size_t> firstSide;
    // A running sum of side counts, read as the u16 at the start of each 4-byte brush record. For
    // example, if brushes 0..2 have 6 sides each, brush 3's sides start at 18.
    for (size_t b = 0, side = 0; b < brushes.size() / 4; ++b) {
        firstSide.push_back(side);
        side += size_t(u16At(brushes, b * 4));
    }
    struct Range {
        const char* what;
        int32_t first, count;
    };
    // "past their end" covers brushes 3, 4 and 5, running from model 1's last two brushes into
    // model 2's own brush.
    const Range ranges[] = {{"the same brushes", 1, 4}, {"some of them", 2, 3}, {"past their end", 3, 3}};
    for (const Range& r : ranges) {
        std::string sharedModels = models;
        putI32(sharedModels, 2 * kModelSize + 40, r.first);
        putI32(sharedModels, 2 * kModelSize + 44, r.count);
        MapBuilder shared = base;
        shared.setLump(35, sharedModels);
        // Without sharing: model 2 owns copies of the brushes, appended with their sides.
        std::string plainBrushes = brushes;
        std::string plainSides = sides;
        // The brush records and their 8-byte sides are appended in the same order. Under the
        // running count firstSide uses, each appended brush finds its own copied sides after all
        // existing ones.
        for (int32_t b = r.first; b < r.first + r.count; ++b) {
            plainBrushes += brushes.substr(size_t(b) * 4, 4);
            plainSides += sides.substr(firstSide[size_t(b)] * 8, size_t(u16At(brushes, size_t(b) * 4)) * 8);
        }
        std::string plainModels = sharedModels;
        // Model 2 now begins at the first appended brush, keeping the count r.count.
        putI32(plainModels, 2 * kModelSize + 40, int32_t(brushes.size() / 4));
        MapBuilder plain = base;
        plain.setLump(6, plainBrushes);
        plain.setLump(5, plainSides);
        plain.setLump(35, plainModels);
        // Model 1 is traced too, so an overlap that altered model 1's results would show.
        expectSameTraces(shared, plain, r.what, {1, 2});
    }
}

TEST(CollisionSharedChildren, CyclesAndEndlessWalksAreRefused) {
    // Every node uses plane 0. Only the child links matter to these checks.
    const auto node = [](int32_t child0, int32_t child1) { return NodeRecord{0, {child0, child1}}; };
    std::vector<NodeRecord> doubling;  // node i leads twice to node i + 1: 2^40 paths
    for (int32_t i = 0; i < 40; ++i) doubling.push_back(node(i + 1, i + 1));
    // The last node leads only to negative children, so the doubling chain is acyclic but has 2^40
    // root-to-leaf paths.
    doubling.push_back(node(-1, -2));
    struct Case {
        const char* what;
        std::vector<NodeRecord> nodes;
        const char* message;
    };
    // "grandparent" loops between nodes 1 and 2. The second case reaches node 2 twice, and node 2
    // then leads back to root 0. The third case shares node 2 without a loop and is accepted.
    const Case cases[] = {
        {"grandparent", {node(1, -1), node(2, -1), node(1, -2)}, "collision: node child loops"},
        {"shared, then an ancestor", {node(2, 1), node(2, -1), node(-1, 0)}, "collision: node child loops"},
        {"shared without a loop", {node(2, 1), node(2, -1), node(-1, -2)}, "(no error)"},
        {"doubling", doubling, "collision: node tree too large"},
    };
    for (const Case& c : cases) {
        // Only the nodes lump is replaced, over the default brush map.
        MapBuilder map = brushMap();
        map.setLump(25, nodesLump(c.nodes));
        EXPECT_EQ(buildError(map), c.message) << c.what;
    }

    // Tree i has children i + 1 and i + 2: the walks grow as the Fibonacci numbers.
    const MapBuilder base = terrainMap();
    // Each record starts from a copy of the real root, so its other fields come from the real root
    // and only the child count and first child vary.
    const TreeRecord root = treesOf(lumpOf(base, 34))[0];
    const auto tree = [&](uint16_t childCount, int32_t first) {
        TreeRecord t = root;
        putU16(t.bytes, 26, childCount);
        putI32(t.bytes, 28, first);
        return t.bytes;
    };
    std::string fibonacci;
    for (int32_t i = 0; i < 40; ++i) fibonacci += tree(2, i + 1);
    // Trees 40 and 41 have no children and end the chain. Walk counts then grow like the Fibonacci
    // numbers without any cycle, yet the result is refused as too large.
    fibonacci += tree(0, 0) + tree(0, 1);
    // In the second case, tree 2's single child is the root, a loop. In the third, its single
    // child is tree 1, a shared leaf, which is accepted.
    const std::pair<std::string, const char*> treeCases[] = {
        {fibonacci, "collision: AABB tree too large"},
        {tree(2, 1) + tree(0, 0) + tree(1, 0), "collision: AABB tree child loops"},
        {tree(2, 1) + tree(0, 0) + tree(1, 1), "(no error)"},
    };
    for (const auto& [lump, message] : treeCases) {
        MapBuilder map = base;
        map.setLump(34, lump);
        EXPECT_EQ(buildError(map), message);
    }
}

}  // namespace collision_shared_children_test
