#pragma once

// The little-endian byte stream of saved script and world state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::script {

// A growing buffer; every write appends. Strings are a u32 byte count and the bytes.
struct StateWriter {
    std::vector<uint8_t> bytes;

    void u8(uint8_t v) { bytes.push_back(v); }
    void u32(uint32_t v);
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void u64(uint64_t v);
    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    void f32(float v);
    void str(std::string_view text);
    void raw(std::string_view data);
    // A list length: the low 32 bits of the size.
    void count(size_t n) { u32(static_cast<uint32_t>(n)); }
};

// A cursor over saved bytes. Every read checks the bytes left and throws
// "savegame: truncated state" when too few remain.
struct StateReader {
    std::optional<bool> developerMode;
    uint32_t version = 0;
    const uint8_t* position = nullptr;
    const uint8_t* end = nullptr;

    StateReader() = default;
    StateReader(const uint8_t* data, size_t size, uint32_t bodyVersion)
        : version(bodyVersion), position(data), end(data + size) {}

    size_t remaining() const { return static_cast<size_t>(end - position); }

    uint8_t u8();
    uint32_t u32();
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint64_t u64();
    int64_t i64() { return static_cast<int64_t>(u64()); }
    float f32();
    std::string str();
    // A list length whose items take at least minItemBytes each; a length that the
    // remaining bytes cannot hold fails as truncated before anything is allocated.
    size_t count(size_t minItemBytes);

private:
    const uint8_t* take(size_t n);
};

}  // namespace tlm::script
