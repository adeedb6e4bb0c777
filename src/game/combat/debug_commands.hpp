#pragma once

// World operations that drive the item, use, trigger and damage code directly, for test
// tools; the game's own flow does not call them.

#include "game/math.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace tlm::game {

class World;
struct Entity;

// Spawns "weapon_" + name at the player's origin.
void debugSpawnItem(World& world, const std::string& weapon);
// "weapon_" + name at the origin, turned by the angles.
Entity* debugSpawnWeaponItem(World& world, const std::string& weapon, const Vec3& origin, const Vec3& angles);
// The player picks the item up by use; the weapon dropped in exchange, if any.
Entity* debugUseItem(World& world, Entity& item);
// An item of the weapon at the player's origin, with the stock and clip each set when not
// 0, picked up by use; the weapon dropped in exchange, if any.
Entity* debugUseWeaponItem(World& world, const std::string& weapon, int32_t stock, int32_t clip);
// The player's clip of the weapon's "clipName" becomes count.
void debugSetClip(World& world, const std::string& weapon, int32_t count);
// The player's (stock, clip) of the weapon; absent entries are created with 0.
std::pair<int32_t, int32_t> debugAmmo(World& world, const std::string& weapon);
// A standing point whose player box touches the trigger.
bool debugTriggerEntryPoint(World& world, const Entity& trigger, Vec3& out);
// The best use candidate from the eye along the view; null for none or without a player.
Entity* debugUseTarget(World& world, const Vec3& eye, const Vec3& view);
// Whether a player box standing at the point touches the trigger.
bool debugTriggerTouches(World& world, const Entity& trigger, const Vec3& point);
// The player deals explosive damage to the entity.
void debugDamage(World& world, Entity& target, int32_t amount);
// Runs the vehicle into the victim once at 400 units per second, then puts it back.
void debugVehicleTouch(World& world, Entity& vehicle, Entity& victim);
// A rocket of the vehicle's turret weapon from 300 units short of the target, along +x.
void debugVehicleRocket(World& world, Entity& vehicle, const Entity& target);

}  // namespace tlm::game
