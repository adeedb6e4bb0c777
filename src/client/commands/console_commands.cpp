/*
 * Runs console text by cutting it at ';' into pieces, splitting each piece into a lower-case
 * command word, a first argument and the remaining words, and dispatching on the word in runLine.
 * Commands write settings, change key binds, send reliable commands to the server, or leave
 * requests on app.level (level changes, loads, disconnect, pending text) for the main loop to act
 * on later. exec and vstr run text recursively through runNested, which counts depth in
 * app.console and sets tooDeep at kConsoleNestLimit. tooDeep stops every enclosing loop and is
 * cleared only once the outermost run returns.
 */
#include "client/commands/console_commands.hpp"

#include "client/host/host_hooks.hpp"
#include "client/host/settings.hpp"
#include "client/net/connect.hpp"
#include "client/net/net_client.hpp"
#include "client/state/client_app.hpp"
#include "game/save/save_requests.hpp"
#include "game/world/world.hpp"
#include "log/capture.hpp"
#include "log/events.hpp"
#include "log/logfiles.hpp"
#include "log/program_log.hpp"
#include "log/trace.hpp"
#include "net/tokenizer.hpp"
#include "platform/app_platform.hpp"
#include "util/ascii.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <system_error>
#include <vector>

namespace tlm::client {

namespace {

// One command: its lower-case word, the first argument and the rest joined by blanks.
struct ConsoleLine {
    std::string piece;  // as cut from the text
    std::string word;
    std::string arg;
    // Holds words three onward, joined by single blanks whatever separated them in the piece.
    std::string rest;
};

// A piece that tokenizes to nothing leaves word empty, which matches no command in runLine, so
// empty pieces such as the one between ";;" do nothing. For example, if tokenize yields SET, x, 1,
// 2, then word is "set", arg is "x" and rest is "1 2".
ConsoleLine splitLine(const std::string& piece) {
    ConsoleLine line;
    line.piece = piece;
    const std::vector<std::string> words = net::tokenize(piece);
    if (words.empty()) return line;
    line.word = util::asciiLower(words[0]);
    if (words.size() > 1) line.arg = words[1];
    for (size_t i = 2; i < words.size(); ++i) {
        // A blank goes before every word after the third, so rest has no leading or trailing
        // blank.
        if (i > 2) line.rest += ' ';
        line.rest += words[i];
    }
    return line;
}

// Gives the argument alone when rest is empty, so no trailing blank is added.
std::string argWithRest(const ConsoleLine& line) { return line.rest.empty() ? line.arg : line.arg + " " + line.rest; }

void requestLevel(ClientApp& app, const std::string& map, bool restart) {
    app.level.pendingLevelChange = PendingLevelChange{map, restart};
    // A console map change is never persistent; only nextlevel carries the flag from the world.
    app.level.persistentChange = false;
}

// Runs nested console text unless the nesting is at its limit; then one line and nothing.
void runNested(ClientApp& app, const ConsoleLine& line, const std::string& text, bool file) {
    ConsoleState& console = app.console;
    if (console.nesting >= kConsoleNestLimit) {
        // Only the first refusal prints, so a self-calling config or vstr produces one line rather
        // than one per level.
        if (!console.tooDeep)
            std::fprintf(stderr, "console: nested too deeply: %s %s\n", line.word.c_str(),
                         util::escapeControlBytes(line.arg).c_str());
        // The flag also ends the loops of every enclosing runConsoleCommand, not just this call.
        console.tooDeep = true;
        return;
    }
    ++console.nesting;
    // execDepth counts only file runs; bindCommand reads it to stay quiet while a config file
    // loads.
    if (file) ++console.execDepth;
    runConsoleCommand(app, text);
    if (file) --console.execDepth;
    --console.nesting;
}

void bindCommand(ClientApp& app, const ConsoleLine& line) {
    game::ClientInput& keys = app.input.keys;
    const size_t before = keys.bindings.size();
    // The whole piece goes to loadConfig, so bind, unbind and unbindall are all parsed there. The
    // profile is marked dirty even when the bind count does not change.
    keys.loadConfig(line.piece);
    app.profile.dirty = true;
    const size_t after = keys.bindings.size();
    // Inside an exec, nothing is logged. Outside one, a bind is logged only when the count
    // changed, while unbind and unbindall are always logged.
    if (app.console.execDepth > 0 || (line.word == "bind" && before == after)) return;
    std::string text = line.word;
    if (!line.arg.empty()) text += " " + line.arg;
    log::event("cfg", text + ": binds " + std::to_string(before) + " -> " + std::to_string(after));
}

void execCommand(ClientApp& app, const ConsoleLine& line) {
    if (line.arg.empty()) return;
    const size_t before = app.input.keys.bindings.size();
    const auto bytes = app.files.vfs.read(line.arg);
    if (bytes) {
        std::string text(bytes->begin(), bytes->end());
        // Each line ending becomes a command separator, so "a\r\nb" becomes "a;;b", and the empty
        // middle piece does nothing.
        for (char& c : text)
            if (c == '\r' || c == '\n') c = ';';
        runNested(app, line, text, true);
        const std::string name = util::asciiLower(line.arg);
        // After one of the two default configs runs, its binds become the profile's default keys.
        // The name comparison ignores case.
        if (name == "default.cfg" || name == "default_mp.cfg") {
            app.input.profileKeys.setDefaults(app.input.keys);
            app.profile.dirty = true;
        }
    }
    // The result is logged even when the file is missing, with the bind counts before and after.
    log::event("cfg", "exec " + line.arg + (bytes ? "" : " (not found)") + ": binds " + std::to_string(before) +
                          " -> " + std::to_string(app.input.keys.bindings.size()));
}

void vstrCommand(ClientApp& app, const ConsoleLine& line) {
    // A setting written by the server is never run as console text.
    if (serverWroteSetting(app, line.arg)) {
        std::fprintf(stderr, "console: vstr of a setting the server wrote: %s\n",
                     util::escapeControlBytes(line.arg).c_str());
        return;
    }
    runNested(app, line, getSetting(app, line.arg), false);
}

void fadeCommand(ClientApp& app, const ConsoleLine& line) {
    std::istringstream in(argWithRest(line));
    std::vector<std::string> w;
    // Five words are needed and any extra are ignored: only the fourth (alpha) and fifth (seconds)
    // are used.
    for (std::string word; w.size() < 5 && in >> word;) w.push_back(word);
    if (w.size() < 5) return;
    // Without a world the fade starts at time 0.
    const int64_t now = app.world.world ? passViewTime(app) : 0;
    // Seconds become milliseconds, clamped to [0, INT32_MAX]. For example, "fade 0 0 0 255 2"
    // gives a target of 255/255 = 1.0 over 2000 ms.
    const int64_t duration = std::clamp<int64_t>(int64_t(util::textToInt(w[4])) * 1000, 0, INT32_MAX);
    hud::ScreenFade& fade = app.hud.fade;
    fade.target = float(util::textToInt(w[3])) * 0.003921569f;
    fade.start = static_cast<int32_t>(now);
    fade.duration = static_cast<int32_t>(duration);
    // A zero duration sets the fade at once instead of animating it.
    if (duration <= 0) fade.current = fade.target;
}

void nextLevelCommand(ClientApp& app) {
    if (!app.world.world) return;
    // Without a world, or with no next map in its level end, the command does nothing.
    const game::LevelChange& change = app.world.world->levelEnd.levelChange;
    if (change.map.empty()) return;
    app.level.pendingLevelChange = PendingLevelChange{change.map, false};
    app.level.persistentChange = change.persistent;
}

void restartCommand(ClientApp& app, const std::string& word) {
    // With a live world that is not being left, the restart is queued as an internal save named
    // after the command. Otherwise vid_restart only marks the present as dirty, and snd_restart
    // only prints.
    if (app.world.world && !app.level.disconnectRequested) {
        game::queueSave(*app.world.world, "internal/" + word, "", "", 0, 4);
    } else if (word == "vid_restart") {
        app.window.presentDirty = true;
    } else {
        std::printf("%s: no subsystem restart in talmora\n", word.c_str());
    }
}

void loadContinueCommand(ClientApp& app) {
    const std::string last = getSetting(app, "sv_lastSaveGame");
    ClientLevel& requests = app.level;
    // The last save wins. A failed load may continue only when a map is already current. With no
    // save, the current map is restarted; with neither, nothing happens.
    if (!last.empty()) {
        requests.pendingLoad = last;
        requests.continueOnFailure = !requests.currentMap.empty();
    } else if (!requests.currentMap.empty()) {
        requests.pendingLevelChange = PendingLevelChange{requests.currentMap, true};
    }
}

void openLogsCommand() {
    // The folder is the active capture log's folder, or the default log folder when no capture
    // runs.
    const std::filesystem::path folder =
        log::captureActive() ? std::filesystem::path(log::logPath()).parent_path() : log::defaultLogDir();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::printf("log folder: %s\n", util::escapeControlBytes(folder.string()).c_str());
    // The path is always printed. The folder is opened only when a desktop exists and the path
    // really is a directory.
    if (!desktopPresent() || !std::filesystem::is_directory(folder, ignored)) return;
    std::string error;
    if (!platform::openUrl(folderUrl(folder), error))
        std::fprintf(stderr, "tlm_openlogs: cannot open the log folder: %s\n", error.c_str());
}

void sendToServer(ClientApp& app, const std::string& text) {
    // Without a client connection the text is dropped.
    if (app.connection.client) app.connection.client->addReliableCommand(text);
}

void setGameSkill(ClientApp& app, const char* value) { setSetting(app, "g_gameskill", value); }

// Runs one command; false when the rest of the text waits for the next pass.
bool runLine(ClientApp& app, const ConsoleLine& line, const std::string& after) {
    const std::string& w = line.word;
    const std::string& a = line.arg;
    ClientLevel& requests = app.level;
    if (w == "bind" || w == "unbind" || w == "unbindall") {
        bindCommand(app, line);
    } else if (w == "vstr") {
        vstrCommand(app, line);
    } else if (w == "cmd") {
        sendToServer(app, argWithRest(line));
    } else if (w == "say" || w == "say_team") {
        sendToServer(app, w + " " + argWithRest(line));
    } else if (w == "setfromdvar") {
        setSetting(app, a, getSetting(app, line.rest));
    } else if (w == "exec") {
        execCommand(app, line);
    } else if (w == "set" || w == "seta" || w == "sets") {
        setSetting(app, a, line.rest);
    } else if (w == "fade") {
        fadeCommand(app, line);
    } else if (w == "map" || w == "devmap") {
        // In multiplayer, a map name without the "mp/" prefix gets it, so "map x" asks for "mp/x"
        // while "mp/x" stays unchanged.
        requestLevel(app, app.ui.multiplayer && a.rfind("mp/", 0) != 0 ? "mp/" + a : a, false);
    } else if (w == "spmap" || w == "spdevmap") {
        requestLevel(app, a, false);
    } else if (w == "nextlevel") {
        nextLevelCommand(app);
    } else if (w == "openmenu") {
        if (app.ui.env.open) app.ui.env.open(a);
    } else if (w == "closemenu") {
        if (app.ui.env.close) app.ui.env.close(a);
    } else if (w == "wait") {
        // Everything after this command's ';' is kept for the next pass, and the loop stops here.
        // Unknown words fall through and return true.
        requests.pendingConsoleText = after;
        return false;
    } else if (w == "difficultyeasy") {
        setGameSkill(app, "0");
    } else if (w == "difficultymedium") {
        setGameSkill(app, "1");
    } else if (w == "difficultyhard") {
        setGameSkill(app, "2");
    } else if (w == "difficultyfu") {
        setGameSkill(app, "3");
    } else if (w == "disconnect") {
        // This is an assignment, so with no world and no join in progress it also clears an
        // earlier request.
        requests.disconnectRequested = app.world.world || app.connection.joining;
    } else if (w == "connect") {
        if (!a.empty()) startConnect(app, a);
    } else if (w == "quit") {
        app.loop.running = false;
    } else if (w == "tlm_openlogs") {
        openLogsCommand();
    } else if (w == "dumptrace") {
        if (log::dumpTrace("command").empty()) std::printf("dumptrace: the trace recorder is empty\n");
    } else if (w == "fast_restart") {
        // Asks for the current map again with the restart flag off; with no current map it does
        // nothing.
        if (!requests.currentMap.empty()) requests.pendingLevelChange = PendingLevelChange{requests.currentMap, false};
    } else if (w == "vid_restart" || w == "snd_restart") {
        restartCommand(app, w);
    } else if (w == "loadgame") {
        if (a.empty())
            std::printf("You must specify a savegame to load\n");
        else
            requests.pendingLoad = a;
    } else if (w == "loadgame_continue") {
        loadContinueCommand(app);
    }
    return true;
}

}  // namespace

void runConsoleCommand(ClientApp& app, const std::string& text) {
    size_t start = 0;
    // Using <= lets a trailing ';' yield one final empty piece, which is harmless. For "a;b",
    // piece "a" runs with after "b", then piece "b" runs with after empty.
    while (start <= text.size() && !app.console.tooDeep) {
        const size_t cut = text.find(';', start);
        const size_t end = cut == std::string::npos ? text.size() : cut;
        const std::string after = cut == std::string::npos ? std::string() : text.substr(cut + 1);
        if (!runLine(app, splitLine(text.substr(start, end - start)), after)) break;
        if (cut == std::string::npos) break;
        start = cut + 1;
    }
    // Only the outermost call clears tooDeep, so an inner call returning cannot resume the
    // enclosing loops.
    if (app.console.nesting == 0) app.console.tooDeep = false;
}

std::string folderUrl(const std::filesystem::path& folder) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : folder.string()) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || util::isAsciiDigit(c) ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += c;
        } else {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 15];
        }
    }
    return url;
}

// Either variable being set counts, even when its value is empty.
bool desktopPresent() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

}  // namespace tlm::client
