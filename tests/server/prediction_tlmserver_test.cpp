// A predicting client against the tlmserver program run as a child over UDP: after walking
// and jumping and standing still, the predicted player is where the server put it.

#include "fs/vfs.hpp"
#include "net/udp.hpp"
#include "netgame/predicting_client.hpp"
#include "support/child_process.hpp"
#include "support/demo_game.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace prediction_tlmserver_test {

int64_t clientClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST(TlmServerPrediction, ThePredictedPlayerConvergesOnTheServers) {
    tlm::test::TempDir dir;
    const std::filesystem::path gameFolder = dir.path() / "demo-game";
    tlm::test::writeDemoGame(gameFolder);
    uint16_t port = 0;
    {
        tlm::net::UdpSocket probe;
        ASSERT_TRUE(probe.open(0, 0));
        port = probe.localPort();
    }

    tlm::test::ChildOptions options;
    options.setEnv["XDG_STATE_HOME"] = (dir.path() / "state").string();
    options.setEnv["TLM_NAV_CACHE"] = (dir.path() / "nav").string();
    options.unsetEnv.push_back("TLM_LOG");
    options.timeout = std::chrono::milliseconds(60000);
    tlm::test::ChildResult result;
    std::atomic<bool> ended{false};
    std::thread server([&] {
        result = tlm::test::runChild({std::string(TLM_TEST_BIN_DIR) + "/../../tlmserver", gameFolder.string(),
                                      "mp_demo", "dm", "--port", std::to_string(port), "--seconds", "30",
                                      "--no-console", "+set", "rcon_password", "prediction"},
                                     options);
        ended.store(true);
    });

    tlm::fs::Vfs vfs;
    vfs.mountDirectory(gameFolder, "english");
    tlm::test::PredictingClient you(vfs);
    tlm::net::GameClient& client = you.client;
    client.name = "ann";
    int64_t now = clientClockMs();
    client.connect({tlm::net::kLoopbackIp, port}, now);
    const auto frame = [&](float forward, uint32_t buttons, bool send) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        now = clientClockMs();
        if (client.state == tlm::net::ClientState::Challenging) client.connect({tlm::net::kLoopbackIp, port}, now);
        you.poll(now);
        if (send) you.step(now, forward, 0.0f, buttons);
    };
    const int64_t deadline = now + 20000;
    while (client.state != tlm::net::ClientState::Active && now < deadline) frame(0.0f, 0, true);
    bool converged = false;
    float gap = -1.0f;
    if (client.state == tlm::net::ClientState::Active) {
        const std::string id = std::to_string(client.serverId);
        client.addReliableCommand("mr " + id + " team_select autoassign");
        for (int i = 0; i < 10; ++i) frame(0.0f, 0, true);
        client.addReliableCommand("mr " + id + " weapon_american thompson_mp");
        while (!you.ready() && now < deadline) frame(0.0f, 0, true);
        for (int i = 0; i < 60; ++i) frame(1.0f, i % 30 < 3 ? tlm::netgame::kButtonJump : 0u, true);
        for (int i = 0; i < 40; ++i) frame(0.0f, 0, true);
        const tlm::game::Vec3 predicted = you.state.predictor.lastState.origin;
        const int32_t last = client.lastCommand() ? client.lastCommand()->serverTime : 0;
        while (you.acknowledged().commandTime < last && now < deadline) frame(0.0f, 0, false);
        const tlm::game::Vec3 server = you.acknowledged().origin;
        gap = std::sqrt((predicted[0] - server[0]) * (predicted[0] - server[0]) +
                        (predicted[1] - server[1]) * (predicted[1] - server[1]) +
                        (predicted[2] - server[2]) * (predicted[2] - server[2]));
        converged = you.acknowledged().commandTime >= last && gap < 0.01f;
    }
    client.disconnect();
    // The server answers a sender's remote console at most every 500 ms: ask again while it runs.
    for (int i = 0; i < 60 && !ended.load(); ++i) {
        if (i % 30 == 0) client.sendOob("rcon prediction quit");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    server.join();

    EXPECT_TRUE(converged) << "gap " << gap << ", client " << tlm::net::clientStateName(client.state) << ": "
                           << client.error << "\n" << result.out << result.err;
    EXPECT_EQ(you.current, "thompson_mp");
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}

}  // namespace prediction_tlmserver_test
