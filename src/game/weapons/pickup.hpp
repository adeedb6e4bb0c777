#pragma once

// Weapon items picked up by the world's player: by touch once per frame, and by use, with
// the pickup events, sounds and game messages they leave.

#include <string>
#include <string_view>

namespace tlm::game {

class World;
struct Entity;

// Appends a pickup event for the weapon.
void raisePickupEvent(World& world, const std::string& weapon, bool ammoOnly);
// The touch pass of one frame: every weapon item the living player touches gives him what
// he may take of it; items used up are freed.
void touchItems(World& world);
// The player takes what he may of the item by touch; true when the item is used up and
// must be freed by the caller.
bool touchWeaponItem(World& world, Entity& item);
// The player takes the item's weapon by use, dropping a primary weapon in its place when
// both primary slots are full; frees the item when the weapon was taken.
void pickUpWeaponItem(World& world, Entity& item);
// A "weapon_<name>" item at the player's origin.
void debugSpawnWeaponItem(World& world, std::string_view weapon);

}  // namespace tlm::game
