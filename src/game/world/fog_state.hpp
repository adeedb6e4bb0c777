#pragma once

// The fog shown at any time: a transition between two fog settings, and the shader's fog
// constants made from it. Times are the world's render time in milliseconds.

#include <array>
#include <cstdint>

namespace tlm::game {

struct FogSetting {
    bool on = false;
    bool exponential = false;
    float density = 0.0f;
    float start = 0.0f;
    float end = 0.0f;
    std::array<uint8_t, 3> color{};
    bool operator==(const FogSetting&) const = default;
};

struct FogConsts {
    float scale = 0.0f;
    float shift = 1.0f;
    float density = 0.0f;  // negated
    int exponential = 0;
    std::array<float, 3> color{};
    bool on = false;
};

struct FogState {
    FogSetting from;
    FogSetting to;
    int64_t startMs = 0;
    int64_t endMs = 0;

    // A linear fog; it blends over `transitionMs` only from a linear fog that is on.
    void command(float start, float end, float r, float g, float b, int transitionMs, int64_t nowMs);
    // An exponential fog; it blends only from an exponential fog that is on.
    void commandExp(float density, float r, float g, float b, int transitionMs, int64_t nowMs);
    FogSetting current(int64_t nowMs) const;
    FogConsts consts(int64_t nowMs) const;
};

}  // namespace tlm::game
