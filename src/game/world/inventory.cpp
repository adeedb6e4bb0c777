#include "game/weapons/inventory.hpp"

#include "game/world/world.hpp"

#include <stdexcept>

namespace tlm::game {

Inventory& World::inventory(Entity& player) {
    if (!player.isPlayer) throw std::runtime_error("entity " + std::to_string(player.number) + " is not a player");
    return weapons.inventories[player.number];
}

}  // namespace tlm::game
