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
#include "support/demo_game.hpp"
#include "support/temp_dir.hpp"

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

constexpr uint16_t kPredictionPort = 28971;
constexpr int kFrameMs = 16;
constexpr int kOneWayMs = 40;

int32_t snapshotWord(const std::vector<uint8_t>& ps, size_t offset) {
    int32_t value = 0;
    if (offset + 4 <= ps.size()) std::memcpy(&value, ps.data() + offset, 4);
    return value;
}

float originGap(const tlm::game::Vec3& a, const tlm::game::Vec3& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

class PredictionEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        testing::internal::CaptureStdout();
        tlm::test::writeDemoGame(dir / "game");
        vfs.mountDirectory(dir / "game", "english");
        ::setenv("TLM_NAV_CACHE", (dir / "nav").c_str(), 1);

        host = std::make_unique<tlm::netgame::Dedicated>(vfs);
        console = std::make_unique<tlm::net::ServerConsole>(*host);
        console->output = [](const std::string&) {};
        console->cvars["g_gametype"] = "dm";
        console->cvars["sv_maxclients"] = "8";
        game = std::make_unique<tlm::netgame::WorldGame>(nullptr, "", "", 0, 8);
        server = std::make_unique<tlm::net::Server>(*game, 1);
        game->serverCommandHook = [this](int32_t slot, const std::string& text) {
            server->sendServerCommand(slot, text);
        };
        game->pingHook = [](int32_t) { return 0; };
        game->restartHook = [this] { server->snapFlags ^= 4; };
        server->maxClients = 8;
        server->requestLimits.senderBurst = 1 << 30;
        server->floodProtect = false;
        host->console = console.get();
        host->game = game.get();
        host->server = server.get();
        host->maxClients = 8;
        ASSERT_TRUE(server->open(kPredictionPort));
        ASSERT_TRUE(host->loadMap(tlm::test::kDemoMap));

        mirror = std::make_unique<tlm::game::World>(vfs, tlm::test::kDemoMap, true, nullptr);
        tlm::game::mpStartRemote(*mirror);
        tlm::netgame::bindClientWeapon(*mirror, weapon);
    }

    void TearDown() override {
        client.disconnect();
        server->shutdown("EXE_SERVERQUIT");
        ::unsetenv("TLM_NAV_CACHE");
        const std::string out = testing::internal::GetCapturedStdout();
        if (HasFailure()) std::fputs(out.c_str(), stderr);
    }

    // The server's and the client's polls and the client's network and prediction steps.
    void frame(float forward = 0.0f, float right = 0.0f, uint32_t buttons = 0, bool send = true) {
        now += kFrameMs;
        carry(kPredictionPort);
        server->poll(now, 0);
        if (host->world) tlm::netgame::clearLocalQueues(*host->world);
        carry(client.socket.memoryPort);
        client.poll(now, 0);
        for (const std::string& text : client.receivedCommands) {
            state.selection.serverCommand(tlm::net::tokenize(text), client.configstrings, current);
        }
        client.receivedCommands.clear();
        mirrorInventory();
        if (!send) return;
        // The client runs movement with the same mantle animations as the server.
        tlm::netgame::setMantleAnims(tlm::game::mpMantleAnims(*mirror));
        tlm::netgame::PredictionInput input;
        input.nowMs = now;
        input.forward = forward;
        input.right = right;
        input.buttons = buttons;
        input.weapon = current;
        tlm::netgame::runPredictionStep(state, client, *mirror, weapon, input);
        shotsShown += tlm::netgame::runPredictedWeapon(state, client, *mirror, weapon, current, false);
        if (measuring) {
            largestError = std::max(largestError, state.predictor.lastError);
            const int32_t acked = tlm::netgame::readPs(client.newest.playerState).commandTime;
            mostUnacknowledged = std::max(mostUnacknowledged, client.commandsAfter(acked).size());
        }
    }

    // Holds the port's datagrams for the one-way delay before they can be received.
    void carry(uint16_t port) {
        std::deque<tlm::net::MemoryUdp::Datagram>& queue = exchange.queues[port];
        std::deque<std::pair<int64_t, tlm::net::MemoryUdp::Datagram>>& flying = inFlight[port];
        for (tlm::net::MemoryUdp::Datagram& datagram : queue) flying.emplace_back(now + kOneWayMs, std::move(datagram));
        queue.clear();
        while (!flying.empty() && flying.front().first <= now) {
            queue.push_back(std::move(flying.front().second));
            flying.pop_front();
        }
    }

    // The snapshot's inventory and ammunition less the client's own unacknowledged use, once
    // per snapshot; and the weapon the client shows.
    void mirrorInventory() {
        const tlm::net::ClientSnapshot& s = client.newest;
        if (!s.valid || s.messageNum == mirroredMessage || !mirror->player) return;
        mirroredMessage = s.messageNum;
        const tlm::netgame::PsFields fields = tlm::netgame::readPs(s.playerState);
        tlm::game::Inventory& inventory = mirror->inventory(*mirror->player);
        inventory.owned.clear();
        const std::vector<std::string> names = tlm::netgame::weaponList(client.configstrings);
        tlm::netgame::PredictedAmmo::Counters counts;
        for (size_t i = 0; i < 64; ++i) {
            const int32_t word = snapshotWord(s.playerState, 1348 + 4 * (i / 32));
            if (((static_cast<uint32_t>(word) >> (i % 32)) & 1u) == 0) continue;
            const std::string name = tlm::netgame::weaponNameFromList(client.configstrings, static_cast<int>(i));
            if (name.empty()) continue;
            inventory.owned.insert(name);
            const int stock = tlm::netgame::weaponAmmoSlot(*mirror, names, name, false);
            if (stock >= 0 && stock < 64) {
                counts.stock[tlm::netgame::weaponAmmoName(*mirror, name, false)] =
                    snapshotWord(s.playerState, 324 + 4 * size_t(stock));
            }
            const int clip = tlm::netgame::weaponAmmoSlot(*mirror, names, name, true);
            if (clip >= 0 && clip < 64) {
                counts.clip[tlm::netgame::weaponAmmoName(*mirror, name, true)] =
                    snapshotWord(s.playerState, 836 + 4 * size_t(clip));
            }
        }
        state.weapon.ammo.adjust(fields.commandTime, counts);
        inventory.clip = counts.clip;
        inventory.stock = counts.stock;
        state.selection.snapshot(fields.pm_type, client.gamestateCount,
                                 tlm::netgame::weaponNameFromList(client.configstrings, fields.weapon),
                                 inventory.owned, current);
    }

    // Connects, picks a team and the automatic weapon, and waits until the player plays
    // with the weapon raised on both sides.
    void join() {
        client.name = "ann";
        client.connect({tlm::net::kLoopbackIp, kPredictionPort}, now);
        for (int i = 0; i < 300 && client.state != tlm::net::ClientState::Active; ++i) frame();
        ASSERT_EQ(client.state, tlm::net::ClientState::Active) << client.error;
        const std::string id = std::to_string(client.serverId);
        client.addReliableCommand("mr " + id + " team_select autoassign");
        for (int i = 0; i < 10; ++i) frame();
        client.addReliableCommand("mr " + id + " weapon_american thompson_mp");
        for (int i = 0; i < 200; ++i) {
            frame();
            const tlm::netgame::PsFields fields = tlm::netgame::readPs(client.newest.playerState);
            if (client.newest.valid && fields.pm_type == 0 && fields.weapon != 0 && weapon.weaponName == current &&
                weapon.state == tlm::game::PlayerWeapon::State::Idle && fields.weaponstate == 0) {
                break;
            }
        }
        ASSERT_EQ(current, "thompson_mp");
        ASSERT_EQ(weapon.weaponName, "thompson_mp");
        for (int i = 0; i < 20; ++i) frame();
    }

    // Stops sending and polls until the server acknowledged the client's last command.
    bool acknowledged() {
        const tlm::net::UserCmd* last = client.lastCommand();
        if (!last) return false;
        const int32_t time = last->serverTime;
        for (int i = 0; i < 100; ++i) {
            frame(0.0f, 0.0f, 0, false);
            if (tlm::netgame::readPs(client.newest.playerState).commandTime >= time) return true;
        }
        return false;
    }

    tlm::game::Entity& serverPlayer() {
        return *host->world->mpState->clients.at(size_t(game->clientNumber(0))).player;
    }

    tlm::test::TempDir dir;
    tlm::fs::Vfs vfs;
    tlm::net::MemoryUdp exchange;
    std::unique_ptr<tlm::netgame::Dedicated> host;
    std::unique_ptr<tlm::net::ServerConsole> console;
    std::unique_ptr<tlm::netgame::WorldGame> game;
    std::unique_ptr<tlm::net::Server> server;
    tlm::net::GameClient client;
    std::unique_ptr<tlm::game::World> mirror;
    tlm::game::PlayerWeapon weapon;
    tlm::netgame::PredictionState state;
    std::string current;
    std::map<uint16_t, std::deque<std::pair<int64_t, tlm::net::MemoryUdp::Datagram>>> inFlight;
    int32_t mirroredMessage = -1;
    int64_t now = 1000;
    int shotsShown = 0;
    bool measuring = false;
    float largestError = 0.0f;
    size_t mostUnacknowledged = 0;
};

TEST_F(PredictionEndToEnd, WalkingStrafingAndJumpingIsPredictedAsTheServerMovesIt) {
    ASSERT_NO_FATAL_FAILURE(join());
    const tlm::game::Vec3 start = state.localPlayer.origin;
    measuring = true;
    float highest = start[2];
    for (int t = 0; t < 5000; t += kFrameMs) {
        // Full axes: the wire carries a move as -127, 0 or 127.
        const float forward = t < 2500 ? 1.0f : -1.0f;
        const float right = t < 1200 ? 0.0f : t < 3500 ? 1.0f : -1.0f;
        const bool jump = t % 900 < 100;
        state.viewYaw += 0.6f;
        frame(forward, right, jump ? tlm::netgame::kButtonJump : 0u);
        highest = std::max(highest, state.localPlayer.origin[2]);
    }
    for (int t = 0; t < 1000; t += kFrameMs) frame();
    measuring = false;
    EXPECT_GE(mostUnacknowledged, 4u);  // the delay leaves commands to replay
    EXPECT_GT(highest, start[2] + 20.0f);  // it jumped
    EXPECT_GT(originGap(state.localPlayer.origin, start), 100.0f);  // it went somewhere

    const tlm::game::Vec3 predicted = state.predictor.lastState.origin;
    ASSERT_TRUE(acknowledged());
    const tlm::netgame::PsFields fields = tlm::netgame::readPs(client.newest.playerState);
    EXPECT_LT(originGap(predicted, fields.origin), 0.01f);
    EXPECT_LT(originGap(predicted, serverPlayer().object->get("origin").asVector()), 0.01f);
    EXPECT_LE(largestError, 0.1f);
    EXPECT_GT(state.predictor.history.size(), 0u);
}

TEST_F(PredictionEndToEnd, FiringAClipShowsTheServersShotsAndAmmunition) {
    ASSERT_NO_FATAL_FAILURE(join());
    const tlm::netgame::NetCombat* combat = game->combat(0);
    ASSERT_NE(combat, nullptr);
    const int serverShotsBefore = combat->shotsFired;
    const int shownBefore = shotsShown;
    tlm::game::Inventory& shown = mirror->inventory(*mirror->player);
    ASSERT_EQ(shown.clip["thompson_mp_clip"], 30);

    // Fire until the clip is empty and a while after; the empty clip reloads.
    for (int t = 0; t < 3000; t += kFrameMs) frame(0.0f, 0.0f, tlm::netgame::kButtonAttack);
    for (int t = 0; t < 3000; t += kFrameMs) frame();
    ASSERT_TRUE(acknowledged());

    const int serverShots = combat->shotsFired - serverShotsBefore;
    EXPECT_GE(serverShots, 30);
    EXPECT_EQ(shotsShown - shownBefore, serverShots);
    tlm::game::Inventory& held = host->world->inventory(serverPlayer());
    EXPECT_EQ(shown.clip["thompson_mp_clip"], held.clip["thompson_mp_clip"]);
    EXPECT_EQ(shown.stock["thompson_mp_ammo"], held.stock["thompson_mp_ammo"]);
    EXPECT_LT(held.stock["thompson_mp_ammo"], 120);
}

}  // namespace prediction_e2e_test
