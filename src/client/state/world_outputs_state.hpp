#pragma once

// What the world's outputs keep for the HUD and the view: damage indicators and the pending turn.

#include <array>
#include <cstdint>

namespace tlm::client {

inline constexpr int64_t kEmptyIndicator = -1000000;

// A damage direction on the HUD.
struct DamageIndicator {
    int64_t start = kEmptyIndicator;  // view time, ms
    int32_t duration = 0;             // ms
    float yaw = 0.0f;                 // degrees
};

// The view turn still to apply, spread over the frames drawn within one world frame.
struct PendingTurn {
    float pitch = 0.0f;
    float yaw = 0.0f;
    float used = 0.0f;  // fraction of the world frame already applied
};

struct WorldOutputs {
    int32_t lastDamageEvent = 0;
    std::array<DamageIndicator, 8> indicators{};
    PendingTurn turn;
};

}  // namespace tlm::client
