/*
 * Implements the navigation graph's spatial index and its queries, plus helpers that find a floor
 * point, pick a spawn's node and build traversal input. buildIndex buckets node indices into grid
 * cells keyed by rounded column and row. within and nearest turn a radius into a cell range, visit
 * its nodes through forEachNode and measure each with a squared distance whose height counts
 * double. buildIndex must run after the nodes change, because both queries return nothing while
 * cells is empty. seedNode drops a spawn to the floor, then tries within's candidates and falls
 * back to nearest.
 */
#include "game/bots/nav_graph.hpp"

#include "game/ai/path_graph.hpp"
#include "game/math.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tlm::game {

namespace {

constexpr float kSeedRadius = 160.0f;
constexpr float kSeedMaxHeight = 40.0f;
constexpr float kFloorDepth = 256.0f;
// The box that tests the way from a spawn's floor point to a node, clear of low steps.
constexpr Vec3 kSeedMins{-15.0f, -15.0f, 18.0f};
constexpr Vec3 kSeedMaxs{15.0f, 15.0f, 40.0f};

// q rounded half away from zero, held to the 32 bits that a cell key keeps of it (NaN: 0).
int64_t roundCell(float q) {
    // Clamping keeps llround's result inside int32, so the low 32 bits of a key hold the row
    // exactly. NaN is the only value unequal to itself.
    constexpr float kLimit = 2147483520.0f;  // the largest float below 2^31
    if (!(q == q)) return 0;
    return std::llround(std::clamp(q, -kLimit, kLimit));
}

// The cell range of a query around a position.
struct CellRange {
    int64_t x0, x1, y0, y1;
};

CellRange cellRange(const NavGraph& g, const Vec3& p, float radius) {
    // A cap of 2^32 cells still reaches every column and row a key can hold.
    constexpr int64_t kMaxReach = int64_t{1} << 32;  // every cell a key can hold
    const float cells = std::ceil(radius / g.step);
    // n is the half-width in cells. For radius 40 and step 16, ceil(2.5) = 3, so 7×7 cells are
    // scanned. A radius of zero, a negative radius or NaN still scans one cell around the
    // position.
    const int64_t n = cells >= 1.0f ? std::min(roundCell(cells), kMaxReach) : 1;
    const int64_t cx = roundCell((p[0] - g.originX) / g.step);
    const int64_t cy = roundCell((p[1] - g.originY) / g.step);
    return {cx - n, cx + n, cy - n, cy + n};
}

// Calls f(node) for every indexed node of the range: rows low to high, columns low to high.
template <typename F>
void forEachNode(const NavGraph& g, const CellRange& r, F&& f) {
    const auto visit = [&](const std::vector<int32_t>& nodes) {
        for (int32_t node : nodes) {
            // Indices outside nodes, left by an index that is out of date, are skipped.
            if (node >= 0 && size_t(node) < g.nodes.size()) f(node);
        }
    };
    // A range of more cells than the index holds (a tiny step or a huge radius) takes the
    // index's cells in range instead, in the same order.
    const double rangeCells = (double(r.x1 - r.x0) + 1.0) * (double(r.y1 - r.y0) + 1.0);
    // The cell count is computed in double so that huge ranges cannot overflow.
    if (rangeCells > double(g.cells.size())) {
        struct Cell {
            int64_t y, x;
            const std::vector<int32_t>* nodes;
        };
        std::vector<Cell> inRange;
        for (const auto& [key, nodes] : g.cells) {
            // The arithmetic shift restores a signed column. The low half is reinterpreted as
            // int32 to restore a negative row.
            const int64_t x = key >> 32, y = static_cast<int32_t>(key & 0xFFFFFFFF);
            if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1) inRange.push_back({y, x, &nodes});
        }
        // Sorting by row, then column, matches the direct loop's order, so nearest's "first met"
        // tie rule is the same on both paths.
        std::sort(inRange.begin(), inRange.end(),
                  [](const Cell& a, const Cell& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        for (const Cell& cell : inRange) visit(*cell.nodes);
        return;
    }
    for (int64_t y = r.y0; y <= r.y1; ++y) {
        for (int64_t x = r.x0; x <= r.x1; ++x) {
            const auto cell = g.cells.find(navCellKey(x, y));
            if (cell != g.cells.end()) visit(cell->second);
        }
    }
}

}  // namespace

int64_t navCellKey(int64_t column, int64_t row) {
    // The column is shifted as unsigned to avoid shifting a negative value. The row goes through
    // uint32 so that a negative row does not sign-extend into the column bits: column 1, row -1
    // gives 0x00000001FFFFFFFF.
    return static_cast<int64_t>((static_cast<uint64_t>(column) << 32) | static_cast<uint32_t>(row));
}

int64_t NavGraph::cellKey(const Vec3& position) const {
    return navCellKey(roundCell((position[0] - originX) / step), roundCell((position[1] - originY) / step));
}

void NavGraph::buildIndex() {
    cells.clear();
    // Nodes are appended in index order, which keeps each cell's list ascending.
    for (size_t i = 0; i < nodes.size(); ++i) cells[cellKey(nodes[i])].push_back(int32_t(i));
}

std::vector<int32_t> NavGraph::within(const Vec3& position, float radius) const {
    if (cells.empty()) return {};
    const float limit = radius * radius;
    std::vector<std::pair<float, int32_t>> found;
    forEachNode(*this, cellRange(*this, position, radius), [&](int32_t node) {
        const float d = distanceSquaredHeightDoubled(nodes[size_t(node)], position);
        if (d < limit) found.emplace_back(d, node);
    });
    // Pairs sort by distance, then by node index, which gives the nearest-first, ties-by-index
    // order.
    std::sort(found.begin(), found.end());
    std::vector<int32_t> out;
    out.reserve(found.size());
    for (const auto& entry : found) out.push_back(entry.second);
    return out;
}

int32_t NavGraph::nearest(const Vec3& position, float radius, bool primaryOnly) const {
    if (cells.empty()) return -1;
    int32_t best = -1;
    float bestDistance = radius * radius;
    forEachNode(*this, cellRange(*this, position, radius), [&](int32_t node) {
        // Primary nodes come first, so any index at or above primaryCount is secondary.
        if (primaryOnly && uint64_t(node) >= primaryCount) return;
        const float d = distanceSquaredHeightDoubled(nodes[size_t(node)], position);
        // Starting from radius² with a strict comparison keeps results strictly within the radius
        // and keeps the first node met on ties.
        if (d < bestDistance) {
            best = node;
            bestDistance = d;
        }
    });
    return best;
}

PathGraph NavGraph::toPathGraph() const {
    PathGraph out;
    out.positions = nodes;
    out.links.resize(links.size());
    for (size_t i = 0; i < links.size(); ++i) {
        out.links[i].reserve(links[i].size());
        for (const NavLink& link : links[i]) out.links[i].push_back({link.target, link.cost});
    }
    return out;
}

Vec3 navDropToFloor(const CollisionWorld& collision, const Vec3& position) {
    // The trace starts one unit up so that a box resting on the floor does not start inside it. A
    // trace that hits nothing, or starts in solid, returns the input position unchanged.
    const Vec3 start{position[0], position[1], position[2] + 1.0f};
    const Vec3 end{position[0], position[1], position[2] - kFloorDepth};
    const TraceResult r = collision.trace(start, end, kBoxMins, kBoxMaxs, kNavClipMask, -1, true, false);
    return r.fraction < 1.0f && !r.startSolid ? r.endPos : position;
}

int32_t seedNode(const CollisionWorld& collision, const NavGraph& graph, const Vec3& position) {
    const Vec3 p = navDropToFloor(collision, position);
    const Vec3 from{p[0], p[1], p[2] + 1.0f};
    // Candidates come nearest first. The trace target sits at the higher of the two heights, so
    // the sweep runs level toward a lower node and rises toward a higher one.
    for (int32_t i : graph.within(p, kSeedRadius)) {
        const Vec3& node = graph.nodes[size_t(i)];
        if (std::fabs(node[2] - p[2]) > kSeedMaxHeight) continue;
        const Vec3 to{node[0], node[1], std::max(node[2], p[2]) + 1.0f};
        const TraceResult r = collision.trace(from, to, kSeedMins, kSeedMaxs, kNavClipMask, -1, true, false);
        if (r.fraction >= 1.0f && !r.startSolid) return i;
    }
    return graph.nearest(p, kSeedRadius, false);
}

PlayerInput navTraverseInput(const NavLink& link, float fromZ, float toZ, const PlayerState& state, bool starting) {
    PlayerInput input;
    input.forward = 1.0f;
    input.yaw = link.yaw;
    input.pitch = -60.0f;
    // Going down a ladder, the player backs off while on the ladder or the ground and moves
    // forward while airborne.
    if ((link.kind & kNavLadder) && fromZ > toZ) {
        input.forward = state.onLadder || state.onGround ? -1.0f : 1.0f;
    } else if (link.kind & kNavJump) {
        // Jump is held on the first frame, in the air and while mantling. It is released only on
        // the ground after the start.
        input.jump = starting || !state.onGround || state.mantling;
    } else if (link.kind & kNavMantle) {
        input.jump = (state.mantleFlags & 8) != 0;  // a mantle is available
    }
    return input;
}

}  // namespace tlm::game
