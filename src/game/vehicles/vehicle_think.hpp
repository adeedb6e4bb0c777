#pragma once

// Vehicle state and think: the accessor every vehicle built-in goes through, the per-frame
// think of a script vehicle, its first think and body jolts.

#include "game/math.hpp"
#include "game/vehicles/vehicles_state.hpp"

namespace tlm::script {
class Value;
}

namespace tlm::game {

class World;
struct Entity;

// The state of the script vehicle that `value` holds, made on first use with the info of its
// "vehicletype". Throws "not an entity", "entity <n> is not a script_vehicle", and
// MissingVehicleInfo once for a vehicle whose info cannot load (the state stays, without
// info).
VehicleState& vehicleState(World& world, const script::Value& value);

// One frame of a live script vehicle; returns at once for other entities. A vehicle whose
// info cannot load prints that once and goes on without info.
void thinkVehicle(World& world, Entity& entity);

// The one-time set-up of a ground vehicle: started, and its wheel radius.
void vehicleFirstThink(World& world, Entity& vehicle, const Vec3& oldAngles);

// Starts a one-second body jolt from the direction `dir`; until it ends, free driving is
// held to `speedFraction` of the current speed and to `accel`.
void vehicleJolt(World& world, Entity& vehicle, const Vec3& dir, float amount, float speedFraction, float accel);

// The offset of a wheel tag at model position w: pulled in to boundRadius - 2 for a driven
// vehicle off its path, else w.
Vec3 wheelOffset(const VehicleState& state, const Vec3& w);

}  // namespace tlm::game
