#pragma once

// The menu upkeep of each pass: the exit timer and the menu-key automation that test runs
// drive through TLM_EXIT_AFTER and TLM_MENU_KEYS, campaign settings into the profile and its
// write, the menu clock, the master volume, the menu sound loop, the pause and the mouse.

#include "client/state/automation_state.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tlm::client {

struct ClientApp;

// "X/Y" read as two decimal numbers (a text that is no number reads 0; no "/" gives Y 0).
std::pair<float, float> slashPair(std::string_view text);

// The interval of TLM_MENU_KEY_MS: at least 1 ms; 2 s when unset.
uint64_t menuKeyInterval(const char* value);

// Plays one automation token: the "menu key" line, the token's action and the status lines.
void runMenuKeyToken(ClientApp& app, const std::string& token);
// Writes the profile's config when it is dirty; a failure keeps it dirty and waits a second.
void writeProfileConfig(ClientApp& app);
// The upkeep's steps but the mouse capture.
void menuUpkeepSteps(ClientApp& app);
// Every step of the pass's upkeep.
void runMenuUpkeep(ClientApp& app);

}  // namespace tlm::client
