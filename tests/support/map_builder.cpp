/*
 * Builds a map file from boxes, sloped brushes and triangle patches grouped into models, with
 * model 0 as the world. The builder calls only record definitions; writer() turns them into lumps
 * in one pass. That pass writes brush sides and planes, then each patch's vertices, edges,
 * triangles, borders, partitions and AABB tree, then a BSP tree over the world's brushes and patch
 * trees, optional drawable soups from brush faces, and each model's bounds. Writer gathers every
 * lump's bytes with running counts, so indices written into one lump point into another.
 * Whole-lump replacements are applied after generation and byte pokes after those, so pokes patch
 * the final bytes.
 */
#include "support/map_builder.hpp"

#include "support/bytes.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace tlm::test {

namespace {

// Brushes whose material contents have this bit get no drawable faces in writer().
constexpr uint32_t kTriggerContents = 0x40000000;

using D3 = std::array<double, 3>;

D3 sub(const D3& a, const D3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
D3 cross(const D3& a, const D3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
D3 scaled(const D3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
D3 unit(const D3& a) { return scaled(a, 1.0 / std::sqrt(dot(a, a))); }
D3 wide(const MapVec& v) { return {v[0], v[1], v[2]}; }

Bytes& vec(Bytes& b, const D3& v) { return b.f32(float(v[0])).f32(float(v[1])).f32(float(v[2])); }
Bytes& vec(Bytes& b, const MapVec& v) { return b.f32(v[0]).f32(v[1]).f32(v[2]); }

// A box starts inverted, so its first add sets both corners; empty() checks only x, which is
// enough because add updates all three axes together.
struct Box {
    MapVec mins{3.0e38f, 3.0e38f, 3.0e38f};
    MapVec maxs{-3.0e38f, -3.0e38f, -3.0e38f};
    void add(const MapVec& lo, const MapVec& hi) {
        for (int a = 0; a < 3; ++a) {
            mins[a] = std::min(mins[a], lo[a]);
            maxs[a] = std::max(maxs[a], hi[a]);
        }
    }
    bool empty() const { return mins[0] > maxs[0]; }
    // Boxes that meet only on a face still count as touching, since the comparisons are strict.
    bool touches(const Box& o) const {
        for (int a = 0; a < 3; ++a)
            if (maxs[a] < o.mins[a] || mins[a] > o.maxs[a]) return false;
        return true;
    }
};

// A leaf keeps its partition index in first with childCount 0; an inner node has childCount 2 and
// first is its first child, with the second right after it.
struct AabbNode {
    Box box;
    uint16_t material = 0;
    uint16_t childCount = 0;
    int32_t first = 0;
};

// The generated collision lumps.
struct Writer {
    Bytes planes, sides, brushes, nodes, leafs, leafBrushes, vertices, edges, triangles, borders, partitions,
        aabbs, models;
    int planeCount = 0;
    int vertexCount = 0;
    int edgeCount = 0;
    int triangleCount = 0;
    int borderCount = 0;
    int partitionCount = 0;
    int nodeCount = 0;
    int leafCount = 0;
    std::vector<AabbNode> trees;
    std::vector<Box> partitionBoxes;

    // Writes the normal and distance and returns the new plane's index.
    int plane(const D3& normal, double distance) {
        vec(planes, normal).f32(float(distance));
        return planeCount++;
    }
};

}  // namespace

// Material 0 is test/solid with contents 1, added before any material a test defines.
MapBuilder::MapBuilder() { material("test/solid", 1); }

// Returns the new material's index; the pair is stored as surface flags first and contents second.
int MapBuilder::material(std::string_view name, uint32_t contents, uint32_t surfaceFlags) {
    materials_.push_back({std::string(name), {surfaceFlags, contents}});
    return int(materials_.size() - 1);
}

MapBuilder& MapBuilder::box(MapVec mins, MapVec maxs, int material) { return brush(mins, maxs, {}, material); }

MapBuilder& MapBuilder::brush(MapVec mins, MapVec maxs, std::vector<MapPlane> sides, int material) {
    current().brushes.push_back({mins, maxs, std::move(sides), material});
    return *this;
}

// Six boxes of thickness t enclose the hollow mins..maxs: floor and ceiling span the full outer
// extent, the x walls the full outer y depth, and the y walls only the inner x span, so corners
// are not doubled. E.g. mins 0, maxs 100 and t 8 give a floor from (-8,-8,-8) to (108,108,0).
MapBuilder& MapBuilder::room(MapVec mins, MapVec maxs, float t, int material) {
    const MapVec lo{mins[0] - t, mins[1] - t, mins[2] - t};
    const MapVec hi{maxs[0] + t, maxs[1] + t, maxs[2] + t};
    box(lo, {hi[0], hi[1], mins[2]}, material);  // floor
    box({lo[0], lo[1], maxs[2]}, hi, material);  // ceiling
    box({lo[0], lo[1], mins[2]}, {mins[0], hi[1], maxs[2]}, material);
    box({maxs[0], lo[1], mins[2]}, {hi[0], hi[1], maxs[2]}, material);
    box({mins[0], lo[1], mins[2]}, {maxs[0], mins[1], maxs[2]}, material);
    return box({mins[0], maxs[1], mins[2]}, {maxs[0], hi[1], maxs[2]}, material);
}

// Step i spans depth i to i+1 along x, centred on origin y, and rises from origin z to (i+1) times
// height, so each step is a solid column; e.g. depth 16 and height 8 put step 2 from x+32 to x+48,
// up to z+24.
MapBuilder& MapBuilder::stairs(MapVec origin, int steps, float depth, float height, float width, int material) {
    for (int i = 0; i < steps; ++i)
        box({origin[0] + float(i) * depth, origin[1] - width / 2, origin[2]},
            {origin[0] + float(i + 1) * depth, origin[1] + width / 2, origin[2] + float(i + 1) * height}, material);
    return *this;
}

MapBuilder& MapBuilder::ramp(MapVec mins, MapVec maxs, int material) {
    // The extra side's normal is perpendicular to the xz diagonal from mins to maxs, so it cuts
    // the box into a slope rising toward +x. E.g. mins (0,_,0) and maxs (64,_,32) give normal
    // (-32,0,64) normalized, about (-0.447,0,0.894), and distance 0.
    D3 normal = unit({-(double(maxs[2]) - mins[2]), 0.0, double(maxs[0]) - mins[0]});
    double distance = normal[0] * mins[0] + normal[2] * mins[2];
    return brush(mins, maxs, {{{float(normal[0]), float(normal[1]), float(normal[2])}, float(distance)}}, material);
}

MapBuilder& MapBuilder::triangles(std::vector<MapVec> vertices, std::vector<std::array<int, 3>> corners, int material,
                                  std::vector<MapBorder> borders) {
    current().patches.push_back({std::move(vertices), std::move(corners), std::move(borders), material});
    return *this;
}

MapBuilder& MapBuilder::terrain(MapVec origin, int columns, int rows, float cell, std::vector<float> heights,
                                int material) {
    // A grid of columns by rows cells needs one height per corner, row by row; e.g. 2 by 1 cells
    // take 6 heights.
    if (heights.size() != size_t((columns + 1) * (rows + 1))) throw std::invalid_argument("terrain: height count");
    std::vector<MapVec> vertices;
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= columns; ++i)
            vertices.push_back({origin[0] + float(i) * cell, origin[1] + float(j) * cell,
                                origin[2] + heights[size_t(j * (columns + 1) + i)]});
    std::vector<std::array<int, 3>> corners;
    // Each cell is split along its v00-v11 diagonal; e.g. with 2 columns, cell (0,0) gives
    // triangles 0,1,4 and 0,4,3.
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            int v00 = j * (columns + 1) + i;
            int v10 = v00 + 1;
            int v01 = v00 + columns + 1;
            int v11 = v01 + 1;
            corners.push_back({v00, v10, v11});
            corners.push_back({v00, v11, v01});
        }
    return triangles(std::move(vertices), std::move(corners), material);
}

// open_ becomes the new model's index, and endModel sets it back to 0, the world.
int MapBuilder::beginModel() {
    models_.emplace_back();
    open_ = int(models_.size() - 1);
    return open_;
}

MapBuilder& MapBuilder::endModel() {
    open_ = 0;
    return *this;
}

MapBuilder& MapBuilder::drawableFaces(bool on) {
    drawable_ = on;
    return *this;
}

MapBuilder& MapBuilder::entities(std::string_view text) {
    entities_ = text;
    return *this;
}

MapBuilder& MapBuilder::paths(std::string_view bytes) {
    paths_ = bytes;
    return *this;
}

MapBuilder& MapBuilder::setLump(int lump, std::string bytes) {
    replaced_[lump] = std::move(bytes);
    return *this;
}

// Pokes are kept in order and applied after replacements, so where two overlap the later one wins.
MapBuilder& MapBuilder::poke(int lump, size_t offset, std::string_view bytes) {
    pokes_.push_back({lump, offset, std::string(bytes)});
    return *this;
}

MapBuilder& MapBuilder::pokeI32(int lump, size_t offset, int32_t value) {
    Bytes b;
    b.i32(value);
    return poke(lump, offset, b.str());
}

// At least one brush per leaf, so a zero or negative size still lets splitting end.
MapBuilder& MapBuilder::leafSize(int brushes) {
    leafSize_ = std::max(1, brushes);
    return *this;
}

MapBuilder& MapBuilder::partitionSize(int triangles) {
    // A partition's triangle count is stored in one byte, hence the cap of 255.
    partitionSize_ = std::clamp(triangles, 1, 255);
    return *this;
}

namespace {

// Edges, triangles, borders and partitions of one patch; returns its partitions.
std::vector<int> writePatch(Writer& w, const std::vector<MapVec>& vertices, const std::vector<std::array<int, 3>>& corners,
                            const std::vector<MapBorder>& borders, int partitionSize) {
    // Vertex indices written into triangles are absolute: firstVertex shifts the patch's own
    // corner indices into the shared vertex lump.
    const int firstVertex = w.vertexCount;
    for (const MapVec& v : vertices) vec(w.vertices.zeros(4), v);
    w.vertexCount += int(vertices.size());

    std::map<std::pair<int, int>, int> edgeOf;
    // Edges are shared within the patch by unordered vertex pair, so the diagonal of two triangles
    // in one cell is written once. Each record is four zero bytes, the origin, two axes across the
    // edge, its direction and its length.
    auto edge = [&](int a, int b) {
        auto key = std::minmax(a, b);
        auto found = edgeOf.find(key);
        if (found != edgeOf.end()) return found->second;
        D3 origin = wide(vertices[size_t(a)]);
        D3 along = sub(wide(vertices[size_t(b)]), origin);
        double length = std::sqrt(dot(along, along));
        D3 dir = scaled(along, 1.0 / length);
        // The helper axis is z unless the edge is nearly vertical, so the cross product never
        // collapses toward zero.
        D3 across = std::fabs(dir[2]) < 0.9 ? cross(dir, {0, 0, 1}) : cross(dir, {1, 0, 0});
        D3 axis0 = unit(across);
        D3 axis1 = cross(dir, axis0);
        vec(vec(vec(vec(w.edges.zeros(4), origin), axis0), axis1), dir).f32(float(length));
        edgeOf[key] = w.edgeCount;
        return w.edgeCount++;
    };

    const int firstTriangle = w.triangleCount;
    std::vector<Box> boxes;
    for (const auto& c : corners) {
        D3 v0 = wide(vertices[size_t(c[0])]), v1 = wide(vertices[size_t(c[1])]), v2 = wide(vertices[size_t(c[2])]);
        D3 e1 = sub(v1, v0), e2 = sub(v2, v0);
        // sNormal and tNormal are scaled so that sNormal·e1 = 1, sNormal·e2 = 0, tNormal·e2 = 1
        // and tNormal·e1 = 0; each is stored with its dot at v0, so a point's dot minus that value
        // gives its coordinate along e1 or e2.
        D3 n = unit(cross(e1, e2));
        D3 sAxis = cross(e2, n);
        D3 sNormal = scaled(sAxis, 1.0 / dot(e1, sAxis));
        D3 tAxis = cross(n, e1);
        D3 tNormal = scaled(tAxis, 1.0 / dot(e2, tAxis));
        vec(w.triangles, n).f32(float(dot(n, v0)));
        vec(w.triangles, sNormal).f32(float(dot(sNormal, v0)));
        vec(w.triangles, tNormal).f32(float(dot(tNormal, v0)));
        for (int k = 0; k < 3; ++k) w.triangles.i32(firstVertex + c[size_t(k)]);
        // Edge k lies opposite corner k.
        w.triangles.i32(edge(c[1], c[2])).i32(edge(c[2], c[0])).i32(edge(c[0], c[1]));
        ++w.triangleCount;
        Box b;
        for (int k : c) b.add(vertices[size_t(k)], vertices[size_t(k)]);
        boxes.push_back(b);
    }

    const int firstBorder = w.borderCount;
    for (const MapBorder& b : borders)
        w.borders.f32(b.normalX).f32(b.normalY).f32(b.distance).f32(b.heightBase).f32(b.heightSlope).f32(b.start).f32(
            b.length);
    w.borderCount += int(borders.size());

    std::vector<int> parts;
    // Consecutive triangles are grouped by partitionSize; e.g. 10 triangles with size 4 give
    // partitions of 4, 4 and 2, and every partition lists all of the patch's borders.
    for (size_t at = 0; at < corners.size(); at += size_t(partitionSize)) {
        size_t count = std::min(corners.size() - at, size_t(partitionSize));
        w.partitions.zeros(2).u8(uint8_t(count)).u8(uint8_t(borders.size()));
        w.partitions.i32(firstTriangle + int(at)).i32(firstBorder);
        Box b;
        for (size_t i = at; i < at + count; ++i) b.add(boxes[i].mins, boxes[i].maxs);
        w.partitionBoxes.push_back(b);
        parts.push_back(w.partitionCount++);
    }
    return parts;
}

// Fills tree node `index` over the partitions; children are appended in pairs.
void buildTree(Writer& w, int index, std::vector<int> parts, uint16_t material) {
    Box box;
    for (int p : parts) box.add(w.partitionBoxes[size_t(p)].mins, w.partitionBoxes[size_t(p)].maxs);
    w.trees[size_t(index)].box = box;
    w.trees[size_t(index)].material = material;
    // A single partition makes a leaf, with its partition index in first.
    if (parts.size() == 1) {
        w.trees[size_t(index)].first = parts[0];
        return;
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (box.maxs[a] - box.mins[a] > box.maxs[axis] - box.mins[axis]) axis = a;
    std::stable_sort(parts.begin(), parts.end(), [&](int a, int b) {
        const Box& x = w.partitionBoxes[size_t(a)];
        const Box& y = w.partitionBoxes[size_t(b)];
        return x.mins[axis] + x.maxs[axis] < y.mins[axis] + y.maxs[axis];
    });
    // The node is indexed again after resize, since resize may move the stored nodes.
    auto child = int(w.trees.size());
    w.trees.resize(w.trees.size() + 2);
    w.trees[size_t(index)].childCount = 2;
    w.trees[size_t(index)].first = child;
    auto half = parts.begin() + std::ptrdiff_t(parts.size() / 2);
    buildTree(w, child, {parts.begin(), half}, material);
    buildTree(w, child + 1, {half, parts.end()}, material);
}

struct BspInput {
    std::vector<Box> brushes;  // world brushes, by brush index
    std::vector<Box> roots;    // world terrain trees, by tree index
    int leafSize;
};

// Returns the child value of the subtree: a node index, or -1 - leaf.
int buildBsp(Writer& w, const BspInput& in, const Box& region, const std::vector<int>& brushes,
             const std::vector<int>& roots, int depth) {
    // The root always splits, so even an empty world has one node; below the root a region becomes
    // a leaf once it holds leafSize brushes or fewer, or at depth 24.
    const bool root = depth == 0;
    if (!root && (int(brushes.size()) <= in.leafSize || depth >= 24)) {
        w.leafs.zeros(8);
        int firstRoot = 0;
        int rootCount = 0;
        // A leaf names its terrain trees as one range from the lowest to the highest root it
        // touches, so roots in between are included even when they do not touch the region.
        if (!roots.empty()) {
            auto [lo, hi] = std::minmax_element(roots.begin(), roots.end());
            firstRoot = *lo;
            rootCount = *hi - *lo + 1;
        }
        w.leafs.u32(uint32_t(firstRoot)).u32(uint32_t(rootCount));
        // A leaf's brush list is appended to leafBrushes, and its first index is the current size
        // in 4-byte entries.
        w.leafs.i32(int32_t(w.leafBrushes.size() / 4)).i32(int32_t(brushes.size())).zeros(12);
        for (int b : brushes) w.leafBrushes.u32(uint32_t(b));
        // Leaf n is returned as -1 - n, so leaf 0 is -1 and node indices stay non-negative.
        return -1 - w.leafCount++;
    }

    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (region.maxs[a] - region.mins[a] > region.maxs[axis] - region.mins[axis]) axis = a;
    // The split is the median brush centre on the region's longest axis when it lies strictly
    // inside the region, and the region's middle otherwise; e.g. centres 10, 20 and 90 on a 0..100
    // axis split at 20.
    float split = (region.mins[axis] + region.maxs[axis]) / 2;
    if (!brushes.empty()) {
        std::vector<float> centres;
        for (int b : brushes) centres.push_back((in.brushes[size_t(b)].mins[axis] + in.brushes[size_t(b)].maxs[axis]) / 2);
        std::nth_element(centres.begin(), centres.begin() + std::ptrdiff_t(centres.size() / 2), centres.end());
        float median = centres[centres.size() / 2];
        if (median > region.mins[axis] && median < region.maxs[axis]) split = median;
    }

    Box front = region, back = region;
    front.mins[axis] = split;
    back.maxs[axis] = split;
    std::vector<int> frontBrushes, backBrushes, frontRoots, backRoots;
    // A brush reaching the split from either side goes to both children, so a brush that crosses
    // it is listed twice.
    for (int b : brushes) {
        if (in.brushes[size_t(b)].maxs[axis] >= split) frontBrushes.push_back(b);
        if (in.brushes[size_t(b)].mins[axis] <= split) backBrushes.push_back(b);
    }
    for (int r : roots) {
        if (in.roots[size_t(r)].touches(front)) frontRoots.push_back(r);
        if (in.roots[size_t(r)].touches(back)) backRoots.push_back(r);
    }
    // When every brush straddles the split, another split would divide nothing, so depth 24 forces
    // a leaf at once.
    if (!root && frontBrushes.size() == brushes.size() && backBrushes.size() == brushes.size())
        return buildBsp(w, in, region, brushes, roots, 24);

    // The node takes its number before its children, so parents come before children; both child
    // fields are written as zero and set after the subtrees return.
    int node = w.nodeCount++;
    D3 normal{0, 0, 0};
    normal[size_t(axis)] = 1.0;
    int plane = w.plane(normal, split);
    size_t at = w.nodes.size();
    w.nodes.i32(plane).i32(0).i32(0).zeros(24);
    int child0 = buildBsp(w, in, front, frontBrushes, frontRoots, depth + 1);
    int child1 = buildBsp(w, in, back, backBrushes, backRoots, depth + 1);
    w.nodes.putU32At(at + 4, uint32_t(child0));
    w.nodes.putU32At(at + 8, uint32_t(child1));
    return node;
}

// A brush as planes n . p <= d: the six axial ones, then its extra sides.
std::vector<std::pair<D3, double>> brushPlanes(const MapVec& mins, const MapVec& maxs, const std::vector<MapPlane>& sides) {
    std::vector<std::pair<D3, double>> planes;
    for (size_t a = 0; a < 3; ++a) {
        D3 n{0, 0, 0};
        n[a] = -1;
        planes.emplace_back(n, -double(mins[a]));
        n[a] = 1;
        planes.emplace_back(n, double(maxs[a]));
    }
    for (const MapPlane& side : sides) planes.emplace_back(unit(wide(side.normal)), double(side.distance) / std::sqrt(dot(wide(side.normal), wide(side.normal))));
    return planes;
}

// The face of plane i: a large square on the plane, counter-clockwise about its normal,
// cut by every other plane.
std::vector<D3> brushFace(const std::vector<std::pair<D3, double>>& planes, size_t i) {
    // The face starts as a square 2e5 units wide, centred on the plane's closest point to the
    // origin. Each other plane clips it, keeping points with n·p - d <= 1e-6 and adding crossing
    // points, then near-duplicate points are dropped. A face left with fewer than three points
    // means the plane does not bound the brush.
    const auto& [n, d] = planes[i];
    const D3 up = std::abs(n[2]) < 0.9 ? D3{0, 0, 1} : D3{1, 0, 0};
    // u = up × n and v = n × u, so the corners listed in the order (-1,-1), (1,-1), (1,1), (-1,1)
    // run counter-clockwise about n.
    const D3 u = unit(cross(up, n));
    const D3 v = cross(n, u);
    const D3 c = scaled(n, d);
    constexpr double kSize = 1.0e5;
    auto at = [&](double su, double sv) {
        return D3{c[0] + (u[0] * su + v[0] * sv) * kSize, c[1] + (u[1] * su + v[1] * sv) * kSize,
                  c[2] + (u[2] * su + v[2] * sv) * kSize};
    };
    std::vector<D3> poly{at(-1, -1), at(1, -1), at(1, 1), at(-1, 1)};
    for (size_t j = 0; j < planes.size() && poly.size() >= 3; ++j) {
        if (j == i) continue;
        const auto& [cn, cd] = planes[j];
        std::vector<D3> kept;
        for (size_t k = 0; k < poly.size(); ++k) {
            const D3& a = poly[k];
            const D3& b = poly[(k + 1) % poly.size()];
            const double da = dot(cn, a) - cd, db = dot(cn, b) - cd;
            if (da <= 1e-6) kept.push_back(a);
            if ((da < -1e-6 && db > 1e-6) || (da > 1e-6 && db < -1e-6)) {
                const double t = da / (da - db);
                kept.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t});
            }
        }
        poly.clear();
        for (const D3& p : kept)
            if (poly.empty() || dot(sub(p, poly.back()), sub(p, poly.back())) > 1e-8) poly.push_back(p);
        if (poly.size() > 1 && dot(sub(poly.front(), poly.back()), sub(poly.front(), poly.back())) <= 1e-8)
            poly.pop_back();
    }
    return poly;
}

// One face as a soup: a triangle fan wound clockwise seen from outside the brush.
void addFaceSoup(BspWriter& out, const std::vector<D3>& poly, const D3& n, int material) {
    // The normal's largest axis is dropped, and the other two axes give uv at 1/64 scale and set
    // the tangent and binormal.
    const size_t axis = std::abs(n[2]) >= std::abs(n[0]) && std::abs(n[2]) >= std::abs(n[1]) ? 2
                        : std::abs(n[0]) >= std::abs(n[1])                                  ? 0
                                                                                            : 1;
    const size_t su = axis == 0 ? 1 : 0, sv = axis == 2 ? 1 : 2;
    std::vector<assets::BspVertex> vertices;
    // Walking the counter-clockwise face backwards gives the clockwise winding.
    for (auto p = poly.rbegin(); p != poly.rend(); ++p) {
        assets::BspVertex v;
        v.position = {float((*p)[0]), float((*p)[1]), float((*p)[2])};
        v.normal = {float(n[0]), float(n[1]), float(n[2])};
        v.color = {255, 255, 255, 255};
        v.uv = {float((*p)[su] / 64.0), float((*p)[sv] / 64.0)};
        v.tangent[su] = 1.0f;
        v.binormal[sv] = 1.0f;
        vertices.push_back(v);
    }
    std::vector<uint16_t> indices;
    // A fan from vertex 0, so n vertices make n - 2 triangles.
    for (size_t k = 1; k + 1 < vertices.size(); ++k) indices.insert(indices.end(), {0, uint16_t(k), uint16_t(k + 1)});
    out.addSoup(uint16_t(material), vertices, indices, 0xFFFF);
}

}  // namespace

// Materials go in first, so material indices in brushes and soups follow the builder's order.
BspWriter MapBuilder::writer() const {
    BspWriter out;
    for (const auto& [name, flags] : materials_) out.addMaterial(name, flags.first, flags.second);

    Writer w;
    // Brushes: the world's, then each model's.
    std::vector<int> firstBrush;
    std::vector<Box> worldBrushBoxes;
    std::vector<Box> modelBoxes(models_.size());
    int brushCount = 0;
    for (size_t m = 0; m < models_.size(); ++m) {
        firstBrush.push_back(brushCount);
        for (const BrushDef& b : models_[m].brushes) {
            // Each brush record holds its side count, six axial sides plus any extras, and its
            // material; axial sides are written as a min and a max distance per axis, extra sides
            // as plane indices.
            w.brushes.i16(int16_t(6 + b.sides.size())).i16(int16_t(b.material));
            for (int a = 0; a < 3; ++a) {
                w.sides.f32(b.mins[size_t(a)]).i32(b.material);
                w.sides.f32(b.maxs[size_t(a)]).i32(b.material);
            }
            for (const MapPlane& side : b.sides) w.sides.i32(w.plane(wide(side.normal), side.distance)).i32(b.material);
            Box box;
            box.add(b.mins, b.maxs);
            // Only model 0's brushes feed the BSP, while every model's brushes grow that model's
            // bounds.
            if (m == 0) worldBrushBoxes.push_back(box);
            modelBoxes[m].add(b.mins, b.maxs);
            ++brushCount;
        }
    }

    // Terrain: every patch's root tree first, in model order, so that ranges are contiguous.
    std::vector<int> firstRoot;
    int rootCount = 0;
    for (const ModelDef& m : models_) {
        firstRoot.push_back(rootCount);
        rootCount += int(m.patches.size());
    }
    // All root trees take indices 0 to rootCount-1 before any child is appended; e.g. a world with
    // two patches and model 1 with one gives roots 0 and 1 to the world and 2 to model 1.
    w.trees.resize(size_t(rootCount));
    std::vector<Box> worldRoots;
    for (size_t m = 0, root = 0; m < models_.size(); ++m)
        for (const PatchDef& p : models_[m].patches) {
            std::vector<int> parts = writePatch(w, p.vertices, p.corners, p.borders, partitionSize_);
            buildTree(w, int(root), parts, uint16_t(p.material));
            const Box& box = w.trees[root].box;
            if (m == 0) worldRoots.push_back(box);
            modelBoxes[m].add(box.mins, box.maxs);
            ++root;
        }
    for (const AabbNode& t : w.trees) {
        D3 centre, half;
        for (int a = 0; a < 3; ++a) {
            centre[size_t(a)] = (double(t.box.mins[size_t(a)]) + t.box.maxs[size_t(a)]) / 2;
            // Half extents get 1 extra unit on each axis.
            half[size_t(a)] = (double(t.box.maxs[size_t(a)]) - t.box.mins[size_t(a)]) / 2 + 1.0;
        }
        vec(vec(w.aabbs, centre), half).u16(t.material).u16(t.childCount).i32(t.first);
    }

    // The world's BSP tree over its brushes and terrain.
    Box region = modelBoxes[0];
    // An empty world still gets a 128-unit box, and every region then grows by 64 units each way,
    // so world brushes and terrain lie strictly inside it.
    if (region.empty()) region.add({-64, -64, -64}, {64, 64, 64});
    region.add({region.mins[0] - 64, region.mins[1] - 64, region.mins[2] - 64},
               {region.maxs[0] + 64, region.maxs[1] + 64, region.maxs[2] + 64});
    BspInput in{worldBrushBoxes, worldRoots, leafSize_};
    std::vector<int> allBrushes(worldBrushBoxes.size()), allRoots(worldRoots.size());
    for (size_t i = 0; i < allBrushes.size(); ++i) allBrushes[i] = int(i);
    for (size_t i = 0; i < allRoots.size(); ++i) allRoots[i] = int(i);
    buildBsp(w, in, region, allBrushes, allRoots, 0);

    std::vector<std::pair<int32_t, int32_t>> modelSoups(models_.size(), {0, 0});
    // Each model's soups form one range starting at the current soup count; without drawableFaces
    // every model gets (0, 0).
    for (size_t m = 0; drawable_ && m < models_.size(); ++m) {
        modelSoups[m].first = int32_t(out.lump(assets::kLumpTriangleSoups).size() / assets::kBspSoupSize);
        for (const BrushDef& b : models_[m].brushes) {
            // at() throws on a material index the builder never handed out.
            if (materials_.at(size_t(b.material)).second.second & kTriggerContents) continue;  // not drawn
            const auto planes = brushPlanes(b.mins, b.maxs, b.sides);
            for (size_t i = 0; i < planes.size(); ++i) {
                const std::vector<D3> face = brushFace(planes, i);
                if (face.size() < 3) continue;
                addFaceSoup(out, face, planes[i].first, b.material);
                ++modelSoups[m].second;
            }
        }
    }
    for (size_t m = 0; m < models_.size(); ++m) {
        Box box = modelBoxes[m];
        // A model with no brushes or patches gets a zero box instead of the inverted one.
        if (box.empty()) box = Box{{0, 0, 0}, {0, 0, 0}};
        vec(vec(w.models, box.mins), box.maxs).i32(modelSoups[m].first).i32(modelSoups[m].second);
        w.models.u32(uint32_t(firstRoot[m])).u32(uint32_t(models_[m].patches.size()));
        w.models.i32(firstBrush[m]).i32(int32_t(models_[m].brushes.size()));
    }

    out.setLump(4, w.planes.str()).setLump(5, w.sides.str()).setLump(6, w.brushes.str());
    out.setLump(25, w.nodes.str()).setLump(26, w.leafs.str()).setLump(27, w.leafBrushes.str());
    out.setLump(29, w.vertices.str()).setLump(30, w.edges.str()).setLump(31, w.triangles.str());
    out.setLump(32, w.borders.str()).setLump(33, w.partitions.str()).setLump(34, w.aabbs.str());
    out.setLump(35, w.models.str()).setEntities(entities_).setLump(38, paths_);
    // Replacements overwrite any generated lump with the same index.
    for (const auto& [lump, bytes] : replaced_) out.setLump(lump, bytes);
    for (const Poke& p : pokes_) {
        std::string bytes = out.lump(p.lump);
        // A poke must fit inside the lump as it stands after replacements; it cannot extend it.
        if (p.offset + p.bytes.size() > bytes.size()) throw std::out_of_range("MapBuilder: poke past the lump");
        bytes.replace(p.offset, p.bytes.size(), p.bytes);
        out.setLump(p.lump, bytes);
    }
    return out;
}

// world reads file, so this initializer order depends on file being declared before world.
CollisionMap::CollisionMap(const MapBuilder& map) : file(map.build()), world(assets::D3dBsp(file)) {}

}  // namespace tlm::test
