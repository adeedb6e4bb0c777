#pragma once

// The client's console: text cut at ';' into commands that set settings, bind keys, run
// configuration files and ask the main loop for level changes, loads and connections.

#include "client/state/console_commands_state.hpp"

#include <filesystem>
#include <set>
#include <string>

namespace tlm::client {

struct ClientApp;

// Runs console text: each piece between ';' bytes is one command.
void runConsoleCommand(ClientApp& app, const std::string& text);

// "file://" and the path with every byte but letters, digits, '-', '.', '_', '~' and '/'
// percent-encoded.
std::string folderUrl(const std::filesystem::path& folder);

// Whether the system has a desktop to open a folder on (DISPLAY or WAYLAND_DISPLAY).
bool desktopPresent();

}  // namespace tlm::client
