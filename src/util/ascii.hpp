#pragma once

// ASCII-only case mapping and white space, independent of the C library's locale.

#include <string>
#include <string_view>

namespace tlm::util {

// A to Z become a to z; every other byte stays.
inline std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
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

// Space, tab, line feed, vertical tab, form feed and carriage return.
inline bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace tlm::util
