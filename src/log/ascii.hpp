/*
 * Locale-free character helpers for log texts: only the ASCII letters A to Z fold to lower case,
 * and every other byte, including non-ASCII bytes, compares unchanged.
 */
#pragma once

#include <string_view>

namespace tlm::log {

// Locale-free character helpers for log texts.
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

}  // namespace tlm::log
