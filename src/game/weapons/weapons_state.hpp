#pragma once

// The weapon state of a world: the weapon definitions, inventories by entity number, the
// log of loadout changes, the player hand-offs and the crosshair target.

#include "game/math.hpp"
#include "game/weapons/inventory.hpp"
#include "game/weapons/shell_shock_state.hpp"
#include "game/weapons/use_hint.hpp"
#include "game/weapons/weapon_def.hpp"

#include <array>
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
// Pickups kept for a client that does not take them.
inline constexpr size_t kMaxPickupEvents = 64;
// Slots of "dropitem" items: g_maxDroppedWeapons is held to this.
inline constexpr size_t kMaxDroppedWeapons = 32;

// Compass pings of the entities that fired, by entity number; entries stay after they end.
struct CompassPings {
    struct Ping {
        int64_t until = 0;  // level time at which the ping ends
        bool enemy = false;
        std::array<float, 2> position{};  // x and y of the shooter at its last enemy ping
    };
    std::map<int32_t, Ping> pings;

    // Copies of the enemy pings, in key order, still shown at `now` (ms) with a fade of
    // `fadeSeconds` after their end.
    std::vector<Ping> activeEnemyPings(int64_t now, float fadeSeconds) const;
};

inline constexpr size_t kHintStringCount = 32;

// The world's hint texts that "$hintstring" indexes; an empty text is a free slot.
struct HintStringTable {
    std::array<std::string, kHintStringCount> texts;

    // The text of the slot; empty for an index outside the table.
    const std::string& at(int64_t index) const {
        static const std::string kNoHint;
        return index >= 0 && index < static_cast<int64_t>(kHintStringCount) ? texts[static_cast<size_t>(index)]
                                                                            : kNoHint;
    }
};
inline constexpr uint32_t kCrosshairFriendly = 0x100000;
inline constexpr uint32_t kCrosshairEnemy = 0x200000;

struct WeaponsState {
    // Definitions by lower-case weapon name, read once; null for a weapon without one.
    std::unordered_map<std::string, std::shared_ptr<const WeaponDef>> definitions;
    std::map<int32_t, Inventory> inventories;  // by entity number
    std::vector<LoadoutEvent> loadoutLog;  // at most kMaxLoadoutLog records
    std::optional<Vec3> pendingPlayerOrigin;  // for the local player, taken by the client
    std::optional<Vec3> pendingPlayerAngles;  // pitch, yaw, roll
    bool autoPickup = true;  // weapon items are picked up by touch
    std::vector<PickupEvent> pickupEvents;  // in pickup order; the client takes the list; at most kMaxPickupEvents
    bool remotePickup = false;  // a multiplayer client's pickups run: no pickup sounds
    // The items that "dropitem" made, one per slot; an empty slot or a freed object is free.
    std::vector<std::shared_ptr<script::Object>> droppedWeapons;
    int32_t lookAtEntity = -1;  // the entity under the player's crosshair; -1 for none
    std::string crosshairName;     // first line of text under the crosshair
    std::string crosshairSubName;  // second line: a weapon's display name or a script text
    uint32_t crosshairFlags = 0;   // kCrosshairFriendly, kCrosshairEnemy
    CompassPings compassPings;
    int32_t useEntity = -1;  // what the use button would use; -1 for none
    PlayerUseHint useHint;
    // On a client's mirror of a remote server: the hint the server sent, whether the client
    // works out the pickup prompt itself, and the local player's weapon as reported.
    PlayerUseHint remoteUseHint;
    bool remotePromptWanted = false;
    std::string remoteWeapon;
    HintStringTable hintStrings;
    // The precached shocks: names as passed and their records, at most kMaxShellShocks.
    std::vector<std::string> shockNames;
    std::vector<std::shared_ptr<const ShockRecord>> shockRecords;
    ShellShockState shellShock;  // the local player's in single player
};

}  // namespace tlm::game
