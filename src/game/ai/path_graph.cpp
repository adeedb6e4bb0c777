/*
 * Builds a path node graph from a map lump and searches it. The constructor reads a version, then
 * a node count that must match the given positions, then each node's outgoing links, then a
 * run-length coded visibility table with one bit per ordered pair of distinct nodes. findPath is
 * an A* search that uses straight-line distance as its heuristic. nearestReachableNode is a greedy
 * best-first walk towards a point. Both searches keep their scratch state per call, so each works
 * on a const graph.
 */
#include "game/ai/path_graph.hpp"

#include "game/math.hpp"

#include "util/le.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace tlm::game {

namespace {

constexpr uint32_t kPathVersion = 8;

// Run-length coded visibility bytes into a table of `size` bytes.
std::string decodeVisibility(util::ByteCursor& in, size_t size) {
    std::string table(size, '\0');
    size_t at = 0;
    while (at < size) {
        const uint8_t c = in.u8();
        if (c < 128) {
            at += std::min<size_t>(c, size - at);
            if (at < size) table[at++] = static_cast<char>(in.u8());
        } else if (c < 255) {
            for (int n = 255 - c; n > 0 && at < size; --n) table[at++] = static_cast<char>(in.u8());
        }
    }
    return table;
}

}  // namespace

PathGraph::PathGraph(std::string_view lump, std::vector<Vec3> nodePositions) : positions(std::move(nodePositions)) {
    // An empty lump leaves one empty link list per position and no visibility bits, so links can
    // still be indexed by any node.
    if (lump.empty()) {
        links.resize(positions.size());
        return;
    }
    util::ByteCursor in(lump, "path data: truncated");
    const uint32_t version = in.u32();
    if (version != kPathVersion) throw std::runtime_error("path data: version " + std::to_string(version));
    // The lump stores the count as a signed 16-bit value, so a negative count is rejected before
    // it is compared with the positions.
    const int16_t count = in.i16();
    if (count < 0 || static_cast<size_t>(count) != positions.size())
        throw std::runtime_error("Path node count mismatch in bsp file (" + std::to_string(count) + " vs " +
                                 std::to_string(positions.size()) + " node entities)");
    const auto n = static_cast<uint16_t>(count);
    links.resize(n);
    for (auto& list : links) {
        // A negative link count reads no links for that node.
        const int16_t linkCount = in.i16();
        for (int16_t i = 0; i < linkCount; ++i) {
            const uint16_t target = in.u16();
            const float cost = in.f32();
            if (target >= n) throw std::runtime_error("path data: link target out of range");
            list.push_back({target, cost});
        }
    }
    // One bit per ordered pair of distinct nodes, rounded up to whole bytes. For example, 4 nodes
    // give 12 pairs and 2 bytes, while 0 or 1 node gives an empty table.
    const size_t pairs = size_t(n) * (n > 0 ? n - 1 : 0);
    visibility = decodeVisibility(in, (pairs + 7) / 8);
}

std::vector<int32_t> PathGraph::findPath(int32_t from, int32_t to) const {
    const auto count = static_cast<int64_t>(positions.size());
    if (from < 0 || to < 0 || from >= count || to >= count) return {};

    const Vec3& goal = positions[size_t(to)];
    struct Scratch {
        float g = std::numeric_limits<float>::infinity();
        int32_t parent = -1;
        float h = -1.0f;  // distance to the goal once known
    };
    std::vector<Scratch> nodes(positions.size());
    // The heuristic is computed only when first needed and cached in h, where −1 marks a value not
    // yet computed.
    const auto h = [&](size_t n) {
        if (nodes[n].h < 0.0f) nodes[n].h = distance(positions[n], goal);
        return nodes[n].h;
    };
    nodes[size_t(from)].g = 0.0f;

    // A binary min-heap: smallest f first, then the smaller node.
    struct Entry {
        float f;
        int32_t node;
    };
    // The comparator treats a larger f as later and breaks ties by node index, so entries with
    // equal f always pop in the same order.
    const auto later = [](const Entry& a, const Entry& b) { return a.f != b.f ? a.f > b.f : a.node > b.node; };
    std::vector<Entry> open;
    open.reserve(1024);
    open.push_back({h(size_t(from)), from});
    while (!open.empty()) {
        std::pop_heap(open.begin(), open.end(), later);
        const Entry top = open.back();
        open.pop_back();
        // The search stops when the goal is popped rather than when it is first pushed, so a
        // cheaper route found in between can still replace the goal's parent.
        if (top.node == to) break;
        const size_t n = size_t(top.node);
        const float gn = nodes[n].g;
        // Nodes are pushed again instead of being updated in the heap. An entry whose g part (f −
        // h) exceeds the node's current g is stale and is skipped.
        if (top.f - h(n) > gn + 0.001f) continue;
        for (const PathLink& link : links[n]) {
            // A negative cost counts as 0, so that no cycle can lower costs for ever.
            const float c = gn + std::max(link.cost, 0.0f);
            if (link.target >= nodes.size() || !(c < nodes[link.target].g)) continue;
            nodes[link.target].g = c;
            nodes[link.target].parent = top.node;
            open.push_back({c + h(link.target), int32_t(link.target)});
            std::push_heap(open.begin(), open.end(), later);
        }
    }

    // When from == to the result is just {from}. Otherwise a goal that never got a parent was not
    // reached.
    if (from != to && nodes[size_t(to)].parent == -1) return {};
    std::vector<int32_t> path;
    // Walks the parents back from the goal, stopping at from, then reverses the list so that it
    // runs from `from` to `to`.
    for (int32_t n = to; n != -1; n = n == from ? -1 : nodes[size_t(n)].parent) path.push_back(n);
    return {path.rbegin(), path.rend()};
}

int32_t nearestReachableNode(const PathGraph& graph, int32_t start, const Vec3& point, const PathLinkFilter& filter) {
    const auto count = static_cast<int64_t>(graph.positions.size());
    if (start < 0 || start >= count) return -1;

    struct Scratch {
        bool seen = false;
        float g = 0.0f;
        float h = 0.0f;
    };
    std::vector<Scratch> scratch(graph.positions.size());
    std::vector<int32_t> open{start};  // sorted by g + h
    scratch[size_t(start)].seen = true;
    int32_t best = start;
    // Distances are compared squared and in 2D; the height only limits which steps are allowed.
    float bestDistance = distance2dSquared(point, graph.positions[size_t(start)]);

    while (!open.empty()) {
        const int32_t current = open.front();
        open.erase(open.begin());
        const auto& links = graph.links[size_t(current)];
        for (size_t i = 0; i < links.size(); ++i) {
            const uint32_t target = links[i].target;
            // The filter receives the link's index in the current node's list, not the link's
            // target.
            if ((filter && filter(current, int32_t(i))) || target >= graph.positions.size()) continue;
            const Vec3& position = graph.positions[target];
            const float d2 = distance2dSquared(point, position);
            const float dz = position[2] - point[2];
            // A step is taken only to a node strictly nearer in 2D than the best so far and within
            // 80 units of the point's height (6400 is 80 squared). Every accepted node is
            // therefore a new best, and since no node can be accepted twice, the walk ends.
            if (!(d2 < bestDistance) || dz * dz > 6400.0f) continue;
            best = int32_t(target);
            bestDistance = d2;

            Scratch& s = scratch[target];
            // g sums link costs along the walk, and h is the node's 2D distance to the point, kept
            // from its first visit.
            const float c = scratch[size_t(current)].g + links[i].cost;
            if (s.seen && s.g <= c) continue;
            if (!s.seen) s.h = std::sqrt(d2);
            s.seen = true;
            s.g = c;
            // open is a vector kept sorted by g + h with linear insertion. The target is removed
            // first so that it appears in the list at most once.
            std::erase(open, int32_t(target));
            const float key = s.g + s.h;
            auto at = open.begin();
            while (at != open.end() && scratch[size_t(*at)].g + scratch[size_t(*at)].h < key) ++at;
            open.insert(at, int32_t(target));
        }
    }
    return best;
}

}  // namespace tlm::game
