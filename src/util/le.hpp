#pragma once

// Little-endian loads from byte buffers and a bounds-checked cursor for file readers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tlm::util {

inline uint16_t loadU16(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t loadU32(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

inline uint64_t loadU64(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return uint64_t(loadU32(b)) | (uint64_t(loadU32(b + 4)) << 32);
}

inline int16_t loadI16(const void* p) { return static_cast<int16_t>(loadU16(p)); }
inline int32_t loadI32(const void* p) { return static_cast<int32_t>(loadU32(p)); }

inline float loadF32(const void* p) {
    uint32_t bits = loadU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Reads forward through a buffer. Every read is checked against the end; a read past it
// throws std::runtime_error with the message given at construction (the format's own
// text, such as "zki: file too small").
class ByteCursor {
public:
    ByteCursor(std::string_view data, std::string truncatedMessage)
        : data_(data), message_(std::move(truncatedMessage)) {}

    size_t position() const { return pos_; }
    size_t size() const { return data_.size(); }
    size_t remaining() const { return data_.size() - pos_; }
    bool has(size_t count) const { return count <= remaining(); }

    void seek(size_t position) {
        if (position > data_.size()) fail();
        pos_ = position;
    }
    void skip(size_t count) { take(count); }

    uint8_t u8() { return static_cast<uint8_t>(take(1)[0]); }
    uint16_t u16() { return loadU16(take(2)); }
    uint32_t u32() { return loadU32(take(4)); }
    uint64_t u64() { return loadU64(take(8)); }
    int16_t i16() { return loadI16(take(2)); }
    int32_t i32() { return loadI32(take(4)); }
    float f32() { return loadF32(take(4)); }
    std::string_view bytes(size_t count) { return {take(count), count}; }

    // A NUL-terminated text; the terminator is consumed. A missing terminator fails.
    std::string_view cstr() {
        size_t end = data_.find('\0', pos_);
        if (end == std::string_view::npos) fail();
        std::string_view text = data_.substr(pos_, end - pos_);
        pos_ = end + 1;
        return text;
    }

    [[noreturn]] void fail() const { throw std::runtime_error(message_); }

private:
    const char* take(size_t count) {
        if (count > remaining()) fail();
        const char* p = data_.data() + pos_;
        pos_ += count;
        return p;
    }

    std::string_view data_;
    std::string message_;
    size_t pos_ = 0;
};

}  // namespace tlm::util
