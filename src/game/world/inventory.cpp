/*
 * Looks up a player entity's weapon inventory in the world, refusing any entity that is not a
 * player.
 */
#include "game/weapons/inventory.hpp"

#include "game/world/builtin_errors.hpp"
#include "game/world/world.hpp"

#include <stdexcept>

namespace tlm::game {

Inventory& World::inventory(Entity& player) {
    if (!player.isPlayer) throw std::runtime_error(entityNotAPlayer(player.number));
    return weapons.inventories[player.number];
}

}  // namespace tlm::game
