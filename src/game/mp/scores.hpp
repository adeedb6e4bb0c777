#pragma once

// The scores command of a multiplayer world: every client with a player, sorted, as the
// scores text.

#include <string>

namespace tlm::game {

class World;

// The scores text of the world's clients, the axis score first; "b 0 0 0" without
// multiplayer state.
std::string mpScoresCommand(const World& world);

}  // namespace tlm::game
