// Joining a tlmserver child on the demo game with three bots on this machine: connectToServer
// until the game client holds its first snapshot (goal: median at most 200 ms in a release
// build), with the slowest round and the first snapshot applied to a new mirror world (level
// load included); and the console running a 300-line bind file (goal: at most 2 ms).

#include "audio/mixer.hpp"
#include "client/state/client_app.hpp"
#include "client/net/connect.hpp"
#include "client/commands/console_commands.hpp"
#include "client/play/create_world.hpp"
#include "client/host/host_hooks.hpp"
#include "client/net/net_client.hpp"
#include "net/address.hpp"
#include "net/game_client.hpp"
#include "support/child_process.hpp"
#include "support/demo_game.hpp"
#include "support/game_folder.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace client = tlm::client;
namespace net = tlm::net;

// The server child for the whole run; null when it did not start.
struct BenchServer {
    std::unique_ptr<tlm::test::RunningChild> child;
    // The port stays 0 when the ready line never appears, and BM_ConnectToFirstSnapshot skips in
    // that case.
    net::NetAddress address;
};

// One server serves the whole process. Once the child exists, later calls return at once, ignore
// their dir and do not retry even if no port was read.
BenchServer& benchServer(const tlm::test::TempDir& dir) {
    static BenchServer server;
    if (server.child) return server;
    const tlm::test::SharedDemoGame& shared = tlm::test::sharedDemoGame();
    tlm::test::ChildOptions options;
    // Points the server's state directory into the first caller's temporary folder.
    options.setEnv["XDG_STATE_HOME"] = (dir.path() / "state").string();
    options.setEnv["TLM_NAV_CACHE"] = shared.navCache.string();
    options.unsetEnv.push_back("TLM_LOG");
    // Port 0 lets the server pick any free port. The number it chose is then read back from its
    // output.
    server.child = std::make_unique<tlm::test::RunningChild>(
        std::vector<std::string>{std::string(TLM_TEST_BIN_DIR) + "/../../tlmserver", shared.game.string(),
                                 tlm::test::kDemoMap, "dm", "--port", "0", "--bots", "3", "--maxclients", "20",
                                 "--seconds", "300", "--no-console"},
        options);
    const std::string line = "tlmserver: mp_demo dm on UDP ";
    // Returns the offset of the line in the child's output, or npos if it does not appear within
    // 90 seconds.
    const size_t at = server.child->waitForLine(line, std::chrono::seconds(90));
    if (at != std::string::npos)
        server.address = {net::kLoopbackIp, uint16_t(std::atoi(server.child->out().c_str() + at + line.size()))};
    return server;
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_ConnectToFirstSnapshot(benchmark::State& state) {
    tlm::test::TempDir dir;
    BenchServer& server = benchServer(dir);
    if (server.address.port == 0) {
        state.SkipWithError("tlmserver did not start");
        return;
    }
    std::vector<double> rounds;
    double applied = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Each round uses a fresh ClientApp, so no connection state carries over between rounds.
        client::ClientApp app;
        app.profile.playersFolder = dir.path() / "players";
        client::connectToServer(app, server.address);
        // Polls until the first valid snapshot arrives, the client disconnects, or the client
        // object disappears.
        while (app.connection.client && !app.connection.client->newest.valid &&
               app.connection.client->state != net::ClientState::Disconnected)
            app.connection.client->poll(client::clockMs(), 1);
        const double connected = msSince(start);
        // The benchmark uses manual time, so this connect-to-snapshot span is the only time it
        // records. The level load below comes after it and is not counted.
        state.SetIterationTime(connected / 1000.0);
        rounds.push_back(connected);
        // Only the first round with a live client also mounts the game, creates a mixer and world,
        // and runs the network client. applied therefore covers the connect time plus loading and
        // applying the first snapshot.
        if (rounds.size() == 1 && app.connection.client) {
            app.files.vfs.mountDirectory(tlm::test::sharedDemoGame().game, "");
            app.sound.mixer = std::make_unique<tlm::audio::Mixer>(app.files.vfs, app.sound.aliases, 48000);
            app.world.world = client::createWorld(app, std::string("mp/") + tlm::test::kDemoMap, nullptr);
            client::runNetworkClient(app);
            applied = msSince(start);
        }
        // Disconnects this round's client before the next ClientApp is built.
        if (app.connection.client) app.connection.client->disconnect();
        server.child->pump(0);
    }
    std::sort(rounds.begin(), rounds.end());
    // With the fixed 10 rounds sorted, index 5 is the sixth fastest, the upper of the two middle
    // values.
    state.counters["median_ms"] = rounds[rounds.size() / 2];
    state.counters["slowest_ms"] = rounds.back();
    state.counters["first_applied_ms"] = applied;
}
BENCHMARK(BM_ConnectToFirstSnapshot)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ConsoleBindFile(benchmark::State& state) {
    tlm::test::GameFolder folder;
    std::string text;
    for (int i = 0; i < 300; ++i) text += "bind k" + std::to_string(i) + " \"say line " + std::to_string(i) + "\"\n";
    folder.add("binds300.cfg", text);
    client::ClientApp app;
    app.files.vfs.mountDirectory(folder.path(), "");
    for (auto _ : state) {
        // Runs the same file each iteration. Only the exec is timed, since the file and mount are
        // set up before the loop.
        client::runConsoleCommand(app, "exec binds300.cfg");
        benchmark::DoNotOptimize(app.input.keys.bindings.size());
    }
}
BENCHMARK(BM_ConsoleBindFile)->Unit(benchmark::kMillisecond);

}  // namespace
