// The listen server over the demo game's deathmatch in this process: its ports, slots and
// snapshot rate, the server ids of new maps, a game client that joins it while the host runs
// the frames, the restart flag and the game password.

#include "client/host/host_hooks.hpp"
#include "client/net/connect.hpp"
#include "client/net/listen_server.hpp"
#include "client/play/create_world.hpp"
#include "client/play/level_lifecycle.hpp"
#include "client/state/client_app.hpp"
#include "game/world/world.hpp"
#include "net/address.hpp"
#include "net/game_client.hpp"
#include "net/infostring.hpp"
#include "net/server.hpp"
#include "net/udp.hpp"
#include "netgame/world_game.hpp"
#include "support/client/client_rig.hpp"
#include "support/demo_game.hpp"
#include "support/shared_demo_game.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace listen_server_test {

using namespace tlm::client;
using tlm::test::DemoRunEnv;
namespace net = tlm::net;

// listenSnapRate turns the sv_snaps text into a rate clamped to 20..100, so 5 rises to 20, 500
// falls to 100 and 40 passes. Empty text gives no rate, and the server then keeps its own rate, as
// the slots test checks.
TEST(ListenServerSettings, SnapshotRatesAndPorts) {
    EXPECT_EQ(listenSnapRate("5"), std::optional<int32_t>(20));
    EXPECT_EQ(listenSnapRate("500"), std::optional<int32_t>(100));
    EXPECT_EQ(listenSnapRate("40"), std::optional<int32_t>(40));
    EXPECT_EQ(listenSnapRate(""), std::nullopt);
    struct Case {
        const char* variable;
        const char* setting;
        uint16_t port;
    };
    // The variable wins whenever it holds a valid port. Only an unset (null) variable falls back
    // to the setting. A variable that is empty, or outside 0..65535 like 70000 and -1, gives
    // 28960, and the fourth case shows this holds even with a setting of 30000.
    for (const Case& c : {Case{"29000", "30000", 29000}, Case{nullptr, "30000", 30000}, Case{nullptr, "", 28960},
                          Case{"", "30000", 28960}, Case{"70000", "", 28960}, Case{"-1", "", 28960}})
        EXPECT_EQ(listenPort(c.variable, c.setting), c.port) << (c.variable ? c.variable : "(unset)") << c.setting;
}

TEST(ListenServerSettings, ServerIdsAreOneTo255AndNew) {
    struct Case {
        int32_t current;
        int64_t now;
        int32_t id;
    };
    // Every expected id fits (current + now + 1) mod 256, with 0 lifted to 1 and a repeat of
    // current moved one further. For example, 10 + 255 + 1 = 266 is 10 mod 256, which repeats 10
    // and becomes 11. Likewise 254 + 1000000 + 1 = 1000255 is 63 mod 256.
    for (const Case& c : {Case{0, 10, 11}, Case{5, 250, 1},  // 256 wraps to 0, which is no id
                          Case{10, 255, 11},                 // a repeat of 10 moves on
                          Case{255, 255, 1}, Case{1, 255, 2}, Case{254, 1000000, 63}}) {
        const int32_t id = nextServerId(c.current, c.now);
        EXPECT_EQ(id, c.id) << c.current << " " << c.now;
        // Whatever the inputs, the id stays in 1..255 and never equals the current one, so clients
        // always see a map change as a new server id.
        EXPECT_GE(id, 1);
        EXPECT_LE(id, 255);
        EXPECT_NE(id, c.current);
    }
}

// A UDP port of this machine that was free a moment ago, with `count` free ports from it.
uint16_t freePorts(int count) {
    // Up to 50 tries. After that the caller gets 0, which the tests assert against.
    for (int attempt = 0; attempt < 50; ++attempt) {
        net::UdpSocket probe;
        // Opening on port 0 lets the system choose a free port, which becomes the candidate base.
        if (!probe.open(0, 0)) continue;
        const uint16_t base = probe.localPort();
        // The probe is closed so that `held` can bind the base port itself in the loop below.
        probe.close();
        // The whole range base..base+count-1 must fit in 16 bits.
        if (base > 65535 - count) continue;
        // Every port of the range is bound at once, which proves they are free together. The ports
        // are released when `held` goes out of scope on return, so they were only free a moment
        // ago.
        std::vector<net::UdpSocket> held(static_cast<size_t>(count));
        bool all = true;
        // The loop stops at the first port that fails to open, and a new base is tried.
        for (int i = 0; i < count && all; ++i) all = held[size_t(i)].open(0, uint16_t(base + i));
        if (all) return base;
    }
    return 0;
}

class ListenServer : public ::testing::Test {
protected:
    // `nav` keeps TLM_NAV_CACHE pointing at the shared demo game's cache for as long as the
    // fixture lives. The world is built once per test from the multiplayer demo map.
    ListenServer() : shared(tlm::test::sharedDemoGame()), nav("TLM_NAV_CACHE", shared.navCache.string()) {
        tlm::test::mountClient(app, shared.game);
        // Output from building the world is captured and thrown away, so later captures hold only
        // the server's lines.
        testing::internal::CaptureStdout();
        app.world.world = createWorld(app, std::string("mp/") + tlm::test::kDemoMap, nullptr);
        testing::internal::GetCapturedStdout();
        // Without the listen switch, runListenServer does nothing; the
        // NotInARemoteMirrorOrWithoutListening test checks this.
        app.switches.listen = true;
    }

    // One step of the server with its output captured.
    void step() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The first step opens the socket and prints the port line. Later steps serve packets and
        // reattach the server when the world serial changes.
        runListenServer(app);
        // Buffered stdout is flushed before the capture ends, or printed lines could be missed.
        std::fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }

    // Starts the server on the first of `free` ports.
    uint16_t startOnFreePort() {
        const uint16_t port = freePorts(1);
        // The variable only has to exist during the step that opens the socket; it is restored
        // when this scope ends.
        DemoRunEnv variable("TLM_LISTEN_PORT", std::to_string(port));
        step();
        return port;
    }

    // Runs world frames as the host's loop does, serving the server and polling the client,
    // until `done` or the time is out.
    template <typename F>
    bool serve(net::GameClient& client, int64_t ms, F done) {
        const int64_t until = clockMs() + ms;
        int64_t lastFrame = clockMs();
        while (clockMs() < until) {
            client.poll(clockMs(), 5);
            // The server runs on every pass so packets are answered between frames. The world
            // advances separately, in 50 ms frames as in the host's loop.
            runListenServer(app);
            // A pass that falls behind runs several frames to catch up, with `lastFrame` moving by
            // exactly 50 each time rather than to the current clock.
            while (clockMs() - lastFrame >= 50) {
                app.world.world->frame(true);
                lastFrame += 50;
            }
            if (done()) return true;
        }
        return false;
    }

    const tlm::test::SharedDemoGame& shared;
    DemoRunEnv nav;
    ClientApp app;
    std::string out;
    std::string err;
};

TEST_F(ListenServer, ABusyPortGivesTheNext) {
    // Two free ports are needed: one is held busy, and the server should fall through to the next.
    const uint16_t port = freePorts(2);
    ASSERT_NE(port, 0);
    net::UdpSocket busy;
    ASSERT_TRUE(busy.open(0, port));
    DemoRunEnv variable("TLM_LISTEN_PORT", std::to_string(port));
    step();
    const std::string next = std::to_string(port + 1);
    EXPECT_EQ(out, "listen server on UDP port " + next + "\n");
    EXPECT_EQ(err, "");
    // The port actually used is written back to the net_port setting.
    EXPECT_EQ(getSetting(app.profile, "net_port"), next);
    ASSERT_TRUE(app.net.listenServer);
    EXPECT_EQ(app.net.listenServer->maxClients, listenSlotCount(*app.world.world));
    // lastAttachedSerial records which world the server serves; a change of world serial makes the
    // next step reattach.
    EXPECT_EQ(app.net.lastAttachedSerial, app.world.serial);
    EXPECT_EQ(app.net.listenGame->mapName, tlm::test::kDemoMap);
    EXPECT_EQ(app.net.listenGame->hostName, "VF2Host");  // the multiplayer default of a multiplayer world
    // With externalFrames, the host loop runs the world frames, as `serve` does.
    EXPECT_TRUE(app.net.listenGame->externalFrames);
}

// All ten ports from the base are tried. When all fail, a single error names the range and the
// world keeps running without network play.
TEST_F(ListenServer, TenBusyPortsLeaveTheWorldRunning) {
    const uint16_t port = freePorts(10);
    ASSERT_NE(port, 0);
    std::vector<net::UdpSocket> busy(10);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(busy[size_t(i)].open(0, uint16_t(port + i)));
    DemoRunEnv variable("TLM_LISTEN_PORT", std::to_string(port));
    step();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "listen server: cannot open UDP ports " + std::to_string(port) + ".." + std::to_string(port + 9) +
                       "\n");
    // listenServer stays set after the failure, which is what prevents a second attempt on the
    // next step.
    ASSERT_TRUE(app.net.listenServer);
    const int64_t before = app.world.world->levelTime;
    app.world.world->frame(true);
    step();
    EXPECT_EQ(err, "");  // no second attempt
    // One world frame advances levelTime by 50.
    EXPECT_EQ(app.world.world->levelTime, before + 50);
}

// sv_maxclients is clamped into 1..64, and empty gives 8. sv_snaps is clamped into 20..100, and
// empty leaves the server's default.
TEST_F(ListenServer, SlotsAndSnapshotRateFromTheSettings) {
    struct Case {
        const char* maxClients;
        const char* snaps;
        int32_t slots;
        int32_t rate;  // 0: the server's own
    };
    // A spare game and server exist only to read the default maxSnaps of a freshly built Server.
    tlm::netgame::WorldGame spare(nullptr, "", "", 0, 8);
    const int32_t own = net::Server(spare, 0).maxSnaps;
    for (const Case& c :
         {Case{"100", "5", 64, 20}, Case{"0", "500", 1, 100}, Case{"", "", 8, 0}, Case{"12", "30", 12, 30}}) {
        // Clearing the server and the attached serial makes the next step open a new server and
        // read the settings again.
        app.net.listenServer.reset();
        app.net.lastAttachedSerial = -1;
        app.world.world->cvars["sv_maxclients"] = c.maxClients;
        app.profile.settings["sv_snaps"] = c.snaps;
        startOnFreePort();
        ASSERT_TRUE(app.net.listenServer) << c.maxClients;
        EXPECT_EQ(listenSlotCount(*app.world.world), c.slots) << c.maxClients;
        EXPECT_EQ(app.net.listenServer->maxClients, c.slots) << c.maxClients;
        EXPECT_EQ(app.net.listenServer->maxSnaps, c.rate ? c.rate : own) << c.snaps;
    }
}

TEST_F(ListenServer, ANewWorldIsAttachedWithANewServerId) {
    startOnFreePort();
    const int32_t first = app.net.listenServer->serverId;
    step();
    // Stepping again with an unchanged world serial keeps the same server and id.
    EXPECT_EQ(app.net.listenServer->serverId, first);  // the same world
    // A new world serial stands for a new map's world. It gets a new server id, and the host name
    // is read again from the profile.
    ++app.world.serial;
    app.profile.settings["sv_hostname"] = "host";
    step();
    EXPECT_NE(app.net.listenServer->serverId, first);
    EXPECT_EQ(app.net.listenGame->hostName, "host");
    const int32_t flags = app.net.listenServer->snapFlags;
    // The restart hook flips the bit of value 4 in snapFlags, so calling it twice would restore
    // the flags.
    app.net.listenGame->restartHook();
    EXPECT_EQ(app.net.listenServer->snapFlags, flags ^ 4);
}

TEST_F(ListenServer, NotInARemoteMirrorOrWithoutListening) {
    app.switches.listen = false;
    step();
    // No server is created and nothing is printed.
    EXPECT_FALSE(app.net.listenServer);
    EXPECT_EQ(out + err, "");
}

TEST_F(ListenServer, AGameClientJoinsAndGetsSnapshots) {
    const uint16_t port = startOnFreePort();
    net::GameClient client;
    client.name = "joiner";
    ASSERT_TRUE(client.connect(net::NetAddress{net::kLoopbackIp, port}, clockMs()));
    // The test serves for up to 8 seconds, until the client has three snapshots.
    const bool got = serve(client, 8000, [&] { return client.snapshotCount >= 3; });
    EXPECT_TRUE(got) << "state " << net::clientStateName(client.state) << " " << client.error;
    // Configstring 0 is the server info, whose mapname key carries the bare map name.
    EXPECT_EQ(net::infoValueForKey(client.configstrings[0], "mapname"), tlm::test::kDemoMap);
    EXPECT_GE(client.clientNum, 0);
    client.disconnect();
}

TEST_F(ListenServer, AWrongGamePasswordIsRefused) {
    const uint16_t port = startOnFreePort();
    // The password is set after the server started, and the refusal shows it is checked when the
    // client connects.
    app.world.world->cvars["g_password"] = "secret";
    net::GameClient client;
    client.password = "wrong";
    ASSERT_TRUE(client.connect(net::NetAddress{net::kLoopbackIp, port}, clockMs()));
    // Client and server share this thread, so the handshake wait steps the listen server through
    // the callback.
    client.waitForHandshake(clockMs, 20, [this] { pumpListenServer(app); });
    EXPECT_EQ(client.state, net::ClientState::Disconnected);
    EXPECT_NE((client.error + client.errorKey).find("GAME_INVALIDPASSWORD"), std::string::npos)
        << client.error << " " << client.errorKey;
}

TEST_F(ListenServer, JoiningOurOwnServerCompletesAndReplacesTheHeldClient) {
    const uint16_t port = startOnFreePort();
    const net::NetAddress address{net::kLoopbackIp, port};
    testing::internal::CaptureStdout();
    connectToServer(app, address);
    std::string joined = testing::internal::GetCapturedStdout();
    // The host's own player is client 0.
    EXPECT_EQ(joined.rfind("joining " + address.toString() + "\n", 0), 0u) << joined;
    EXPECT_NE(joined.find("\nconnected as client 1, map mp_demo\n"), std::string::npos) << joined;
    ASSERT_TRUE(app.connection.client);
    // Each completed connect increments the connection serial.
    EXPECT_EQ(app.connection.serial, 1);

    // The held client leaves before the new handshake: its slot is no longer in use.
    const net::GameClient* held = app.connection.client.get();
    testing::internal::CaptureStdout();
    connectToServer(app, address);
    joined = testing::internal::GetCapturedStdout();
    EXPECT_NE(joined.find("client 0 disconnected\n"), std::string::npos) << joined;
    // The disconnect of slot 0 must be printed before the new connection completes. This order
    // frees the slot before the handshake.
    EXPECT_LT(joined.find("client 0 disconnected\n"), joined.find("\nconnected as client 1, map mp_demo\n")) << joined;
    EXPECT_NE(app.connection.client.get(), held);
    EXPECT_EQ(app.connection.serial, 2);
    EXPECT_EQ(app.net.listenServer->clients[0].state, net::kSlotFree);
    // Joining schedules a level change to the map with its "mp/" prefix.
    ASSERT_TRUE(app.level.pendingLevelChange);
    EXPECT_EQ(app.level.pendingLevelChange->map, "mp/mp_demo");
}

TEST_F(ListenServer, AResolvedConnectLookupJoins) {
    const uint16_t port = startOnFreePort();
    // startConnect only starts a lookup of the address text; the join happens when
    // pollConnectLookup sees it resolved.
    startConnect(app, "127.0.0.1:" + std::to_string(port));
    testing::internal::CaptureStdout();
    pollConnectLookup(app, clockMs());
    const std::string joined = testing::internal::GetCapturedStdout();
    EXPECT_NE(joined.find("\nconnected as client 1, map mp_demo\n"), std::string::npos) << joined;
    // The resolver returns to idle once the lookup is consumed.
    EXPECT_EQ(app.net.lookup.state, net::Resolver::kIdle);
    ASSERT_TRUE(app.connection.client);
    EXPECT_EQ(app.connection.serial, 1);
    ASSERT_TRUE(app.level.pendingLevelChange);
    EXPECT_EQ(app.level.pendingLevelChange->map, "mp/mp_demo");
}

TEST_F(ListenServer, LeavingTheGameTellsTheClientsTheServerQuit) {
    const uint16_t port = startOnFreePort();
    net::GameClient client;
    ASSERT_TRUE(client.connect(net::NetAddress{net::kLoopbackIp, port}, clockMs()));
    ASSERT_TRUE(serve(client, 8000, [&] { return client.snapshotCount >= 1; })) << client.error;
    app.level.disconnectRequested = true;
    testing::internal::CaptureStdout();
    // leaveGame tears down the listen server, its game and the world, and asks for a menu mode.
    leaveGame(app);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(app.net.listenServer);
    EXPECT_FALSE(app.net.listenGame);
    EXPECT_FALSE(app.world.world);
    EXPECT_TRUE(app.menuData.modeRequest.pending);  // back to the multiplayer menus
    const int64_t until = clockMs() + 4000;
    while (client.state != net::ClientState::Disconnected && clockMs() < until) client.poll(clockMs(), 5);
    EXPECT_EQ(client.errorKey, "EXE_SERVERQUIT") << client.error;
}

}  // namespace listen_server_test
