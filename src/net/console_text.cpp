// The console's text helpers: cvar name order, word splitting, colour codes and the status
// table.

#include "net/server_console.hpp"

#include "util/ascii.hpp"

#include <algorithm>
#include <cstdio>

namespace tlm::net {

namespace {

// Every byte up to 32 counts as a blank, control bytes and space alike.
bool isBlankByte(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string printed(const char* format, int value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// A name that cannot break the table or start a line of its own.
std::string withoutControlBytes(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F) out.push_back(c);
    }
    return out;
}

// Pads to the width, always with at least one space: width 16 with 5 used gives 11, and 20 used
// gives 1.
std::string blanks(size_t width, size_t used) { return std::string(used < width ? width - used : 1, ' '); }

}  // namespace

// Kept in CaseLess order, where '_' (0x5F) sorts before 'a', so "g_gametype" comes before
// "gamename".
const std::array<const char*, 19> kServerInfoCvars = {
    "fs_game",         "g_antilag",      "g_gametype",   "gamename",          "mapname",
    "protocol",        "scr_friendlyfire", "scr_killcam", "shortversion",      "sv_allowAnonymous",
    "sv_floodProtect", "sv_hostname",    "sv_maxclients", "sv_maxPing",       "sv_maxRate",
    "sv_minPing",      "sv_privateClients", "sv_pure",    "sv_voice",
};

bool CaseLess::operator()(const std::string& a, const std::string& b) const {
    // Bytes are lowered and compared as unsigned values; a string that is a prefix of another
    // sorts first.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(util::asciiLower(x)) < static_cast<unsigned char>(util::asciiLower(y));
    });
}

std::string argsAfterFirst(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && isBlankByte(text[pos])) ++pos;
    // A quoted first word runs to its closing quote, so `  "my map" a b  ` gives "a b"; a quote
    // that is never closed leaves nothing.
    if (pos < text.size() && text[pos] == '"') {
        const size_t close = text.find('"', pos + 1);
        pos = close == std::string_view::npos ? text.size() : close + 1;
    } else {
        while (pos < text.size() && !isBlankByte(text[pos])) ++pos;
    }
    while (pos < text.size() && isBlankByte(text[pos])) ++pos;
    size_t end = text.size();
    while (end > pos && isBlankByte(text[end - 1])) --end;
    return std::string(text.substr(pos, end - pos));
}

std::string joinFrom(const std::vector<std::string>& tokens, size_t index) {
    std::string out;
    for (size_t i = index; i < tokens.size(); ++i) {
        if (i > index) out.push_back(' ');
        out += tokens[i];
    }
    return out;
}

bool ieq(std::string_view a, std::string_view b) { return util::equalsIgnoreAsciiCase(a, b); }

std::string stripColors(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A '^' is dropped together with the digit after it; a '^' with no digit after it is kept,
        // so "^1Red^" gives "Red^".
        if (text[i] == '^' && i + 1 < text.size() && util::isAsciiDigit(text[i + 1])) {
            ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string formatStatus(const std::string& mapName, const std::vector<ConsoleClient>& clients) {
    std::string s = "map: " + mapName + "\n";
    s += "num score ping guid   name            lastmsg address               qport rate\n";
    s += "--- ----- ---- ------ --------------- ------- --------------------- ----- -----\n";
    for (const ConsoleClient& c : clients) {
        s += printed("%3i ", c.slot);
        s += printed("%5i ", c.score);
        if (c.state == 2) {
            s += "ZMBI ";
        } else if (c.state == 0) {
            s += "CNCT ";
        } else {
            // Pings are capped at 9999 so they fit the four-character column.
            s += printed("%4i ", std::min(c.ping, 9999));
        }
        // The guid column is always 0.
        s += printed("%6i ", 0);
        const std::string name = withoutControlBytes(c.name);
        // The trailing ^7 stops the name's colour from running into later columns; padding is
        // based on the stripped length, because colour codes are not displayed.
        s += name + "^7" + blanks(16, stripColors(name).size());
        s += printed("%7i ", c.lastMsgMs);
        s += c.address + blanks(22, c.address.size());
        s += printed("%5i", c.qport);
        s += printed(" %5i", c.rate);
        s += "\n";
    }
    s += "\n";
    return s;
}

}  // namespace tlm::net
