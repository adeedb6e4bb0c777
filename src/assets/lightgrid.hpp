#pragma once

// A map's sparse grid of light samples: points sorted by cell, each naming a record of
// eight coefficients per colour channel. Sampling blends the eight surrounding points.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tlm::assets {

struct LightGridEntry {
    uint32_t key = 0;
    uint8_t cell = 0;  // bits 7-6, 5-4, 3-2: low bits of x, y, z; bit 0: flag
    uint8_t reserved = 0;
    uint16_t coeff = 0;
};

inline constexpr size_t kLightGridEntrySize = 8;
inline constexpr size_t kLightGridCoeffSize = 24;

// Three colour channels of eight basis coefficients; byte 8*k + i is channel k, basis i.
using LightGridCoeffRecord = std::array<uint8_t, kLightGridCoeffSize>;
// Blended coefficients: [channel][basis].
using LightGridCoeffs = std::array<std::array<float, 8>, 3>;

class LightGrid {
public:
    LightGrid(std::string_view pointBytes, std::string_view coeffBytes);

    std::vector<LightGridEntry> points;
    std::vector<LightGridCoeffRecord> coeffs;

    // The point of cell (x, y, z), or null.
    const LightGridEntry* find(int32_t x, int32_t y, int32_t z) const;
    // Trilinear blend of the eight points around `position`; false when no light was found
    // (every output is then 0). `flagged` is the share of the blend from flagged points.
    bool sample(const std::array<float, 3>& position, LightGridCoeffs& out, float& flagged) const;

    static std::array<float, 8> weights(const std::array<float, 3>& direction);
    static std::array<float, 3> evaluate(const LightGridCoeffs& coeffs, const std::array<float, 3>& direction);
};

}  // namespace tlm::assets
