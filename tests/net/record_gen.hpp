#pragma once

// Random field values that survive their coding exactly, for round-trip tests of the
// record delta coders.

#include "net/netfield.hpp"

#include <cstdint>
#include <cstring>
#include <random>

namespace tlm::test {

inline uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

inline float floatOf(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

inline void putU32(uint8_t* record, int32_t offset, uint32_t v) { std::memcpy(record + offset, &v, 4); }

inline uint32_t getU32(const uint8_t* record, int32_t offset) {
    uint32_t v;
    std::memcpy(&v, record + offset, 4);
    return v;
}

// A value for a field of the given coding; `signedInts` gives negative widths their
// signed range (player state), else every integer width is unsigned.
inline uint32_t codableValue(std::mt19937& rng, int bits) {
    if (bits == 0 || bits == -99) {
        switch (rng() % 5) {
            case 0: return 0;
            case 1: return bitsOf(float(int(rng() % 10000) - 5000));          // whole, some beyond the shortcut
            case 2: return bitsOf(float(int(rng() % 1024) - 512));            // whole, screen range
            case 3: return bitsOf(float(int(rng() % 100000)) / 64.0f - 700);  // fractional
            default: {
                const uint32_t pattern = rng();
                return pattern == 0x80000000u ? 1 : pattern;  // -0.0 would come back as +0.0
            }
        }
    }
    if (bits == -100) {
        // A whole number of angle units comes back exactly.
        const int units = int(rng() % 65536) - 32768;
        return bitsOf(float(units) * (360.0f / 65536.0f));
    }
    const int width = bits < 0 ? -bits : bits;
    uint32_t v = rng() % 3 == 0 ? 0 : rng();
    if (width < 32) {
        v &= (1u << width) - 1;
        if (bits < 0 && (v >> (width - 1)) & 1) v |= ~((1u << width) - 1);  // sign-extended
    }
    return v;
}

}  // namespace tlm::test
