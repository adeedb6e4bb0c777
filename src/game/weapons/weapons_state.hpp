#pragma once

// The weapon state of a world: the weapon definitions, inventories by entity number and the
// crosshair target.

#include "game/weapons/inventory.hpp"
#include "game/weapons/weapon_def.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>

namespace tlm::game {

struct WeaponsState {
    // Definitions by lower-case weapon name, read once; null for a weapon without one.
    std::unordered_map<std::string, std::shared_ptr<const WeaponDef>> definitions;
    std::map<int32_t, Inventory> inventories;  // by entity number
    int32_t lookAtEntity = -1;  // the entity under the player's crosshair; -1 for none
};

}  // namespace tlm::game
