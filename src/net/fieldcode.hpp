#pragma once

// Pieces shared by the record delta coders: 4-byte field access and the integer coding
// (the low m % 8 bits, then m / 8 whole bytes, lowest first).

#include "net/msg.hpp"

#include <cstdint>
#include <cstring>

namespace tlm::net::detail {

inline uint32_t loadField(const uint8_t* record, int32_t offset) {
    uint32_t v;
    std::memcpy(&v, record + offset, 4);
    return v;
}

inline void storeField(uint8_t* record, int32_t offset, uint32_t v) { std::memcpy(record + offset, &v, 4); }

inline float asFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline uint32_t floatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// `Writer` is a Msg or anything with its writeBits and writeByte.
template <class Writer>
void writeIntegerBits(Writer& msg, uint32_t value, int width) {
    auto v = static_cast<int32_t>(value);
    const int low = width & 7;
    msg.writeBits(static_cast<uint32_t>(v), low);
    v >>= low;
    for (int i = 0; i < width / 8; ++i) {
        msg.writeByte(v & 0xFF);
        v >>= 8;
    }
}

inline uint32_t readIntegerBits(Msg& msg, int width) {
    const int low = width & 7;
    uint32_t v = static_cast<uint32_t>(msg.readBits(low));
    for (int i = 0; i < width / 8; ++i) {
        const int shift = low + 8 * i;
        if (shift < 32) v |= static_cast<uint32_t>(msg.readByte()) << shift;
    }
    if (width < 32) v &= (1u << width) - 1;
    return v;
}

}  // namespace tlm::net::detail
