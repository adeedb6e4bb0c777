/*
 * Appends little-endian values to one string. Wider writers split into halves, low half first,
 * down to u8; floats go out as their bit patterns. putU16At and putU32At patch bytes already
 * written, and hexBytes renders bytes as lowercase hex.
 */
#include "support/bytes.hpp"

#include <cstring>
#include <stdexcept>

namespace tlm::test {

Bytes& Bytes::u8(uint8_t v) {
    data_.push_back(static_cast<char>(v));
    return *this;
}

// u16(0x1234) writes 34 then 12.
Bytes& Bytes::u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }

Bytes& Bytes::u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }

Bytes& Bytes::u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }

// The bits are copied, not converted, so the float's exact pattern is written.
Bytes& Bytes::f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return u32(bits);
}

Bytes& Bytes::f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return u64(bits);
}

Bytes& Bytes::raw(std::string_view bytes) {
    data_.append(bytes);
    return *this;
}

Bytes& Bytes::zeros(size_t count) {
    data_.append(count, '\0');
    return *this;
}

Bytes& Bytes::cstr(std::string_view text) { return raw(text).u8(0); }

Bytes& Bytes::fixed(std::string_view text, size_t width) {
    std::string_view cut = text.substr(0, width);
    // fixed("abc", 5) writes abc and two zero bytes; text longer than width is cut.
    return raw(cut).zeros(width - cut.size());
}

Bytes& Bytes::alignTo(size_t alignment) {
    while (data_.size() % alignment) data_.push_back('\0');
    return *this;
}

void Bytes::putU16At(size_t offset, uint16_t v) {
    // Both bytes must lie inside what is already written. putU32At checks each half separately, so
    // it may write the low half before throwing on the high one.
    if (offset + 2 > data_.size()) throw std::out_of_range("Bytes::putU16At past the end");
    data_[offset] = static_cast<char>(v & 0xFF);
    data_[offset + 1] = static_cast<char>(v >> 8);
}

void Bytes::putU32At(size_t offset, uint32_t v) {
    putU16At(offset, v & 0xFFFF);
    putU16At(offset + 2, v >> 16);
}

std::string hexBytes(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        // High digit first: byte 0xA5 gives "a5".
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

}  // namespace tlm::test
