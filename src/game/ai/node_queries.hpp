#pragma once

// The world's queries over its path nodes.

#include "game/collision/collision_world.hpp"

#include <cstdint>

namespace tlm::game {

class World;
struct PathGraph;

// The node whose graph position minimises dx² + dy² + 4·dz², the first on ties; -1 when the
// world has no nodes.
int32_t nearestNode(const World& world, const Vec3& point);
// True for one node; otherwise the visibility bit of the pair (lower node first), false
// beyond the table.
bool nodesSeeEachOther(const PathGraph& graph, int32_t a, int32_t b);

}  // namespace tlm::game
