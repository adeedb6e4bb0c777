#pragma once

// Rockets: entities of class "rocket" that fly straight at their weapon's speed, may wobble
// off course, strike what they meet and explode with splash damage, or explode in the air
// 30 s after launch. Also the projectile trace that rockets and grenades share, with its
// water splash, and the pruning of the projectile lists.

#include "game/collision/collision_world.hpp"
#include "game/combat/combat_state.hpp"
#include "game/math.hpp"

#include <cstdint>
#include <string>

namespace tlm::game {

class World;
struct Entity;

// Contents a rocket's flight stops at.
inline constexpr uint32_t kMissileMask = 0x0280E891u;
// A rocket explodes in the air this long after launch (ms).
inline constexpr int64_t kRocketLifeMs = 30000;

// The rocket record of an entity, or null.
RocketState* rocketState(World& world, const Entity& e);

// Launches a rocket of the weapon from origin along `direction` (a unit vector: it is scaled
// by the speed as it is). `owner` may be null.
Entity* spawnRocket(World& world, Entity* owner, const std::string& weapon, const Vec3& origin, const Vec3& direction);
// One frame of a rocket.
void runRocket(World& world, Entity& rocket);
// The rocket struck what the trace hit: direct damage, then, unless the weapon says not to,
// the explosion with splash that spares the struck entity. Frees the rocket.
void rocketImpact(World& world, Entity& rocket, const TraceResult& trace);
// Turns the rocket off course by up to the weapon's angle once its wobble time has come.
void destabilizeRocket(World& world, Entity& rocket);
// Rebuilds the rocket's danger record from its flight.
void rocketAiSync(World& world, Entity& rocket);
// Sound and effects of a rocket's explosion; `flag` marks an explosion on a model.
void missileExplosionEvent(World& world, const std::string& weapon, const Vec3& position, const Vec3& direction,
                           int32_t surfaceType, bool flag);
// The trace of a projectile; `pass` is an entity number to skip or -1. A projectile climbing
// or falling faster than 30 units/s splashes when it enters water, then goes on through.
TraceResult missileTrace(World& world, const Vec3& start, const Vec3& end, uint32_t mask, int32_t pass,
                         const Vec3& velocity);
// Drops freed entities from the projectile lists, keeping the others' order.
void pruneMissiles(World& world);

// Surface type of a trace: bits 20 to 24 of its surface flags.
inline int32_t traceSurfaceType(const TraceResult& trace) {
    return static_cast<int32_t>((trace.surfaceFlags >> 20) & 31u);
}

}  // namespace tlm::game
