#pragma once

// Collisions of a solid script vehicle: touching, hurting, carrying and crushing what its
// collision map overlaps after a move.

#include "game/math.hpp"

#include <cstdint>

namespace tlm::game {

class World;
struct Entity;

// After the vehicle moved from oldOrigin and oldAngles to where it stands: notifies "touch"
// on both sides for every live sentient and solid script mover inside its clip, hurts them,
// and carries the sentients along, crushing those that find no free place.
void vehicleTouch(World& world, Entity& vehicle, const Vec3& oldOrigin, const Vec3& oldAngles);

// Carries `pushed` along the vehicle's move and turn of this frame, to the nearest free
// place; false when there is none.
bool tryPushEntity(World& world, Entity& pushed, Entity& vehicle, const Vec3& moveDelta, const Vec3& angleDelta);

// The vehicle's collision damage to `other`, by its speed and how squarely it heads at it.
void vehicleTouchDamage(World& world, Entity& vehicle, Entity& other);

// The collision damage of a hit `m` square (1 head-on, 0.8 the least that hurts) at a free
// speed, in whole points: the product truncated, held in the 32-bit range (NaN gives 0).
int32_t collisionDamageAmount(float collisionDamage, float collisionSpeed, float freeSpeed, float m);

}  // namespace tlm::game
