#pragma once

// Test-side encoder of the wavelet-coded zki formats, written from the format's rules
// alone so that it can check the engine's decoder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::test {

// Format numbers of the wavelet formats.
enum WaveletKind : uint8_t { kWavArgb32 = 6, kWavRgb24 = 7, kWavLa8 = 8, kWavL8 = 9, kWavA8 = 10 };

// Bytes of one decoded pixel of a wavelet format: 4, 2 or 1.
size_t waveletPixelBytes(uint8_t format);

// Packs a text of '0' and '1' into bytes, the first character into the lowest bit.
std::string packBits(std::string_view bits);

// The bits of one detail value in code 'A', 'B' or 'C', first bit first; values the
// code's table lacks use its escape.
std::string detailBits(char code, int value);

// The level below a w x h level with even sides: each byte the rounded average of its
// 2x2 block, which the coding carries without refining the low band.
std::string averagedLevel(const std::string& level, size_t width, size_t height, size_t faceCount,
                          size_t pixelBytes);

struct WaveletPayload {
    std::string bytes;      // raw section, then the bit stream padded to whole bytes
    size_t rawBytes = 0;    // size of the raw section
    size_t streamBits = 0;  // bits of the bit stream before the padding
    size_t refinedFaces = 0;  // coded faces whose low band needed a refinement pass
};

// Encodes a payload that decodes to exactly `levels`: index 0 the full-size level, each
// holding its faces one after the other, pixels row by row in the decoded layout. For
// wavelet-RGB24 byte 3 of every pixel must be 255. Throws std::invalid_argument when the
// levels cannot be coded (odd coded sizes, raw levels after coded ones, wrong sizes).
WaveletPayload encodeWaveletPayload(uint8_t format, int width, int height, int faceCount,
                                    const std::vector<std::string>& levels);

}  // namespace tlm::test
