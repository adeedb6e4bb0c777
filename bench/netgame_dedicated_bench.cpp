// The dedicated host's world frame with 8 bots on a fixture room: the cost of one frame at the
// start of the match and after one hour of world time (72,000 frames), which must not grow
// with what the hour leaves behind; and the host loop's share of a core over a minute.

#include "game/world/world.hpp"
#include "net/server_console.hpp"
#include "netgame/dedicated.hpp"
#include "netgame/world_game.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/mp_game_folder.hpp"

#include "bot_room.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr int kBots = 8;
constexpr int kHourFrames = 72000;

struct DedicatedBenchHost {
    DedicatedBenchHost() : host(folder.vfs()), console(host), game(nullptr, "", "", 0, kBots) {
        tlm::bench::addBotRoom(folder);
        tlm::bench::setUpBotConsole(console, kBots);
        game.serverCommandHook = [](int32_t, const std::string&) {};
        game.pingHook = [](int32_t) { return 0; };
        game.restartHook = [] {};
        host.console = &console;
        host.game = &game;
        host.maxClients = kBots;
        host.bots = kBots;
        if (!host.loadMap("mp_room")) std::fprintf(stderr, "bench map did not load\n");
    }

    void frame() {
        game.runFrame(50);
        tlm::netgame::clearLocalQueues(*host.world);
    }

    tlm::test::GameFolder folder;
    tlm::netgame::Dedicated host;
    tlm::net::ServerConsole console;
    tlm::netgame::WorldGame game;
};

void BM_DedicatedBotFrame(benchmark::State& state) {
    DedicatedBenchHost bench;
    const int aged = static_cast<int>(state.range(0));
    for (int i = 0; i < aged; ++i) bench.frame();
    for (auto _ : state) bench.frame();
    state.counters["entities"] = static_cast<double>(bench.host.world->entities.size());
    state.counters["clients"] = static_cast<double>(bench.host.usedClients());
}
BENCHMARK(BM_DedicatedBotFrame)->Arg(0)->Arg(kHourFrames)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The host loop over 60 s of wall time with no clients (0) or 8 bots (8): the share of one
// core the process used, in percent.
void BM_DedicatedLoopMinute(benchmark::State& state) {
    tlm::test::GameFolder folder;
    tlm::test::MapBuilder map;
    map.room({-1024, -1024, 0}, {1024, 1024, 256}, 16);
    map.entities(tlm::test::entityText({{{"classname", "worldspawn"}},
                                        {{"classname", "info_player_start"}, {"origin", "0 0 16"}}}));
    folder.addMap("mp_room", map.build(), true);
    tlm::test::addMpScripts(folder);
    tlm::netgame::DedicatedSettings settings;
    settings.map = "mp_room";
    settings.gametype = tlm::test::kMpGametype;
    settings.port = 0;
    settings.console = false;
    settings.seconds = 60;
    settings.bots = static_cast<int32_t>(state.range(0));
    settings.maxClients = kBots;
    double cpu = 0.0;
    for (auto _ : state) {
        const auto cpuBefore = std::clock();
        const int code = tlm::netgame::runDedicated(folder.vfs(), settings);
        cpu = double(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
        benchmark::DoNotOptimize(code);
    }
    state.counters["core_percent"] = cpu / 60.0 * 100.0;
}
BENCHMARK(BM_DedicatedLoopMinute)->Arg(0)->Arg(kBots)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
