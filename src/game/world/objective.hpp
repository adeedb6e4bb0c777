#pragma once

// One of the world's mission objectives.

#include "game/math.hpp"
#include "script/value.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tlm::game {

inline constexpr size_t kObjectiveCount = 16;
inline constexpr size_t kObjectivePositions = 8;

// Objective states, in the order of their words.
inline constexpr int32_t kObjectiveEmpty = 0;
inline constexpr int32_t kObjectiveActive = 1;
inline constexpr int32_t kObjectiveInvisible = 2;
inline constexpr int32_t kObjectiveDone = 3;
inline constexpr int32_t kObjectiveCurrent = 4;
inline constexpr int32_t kObjectiveFailed = 5;

struct Objective {
    int32_t state = kObjectiveEmpty;
    // A localized-string key or plain text, then each parameter after a byte 0x1F.
    std::string text;
    std::array<Vec3, kObjectivePositions> positions{};  // 0 is the main compass position
    std::string icon;                                            // material name
    bool ring = false;
    int64_t changeTime = -1;  // level time when it last became current or its ring flipped
    std::string team;         // multiplayer only
    int32_t entityNumber = -1;  // multiplayer only: the entity it follows
};

}  // namespace tlm::game
