#pragma once

// The client's console: text cut at ';' into commands that set settings, bind keys, run
// configuration files and ask the main loop for level changes, loads and connections.

#include <filesystem>
#include <set>
#include <string>

namespace tlm::client {

struct ClientApp;

// "exec" and "vstr" run console text again, at most this deep.
inline constexpr int kConsoleNestLimit = 16;

struct ConsoleState {
    int execDepth = 0;  // files being run by "exec"
    int nesting = 0;    // "exec" and "vstr" under way
    bool tooDeep = false;  // the limit was reached: the outermost text stops
};

// Runs console text: each piece between ';' bytes is one command.
void runConsoleCommand(ClientApp& app, const std::string& text);

// "file://" and the path with every byte but letters, digits, '-', '.', '_', '~' and '/'
// percent-encoded.
std::string folderUrl(const std::filesystem::path& folder);

// Whether the system has a desktop to open a folder on (DISPLAY or WAYLAND_DISPLAY).
bool desktopPresent();

}  // namespace tlm::client
