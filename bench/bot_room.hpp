#pragma once

// The dedicated host benchmarks' match: a large room with three spawn points and the
// fixture gametype, and a silent console that runs it with a number of slots.

#include "net/server_console.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/mp_game_folder.hpp"

#include <string>

namespace tlm::bench {

// Writes the room as "mp_room" and the gametype scripts.
inline void addBotRoom(tlm::test::GameFolder& folder) {
    tlm::test::MapBuilder map;
    map.room({-1024, -1024, 0}, {1024, 1024, 256}, 16);
    map.entities(tlm::test::entityText({{{"classname", "worldspawn"}},
                                        {{"classname", "info_player_start"}, {"origin", "0 0 16"}},
                                        {{"classname", "info_player_start"}, {"origin", "400 300 16"}},
                                        {{"classname", "info_player_start"}, {"origin", "-400 -300 16"}}}));
    folder.addMap("mp_room", map.build(), true);
    tlm::test::addMpScripts(folder);
}

inline void setUpBotConsole(tlm::net::ServerConsole& console, int slots) {
    console.output = [](const std::string&) {};
    console.cvars["g_gametype"] = tlm::test::kMpGametype;
    console.cvars["sv_maxclients"] = std::to_string(slots);
}

}  // namespace tlm::bench
