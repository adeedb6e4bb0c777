#pragma once

// Cutting a text into the pieces between separators.

#include <string>
#include <string_view>
#include <vector>

namespace tlm::util {

// The pieces between the separators, empty ones included; an empty text has none.
inline std::vector<std::string> splitText(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        pieces.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return pieces;
        start = at + 1;
    }
}

}  // namespace tlm::util
