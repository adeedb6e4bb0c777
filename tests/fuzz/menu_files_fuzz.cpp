// Random profile and multiplayer menu files. The input holds a config text, an arena file,
// a gametype label file and active.txt, split at its 0 bytes.
#include <map>
#include <string>

#include "fuzz.hpp"
#include "support/game_folder.hpp"
#include "support/temp_dir.hpp"
#include "ui/mp_helpers.hpp"
#include "ui/mp_server_setup.hpp"
#include "ui/profiles.hpp"

using tlm::fuzz::check;

namespace {

// Values the config text cannot carry back unchanged are skipped: any with a line break, or two or
// more characters wrapped in quotes; e.g. "\"x\"" is skipped but "x\"" is kept.
bool roundTrips(const std::string& value) {
    const bool lineBreak = value.find_first_of("\r\n") != std::string::npos;
    const bool wrapped = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    return !lineBreak && !wrapped;
}

// Formats the settings, parses the text back, and requires each archived setting with a
// round-trippable value to return unchanged; all other settings may be lost.
void checkConfig(const std::map<std::string, std::string>& settings) {
    const auto back = tlm::ui::parseConfig(tlm::ui::formatConfig(settings));
    for (const auto& [name, value] : settings) {
        if (!tlm::ui::isArchivedCvar(name) || !roundTrips(value)) continue;
        const auto found = back.find(name);
        check(found != back.end() && found->second == value);
    }
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    return {
        {"files",
         "seta cg_blood \"1\"\nSET  name   \"\"Bob\"\"  \r\nbind w +forward\nseta mis_01 \" x \"\n"s + '\0' +
             "// maps\n{ map mp_a longname \"Alpha\" gametype \"dm ctf\" }\n{map mp_b/*c*/gametype dm}\n{ map" + '\0' +
             "\"Death match\" // label" + '\0' + "p\r\n"},
        {"odd", "seta sensitivity \"\"\"\0{{{ } \"\0/*\0..\n"s},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tlm::test::GameFolder game;
    static tlm::test::TempDir players;
    // Adds empty dm and ctf gametype scripts to the shared game folder once.
    static const bool once = [] {
        game.add("maps/mp/gametypes/dm.gsc", "").add("maps/mp/gametypes/ctf.gsc", "");
        return true;
    }();
    (void)once;

    const std::vector<std::string> parts = tlm::fuzz::splitArgs(tlm::fuzz::input(data, size));
    // Missing parts read as empty, so inputs with fewer than four parts still reach every stage.
    const auto part = [&](size_t i) { return i < parts.size() ? parts[i] : std::string(); };
    const std::string config = part(0);

    const auto settings = tlm::ui::parseConfig(config);
    checkConfig(settings);
    size_t tried = 0;
    // At most 16 parsed settings are re-checked, each value under sensitivity and each name as the
    // value of MIS_07.
    for (const auto& [name, value] : settings) {
        if (++tried > 16) break;
        checkConfig({{"sensitivity", value}, {"MIS_07", name}});
    }

    // Parts 1 and 2 become the arena file and the dm label file.
    game.add("mp/fuzz.arena", part(1));
    game.add("maps/mp/gametypes/dm.txt", part(2));
    tlm::ui::MpServerSetup setup;
    setup.loadGametypes(game.vfs());
    // The current map setting starts as the first 12 bytes of the config text, so an arbitrary map
    // name meets loadArenas.
    std::map<std::string, std::string> values = {{"ui_currentNetMap", part(0).substr(0, 12)}};
    const auto get = [&](const std::string& name) { return values.count(name) ? values[name] : std::string(); };
    const auto set = [&](const std::string& name, const std::string& value) { values[name] = value; };
    const int row = setup.loadArenas(game.vfs(), get, set);
    check(setup.arenas.size() <= tlm::ui::MpServerSetup::kMaxArenas);
    check(row >= 0 && (row == 0 || row < setup.mapCount()));
    setup.cycleGametype(-1, get, set);
    const std::string command = setup.startServer(get, set);
    // Beyond its first 14 characters the start command may hold no semicolon or double quote, so
    // input text can neither add commands nor break quoting.
    check(command.empty() || command.find_first_of(";\"", 14) == std::string::npos);
    tlm::ui::mpLoadScreenText(game.vfs(), "DM", part(3));

    // active.txt takes part 3 and p/config.cfg takes the config text; whatever they hold, a player
    // name must come back non-empty.
    tlm::test::writeFile(players / "active.txt", part(3));
    std::filesystem::create_directories(players / "p");
    tlm::test::writeFile(players / "p" / "config.cfg", config);
    check(!tlm::ui::profilePlayerName(players.path(), "").empty());
    return 0;
}
