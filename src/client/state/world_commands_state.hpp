#pragma once

// What the world's commands set that no other theme of the client holds.

#include <cstdint>

namespace tlm::client {

// The screen blur: a move from one blur to another over a span, then held.
struct ScreenBlur {
    int64_t start = 0;  // ms, 0: no transition
    int64_t end = 0;
    float from = 0.0f;
    float to = 0.0f;
    bool realTime = false;  // times on the wall clock, else the view time
    int32_t priority = 0;
    float current = 0.0f;
};

// What the commands set that no other theme of the client holds.
struct WorldCommandState {
    ScreenBlur blur;
};

}  // namespace tlm::client
