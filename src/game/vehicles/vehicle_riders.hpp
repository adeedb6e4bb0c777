#pragma once

// Players in script vehicles: getting in and out by use, the use box of a vehicle, and what
// the view and the HUD ask about the vehicle the local player rides.

#include "game/math.hpp"

#include <string>

namespace tlm::game {

class World;
struct Entity;

// One use of the vehicle: "trigger" on it; a player gets in, or out of the vehicle he rides.
void useVehicle(World& world, Entity& vehicle, Entity& user);
// Seats the player at "tag_player", linked to the vehicle. Throws when he rides already, the
// vehicle has a driver or the model lacks the tag.
void linkPlayerToVehicle(World& world, Entity& vehicle, Entity& player);
// Puts the player out at "tag_detach". Throws when he rides nothing.
void unlinkPlayerFromVehicle(World& world, Entity& vehicle, Entity& player);
// The world box around the vehicle's collision map or model bounds; false without either.
bool vehicleUseBounds(World& world, Entity& vehicle, Vec3& mins, Vec3& maxs);

// The local player's vehicle: the entity his `vehicle` names; null without one.
Entity* playerVehicle(World& world);
// The body axis of the vehicle the local player rides; false when he rides none.
bool playerVehicleBodyAxis(World& world, Axis& axis);
// Seat tag position, its up row and the player's eye; false without the tag or a ride.
bool playerVehicleSeat(World& world, Vec3& seat, Vec3& up, Vec3& eye);
// Body and turret yaws of the tank the local player rides; false for anything else.
bool playerVehicleHudYaws(World& world, float& bodyYaw, float& turretYaw, bool& barrelFound);
// The turret weapon of the local player's vehicle; empty without one.
std::string playerVehicleTurretWeapon(World& world);

}  // namespace tlm::game
