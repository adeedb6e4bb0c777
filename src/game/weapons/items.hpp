#pragma once

// Weapon items and player corpses lying in the world: throwing them out of their owner,
// their fall, slide and rest, and the items made by scripts and the debug drop.

#include "game/math.hpp"

#include <string_view>

namespace tlm::game {

class World;
struct Entity;

// Throws the item out of its owner: from the owner's middle, forward at 150 and up at
// 150 to 250 units per second.
void launchItem(World& world, Entity& item, const Entity& owner);
// One frame of motion of a "weapon_" item or a "playercorpse"; other entities are left.
void runItem(World& world, Entity& e);
// A falling "weapon_<name>" item at the position with the velocity.
Entity* debugDropItem(World& world, std::string_view name, const Vec3& position, const Vec3& velocity);
// A killed player's weapon thrown out of him, when he carries it, has stock ammunition for it
// and does not die in no-drop contents.
void dropDeadPlayerWeapon(World& world, Entity& player);
// Makes an item spawned by a script ready: it falls on the next frame unless it must stay.
void scriptSpawnItem(World& world, Entity& e);

}  // namespace tlm::game
