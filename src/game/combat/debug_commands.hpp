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

}  // namespace tlm::game
