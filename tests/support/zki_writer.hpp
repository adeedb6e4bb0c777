#pragma once

// Writers of zki image files and of DDS files holding the same DXT blocks.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tlm::test {

// The bytes of a text as the span that the image reader takes.
inline std::span<const uint8_t> byteSpan(std::string_view bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// A zki file: the 28-byte header (bytes 12 to 27 filled with 0xEE) and the payload.
std::string zkiFile(uint8_t format, uint8_t flags, int16_t width, int16_t height, std::string_view payload,
                    int16_t depth = 1, uint8_t version = 5);

// A DDS file of one level of DXT blocks; fourCC is "DXT1", "DXT3" or "DXT5".
std::string ddsFile(std::string_view fourCC, uint32_t width, uint32_t height, std::string_view blocks);

}  // namespace tlm::test
