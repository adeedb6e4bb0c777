#include "game/mp/client_triggers.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using tlm::game::Entity;
using tlm::game::Vec3;

// A multiplayer world over a map whose inline model 1 is a cube of 64, with 64 begun and
// playing clients spread over a grid, 50 triggers among them (40 trigger_multiple, 5
// trigger_hurt and 5 trigger_use) and script models up to `entities` in all; `freed` of the
// script models are freed (and not yet released from the live list).
struct TriggerWorld {
    tlm::test::GameFolder folder;
    std::unique_ptr<tlm::game::World> world;

    TriggerWorld(int entities, int freed) {
        tlm::test::MapBuilder map;
        map.box({-4096, -4096, -16}, {4096, 4096, 0});
        map.beginModel();
        map.box({-32, -32, 0}, {32, 32, 64});
        map.endModel();
        map.entities(tlm::test::entityText({{{"classname", "worldspawn"}}}));
        folder.addMap("m", map.build(), true);
        world = std::make_unique<tlm::game::World>(folder.vfs(), "m", true, nullptr);
        tlm::game::MpState& mp = *world->mpState;
        mp.localClient = -1;
        mp.clients.assign(64, tlm::game::MpClient{});
        const auto gridPoint = [](int i) {
            return Vec3{static_cast<float>(i % 8) * 256.0f, static_cast<float>(i / 8) * 256.0f, 0.0f};
        };
        int spawned = 0;
        for (size_t slot = 0; slot < 64; ++slot, ++spawned) {
            Entity* e = world->spawnEntity("player");
            e->isPlayer = true;
            e->object->set("sessionstate", "playing");
            e->object->set("sessionteam", slot % 2 ? "axis" : "allies");
            e->object->set("health", int32_t{100});
            e->object->set("origin", gridPoint(static_cast<int>(slot)));
            tlm::game::MpClient& client = mp.clients[slot];
            client.state = 2;
            client.player = e;
            client.viewAngles = {0.0f, static_cast<float>(slot * 37 % 360), 0.0f};
        }
        for (int i = 0; i < 50; ++i, ++spawned) {
            const char* classname = i < 40 ? "trigger_multiple" : i < 45 ? "trigger_hurt" : "trigger_use";
            Entity* e = world->spawnEntity(classname);
            e->object->set("model", "*1");
            // The multiple triggers stand on the first 40 clients; the others off the grid.
            Vec3 at = i < 40 ? gridPoint(i) : Vec3{-1000.0f - static_cast<float>(i) * 128.0f, 0.0f, 0.0f};
            e->object->set("origin", at);
        }
        int models = 0;
        for (; spawned < entities; ++spawned, ++models) {
            Entity* e = world->spawnEntity("script_model");
            e->object->set("origin", Vec3{static_cast<float>(models % 100) * 40.0f, 3000.0f, 0.0f});
            e->object->set("model", "xmodel/crate");
            if (models < freed) world->freeEntity(*e);
        }
    }
};

void runTriggers(benchmark::State& state, int entities, int freed) {
    TriggerWorld w(entities, freed);
    for (auto _ : state) {
        tlm::game::mpClientTriggers(*w.world);
        w.world->vm.drainReady();
        benchmark::DoNotOptimize(w.world->mpState->clients.data());
    }
}

// 64 clients, 2,000 entities of which 50 are triggers.
void BM_ClientTriggers(benchmark::State& state) { runTriggers(state, 2000, 0); }
BENCHMARK(BM_ClientTriggers)->Unit(benchmark::kMicrosecond);

// 64 clients, 10,000 entities of which 8,000 script models are freed.
void BM_ClientTriggersManyFreed(benchmark::State& state) { runTriggers(state, 10000, 8000); }
BENCHMARK(BM_ClientTriggersManyFreed)->Unit(benchmark::kMicrosecond);

}  // namespace
