// A client joins a tlmserver child process that plays the demo deathmatch with two bots: it
// answers the gametype's menus, and its network step keeps a mirror world of mp_demo. The
// oracle is what the client received: the snapshots and the configstrings.
#include "netgame/network_step.hpp"

#include "fs/vfs.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/remote_mirror.hpp"
#include "game/weapons/inventory.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "net/game_client.hpp"
#include "net/netfield.hpp"
#include "netgame/ambient_config.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/records.hpp"
#include "netgame/snapshot_fields.hpp"
#include "script/value.hpp"
#include "support/child_process.hpp"
#include "support/demo_game.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace remote_view_e2e_test {

namespace net = tlm::net;
namespace netgame = tlm::netgame;
namespace snap = tlm::netgame::snap;

int64_t e2eNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

float e2eFloat(const std::vector<uint8_t>& record, int32_t offset) {
    float v = 0.0f;
    if (size_t(offset) + 4 <= record.size()) std::memcpy(&v, record.data() + offset, 4);
    return v;
}

// A bot of the snapshots: its mirror slot and its place at the render time.
struct E2eBot {
    int32_t client = 0;
    size_t slot = 0;
    std::array<float, 3> origin{};
};

class RemoteViewEndToEnd : public ::testing::Test {
protected:
    void TearDown() override {
        if (!server) return;
        // The server quits over rcon; its own time limit is the fallback.
        if (client.state != net::ClientState::Disconnected) {
            client.sendOob("rcon " + secret + " quit");
            client.disconnect();
        }
        const tlm::test::ChildResult result = server->finish(std::chrono::seconds(150));
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_EQ(result.out.find("script error"), std::string::npos) << result.out;
    }

    // Starts tlmserver on the shared demo game; the port it bound, 0 when it did not start.
    uint16_t startServer() {
        const tlm::test::SharedDemoGame& shared = tlm::test::sharedDemoGame();
        vfs.mountDirectory(shared.game, "english");
        tlm::test::ChildOptions options;
        options.setEnv["XDG_STATE_HOME"] = (dir / "state").string();
        options.setEnv["TLM_NAV_CACHE"] = shared.navCache.string();
        options.unsetEnv.push_back("TLM_LOG");
        server = std::make_unique<tlm::test::RunningChild>(
            std::vector<std::string>{std::string(TLM_TEST_BIN_DIR) + "/../../tlmserver", shared.game.string(),
                                     tlm::test::kDemoMap, "dm", "--port", "0", "--bots", "2", "--seconds", "120",
                                     "--no-console", "--cvar", "rcon_password=" + secret},
            options);
        const std::string line = "tlmserver: mp_demo dm on UDP ";
        const size_t at = server->waitForLine(line, std::chrono::seconds(90));
        if (at == std::string::npos) return 0;
        return uint16_t(std::atoi(server->out().c_str() + at + line.size()));
    }

    // Polls the client and steps the mirror for `ms` of real time, or until `done`.
    bool run(int64_t ms, const std::function<bool()>& done = {}) {
        const int64_t until = e2eNowMs() + ms;
        while (e2eNowMs() < until) {
            const int64_t now = e2eNowMs();
            server->pump(0);
            client.poll(now, 5);
            if (client.state == net::ClientState::Disconnected) return false;
            if (world && (client.state == net::ClientState::Primed || client.state == net::ClientState::Active)) {
                while (now - lastFrame >= 50) {
                    world->frame(true);
                    lastFrame += 50;
                }
                step(now);
            }
            if (done && done()) return true;
        }
        return !done;
    }

    // The render time sits between the two newest snapshots, so nothing is extrapolated.
    double renderTime() const {
        return client.newest.valid ? double(client.newest.serverTime) - 0.5 * client.snapshotIntervalMs() : 0.0;
    }

    // The players other than the watcher, placed between the snapshots around the render time.
    std::vector<E2eBot> botsAroundRenderTime() const {
        std::vector<E2eBot> out;
        const net::ClientSnapshot& newest = client.newest;
        const double render = renderTime();
        const net::ClientSnapshot* from = nullptr;
        const net::ClientSnapshot* to = nullptr;
        for (const net::ClientSnapshot& s : client.snapshots) {
            if (!s.valid || s.serverTime > newest.serverTime) continue;
            if (s.serverTime <= render && (!from || s.serverTime > from->serverTime)) from = &s;
            if (s.serverTime > render && (!to || s.serverTime < to->serverTime)) to = &s;
        }
        if (!from || !to) return out;
        const float fraction = float((render - from->serverTime) / double(to->serverTime - from->serverTime));
        const int32_t base = netgame::positionTrajectoryOffset() + 12;
        for (const auto& [number, record] : to->entities) {
            if (snap::wordAt(record, snap::entityOffsets().eType) != netgame::kEtPlayer) continue;
            E2eBot bot;
            bot.client = snap::wordAt(record, snap::entityOffsets().clientNum);
            if (bot.client == client.clientNum) continue;
            bot.slot = size_t(bot.client == 0 ? client.clientNum : bot.client);
            const auto older = from->entities.find(number);
            const std::vector<uint8_t>& start = older != from->entities.end() ? older->second : record;
            for (int32_t k = 0; k < 3; ++k) {
                const float a = e2eFloat(start, base + 4 * k);
                const float b = e2eFloat(record, base + 4 * k);
                bot.origin[size_t(k)] = a + (b - a) * fraction;
            }
            out.push_back(bot);
        }
        return out;
    }

    void step(int64_t now) {
        const int64_t viewTime = std::max<int64_t>(0, world->levelTime + (now - lastFrame) - 50);
        netgame::networkStep(client, *world, state, now, renderTime(), viewTime,
                             [this](const std::string& name, const std::string& value) { world->cvars[name] = value; });
        // The watcher may die and lose his weapon later: note that he held it once.
        const tlm::game::Inventory& inventory = world->inventory(*world->player);
        if (inventory.owned.count("thompson_mp") &&
            tlm::game::keys::kWeapon.get(*world->player->object).value_or("") == "thompson_mp")
            heldWeapon = true;
    }

    tlm::test::TempDir dir;
    std::string secret = "e2e" + std::to_string(e2eNowMs() % 1000003);
    std::unique_ptr<tlm::test::RunningChild> server;
    tlm::fs::Vfs vfs;
    net::GameClient client;
    std::unique_ptr<tlm::game::World> world;
    netgame::NetworkStepState state;
    int64_t lastFrame = 0;
    bool heldWeapon = false;
};

TEST_F(RemoteViewEndToEnd, TheMirrorFollowsATlmserverMatchWithTwoBots) {
    const uint16_t port = startServer();
    ASSERT_NE(port, 0) << server->out() << server->err();

    client.name = "watcher";
    client.timeoutMs = 60000;
    ASSERT_TRUE(client.connect({net::kLoopbackIp, port}, e2eNowMs()));
    ASSERT_TRUE(run(90000, [&] { return client.state == net::ClientState::Active; })) << client.error;

    world = std::make_unique<tlm::game::World>(vfs, tlm::test::kDemoMap, true, nullptr);
    world->hooks.print = [](const std::string&) {};
    tlm::game::mpStartRemote(*world);
    lastFrame = e2eNowMs();

    // Join: the team menu, then the weapon menu, until the score element arrives.
    const std::string serverId = std::to_string(client.serverId);
    client.addReliableCommand("mr " + serverId + " team_select autoassign");
    ASSERT_TRUE(run(1000));
    const auto scoreShown = [&] {
        for (const auto& elem : world->ui.hudElements) {
            if (elem->get("x").asFloat() == 8.0f && elem->get("y").asFloat() == 8.0f) return true;
        }
        return false;
    };
    for (int tries = 0; tries < 30 && !scoreShown(); ++tries) {
        client.addReliableCommand("mr " + serverId + " weapon_american thompson_mp");
        run(1000, scoreShown);
    }
    ASSERT_TRUE(scoreShown()) << "no score element";
    // Two seconds of the match with the watcher in it.
    ASSERT_TRUE(run(2000)) << client.error;

    const net::ClientSnapshot& newest = client.newest;
    ASSERT_TRUE(newest.valid);
    EXPECT_EQ(state.view.appliedMessage, newest.messageNum);

    // Both bots stand where the two snapshots around the render time put them. A bot that
    // is between death and its next spawn may be missing from a snapshot for a while.
    std::vector<E2eBot> bots = botsAroundRenderTime();
    for (int tries = 0; tries < 75 && bots.size() != 2; ++tries) {
        ASSERT_TRUE(run(200)) << client.error;
        bots = botsAroundRenderTime();
    }
    ASSERT_EQ(bots.size(), 2u);
    for (const E2eBot& bot : bots) {
        ASSERT_LT(bot.slot, world->mpState->clients.size());
        const tlm::game::Entity* player = world->mpState->clients[bot.slot].player;
        ASSERT_NE(player, nullptr) << bot.client;
        const tlm::game::Vec3 shown = player->object->get("origin").asVector();
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(shown[k], bot.origin[k], 1.0f) << "client " << bot.client;
    }

    // The score element as the newest snapshot carries it: a value element at (8, 8).
    const int32_t valueAt = net::kPsHudOffset + net::fieldNamed(net::kHudElemFields, "value").offset;
    bool found = false;
    for (const auto& elem : world->ui.hudElements) {
        if (elem->get("x").asFloat() != 8.0f || elem->get("y").asFloat() != 8.0f) continue;
        found = true;
        EXPECT_EQ(elem->className, "hudelem");
        EXPECT_EQ(elem->get("$value").asFloat(), e2eFloat(newest.playerState, valueAt));
        EXPECT_LE(elem->get("$value").asFloat(), 0.0f);  // the watcher kills nobody
    }
    EXPECT_TRUE(found);

    // The watcher's weapon, named through the weapon list, and the owned weapons of the newest
    // snapshot.
    EXPECT_TRUE(heldWeapon);
    const tlm::game::Inventory& inventory = world->inventory(*world->player);
    std::set<std::string> owned;
    for (int32_t i = 1; i < 64; ++i) {
        const int32_t word = snap::wordAt(newest.playerState, snap::psOffsets().ownedWeaponBits + 4 * (i / 32));
        if (word >> (i % 32) & 1) owned.insert(netgame::weaponNameFromList(client.configstrings, i));
    }
    EXPECT_EQ(inventory.owned, owned);
    EXPECT_EQ(world->player->object->get("name").asString(), "watcher");

    // Every model of the newest snapshot that the mirror makes itself stands for one of its
    // records.
    std::set<int32_t> recordNumbers;
    for (const auto& [number, record] : newest.entities) recordNumbers.insert(number);
    for (const auto& [number, entity] : world->mpState->remoteModels) {
        EXPECT_EQ(recordNumbers.count(number), 1u) << number;
        EXPECT_FALSE(entity->object->freed);
    }

    // The ambient track of configstring 3.
    netgame::AmbientConfigTracker ambient;
    const auto track = ambient.update(client.configstrings[netgame::kCsAmbient], int(world->levelTime));
    ASSERT_TRUE(track);
    EXPECT_TRUE(track->play);
    EXPECT_EQ(track->alias, "ambient_demo_yard");
    EXPECT_EQ(track->fadeMs, 0);
}

}  // namespace remote_view_e2e_test
