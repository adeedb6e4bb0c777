#pragma once

// The graph of a map's path nodes: links with costs read from the map's path lump, the
// node-pair visibility table, and the searches over it. The bots run the same searches on
// their navigation graph.

#include "game/math.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {

// A directed link. The lump stores the target in 16 bits; it is held in 32 so that larger
// graphs convert without wrapping.
struct PathLink {
    uint32_t target = 0;
    float cost = 0.0f;
};

struct PathGraph {
    std::vector<Vec3> positions;              // one per node, in node order
    std::vector<std::vector<PathLink>> links;  // outgoing links per node, in lump order
    std::string visibility;                   // node-pair bits; empty when the lump has none

    PathGraph() = default;
    // Takes over the positions and reads the lump; an empty lump gives nodes without links.
    // Throws std::runtime_error "path data: truncated", "path data: version <v>", the node
    // count mismatch message or "path data: link target out of range".
    PathGraph(std::string_view lump, std::vector<Vec3> nodePositions);

    // A* over the link costs: the nodes from `from` to `to` inclusive; empty when either is
    // not a node or `to` cannot be reached.
    std::vector<int32_t> findPath(int32_t from, int32_t to) const;
};

// Returns true to skip the link with that index in the node's list.
using PathLinkFilter = std::function<bool(int32_t node, int32_t link)>;

// The node nearest to the point (2D) reached from `start` by steps that each get closer and
// stay within 80 units of the point's height; `start` when none does, -1 for a bad start.
int32_t nearestReachableNode(const PathGraph& graph, int32_t start, const Vec3& point, const PathLinkFilter& filter);

}  // namespace tlm::game
