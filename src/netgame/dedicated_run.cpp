/*
 * Runs one dedicated server from start to stop. It seeds the console's cvars with defaults and
 * runs the stock config files, then applies the command-line values and splits the start-up
 * commands into those run before the UDP port opens and those from the first map-starting command
 * on. It builds the networked game and the server and wires hooks that route server commands,
 * pings, remote console requests, the info reply and admission through the host and console, then
 * binds the port and runs the map commands. The host loop then polls the server, feeds standard
 * input and the embedder's lines to the console and rotates maps when a level ends, until quit, a
 * signal, the time limit or a failed reload. Host, console, game and server all live on this
 * function's stack, so every hook and the host's pointers are valid only while it runs.
 */
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "net/connectionless.hpp"
#include "net/server.hpp"
#include "net/server_console.hpp"
#include "net/tokenizer.hpp"
#include "netgame/dedicated.hpp"
#include "netgame/world_game.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <vector>

namespace tlm::netgame {

namespace {

// Steady-clock milliseconds, so the run-time limit and the reload grace period are measured by a
// clock that only moves forward.
int64_t runNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ASCII-only case-insensitive equality, with lengths compared first: "None" equals "none", but
// "none " does not.
bool runIeq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The value is raised to low first and then cut to high: runClamp(0, 1, 20) is 1 and runClamp(32,
// 1, 20) is 20. Text that atoi cannot read gives 0 and so lands on low.
int runClamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

// Written before any config file runs, so the configs and the command-line values overwrite these.
constexpr const char* kRunDefaults[][2] = {
    {"sv_hostname", "talmora"}, {"g_gametype", "dm"},  {"sv_maxclients", "8"},      {"net_port", "28960"},
    {"gamename", "Varrowfield 2"}, {"protocol", "118"}, {"shortversion", "1.3"},     {"rcon_password", ""},
    {"g_password", ""},         {"sv_privatePassword", ""}, {"sv_mapRotation", ""}, {"sv_mapRotationCurrent", ""},
    {"sv_privateClients", "0"}, {"g_antilag", "1"},    {"scr_friendlyfire", "0"},  {"scr_killcam", "1"},
    {"sv_allowAnonymous", "0"}, {"sv_floodProtect", "1"}, {"sv_maxPing", "0"},      {"sv_maxRate", "0"},
    {"sv_minPing", "0"},        {"sv_pure", "0"},      {"sv_voice", "0"},          {"sv_snaps", "60"},
    {"sv_maxClientsPerAddress", "4"},
};

// The first command of these splits the start-up commands: lines before it run before the port is
// bound, and it and every later line run after.
bool startsTheServer(const std::string& word) {
    return word == "map" || word == "devmap" || word == "map_rotate" || word == "map_restart" ||
           word == "fast_restart";
}

// Restores the previous handlers of the interrupt and terminate signals when it goes.
class RunSignals {
public:
    // Clears a flag left set by an earlier run before the handlers go in, so a stale signal does
    // not end the new loop at once.
    RunSignals() {
        gSignalQuit.store(false, std::memory_order_release);
        interrupt_ = std::signal(SIGINT, onSignal);
        terminate_ = std::signal(SIGTERM, onSignal);
    }
    ~RunSignals() {
        // SIG_ERR means installing the handler failed and no previous handler came back, so the
        // default action is restored instead.
        std::signal(SIGINT, interrupt_ == SIG_ERR ? SIG_DFL : interrupt_);
        std::signal(SIGTERM, terminate_ == SIG_ERR ? SIG_DFL : terminate_);
    }
    RunSignals(const RunSignals&) = delete;
    RunSignals& operator=(const RunSignals&) = delete;

private:
    void (*interrupt_)(int) = SIG_DFL;
    void (*terminate_)(int) = SIG_DFL;
};

// The map of the last "map" or "devmap" line; empty when none names one.
std::string lastMapNamed(const std::vector<std::string>& lines) {
    // Later lines win, so ["map a", "devmap b"] gives "b"; a "map" without a name leaves the
    // earlier one.
    std::string name;
    for (const std::string& line : lines) {
        const std::vector<std::string> words = net::tokenize(line);
        if (words.size() >= 2 && (words[0] == "map" || words[0] == "devmap")) name = words[1];
    }
    return name;
}

// A reloaded map that throws again this soon ends the run.
constexpr int64_t kReloadGraceMs = 10000;

}  // namespace

int runDedicated(const fs::Vfs& vfs, const DedicatedSettings& settings) {
    Dedicated host(vfs);
    net::ServerConsole console(host);
    // Standard output by default; settings.print replaces it for both the console and the host
    // when a caller embeds the run.
    console.output = [](const std::string& text) { std::fputs(text.c_str(), stdout); };
    if (settings.print) {
        console.output = settings.print;
        host.print = settings.print;
    }
    host.console = &console;
    for (const auto& pair : kRunDefaults) console.cvars[pair[0]] = pair[1];

    std::string probe;
    // The localized default config is used when it can be read; the probe's contents are thrown
    // away.
    console.execute(host.readFile("default_localize_mp.cfg", probe) ? "exec default_localize_mp.cfg"
                                                                     : "exec default_mp.cfg");
    console.execute("exec language.cfg");
    console.execute("exec config_mp_server.cfg");

    // Command-line cvars come after the config files, so they win; the gametype, maxclients and
    // port options are applied after them and win over a --cvar of the same name.
    for (const auto& [key, value] : settings.cvars) console.cvars[key] = value;
    if (!settings.gametype.empty()) console.cvars["g_gametype"] = settings.gametype;
    if (settings.maxClients >= 1) console.cvars["sv_maxclients"] = std::to_string(settings.maxClients);
    if (settings.port >= 0) console.cvars["net_port"] = std::to_string(settings.port);

    std::vector<std::string> before;
    std::vector<std::string> after;
    // Example: "exec a.cfg", "map mp_x", "exec b.cfg" gives before ["exec a.cfg"] and after ["map
    // mp_x", "exec b.cfg"]; once after holds a line, every later line goes there too.
    for (const std::string& line : settings.commands) {
        const std::vector<std::string> words = net::tokenize(line);
        if (words.empty()) continue;
        if (after.empty() && !startsTheServer(words[0])) {
            before.push_back(line);
        } else {
            after.push_back(line);
        }
    }
    for (const std::string& line : before) console.execute(line);
    // Applied after the pre-map commands, so the --weapons choice overrides anything those
    // commands set, and before any map loads.
    for (const auto& [key, value] : settings.weaponCvars) console.cvars[key] = value;
    host.settings = settings;

    // Limits are checked only when the gametype in effect is a known one; an error, such as a
    // round limit outside sd, ends the run with exit code 2 before the port opens.
    if (settings.scoreLimit >= 0 || settings.timeLimit >= 0.0 || settings.roundLimit >= 0) {
        const std::string gametype = console.cvar("g_gametype");
        const auto& known = serverGametypes();
        if (std::find(known.begin(), known.end(), gametype) != known.end()) {
            CvarList pairs;
            const std::string error = serverLimitCvars(settings, gametype, pairs);
            if (!error.empty()) {
                std::fprintf(stderr, "tlmserver: error: %s\n", error.c_str());
                return 2;
            }
        }
    }

    // Read after every start-up cvar is in place and kept in 1..20; this one value sizes the game,
    // the server and the host's admission check.
    const int slots = runClamp(std::atoi(console.cvar("sv_maxclients").c_str()), 1, 20);
    host.maxClients = slots;
    host.bots = settings.bots;
    host.botSkill = settings.botSkill;

    std::random_device entropy;
    // The game starts without a world; each later map load binds its new world.
    WorldGame game(nullptr, "", "", 0, slots);
    game.printHook = settings.print;
    net::Server server(game, entropy());

    game.serverCommandHook = [&server](int32_t slot, const std::string& text) {
        server.sendServerCommand(slot, text);
    };
    // Slots outside the server's client table report net::kUnknownPing instead of indexing past
    // it.
    game.pingHook = [&server](int32_t slot) {
        return slot >= 0 && slot < static_cast<int32_t>(server.clients.size()) ? server.clients[size_t(slot)].ping
                                                                                : net::kUnknownPing;
    };
    game.restartHook = [&server] { server.snapFlags ^= 4; };
    // Only datagrams whose first word is "rcon" are taken, and false hands the rest back to the
    // server. The request text read from the raw bytes is preferred, with the tokenized text as a
    // fallback, and each reply goes back to the sender as its own datagram.
    server.onOutOfBand = [&server, &console](const net::NetAddress& from, const std::string& text,
                                             std::string_view raw, int64_t now) {
        const std::vector<std::string> words = net::tokenize(text);
        if (words.empty() || words[0] != "rcon") return false;
        const std::optional<std::string> request = net::rconRequestText(raw);
        const auto replies = console.rcon(request ? *request : text, from.toString(), now);
        if (replies) {
            for (const std::string& reply : *replies) server.sendOutOfBand(from, reply);
        }
        return true;
    };
    // Rebuilt on every call from the host's rows and the console's cvars. The advertised slot
    // count leaves out the private slots, and the password counts as set unless it is empty or
    // "none" in any case.
    server.fillInfo = [&host, &server, &console](net::ServerInfo& info) {
        info.players.clear();
        const std::vector<net::ConsoleClient> rows = host.clients();
        info.clients = static_cast<int32_t>(rows.size());
        info.maxClients = host.maxClients - server.privateClients;
        info.hostname = host.hostname();
        const std::string password = console.cvar("g_password");
        info.password = !password.empty() && !runIeq(password, "none");
        info.friendlyFire = std::atoi(console.cvar("scr_friendlyfire").c_str());
        info.killcam = std::atoi(console.cvar("scr_killcam").c_str());
        info.cvars.clear();
        const std::string pairs = console.serverInfo();
        std::vector<std::string> pieces;
        size_t start = 0;
        // Splits backslash-separated key/value text, skipping one leading backslash. Example:
        // "\a\1\b" gives pieces a, 1, b and one pair (a, 1); a trailing key without a value is
        // dropped.
        if (!pairs.empty() && pairs[0] == '\\') start = 1;
        while (start <= pairs.size()) {
            const size_t cut = pairs.find('\\', start);
            pieces.push_back(pairs.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
            if (cut == std::string::npos) break;
            start = cut + 1;
        }
        for (size_t i = 0; i + 1 < pieces.size(); i += 2) info.cvars.emplace_back(pieces[i], pieces[i + 1]);
        for (const net::ConsoleClient& row : rows) info.players.push_back({row.score, row.ping, row.name});
    };
    // The password is checked before the slot count; an empty string admits. usedClients counts
    // bots, so bots take slots away from players.
    server.admitClient = [&host, &console](const std::string& userinfo) {
        std::string rejection = net::gamePasswordRejection(console.cvar("g_password"), userinfo);
        if (!rejection.empty()) return rejection;
        if (host.usedClients() >= host.maxClients) return std::string("EXE_SERVERISFULL");
        return std::string();
    };

    server.maxClients = slots;
    server.maxSnaps = runClamp(std::atoi(console.cvar("sv_snaps").c_str()), 20, 100);
    // Any odd multiplier; the feed itself comes from the system's random source.
    server.checksumFeed = static_cast<int32_t>(static_cast<uint32_t>(entropy()) * 0x9E3779B1u);
    server.privateClients = std::atoi(console.cvar("sv_privateClients").c_str());
    server.maxClientsPerAddress = std::atoi(console.cvar("sv_maxClientsPerAddress").c_str());
    server.privatePassword = console.cvar("sv_privatePassword");
    server.floodProtect = std::atoi(console.cvar("sv_floodProtect").c_str()) != 0;
    // The pointers are handed to the host only after the server is configured, but before the map
    // commands, which need them to bind the new world.
    host.server = &server;
    host.game = &game;

    const std::string portText = console.cvar("net_port");
    const long port = std::strtol(portText.c_str(), nullptr, 10);
    const bool inRange = port >= 0 && port <= 65535;
    // Out-of-range text is rejected before any bind is tried; otherwise the reason comes from the
    // socket's last error.
    if (!inRange || !server.open(static_cast<uint16_t>(port))) {
        const std::string reason = inRange ? std::strerror(server.socket.lastError) : "not a port number (0..65535)";
        std::fprintf(stderr, "tlmserver: error: cannot bind UDP port %s: %s\n", portText.c_str(), reason.c_str());
        return 1;
    }

    // The positional map runs first, ahead of any map-starting +command.
    if (!settings.map.empty()) after.insert(after.begin(), "map " + settings.map);
    for (const std::string& line : after) console.execute(line);
    // Without a world after the map commands the run ends with code 1, naming the last map asked
    // for, with its control bytes shown as '?'.
    if (!host.world) {
        const std::string given = lastMapNamed(after);
        if (given.empty()) {
            std::fprintf(stderr, "no map loaded (give <map> or +map <name>)\n");
        } else {
            std::fprintf(stderr, "tlmserver: error: map %s did not load\n", shownText(given).c_str());
        }
        return 1;
    }
    // Read back from the socket, so with port 0 the printed and reported port is the one the
    // system picked.
    const uint16_t bound = server.socket.localPort();
    console.output("tlmserver: " + host.currentMap + " " + console.cvar("g_gametype") + " on UDP " +
                   std::to_string(bound) + "\n");
    std::fflush(stdout);
    if (settings.onPort) settings.onPort(bound);

    int code = 0;
    std::string stopReason = "quit";
    {
        // Handlers are installed only for the loop; leaving this block restores them after the
        // server shuts down.
        RunSignals signals;
        const int64_t start = runNowMs();
        bool reading = settings.console;
        InputLines input;
        uint64_t reloadedLoad = 0;  // the map load that followed a fault; 0: none
        int64_t reloadedAt = 0;
        while (!host.quitRequested) {
            if (gSignalQuit.load(std::memory_order_acquire)) {
                stopReason = "signal";
                break;
            }
            const int64_t now = runNowMs();
            // A limit of 0 means none; the 64-bit product leaves room for the largest allowed
            // value.
            if (settings.seconds >= 1 && now - start >= int64_t{settings.seconds} * 1000) {
                stopReason = "run time over";
                break;
            }
            try {
                server.poll(now, 5);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "tlmserver: error: %s\n", e.what());
                // A reloaded map that fails again soon ends the run instead of reloading without end.
                const bool again = reloadedLoad != 0 && host.mapLoads == reloadedLoad &&
                                   runNowMs() - reloadedAt < kReloadGraceMs;
                if (again || host.currentMap.empty() || !host.loadMap(host.currentMap)) {
                    code = 1;
                    stopReason = "map reload failed";
                    break;
                }
                reloadedLoad = host.mapLoads;
                reloadedAt = runNowMs();
                continue;
            }
            // A dedicated server has no local client, so queues meant for one are emptied on every
            // pass.
            if (host.world) clearLocalQueues(*host.world);

            if (reading) {
                std::vector<std::string> lines;
                std::vector<std::string> dropped;
                // Once input ends or fails, standard input is no longer read, but the loop keeps
                // serving.
                reading = pumpInput(0, input, lines, dropped);
                for (const std::string& message : dropped) std::fprintf(stderr, "%s\n", message.c_str());
                for (const std::string& line : lines) console.execute(line);
            }
            if (settings.consoleLines) {
                for (const std::string& line : settings.consoleLines()) console.execute(line);
            }
            if (host.world) {
                printScriptErrors(*host.world);
                // Checked on every pass, so the rotation starts on the first pass that sees the
                // level ended.
                if (host.world->mpState && host.world->mpState->levelEnded) console.mapRotate();
            }
            std::fflush(stdout);
        }
        server.shutdown("EXE_SERVERQUIT");
    }
    console.output("tlmserver: stopped (" + stopReason + "), exit code " + std::to_string(code) + "\n");
    std::fflush(stdout);
    return code;
}

}  // namespace tlm::netgame
