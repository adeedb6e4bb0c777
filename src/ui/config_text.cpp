/*
 * Reads the set and seta lines of a config text into a name-to-value map, and writes a map back as
 * seta lines for archived settings only. A name is archived when, in lower case, it is in a fixed
 * list or has the form mis_ followed by two digits. Parsing and then formatting therefore drops
 * every other name and keeps only the last value of a repeated one.
 */
#include "ui/config_text.hpp"

#include <algorithm>
#include <array>

#include "util/ascii.hpp"

namespace tlm::ui {

namespace {

// Line breaks are not blanks, because parseConfig has already split the text on them; a '\r'
// before the '\n' counts as a blank and is trimmed.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The word starting at `pos` after blanks; `pos` ends after it.
std::string_view word(std::string_view line, size_t& pos) {
    while (pos < line.size() && blank(line[pos])) ++pos;
    const size_t start = pos;
    while (pos < line.size() && !blank(line[pos])) ++pos;
    // Returns an empty view when only blanks are left.
    return line.substr(start, pos - start);
}

constexpr std::array<std::string_view, 23> kArchived = {
    "sensitivity",      "m_pitch",        "snd_volume",    "g_gameskill",
    "mis_difficulty",   "mis_none",       "r_gamma",       "r_ignorehwgamma",
    "r_texturemode",    "r_anisotropy",   "ai_corpsecount", "cg_blood",
    "cg_drawcrosshair", "cg_subtitles",   "m_filter",      "cl_freelook",
    "r_swapinterval",   "tlm_hitmarker",  "tlm_cheats",    "tlm_showfps",
    "tlm_keysver",      "cg_hudgrenadeiconinscope", "sv_lastsavegame",
};

// "mis_" and two digits.
bool missionSetting(std::string_view name) {
    // "mis_07" passes; "mis_7" and "mis_100" fail on length.
    return name.size() == 6 && name.substr(0, 4) == "mis_" && util::isAsciiDigit(name[4]) &&
           util::isAsciiDigit(name[5]);
}

}  // namespace

bool isArchivedCvar(std::string_view name) {
    // The name is compared in lower case, so "R_Gamma" matches r_gamma.
    const std::string lower = util::asciiLower(name);
    return missionSetting(lower) || std::find(kArchived.begin(), kArchived.end(), lower) != kArchived.end();
}

std::string formatConfig(const std::map<std::string, std::string>& settings) {
    std::string out;
    for (const auto& [name, value] : settings) {
        if (!isArchivedCvar(name)) continue;
        // The name is written as stored, in its own case.
        out += "seta " + name + " \"";
        for (char c : value)
            if (c != '\r' && c != '\n') out += c;
        out += "\"\n";
    }
    return out;
}

std::map<std::string, std::string> parseConfig(std::string_view text) {
    std::map<std::string, std::string> settings;
    size_t lineStart = 0;
    // The <= also reads a last line that has no newline: "a\nb" gives "a", then "b" from position
    // 2, then stops at 4.
    while (lineStart <= text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        size_t pos = 0;
        // Only the command is compared without regard to case; the name is kept as written.
        const std::string command = util::asciiLower(word(line, pos));
        const std::string_view name = word(line, pos);
        if ((command != "set" && command != "seta") || name.empty()) continue;
        while (pos < line.size() && blank(line[pos])) ++pos;
        std::string_view value = line.substr(pos);
        while (!value.empty() && blank(value.back())) value.remove_suffix(1);
        while (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // A later line for the same name replaces the earlier value.
        settings[std::string(name)] = std::string(value);
    }
    return settings;
}

}  // namespace tlm::ui
