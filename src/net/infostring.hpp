#pragma once

// Info strings: key and value lists written as \key\value\key\value, used for user info,
// server info and configstrings. Keys compare byte for byte, case-sensitive.

#include <cstdint>
#include <string>
#include <string_view>

namespace tlm::net {

// The value of the first pair with this key, or an empty text when there is none. A
// leading backslash is optional.
std::string infoValueForKey(std::string_view info, std::string_view key);

// The decimal number at the start of the text as atoi reads it (leading blanks, a sign,
// digits), held to the int32 range; 0 when there is none.
int32_t leadingInt(std::string_view text);

// leadingInt of the key's value.
int32_t infoIntForKey(std::string_view info, std::string_view key);

// Rewrites the info string with every complete pair except those of `key`, then appends
// the pair key/value unless the value is empty (which removes the key). Backslashes,
// double quotes and control bytes are dropped from the key and the value first, so a
// value cannot add pairs of its own or break a quoted command line.
void infoSetValueForKey(std::string& info, std::string_view key, std::string_view value);

// The text with backslashes, double quotes and control bytes dropped, as infoSetValueForKey
// cleans its key and value; for callers that write info text of their own.
std::string infoCleanText(std::string_view text);

}  // namespace tlm::net
