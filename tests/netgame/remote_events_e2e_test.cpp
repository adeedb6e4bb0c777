// A client joins a tlmserver child process that plays the demo deathmatch with two bots and
// keeps a mirror world through its network step. The bots fight in the one room of mp_demo;
// once the mirror has replayed a shot of bot1, the remote console's debug damage kills it, so
// its obituary is certain.
#include "netgame/network_step.hpp"

#include "fs/vfs.hpp"
#include "game/killcam/killcam_state.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/remote_mirror.hpp"
#include "game/world/world.hpp"
#include "net/game_client.hpp"
#include "support/child_process.hpp"
#include "support/demo_game.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <optional>

namespace remote_events_e2e_test {

namespace net = tlm::net;
namespace netgame = tlm::netgame;

int64_t reNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The port of the start line "tlmserver: <map> <gametype> on UDP <port>" at `at`; 0 when none.
uint16_t reStartPort(const std::string& out, size_t at) {
    size_t digits = out.find(" on UDP ", at);
    if (digits == std::string::npos) return 0;
    int port = 0;
    for (digits += 8; digits < out.size() && out[digits] >= '0' && out[digits] <= '9'; ++digits)
        port = port * 10 + (out[digits] - '0');
    return port > 0 && port < 65536 ? uint16_t(port) : 0;
}

class RemoteEventsEndToEnd : public ::testing::Test {
protected:
    void TearDown() override {
        // The server quits over rcon; its own time limit is the fallback.
        if (client.state != net::ClientState::Disconnected) {
            client.sendOob("rcon " + secret + " quit");
            client.disconnect();
        }
        if (!server) return;
        const tlm::test::ChildResult result = server->finish(std::chrono::seconds(60));
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_EQ(result.out.find("script error"), std::string::npos) << result.out;
    }

    // Starts the match and returns its port; 0 when it did not start.
    uint16_t startServer() {
        const tlm::test::SharedDemoGame& shared = tlm::test::sharedDemoGame();
        game = shared.game;
        tlm::test::ChildOptions options;
        options.setEnv["XDG_STATE_HOME"] = (dir.path() / "state").string();
        options.setEnv["TLM_NAV_CACHE"] = shared.navCache.string();
        options.setEnv["TLM_DEBUG_DAMAGE"] = "1";
        options.unsetEnv.push_back("TLM_LOG");
        server.emplace(std::vector<std::string>{std::string(TLM_TEST_BIN_DIR) + "/../../tlmserver", game.string(),
                                                tlm::test::kDemoMap, "dm", "--port", "0", "--bots", "2", "--seconds",
                                                "150", "--no-console", "--cvar", "rcon_password=" + secret},
                       options);
        const size_t start = server->waitForLine("tlmserver: mp_demo dm on UDP ", std::chrono::seconds(90));
        return start == std::string::npos ? 0 : reStartPort(server->out(), start);
    }

    // Polls the client and steps the mirror for `ms` of real time, or until `done`.
    bool run(int64_t ms, const std::function<bool()>& done = {}) {
        const int64_t until = reNowMs() + ms;
        while (reNowMs() < until) {
            const int64_t now = reNowMs();
            client.poll(now, 5);
            server->pump(0);
            if (client.state == net::ClientState::Disconnected) return false;
            if (world && (client.state == net::ClientState::Primed || client.state == net::ClientState::Active)) {
                while (now - lastFrame >= 50) {
                    world->frame(true);
                    lastFrame += 50;
                }
                const int64_t viewTime = std::max<int64_t>(0, world->levelTime + (now - lastFrame) - 50);
                const double renderTime =
                    client.newest.valid ? double(client.newest.serverTime) - 0.5 * client.snapshotIntervalMs() : 0.0;
                netgame::networkStep(client, *world, state, now, renderTime, viewTime,
                                     [this](const std::string& name, const std::string& value) {
                                         world->cvars[name] = value;
                                     });
                noteShots();
            }
            if (done && done()) return true;
        }
        return !done;
    }

    // Mirror slots whose player fired in the last step (a replayed shot event).
    void noteShots() {
        const auto& clients = world->mpState->clients;
        for (size_t slot = 1; slot < clients.size(); ++slot) {
            if (clients[slot].player && clients[slot].animInput.fire) shooters.insert(int32_t(slot));
        }
    }

    // The mirror slot of a server client number.
    int32_t mirrorSlot(int32_t client) const {
        if (client == this->client.clientNum) return 0;
        return client == 0 ? this->client.clientNum : client;
    }

    tlm::test::TempDir dir;
    std::string secret = "ev" + std::to_string(reNowMs() % 1000003);
    std::filesystem::path game;
    std::optional<tlm::test::RunningChild> server;
    tlm::fs::Vfs vfs;
    net::GameClient client;
    std::unique_ptr<tlm::game::World> world;
    netgame::NetworkStepState state;
    int64_t lastFrame = 0;
    std::set<int32_t> shooters;
};

TEST_F(RemoteEventsEndToEnd, TheMirrorPlaysTheBotsShotsAndAnObituary) {
    const uint16_t port = startServer();
    ASSERT_NE(port, 0) << server->out() << server->err();
    vfs.mountDirectory(game, "english");

    client.name = "watcher";
    client.timeoutMs = 60000;
    ASSERT_TRUE(client.connect({net::kLoopbackIp, port}, reNowMs()));
    ASSERT_TRUE(run(90000, [&] { return client.state == net::ClientState::Active; })) << client.error;

    world = std::make_unique<tlm::game::World>(vfs, tlm::test::kDemoMap, true, nullptr);
    world->hooks.print = [](const std::string&) {};
    tlm::game::mpStartRemote(*world);
    lastFrame = reNowMs();

    // The bots fight in one room: the mirror replays bot1's shots.
    ASSERT_TRUE(run(60000, [&] { return shooters.count(mirrorSlot(1)) != 0; })) << "no shot of bot1 replayed";

    // The remote console kills bot1; the mirror reports its death once.
    const size_t before = world->mpState->hudObituaries.size();
    const auto killed = [&] {
        for (size_t i = before; i < world->mpState->hudObituaries.size(); ++i) {
            if (world->mpState->hudObituaries[i].victim == mirrorSlot(1)) return true;
        }
        return false;
    };
    for (int tries = 0; tries < 10 && !killed(); ++tries) {
        client.sendOob("rcon " + secret + " debugdamage bot0 bot1 1000");
        run(2000, killed);
    }
    ASSERT_TRUE(killed()) << "no obituary of bot1";
    ASSERT_TRUE(run(2000));
    size_t reports = 0;
    for (size_t i = before; i < world->mpState->hudObituaries.size(); ++i) {
        const tlm::game::MpObituary& o = world->mpState->hudObituaries[i];
        if (o.victim == mirrorSlot(1) && o.attacker == mirrorSlot(0) && o.victimName == "bot1") ++reports;
    }
    EXPECT_GE(reports, 1u);
}

}  // namespace remote_events_e2e_test
