/*
 * Times World::frame on a built map carrying 500 entities and a level script of 50 threads, once
 * as built and once after 20,000 entities have been spawned and freed. It also times
 * entityByNumber in a world where every other one of 20,000 spawned entities was freed. The map is
 * a floor plus two submodels that the brush models and triggers name as *1 and *2.
 */
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using tlm::test::MapEntity;

// 500 entities with the player: 100 solid brush models, 20 triggers around the player, script
// origins and a player start.
std::vector<MapEntity> frameEntities() {
    std::vector<MapEntity> entities;
    entities.push_back({{"classname", "info_player_start"}, {"origin", "0 0 0"}});
    // The loop stops at 499 entities, counting the player start. The check before the timed frames
    // expects 500 once the world has started.
    for (int i = 0; entities.size() < 499; ++i) {
        // Places entities on a 20-wide grid with 128-unit spacing. For example, i = 21 gives
        // origin -1152 -1152 0.
        std::string origin = std::to_string(i % 20 * 128 - 1280);
        origin += " ";
        origin += std::to_string(i / 20 * 128 - 1280);
        origin += " 0";
        // Indices 0 to 99 are brush models, 100 to 109 are trigger_multiple at the player's
        // origin, 110 to 119 are trigger_radius, and the rest are script origins.
        if (i < 100)
            entities.push_back({{"classname", "script_brushmodel"}, {"model", "*1"}, {"origin", origin}});
        else if (i < 110)
            entities.push_back({{"classname", "trigger_multiple"}, {"model", "*2"}, {"origin", "0 0 0"}});
        else if (i < 120)
            entities.push_back({{"classname", "trigger_radius"}, {"origin", origin}, {"radius", "64"}, {"height", "64"}});
        else
            entities.push_back({{"classname", "script_origin"}, {"origin", origin}});
    }
    return entities;
}

// 25 threads notify every frame, 25 wait for the notify.
const char* const kLevelScript =
    "main()\n{\n"
    "    for (i = 0; i < 25; i++)\n    {\n        level thread pinger();\n        level thread listener();\n    }\n}\n"
    "pinger()\n{\n    for (;;)\n    {\n        wait 0.05;\n        level notify(\"ping\");\n    }\n}\n"
    "listener()\n{\n    for (;;)\n        level waittill(\"ping\");\n}\n";

// The argument is the number of entities spawned and freed before the timed frames, as a
// long level leaves behind corpses, grenades and items.
void BM_Frame(benchmark::State& state) {
    tlm::test::GameFolder folder;
    tlm::test::MapBuilder map;
    map.box({-2048, -2048, -16}, {2048, 2048, 0});
    // The first model built becomes *1, the small solid box; the second becomes *2, the trigger
    // volume.
    map.beginModel();
    map.box({-16, -16, 0}, {16, 16, 64});
    map.endModel();
    map.beginModel();
    map.box({-64, -64, 0}, {64, 64, 128});
    map.endModel();
    folder.addMap("m", map.entities(tlm::test::entityText(frameEntities())).build());
    folder.addLevelScript("m", kLevelScript);
    tlm::game::World world(folder.vfs(), "m", false, nullptr);
    world.start();
    if (world.entities.size() != 500) state.SkipWithError("unexpected entity count");
    const int64_t freed = state.range(0);
    // Spawns script_model and grenade in turn and frees each at once, leaving only the traces of
    // freed entities.
    for (int64_t i = 0; i < freed; ++i) world.freeEntity(*world.spawnEntity(i % 2 ? "script_model" : "grenade"));
    // One untimed frame before the loop, so the first timed frame is not the world's first.
    world.frame(true);
    for (auto _ : state) {
        world.frame(true);
        // Clears the fx events each frame so they do not pile up across iterations.
        world.outbox.fxEvents.clear();
    }
    state.counters["clips"] = static_cast<double>(world.collision.entityClips().size());
}
BENCHMARK(BM_Frame)->Arg(0)->Arg(20000)->Unit(benchmark::kMicrosecond);

// Finding entities by number among 20,000, half of them freed.
void BM_EntityByNumber(benchmark::State& state) {
    tlm::test::GameFolder folder;
    folder.addEntityMap("m", {});
    tlm::game::World world(folder.vfs(), "m", false, nullptr);
    for (int i = 0; i < 20000; ++i) {
        tlm::game::Entity* e = world.spawnEntity("script_model");
        if (i % 2) world.freeEntity(*e);
    }
    int32_t number = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.entityByNumber(number));
        // 7919 and 20000 share no factor, so stepping by 7919 modulo 20000 visits every number,
        // freed and live alike, before repeating.
        number = (number + 7919) % 20000;
    }
}
BENCHMARK(BM_EntityByNumber);

}  // namespace
