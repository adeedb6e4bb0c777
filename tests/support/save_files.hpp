#pragma once

// Save files made by hand around a given body, for tests, fuzz targets and benchmarks.

#include "game/save/save_file.hpp"

#include <zlib.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace tlm::test {

// A body: the magic (or another 8 bytes), the version and the rest.
inline std::vector<uint8_t> saveBody(uint32_t version, std::string_view rest = "", std::string_view magic = "TALMSAVE") {
    std::vector<uint8_t> body(magic.begin(), magic.end());
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(version >> (8 * i)));
    body.insert(body.end(), rest.begin(), rest.end());
    return body;
}

// A loadable file around the body, its lengths in the header.
inline std::vector<uint8_t> saveFileAround(const std::vector<uint8_t>& body) {
    uLongf size = compressBound(static_cast<uLong>(body.size()));
    std::vector<uint8_t> compressed(size);
    compress2(compressed.data(), &size, body.data(), static_cast<uLong>(body.size()), 1);
    compressed.resize(size);
    ui::SaveHeaderFields fields;
    fields.mapName = "m";
    fields.name = "hand";
    fields.bodyLength = static_cast<uint32_t>(body.size());
    fields.compressedLength = static_cast<uint32_t>(compressed.size());
    std::vector<uint8_t> file = ui::buildSaveHeader(fields);
    file.insert(file.end(), compressed.begin(), compressed.end());
    return file;
}

inline void pokeU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t peekU32(const std::vector<uint8_t>& bytes, size_t offset) {
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

}  // namespace tlm::test
