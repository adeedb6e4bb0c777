#pragma once

// Helpers of the message and record coder tests: field access, bit costs, and random field
// values that survive their coding exactly.

#include "net/fieldcode.hpp"
#include "net/msg.hpp"
#include "net/netfield.hpp"

#include <cstdint>
#include <random>

namespace tlm::test {

inline uint32_t bitsOf(float f) { return net::detail::floatBits(f); }
inline void putU32(uint8_t* record, int32_t offset, uint32_t v) { net::detail::storeField(record, offset, v); }
inline uint32_t getU32(const uint8_t* record, int32_t offset) { return net::detail::loadField(record, offset); }

// Bits in a written message: whole bytes count 8, the last bit byte only as far as it is filled.
inline int bitCost(const net::Msg& m) { return m.curSize * 8 - ((8 - (m.bit & 7)) & 7); }

// A value for a field of the given coding. A negative integer width (player state only)
// is signed, so its value comes sign-extended; other widths are unsigned.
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
