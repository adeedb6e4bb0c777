#pragma once

// The engine's own options page "tlm_options": its menu text, its graft onto the game's
// "options_menu" and its texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/localized_pairs.hpp"

namespace tlm::ui {

class MenuLibrary;

// The visibility lines a row of the page gets.
enum class Gate : int32_t { None = 0, SinglePlayerOnly = 1, CheatsOnly = 2 };

// The menu file of "tlm_options"; single player adds the cheat rows.
std::string talmoraMenuSource(bool multiplayer);

// Parses the page and adds a button for it below the game-options button of "options_menu";
// whether the page is there and reachable. A second call changes nothing.
bool addTalmoraOptions(MenuLibrary& library, bool multiplayer);

// The page's 10 texts.
LocalizedPairs talmoraStrings(std::string_view language);
// Game texts the program replaces: two for Polish, none otherwise.
LocalizedPairs talmoraStringOverrides(std::string_view language);

}  // namespace tlm::ui
