// One world frame with 32 soldiers in the AI test room.

#include "game/world/world.hpp"
#include "support/ai_level.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace tlm;

namespace {

// Times whole world frames in the AI test room. The room holds 32 rifle soldiers spawned from map
// spawners in four rows of eight, 100 apart, each with goal radius 64 and yaw 90, plus a player
// start at (0, −400). The run fails unless exactly 32 actors exist after spawning, and it reports
// the size in bytes of one Entity.
void BM_WorldFrameWith32Soldiers(benchmark::State& state) {
    test::GameFolder folder;
    test::addAiFiles(folder, {"axis_rifle"}, {});
    std::vector<test::MapEntity> entities;
    for (int i = 0; i < 32; ++i) {
        const float x = static_cast<float>(i % 8) * 100.0f - 350.0f;
        const float y = static_cast<float>(i / 8) * 100.0f - 150.0f;
        entities.push_back(test::actorSpawner("actor_axis_rifle", {x, y, 0}, false,
                                              {{"goalradius", "64"}, {"angles", "0 90 0"}}));
    }
    entities.push_back({{"classname", "info_player_start"}, {"origin", "0 -400 0"}});
    folder.addMap("m", test::aiRoom().entities(test::entityText(entities)).build());
    game::World world(folder.vfs(), "m", false, nullptr);
    world.hooks.print = [](const std::string&) {};
    world.cvars["g_player_maxhealth"] = "100";
    world.spawnMapEntities();
    int actors = 0;
    for (const auto& e : world.entities) actors += e->isActor ? 1 : 0;
    if (actors != 32) state.SkipWithError("the room did not hold 32 soldiers");
    for (auto _ : state) world.frame(true);
    state.counters["entity_bytes"] = static_cast<double>(sizeof(game::Entity));
}
BENCHMARK(BM_WorldFrameWith32Soldiers)->Unit(benchmark::kMicrosecond);

}  // namespace
