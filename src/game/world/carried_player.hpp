#pragma once

// What the previous level hands the player of a new one.

#include "game/world/world_state.hpp"

namespace tlm::game {

class World;

// Between the level's preparation and its script: the player's inventory becomes the carried
// one, and its weapon, health and maximum health and the world's death yaw are taken when the
// record has them. Nothing happens without a player.
void applyCarriedPlayer(World& world, const CarriedPlayer& carried);

}  // namespace tlm::game
