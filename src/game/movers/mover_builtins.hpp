#pragma once

// The script built-ins that move and turn script movers, set their solidity and damage,
// link entities and test touching.

namespace tlm::game {

class World;

void registerMoverBuiltins(World& world);

}  // namespace tlm::game
