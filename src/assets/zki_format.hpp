#pragma once

// Pixel formats of zki images and the size rules shared by the image reader and the
// wavelet decoder.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tlm::assets {

enum class ZkiFormat : uint8_t {
    ARGB32 = 1,
    RGB24 = 2,
    LA8 = 3,
    L8 = 4,
    A8 = 5,
    WaveletARGB32 = 6,
    WaveletRGB24 = 7,
    WaveletLA8 = 8,
    WaveletL8 = 9,
    WaveletA8 = 10,
    DXT1 = 11,
    DXT3 = 12,
    DXT5 = 13,
};

// "ARGB32", "wavelet-L8", "DXT5" and so on; "unknown" outside 1 to 13.
std::string_view formatName(ZkiFormat format);
bool isWavelet(ZkiFormat format);

// Largest full-size level accepted, in pixels (8192 x 8192). Larger headers are damaged.
inline constexpr size_t kZkiMaxPixels = size_t(1) << 26;

// Side of mip level k: max(1, side >> k), also for shifts past the width of the number.
inline int32_t zkiLevelSide(int32_t side, int32_t level) {
    if (level >= 31) return 1;
    return std::max<int32_t>(1, side >> level);
}

// Number of levels of a full mip chain: 1 plus the doublings from 1 to the larger side.
inline int32_t zkiFullLevelCount(int32_t width, int32_t height) {
    int64_t largest = std::max(width, height);
    int32_t count = 1;
    for (int64_t side = 1; side < largest; side *= 2) ++count;
    return count;
}

}  // namespace tlm::assets
