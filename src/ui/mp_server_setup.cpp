/*
 * Builds the model behind the create-server screen. loadGametypes lists the gametype scripts and
 * reads each one's label. loadArenas then reads the arena files and gives each arena a bitmask of
 * the gametypes it names, indexed by position in `gametypes`, so the gametypes must be loaded
 * first. markActive flags the arenas that suit one gametype, and menu rows count only active
 * arenas; arenaOfRow and rowOfArena convert between a row and an index into `arenas`. The choices
 * live in the "ui_netGametype" and "ui_currentNetMap" settings through `get` and `set`, and
 * startServer turns them into a console command.
 */
#include "ui/mp_server_setup.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "fs/vfs.hpp"
#include "util/ascii.hpp"

namespace tlm::ui {

namespace {

const std::string kGametypeFolder = "maps/mp/gametypes/";
const std::string kArenaFolder = "mp/";

// The cast keeps bytes above 0x7f from reaching isspace as negative values, which would be
// undefined behaviour.
bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Only the tail is compared, and a text shorter than the suffix is false instead of slicing before
// its start.
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && util::equalsIgnoreAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

// A map name that a console line takes as one word and nothing more.
bool plainMapName(std::string_view map) {
    // Rejects separators, quotes, blanks and control bytes, so the name that startServer appends
    // after "map " can neither end that command nor start another.
    return std::none_of(map.begin(), map.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == ';' || c == '"' || space(c) || byte < 0x20 || byte == 0x7f;
    });
}

}  // namespace

std::vector<std::string> tokens(std::string_view text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (space(c)) {
            ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            // The newline itself is left for the blank branch to skip.
            const size_t end = text.find('\n', i);
            i = end == std::string_view::npos ? text.size() : end;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
        } else if (c == '"') {
            const size_t end = text.find('"', i + 1);
            const size_t stop = end == std::string_view::npos ? text.size() : end;
            // Empty quotes still give an empty token, which keeps key and value pairs aligned in
            // parseArenas.
            out.emplace_back(text.substr(i + 1, stop - i - 1));
            i = end == std::string_view::npos ? text.size() : end + 1;
        } else if (c == '{' || c == '}') {
            out.emplace_back(1, c);
            ++i;
        } else {
            const size_t start = i;
            while (i < text.size() && !space(text[i]) && text[i] != '"' && text[i] != '{' && text[i] != '}') ++i;
            out.emplace_back(text.substr(start, i - start));
        }
    }
    return out;
}

std::string readText(const fs::Vfs& vfs, std::string_view name) {
    const std::optional<std::vector<uint8_t>> bytes = vfs.read(name);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Skips names in a subfolder, names shorter than four bytes, names not ending in ".gsc" (any case)
// and names starting with an underscore. The label is the first token of the matching ".txt" file,
// or the name when that file is missing or holds no tokens. List order decides each gametype's
// index, and so its bit in the arena masks.
std::vector<std::string> MpServerSetup::loadGametypes(const fs::Vfs& vfs) {
    gametypes.clear();
    std::vector<std::string> messages;
    for (const std::string& path : vfs.list(kGametypeFolder)) {
        const std::string_view file = std::string_view(path).substr(kGametypeFolder.size());
        if (file.find('/') != std::string_view::npos || file.size() < 4 || !endsWithIgnoringCase(file, ".gsc") ||
            file.front() == '_')
            continue;
        // The check comes before the push, so the message appears only when a script beyond the
        // limit is actually found.
        if (gametypes.size() >= kMaxGametypes) {
            messages.push_back("Too many game type scripts found! Only loading the first " +
                               std::to_string(kMaxGametypes - 1));
            break;
        }
        Gametype gametype;
        gametype.name = std::string(file.substr(0, file.size() - 4));
        const std::vector<std::string> label = tokens(readText(vfs, kGametypeFolder + gametype.name + ".txt"));
        gametype.label = label.empty() ? gametype.name : label.front();
        gametypes.push_back(std::move(gametype));
    }
    if (gametypes.empty()) messages.push_back("No game type scripts found in maps/mp/gametypes folder");
    return messages;
}

// Each "{ ... }" block becomes one arena, read as key and value pairs. Keys are lower-cased, so
// "LongName" matches "longname", and a repeated key keeps its last value. Tokens outside blocks
// are skipped. A key left without a value at the end of the text gets an empty one.
void MpServerSetup::parseArenas(std::string_view text) {
    const std::vector<std::string> words = tokens(text);
    size_t i = 0;
    while (i < words.size() && arenas.size() < kMaxArenas) {
        if (words[i++] != "{") continue;
        std::map<std::string, std::string> keys;
        while (i < words.size() && words[i] != "}") {
            const std::string key = util::asciiLower(words[i++]);
            keys[key] = i < words.size() ? words[i++] : std::string();
        }
        // A block missing its closing brace ends with the text and is still added.
        if (i < words.size()) ++i;  // the closing brace

        Arena arena;
        // operator[] yields empty text for an absent key, so an arena without "map" still gets
        // "loadscreen_" as its load screen.
        arena.longName = keys["longname"];
        arena.map = keys["map"];
        arena.loadScreen = "loadscreen_" + arena.map;
        const std::string& gametype = keys["gametype"];
        // An arena without a "gametype" key keeps the default mask of -1, all bits set, and suits
        // every gametype. With gametypes {"dm", "tdm"} and the value "tdm sd", the mask is 0b10.
        // Names match ignoring case, and only the first 32 gametypes can get a bit.
        if (!gametype.empty()) {
            uint32_t mask = 0;
            const std::vector<std::string> names = tokens(gametype);
            for (size_t g = 0; g < gametypes.size() && g < 32; ++g) {
                const auto named = [&](const std::string& n) { return util::equalsIgnoreAsciiCase(n, gametypes[g].name); };
                if (std::any_of(names.begin(), names.end(), named)) mask |= 1u << g;
            }
            arena.gametypeMask = static_cast<int32_t>(mask);
        }
        arenas.push_back(std::move(arena));
    }
}

// Takes only ".arena" files directly under "mp/", in the order the file system lists them. The
// limit is checked before each file and again inside parseArenas.
void MpServerSetup::readArenaFiles(const fs::Vfs& vfs) {
    arenas.clear();
    for (const std::string& path : vfs.list(kArenaFolder)) {
        if (arenas.size() >= kMaxArenas) break;
        if (path.find('/', kArenaFolder.size()) != std::string::npos || !endsWithIgnoringCase(path, ".arena")) continue;
        parseArenas(readText(vfs, path));
    }
}

// The gametype named by "g_gametype" ("dm" when unset) sets ui_netGametype only when a loaded
// gametype has exactly that name, case included; otherwise ui_netGametype keeps its old value. A
// saved map index becomes a row only if that arena is active, else row 0. The row is written back
// through selectMap when any map is active.
int MpServerSetup::loadArenas(const fs::Vfs& vfs, const SettingGet& get, const SettingSet& set) {
    const std::string saved = get("ui_currentNetMap");
    readArenaFiles(vfs);
    std::string gt = get("g_gametype");
    if (gt.empty()) gt = "dm";
    for (size_t i = 0; i < gametypes.size(); ++i) {
        if (gametypes[i].name != gt) continue;
        set("ui_netGametype", std::to_string(i));
        set("ui_netGametypeName", gametypes[i].name);
        break;
    }
    markActive(intCvar(get, "ui_netGametype"));
    int row = 0;
    // A negative saved value leaves row 0.
    if (!saved.empty() && util::textToInt(saved) >= 0) row = rowOfArena(util::textToInt(saved));
    if (mapCount() > 0) selectMap(row, set);
    return row;
}

// A gametype index outside 0 to 31 leaves every arena inactive, even those with the all-bits
// default mask.
void MpServerSetup::markActive(int g) {
    for (Arena& arena : arenas)
        arena.active = g >= 0 && g < 32 && ((static_cast<uint32_t>(arena.gametypeMask) >> g) & 1u) != 0;
}

int MpServerSetup::mapCount() const {
    return static_cast<int>(std::count_if(arenas.begin(), arenas.end(), [](const Arena& a) { return a.active; }));
}

// Counts only active arenas: with active flags {1, 0, 1, 1}, row 2 gives index 3. A negative row,
// or a row past the last active arena, gives -1.
int MpServerSetup::arenaOfRow(int row) const {
    int count = 0;
    for (size_t i = 0; i < arenas.size(); ++i) {
        if (!arenas[i].active) continue;
        if (count++ == row) return static_cast<int>(i);
    }
    return -1;
}

// The inverse of arenaOfRow, counting the active arenas before the index. An index out of range,
// or one that points at an inactive arena, falls back to row 0 instead of -1.
int MpServerSetup::rowOfArena(int arenaIndex) const {
    if (arenaIndex < 0 || static_cast<size_t>(arenaIndex) >= arenas.size() || !arenas[arenaIndex].active) return 0;
    return static_cast<int>(std::count_if(arenas.begin(), arenas.begin() + arenaIndex, [](const Arena& a) { return a.active; }));
}

std::string MpServerSetup::mapText(int row) const {
    const int arena = arenaOfRow(row);
    return arena < 0 ? std::string() : arenas[arena].longName;
}

// Writes the same arena index to both settings. A row with no arena writes nothing.
void MpServerSetup::selectMap(int row, const SettingSet& set) const {
    const int arena = arenaOfRow(row);
    if (arena < 0) return;
    set("ui_currentMap", std::to_string(arena));
    set("ui_currentNetMap", std::to_string(arena));
}

// Steps ui_netGametype by one and wraps around: with three gametypes, 2 goes forward to 0 and 0
// goes back to 2. A direction of 0 steps forward.
int MpServerSetup::cycleGametype(int direction, const SettingGet& get, const SettingSet& set) {
    const auto n = static_cast<int64_t>(gametypes.size());
    if (n == 0) return -1;
    const int64_t v = intCvar(get, "ui_netGametype");
    int64_t b = direction < 0 ? (v == 0 ? n : v) - 1 : (v + 1 == n ? 0 : v + 1);
    // Any result outside 0 to n-1, which a bad stored value can cause, is reset to the first
    // gametype.
    if (b < 0 || b >= n) b = 0;
    set("ui_netGametype", std::to_string(b));
    set("ui_netGametypeName", gametypes[b].name);
    markActive(static_cast<int>(b));

    // The current map stays selected if it suits the new gametype. Otherwise the first active map
    // is selected, or -1 is returned when no map suits it.
    const int c = intCvar(get, "ui_currentNetMap");
    if (c >= 0 && static_cast<size_t>(c) < arenas.size() && arenas[c].active) return rowOfArena(c);
    if (mapCount() == 0) return -1;
    selectMap(0, set);
    return 0;
}

std::string MpServerSetup::gametypeLabel(const SettingGet& get) const {
    const int g = intCvar(get, "ui_netGametype");
    return g >= 0 && static_cast<size_t>(g) < gametypes.size() ? gametypes[g].label : std::string();
}

std::string MpServerSetup::loadScreenOfCurrent(const SettingGet& get) const {
    const int a = intCvar(get, "ui_currentNetMap");
    return a >= 0 && static_cast<size_t>(a) < arenas.size() ? arenas[a].loadScreen : std::string();
}

// The settings are written before the map is checked, so a start without a valid map still changes
// cg_thirdPerson, dedicated and possibly g_gametype. For the map "mp_x" the command is "wait ;
// wait ; map mp_x\n".
std::string MpServerSetup::startServer(const SettingGet& get, const SettingSet& set) const {
    set("cg_thirdPerson", "0");
    set("dedicated", std::to_string(intCvar(get, "ui_dedicated")));
    const int g = intCvar(get, "ui_netGametype");
    if (g >= 0 && static_cast<size_t>(g) < gametypes.size()) set("g_gametype", gametypes[g].name);
    const int a = intCvar(get, "ui_currentNetMap");
    if (a < 0 || static_cast<size_t>(a) >= arenas.size() || !plainMapName(arenas[a].map)) return {};
    return "wait ; wait ; map " + arenas[a].map + "\n";
}

// util::textToInt decides what an unset or non-numeric setting reads as.
int MpServerSetup::intCvar(const SettingGet& get, const std::string& name) { return util::textToInt(get(name)); }

}  // namespace tlm::ui
