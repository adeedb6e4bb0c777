#pragma once

// The soldier AI state of a world.

#include "game/ai/bad_place.hpp"
#include "game/ai/corpse_slots.hpp"
#include "game/ai/friendly_chains.hpp"
#include "game/ai/node_tables.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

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
    std::array<BadPlace, kMaxBadPlaces> badPlaces{};
    // Per blocking entity number, the (node, link index) pairs it counts in nodes.blockedLinks.
    std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>> entityBlockedLinks;
    FriendlyChains friendlyChains;
};

}  // namespace tlm::game
