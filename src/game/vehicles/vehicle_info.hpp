#pragma once

// Vehicle info files: the parser (pure), the World's cache with its fallback to
// "defaultvehicle", and the damage filter.

#include "game/vehicles/vehicles_state.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tlm::game {

class World;

// Thrown when "defaultvehicle" itself has no usable info file.
struct MissingVehicleInfo : std::runtime_error {
    MissingVehicleInfo() : std::runtime_error("Cannot find vehicle info for 'defaultvehicle'") {}
};

// The info that a file's text describes; none when it does not begin with "VEHICLEFILE".
// `name` is left empty.
std::optional<VehicleInfo> parseVehicleInfo(std::string_view text);

// The cached info of the type, loaded on first use; a missing type warns once and gets a
// copy of "defaultvehicle". Throws MissingVehicleInfo when that is missing too.
const VehicleInfo* vehicleInfo(World& world, const std::string& name);

// True when a hit of that means of death and those damage flags does not hurt the vehicle.
bool vehicleIgnoresDamage(const VehicleInfo& info, int meansOfDeath, int damageFlags);

}  // namespace tlm::game
