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

constexpr int kBodies = 32;
constexpr int kOthers = 200;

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
        for (int i = 0; i < kBodies; ++i) {
            tlm::game::Entity* e = world->spawnEntity("player");
            e->isPlayer = true;
            e->object->set("health", 100);
            e->object->set("model", "xmodel/body");
            // Two on the shot's line, the farther one first so that both are traced; the
            // rest in rows away from it.
            const float x = i < 2 ? (i == 0 ? 100.0f : -100.0f) : static_cast<float>(-1500 + (i % 10) * 300);
            const float y = i < 2 ? 0.0f : static_cast<float>(300 + (i / 10) * 300);
            e->object->set("origin", tlm::game::Vec3{x, y, 0});
            e->object->set("angles", tlm::game::Vec3{0, static_cast<float>(i * 37 % 360), 0});
        }
        for (int i = 0; i < kOthers; ++i) {
            tlm::game::Entity* e = world->spawnEntity(i % 2 ? "script_origin" : "script_model");
            if (i % 2 == 0) e->object->set("model", "xmodel/body");
            e->object->set("origin", tlm::game::Vec3{static_cast<float>(-1900 + (i % 20) * 190),
                                                    static_cast<float>(-1900 + (i / 20) * 150), 0});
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
