#pragma once

// ASCII-only case folding for file names: other bytes are kept as they are, whatever the
// locale.

#include <string>
#include <string_view>

namespace tlm::fs {

inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lowerAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = lowerAscii(c);
    return result;
}

}  // namespace tlm::fs
