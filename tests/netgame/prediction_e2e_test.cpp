// A server over the demo game and a client in one process, over the in-memory network and on
// a virtual clock: the client joins, walks, strafes, jumps and fires while predicting its own
// player and weapon, and the prediction meets what the server computed.
#include "game/bots/nav_setup.hpp"
#include "game/mp/remote_mirror.hpp"
#include "game/weapons/inventory.hpp"
#include "game/world/world.hpp"
#include "fs/vfs.hpp"
#include "net/game_client.hpp"
#include "net/server.hpp"
#include "net/server_console.hpp"
#include "net/tokenizer.hpp"
#include "net/udp.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/dedicated.hpp"
#include "netgame/net_weapon.hpp"
#include "netgame/prediction.hpp"
#include "netgame/weapon_ammo.hpp"
#include "netgame/world_game.hpp"
#include "netgame/predicting_client.hpp"
#include "support/demo_game.hpp"
#include "support/shared_demo_game.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace prediction_e2e_test {

// The server's port on the in-memory network.
constexpr uint16_t kPredictionPort = 28971;
constexpr int kFrameMs = 16;
// Each datagram waits 40 ms. With 16 ms frames, one sent at 1016 is due at 1056 and received in
// the frame at 1064, so a round trip spans several frames.
constexpr int kOneWayMs = 40;

// Straight-line distance between two points.
float originGap(const tlm::game::Vec3& a, const tlm::game::Vec3& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

class PredictionEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        // Output is captured and printed in TearDown only when the test failed.
        testing::internal::CaptureStdout();
        const tlm::test::SharedDemoGame& shared = tlm::test::sharedDemoGame();
        vfs.mountDirectory(shared.game, "english");
        ::setenv("TLM_NAV_CACHE", shared.navCache.c_str(), 1);

        host = std::make_unique<tlm::netgame::Dedicated>(vfs);
        console = std::make_unique<tlm::net::ServerConsole>(*host);
        console->output = [](const std::string&) {};
        console->cvars["g_gametype"] = "dm";
        console->cvars["sv_maxclients"] = "8";
        game = std::make_unique<tlm::netgame::WorldGame>(nullptr, "", "", 0, 8);
        server = std::make_unique<tlm::net::Server>(*game, 1);
        // Server commands the game issues go out through the server to that slot.
        game->serverCommandHook = [this](int32_t slot, const std::string& text) {
            server->sendServerCommand(slot, text);
        };
        game->pingHook = [](int32_t) { return 0; };
        game->restartHook = [this] { server->snapFlags ^= 4; };
        server->maxClients = 8;
        // Lifts the request burst and flood limits so commands sent in quick succession are not
        // held back.
        server->requestLimits.senderBurst = 1 << 30;
        server->floodProtect = false;
        host->console = console.get();
        host->game = game.get();
        host->server = server.get();
        host->maxClients = 8;
        ASSERT_TRUE(server->open(kPredictionPort));
        ASSERT_TRUE(host->loadMap(tlm::test::kDemoMap));

        // The client builds its own world of the demo map from the same files the host loaded.
        you = std::make_unique<tlm::test::PredictingClient>(vfs);
    }

    void TearDown() override {
        if (you) you->client.disconnect();
        server->shutdown("EXE_SERVERQUIT");
        ::unsetenv("TLM_NAV_CACHE");
        const std::string out = testing::internal::GetCapturedStdout();
        if (HasFailure()) std::fputs(out.c_str(), stderr);
    }

    // The server's and the client's polls and the client's network and prediction steps.
    void frame(float forward = 0.0f, float right = 0.0f, uint32_t buttons = 0, bool send = true) {
        // One frame in order: the clock moves 16 ms, and datagrams due for the server are released
        // before it polls. Next the host world's local queues are cleared, and then the client's
        // due datagrams are released before it polls.
        now += kFrameMs;
        carry(kPredictionPort);
        server->poll(now, 0);
        if (host->world) tlm::netgame::clearLocalQueues(*host->world);
        carry(you->client.socket.memoryPort);
        you->poll(now);
        // Without send the client only receives, which acknowledged() relies on so that no newer
        // command appears.
        if (!send) return;
        you->step(now, forward, right, buttons);
        // While measuring, the largest prediction error and the most commands not yet acknowledged
        // are kept.
        if (measuring) {
            largestError = std::max(largestError, you->state.predictor.lastError);
            const int32_t acked = you->acknowledged().commandTime;
            mostUnacknowledged = std::max(mostUnacknowledged, you->client.commandsAfter(acked).size());
        }
    }

    // Holds the port's datagrams for the one-way delay before they can be received.
    void carry(uint16_t port) {
        std::deque<tlm::net::MemoryUdp::Datagram>& queue = exchange.queues[port];
        std::deque<std::pair<int64_t, tlm::net::MemoryUdp::Datagram>>& flying = inFlight[port];
        // Every newly queued datagram goes into flight, due at now + 40. Because now only grows,
        // due times in flight never decrease, and popping from the front keeps the sending order.
        for (tlm::net::MemoryUdp::Datagram& datagram : queue) flying.emplace_back(now + kOneWayMs, std::move(datagram));
        queue.clear();
        while (!flying.empty() && flying.front().first <= now) {
            queue.push_back(std::move(flying.front().second));
            flying.pop_front();
        }
    }

    // Connects, picks a team and the automatic weapon, and waits until the player plays
    // with the weapon raised on both sides.
    void join() {
        tlm::net::GameClient& client = you->client;
        client.name = "ann";
        client.connect({tlm::net::kLoopbackIp, kPredictionPort}, now);
        // Up to 300 frames, 4.8 s, to become active.
        for (int i = 0; i < 300 && client.state != tlm::net::ClientState::Active; ++i) frame();
        ASSERT_EQ(client.state, tlm::net::ClientState::Active) << client.error;
        const std::string id = std::to_string(client.serverId);
        // Team and weapon go as reliable commands carrying the server id.
        client.addReliableCommand("mr " + id + " team_select autoassign");
        for (int i = 0; i < 10; ++i) frame();
        client.addReliableCommand("mr " + id + " weapon_american thompson_mp");
        // Up to 200 frames for both sides to show the chosen weapon raised.
        for (int i = 0; i < 200 && !you->ready(); ++i) frame();
        ASSERT_EQ(you->state.weaponName, "thompson_mp");
        ASSERT_TRUE(you->ready());
        for (int i = 0; i < 20; ++i) frame();
    }

    // Stops sending and polls until the server acknowledged the client's last command.
    bool acknowledged() {
        // With no command sent yet, nothing counts as acknowledged.
        const tlm::net::UserCmd* last = you->client.lastCommand();
        if (!last) return false;
        const int32_t time = last->serverTime;
        // At most 100 frames, 1.6 s, of receiving only, until the snapshot's command time reaches
        // the last command's server time.
        for (int i = 0; i < 100; ++i) {
            frame(0.0f, 0.0f, 0, false);
            if (you->acknowledged().commandTime >= time) return true;
        }
        return false;
    }

    tlm::game::Entity& serverPlayer() {
        // The server-side player of the joined client.
        return *host->world->mpState->clients.at(size_t(game->clientNumber(0))).player;
    }

    tlm::fs::Vfs vfs;
    tlm::net::MemoryUdp exchange;
    std::unique_ptr<tlm::netgame::Dedicated> host;
    std::unique_ptr<tlm::net::ServerConsole> console;
    std::unique_ptr<tlm::netgame::WorldGame> game;
    std::unique_ptr<tlm::net::Server> server;
    std::unique_ptr<tlm::test::PredictingClient> you;
    // Datagrams in flight per port, each with the time it becomes receivable.
    std::map<uint16_t, std::deque<std::pair<int64_t, tlm::net::MemoryUdp::Datagram>>> inFlight;
    int64_t now = 1000;
    bool measuring = false;
    float largestError = 0.0f;
    size_t mostUnacknowledged = 0;
};

TEST_F(PredictionEndToEnd, WalkingStrafingAndJumpingIsPredictedAsTheServerMovesIt) {
    ASSERT_NO_FATAL_FAILURE(join());
    const tlm::game::Vec3 start = you->state.localPlayer.origin;
    measuring = true;
    float highest = start[2];
    // Five seconds of input: forward, then back from 2500 ms; no strafe, then right from 1200 ms
    // and left from 3500 ms; turning 0.6 per frame, with jump held while t % 900 < 100, about 100
    // ms of each 900.
    for (int t = 0; t < 5000; t += kFrameMs) {
        // Full axes: the wire carries a move as -127, 0 or 127.
        const float forward = t < 2500 ? 1.0f : -1.0f;
        const float right = t < 1200 ? 0.0f : t < 3500 ? 1.0f : -1.0f;
        const bool jump = t % 900 < 100;
        you->state.viewYaw += 0.6f;
        frame(forward, right, jump ? tlm::netgame::kButtonJump : 0u);
        highest = std::max(highest, you->state.localPlayer.origin[2]);
    }
    // One more second of frames without input.
    for (int t = 0; t < 1000; t += kFrameMs) frame();
    measuring = false;
    // With an 80 ms round trip and 16 ms frames, at least four commands wait unacknowledged at
    // some point.
    EXPECT_GE(mostUnacknowledged, 4u);  // the delay leaves commands to replay
    EXPECT_GT(highest, start[2] + 20.0f);  // it jumped
    EXPECT_GT(originGap(you->state.localPlayer.origin, start), 100.0f);  // it went somewhere

    const tlm::game::Vec3 predicted = you->state.predictor.lastState.origin;
    // The prediction taken before is compared once the last command is acknowledged, and it must
    // match both the snapshot and the server's entity within 0.01.
    ASSERT_TRUE(acknowledged());
    const tlm::netgame::PsFields fields = you->acknowledged();
    EXPECT_LT(originGap(predicted, fields.origin), 0.01f);
    EXPECT_LT(originGap(predicted, serverPlayer().object->get("origin").asVector()), 0.01f);
    EXPECT_LE(largestError, 0.1f);
    EXPECT_GT(you->state.predictor.history.size(), 0u);
}

TEST_F(PredictionEndToEnd, FiringAClipShowsTheServersShotsAndAmmunition) {
    ASSERT_NO_FATAL_FAILURE(join());
    const tlm::netgame::NetCombat* combat = game->combat(0);
    ASSERT_NE(combat, nullptr);
    const int serverShotsBefore = combat->shotsFired;
    const int shownBefore = you->shotsShown;
    tlm::game::Inventory& shown = you->inventory();
    ASSERT_EQ(shown.clip["thompson_mp_clip"], 30);

    // Fire until the clip is empty and a while after; the empty clip reloads.
    for (int t = 0; t < 3000; t += kFrameMs) frame(0.0f, 0.0f, tlm::netgame::kButtonAttack);
    for (int t = 0; t < 3000; t += kFrameMs) frame();
    ASSERT_TRUE(acknowledged());

    const int serverShots = combat->shotsFired - serverShotsBefore;
    EXPECT_GE(serverShots, 30);
    // Every server shot is shown exactly once, with none missing and none shown twice, and the
    // shown clip and stock equal the server's.
    EXPECT_EQ(you->shotsShown - shownBefore, serverShots);
    tlm::game::Inventory& held = host->world->inventory(serverPlayer());
    EXPECT_EQ(shown.clip["thompson_mp_clip"], held.clip["thompson_mp_clip"]);
    EXPECT_EQ(shown.stock["thompson_mp_ammo"], held.stock["thompson_mp_ammo"]);
    EXPECT_LT(held.stock["thompson_mp_ammo"], 120);
}

}  // namespace prediction_e2e_test
