#include "ui/config_text.hpp"

#include <cctype>

namespace tlm::ui {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The word starting at `pos` after blanks; `pos` ends after it.
std::string_view word(std::string_view line, size_t& pos) {
    while (pos < line.size() && blank(line[pos])) ++pos;
    const size_t start = pos;
    while (pos < line.size() && !blank(line[pos])) ++pos;
    return line.substr(start, pos - start);
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::map<std::string, std::string> parseConfig(std::string_view text) {
    std::map<std::string, std::string> settings;
    size_t lineStart = 0;
    while (lineStart <= text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        size_t pos = 0;
        const std::string command = lower(word(line, pos));
        const std::string_view name = word(line, pos);
        if ((command != "set" && command != "seta") || name.empty()) continue;
        while (pos < line.size() && blank(line[pos])) ++pos;
        std::string_view value = line.substr(pos);
        while (!value.empty() && blank(value.back())) value.remove_suffix(1);
        while (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        settings[std::string(name)] = std::string(value);
    }
    return settings;
}

}  // namespace tlm::ui
