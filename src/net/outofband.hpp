#pragma once

// Out-of-band packets: connectionless datagrams of four 0xFF bytes and one text, with no
// terminating 0 byte. The leading int32 of -1 tells them from channel datagrams.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::net {

// The four 0xFF bytes followed by the text.
std::vector<uint8_t> makeOutOfBand(std::string_view text);

// Every byte after the four 0xFF bytes (0 bytes included); nothing for any other datagram.
std::optional<std::string> outOfBandText(const uint8_t* bytes, int32_t length);

// Only the first line of the text, read as Msg::readStringLine reads it (up to a 0 byte or
// line feed, at most 1023 characters, '%' turned into '.'); nothing for any other datagram.
std::optional<std::string> parseOutOfBand(const uint8_t* bytes, int32_t length);

}  // namespace tlm::net
