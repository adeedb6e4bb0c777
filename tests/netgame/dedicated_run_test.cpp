/*
 * Runs the dedicated server in-process against a fixture game folder and drives it through the
 * settings callbacks. consoleLines is polled repeatedly while the server runs, and the tests use
 * it both to feed console commands and to act as UDP clients on the loopback address. onPort
 * reports the bound port to those clients. run captures the exit code, standard output and
 * standard error of each run. The cases cover start-up commands and map selection, info replies
 * and slot limits, gametype limit checks, port validation, standard input, and a shutdown by
 * signal or map change that clients observe.
 */
#include "netgame/dedicated.hpp"

#include "net/address.hpp"
#include "net/game_client.hpp"
#include "net/infostring.hpp"
#include "net/udp.hpp"
#include "support/game_folder.hpp"
#include "support/mp_game_folder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using tlm::netgame::DedicatedSettings;
using tlm::netgame::runDedicated;

namespace dedicated_run_test {

// A minimal gametype script, installed for both dm and sd.
const char* const kRunGametype = "main()\n{\n    level.calls = [];\n}\n";

// Milliseconds on the steady clock, used as the GameClient timestamps.
int64_t runTestNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct RunOutcome {
    // Stays -1 if runDedicated never returned a code.
    int code = -1;
    std::string out;
    std::string err;
    int port = -1;  // what onPort was told
};

// A game folder with the fixture maps mp_one and mp_two and the gametypes tiny, dm and sd.
class DedicatedRunTest : public testing::Test {
protected:
    void SetUp() override {
        tlm::test::addMpScripts(folder);
        folder.add("maps/mp/gametypes/dm.gsc", kRunGametype);
        folder.add("maps/mp/gametypes/sd.gsc", kRunGametype);
        for (const char* map : {"mp_one", "mp_two"}) {
            // Each map holds a single player spawn point.
            folder.addEntityMap(map, {{{"classname", "info_player_start"}, {"origin", "0 0 16"}}}, true);
        }
    }

    // Settings on port 0 without standard input, gametype tiny, stopped by a quit from the
    // console lines after `passes` passes.
    DedicatedSettings settings(int passes = 3) {
        DedicatedSettings s;
        s.port = 0;
        s.console = false;
        s.gametype = tlm::test::kMpGametype;
        // The counter lives in the mutable lambda, so the passes-th call returns quit and every
        // call before it returns nothing.
        s.consoleLines = [passes, count = 0]() mutable {
            return ++count >= passes ? std::vector<std::string>{"quit"} : std::vector<std::string>{};
        };
        return s;
    }

    RunOutcome run(DedicatedSettings s) {
        RunOutcome outcome;
        // Wraps onPort so the bound port is recorded while any callback the caller already set is
        // still called.
        auto told = s.onPort;
        s.onPort = [&outcome, told](int port) {
            outcome.port = port;
            if (told) told(port);
        };
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        outcome.code = runDedicated(folder.vfs(), s);
        outcome.err = testing::internal::GetCapturedStderr();
        outcome.out = testing::internal::GetCapturedStdout();
        return outcome;
    }

    // The info reply of the running server, asked from 127.0.0.1 by the console lines.
    RunOutcome askInfo(DedicatedSettings s, std::string& info) {
        // The client socket binds an ephemeral loopback port. The socket and port are shared
        // pointers so that both callback copies see the same objects.
        auto socket = std::make_shared<tlm::net::UdpSocket>();
        EXPECT_TRUE(socket->open(tlm::net::kLoopbackIp, 0));
        auto port = std::make_shared<int>(0);
        s.onPort = [port](int bound) { *port = bound; };
        s.consoleLines = [socket, port, &info, passes = 0]() mutable {
            ++passes;
            if (passes == 1) {
                // A connectionless request: four header bytes followed by the command text.
                const std::string request = "\xff\xff\xff\xffgetinfo abc";
                socket->sendTo({tlm::net::kLoopbackIp, uint16_t(*port)},
                               reinterpret_cast<const uint8_t*>(request.data()), int32_t(request.size()));
            }
            uint8_t buffer[2048];
            tlm::net::NetAddress from;
            // A zero wait, so each pass only checks for a reply. The four header bytes are
            // stripped from anything longer than that header.
            const int32_t n = socket->receive(buffer, sizeof buffer, from, 0);
            if (n > 4) info.assign(reinterpret_cast<const char*>(buffer) + 4, size_t(n - 4));
            // Quits once a reply arrives, or after 2000 passes so a missing reply cannot hang the
            // test.
            return !info.empty() || passes > 2000 ? std::vector<std::string>{"quit"} : std::vector<std::string>{};
        };
        return run(std::move(s));
    }

    tlm::test::GameFolder folder;
};

std::string infoValue(const std::string& reply, const char* key) {
    const size_t line = reply.find('\n');
    // Skips the first line, the reply name, and reads the key from the info string that follows.
    // With no line feed the whole reply is searched.
    return tlm::net::infoValueForKey(line == std::string::npos ? reply : reply.substr(line + 1), key);
}

TEST_F(DedicatedRunTest, AMapOnPortZeroPrintsTheBoundPortAndTellsIt) {
    DedicatedSettings s = settings();
    s.map = "mp_one";
    const RunOutcome r = run(s);
    EXPECT_EQ(r.code, 0) << r.err;
    // Port 0 asks the system for a free port; the real one must reach both onPort and the start
    // line.
    ASSERT_GT(r.port, 0);
    EXPECT_NE(r.out.find("tlmserver: mp_one tiny on UDP " + std::to_string(r.port) + "\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_F(DedicatedRunTest, StartUpCommandsAndTheNoMapOutcomes) {
    // Overwritten in every case below; only the rotation line matters.
    folder.add("config_mp_server.cfg", "set sv_hostname cfg\n");
    const struct {
        const char* rotation;  // sv_mapRotation of the configuration, empty for none
        const char* map;       // positional map
        std::vector<std::string> commands;
        int code;
        const char* startLine;  // empty: none
        const char* err;
    } cases[] = {
        {"gametype tiny map mp_two", "", {"map_rotate"}, 0, "tlmserver: mp_two tiny on UDP ", ""},
        {"", "", {"map_rotate"}, 1, "", "no map loaded (give <map> or +map <name>)\n"},
        {"", "mp_one", {"map mp_two"}, 0, "tlmserver: mp_two tiny on UDP ", ""},
        {"", "", {"map mp_one", "quit"}, 0, "tlmserver: mp_one tiny on UDP ", ""},
        {"", "", {"quit", "map mp_missing"}, 1, "", "no map loaded (give <map> or +map <name>)\n"},
        {"", "mp_one", {"quit"}, 0, "tlmserver: mp_one tiny on UDP ", ""},
        {"", "../mp_one", {}, 1, "", "no map loaded (give <map> or +map <name>)\n"},
    };
    for (const auto& c : cases) {
        folder.add("config_mp_server.cfg", std::string("set sv_mapRotation \"") + c.rotation + "\"\n");
        // When the commands end with quit, consoleLines is effectively never the one that stops
        // the run.
        DedicatedSettings s = settings(c.commands.empty() || c.commands.back() != "quit" ? 3 : 1000000);
        s.map = c.map;
        s.commands = c.commands;
        const RunOutcome r = run(s);
        const std::string label = c.map + std::string(" / ") + (c.commands.empty() ? "" : c.commands[0]);
        EXPECT_EQ(r.code, c.code) << label << "\n" << r.err;
        EXPECT_EQ(r.err, c.err) << label;
        // An empty startLine means no start line may appear at all.
        if (*c.startLine) {
            EXPECT_NE(r.out.find(c.startLine), std::string::npos) << label << "\n" << r.out;
        } else {
            EXPECT_EQ(r.out.find("tlmserver: "), std::string::npos) << label;
        }
    }
}

TEST_F(DedicatedRunTest, SetRunsBeforeTheServerMapAndSayAfterTheBind) {
    DedicatedSettings s = settings();
    s.commands = {"set sv_hostname early", "map mp_one", "say \"hello\"", "quit"};
    const RunOutcome r = run(s);
    EXPECT_EQ(r.code, 0) << r.err;
    const size_t server = r.out.find("Server: mp_one (tiny)");
    const size_t said = r.out.find("hello");
    const size_t start = r.out.find("tlmserver: mp_one tiny on UDP");
    ASSERT_NE(server, std::string::npos) << r.out;
    ASSERT_NE(said, std::string::npos) << r.out;
    ASSERT_NE(start, std::string::npos) << r.out;
    // The set and map commands run before the server banner, and say runs after it but before the
    // start line is printed.
    EXPECT_LT(server, said);
    EXPECT_LT(said, start);
}

TEST_F(DedicatedRunTest, InfoRepliesCarryTheClampedSlotsAndThePasswordFlag) {
    const struct {
        std::vector<std::pair<std::string, std::string>> cvars;
        const char* slots;
        const char* password;
        const char* hostname;
    } cases[] = {
        {{{"sv_maxclients", "64"}}, "20", "", "talmora"},
        {{{"sv_maxclients", "0"}}, "1", "", "talmora"},
        {{{"sv_maxclients", "10"}, {"sv_privateClients", "4"}, {"g_password", "None"}}, "6", "", "talmora"},
        {{{"g_password", "secret"}, {"sv_hostname", "Night"}}, "8", "1", "Night"},
    };
    for (const auto& c : cases) {
        DedicatedSettings s = settings();
        s.map = "mp_one";
        s.cvars = c.cvars;
        std::string info;
        const RunOutcome r = askInfo(s, info);
        EXPECT_EQ(r.code, 0) << r.err;
        ASSERT_FALSE(info.empty()) << c.cvars[0].first;
        EXPECT_EQ(info.rfind("infoResponse\n", 0), 0u) << info;
        EXPECT_EQ(infoValue(info, "sv_maxclients"), c.slots) << info;
        EXPECT_EQ(infoValue(info, "pswrd"), c.password) << info;
        EXPECT_EQ(infoValue(info, "hostname"), c.hostname) << info;
        EXPECT_EQ(infoValue(info, "mapname"), "mp_one") << info;
    }
}

// Six connects from 127.0.0.1, each from its own port and qport, against the running server:
// the setting decides how many get a slot, at start-up or set while the server runs.
TEST_F(DedicatedRunTest, OneAddressHoldsAsManySlotsAsItsSettingAllows) {
    const struct {
        std::vector<std::pair<std::string, std::string>> cvars;
        const char* setLater;  // a console line of the running server, or null
        int admitted;
    } cases[] = {
        {{}, nullptr, 4},
        {{{"sv_maxClientsPerAddress", "0"}}, nullptr, 6},
        {{{"sv_maxClientsPerAddress", "1"}}, nullptr, 1},
        {{}, "set sv_maxClientsPerAddress 2", 2},
    };
    constexpr int kClients = 6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.admitted);
        DedicatedSettings s = settings();
        s.map = "mp_one";
        s.cvars = c.cvars;
        auto port = std::make_shared<int>(0);
        s.onPort = [port](int bound) { *port = bound; };
        std::vector<std::string> answers;
        auto sockets = std::make_shared<std::vector<tlm::net::UdpSocket>>(kClients);
        for (auto& socket : *sockets) EXPECT_TRUE(socket.open(tlm::net::kLoopbackIp, 0));
        // Each client asks for a challenge, then connects with it; one request in flight.
        s.consoleLines = [&, sockets, port, passes = 0, client = 0, asked = false]() mutable {
            // The optional set command goes out on the first pass, before any request is sent.
            if (++passes == 1 && c.setLater) return std::vector<std::string>{c.setLater};
            if (client == kClients || passes > 4000) return std::vector<std::string>{"quit"};
            tlm::net::UdpSocket& socket = (*sockets)[size_t(client)];
            const auto send = [&](const std::string& text) {
                const std::string packet = "\xff\xff\xff\xff" + text;
                socket.sendTo({tlm::net::kLoopbackIp, uint16_t(*port)}, reinterpret_cast<const uint8_t*>(packet.data()),
                              int32_t(packet.size()));
            };
            // Only one request is in flight: a client sends getchallenge once and then waits for
            // the reply.
            if (!asked) {
                send("getchallenge");
                asked = true;
                return std::vector<std::string>{};
            }
            uint8_t buffer[2048];
            tlm::net::NetAddress from;
            const int32_t n = socket.receive(buffer, sizeof buffer, from, 0);
            if (n <= 4) return std::vector<std::string>{};
            const std::string reply(reinterpret_cast<const char*>(buffer) + 4, size_t(n - 4));
            if (reply.rfind("challengeResponse ", 0) == 0) {
                // The challenge is the text after the 18-character "challengeResponse " prefix,
                // and each client gets its own qport, 100 plus its number.
                send("connect \"\\protocol\\118\\challenge\\" + reply.substr(18) + "\\qport\\" +
                     std::to_string(100 + client) + "\"");
            } else {
                // Any other reply is the client's final answer, so the next client starts.
                answers.push_back(reply);
                ++client;
                asked = false;
            }
            return std::vector<std::string>{};
        };
        const RunOutcome r = run(s);
        EXPECT_EQ(r.code, 0) << r.err;
        std::vector<std::string> expected(size_t(c.admitted), "connectResponse");
        // The first admitted clients are expected to be accepted and the rest refused as full.
        expected.resize(kClients, "error\nEXE_SERVERISFULL");
        EXPECT_EQ(answers, expected);
    }
}

TEST_F(DedicatedRunTest, LimitsThatDoNotFitTheGametypeEndWithCodeTwo) {
    DedicatedSettings s = settings();
    s.map = "mp_one";
    s.gametype = "dm";
    s.roundLimit = 3;
    const RunOutcome r = run(s);
    EXPECT_EQ(r.code, 2);
    // A round limit with dm is rejected with code 2 before the server runs.
    EXPECT_EQ(r.err, "tlmserver: error: --roundlimit only applies to the gametype sd, not dm\n");

    // A gametype outside the known list skips the check, so the same limit runs and exits 0.
    s.gametype = "tiny";  // outside the known list: no check
    EXPECT_EQ(run(s).code, 0);
}

TEST_F(DedicatedRunTest, PortsOutsideTheRangeAreNotBound) {
    for (const char* port : {"70000", "-1", "65536"}) {
        DedicatedSettings s = settings();
        // With the settings port at -1, the net_port cvar carries each out-of-range value; the run
        // fails with code 1 before any server initialization output.
        s.port = -1;
        s.map = "mp_one";
        s.cvars = {{"net_port", port}};
        const RunOutcome r = run(s);
        EXPECT_EQ(r.code, 1) << port;
        EXPECT_EQ(r.err, std::string("cannot bind UDP port ") + port + "\n");
        EXPECT_EQ(r.out.find("Server Initialization"), std::string::npos);
    }
}

// Runs with standard input replaced by the read end of a pipe that holds `bytes` and is
// closed, or by a closed descriptor.
class StandardInput {
public:
    // Saves the current standard input so the destructor can restore it.
    explicit StandardInput(const std::string* bytes) : saved_(::dup(0)) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        // The write end is closed after the bytes are written, so a reader sees end of input once
        // they are consumed.
        if (bytes) (void)!::write(fds[1], bytes->data(), bytes->size());
        ::close(fds[1]);
        ::dup2(fds[0], 0);
        ::close(fds[0]);
        // With no bytes, descriptor 0 is left closed.
        if (!bytes) ::close(0);
    }
    // Puts the saved descriptor back on 0 and releases the copy; if pipe failed, standard input
    // was never changed.
    ~StandardInput() {
        ::dup2(saved_, 0);
        ::close(saved_);
    }

private:
    int saved_;
};

TEST_F(DedicatedRunTest, StandardInputLinesRunAndItsEndOnlyStopsTheReading) {
    DedicatedSettings s = settings(1000000);
    s.map = "mp_one";
    s.console = true;
    {
        // The last line has no line feed but still runs, and the carriage return before a line
        // feed is accepted.
        const std::string bytes = "say one\nsay two\r\nquit";  // the last line has no line feed
        // consoleLines would take 1000000 passes to quit, so the quit read from standard input
        // ends this run.
        StandardInput input(&bytes);
        const RunOutcome r = run(s);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("one"), std::string::npos) << r.out;
    }
    {
        // A closed standard input only ends the reading; the run goes on until consoleLines quits
        // after 5 passes.
        StandardInput input(nullptr);
        DedicatedSettings closed = settings(5);
        closed.map = "mp_one";
        closed.console = true;
        const RunOutcome r = run(closed);
        EXPECT_EQ(r.code, 0) << r.err;
    }
}

TEST_F(DedicatedRunTest, ATerminateSignalTellsConnectedClientsTheServerQuit) {
    DedicatedSettings s = settings(1000000);
    s.map = "mp_one";
    auto client = std::make_shared<tlm::net::GameClient>();
    auto port = std::make_shared<int>(0);
    s.onPort = [port](int bound) { *port = bound; };
    s.consoleLines = [client, port, passes = 0]() mutable {
        const int64_t now = runTestNow();
        // The client connects on the first pass and is polled without waiting on every pass.
        if (++passes == 1) client->connect({tlm::net::kLoopbackIp, uint16_t(*port)}, now);
        client->poll(now, 0);
        // The server process raises SIGTERM once a snapshot has arrived, or after 4000 passes.
        if (client->snapshotCount > 0 || passes > 4000) std::raise(SIGTERM);
        return std::vector<std::string>{};
    };
    const RunOutcome r = run(s);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_GT(client->snapshotCount, 0);
    // After the server exits, the client keeps polling with a wait argument of 5, up to 200 times,
    // until it records why it was disconnected.
    for (int i = 0; i < 200 && client->disconnectReason.empty(); ++i) client->poll(runTestNow(), 5);
    EXPECT_NE(client->disconnectReason.find("EXE_SERVERQUIT"), std::string::npos) << client->disconnectReason;
}

TEST_F(DedicatedRunTest, AClientTheNewMapCannotTakeIsDroppedAsServerFull) {
    DedicatedSettings s = settings(1000000);
    s.map = "mp_one";
    s.maxClients = 2;
    std::vector<std::shared_ptr<tlm::net::GameClient>> clients = {std::make_shared<tlm::net::GameClient>(),
                                                                   std::make_shared<tlm::net::GameClient>()};
    auto port = std::make_shared<int>(0);
    s.onPort = [port](int bound) { *port = bound; };
    s.consoleLines = [clients, port, passes = 0, changed = false]() mutable {
        const int64_t now = runTestNow();
        ++passes;
        // The clients connect on separate passes, the first on pass 1 and the second on pass 2.
        if (passes == 1) clients[0]->connect({tlm::net::kLoopbackIp, uint16_t(*port)}, now);
        if (passes == 2) clients[1]->connect({tlm::net::kLoopbackIp, uint16_t(*port)}, now);
        for (auto& client : clients) client->poll(now, 0);
        if (!changed && clients[0]->snapshotCount > 0 && clients[1]->snapshotCount > 0) {
            changed = true;
            // Sent once, after both clients have snapshots: the slot count drops to 1 just before
            // the map changes.
            return std::vector<std::string>{"set sv_maxclients 1", "map mp_two"};
        }
        const bool dropped = !clients[0]->disconnectReason.empty() || !clients[1]->disconnectReason.empty();
        // The run stops as soon as either client records a disconnect reason.
        if (dropped || passes > 4000) return std::vector<std::string>{"quit"};
        return std::vector<std::string>{};
    };
    const RunOutcome r = run(s);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Server: mp_two (tiny)"), std::string::npos);
    // The first client keeps its slot across the map change; the second is dropped as server full.
    EXPECT_EQ(clients[0]->disconnectReason, "");
    EXPECT_NE(clients[1]->disconnectReason.find("EXE_SERVERISFULL"), std::string::npos)
        << clients[1]->disconnectReason;
}

}  // namespace dedicated_run_test
