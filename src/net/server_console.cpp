// The server console: settings, statement splitting and the server commands.

#include "net/server_console.hpp"

#include "log/trace.hpp"
#include "net/infostring.hpp"
#include "net/tokenizer.hpp"
#include "util/ascii.hpp"
#include "util/private_setting.hpp"
#include "util/text_pieces.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace tlm::net {

namespace {

// execFile refuses a file while execDepth is above this, so a script may exec another one only
// while at most 16 files are already running, and the nesting stops at 17 levels.
constexpr int kMaxExecDepth = 16;
constexpr const char* kNotRunning = "Server is not running.\n";
// The reason every console kick passes to the host. Server::dropClient compares against this same
// text and counts the reconnect delay from the poll time for it, instead of from the client's last
// packet.
constexpr const char* kKickReason = "EXE_PLAYERKICKED";

// Blanks are added up to `width` and longer text is returned unchanged; for example "sv_hostname"
// (11 characters) at width 20 gets 9 blanks.
std::string padded(const std::string& text, size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// The empty text is false, so kickBySlot rejects a bare "" as a slot number, and a leading '-'
// also fails.
bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return util::isAsciiDigit(c); });
}

// Case-insensitive match against the name either as stored or with its colour codes removed, so a
// player can be named without typing the carets.
bool nameMatches(const ConsoleClient& c, std::string_view word) {
    return ieq(c.name, word) || ieq(stripColors(c.name), word);
}

// A file name from a console line may not leave the game's folders.
bool safeFileName(std::string_view name) {
    // Absolute paths, backslash roots and anything with a drive colon are refused before the
    // component walk.
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string_view::npos) return false;
    size_t start = 0;
    // Components are split on either slash, and only a component that is exactly ".." is refused,
    // so "a..b" passes. The `<=` bound lets a trailing separator yield one last empty component
    // before `start` passes the end.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// A chat text: a quoted message loses its first and last characters.
std::string chatMessage(std::string message) {
    // `"hi"` becomes `hi` and a lone `"` becomes empty; unquoted text is kept whole, then wrapped
    // as `h "console: hi"`.
    if (!message.empty() && message[0] == '"') {
        message.erase(0, 1);
        if (!message.empty()) message.pop_back();
    }
    return "h \"console: " + message + "\"";
}

}  // namespace

// By default each printed text goes straight to standard output, flushed at once so the console
// stays current.
ServerConsole::ServerConsole(ConsoleHost& host)
    : output([](const std::string& text) {
          std::fwrite(text.data(), 1, text.size(), stdout);
          std::fflush(stdout);
      }),
      host(host) {}

// An unset name and a name set to "" both give the empty string.
std::string ServerConsole::cvar(std::string_view name) const {
    const auto it = cvars.find(std::string(name));
    return it == cvars.end() ? std::string() : it->second;
}

void ServerConsole::setCvar(const std::string& name, const std::string& value) {
    // The host is told on every set, even when the value is unchanged.
    cvars[name] = value;
    host.cvarChanged(name, value);
}

std::string ServerConsole::serverInfo() const {
    std::string info;
    for (const char* name : kServerInfoCvars) {
        const std::string value = cvar(name);
        // Empty values are left out, so clearing a setting removes its key from the info string;
        // keys follow the kServerInfoCvars order.
        if (!value.empty()) infoSetValueForKey(info, name, value);
    }
    return info;
}

void ServerConsole::execute(std::string_view line) {
    // Statements end at a newline, a carriage return, an unquoted ';' or an unquoted "//", which
    // also skips the rest of that line. Starting with one empty statement lets every character
    // append to `statements.back()`.
    std::vector<std::string> statements(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        const bool comment = !quoted && c == '/' && i + 1 < line.size() && line[i + 1] == '/';
        if (comment) {
            const size_t end = line.find('\n', i);
            // `i` lands on the newline itself (or the end), and the loop's `++i` then steps past
            // it, so the comment text never reaches a statement.
            i = end == std::string_view::npos ? line.size() : end;
        }
        if (comment || c == '\n' || c == '\r' || (c == ';' && !quoted)) {
            statements.emplace_back();
            // The quote state resets at every break, so an unclosed quote cannot swallow the
            // following line.
            quoted = false;
            continue;
        }
        // Quote characters stay in the statement text so tokenize can still group the quoted
        // words.
        if (c == '"') quoted = !quoted;
        statements.back().push_back(c);
    }
    for (const std::string& statement : statements) {
        const std::vector<std::string> tokens = tokenize(statement);
        // Statements that give no tokens, from blank lines or ";;", are skipped.
        if (!tokens.empty()) command(tokens, argsAfterFirst(statement));
    }
}

std::string ServerConsole::capture(std::string_view line) {
    std::string collected;
    // The output sink is swapped for one that appends to `collected`, and it is put back on both
    // the normal and the exception path, so the lambda that refers to the local string never
    // outlives it.
    auto previous = std::move(output);
    output = [&collected](const std::string& text) { collected += text; };
    try {
        execute(line);
    } catch (...) {
        output = std::move(previous);
        throw;
    }
    output = std::move(previous);
    return collected;
}

void ServerConsole::command(const std::vector<std::string>& tokens, const std::string& args) {
    if (tokens.empty()) return;
    // The name is lower-cased, so commands match in any case; needsServer prints the not-running
    // notice and returns false.
    const std::string name = util::asciiLower(tokens[0]);
    const size_t count = tokens.size();
    const bool running = host.running();
    const auto needsServer = [&] {
        if (!running) print(kNotRunning);
        return running;
    };

    if (name == "set" || name == "seta" || name == "sets") {
        if (count >= 3) {
            // The value is tokens 2 onward joined by single blanks, so runs of blanks in the value
            // collapse to one.
            setCvar(tokens[1], joinFrom(tokens, 2));
        } else {
            print("USAGE: " + name + " <variable> <value>\n");
        }
    } else if (name == "exec") {
        execFile(tokens);
    } else if (name == "quit") {
        host.quit();
    } else if (name == "map" || name == "devmap") {
        const bool safe = count >= 2 && safeFileName(tokens[1]);
        // An unsafe name is never loaded. When loading fails, the "not found" text is printed only
        // if the map does not exist either. With no map name nothing is printed.
        if (count >= 2 && !(safe && host.loadMap(tokens[1])) && !(safe && host.mapExists(tokens[1]))) {
            print("Can't find map maps/mp/" + tokens[1] + ".d3dbsp\n");
        }
    } else if (name == "map_rotate") {
        mapRotate();
    } else if (name == "heartbeat") {
    } else if (name == "map_restart" || name == "fast_restart") {
        if (needsServer()) host.restartMap(name == "fast_restart");
    } else if (name == "status") {
        if (needsServer()) print(formatStatus(host.mapName(), host.clients()));
    } else if (name == "serverinfo") {
        if (!needsServer()) return;
        std::string text = "Server info settings:\n";
        for (const char* key : kServerInfoCvars) {
            const std::string value = cvar(key);
            if (!value.empty()) text += padded(key, 20) + value + "\n";
        }
        print(text);
    } else if (name == "dumpuser") {
        if (needsServer()) dumpUser(tokens);
    } else if (name == "kick" || name == "onlykick" || name == "tempbanuser" || name == "banuser") {
        if (needsServer()) kickByName(tokens);
    } else if (name == "clientkick" || name == "tempbanclient" || name == "banclient") {
        if (needsServer()) kickBySlot(tokens);
    } else if (name == "say") {
        // The whole argument text after "say" is used, so one surrounding pair of quotes is
        // removed from the message.
        if (needsServer() && count >= 2) host.serverCommand(-1, chatMessage(args));
    } else if (name == "tell") {
        if (!needsServer() || count < 3) return;
        // The slot comes from the leading digits of the first word. The message is the text after
        // that word, and it is sent only if a listed client has that slot and state 1.
        const int slot = leadingInt(tokens[1]);
        const std::string text = chatMessage(argsAfterFirst(args));
        for (const ConsoleClient& c : host.clients()) {
            if (c.slot == slot && c.state == 1) host.serverCommand(slot, text);
        }
    } else if (name == "debugdamage" && std::getenv("TLM_DEBUG_DAMAGE") != nullptr) {
        debugDamage(tokens, running);
    } else if (name == "dumptrace") {
        const std::string path = log::dumpTrace("command");
        if (path.empty()) {
            print("dumptrace: the trace recorder is empty\n");
        } else {
            // Only the file name is printed, not the folder it was written to.
            print("trace written to " + std::filesystem::path(path).filename().string() + "\n");
        }
    } else if (name == "addtestclient") {
        if (!needsServer()) return;
        // At least one test client is added; the loop stops early as soon as the host refuses one.
        const int n = count > 1 ? std::max(leadingInt(tokens[1]), 1) : 1;
        for (int i = 0; i < n && host.addTestClient(); ++i) {
        }
    } else {
        otherCommand(tokens);
    }
}

void ServerConsole::execFile(const std::vector<std::string>& tokens) {
    if (tokens.size() != 2) {
        print("exec <filename> : execute a script file\n");
        return;
    }
    std::string file = tokens[1];
    // ".cfg" is added only when the name has no dot anywhere, so "dir.v/server" is read as given.
    if (file.find('.') == std::string::npos) file += ".cfg";
    std::string contents;
    // The depth check comes first, so a file that execs itself stops once the nesting limit is
    // reached.
    if (execDepth > kMaxExecDepth || !safeFileName(file) || !host.readFile(file, contents)) {
        print("couldn't exec " + file + "\n");
        return;
    }
    print("execing " + file + "\n");
    ++execDepth;
    // execDepth is lowered on both paths, so a throwing script does not leave the depth raised for
    // later exec commands.
    try {
        execute(contents);
    } catch (...) {
        --execDepth;
        throw;
    }
    --execDepth;
}

void ServerConsole::dumpUser(const std::vector<std::string>& tokens) {
    if (tokens.size() != 2) {
        print("Usage: info <userid>\n");
        return;
    }
    // Both sides are compared without colour codes and case. Only the first matching client is
    // printed, and nothing at all is printed when none matches.
    const std::string wanted = util::asciiLower(stripColors(tokens[1]));
    for (const ConsoleClient& c : host.clients()) {
        if (util::asciiLower(stripColors(c.name)) != wanted) continue;
        std::string text = "userinfo\n--------\n";
        std::string_view info = c.userinfo;
        // Dropping the leading backslash makes the split start with a key, so parts alternate key,
        // value.
        if (!info.empty() && info[0] == '\\') info.remove_prefix(1);
        const std::vector<std::string> parts = util::splitText(info, '\\');
        // Parts are taken in key/value pairs; a last lone key is still listed with an empty value
        // unless that key itself is empty, as after a trailing backslash.
        for (size_t i = 0; i + 1 < parts.size() || (i < parts.size() && !parts[i].empty()); i += 2) {
            const std::string& key = parts[i];
            // Passwords never go back over the console in clear.
            const std::string given = i + 1 < parts.size() ? parts[i + 1] : std::string();
            const std::string value = util::privateSetting(key) ? "***" : given;
            text += padded(key, 20) + value + "\n";
        }
        print(text);
        return;
    }
}

void ServerConsole::kickByName(const std::vector<std::string>& tokens) {
    // Only "banuser" counts as a ban; "tempbanuser" acts exactly like "kick".
    const bool ban = util::asciiLower(tokens[0]) == "banuser";
    if (tokens.size() != 2) {
        print(ban ? std::string("Usage: banUser <player name>\n")
                  : "Usage: " + tokens[0] + " <player name>\n" + tokens[0] + " all = kick everyone\n");
        return;
    }
    const std::vector<ConsoleClient> clients = host.clients();
    // "all" kicks every listed client, but not for banuser, where it is looked up as a player
    // name.
    if (!ban && ieq(tokens[1], "all")) {
        for (const ConsoleClient& c : clients) host.kick(c.slot, kKickReason);
        return;
    }
    const auto found =
        std::find_if(clients.begin(), clients.end(), [&](const ConsoleClient& c) { return nameMatches(c, tokens[1]); });
    if (found == clients.end()) {
        print("Player " + tokens[1] + " is not on the server\n");
    } else if (ban) {
        // No ban is ever applied; a found player only gets this message.
        print("Can't ban user, GUID is 0\n");
    } else {
        host.kick(found->slot, kKickReason);
    }
}

void ServerConsole::kickBySlot(const std::vector<std::string>& tokens) {
    const bool ban = util::asciiLower(tokens[0]) == "banclient";
    if (tokens.size() != 2) {
        print(ban ? std::string("Usage: banClient <client number>\n") : "Usage: " + tokens[0] + " <client number>\n");
        return;
    }
    // The slot must be all digits, which also rules out negative numbers before leadingInt reads
    // it.
    if (!allDigits(tokens[1])) {
        print("Bad slot number: " + tokens[1] + "\n");
        return;
    }
    const int slot = leadingInt(tokens[1]);
    const std::string maxClients = cvar("sv_maxclients");
    // The upper bound is checked only when sv_maxclients is set.
    if (!maxClients.empty() && slot >= leadingInt(maxClients)) {
        print("Bad client slot: " + std::to_string(slot) + "\n");
        return;
    }
    const std::vector<ConsoleClient> clients = host.clients();
    // "Active" here means listed by host.clients(), whatever state the client is in.
    const bool active =
        std::any_of(clients.begin(), clients.end(), [&](const ConsoleClient& c) { return c.slot == slot; });
    if (!active) {
        print("Client " + std::to_string(slot) + " is not active\n");
    } else if (ban) {
        print("Can't ban user, GUID is 0\n");
    } else {
        host.kick(slot, kKickReason);
    }
}

void ServerConsole::debugDamage(const std::vector<std::string>& tokens, bool running) {
    // A wrong argument count or a stopped server is ignored without any message.
    if (!running || tokens.size() != 4) return;
    const std::vector<ConsoleClient> clients = host.clients();
    // A word that matches a player's name gives that player's slot; anything else is read as a
    // number from its leading digits.
    const auto clientNumber = [&](const std::string& word) {
        for (const ConsoleClient& c : clients) {
            if (nameMatches(c, word)) return c.slot;
        }
        return static_cast<int>(leadingInt(word));
    };
    const int attacker = clientNumber(tokens[1]);
    // A victim of exactly "-1" is passed through as -1 and is never looked up as a name.
    const int victim = tokens[2] == "-1" ? -1 : clientNumber(tokens[2]);
    if (!host.debugDamage(attacker, victim, leadingInt(tokens[3]))) {
        print("debugdamage: no such client\n");
    } else {
        print("debugdamage " + joinFrom(tokens, 1) + "\n");
    }
}

void ServerConsole::otherCommand(const std::vector<std::string>& tokens) {
    // The lookup uses the map's CaseLess order, so a setting is found whatever case the command
    // word has.
    const auto it = cvars.find(tokens[0]);
    if (it != cvars.end() && tokens.size() == 1) {
        // A password is never shown, not even to the console that may set it.
        const std::string shown = util::privateSetting(tokens[0]) && !it->second.empty() ? "***" : it->second;
        print("\"" + tokens[0] + "\" is:\"" + shown + "^7\"\n");
    } else if (it != cvars.end()) {
        // A known setting followed by more words is set to those words joined by single blanks.
        setCvar(tokens[0], joinFrom(tokens, 1));
    } else if (util::asciiLower(tokens[0]) == "unbanuser" && tokens.size() != 2) {
        print("Usage: unban <client name>\n");
    }
}

}  // namespace tlm::net
