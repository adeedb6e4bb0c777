#pragma once

// The local player's movement events: their sounds, fall damage, and in multiplayer the
// local client's event queue.

#include <cstdint>

namespace tlm::game {

class World;

// One new event of the local player's movement state.
void applyPlayerEvent(World& world, int32_t event, int32_t parm);

}  // namespace tlm::game
