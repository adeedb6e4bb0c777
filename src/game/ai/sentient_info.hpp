#pragma once

// What one actor knows of one other sentient, and the working goal of an actor.

#include "game/math.hpp"

#include <cstdint>

namespace tlm::game {

struct SentientInfo {
    bool sees = false;
    int64_t lastCheckTime = 0;  // 0 never
    int64_t lastSeenTime = 0;
    int64_t attackedTime = 0;
    int64_t lastKnownTime = 0;
    int64_t ignoreUntil = 0;
    Vec3 knownPosition{};
    int32_t knownNode = 0;
    Vec3 ownerPosition{};
};

struct WorkingGoal {
    bool valid = false;
    Vec3 pos{};
    float radius = 0.0f;
    float height = 0.0f;
    int32_t kind = 0;  // 0 goal position, 1 goal entity, 2 chain node, 3 enemy to fight
    bool fromGoalPos = false;
};

}  // namespace tlm::game
