/*
 * Cuts the words of a script block into commands. parseScript splits the words at ";" and hands
 * each run to pushCommand. pushCommand splits a run again wherever a command with a fixed argument
 * count (from argumentCount) is directly followed by a name in kCommandNames. Anything else stays
 * one command, with all its words as arguments.
 */
#include "ui/menu_script.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "util/ascii.hpp"

namespace tlm::ui {

namespace {

constexpr std::array<std::string_view, 13> kOneArgumentCommands = {
    "open",   "close",   "show",    "hide",    "exec",       "play",       "setfocus",
    "setfocusbydvar", "fadein", "fadeout", "execnow", "ingameopen", "ingameclose",
};

// uiScript sub-commands that take no argument.
constexpr std::array<std::string_view, 21> kBareUiScripts = {
    "closejoin",   "stoprefresh",  "updatefilter",   "refreshservers", "refreshfilter", "joinserver",
    "loadarenas",  "startserver",  "addplayerprofiles", "addfavorite", "createfavorite", "deletefavorite",
    "serverstatus", "loadmods",    "runmod",         "votemap",        "votetypemap",   "votetempban",
    "votekick",    "muteplayer",   "loadcontrols",
};

// The arrays hold lower-case names, so the word is lower-cased before the search.
template <size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view word) {
    return std::find(names.begin(), names.end(), util::asciiLower(word)) != names.end();
}

// The fixed argument count of the command at `first`, or none.
std::optional<size_t> argumentCount(const std::vector<std::string>& words, size_t first) {
    const std::string name = util::asciiLower(words[first]);
    if (listed(kOneArgumentCommands, name)) return 1;
    if (name == "setdvar") return 2;
    if (name == "uiscript" && first + 1 < words.size() && listed(kBareUiScripts, words[first + 1])) return 1;
    return std::nullopt;
}

}  // namespace

void pushCommand(Script& script, std::vector<std::string> words) {
    size_t first = 0;
    while (first < words.size()) {
        const std::optional<size_t> n = argumentCount(words, first);
        const size_t left = words.size() - first;
        // The left check keeps the index below the end. For "open a close b", open takes 1, the
        // third word is "close", so ["open","a"] is pushed and the scan resumes at "close". "open
        // a b" stays one three-word command because "b" is not a command name.
        if (!n || left <= *n + 1 || !listed(kCommandNames, words[first + *n + 1])) {
            script.emplace_back(words.begin() + static_cast<std::ptrdiff_t>(first), words.end());
            return;
        }
        const auto begin = words.begin() + static_cast<std::ptrdiff_t>(first);
        script.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(*n + 1));
        first += *n + 1;
    }
}

// Leading, trailing or repeated ";" yield no empty commands. The words after the last ";" are
// flushed at the end.
Script parseScript(const std::vector<std::string>& words) {
    Script script;
    std::vector<std::string> run;
    for (const std::string& word : words) {
        if (word != ";") {
            run.push_back(word);
        } else if (!run.empty()) {
            pushCommand(script, std::move(run));
            run.clear();
        }
    }
    if (!run.empty()) pushCommand(script, std::move(run));
    return script;
}

}  // namespace tlm::ui
