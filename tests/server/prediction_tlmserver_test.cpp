// A predicting client against the tlmserver program run as a child over UDP: after walking
// and jumping and standing still, the predicted player is where the server put it.

#include "fs/vfs.hpp"
#include "net/udp.hpp"
#include "netgame/predicting_client.hpp"
#include "support/child_process.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace prediction_tlmserver_test {

// Milliseconds on the steady clock; only differences between readings matter, and each reading is
// passed to connect, poll and step as the client's time.
int64_t clientClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST(TlmServerPrediction, ThePredictedPlayerConvergesOnTheServers) {
    tlm::test::TempDir dir;
    const tlm::test::SharedDemoGame& shared = tlm::test::sharedDemoGame();
    tlm::test::ChildOptions options;
    options.setEnv["XDG_STATE_HOME"] = (dir.path() / "state").string();
    options.setEnv["TLM_NAV_CACHE"] = shared.navCache.string();
    options.unsetEnv.push_back("TLM_LOG");
    // Port 0 lets the server pick a free port, which it prints on its start line; the rcon
    // password is what the quit command at the end uses.
    tlm::test::RunningChild server({std::string(TLM_TEST_BIN_DIR) + "/../../tlmserver", shared.game.string(), "mp_demo",
                                    "dm", "--port", "0", "--seconds", "170", "--no-console", "--cvar",
                                    "rcon_password=prediction"},
                                   options);
    const std::string started = "tlmserver: mp_demo dm on UDP ";
    const size_t at = server.waitForLine(started, std::chrono::seconds(60));
    ASSERT_NE(at, std::string::npos) << server.out() << server.err();
    // The port is the number right after the start text, and atoi stops at the line's end; 0 means
    // no digits were found.
    const auto port = static_cast<uint16_t>(std::atoi(server.out().c_str() + at + started.size()));
    ASSERT_NE(port, 0);

    tlm::fs::Vfs vfs;
    vfs.mountDirectory(shared.game, "english");
    tlm::test::PredictingClient you(vfs);
    tlm::net::GameClient& client = you.client;
    client.name = "ann";
    int64_t now = clientClockMs();
    ASSERT_TRUE(client.connect({tlm::net::kLoopbackIp, port}, now));
    // One client frame of about 16 ms: drain the server's output, take a fresh time, let the
    // client read packets, and only when `send` is set, step the prediction with this move and
    // these buttons.
    const auto frame = [&](float forward, uint32_t buttons, bool send) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        server.pump(0);
        now = clientClockMs();
        you.poll(now);
        if (send) you.step(now, forward, 0.0f, buttons);
    };
    const int64_t deadline = now + 60000;  // only a guard against a hang
    while (client.state != tlm::net::ClientState::Active && client.error.empty() && now < deadline) {
        frame(0.0f, 0, true);
    }
    ASSERT_EQ(client.state, tlm::net::ClientState::Active) << client.error << "\n" << server.out() << server.err();
    const std::string id = std::to_string(client.serverId);
    client.addReliableCommand("mr " + id + " team_select autoassign");
    // Ten frames pass between the team choice and the weapon choice.
    for (int i = 0; i < 10; ++i) frame(0.0f, 0, true);
    client.addReliableCommand("mr " + id + " weapon_american thompson_mp");
    while (!you.ready() && now < deadline) frame(0.0f, 0, true);
    EXPECT_EQ(you.state.weaponName, "thompson_mp");
    // Walk and jump for a second, then stand.
    for (int i = 0; i < 60; ++i) frame(1.0f, i % 30 < 3 ? tlm::netgame::kButtonJump : 0u, true);
    for (int i = 0; i < 40; ++i) frame(0.0f, 0, true);
    const tlm::game::Vec3 predicted = you.state.predictor.lastState.origin;
    // The server time of the last command sent, or 0 if none was sent.
    const int32_t last = client.lastCommand() ? client.lastCommand()->serverTime : 0;
    while (you.acknowledged().commandTime < last && now < deadline) frame(0.0f, 0, false);
    const tlm::game::Vec3 acknowledged = you.acknowledged().origin;
    EXPECT_GE(you.acknowledged().commandTime, last);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(predicted[k], acknowledged[k], 0.01f) << k;

    client.disconnect();
    // The server answers a sender's remote console at most every 500 ms: ask again while it runs.
    for (int i = 0; i < 90 && !server.exited(); ++i) {
        // Sending at i = 0, 30 and 60, with 30 pumps of 20 ms between them, spaces the requests
        // about 600 ms apart, which is past the 500 ms limit.
        if (i % 30 == 0) client.sendOob("rcon prediction quit");
        server.pump(20);
    }
    const tlm::test::ChildResult result = server.finish(std::chrono::seconds(60));
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}

}  // namespace prediction_tlmserver_test
