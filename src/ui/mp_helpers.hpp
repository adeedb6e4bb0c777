#pragma once

// Small answers the multiplayer menus and the loading screen ask for.

#include <string>
#include <string_view>

namespace tlm::fs {
class Vfs;
}

namespace tlm::ui {

// What a multiplayer loading screen shows.
struct MpLoadScreenText {
    std::string gametype;  // the gametype's label, else the name given
    std::string map;       // the map's long name from the arena files, else the name given
};

MpLoadScreenText mpLoadScreenText(const fs::Vfs& vfs, const std::string& gametype, const std::string& mapName);

// Whether a loaded level waits for a click: never for a multiplayer map ("mp/...").
bool loadWaitsForClick(std::string_view mapName, bool autoContinue, bool skip);

// Whether a menu-started server listens: yes when unset (null), else a non-zero number.
bool menuStartListens(const char* value);

// Hides items of flag 4 except for the favourites source (2) and of flag 4096 for it. The
// sources, the values of "ui_netSource", are 0 local, 1 internet and 2 favourites.
bool mpOwnerDrawFlagShown(int flags, int netSource);

// The next source, 0 to 2, stepping either way.
int mpCycleNetSource(int current, int direction);

// "EXE_LOCAL", "EXE_INTERNET" or "EXE_FAVORITES"; "EXE_LOCAL" for any other value.
std::string mpNetSourceLabel(int source);

// The default of a multiplayer browser or server setting (name in any case), or empty.
std::string mpRegisteredDefault(std::string_view name);

}  // namespace tlm::ui
