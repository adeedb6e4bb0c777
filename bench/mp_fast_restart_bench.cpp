#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/mp_game_folder.hpp"
#include "support/player_anim_files.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The owner's frame in which the fixture gametype asked for a restart that keeps "pers",
// with 64 begun clients on the fixture map: the rebuild, the match start, its three frames
// and the reconnection of every client.
void BM_FastRestart64(benchmark::State& state) {
    tlm::test::GameFolder folder;
    tlm::test::MapBuilder map;
    map.box({-512.0f, -512.0f, -64.0f}, {512.0f, 512.0f, 0.0f});
    folder.addMap("m", map.entities(tlm::test::entityText({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}}))
                           .build(),
                  true);
    tlm::test::addMpScripts(folder);
    tlm::test::addPlayerAnimFiles(folder);
    tlm::game::World world(folder.vfs(), "m", true, nullptr);
    world.cvars["sv_maxclients"] = "64";
    tlm::game::mpStart(world, tlm::test::kMpGametype);
    for (int32_t i = 0; i < 64; ++i) tlm::game::mpBegin(world, tlm::game::mpConnect(world, "Player" + std::to_string(i)));
    for (auto _ : state) {
        world.mpState->levelEndRequest = 1;
        world.mpState->keepPers = true;
        world.frame(true);
        benchmark::DoNotOptimize(world.mpState->restartCount);
    }
    if (world.mpState->clients[63].state != 2) state.SkipWithError("the clients did not come back");
}
BENCHMARK(BM_FastRestart64)->Unit(benchmark::kMillisecond);

}  // namespace
