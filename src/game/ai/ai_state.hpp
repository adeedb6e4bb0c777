#pragma once

// The soldier AI state of a world.

namespace tlm::game {

struct AiState {
    bool spawningMapActors = false;  // true only while the level start spawns the map's actors
    bool actorLimitOff = false;      // set by spawnAllActors for the rest of the level
};

}  // namespace tlm::game
