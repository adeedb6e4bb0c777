#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tlm::test {

// Builds little-endian binary fixtures byte by byte.
class Bytes {
public:
    Bytes& u8(uint8_t v);
    Bytes& u16(uint16_t v);
    Bytes& u32(uint32_t v);
    Bytes& u64(uint64_t v);
    Bytes& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
    Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Bytes& f32(float v);
    Bytes& f64(double v);
    Bytes& raw(std::string_view bytes);
    Bytes& zeros(size_t count);
    // The text and a terminating NUL.
    Bytes& cstr(std::string_view text);
    // The text padded with NULs (or cut) to exactly `width` bytes.
    Bytes& fixed(std::string_view text, size_t width);
    Bytes& alignTo(size_t alignment);

    // Overwrite already written bytes, for sizes and offsets known only later.
    void putU16At(size_t offset, uint16_t v);
    void putU32At(size_t offset, uint32_t v);

    size_t size() const { return data_.size(); }
    const std::string& str() const { return data_; }
    std::string take() { return std::move(data_); }

private:
    std::string data_;
};

// Two lowercase hex digits a byte, as Python's bytes.hex() writes them.
std::string hexBytes(std::string_view bytes);

}  // namespace tlm::test
