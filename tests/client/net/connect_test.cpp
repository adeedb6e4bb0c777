// Joining a tlmserver child that plays the demo deathmatch with two bots: the lines of a
// join, the name the server sees, the level change it asks for, and a full server.

#include "client/host/host_hooks.hpp"
#include "client/net/connect.hpp"
#include "client/state/client_app.hpp"
#include "net/address.hpp"
#include "net/game_client.hpp"
#include "support/child_process.hpp"
#include "support/demo_game.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"
#include "util/ascii.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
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

}  // namespace connect_test
