#pragma once

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace tlm::test {

// Length of an elapsed-time prefix "[mm:ss.mmm]" (two or more minute digits) at the start
// of the line, or nullopt when there is none.
inline std::optional<std::size_t> elapsedPrefixLength(const std::string& line) {
    auto digits = [&](std::size_t from, std::size_t count) {
        if (from + count > line.size()) return false;
        for (std::size_t i = from; i < from + count; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
        }
        return true;
    };
    if (line.empty() || line[0] != '[') return std::nullopt;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon < 3 || !digits(1, colon - 1)) return std::nullopt;
    if (!digits(colon + 1, 2) || line.size() < colon + 8 || line[colon + 3] != '.' || !digits(colon + 4, 3) ||
        line[colon + 7] != ']') {
        return std::nullopt;
    }
    return colon + 8;
}

// Splits a log's text into lines (each must end in a line feed).
inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(pos) + "<no line feed>");
            break;
        }
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return lines;
}

// The lines with their elapsed prefixes removed; lines without one are kept whole.
inline std::vector<std::string> withoutPrefixes(const std::string& text) {
    std::vector<std::string> lines = splitLines(text);
    for (auto& line : lines) {
        if (auto n = elapsedPrefixLength(line)) line = line.substr(*n);
    }
    return lines;
}

}  // namespace tlm::test
