/*
 * Finds a usable game folder at start. A path saved in settings.cfg comes first; otherwise a
 * complete `main` under the preferences folder is used. A candidate passes only when no file is
 * missing and a language was found. Until one passes, chooseGameFolder says what is wrong and, on
 * a terminal only, keeps asking; an empty line quits. Without a terminal it shows its texts once
 * on standard error and in a box, then gives up. The accepted folder and language go into AppStart
 * and back into settings.
 */
#include "client/start/app_start.hpp"

#include "client/state/app_start_state.hpp"
#include "fs/gamedir.hpp"

#include <istream>
#include <optional>
#include <system_error>
#include <ostream>
#include <vector>

namespace tlm::client {

namespace {

// Example: 25 missing files list the first 20, then "... and 5 more".
constexpr size_t kListedMissing = 20;

bool complete(const fs::GameDirCheck& check) { return check.missing.empty() && !check.language.empty(); }

// Tells what is wrong and asks for a folder: the typed path, made absolute so that it holds
// from any working folder, or none for Quit.
std::optional<std::filesystem::path> askForFolder(const FolderPrompt& prompt) {
    *prompt.out << "Folder of your Varrowfield 2 `main` (empty line quits): " << std::flush;
    std::string line;
    if (!std::getline(*prompt.input, line) || line.empty()) return std::nullopt;
    std::error_code error;
    std::filesystem::path typed = std::filesystem::absolute(line, error);
    return error ? std::filesystem::path(line) : typed;
}

}  // namespace

std::string incompleteFolderText(const std::filesystem::path& folder, const std::vector<std::string>& missing) {
    std::string text = "The folder\n" + folder.string() + "\nis not a complete Varrowfield 2 `main` folder. Missing:\n";
    for (size_t i = 0; i < missing.size() && i < kListedMissing; ++i) text += "  " + missing[i] + "\n";
    if (missing.size() > kListedMissing)
        text += "  ... and " + std::to_string(missing.size() - kListedMissing) + " more\n";
    text += "\nYou need your own Varrowfield 2 (PC) game files, patched to 1.3.";
    return text;
}

// On a terminal only the instruction phrase differs.
std::string firstRunText(bool terminal) {
    const std::string where = terminal ? "Type below the path of the `main` folder of "
                                       : "Set the `main` folder, in one of the ways below, of ";
    return "Talmora plays Varrowfield 2 with your own game files.\n\n" + where +
           "your Varrowfield 2 (PC) installation, patched to 1.3. It contains zk_00.zkd ... zk_15.zkd and the "
           "localized_<language>_zk00.zkd ... files. Talmora remembers the folder.";
}

std::string folderHowTo(const std::filesystem::path& prefPath) {
    return "To set the game folder, do one of these:\n"
           "  - write the line \"mainPath=<folder>\" into " +
           (prefPath / "settings.cfg").string() +
           "\n"
           "  - place a complete `main` folder in " +
           prefPath.string() + "\n";
}

FolderChoice chooseGameFolder(AppStart& start, const FolderPrompt& prompt) {
    const std::filesystem::path settings = start.prefPath / "settings.cfg";
    *prompt.out << "app start, preferences in " << start.prefPath.string() << "\n";

    std::optional<std::filesystem::path> candidate = fs::readMainPath(settings);
    if (!candidate && complete(fs::checkGameDir(start.prefPath / "main"))) candidate = start.prefPath / "main";

    // Shows a text where the user sees it: before the question on a terminal, else with the
    // how-to text on standard error and in a box.
    auto tell = [&](const std::string& text, bool warning) {
        // On a terminal the how-to text is left out, since the question follows at once.
        if (prompt.terminal) {
            (warning ? *prompt.err : *prompt.out) << text << "\n";
            return;
        }
        const std::string full = text + "\n\n" + folderHowTo(start.prefPath);
        *prompt.err << full;
        if (prompt.showBox) prompt.showBox(full, warning);
    };

    // Set once a problem has been shown or an answer typed, so the first-run text appears at most
    // once, and only when no candidate had been found.
    bool askedBefore = false;
    fs::GameDirCheck check;
    while (true) {
        if (candidate) {
            check = fs::checkGameDir(*candidate);
            if (complete(check)) break;
            tell(incompleteFolderText(*candidate, check.missing), true);
            askedBefore = true;
        }
        if (!askedBefore) tell(firstRunText(prompt.terminal), false);
        // Without a terminal there is no loop: one message, then NoAnswer.
        if (!prompt.terminal) return FolderChoice::NoAnswer;
        candidate = askForFolder(prompt);
        if (!candidate) return FolderChoice::Quit;
        askedBefore = true;
    }

    start.mainPath = *candidate;
    start.language = check.language;
    // A failed write is only warned about; the folder is still accepted for this run.
    if (!fs::writeMainPath(settings, start.mainPath))
        *prompt.err << "warning: could not write " << settings.string() << "\n";
    *prompt.out << "game folder: " << start.mainPath.string() << ", language " << start.language << "\n";
    return FolderChoice::Accepted;
}

}  // namespace tlm::client
