#pragma once

// The script built-ins that give, take, switch and count a player's weapons and ammunition,
// move the player, and switch automatic pickup.

namespace tlm::game {

class World;

void registerInventoryBuiltins(World& world);

}  // namespace tlm::game
