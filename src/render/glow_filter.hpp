#pragma once

// The separable Gaussian filter planner of the post chain, and the small readers of the
// display settings. Pure: no GL.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tlm::game {

// One full-screen filter pass; the shader samples every tap at its offset and its mirror.
struct FilterPass {
    int32_t count = 0;  // 0 to 8
    struct Tap {
        float u = 0.0f;
        float v = 0.0f;
        float weight = 0.0f;
    };
    std::array<Tap, 8> taps{};
};

inline constexpr std::size_t kMaxFilterPasses = 16;

// Passes blurring a srcW x srcH image into dstW x dstH with the Gaussian sigmas (source pixels).
std::vector<FilterPass> filterPlan(int srcW, int srcH, int dstW, int dstH, float radiusX, float radiusY);
// One 8-tap pass filtering in both directions.
FilterPass filterPass2d(float sigma, int srcW, int srcH, int dstW, int dstH);
// One pass along x (axis 0) or y (axis 1) with up to 8 taps.
FilterPass filterPass1d(float sigma, int axis, int size);

// `r_gamma` held to 0.5 ... 3, or 1 when absent or when `r_ignorehwgamma` is non-zero.
float gammaFrom(const std::map<std::string, std::string>& settings);
// `r_zFeather`, else `r_zfeather`, as a bool; true when neither is set.
bool zFeatherFrom(const std::map<std::string, std::string>& settings);
// TLM_SPEC_SCALE held to 0.01 ... 100, 1 when unset; read once.
float specColorScaleDvar();

}  // namespace tlm::game
