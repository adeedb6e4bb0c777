#pragma once

// The time the client draws at: one world frame behind the level time, moved on by the
// fraction of the next frame already due.

#include <algorithm>
#include <cstdint>

namespace tlm::game {

// max(0, levelTime + trunc(alpha * 50) - 50) milliseconds.
inline int64_t viewTime(int64_t levelTime, float alpha) {
    return std::max<int64_t>(0, levelTime + static_cast<int64_t>(alpha * 50.0f) - 50);
}

}  // namespace tlm::game
