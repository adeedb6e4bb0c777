#pragma once

// The model behind the create-server screen: the gametypes of the game files, the arenas
// (multiplayer maps) that suit the selected one, and the command that starts a server.
// The selection lives in the menu settings, reached through `get` and `set`.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::fs {
class Vfs;
}

namespace tlm::ui {

// A setting's text, empty when unset.
using SettingGet = std::function<std::string(const std::string& name)>;
using SettingSet = std::function<void(const std::string& name, const std::string& value)>;

// The tokens of a gametype label or arena file: quoted texts, "{", "}" and words, with
// "//" and "/* */" comments skipped.
std::vector<std::string> tokens(std::string_view text);

// The file's bytes as text, or empty when the file system does not have it.
std::string readText(const fs::Vfs& vfs, std::string_view name);

class MpServerSetup {
public:
    struct Gametype {
        std::string name;   // script base name as listed, e.g. "dm"
        std::string label;  // first token of the label file, else `name`
    };

    struct Arena {
        std::string longName;
        std::string map;
        std::string loadScreen;     // "loadscreen_" + map
        int32_t gametypeMask = -1;  // bit i: suits gametype i
        bool active = false;        // suits the selected gametype
    };

    static constexpr size_t kMaxGametypes = 32;
    static constexpr size_t kMaxArenas = 128;

    // Rebuilds `gametypes` from "maps/mp/gametypes/"; the messages to print.
    std::vector<std::string> loadGametypes(const fs::Vfs& vfs);
    // Appends the arenas of one arena file's text.
    void parseArenas(std::string_view text);
    // Rebuilds `arenas` from the files directly under "mp/", touching no setting.
    void readArenaFiles(const fs::Vfs& vfs);
    // Rebuilds `arenas`, syncs the gametype settings and selects a map: the row to select.
    int loadArenas(const fs::Vfs& vfs, const SettingGet& get, const SettingSet& set);
    void markActive(int gametypeIndex);

    int mapCount() const;
    std::string mapText(int row) const;
    int arenaOfRow(int row) const;
    int rowOfArena(int arenaIndex) const;
    void selectMap(int row, const SettingSet& set) const;
    // Steps the gametype; the map row to select, or -1.
    int cycleGametype(int direction, const SettingGet& get, const SettingSet& set);
    std::string gametypeLabel(const SettingGet& get) const;
    std::string loadScreenOfCurrent(const SettingGet& get) const;
    // Writes the settings for a start and returns the console command, or empty when there
    // is no map to start or its name would add commands.
    std::string startServer(const SettingGet& get, const SettingSet& set) const;

    static int intCvar(const SettingGet& get, const std::string& name);

    std::vector<Gametype> gametypes;
    std::vector<Arena> arenas;
};

}  // namespace tlm::ui
