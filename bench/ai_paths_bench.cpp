// Soldier paths on a 2000-node grid: 32 soldiers each making a new path across it in one
// frame, the look-ahead of 32 walking soldiers, and a brush model blocking the paths under it
// over 10,000 links.

#include "game/ai/actor_paths.hpp"
#include "game/ai/bad_places.hpp"
#include "game/ai/path_look.hpp"
#include "game/world/world.hpp"
#include "node_grid.hpp"
#include "support/ai_soldiers.hpp"

#include <benchmark/benchmark.h>

#include <vector>

using namespace tlm;

namespace {

using bench::gridWorld;

// 32 soldiers spread over the western half of the 50 × 40 grid (x -980 to 980).
std::vector<game::Entity*> soldiers(game::World& world) {
    // Soldiers stand in four columns 100 apart and eight rows 90 apart, alternating allies and
    // axis: soldier 5 is axis and stands at x = 100 − 900 + 7 = −793, y = 90 − 360 + 13 = −257.
    std::vector<game::Entity*> out;
    for (int i = 0; i < 32; ++i) {
        const float x = static_cast<float>(i % 4) * 100.0f - 900.0f + 7.0f;
        const float y = static_cast<float>(i / 4) * 90.0f - 360.0f + 13.0f;
        out.push_back(&test::placeSoldier(world, i % 2 ? "axis" : "allies", {x, y, 0.0f}));
    }
    return out;
}

// The target mirrors the soldier through the origin in x and halves y, so a soldier at (−793,
// −257) heads for (793, 128.5), across the grid.
game::Vec3 across(const game::Entity& e) {
    const game::Vec3 o = e.object->get("origin").asVector();
    return {-o[0], -o[1] * 0.5f, 0.0f};
}

void BM_NewPathsFor32SoldiersAcross2000Nodes(benchmark::State& state) {
    test::GameFolder folder;
    auto world = gridWorld(folder, 50, 40, 40.0f);
    const std::vector<game::Entity*> team = soldiers(*world);
    int32_t built = 0;
    for (auto _ : state) {
        world->levelTime += 50;
        built = 0;
        // Each call builds a new path for one soldier; any failure leaves the count below 32 and
        // fails the run.
        for (game::Entity* s : team) built += game::pathToPoint(*world, *s, across(*s), true) ? 1 : 0;
    }
    if (built != 32) state.SkipWithError("a soldier found no path");
}
BENCHMARK(BM_NewPathsFor32SoldiersAcross2000Nodes)->Unit(benchmark::kMillisecond);

void BM_PathLookFor32WalkingSoldiers(benchmark::State& state) {
    test::GameFolder folder;
    auto world = gridWorld(folder, 50, 40, 40.0f);
    const std::vector<game::Entity*> team = soldiers(*world);
    std::vector<game::ActorPath> paths;
    for (game::Entity* s : team) {
        s->path.lookBudget = 4096.0f;
        if (!game::pathToPoint(*world, *s, across(*s), true)) state.SkipWithError("a soldier found no path");
        // A few steps along the way, so that the look runs mid-path.
        game::Vec3 o = s->object->get("origin").asVector();
        // Three 20-unit steps along the look direction, each followed by a look update, carry the
        // soldier 60 units into its path.
        for (int step = 0; step < 3; ++step) {
            o[0] += 20.0f * s->path.lookDir[0];
            o[1] += 20.0f * s->path.lookDir[1];
            game::updatePathLook(*world, *s, o, false, true);
        }
        s->object->set("origin", o);
        // The mid-path state is saved so that each iteration can restore it and repeat the same
        // look.
        paths.push_back(s->path);
    }
    for (auto _ : state) {
        for (size_t i = 0; i < team.size(); ++i) {
            game::Entity& s = *team[i];
            // Restoring the saved path undoes the last iteration's look update; the loop never
            // writes the origin, so each look starts 5 units ahead of the same point.
            s.path = paths[i];
            game::Vec3 o = s.object->get("origin").asVector();
            o[0] += 5.0f * s.path.lookDir[0];
            o[1] += 5.0f * s.path.lookDir[1];
            game::updatePathLook(*world, s, o, false, true);
        }
    }
}
BENCHMARK(BM_PathLookFor32WalkingSoldiers)->Unit(benchmark::kMicrosecond);

void BM_DisconnectPathsOver10000Links(benchmark::State& state) {
    test::GameFolder folder;
    // 50 × 27 nodes have 10,342 links; the door stands across the middle.
    auto world = gridWorld(folder, 50, 27, 40.0f,
                           {{{"classname", "script_brushmodel"}, {"model", "*1"}, {"spawnflags", "1"},
                             {"origin", "0 0 0"}}},
                           [](test::MapBuilder& map) {
                               // The door brush is a slab 16 wide, 400 long and 128 high, standing
                               // across x = 0; the script_brushmodel names it as model *1.
                               map.beginModel();
                               map.box({-8, -200, 0}, {8, 200, 128});
                               map.endModel();
                           });
    game::Entity* door = nullptr;
    for (const auto& e : world->entities)
        if (e->classname == "script_brushmodel") door = e.get();
    size_t links = 0;
    for (const auto& list : world->pathGraph.links) links += list.size();
    // The link total is reported, so the run shows the size of the graph it walks.
    state.counters["links"] = static_cast<double>(links);
    // The same door is disconnected on every iteration; the check after the loop reads the blocked
    // links stored under the door's entity number.
    for (auto _ : state) game::disconnectEntityPaths(*world, *door);
    if (world->ai.entityBlockedLinks[door->number].empty()) state.SkipWithError("the door blocks nothing");
}
BENCHMARK(BM_DisconnectPathsOver10000Links)->Unit(benchmark::kMillisecond);

}  // namespace
