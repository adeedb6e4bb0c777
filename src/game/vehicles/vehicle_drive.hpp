#pragma once

// Free driving of a script vehicle by the local player's input, and the alignment of a
// vehicle's body to the ground under its wheels.

#include "game/math.hpp"

namespace tlm::game {

class World;
struct Entity;

// One frame of free driving from where the vehicle stood at the start of its think: the
// driver's command through the drive physics, then the ground alignment and the engine blend.
void vehicleFreeMove(World& world, Entity& vehicle, const Vec3& oldOrigin, const Vec3& oldAngles);

// Drops the wheels of a 4-wheel vehicle or a tank from height `z` onto the ground and tilts
// the proposed `angles` towards the plane of the wheels, from `oldAngles`; a path vehicle or
// one without a driver also gets its origin on that plane. `smooth` lets the wheels fall
// with their suspension instead of landing at once. A model lacking a wheel tag prints that
// and changes nothing.
void alignVehicleToGround(World& world, Entity& vehicle, Vec3& origin, Vec3& angles, float z, const Vec3& oldAngles,
                          bool smooth);

}  // namespace tlm::game
