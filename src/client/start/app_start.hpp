#pragma once

// The game-folder step of game mode: the preference folder, the stored "mainPath=" line,
// the folder check and, on a terminal, the question for another folder.

#include "client/state/app_start_state.hpp"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

namespace tlm::client {

// Where the step talks to the user; tests give streams and a terminal flag.
struct FolderPrompt {
    bool terminal = false;  // standard input is a terminal: ask for the folder there
    std::istream* input = nullptr;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    // Shows a text in a message box when a display is there; may be empty.
    std::function<void(const std::string& text, bool warning)> showBox;
};

enum class FolderChoice {
    Accepted,  // a complete folder; the record holds it
    Quit,      // the user gave up: exit 0
    NoAnswer,  // nobody to ask: the how-to text was shown, exit 1
};

// Steps 3 to 7 of the game-folder step over `start.prefPath`: fills the main folder and its
// language and writes the settings file when a complete folder is accepted.
FolderChoice chooseGameFolder(AppStart& start, const FolderPrompt& prompt);

// The warning for an incomplete folder (first 20 missing names, then a count).
std::string incompleteFolderText(const std::filesystem::path& folder, const std::vector<std::string>& missing);
// The first-run text; there is no folder dialog, so it points to the terminal's question or,
// without a terminal, to the how-to text.
std::string firstRunText(bool terminal);
// How to set the folder without a dialog.
std::string folderHowTo(const std::filesystem::path& prefPath);

}  // namespace tlm::client
