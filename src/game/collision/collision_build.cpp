// Builds the collision model from the map's collision lumps, checking every count, index
// and link before it is used.

#include "game/collision/collision_data.hpp"

#include "assets/d3dbsp.hpp"
#include "util/le.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tlm::game {

using util::loadF32;
using util::loadI16;
using util::loadI32;
using util::loadU16;
using util::loadU32;

namespace {

// Indices of the map-file lumps read below.
enum : int {
    kLumpMaterials = 0,
    kLumpPlanes = 4,
    kLumpBrushSides = 5,
    kLumpBrushes = 6,
    kLumpNodes = 25,
    kLumpLeafs = 26,
    kLumpLeafBrushes = 27,
    kLumpVertices = 29,
    kLumpEdges = 30,
    kLumpTriangles = 31,
    kLumpBorders = 32,
    kLumpPartitions = 33,
    kLumpAabbTrees = 34,
    kLumpModels = 35,
};

// Content bits that readBrushes strips from each brush's material contents.
constexpr uint32_t kBrushContentsCleared = 0x4u | 0x20000000u;

// Every check throws; the constructor builds into a local object, so a throw leaves no collision
// data behind.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error("collision: " + message); }

// Consecutive records of a fixed size; a trailing part shorter than one record is ignored.
struct Records {
    std::string_view bytes;
    size_t size;
    // Floor division: a 100-byte lump of 16-byte records gives 6 records and ignores the last 4
    // bytes.
    size_t count() const { return bytes.size() / size; }
    // No bounds check; callers only index below count().
    const char* operator[](size_t i) const { return bytes.data() + i * size; }
};

Records records(const assets::D3dBsp& map, int lump, size_t size) { return {map.lump(lump), size}; }

Vec3 loadVec3(const char* p) { return {loadF32(p), loadF32(p + 4), loadF32(p + 8)}; }

bool validIndex(int64_t index, size_t count) { return index >= 0 && uint64_t(index) < count; }

// A range [first, first + count) inside [0, total).
bool validRange(int64_t first, int64_t count, size_t total) {
    // Both values come from 32-bit fields, so the 64-bit sum cannot overflow; an empty range at
    // the end is valid (first 10, count 0, total 10).
    return first >= 0 && count >= 0 && uint64_t(first + count) <= total;
}

using Data = CollisionWorld::Data;

void readMaterials(Data& d, const assets::D3dBsp& map) {
    // The two u32 words at offsets 64 and 68 of each 72-byte record fill a material; the brushes
    // and the terrain read its contents.
    Records r = records(map, kLumpMaterials, 72);
    d.materials.resize(r.count());
    for (size_t i = 0; i < r.count(); ++i) d.materials[i] = {loadU32(r[i] + 64), loadU32(r[i] + 68)};
}

void readPlanes(Data& d, const assets::D3dBsp& map) {
    Records r = records(map, kLumpPlanes, 16);
    d.planes.resize(r.count());
    for (size_t i = 0; i < r.count(); ++i) {
        Plane& p = d.planes[i];
        p.normal = loadVec3(r[i]);
        p.distance = loadF32(r[i] + 12);
        // Type 3 means non-axial; an axis type is set only when that normal component is exactly
        // +1, so a normal of -1 stays type 3.
        p.type = 3;
        for (uint8_t axis = 0; axis < 3; ++axis)
            if (p.normal[axis] == 1.0f) {
                p.type = axis;
                break;
            }
    }
}

int32_t checkedMaterial(const Data& d, int64_t index) {
    if (!validIndex(index, d.materials.size())) fail("bad material index");
    return int32_t(index);
}

// Brush records hold a 16-bit side count and, at offset 2, a 16-bit material; each brush consumes
// the next sideCount side records in order.
void readBrushes(Data& d, const assets::D3dBsp& map) {
    Records brushes = records(map, kLumpBrushes, 4);
    Records sides = records(map, kLumpBrushSides, 8);
    d.brushes.resize(brushes.count());
    size_t nextSide = 0;
    for (size_t i = 0; i < brushes.count(); ++i) {
        Brush& b = d.brushes[i];
        int16_t sideCount = loadI16(brushes[i]);
        if (sideCount <= 5) fail("brush has fewer than 6 sides");
        // nextSide never exceeds sides.count(), so this subtraction cannot wrap.
        if (size_t(sideCount) > sides.count() - nextSide) fail("bad brush sides");
        // The first six sides are axial bounds stored as a float at offset 0, in the order -x, +x,
        // -y, +y, -z, +z: k = 3 is axis 1, the maximum, material slot 4.
        for (int k = 0; k < 6; ++k) {
            const char* side = sides[nextSide + size_t(k)];
            int axis = k / 2;
            bool isMax = k % 2 == 1;
            (isMax ? b.maxs : b.mins)[axis] = loadF32(side);
            b.axialMaterials[size_t((isMax ? 3 : 0) + axis)] = int16_t(checkedMaterial(d, loadI32(side + 4)));
        }
        // The sides past the six axial ones, which hold a plane index instead, go to brushSides.
        b.firstSide = int32_t(d.brushSides.size());
        b.sideCount = sideCount - 6;
        for (int k = 6; k < sideCount; ++k) {
            const char* side = sides[nextSide + size_t(k)];
            int32_t plane = loadI32(side);
            if (!validIndex(plane, d.planes.size())) fail("bad plane index");
            d.brushSides.push_back({plane, checkedMaterial(d, loadI32(side + 4))});
        }
        nextSide += size_t(sideCount);
        int32_t material = checkedMaterial(d, loadI16(brushes[i] + 2));
        b.contents = d.materials[size_t(material)].contents & ~kBrushContentsCleared;
    }
}

// Runs after readBrushes so brush indices can be checked; entries are stored as 16-bit values,
// hence the 65536 limit.
void readLeafBrushes(Data& d, const assets::D3dBsp& map) {
    Records r = records(map, kLumpLeafBrushes, 4);
    d.leafBrushes.resize(r.count());
    for (size_t i = 0; i < r.count(); ++i) {
        uint32_t brush = loadU32(r[i]);
        if (brush >= 65536 || brush >= d.brushes.size()) fail("bad leaf brush");
        d.leafBrushes[i] = uint16_t(brush);
    }
}

// Each 36-byte record holds a plane and two children; a child only has to fit 16 bits here and is
// checked against the node and leaf counts in checkNodeChildren, once the leafs are read.
void readNodes(Data& d, const assets::D3dBsp& map) {
    Records r = records(map, kLumpNodes, 36);
    d.nodes.resize(r.count());
    for (size_t i = 0; i < r.count(); ++i) {
        Node& n = d.nodes[i];
        n.plane = loadI32(r[i]);
        if (!validIndex(n.plane, d.planes.size())) fail("bad node plane");
        for (int c = 0; c < 2; ++c) {
            int32_t child = loadI32(r[i] + 4 + 4 * c);
            if (child < INT16_MIN || child > INT16_MAX) fail("node child out of range");
            n.children[size_t(c)] = int16_t(child);
        }
    }
}

void readTerrain(Data& d, const assets::D3dBsp& map) {
    Records vertices = records(map, kLumpVertices, 16);
    d.vertices.resize(vertices.count());
    // The position sits at offset 4 of each 16-byte vertex record.
    for (size_t i = 0; i < vertices.count(); ++i) d.vertices[i] = loadVec3(vertices[i] + 4);

    Records edges = records(map, kLumpEdges, 56);
    d.edges.resize(edges.count());
    for (size_t i = 0; i < edges.count(); ++i) {
        Edge& e = d.edges[i];
        e.origin = loadVec3(edges[i] + 4);
        e.axis0 = loadVec3(edges[i] + 16);
        e.axis1 = loadVec3(edges[i] + 28);
        Vec3 axis = loadVec3(edges[i] + 40);
        float length = loadF32(edges[i] + 52);
        // The stored axis is divided by the stored length to give the edge direction.
        e.edgeAxis = {axis[0] / length, axis[1] / length, axis[2] / length};
    }

    Records triangles = records(map, kLumpTriangles, 72);
    d.triangles.resize(triangles.count());
    for (size_t i = 0; i < triangles.count(); ++i) {
        const char* p = triangles[i];
        Triangle& t = d.triangles[i];
        t.normal = loadVec3(p);
        t.distance = loadF32(p + 12);
        t.sNormal = loadVec3(p + 16);
        t.sDistance = loadF32(p + 28);
        t.tNormal = loadVec3(p + 32);
        t.tDistance = loadF32(p + 44);
        for (size_t k = 0; k < 3; ++k) {
            t.vertices[k] = loadI32(p + 48 + 4 * k);
            // Negative vertex and edge indices pass; only non-negative ones must exist.
            if (t.vertices[k] >= 0 && size_t(t.vertices[k]) >= d.vertices.size()) fail("bad triangle vertex");
            t.edges[k] = loadI32(p + 60 + 4 * k);
            if (t.edges[k] >= 0 && size_t(t.edges[k]) >= d.edges.size()) fail("bad triangle edge");
        }
    }

    Records borders = records(map, kLumpBorders, 28);
    d.borders.resize(borders.count());
    for (size_t i = 0; i < borders.count(); ++i) {
        const char* p = borders[i];
        d.borders[i] = {loadF32(p),      loadF32(p + 4),  loadF32(p + 8), loadF32(p + 12),
                        loadF32(p + 16), loadF32(p + 20), loadF32(p + 24)};
    }

    Records partitions = records(map, kLumpPartitions, 12);
    d.partitions.resize(partitions.count());
    for (size_t i = 0; i < partitions.count(); ++i) {
        const char* p = partitions[i];
        Partition& part = d.partitions[i];
        // Counts are single bytes, so a partition holds at most 255 triangles and 255 borders.
        part.triangleCount = uint8_t(p[2]);
        part.borderCount = uint8_t(p[3]);
        part.firstTriangle = loadI32(p + 4);
        part.firstBorder = loadI32(p + 8);
        // Partitions are checked against triangles and borders, so those must be read first.
        if (!validRange(part.firstTriangle, part.triangleCount, d.triangles.size())) fail("bad partition triangles");
        if (!validRange(part.firstBorder, part.borderCount, d.borders.size())) fail("bad partition borders");
    }
}

// The most elements a full walk from one element may visit, for trees whose children are
// shared (a plain tree never comes near it), and the most links the check may follow.
constexpr uint64_t kMaxWalkVisits = uint64_t(1) << 20;

// Failure messages for a loop, a tree too deep and a tree too large.
struct TreeMessages {
    const char* loops;
    const char* deep;
    const char* large;
};

// Checks the links of `count` tree elements whose children may be shared and may come in any
// order: `childCount(i)` children, `child(i, k)` the element index of one, or -1 for a child of
// another kind (a node's leaf). Refuses a child that is the element itself or one of its
// ancestors, found by a walk that marks the elements on its path, and elements under which a
// walk would recurse deeper than kMaxTreeDepth or visit more than a bound of elements.
template <typename ChildCount, typename Child>
void checkTreeLinks(size_t count, ChildCount childCount, Child child, const TreeMessages& messages) {
    // At least 2^20, or 2 × count + 2 for larger trees: a million elements give a bound of
    // 2,000,002.
    const uint64_t bound = std::max<uint64_t>(kMaxWalkVisits, 2 * uint64_t(count) + 2);
    // Each element is unseen, on the current walk's path, or finished with its height and visits
    // known.
    enum : uint8_t { kUnseen, kOnPath, kDone };
    std::vector<uint8_t> mark(count, kUnseen);
    std::vector<int32_t> height(count, 0);
    std::vector<uint64_t> visits(count, 0);
    // An explicit stack rather than recursion, so a long chain of links cannot exhaust the call
    // stack.
    std::vector<std::pair<size_t, size_t>> path;  // element, next child to look at
    uint64_t links = 0;
    for (size_t root = 0; root < count; ++root) {
        if (mark[root] != kUnseen) continue;
        mark[root] = kOnPath;
        path.push_back({root, 0});
        while (!path.empty()) {
            const size_t i = path.back().first;
            const size_t k = path.back().second;
            if (k < size_t(childCount(i))) {
                ++path.back().second;
                // Counts every link examined across all roots, bounding the whole check's work.
                if (++links > bound) fail(messages.large);
                const int64_t c = child(i, k);
                // Children of another kind and finished children are not walked again, so a shared
                // child is walked once.
                if (c < 0 || mark[size_t(c)] == kDone) continue;
                // A child still on the path is the element itself or an ancestor: a loop.
                if (mark[size_t(c)] == kOnPath) fail(messages.loops);
                mark[size_t(c)] = kOnPath;
                path.push_back({size_t(c), 0});
                continue;
            }
            // Post-order: all children are finished, so their heights and visits are known. Visits
            // count a walk that enters a shared child each time: for A linking to B and C, both
            // linking to D, D has 1, B and C 2 each and A 5.
            int32_t below = 0;
            uint64_t seen = 1;
            for (size_t j = 0; j < size_t(childCount(i)); ++j) {
                const int64_t c = child(i, j);
                below = c < 0 ? below : std::max(below, height[size_t(c)]);
                seen += c < 0 ? 1 : visits[size_t(c)];
            }
            if (below >= kMaxTreeDepth) fail(messages.deep);
            if (seen > bound) fail(messages.large);
            height[i] = below + 1;
            visits[i] = seen;
            mark[i] = kDone;
            path.pop_back();
        }
    }
}

// Tree links may point either way and children may be shared, as long as every walk ends.
void readAabbTrees(Data& d, const assets::D3dBsp& map) {
    // 32-byte records: centre, half size, a u16 material at 24, a u16 child count at 26 and an i32
    // first index at 28.
    Records r = records(map, kLumpAabbTrees, 32);
    d.aabbTrees.resize(r.count());
    for (size_t i = 0; i < r.count(); ++i) {
        AabbTree& t = d.aabbTrees[i];
        t.centre = loadVec3(r[i]);
        t.halfSize = loadVec3(r[i] + 12);
        t.material = loadU16(r[i] + 24);
        // Called only for its check; the index is already stored.
        checkedMaterial(d, t.material);
        t.childCount = loadU16(r[i] + 26);
        t.first = loadI32(r[i] + 28);
    }
    for (const AabbTree& t : d.aabbTrees) {
        // A tree with children names childCount consecutive trees starting at first; a tree
        // without children names one partition.
        size_t limit = t.childCount != 0 ? d.aabbTrees.size() : d.partitions.size();
        if (!validRange(t.first, std::max<int64_t>(t.childCount, 1), limit)) fail("bad AABB tree link");
    }
    const auto& trees = d.aabbTrees;
    // Child k of a tree is tree first + k.
    checkTreeLinks(
        trees.size(), [&](size_t i) { return trees[i].childCount; },
        [&](size_t i, size_t k) { return int64_t(trees[i].first) + int64_t(k); },
        {"AABB tree child loops", "AABB tree too deep", "AABB tree too large"});
}

// The AABB tree range of a leaf or model record (two u32 at `p`) and its terrain contents.
void readTreeRange(const Data& d, Leaf& leaf, const char* p, const char* message) {
    uint32_t first = loadU32(p);
    uint32_t count = loadU32(p + 4);
    // Both values are at most 65535, so first + count cannot wrap; they are stored as 16-bit
    // values.
    if (first > 65535 || count > 65535 || first + count > d.aabbTrees.size()) fail(message);
    leaf.firstAabbTree = uint16_t(first);
    leaf.aabbTreeCount = uint16_t(count);
    // Material indices were checked in readAabbTrees, which must run first; contents are OR-ed
    // over the trees in the range only, not their children.
    for (uint32_t i = first; i < first + count; ++i) leaf.terrainContents |= d.materials[d.aabbTrees[i].material].contents;
}

// Contents, bounds and brush tree of leafBrushes[first, first + count).
void buildBrushPart(Data& d, Leaf& leaf, int32_t first, int32_t count) {
    // An empty or negative range leaves the leaf's bounds and brush fields as they were.
    if (count <= 0) return;
    Vec3 mins{kHighestFloat, kHighestFloat, kHighestFloat};
    Vec3 maxs{kLowestFloat, kLowestFloat, kLowestFloat};
    for (int32_t i = first; i < first + count; ++i) {
        const Brush& b = d.brushes[d.leafBrushes[size_t(i)]];
        leaf.brushContents |= b.contents;
        for (int a = 0; a < 3; ++a) {
            // Bounds widen each brush by 0.125: a brush spanning 0..64 on x gives -0.125..64.125.
            mins[a] = std::min(mins[a], b.mins[a] - 0.125f);
            maxs[a] = std::max(maxs[a], b.maxs[a] + 0.125f);
        }
    }
    leaf.mins = mins;
    leaf.maxs = maxs;
    // buildLeafBrushNode reorders leafBrushes[first, first + count) in place, which is why
    // BrushParts shares or copies ranges.
    leaf.leafBrushNode = d.buildLeafBrushNode(first, count, mins, maxs);
}

// The brush parts of the leafs and models. A range met again shares the part built for it,
// so that its list is sorted once; a leaf range that overlaps a sorted one without being it is
// built over a copy of the file's entries at the end of the list, as model ranges always are.
// Copies may add as many entries as the leaf brush lump and the brushes hold: overlapping
// ranges could otherwise let a small file build lists far larger than its lumps.
struct BrushParts {
    std::map<std::pair<int32_t, int32_t>, Leaf> leafRanges;   // by first leaf brush and count
    std::map<std::pair<int32_t, int32_t>, Leaf> modelRanges;  // by first brush and count
    std::vector<uint16_t> fileOrder;  // the leaf brush lump as read
    // One flag per lump entry, never grown when copies are appended.
    std::vector<bool> sorted;         // its entries that a leaf sorted in place
    // Entries that copies may still append: the lump's entry count plus the brush count.
    int64_t copyBudget = 0;

    explicit BrushParts(const Data& d)
        : fileOrder(d.leafBrushes), sorted(d.leafBrushes.size(), false),
          copyBudget(int64_t(d.leafBrushes.size()) + int64_t(d.brushes.size())) {}
};

void copyBrushPart(Leaf& leaf, const Leaf& from) {
    leaf.brushContents = from.brushContents;
    leaf.mins = from.mins;
    leaf.maxs = from.maxs;
    leaf.leafBrushNode = from.leafBrushNode;
}

void spendCopies(BrushParts& parts, int32_t count, const char* message) {
    parts.copyBudget -= count;
    if (parts.copyBudget < 0) fail(message);
}

void buildLeafBrushPart(Data& d, BrushParts& parts, Leaf& leaf, int32_t first, int32_t count) {
    if (count <= 0) return;
    // An identical range found again reuses the stored part without building or copying.
    const auto [known, added] = parts.leafRanges.try_emplace({first, count});
    if (!added) {
        copyBrushPart(leaf, known->second);
        return;
    }
    const auto begin = parts.sorted.begin() + first;
    const auto end = begin + count;
    // A range with no sorted entry is sorted in place; otherwise the file's own order for it is
    // appended. Leaf A over [0, 4) sorts in place; leaf B over [2, 6) overlaps it and gets entries
    // 2..5 appended as a copy.
    if (std::find(begin, end, true) == end) {
        std::fill(begin, end, true);
    } else {
        spendCopies(parts, count, "bad leaf brush range");
        const auto copyFirst = int32_t(d.leafBrushes.size());
        d.leafBrushes.insert(d.leafBrushes.end(), parts.fileOrder.begin() + first,
                             parts.fileOrder.begin() + first + count);
        first = copyFirst;
    }
    buildBrushPart(d, leaf, first, count);
    // Stores the built part so a later identical range can reuse it.
    copyBrushPart(known->second, leaf);
}

void readLeafs(Data& d, BrushParts& parts, const assets::D3dBsp& map) {
    Records r = records(map, kLumpLeafs, 36);
    d.leafs.resize(r.count());
    // Taken before any copy is appended, so leaf ranges can name only the file's own entries and
    // stay inside the sorted flags.
    const size_t lumpCount = d.leafBrushes.size();
    for (size_t i = 0; i < r.count(); ++i) {
        Leaf& leaf = d.leafs[i];
        readTreeRange(d, leaf, r[i] + 8, "bad leaf AABB range");
        int32_t firstBrush = loadI32(r[i] + 16);
        int32_t brushCount = loadI32(r[i] + 20);
        if (!validRange(firstBrush, brushCount, lumpCount)) fail("bad leaf brush range");
        buildLeafBrushPart(d, parts, leaf, firstBrush, brushCount);
    }
}

void readModels(Data& d, BrushParts& parts, const assets::D3dBsp& map) {
    Records r = records(map, kLumpModels, 48);
    d.models.resize(r.count());
    for (size_t i = 0; i < r.count(); ++i) {
        Data::Model& m = d.models[i];
        Vec3 mins = loadVec3(r[i]);
        Vec3 maxs = loadVec3(r[i] + 12);
        float square = 0.0f;
        for (int a = 0; a < 3; ++a) {
            m.mins[a] = mins[a] - 1.0f;
            m.maxs[a] = maxs[a] + 1.0f;
            float larger = std::max(std::fabs(m.mins[a]), std::fabs(m.maxs[a]));
            square += larger * larger;
        }
        m.radius = std::sqrt(square);
        // Model 0 gets only its widened bounds and radius. The radius reaches the farthest corner:
        // mins (-10, -2, 0) and maxs (4, 6, 8) widen to -11..5, -3..7 and -1..9, giving sqrt(121 +
        // 49 + 81) ≈ 15.84.
        if (i == 0) continue;

        readTreeRange(d, m.leaf, r[i] + 32, "bad model AABB range");
        int32_t firstBrush = loadI32(r[i] + 40);
        int32_t brushCount = loadI32(r[i] + 44);
        if (!validRange(firstBrush, brushCount, d.brushes.size())) fail("bad model brush range");
        if (brushCount == 0) continue;
        // Every brush index in the range must fit a 16-bit leaf brush entry.
        if (firstBrush + brushCount - 1 > 65535) fail("model brush index too large");
        const auto [known, added] = parts.modelRanges.try_emplace({firstBrush, brushCount});
        if (!added) {
            copyBrushPart(m.leaf, known->second);
            continue;
        }
        spendCopies(parts, brushCount, "bad model brush range");
        auto first = int32_t(d.leafBrushes.size());
        // Model ranges name brushes directly, so their indices are appended as new leaf brush
        // entries and sorted there.
        for (int32_t b = firstBrush; b < firstBrush + brushCount; ++b) d.leafBrushes.push_back(uint16_t(b));
        buildBrushPart(d, m.leaf, first, brushCount);
        copyBrushPart(known->second, m.leaf);
    }
}

void checkNodeChildren(Data& d) {
    for (size_t i = 0; i < d.nodes.size(); ++i)
        for (int16_t child : d.nodes[i].children) {
            // A non-negative child is a node index; a negative one is leaf -1 - child, so -1 is
            // leaf 0 and -3 is leaf 2.
            if (child >= 0 ? size_t(child) >= d.nodes.size() : size_t(-1 - child) >= d.leafs.size())
                fail("bad node child");
        }
    const auto& nodes = d.nodes;
    checkTreeLinks(
        nodes.size(), [](size_t) { return 2; },
        [&](size_t i, size_t k) { return int64_t(std::max<int16_t>(nodes[i].children[k], -1)); },
        {"node child loops", "node tree too deep", "node tree too large"});
}

}  // namespace

CollisionWorld::CollisionWorld() = default;
CollisionWorld::CollisionWorld(CollisionWorld&& other) noexcept = default;
CollisionWorld& CollisionWorld::operator=(CollisionWorld&& other) noexcept = default;
CollisionWorld::~CollisionWorld() = default;

// The order of reads is required: materials and planes before brushes, nodes and trees; brushes
// before leaf brushes; terrain before AABB trees; trees before leafs and models; leafs before
// models, so both share one copy budget.
CollisionWorld::CollisionWorld(const assets::D3dBsp& map) {
    auto d = std::make_unique<Data>();
    readMaterials(*d, map);
    readPlanes(*d, map);
    readBrushes(*d, map);
    readLeafBrushes(*d, map);
    readNodes(*d, map);
    readTerrain(*d, map);
    readAabbTrees(*d, map);
    // Because of this node, a built leaf brush node never has index 0.
    d->leafBrushNodes.push_back(LeafBrushNode{});  // node 0: empty, every walk stops at it
    BrushParts parts(*d);
    readLeafs(*d, parts, map);
    readModels(*d, parts, map);
    // Checked only after the leafs are read, since checkNodeChildren needs the leaf count.
    if (d->nodes.empty() || d->leafs.empty()) fail("map has no nodes or leafs");
    checkNodeChildren(*d);
    // All stamps start at 0, a value nextStamp never returns.
    d->edgeStamps.assign(d->edges.size(), 0);
    d->vertexStamps.assign(d->vertices.size(), 0);
    d->partitionStamps.assign(d->partitions.size(), 0);
    data_ = std::move(d);
}

// A default-constructed or moved-from world has no data and reports 0.
int CollisionWorld::brushCount() const { return data_ ? int(data_->brushes.size()) : 0; }
int CollisionWorld::triangleCount() const { return data_ ? int(data_->triangles.size()) : 0; }

// When the counter wraps to 0, every stamp is cleared and counting restarts at 1, so no old stamp
// can equal a new one.
uint32_t CollisionWorld::Data::nextStamp() {
    if (++traceCounter == 0) {
        std::fill(edgeStamps.begin(), edgeStamps.end(), 0u);
        std::fill(vertexStamps.begin(), vertexStamps.end(), 0u);
        std::fill(partitionStamps.begin(), partitionStamps.end(), 0u);
        traceCounter = 1;
    }
    return traceCounter;
}

// Brushes wholly above c (mins ≥ c) or wholly below (maxs ≤ c) are counted; straddlers are not.
// The score is 0 unless each side has at least two. With brushes on x at 0..10, 12..20, 30..40 and
// 50..60, bounds -0.125..60.125 and c = 30, two are on each side, split becomes (30 + 20) / 2 = 25
// and the score is 1 × min(30.125, 40.125) = 30.125.
float CollisionWorld::Data::splitScore(int32_t first, int32_t count, const Vec3& mins, const Vec3& maxs,
                                       int axis, float& split) const {
    const float c = split;
    int above = 0;
    int below = 0;
    float lowestAbove = kHighestFloat;
    float highestBelow = kLowestFloat;
    for (int32_t i = first; i < first + count; ++i) {
        const Brush& b = brushes[leafBrushes[size_t(i)]];
        if (b.mins[axis] >= c) {
            ++above;
            lowestAbove = std::min(lowestAbove, b.mins[axis]);
        } else if (b.mins[axis] < c && b.maxs[axis] <= c) {
            ++below;
            highestBelow = std::max(highestBelow, b.maxs[axis]);
        }
    }
    split = (lowestAbove + highestBelow) / 2.0f;
    int k = std::min(above, below) - 1;
    if (k < 1) return 0.0f;
    return float(k) * std::min(lowestAbove - mins[axis], maxs[axis] - highestBelow);
}

// Tries each brush's min and max on each axis as a split and keeps the first best positive score.
// With none, the node is a leaf over the range; otherwise the range is reordered into straddling,
// above and below groups, each its own subtree.
int32_t CollisionWorld::Data::buildLeafBrushNode(int32_t first, int32_t count, Vec3 mins, Vec3 maxs, int depth) {
    if (depth > kMaxTreeDepth) fail("leaf brush tree too deep");
    const auto n = int32_t(leafBrushNodes.size());
    // Children are pushed after n, so their offsets from n are positive; nodes are re-indexed by n
    // after each call because push_back may move the vector.
    leafBrushNodes.push_back(LeafBrushNode{});

    float best = 0.0f;
    int axis = 0;
    float split = 0.0f;
    for (int a = 0; a < 3; ++a)
        for (int32_t i = first; i < first + count; ++i) {
            const Brush& b = brushes[leafBrushes[size_t(i)]];
            for (float candidate : {b.mins[a], b.maxs[a]}) {
                float s = candidate;
                float score = splitScore(first, count, mins, maxs, a, s);
                if (score > best) {
                    best = score;
                    axis = a;
                    split = s;
                }
            }
        }

    // The negated test also turns a NaN score into a leaf.
    if (!(best > 0.0f)) {
        if (count > INT16_MAX) fail("too many brushes in a leaf");
        LeafBrushNode& node = leafBrushNodes[size_t(n)];
        node.brushCount = int16_t(count);
        node.firstLeafBrush = first;
        for (int32_t i = first; i < first + count; ++i) node.contents |= brushes[leafBrushes[size_t(i)]].contents;
        return n;
    }

    // The range is rewritten in place while being read, so the groups are read from a copy.
    const std::vector<uint16_t> copy(leafBrushes.begin() + first, leafBrushes.begin() + first + count);
    int32_t at = first;
    // Groups stay inside the range they reorder.
    auto put = [&](uint16_t brush) {
        if (at >= first + count) fail("leaf brush tree overflow");
        leafBrushes[size_t(at++)] = brush;
    };
    auto link = [&](int side, int32_t child) {
        // Offsets are stored as 16 bits relative to n.
        if (child - n > 65535) fail("leaf brush node offset out of range");
        leafBrushNodes[size_t(n)].childOffsets[size_t(side)] = uint16_t(child - n);
        leafBrushNodes[size_t(n)].contents |= leafBrushNodes[size_t(child)].contents;
    };

    for (uint16_t b : copy)
        if (brushes[b].mins[axis] < split && brushes[b].maxs[axis] > split) put(b);
    // The straddling subtree is always node n + 1, as it is the next one pushed; the split node
    // marks it with brushCount -1 and starts its contents from it.
    if (at > first) {
        int32_t straddle = buildLeafBrushNode(first, at - first, mins, maxs, depth + 1);
        leafBrushNodes[size_t(n)].brushCount = -1;
        leafBrushNodes[size_t(n)].contents = leafBrushNodes[size_t(straddle)].contents;
    }
    leafBrushNodes[size_t(n)].axis = uint8_t(axis);
    leafBrushNodes[size_t(n)].distance = split;

    // The above child's lower bound uses the gap of the above brushes only; the stored gap is the
    // smaller of both sides' gaps. With split 25, a lowest above minimum of 30 and a highest below
    // maximum of 20, both gaps are 5.
    float gap = kHighestFloat;
    const int32_t aboveFirst = at;
    for (uint16_t b : copy)
        if (brushes[b].mins[axis] >= split) {
            put(b);
            gap = std::min(gap, brushes[b].mins[axis] - split);
        }
    Vec3 aboveMins = mins;
    aboveMins[axis] = split + gap;
    link(0, buildLeafBrushNode(aboveFirst, at - aboveFirst, aboveMins, maxs, depth + 1));

    const int32_t belowFirst = at;
    for (uint16_t b : copy)
        if (brushes[b].maxs[axis] <= split) {
            put(b);
            gap = std::min(gap, split - brushes[b].maxs[axis]);
        }
    Vec3 belowMaxs = maxs;
    belowMaxs[axis] = split - gap;
    link(1, buildLeafBrushNode(belowFirst, at - belowFirst, mins, belowMaxs, depth + 1));

    leafBrushNodes[size_t(n)].gap = gap;
    return n;
}

// Walks down the node tree: a box wholly in front of a plane goes to child 0, one wholly behind to
// child 1, and one spanning it recurses into child 0 and continues with child 1. For normal (1, 0,
// 0), distance 10 and a box spanning x 5..15, lowest is 5 and highest 15, so both sides are
// visited.
void CollisionWorld::Data::boxLeafnums(const Vec3& mins, const Vec3& maxs, int32_t node, LeafList& list) const {
    while (node >= 0) {
        const Node& n = nodes[size_t(node)];
        const Plane& p = planes[size_t(n.plane)];
        float lowest = 0.0f;
        float highest = 0.0f;
        for (int a = 0; a < 3; ++a) {
            // Picks per axis the box corner that gives the lowest and highest distance along the
            // normal.
            bool positive = p.normal[a] >= 0.0f;
            lowest += p.normal[a] * (positive ? mins[a] : maxs[a]);
            highest += p.normal[a] * (positive ? maxs[a] : mins[a]);
        }
        if (lowest >= p.distance) {
            node = n.children[0];
        } else if (highest < p.distance) {
            node = n.children[1];
        } else {
            boxLeafnums(mins, maxs, n.children[0], list);
            node = n.children[1];
        }
    }
    // The node is negative here, naming leaf -1 - node; leafs past kMaxLeafs are dropped without
    // notice.
    if (list.count < kMaxLeafs) list.leafs[size_t(list.count++)] = -1 - node;
}

}  // namespace tlm::game
