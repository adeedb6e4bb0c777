#pragma once

// The script built-ins of script vehicles, and the pose of a vehicle turned into a wreck.

#include <array>
#include <optional>

namespace tlm::game {

class World;
struct Entity;

// Surface type names by surface index.
inline constexpr std::array<const char*, 23> kSurfaceNames = {
    "none",  "bark",  "brick", "carpet",  "cloth",   "concrete", "dirt", "flesh", "foliage", "glass", "grass", "gravel",
    "ice",   "metal", "mud",   "paper",   "plaster", "rock",     "sand", "snow",  "water",   "wood",  "asphalt"};

// The last pose of a wrecked vehicle.
struct VehicleCorpsePose {
    float turretPitch = 0.0f;
    float turretYaw = 0.0f;
    float bodyPitch = 0.0f;
    float bodyRoll = 0.0f;
    float steer = 0.0f;
    float travel = 0.0f;
};

void registerVehicleBuiltins(World& world);

// The pose "freevehicle" left on the entity; none for a live vehicle or without turret angles.
std::optional<VehicleCorpsePose> corpseVehicle(const Entity& entity);

}  // namespace tlm::game
