/*
 * Benchmarks building a game world from one generated map, with and without spawning its entities.
 * Each benchmark writes the map into a test game folder before its timed loop, so map generation
 * stays outside the timing. Every iteration then constructs a World from that folder's virtual
 * file system. The fixed random seed in levelMap gives every run the same map.
 */
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

using tlm::test::MapEntity;

// 2,000 map entities of the kinds a level holds: nodes, structs, triggers, models,
// spawners, grenade hints and a player start.
std::vector<MapEntity> levelEntities() {
    // The worldspawn entity comes first and the player start second; the loop then adds one entity
    // per pass until there are exactly 2,000.
    std::vector<MapEntity> entities = {{{"classname", "worldspawn"}, {"northyaw", "90"}}};
    entities.push_back({{"classname", "info_player_start"}, {"origin", "32 32 16"}, {"angles", "0 90 0"}});
    for (int i = 0; entities.size() < 2000; ++i) {
        // Places entity i on a grid 100 wide with 64-unit spacing: i = 250 gives "3200 128 8".
        const std::string origin = std::to_string(i % 100 * 64) + " " + std::to_string(i / 100 * 64) + " 8";
        // Appended, not "e" + ..., which trips a false -Wrestrict in GCC 12.
        std::string name = "e", next = "e";
        name += std::to_string(i);
        next += std::to_string(i + 1);
        // Eight kinds repeat in turn. Kinds 0 to 2 are path nodes, so three of every eight
        // entities are nodes, each targeting the name of the next index.
        switch (i % 8) {
        case 0:
        case 1:
        case 2:
            entities.push_back({{"classname", "node_pathnode"}, {"origin", origin}, {"angles", "0 -45 0"},
                                {"targetname", name}, {"target", next}});
            break;
        case 3:
            entities.push_back({{"classname", "script_struct"}, {"origin", origin}, {"targetname", name}});
            break;
        case 4:
            entities.push_back({{"classname", "trigger_multiple"}, {"origin", origin}, {"model", "*1"},
                                {"targetname", name}, {"spawnflags", "1"}});
            break;
        case 5:
            entities.push_back({{"classname", "script_model"}, {"origin", origin}, {"angles", "0 30 0"},
                                {"model", "xmodel/crate"}, {"script_noteworthy", name}});
            break;
        case 6:
            entities.push_back({{"classname", "actor_axis_rifle"}, {"origin", origin}, {"count", "2"},
                                {"spawnflags", "1"}, {"targetname", name}});
            break;
        default:
            entities.push_back({{"classname", "info_grenade_hint"}, {"origin", origin}});
            break;
        }
    }
    return entities;
}

// 10,000 brushes: a 100 x 100 grid of boxes over 6400 x 6400 units.
std::string levelMap() {
    tlm::test::MapBuilder map;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int j = 0; j < 100; ++j)
        for (int i = 0; i < 100; ++i) {
            const float x = float(i) * 64 + unit(rng) * 16;
            const float y = float(j) * 64 + unit(rng) * 16;
            const float w = 8 + unit(rng) * 32;
            map.box({x, y, 0}, {x + w, y + w, 16 + unit(rng) * 200});
        }
    map.entities(tlm::test::entityText(levelEntities()));
    return map.build();
}

void BM_WorldBuildAndSpawn(benchmark::State& state) {
    tlm::test::GameFolder folder;
    folder.addMap("bench", levelMap());
    // Gives origin, angles, spawnflags and count declared types for the spawn pass. BM_WorldBuild
    // does not add this file, since it does not call spawnMapEntities.
    folder.add("radiant/keys.txt", "vector origin\nvector angles\nint spawnflags\nint count\n");
    size_t entities = 0;
    for (auto _ : state) {
        // A fresh World is built in each iteration, so the timing covers loading plus spawning.
        // The arguments match BM_WorldBuild, so the two benchmarks differ only by the spawn step.
        tlm::game::World world(folder.vfs(), "bench", false, nullptr);
        world.spawnMapEntities();
        entities = world.entities.size();
        // Keeps the compiler from discarding the world's path-node data as unused.
        benchmark::DoNotOptimize(world.pathNodes.data());
    }
    // Reports the entity count of the last iteration alongside the timing.
    state.counters["entities"] = double(entities);
}
BENCHMARK(BM_WorldBuildAndSpawn)->Unit(benchmark::kMillisecond);

void BM_WorldBuild(benchmark::State& state) {
    tlm::test::GameFolder folder;
    folder.addMap("bench", levelMap());
    for (auto _ : state) {
        tlm::game::World world(folder.vfs(), "bench", false, nullptr);
        // Only the BSP pointer is kept observable, so this measures World construction alone.
        benchmark::DoNotOptimize(world.bsp.get());
    }
}
BENCHMARK(BM_WorldBuild)->Unit(benchmark::kMillisecond);

}  // namespace
