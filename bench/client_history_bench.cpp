// Rebuilding the main loop's interpolation history of a world with 1000 entities, as before
// every world frame. Goal: at most 100 us in a release build, and no allocation once the
// first rebuild has grown the tables (the "allocs" counter is per rebuild after the first).

#include "client/app/main_loop.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"

#include "alloc_count.hpp"

#include <benchmark/benchmark.h>

namespace {

void BM_RebuildHistory(benchmark::State& state) {
    tlm::test::GameFolder folder;
    folder.addEntityMap("yard", {{{"classname", "worldspawn"}}, {{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
    folder.addLevelScript("yard", "main()\n{\n}\n");
    tlm::game::World world(folder.vfs(), "yard", false, nullptr);
    world.start();
    for (int i = 0; i < 1000; ++i) {
        tlm::game::Entity* e = world.spawnEntity("script_model");
        e->object->set("origin", tlm::script::Value(tlm::game::Vec3{float(i), 2.0f, 3.0f}));
    }
    tlm::client::InterpolationHistory history;
    tlm::client::rebuildHistory(history, world);
    const long before = tlm::bench::allocations.load();
    long rebuilds = 0;
    for (auto _ : state) {
        tlm::client::rebuildHistory(history, world);
        benchmark::DoNotOptimize(history.poses.data());
        ++rebuilds;
    }
    state.counters["allocs"] = rebuilds ? double(tlm::bench::allocations.load() - before) / double(rebuilds) : 0.0;
    state.counters["entities"] = double(world.entityIndex.live.size());
}
BENCHMARK(BM_RebuildHistory)->Unit(benchmark::kMicrosecond);

}  // namespace
