#pragma once

// Ties a message to state that only the two ends of a connection share: a byte mask keyed
// by a per-message key and a reliable command's text, and a hash of such a text.

#include <cstdint>
#include <string_view>

namespace tlm::net {

// The weight of the first character in commandHashKey; each next one weighs one more.
// Both ends of every connection must use the same value.
constexpr int32_t kCommandHashWeight = 119;

// Masks `count` bytes in place; the same call with the same key and text undoes it.
void scramble(uint8_t* bytes, int count, uint8_t key, std::string_view text);

// Hash of at most `maxLength` characters of the text, up to its first 0 byte.
int32_t commandHashKey(std::string_view text, int maxLength);

}  // namespace tlm::net
