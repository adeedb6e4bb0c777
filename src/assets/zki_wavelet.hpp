#pragma once

// Decoder of the wavelet-coded zki formats: raw smallest levels, then every larger level
// rebuilt from the one below it and prefix-coded detail values.

#include "assets/zki_format.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tlm::assets {

// One entry of a detail code: a magnitude and its code bits ('0'/'1', first bit first).
// A nonzero magnitude is followed by a sign bit (0 for +, 1 for -).
struct DeltaEntry {
    int32_t value;
    const char* code;
};

// A prefix code of signed detail values with an escape for values outside the table.
struct DeltaCode {
    const DeltaEntry* entries;
    size_t count;
    const char* escape;
    int32_t escapeBits;
    int32_t escapeBias;
};

extern const DeltaCode kDeltaA;
extern const DeltaCode kDeltaB;
extern const DeltaCode kDeltaC;

// A detail code as a table indexed by the next 12 bits of the stream (first bit lowest).
struct DeltaLookup {
    static constexpr int16_t kEscape = -32768;

    explicit DeltaLookup(const DeltaCode& code);

    std::array<int16_t, 4096> value{};
    std::array<uint8_t, 4096> length{};
    int32_t escapeBits = 0;
    int32_t escapeBias = 0;
};

const DeltaLookup& lookupA();
const DeltaLookup& lookupB();
const DeltaLookup& lookupC();

// Cursor over a wavelet payload: bytes of the raw section, then bits from the lowest
// bit of each byte upwards.
struct WaveletReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t bytePos = 0;
    size_t bitPos = 0;

    uint32_t bit();
    int32_t delta(const DeltaLookup& lookup);

private:
    uint32_t peek(size_t position) const;  // 24 bits at position, zeros past the end
    void advance(size_t bits);
};

// Decodes a wavelet payload into the plain bytes of every level (smallest first) and
// face. Throws std::invalid_argument for a format that is not wavelet coded and
// std::runtime_error for damaged data.
std::vector<uint8_t> decodeWaveletStream(std::span<const uint8_t> bytes, ZkiFormat format, int32_t width,
                                         int32_t height, int32_t levelCount, int32_t faceCount);

}  // namespace tlm::assets
