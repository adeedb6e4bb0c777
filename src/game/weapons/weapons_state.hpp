#pragma once

// The weapon state of a world: inventories by entity number and the crosshair target.

#include "game/weapons/inventory.hpp"

#include <cstdint>
#include <map>

namespace tlm::game {

struct WeaponsState {
    std::map<int32_t, Inventory> inventories;  // by entity number
    int32_t lookAtEntity = -1;  // the entity under the player's crosshair; -1 for none
};

}  // namespace tlm::game
