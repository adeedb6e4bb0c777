// Joining a tlmserver child that plays the demo deathmatch with two bots: the lines of a
// join, the name the server sees, the level change it asks for, and a full server. The
// connection asked for at start, left on its connecting screen or for another connection.

#include "client/commands/console_commands.hpp"
#include "client/commands/menu_script.hpp"
#include "client/host/host_hooks.hpp"
#include "client/net/connect.hpp"
#include "client/play/level_lifecycle.hpp"
#include "client/state/client_app.hpp"
#include "net/address.hpp"
#include "net/browser.hpp"
#include "net/game_client.hpp"
#include "net/udp.hpp"
#include "support/child_process.hpp"
#include "support/client/client_rig.hpp"
#include "support/demo_game.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"
#include "util/ascii.hpp"
#include "util/clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace connect_test {

using namespace tlm::client;
using tlm::test::DemoRunEnv;
namespace net = tlm::net;

class Connect : public ::testing::Test {
protected:
    void TearDown() override {
        if (!server) return;
        net::GameClient rcon;
        if (rcon.connect(address, clockMs())) rcon.sendOob("rcon " + secret + " quit");
        const tlm::test::ChildResult result = server->finish(std::chrono::seconds(60));
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    }

    // tlmserver on the shared demo game with two bots and three slots.
    bool startServer() {
        const tlm::test::SharedDemoGame& shared = tlm::test::sharedDemoGame();
        tlm::test::ChildOptions options;
        options.setEnv["XDG_STATE_HOME"] = (dir.path() / "state").string();
        options.setEnv["TLM_NAV_CACHE"] = shared.navCache.string();
        options.unsetEnv.push_back("TLM_LOG");
        server = std::make_unique<tlm::test::RunningChild>(
            std::vector<std::string>{std::string(TLM_TEST_BIN_DIR) + "/../../tlmserver", shared.game.string(),
                                     tlm::test::kDemoMap, "dm", "--port", "0", "--bots", "2", "--maxclients", "3",
                                     "--seconds", "60", "--no-console", "--cvar", "rcon_password=" + secret},
            options);
        const std::string line = "tlmserver: mp_demo dm on UDP ";
        const size_t at = server->waitForLine(line, std::chrono::seconds(60));
        if (at == std::string::npos) return false;
        address = net::NetAddress{net::kLoopbackIp, uint16_t(std::atoi(server->out().c_str() + at + line.size()))};
        return true;
    }

    void join(ClientApp& app) {
        app.profile.playersFolder = dir.path() / "players";
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        connectToServer(app, address);
        std::fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }

    // Reads the server's output until it holds the text `times` times.
    bool serverSaysTimes(const std::string& text, int times) {
        const auto count = [&] {
            int found = 0;
            for (size_t at = server->out().find(text); at != std::string::npos; at = server->out().find(text, at + 1))
                ++found;
            return found;
        };
        for (int i = 0; i < 200 && count() < times; ++i) server->pump(50);
        return count() >= times;
    }

    // Reads the server's output until it holds the text.
    bool serverSays(const std::string& text) {
        for (int i = 0; i < 100 && server->out().find(text) == std::string::npos; ++i) server->pump(50);
        return server->out().find(text) != std::string::npos;
    }

    tlm::test::TempDir dir;
    std::string secret = "quit-secret";
    std::unique_ptr<tlm::test::RunningChild> server;
    net::NetAddress address;
    std::string out;
    std::string err;
};

TEST_F(Connect, JoinsAndAsksForTheServersMapThenAFullServerRefuses) {
    ASSERT_TRUE(startServer());
    DemoRunEnv name("TLM_NET_NAME", "tester");
    ClientApp app;
    join(app);
    const std::string where = address.toString();
    EXPECT_EQ(out, "joining " + where + "\nconnected as client 2, map mp_demo\n");
    EXPECT_EQ(err, "");
    ASSERT_TRUE(app.connection.client);
    EXPECT_EQ(app.connection.client->name, "tester");
    EXPECT_EQ(app.connection.serial, 1);
    ASSERT_TRUE(app.level.pendingLevelChange);
    EXPECT_EQ(app.level.pendingLevelChange->map, "mp/mp_demo");
    EXPECT_FALSE(app.connection.pendingDialog);
    EXPECT_TRUE(serverSays("[script] dm: tester connected"));

    ClientApp other;
    join(other);
    EXPECT_EQ(out, "joining " + where + "\n");
    EXPECT_EQ(err.rfind("error: ", 0), 0u) << err;
    EXPECT_FALSE(other.connection.client);
    EXPECT_EQ(other.connection.serial, 0);
    ASSERT_TRUE(other.connection.pendingDialog);
    EXPECT_EQ(other.connection.pendingDialog->title, "MENU_NOTICE");
    EXPECT_FALSE(other.level.pendingLevelChange);
    app.connection.client->disconnect();
}

// A server's refusal shows its key's text; a handshake no server answered, the client's own
// reason rather than a disconnection from a server never joined.
TEST_F(Connect, TheDialogOfAFailedHandshakeSaysWhy) {
    struct Case {
        const char* error;
        const char* key;
        const char* title;
        const char* message;
    };
    for (const Case& c : {Case{"error\nEXE_SERVERISFULL", "EXE_SERVERISFULL", "MENU_NOTICE", "\x14" "EXE_SERVERISFULL"},
                          Case{"connection timed out", net::kOwnFailureKey, "MENU_ERROR", "connection timed out"},
                          Case{"connection lost", net::kOwnFailureKey, "MENU_ERROR", "connection lost"}}) {
        ClientApp app;
        net::GameClient client;
        client.error = c.error;
        client.errorKey = c.key;
        testing::internal::CaptureStderr();
        reportConnectFailure(app, client);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: " + tlm::util::escapeControlBytes(c.error) + "\n");
        ASSERT_TRUE(app.connection.pendingDialog) << c.error;
        EXPECT_EQ(app.connection.pendingDialog->title, c.title) << c.error;
        EXPECT_EQ(app.connection.pendingDialog->message, c.message) << c.error;
    }
}

TEST_F(Connect, StartingALookupNeedsNoServer) {
    ClientApp app;
    startConnect(app, "127.0.0.1:1234");
    EXPECT_EQ(app.net.lookup.poll(clockMs()), net::Resolver::kDone);
    EXPECT_EQ(app.net.lookup.port, 1234);
    startConnect(app, "127.0.0.1");
    EXPECT_EQ(app.net.lookup.poll(clockMs()), net::Resolver::kDone);
    EXPECT_EQ(app.net.lookup.port, 28960);
    startConnect(app, "bad;name");
    EXPECT_EQ(app.net.lookup.poll(clockMs()), net::Resolver::kFailed);
}

// A client as start-up leaves it when it joins in the window's loop: the multiplayer menus
// "main" and "connect", and a joining client asking a port where nothing answers.
class Joining : public Connect {
protected:
    void SetUp() override { ASSERT_TRUE(quiet.open(0, 0)); }

    void begin(ClientApp& app) {
        tlm::test::mountClientWithMenus(app, dir.path(),
                                        "menuDef {\nname main\nrect 0 0 640 480\n}\n"
                                        "menuDef {\nname connect\nfullscreen 1\nrect 0 0 640 480\n}\n",
                                        "ui_mp/test.menu");
        app.ui.multiplayer = true;
        app.ui.stack->open("main");
        app.connection.joining = std::make_unique<net::GameClient>();
        app.connection.joining->connect(net::NetAddress{net::kLoopbackIp, quiet.localPort()}, clockMs());
    }

    // One pass of the level lifecycle; its standard error kept.
    void pass(ClientApp& app) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        runLevelLifecycle(app);
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }

    static std::vector<std::string> openMenus(const ClientApp& app) {
        std::vector<std::string> names;
        for (const tlm::ui::Menu* menu : app.ui.stack->stack) names.push_back(menu->name);
        return names;
    }

    net::UdpSocket quiet;
};

TEST_F(Joining, TheDisconnectCommandOrAClosedConnectingScreenEndTheAttempt) {
    struct Case {
        const char* way;
        std::function<void(ClientApp&)> leave;
    };
    for (const Case& c : {Case{"disconnect", [](ClientApp& a) { runConsoleCommand(a, "disconnect"); }},
                          Case{"closed screen", [](ClientApp& a) { a.ui.stack->close("connect"); }}}) {
        ClientApp app;
        begin(app);
        ASSERT_EQ(app.connection.joining->state, net::ClientState::Challenging) << c.way;
        pass(app);
        EXPECT_EQ(openMenus(app), std::vector<std::string>{"connect"}) << c.way;
        pass(app);  // the screen stays up, alone, while the client asks
        EXPECT_EQ(openMenus(app), std::vector<std::string>{"connect"}) << c.way;
        ASSERT_TRUE(app.connection.joining) << c.way;
        c.leave(app);
        pass(app);
        pass(app);
        EXPECT_FALSE(app.connection.joining) << c.way;
        EXPECT_FALSE(app.connection.client) << c.way;
        EXPECT_EQ(openMenus(app), std::vector<std::string>{"main"}) << c.way;
        EXPECT_FALSE(app.connection.pendingDialog) << c.way;
        EXPECT_EQ(err, "") << c.way;
    }
}

// Every way to join another server ends the attempt first: the console's "connect" and the
// browser's "joinserver" on a listed address, so nothing of the attempt is left to install
// itself over the new client.
TEST_F(Joining, EveryWayToJoinEndsTheAttemptFirst) {
    ASSERT_TRUE(startServer());
    DemoRunEnv name("TLM_NET_NAME", "joiner");
    struct Case {
        const char* way;
        std::function<void(ClientApp&)> join;
    };
    const Case cases[] = {
        {"console",
         [this](ClientApp& app) {
             runConsoleCommand(app, "connect " + address.toString());
             EXPECT_FALSE(app.connection.joining);
             pollConnectLookup(app, clockMs());
         }},
        {"browser",
         [this](ClientApp& app) {
             net::LanServer listed;
             listed.address = address;
             listed.info = "\\hostname\\demo\\mapname\\mp_demo\\gametype\\dm";
             app.menuData.browser.servers.push_back(listed);
             app.menuData.browser.rebuild();
             runMenuScript(app, "joinserver", {});
         }},
    };
    int left = 0;
    for (const Case& c : cases) {
        ClientApp app;
        begin(app);
        pass(app);
        ASSERT_TRUE(app.connection.joining) << c.way;
        testing::internal::CaptureStdout();
        c.join(app);
        std::fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "joining " + address.toString() + "\nconnected as client 2, map mp_demo\n") << c.way;
        EXPECT_FALSE(app.connection.joining) << c.way;
        ASSERT_TRUE(app.connection.client) << c.way;
        pollJoiningServer(app);  // nothing is left of the first attempt to install over it
        EXPECT_EQ(app.connection.serial, 1) << c.way;
        EXPECT_GE(app.connection.client->state, net::ClientState::Primed) << c.way;
        app.connection.client->disconnect();
        // The server frees the slot before the next case joins.
        ++left;
        ASSERT_TRUE(serverSaysTimes("dm: joiner disconnected", left)) << server->out();
    }
}

// The request start-up sent is the one the loop's first pass goes on with: no second
// "getchallenge" at once and the same qport.
TEST_F(Joining, TheLoopGoesOnWithTheRequestStartUpSent) {
    tlm::util::ManualClock clock(1000000000);
    ClientApp app;
    begin(app);
    const int32_t qport = app.connection.joining->qport;
    pass(app);
    pass(app);
    ASSERT_TRUE(app.connection.joining);
    EXPECT_EQ(app.connection.joining->qport, qport);
    std::vector<std::string> received;
    uint8_t bytes[2048];
    net::NetAddress from;
    for (int32_t length; (length = quiet.receive(bytes, sizeof bytes, from, 0)) > 0;)
        received.emplace_back(reinterpret_cast<const char*>(bytes) + 4, size_t(length) - 4);
    EXPECT_EQ(received, std::vector<std::string>{"getchallenge"});
}

// Start-up asks before the window and the renderer come up, which on a busy machine can take
// longer than a handshake may: its time runs from the loop's first pass, so the server that
// answered meanwhile is joined.
TEST_F(Joining, AStartUpSlowerThanTheHandshakeTimeStillJoins) {
    ASSERT_TRUE(startServer());
    tlm::util::ManualClock clock(1000000000);
    ClientApp app;
    app.profile.playersFolder = dir.path() / "players";
    begin(app);
    app.connection.joining = std::make_unique<net::GameClient>();
    ASSERT_TRUE(app.connection.joining->connect(address, clockMs()));
    clock.advanceMs(15000);  // the window, the device and the programs took their time
    // Then the loop's passes, each a little time on: the client's resends and keep-alives run
    // as they would, however slowly a busy server answers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app.connection.joining && std::chrono::steady_clock::now() < deadline) {
        pass(app);
        clock.advanceMs(5);
        if (app.connection.joining) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(err, "");
    EXPECT_FALSE(app.connection.pendingDialog);
    ASSERT_TRUE(app.connection.client);
    EXPECT_GE(app.connection.client->state, net::ClientState::Primed);
    app.connection.client->disconnect();
}

}  // namespace connect_test
