// talmora hosting a listen server on the demo deathmatch, headless: it prints its port and a
// game client of this process joins it and receives snapshots; the test then ends the run.

#include "net/address.hpp"
#include "net/game_client.hpp"
#include "net/udp.hpp"
#include "support/child_process.hpp"
#include "support/demo_game.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace listen_gputest {

namespace net = tlm::net;

// Milliseconds on the steady clock, used to time the waits.
int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TEST(TalmoraListen, AGameClientJoinsTheHostedMatch) {
    const tlm::test::SharedDemoGame& shared = tlm::test::sharedDemoGame();
    tlm::test::TempDir root;
    // Binds port 0 to get a free port, then closes it so the child can bind the same number.
    net::UdpSocket probe;
    ASSERT_TRUE(probe.open(0, 0));
    const uint16_t port = probe.localPort();
    probe.close();

    tlm::test::ChildOptions options;
    options.setEnv["XDG_DATA_HOME"] = (root.path() / "data").string();
    options.setEnv["XDG_STATE_HOME"] = (root.path() / "state").string();
    options.setEnv["SDL_AUDIODRIVER"] = "dummy";
    options.setEnv["SDL_VIDEODRIVER"] = "offscreen";
    options.setEnv["TLM_NAV_CACHE"] = shared.navCache.string();
    options.setEnv["TLM_LISTEN"] = "1";
    options.setEnv["TLM_LISTEN_PORT"] = std::to_string(port);
    options.setEnv["TLM_PROF"] = "100000";  // a bound: the test ends the run once it has joined
    // These are removed from the child's environment so it runs with none of them set.
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "TLM_LOG", "TLM_SAVE_DIR", "TLM_OVERLAY"};
    tlm::test::RunningChild talmora(
        {std::string(TLM_TEST_BIN_DIR) + "/../../talmora", shared.game.string(),
         std::string("mp/") + tlm::test::kDemoMap},
        options);
    const std::string line = "listen server on UDP port " + std::to_string(port);
    // Waits up to 60 s for the line with the port. On failure, the child's output is printed.
    ASSERT_NE(talmora.waitForLine(line, std::chrono::seconds(60)), std::string::npos) << talmora.out() << talmora.err();

    net::GameClient client;
    client.name = "visitor";
    ASSERT_TRUE(client.connect(net::NetAddress{net::kLoopbackIp, port}, nowMs()));
    const int64_t until = nowMs() + 20000;
    // The loop polls for up to 20 s and stops at three snapshots or when the client is
    // disconnected. talmora.pump runs on each pass.
    while (nowMs() < until && client.snapshotCount < 3 && client.state != net::ClientState::Disconnected) {
        client.poll(nowMs(), 10);
        talmora.pump(0);
    }
    EXPECT_GE(client.snapshotCount, 3) << client.error << "\n" << talmora.out() << talmora.err();
    client.disconnect();
    // The child is killed after the client leaves, and finish gathers its full output, in which
    // the join line must appear.
    talmora.signal(SIGKILL);
    const tlm::test::ChildResult result = talmora.finish(std::chrono::seconds(30));
    EXPECT_NE(result.out.find("client 0 connected as \"visitor\""), std::string::npos) << result.out;
}

}  // namespace listen_gputest
