#pragma once

// The program's own texts in the string table: the create-server extension's and the
// options page's, then the Polish corrections of game texts.

#include "assets/localization.hpp"

#include <string_view>

namespace tlm::client {

// Adds the program's texts (a key the game defines keeps its text), then sets the
// corrections (replacing the game's).
void addProgramStrings(assets::Localization& strings, std::string_view language);

}  // namespace tlm::client
