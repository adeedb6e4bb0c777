#pragma once

// The soldier AI state of a world.

#include <cstdint>

namespace tlm::game {

struct AiState {
    bool spawningMapActors = false;  // true only while the level start spawns the map's actors
    bool actorLimitOff = false;      // set by spawnAllActors for the rest of the level
    int32_t aiPmEventSequence = 0;   // the last local player movement event sequence handled
};

}  // namespace tlm::game
