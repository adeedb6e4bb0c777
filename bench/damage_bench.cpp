// The locational trace of a shot in a room of 32 bodies of 20 boxed bones each, among 200
// other entities (script models without collision surfaces, script origins): a shot that
// crosses two bodies' hit boxes, and one that passes them all.

#include "game/combat/locational_trace.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "bodies.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/model_files.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

struct Room {
    tlm::test::GameFolder folder;
    std::unique_ptr<tlm::game::World> world;
    tlm::game::HitPriorities priorities{};

    Room() {
        folder.addMap("m", tlm::test::MapBuilder().room({-2048, -2048, -64}, {2048, 2048, 512}, 16).build());
        tlm::bench::addBody(folder);
        world = std::make_unique<tlm::game::World>(folder.vfs(), "m", false, nullptr);
        // Multiplayer bodies are the players' own.
        world->mpState = std::make_shared<tlm::game::MpState>();
        for (tlm::game::Entity* e : tlm::bench::placeBodies(*world, "player")) {
            e->isPlayer = true;
            e->object->set("health", 100);
        }
        world->syncEntityClips();
        priorities.fill(2);
        priorities[0] = 0;
    }
};

void BM_LocationalTraceAcrossTwoBodies(benchmark::State& state) {
    Room room;
    int32_t location = 0;
    for (auto _ : state) {
        const tlm::game::TraceResult r = tlm::game::locationalTrace(*room.world, {-500, 0, 40}, {500, 0, 40}, 0xFFFFFFFFu,
                                                                    nullptr, &room.priorities, location);
        benchmark::DoNotOptimize(r);
    }
    if (location == 0) state.SkipWithError("the shot hit no body");
}
BENCHMARK(BM_LocationalTraceAcrossTwoBodies)->Unit(benchmark::kMicrosecond);

void BM_LocationalTracePastEveryBody(benchmark::State& state) {
    Room room;
    int32_t location = 0;
    for (auto _ : state) {
        const tlm::game::TraceResult r = tlm::game::locationalTrace(*room.world, {-500, -200, 40}, {500, -200, 40},
                                                                    0xFFFFFFFFu, nullptr, &room.priorities, location);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_LocationalTracePastEveryBody)->Unit(benchmark::kMicrosecond);

}  // namespace
