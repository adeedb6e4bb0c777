#pragma once

// A level for vehicle tests: a floor with a ramp and a hole, a collision map model, vehicle
// models with wheel, body, turret, barrel, flash, player and detach tags, info files and
// node chains.
//
// The floor's top is z = 0 over x, y in [-1024, 1024], but for a hole over x in [300, 400],
// y in [-100, 100]; the ramp rises from z = 0 at x = -400 to z = 32 at x = -200 over
// y in [-100, 100]; a slope of 80 degrees rises from z = 0 at x = 600 to z = 567 at x = 700 over
// y in [600, 700]. Inline model 1 is a 80 x 40 x 30 box for a vehicle's collision map.

#include "game/vehicles/vehicles_state.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"

#include <string>
#include <vector>

namespace tlm::test {

// Model-space positions of the truck's tags (every bone hangs from the root except the
// turret chain and the seat).
inline constexpr MapVec kTruckFrontLeft{40.0f, 20.0f, 10.0f};
inline constexpr MapVec kTruckFrontRight{40.0f, -20.0f, 10.0f};
inline constexpr MapVec kTruckBackLeft{-40.0f, 20.0f, 10.0f};
inline constexpr MapVec kTruckBackRight{-40.0f, -20.0f, 10.0f};
inline constexpr MapVec kTruckPlayer{-10.0f, 0.0f, 40.0f};  // rolled by 10 degrees

MapBuilder vehicleLevelMap();

// Models "xmodel/truck" (four wheels), "xmodel/tank" (six wheels, middle ones at x = 0) and
// "xmodel/halftrack" (the truck's bones less "tag_flash", with only the middle left wheel),
// each with one collision surface, its back face: y = -20, x in [-16, 16], z in [0, 32];
// and the info files "vehicles/defaultvehicle", "truck" (4 wheel, steering, suspension
// travel 12, body pitch 4 and roll 6), "tank" (tread scroll with scale 1), "halftrack" (a
// tank) and "plane".
void addVehicleFiles(GameFolder& folder);

// The player start; a chain "a" -> "b" -> "c" along +x at (0, 500, 50), (100, 500, 50),
// (200, 500, 50) with 10 mph and a look-ahead of 1 s at a and 30 mph at c; the collision map entity of the truck
// (targetname "XModel/Truck", model "*1").
std::vector<MapEntity> vehicleLevelEntities();

// A script_vehicle with targetname, model and vehicle type at the origin.
MapEntity vehicleEntity(const std::string& targetname, const std::string& model, const std::string& type,
                        const std::string& origin);

// Puts the vehicle on the node of `nodes` at `index`, moving along its path.
void attachAtNode(const std::vector<game::VehicleNode>& nodes, game::VehicleState& s, int32_t index);

// A vehicle node; empty values are left out.
MapEntity vehicleNode(const std::string& targetname, const std::string& target, const std::string& origin,
                      const std::string& speed = {}, const std::string& lookahead = {}, bool rotate = false,
                      const std::string& angles = {});

}  // namespace tlm::test
