#pragma once

// A vehicle's turret: the driving player's aim and fire, and the turret's turn towards its
// target within its arcs.

#include <stdexcept>
#include <string>

namespace tlm::game {

// Height of a rider's eye over his origin.
inline constexpr float kVehicleEyeHeight = 60.0f;

class World;
struct Entity;

// Thrown by the driver's aim when the vehicle's model lacks "tag_flash" or "tag_barrel".
struct MissingVehicleTag : std::runtime_error {
    explicit MissingVehicleTag(const std::string& tag) : std::runtime_error("Player vehicle has no " + tag) {}
};

// While the local player drives the vehicle: his aim point becomes the turret's target, a
// held trigger notifies "turret_fire" as often as `fireTime` allows, and the muzzle is checked
// for blocking. Throws MissingVehicleTag.
void vehiclePlayerAim(World& world, Entity& vehicle);

// Turns the turret one frame towards its target at the info's rate within its arcs, writes
// "$turretangles" and notifies "turret_on_target" and "turret_on_vistarget".
void updateVehicleTurret(World& world, Entity& vehicle);

}  // namespace tlm::game
