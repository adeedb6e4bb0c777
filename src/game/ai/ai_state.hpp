#pragma once

// The soldier AI state of a world.

#include "game/ai/corpse_slots.hpp"
#include "game/ai/node_tables.hpp"

#include <cstdint>
#include <map>

namespace tlm::game {

struct AiState {
    bool spawningMapActors = false;  // true only while the level start spawns the map's actors
    bool actorLimitOff = false;      // set by spawnAllActors for the rest of the level
    int32_t aiPmEventSequence = 0;   // the last local player movement event sequence handled
    CorpseSlots corpseSlots;
    FireMonitor fireMonitor;
    int32_t predicting = 0;  // 1 between "beginprediction" and "endprediction"
    std::map<int32_t, PredictionSave> predictionSaves;  // by entity number
    NodeTables nodes;
};

}  // namespace tlm::game
