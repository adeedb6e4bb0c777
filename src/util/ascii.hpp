#pragma once

// ASCII-only digits, case mapping and white space, independent of the C library's locale.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tlm::util {

// "0" to "9" only.
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// A to Z become a to z; every other byte stays.
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A to Z become a to z; every other byte stays.
inline std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

// a to z become A to Z; every other byte stays.
inline std::string asciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Equal texts when A to Z are taken as a to z.
inline bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

// Space, tab, line feed, vertical tab, form feed and carriage return.
inline bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The text with control bytes (below 0x20, and 0x7F) written as \xHH, so that outside text
// cannot break or forge lines of output.
std::string escapeControlBytes(std::string_view text);

// Reads a number as the C library's atof does in the "C" locale (leading space, one sign,
// decimal or 0x hex, inf and nan; infinity or 0 beyond the double range; 0 when nothing
// parses), without depending on the locale.
float textToFloat(std::string_view text);

// The bytes of the text that textToFloat reads as its number, leading space and sign
// included; 0 when nothing parses.
size_t floatTextLength(std::string_view text);

// Reads a number as the C library's atoi does (leading space, one sign, decimal digits; 0
// when nothing parses), saturating at the 32-bit range instead of overflowing.
int32_t textToInt(std::string_view text);

}  // namespace tlm::util
