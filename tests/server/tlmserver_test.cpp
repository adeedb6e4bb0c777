// The tlmserver program run as a child: its command-line errors, help, folder check, a short
// demo match and the log named after its port, and a match of two bots checked from outside
// over UDP and played by a client.

#include "net/game_client.hpp"
#include "net/huffman.hpp"
#include "net/udp.hpp"
#include "netgame/records.hpp"
#include "netgame/snapshot_fields.hpp"
#include "support/child_process.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace tlmserver_test {

using tlm::test::ChildOptions;
using tlm::test::ChildResult;
using tlm::test::runChild;

std::string tlmReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string serverProgram() { return std::string(TLM_TEST_BIN_DIR) + "/../../tlmserver"; }

ChildOptions quiet(const std::filesystem::path& state) {
    ChildOptions options;
    options.setEnv["XDG_STATE_HOME"] = state.string();
    options.unsetEnv.push_back("TLM_LOG");
    return options;
}

TEST(TlmServer, CommandLineErrorsHelpAndAnUnusableFolder) {
    tlm::test::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* out;  // expected in standard output
        const char* err;  // expected in standard error
    };
    const std::string empty = (dir.path() / "empty").string();
    std::filesystem::create_directories(empty);
    const std::vector<Case> cases = {
        {{}, 2, "", "tlmserver: error: missing <main-dir>"},
        {{"--help"}, 0, "usage: tlmserver", ""},
        {{"-h"}, 0, "usage: tlmserver", ""},
        {{empty, "mp_demo"}, 1, "", "tlmserver: error: "},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
        std::vector<std::string> argv = {serverProgram()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const std::filesystem::path state = dir.path() / ("state" + std::to_string(index++));
        ChildOptions options = quiet(state);
        options.setEnv["TLM_LOG"] = "1";
        const ChildResult r = runChild(argv, options);
        EXPECT_EQ(r.exitCode, c.code) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.code == 2) EXPECT_NE(r.err.find("usage: tlmserver"), std::string::npos);  // the usage follows the error
        // Help and command-line errors end the run before any log starts; a folder error is
        // logged too.
        std::string logged;
        if (std::filesystem::exists(state))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(state))
                if (entry.is_regular_file()) logged += tlmReadFile(entry.path());
        if (c.code == 1) {
            EXPECT_NE(logged.find("tlmserver: error: "), std::string::npos);
        } else {
            EXPECT_TRUE(logged.empty()) << logged;
        }
    }
}

// The shared demo game's cache files by name, with their times.
std::map<std::string, std::filesystem::file_time_type> tlmNavFiles(const std::filesystem::path& dir) {
    std::map<std::string, std::filesystem::file_time_type> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files[entry.path().filename().string()] = entry.last_write_time();
    return files;
}

// The port of the start line "tlmserver: <map> <gametype> on UDP <port>" at `at`.
std::string tlmStartPort(const std::string& out, size_t at) {
    size_t digits = out.find(" on UDP ", at);
    std::string port;
    if (digits == std::string::npos) return port;
    for (digits += 8; digits < out.size() && std::isdigit(static_cast<unsigned char>(out[digits])); ++digits)
        port += out[digits];
    return port;
}

TEST(TlmServer, DemoMatchRunsAndItsLogCarriesThePort) {
    tlm::test::TempDir dir;
    const tlm::test::SharedDemoGame& shared = tlm::test::sharedDemoGame();
    const std::filesystem::path game = shared.game;
    ChildOptions options = quiet(dir.path() / "state");
    options.setEnv["TLM_LOG"] = "1";
    options.setEnv["TLM_NAV_CACHE"] = shared.navCache.string();
    options.timeout = std::chrono::milliseconds(60000);
    const ChildResult r = runChild({serverProgram(), game.string(), "mp_demo", "dm", "--port", "0", "--bots", "2",
                                    "--seconds", "2", "--no-console"},
                                   options);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const size_t start = r.out.find("tlmserver: mp_demo dm on UDP ");
    ASSERT_NE(start, std::string::npos) << r.out;
    const size_t logLine = r.out.find("tlmserver: log ");
    ASSERT_NE(logLine, std::string::npos) << r.out;
    EXPECT_GT(logLine, start);  // the log is renamed once the port is known
    // The log's name ends in the bound port.
    const std::string port = tlmStartPort(r.out, start);
    ASSERT_FALSE(port.empty());
    const size_t end = r.out.find('\n', logLine);
    const std::string path = r.out.substr(logLine + 15, end - logLine - 15);
    EXPECT_NE(std::filesystem::path(path).stem().string().find(port), std::string::npos) << path;
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_NE(r.out.find("tlmserver: stopped (run time over), exit code 0\n"), std::string::npos) << r.out;
}

// Two bots play until the outside check is done. While they do, the outside check asks the server from its own socket
// and through the remote console (password from --cvar), floods chat from a client that never
// plays and tries to take more slots from one address than it may; a client joins, sees both
// bots as players, stays through it all and is told at the end that the server quit (a
// terminate signal ends the match as its time limit would).
TEST(TlmServer, TwoBotMatchAnswersTheOutsideCheckAndAClient) {
    tlm::test::TempDir dir;
    const tlm::test::SharedDemoGame& shared = tlm::test::sharedDemoGame();
    const auto navBefore = tlmNavFiles(shared.navCache);
    const std::string password = "demo%pass";
    ChildOptions options = quiet(dir.path() / "state");
    options.setEnv["TLM_NAV_CACHE"] = shared.navCache.string();
    tlm::test::RunningChild server({serverProgram(), shared.game.string(), "mp_demo", "dm", "--port", "0", "--bots", "2",
                                    "--seconds", "120", "--no-console", "--cvar", "rcon_password=" + password},
                                   options);
    const size_t start = server.waitForLine("tlmserver: mp_demo dm on UDP ", std::chrono::seconds(60));
    ASSERT_NE(start, std::string::npos) << server.out() << server.err();
    const std::string port = tlmStartPort(server.out(), start);
    ASSERT_FALSE(port.empty()) << server.out();

    const auto nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    tlm::net::GameClient client;
    client.name = "outside";
    std::set<int32_t> players;  // entity numbers of the players the snapshots showed
    int32_t lastMessage = -1;
    const int32_t typeOffset = tlm::netgame::snap::entityOffsets().eType;
    // Polls the client and reads the server's output until `done` or the deadline.
    const auto play = [&](const std::function<bool()>& done, int64_t seconds) {
        for (const int64_t until = nowMs() + seconds * 1000; !done() && nowMs() < until;) {
            client.poll(nowMs(), 10);
            server.pump(0);
            const tlm::net::ClientSnapshot& s = client.newest;
            if (!s.valid || s.messageNum == lastMessage) continue;
            lastMessage = s.messageNum;
            for (const auto& [number, entity] : s.entities) {
                int32_t type = 0;
                std::memcpy(&type, entity.data() + typeOffset, 4);
                if (type == tlm::netgame::kEtPlayer) players.insert(number);
            }
        }
        return done();
    };
    ASSERT_TRUE(client.connect({tlm::net::kLoopbackIp, static_cast<uint16_t>(std::stoi(port))}, nowMs()));
    ASSERT_TRUE(play([&] { return client.state == tlm::net::ClientState::Active || !client.error.empty(); }, 30) &&
                client.state == tlm::net::ClientState::Active)
        << client.error << "\n" << server.out() << server.err();
    EXPECT_EQ(client.clientNum, 2);  // after the bots

    // The message codes for the check's own channel client, one "byte code" line each.
    const std::filesystem::path codes = dir.path() / "codes.txt";
    {
        std::ofstream out(codes);
        for (int v = 0; v < 256; ++v) out << v << ' ' << tlm::net::Huffman::protocol().code(v) << '\n';
    }
    tlm::test::RunningChild check({"/usr/bin/python3", std::string(TLM_SOURCE_DIR) + "/tests/net/outside_check.py",
                                   "--codes", codes.string(), "--server-id", std::to_string(client.serverId),
                                   "--match", port, password, "mp_demo", "2", "bot0", "bot1", "outside"});
    play([&] { return check.exited(); }, 60);
    const ChildResult checked = check.finish(std::chrono::seconds(10));
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    EXPECT_NE(checked.out.find("outside check passed"), std::string::npos) << checked.out;

    // The server ends the match and every client is told why.
    ASSERT_TRUE(server.signal(SIGTERM));
    EXPECT_TRUE(play([&] { return client.state == tlm::net::ClientState::Disconnected; }, 60)) << server.out();
    EXPECT_TRUE(client.serverDisconnected) << client.error;
    EXPECT_EQ(client.errorKey, "EXE_SERVERQUIT") << client.error;
    EXPECT_EQ(players, (std::set<int32_t>{0, 1}));

    const ChildResult r = server.finish(std::chrono::seconds(60));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* line : {"[script] dm: bot0 spawned\n", "[script] dm: bot1 spawned\n", "[script] dm: outside connected\n",
                             "Rcon from 127.0.0.1:"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_EQ(r.out.find(password), std::string::npos) << r.out;  // the password is never shown
    EXPECT_NE(r.out.find("tlmserver: stopped (signal), exit code 0\n"), std::string::npos) << r.out;
    // The server used the shared graph and wrote none.
    EXPECT_EQ(tlmNavFiles(shared.navCache), navBefore);
}

// The start-up lines a user reads: bots that do not fit, a gametype the game lacks (the map
// named last), a port that is in use.
TEST(TlmServer, StartUpLinesSayWhatHappened) {
    tlm::test::TempDir dir;
    const tlm::test::SharedDemoGame& shared = tlm::test::sharedDemoGame();
    tlm::net::UdpSocket taken;
    ASSERT_TRUE(taken.open(0, 0));
    const std::string busy = std::to_string(taken.localPort());
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* out;  // expected in standard output
        const char* notOut;  // never in standard output
        std::string err;  // the whole standard error
    };
    const std::vector<Case> cases = {
        {{"mp_demo", "dm", "--port", "0", "--maxclients", "2", "--bots", "3", "--seconds", "1"}, 0,
         "added 2 of 3 bots: all 2 player slots are in use\n", "Can't find", ""},
        {{"mp_demo", "dm", "--port", "0", "+quit"}, 0, "tlmserver: stopped (quit), exit code 0\n", "stopped (run", ""},
        {{"mp_demo", "tdm", "--port", "0"}, 1, "Can't find gametype tdm\n", "Can't find map",
         "tlmserver: error: map mp_demo did not load\n"},
        {{"mp_demo", "dm", "--port", busy}, 1, "", "Server Initialization",
         "tlmserver: error: cannot bind UDP port " + busy + ": Address already in use\n"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[3]);
        std::vector<std::string> argv = {serverProgram(), shared.game.string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back("--no-console");
        ChildOptions options = quiet(dir.path() / ("state" + std::to_string(index++)));
        options.setEnv["TLM_NAV_CACHE"] = shared.navCache.string();
        options.timeout = std::chrono::milliseconds(60000);
        const ChildResult r = runChild(argv, options);
        EXPECT_EQ(r.exitCode, c.code) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(c.notOut), std::string::npos) << r.out;
        EXPECT_EQ(r.err, c.err);
    }
}

// The console's settings belong to the console: a map that fails for want of its gametype and
// a rotation both leave them as they were, whatever the running match made for itself; the
// published server info and a setting of the match's own show the same before, between and
// after.
TEST(TlmServer, AFailedMapAndARotationLeaveTheConsolesSettings) {
    tlm::test::TempDir dir;
    const tlm::test::SharedDemoGame& shared = tlm::test::sharedDemoGame();
    ChildOptions options = quiet(dir.path() / "state");
    options.setEnv["TLM_NAV_CACHE"] = shared.navCache.string();
    options.keepInput = true;
    tlm::test::RunningChild server(
        {serverProgram(), shared.game.string(), "mp_demo", "dm", "--port", "0", "--bots", "1", "--seconds", "120"},
        options);
    ASSERT_NE(server.waitForLine("tlmserver: mp_demo dm on UDP ", std::chrono::seconds(60)), std::string::npos)
        << server.out();
    // The server info block and the answer for a setting only the match makes
    // (player_healthMedium: none while the console lacks it), ended by the answer for
    // g_gametype.
    size_t from = 0;
    const auto serverInfo = [&](const std::string& gametype) {
        EXPECT_TRUE(server.send("serverinfo\nplayer_healthMedium\ng_gametype\n"));
        const std::string end = "\"g_gametype\" is:\"" + gametype + "^7\"";
        const size_t at = server.waitForLine(end, std::chrono::seconds(60), from);
        const size_t start = server.out().find("Server info settings:\n", from);
        if (at == std::string::npos || start == std::string::npos || start > at) return std::string("(none)");
        from = at + end.size();
        std::string lines = server.out().substr(start, at - start);
        // g_gametype is the one the test sets itself.
        const size_t line = lines.find("\ng_gametype ");
        if (line != std::string::npos) lines.erase(line + 1, lines.find('\n', line + 1) - line);
        return lines;
    };
    const std::string before = serverInfo("dm");
    EXPECT_NE(before.find("mapname             mp_demo\n"), std::string::npos) << before;

    ASSERT_TRUE(server.send("g_gametype nosuch\nmap mp_demo\n"));
    ASSERT_NE(server.waitForLine("Can't find gametype nosuch", std::chrono::seconds(60), from), std::string::npos)
        << server.out();
    EXPECT_EQ(serverInfo("nosuch"), before);

    ASSERT_TRUE(server.send("g_gametype dm\nmap_rotate\n"));
    const std::string loaded = "------ Server Initialization ------\nServer: mp_demo (dm)";
    ASSERT_NE(server.waitForLine(loaded, std::chrono::seconds(60), from), std::string::npos) << server.out();
    EXPECT_EQ(serverInfo("dm"), before);

    ASSERT_TRUE(server.send("quit\n"));
    const ChildResult run = server.finish(std::chrono::seconds(60));
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST(TlmServer, LinksNoWindowingOrSoundLibrary) {
    const ChildResult r = runChild({"/usr/bin/ldd", serverProgram()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("libz"), std::string::npos) << r.out;
    for (const char* library : {"SDL", "libGL", "libEGL", "libepoxy", "libturbojpeg", "libmpg123"})
        EXPECT_EQ(r.out.find(library), std::string::npos) << library << "\n" << r.out;
}

}  // namespace tlmserver_test
