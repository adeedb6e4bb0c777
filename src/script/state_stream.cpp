/*
 * Serializes values little-endian: StateWriter appends bytes to its buffer, and StateReader
 * consumes them through take, which checks the bytes left before advancing and throws when too few
 * remain.
 */
#include "script/state_stream.hpp"

#include "util/le.hpp"

#include <cstring>
#include <stdexcept>

namespace tlm::script {

namespace {

[[noreturn]] void truncated() { throw std::runtime_error("savegame: truncated state"); }

}  // namespace

void StateWriter::u32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    bytes.insert(bytes.end(), b, b + 4);
}

// Low word first, matching the byte order of u32.
void StateWriter::u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
}

// The float's bit pattern is stored, so values round-trip exactly.
void StateWriter::f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u32(bits);
}

void StateWriter::str(std::string_view text) {
    count(text.size());
    raw(text);
}

void StateWriter::raw(std::string_view data) { bytes.insert(bytes.end(), data.begin(), data.end()); }

const uint8_t* StateReader::take(size_t n) {
    if (n > remaining()) truncated();
    const uint8_t* p = position;
    position += n;
    return p;
}

uint8_t StateReader::u8() { return *take(1); }
uint32_t StateReader::u32() { return util::loadU32(take(4)); }
uint64_t StateReader::u64() { return util::loadU64(take(8)); }
float StateReader::f32() { return util::loadF32(take(4)); }

std::string StateReader::str() {
    uint32_t n = u32();
    const uint8_t* p = take(n);
    return std::string(reinterpret_cast<const char*>(p), n);
}

size_t StateReader::count(size_t minItemBytes) {
    uint32_t n = u32();
    // Division avoids overflow: with 100 bytes left and 8-byte items, a count of 13 fails since
    // 100 / 8 is 12; a minimum of 0 skips the check.
    if (minItemBytes > 0 && n > remaining() / minItemBytes) truncated();
    return n;
}

}  // namespace tlm::script
