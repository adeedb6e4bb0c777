#pragma once

// The shot trace: the world, then the collision surfaces of script models, then (with a
// priority table) the hit boxes of posed bodies, each pass limited to the nearest hit so far.

#include "game/collision/collision_world.hpp"
#include "game/combat/hit_locations.hpp"

#include <cstdint>

namespace tlm::game {

class World;
struct Entity;

// The nearest hit from start to end; `outLocation` becomes the hit location of a hit box,
// else 0. Without a priority table bodies are hit as their clips.
TraceResult locationalTrace(World& world, const Vec3& start, const Vec3& end, uint32_t contentsMask,
                            const Entity* passEntity, const HitPriorities* priorities, int32_t& outLocation);

}  // namespace tlm::game
