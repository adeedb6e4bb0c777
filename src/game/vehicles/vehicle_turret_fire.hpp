#pragma once

// A script vehicle's turret under script control: its target and its fire.

#include "game/vehicles/vehicles_state.hpp"

#include <array>

namespace tlm::script {
class Value;
struct CallContext;
}

namespace tlm::game {

class World;
struct Entity;

// The muzzle tags: a single barrel fires the first; a quad barrel the first two and the last
// two in turn.
inline constexpr std::array<const char*, 4> flash = {"tag_flash", "tag_flash_11", "tag_flash_2", "tag_flash_22"};

// The state of the vehicle `self` holds; throws unless its "health" is a number above 0.
VehicleState& requireLiveVehicle(World& world, const script::Value& self);

// "setturrettargetvec", "setturrettargetent", "clearturrettarget" and "fireturret".
script::Value setTurretTargetVec(World& world, script::CallContext& call);
script::Value setTurretTargetEnt(World& world, script::CallContext& call);
script::Value clearTurretTarget(World& world, script::CallContext& call);
script::Value fireTurret(World& world, script::CallContext& call);

// One shot of the vehicle's turret from each barrel that fires next, as "fireturret" fires.
void fireVehicleTurret(World& world, Entity& vehicle);

}  // namespace tlm::game
