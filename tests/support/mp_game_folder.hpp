#pragma once

// The multiplayer scripts of a fixture game folder: a "_callbacksetup.gsc" whose callbacks
// record what they see, and the tiny gametype "tiny".
//
// Every callback and notify seen appends one text to the array level.calls:
//   "main", "start", "connect <name>", "begin <name>", "menu <name> <menu> <response>",
//   "disconnect <name>", "damage <name> <damage>", "killed <name> <means>", and for every
//   "damage" notify on a player "hurt <name> <damage>".
// level.self holds the self of the last callback; level.damageargs and level.killedargs the
// arguments of the last damage and killed callbacks, keyed by position from 0. The team menu is game["menu_team"]
// ("team_select"); an answer naming a team sets the player's sessionteam ("autoassign"
// gives "allies") and sessionstate "playing"; other answers change nothing (a sessionteam
// outside the teams is a script error that would end the thread watching the menus).

#include "support/game_folder.hpp"

namespace tlm::test {

inline constexpr const char* kMpGametype = "tiny";

// Writes maps/mp/gametypes/_callbacksetup.gsc and maps/mp/gametypes/tiny.gsc.
void addMpScripts(GameFolder& folder);

}  // namespace tlm::test
