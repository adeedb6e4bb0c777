#pragma once

// Rockets: entities of class "rocket" that fly straight at their weapon's speed, may wobble
// off course, strike what they meet and explode with splash damage, or explode in the air
// 30 s after launch. Their flight uses the projectile trace of missile_trace.hpp.

#include "game/collision/collision_world.hpp"
#include "game/combat/combat_state.hpp"
#include "game/combat/missile_trace.hpp"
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
RocketState* rocketStateOf(World& world, const Entity& e);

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
// Drops freed entities from the projectile lists, keeping the others' order.
void pruneMissiles(World& world);
// The rocket half: freed rockets leave rocketList and their records go.
void pruneRockets(World& world);

}  // namespace tlm::game
