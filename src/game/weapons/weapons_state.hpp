#pragma once

// The weapon state of a world: the weapon definitions, inventories by entity number, the
// log of loadout changes, the player hand-offs and the crosshair target.

#include "game/math.hpp"
#include "game/weapons/inventory.hpp"
#include "game/weapons/shell_shock_state.hpp"
#include "game/weapons/weapon_def.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tlm::script {
struct Object;
}

namespace tlm::game {

// One weapon picked up by the player, for the client's HUD.
struct PickupEvent {
    std::string weapon;     // lower-case
    bool ammoOnly = false;  // only ammunition for an owned weapon was taken
    bool isItem = false;    // its weapon class is "item"
    bool isOffhand = false; // its offhand class is neither empty nor "none"
    bool operator==(const PickupEvent&) const = default;
};

// One loadout change made by a script.
struct LoadoutEvent {
    int64_t time = 0;     // level time in milliseconds
    std::string builtin;  // "giveweapon", "takeweapon", "takeallweapons", "setweaponslotweapon"
    std::string detail;   // the weapon; the slot, a blank and the weapon; empty for all weapons
    std::string location; // the calling script's place; "?" when unknown
};

inline constexpr size_t kMaxLoadoutLog = 400;

struct WeaponsState {
    // Definitions by lower-case weapon name, read once; null for a weapon without one.
    std::unordered_map<std::string, std::shared_ptr<const WeaponDef>> definitions;
    std::map<int32_t, Inventory> inventories;  // by entity number
    std::vector<LoadoutEvent> loadoutLog;  // at most kMaxLoadoutLog records
    std::optional<Vec3> pendingPlayerOrigin;  // for the local player, taken by the client
    std::optional<Vec3> pendingPlayerAngles;  // pitch, yaw, roll
    bool autoPickup = true;  // weapon items are picked up by touch
    std::vector<PickupEvent> pickupEvents;  // in pickup order; the client takes the list
    bool remotePickup = false;  // a multiplayer client's pickups run: no pickup sounds
    // The items that "dropitem" made, one per slot; an empty slot or a freed object is free.
    std::vector<std::shared_ptr<script::Object>> droppedWeapons;
    int32_t lookAtEntity = -1;  // the entity under the player's crosshair; -1 for none
    // The precached shocks: names as passed and their records, at most kMaxShellShocks.
    std::vector<std::string> shockNames;
    std::vector<std::shared_ptr<const ShockRecord>> shockRecords;
    ShellShockState shellShock;  // the local player's in single player
};

}  // namespace tlm::game
