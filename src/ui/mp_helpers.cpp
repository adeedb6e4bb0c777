/*
 * Small helpers for the multiplayer UI: load-screen texts, whether loading waits for a click, the
 * server browser's net-source filter and cycle, and the registered defaults of multiplayer
 * settings.
 */
#include "ui/mp_helpers.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "ui/mp_server_setup.hpp"
#include "util/ascii.hpp"

namespace tlm::ui {

namespace {

// Net sources run from 0 to 2; mpNetSourceLabel labels any value other than 1 or 2 as local.
constexpr int kInternet = 1;
constexpr int kFavorites = 2;
constexpr int kSourceCount = 3;
// Owner-draw flag bits: 4 shows an item only on the favourites source, and 4096 hides it there.
constexpr int kFavoritesOnlyFlag = 4;
constexpr int kNotFavoritesFlag = 4096;

// Looked up by mpRegisteredDefault, ignoring case.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kMpDefaults = {{
    {"sv_maxclients", "20"},
    {"ui_browserShowFull", "1"},
    {"ui_browserShowEmpty", "1"},
    {"ui_browserShowPassword", "1"},
    {"ui_browserShowNoPassword", "1"},
    {"ui_browserShowPure", "0"},
    {"ui_browserShowDedicated", "0"},
    {"ui_browserMod", "-1"},
    {"ui_browserFriendlyfire", "-1"},
    {"ui_browserKillcam", "-1"},
    {"sv_hostname", "VF2Host"},
    {"sv_maxRate", "0"},
    {"sv_minPing", "0"},
    {"sv_maxPing", "0"},
    {"sv_floodProtect", "1"},
    {"sv_allowAnonymous", "0"},
    {"sv_voice", "0"},
    {"sv_voiceQuality", "1"},
    {"sv_pure", "1"},
    {"sv_mapRotation", ""},
    {"sv_mapRotationCurrent", ""},
    {"g_gametype", "dm"},
}};

}  // namespace

MpLoadScreenText mpLoadScreenText(const fs::Vfs& vfs, const std::string& gametype, const std::string& mapName) {
    // Starts from the raw names, so unknown ones show as given; each call builds a fresh
    // MpServerSetup that reads gametypes and arenas from the vfs.
    MpLoadScreenText text{gametype, mapName};
    MpServerSetup setup;
    setup.loadGametypes(vfs);
    // There is no break, so the last gametype with the name wins, while the first arena with a
    // non-empty long name wins.
    for (const auto& g : setup.gametypes)
        if (util::equalsIgnoreAsciiCase(g.name, gametype)) text.gametype = g.label;
    setup.readArenaFiles(vfs);
    for (const auto& arena : setup.arenas) {
        if (util::equalsIgnoreAsciiCase(arena.map, mapName) && !arena.longName.empty()) {
            text.map = arena.longName;
            break;
        }
    }
    return text;
}

bool loadWaitsForClick(std::string_view mapName, bool autoContinue, bool skip) {
    // Maps under "mp/" never wait; other maps wait unless autoContinue or skip is set.
    if (mapName.starts_with("mp/")) return false;
    return !autoContinue && !skip;
}

// An unset value listens; a set one listens when it parses to non-zero.
bool menuStartListens(const char* value) { return value == nullptr || util::textToInt(value) != 0; }

bool mpOwnerDrawFlagShown(int flags, int netSource) {
    if ((flags & kFavoritesOnlyFlag) != 0 && netSource != kFavorites) return false;
    if ((flags & kNotFavoritesFlag) != 0 && netSource == kFavorites) return false;
    return true;
}

int mpCycleNetSource(int current, int direction) {
    // In 64 bits, so that no sum overflows.
    int64_t r = (static_cast<int64_t>(current) + direction) % kSourceCount;
    // E.g. current 0 and direction -1 give a remainder of -1, which becomes 2.
    if (r < 0) r += kSourceCount;
    return static_cast<int>(r);
}

std::string mpNetSourceLabel(int source) {
    switch (source) {
        case kInternet: return "EXE_INTERNET";
        case kFavorites: return "EXE_FAVORITES";
        default: return "EXE_LOCAL";
    }
}

std::string mpRegisteredDefault(std::string_view name) {
    for (const auto& [setting, value] : kMpDefaults)
        if (util::equalsIgnoreAsciiCase(setting, name)) return std::string(value);
    // An unknown name gives an empty string, the same as the defaults of sv_mapRotation and
    // sv_mapRotationCurrent.
    return {};
}

}  // namespace tlm::ui
