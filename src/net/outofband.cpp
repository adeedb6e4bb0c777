/*
 * Builds and recognises out-of-band datagrams. isOutOfBand checks for the four 0xFF marker bytes,
 * and the two readers return either the raw tail or its first line, read through a Msg reader.
 */
#include "net/outofband.hpp"

#include "net/msg.hpp"

#include <cstring>

namespace tlm::net {

namespace {

constexpr int32_t kMarkerLength = 4;

bool isOutOfBand(const uint8_t* bytes, int32_t length) {
    if (!bytes || length < kMarkerLength) return false;
    for (int32_t i = 0; i < kMarkerLength; ++i) {
        if (bytes[i] != 0xFF) return false;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> makeOutOfBand(std::string_view text) {
    // Every byte starts as 0xFF, then the text overwrites everything after the marker.
    std::vector<uint8_t> bytes(kMarkerLength + text.size(), 0xFF);
    if (!text.empty()) std::memcpy(bytes.data() + kMarkerLength, text.data(), text.size());
    return bytes;
}

std::optional<std::string> outOfBandText(const uint8_t* bytes, int32_t length) {
    if (!isOutOfBand(bytes, length)) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes) + kMarkerLength, size_t(length - kMarkerLength));
}

std::optional<std::string> parseOutOfBand(const uint8_t* bytes, int32_t length) {
    if (!isOutOfBand(bytes, length)) return std::nullopt;
    // Msg only reads here; it never writes through the pointer.
    Msg m = Msg::reader(const_cast<uint8_t*>(bytes), length);
    // Reading starts right after the marker.
    m.readCount = kMarkerLength;
    return m.readStringLine();
}

}  // namespace tlm::net
