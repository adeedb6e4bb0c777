#pragma once

// Numbers read from the front of a fuzz input; 0 once it runs out.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tlm::fuzz {

struct Numbers {
    std::string_view bytes;
    size_t at = 0;

    uint8_t byte() { return at < bytes.size() ? static_cast<uint8_t>(bytes[at++]) : 0; }
    int32_t int16() { return static_cast<int16_t>(byte() | (byte() << 8)); }
    // A sixteenth of a signed 16-bit value: -2048..2048 in steps that can meet exactly.
    float small() { return static_cast<float>(int16()) / 16.0f; }
    // Any float, NaN and infinities included.
    float raw() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(byte()) << (8 * i);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
};

}  // namespace tlm::fuzz
