#pragma once

// The start of talmora: the game-folder step, the command line, the engine's start and the
// menus' set-up, each a phase on the run's state.

#include "client/state/client_app.hpp"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace tlm::client {

// Viewer mode's preference folder: the given one when the program runs inside an
// application bundle (ui::runsInAppBundle of its own folder), else none (empty).
std::filesystem::path viewerPreferenceFolder(bool inAppBundle, const std::optional<std::string>& preferenceFolder);
// The folder that holds "players" in viewer mode: its preference folder, or without one the
// main folder argument's parent.
std::filesystem::path commandLineBase(const std::string& mainDirArgument, const std::filesystem::path& viewerPreference);

// Game mode's game-folder step with SDL: video, the preference folder, the folder choice on
// the terminal and the desktop size. An exit code when the program ends here.
std::optional<int> runAppStart(ClientApp& app);

// The mode, the game-folder step, the options and the main folder's check. An exit code
// when the program ends before the start-up.
std::optional<int> readCommandLine(ClientApp& app, const std::vector<std::string>& args);

// The connection at start; an exit code when the client cannot start connecting.
std::optional<int> connectAtStart(ClientApp& app);
// The main folder, the language and TLM_OVERLAY.
void mountGameFolder(ClientApp& app);
// SDL with video, and audio when wanted.
void startSdl(ClientApp& app);
// The sound aliases, the mixer and, when wanted, the audio device.
void startSound(ClientApp& app);
void createGpu(ClientApp& app);
// The default key bindings, the active profile with its settings and bindings, and its
// sound settings.
void loadProfile(ClientApp& app);
void readSwitches(ClientApp& app);

// The strings, the HUD menus, the save folder and the menu lists.
void setUpMenus(ClientApp& app);

// From the mount to the menus: everything both the window and the one-shot view need.
void startEngine(ClientApp& app);

// The whole run after the log has started: the process exit code.
int runClient(const std::vector<std::string>& args);

}  // namespace tlm::client
