#pragma once

// The world's queries over its path nodes.

#include "game/collision/collision_world.hpp"

#include <cstdint>

namespace tlm::game {

class World;

// The node whose graph position minimises dx² + dy² + 4·dz², the first on ties; -1 when the
// world has no nodes.
int32_t nearestNode(const World& world, const Vec3& point);

}  // namespace tlm::game
