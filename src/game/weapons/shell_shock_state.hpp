#pragma once

// The shell shock that a player's view is under.

#include <cstddef>
#include <cstdint>

namespace tlm::game {

struct ShockRecord;

// Shocks a world may precache.
inline constexpr size_t kMaxShellShocks = 15;

struct ShellShockState {
    int32_t shock = 0;     // 1-based position in the world's shock list; 0 for none
    int64_t start = 0;     // level time in milliseconds
    int32_t duration = 0;  // milliseconds
};

}  // namespace tlm::game
