#pragma once

// Menu scripts: the words of a script block of a menu file cut into commands.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::ui {

// One command: its name and its arguments, spelled as written; never empty.
using Command = std::vector<std::string>;
// A script: its commands in order.
using Script = std::vector<Command>;

// The names that may start a command written right after a command of fixed length.
inline constexpr std::array<std::string_view, 28> kCommandNames = {
    "open",          "close",        "show",          "hide",          "setfocus",
    "setfocusbydvar", "play",        "ingameclose",   "ingameopen",    "fadein",
    "fadeout",       "exec",         "execnow",       "setdvar",       "uiscript",
    "setitemcolor",  "setcolor",     "setbackground", "transition",    "orbit",
    "playlooped",    "scriptmenuresponse", "openforgametype", "closeforallgametypes",
    "setlocalvarbool", "statclearperknew", "savegameshow", "savegamehide",
};

// The commands of a block's words: ";" separates commands; a command of fixed length
// followed by a command name ends without one.
Script parseScript(const std::vector<std::string>& words);

// Appends the commands of one run of words that holds no ";".
void pushCommand(Script& script, std::vector<std::string> words);

}  // namespace tlm::ui
