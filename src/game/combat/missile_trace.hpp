#pragma once

// The flight trace of rockets and grenades: a shot trace that splashes through water.

#include "game/collision/collision_world.hpp"
#include "game/math.hpp"

#include <cstdint>

namespace tlm::game {

class World;

// Surface type of a trace: bits 20 to 24 of its surface flags.
inline int32_t surfaceTypeOf(const TraceResult& trace) { return static_cast<int32_t>((trace.surfaceFlags >> 20) & 31u); }

// The nearest hit from start to end, skipping entity `pass` (-1 for none). A projectile
// climbing or falling faster than 30 units/s that enters water from outside splashes there
// and flies on through it.
TraceResult missileTrace(World& world, const Vec3& start, const Vec3& end, uint32_t mask, int32_t pass,
                         const Vec3& velocity);

}  // namespace tlm::game
