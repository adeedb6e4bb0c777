#pragma once

// The time the drawn view shows: one world frame behind the simulation, interpolated.

#include <cstdint>

namespace tlm::game {

// levelTime + truncate(fraction * 50) - 50 ms, never below 0; the fraction is held to 0..1.
inline int64_t viewTime(int64_t levelTime, float fraction) {
    if (!(fraction > 0.0f)) fraction = 0.0f;
    if (fraction > 1.0f) fraction = 1.0f;
    const int64_t t = levelTime + static_cast<int64_t>(fraction * 50.0f) - 50;
    return t < 0 ? 0 : t;
}

}  // namespace tlm::game
