#pragma once

// The cursor shared by the model, skeleton and surface readers. Every fault throws a
// runtime error "<format>: <fault>"; a read past the end is the fault "truncated".

#include "util/le.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tlm::assets {

class XReader {
public:
    XReader(std::string_view data, std::string name)
        : cursor_(data, name + ": truncated"), name_(std::move(name)) {}

    [[noreturn]] void fail(std::string_view fault) const;

    size_t remaining() const { return cursor_.remaining(); }
    bool has(size_t count) const { return cursor_.has(count); }
    void skip(size_t count) { cursor_.skip(count); }

    uint8_t u8() { return cursor_.u8(); }
    uint16_t u16() { return cursor_.u16(); }
    int16_t i16() { return cursor_.i16(); }
    uint32_t u32() { return cursor_.u32(); }
    int32_t i32() { return cursor_.i32(); }
    float f32() { return cursor_.f32(); }
    std::array<float, 3> vec3();
    std::string str() { return std::string(cursor_.cstr()); }

private:
    util::ByteCursor cursor_;
    std::string name_;
};

// The rotation of a packed (x, y, z) triple: each times the float nearest 1/32767, and w
// from the remainder 32767² − x² − y² − z², rounded, or 0 when the remainder is below 1.
struct Quat;
Quat unpackRotation(int32_t x, int32_t y, int32_t z);

}  // namespace tlm::assets
