#pragma once

// The operations on a player's inventory: giving and taking weapons, ammunition, the weapon
// to switch to when one runs dry, shared ammunition groups, and the log of loadout changes
// made by scripts.

#include "game/weapons/inventory.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tlm::script {
struct CallContext;
}

namespace tlm::game {

class World;

// Adds the weapon (any letter case) with its slot, offhand choice and alternate weapons;
// false when it is owned already or of a class a player cannot carry.
bool giveWeapon(World& world, Inventory& inventory, std::string_view weapon);
// Removes the weapon and empties the slots naming it; ammunition and alternates stay.
void takeWeapon(World& world, Inventory& inventory, std::string_view weapon);
// Adds to the weapon's stock, then caps stock and clip at the weapon's own limits. A
// clip-only weapon is given, its clip filled and the rest dropped.
void addAmmo(World& world, Inventory& inventory, std::string_view weapon, int32_t amount, bool fillClip);
// Moves rounds from the stock into the clip, up to the clip size.
void fillClip(World& world, Inventory& inventory, std::string_view weapon);
// The weapon to switch to when `current` has run dry; empty for none.
std::string outOfAmmoSwitch(World& world, const Inventory& inventory, std::string_view current);
// How many more rounds of the weapon's kind fit, shared group caps included; may be negative.
int32_t weaponRoom(World& world, Inventory& inventory, std::string_view weapon);
// Brings the weapon's shared group back under its cap.
void trimSharedAmmo(World& world, Inventory& inventory, std::string_view weapon);
// The stock the HUD shows for the weapon: its own, or its group's.
int32_t hudStock(World& world, const Inventory& inventory, std::string_view weapon);
// hudStock of the player's inventory for an owned weapon of a group; -1 otherwise.
int32_t hudGroupStock(World& world, const std::string& weapon);

// Records a loadout change made by the calling script, up to kMaxLoadoutLog records.
void logLoadout(World& world, script::CallContext& ctx, const char* builtin, const std::string& detail);

// a + b held in the int32 range.
int32_t saturatedSum(int64_t a, int64_t b);

}  // namespace tlm::game
