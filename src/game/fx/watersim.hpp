#pragma once

// The water surface: a wind-driven wave spectrum on an N x N grid, turned into heights at any
// time by an inverse FFT and into an 8-bit mip chain or an RGBA normal map.

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace tlm::game {

struct WaterParams {
    int size = 0;  // N, the grid size
    float patchX = 0.0f;
    float patchY = 0.0f;
    float amplitude = 0.0f;
    float windSpeed = 0.0f;
    float windX = 0.0f;
    float windY = 0.0f;
    float gravity = 800.0f;
};

// Grid sizes a simulation takes: 0, 1 and the powers of two up to this.
inline constexpr int kWaterMaxSize = 1024;

// Whether WaterSim accepts the grid size.
bool waterSizeSupported(int64_t size);

class WaterSim {
public:
    // Throws std::invalid_argument for a size that waterSizeSupported refuses.
    explicit WaterSim(const WaterParams& parameters);

    // N * N height magnitudes at t seconds, row-major; empty for N = 0.
    std::vector<float> heightMagnitude(float t) const;
    // The 8-bit mip chain at t: N x N bytes, then each level half the side, down to 1 x 1.
    void updateL8(float t, std::vector<std::vector<uint8_t>>& levels) const;
    // 4 * N * N bytes: the RGBA8 normal map of the heights at t.
    void update(float t, std::vector<uint8_t>& out) const;

    WaterParams params;
    std::vector<std::complex<float>> spectrum;  // row = x index, column = y index
    std::vector<float> omega;                   // 0: the wave is not simulated
    std::array<float, 1024> sineTable{};

private:
    // The transformed grid at t into re_ and im_.
    void transform(float t) const;

    // Scratch reused by every frame, so that a frame allocates nothing; main thread only.
    mutable std::vector<float> re_;
    mutable std::vector<float> im_;
};

// In-place inverse transform without scaling of data[0], data[stride], ... data[(n-1)*stride].
// Nothing for n < 2; throws std::invalid_argument for an n that is not a power of two.
void fft1d(std::complex<float>* data, int n, int stride);

}  // namespace tlm::game
