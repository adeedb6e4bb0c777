// Node queries: a search corner to corner of a 4000-node grid, and the node of each of 32
// soldiers on a 2000-node map for one frame.

#include "game/ai/node_queries.hpp"
#include "game/world/world.hpp"
#include "node_grid.hpp"
#include "support/ai_soldiers.hpp"

#include <benchmark/benchmark.h>

#include <vector>

using namespace tlm;

namespace {

using bench::gridWorld;

// Times a node search from node 0 to the last node of an 80 × 50 grid, and the lookup of the node
// under each of 32 soldiers on a 50 × 40 grid. Each benchmark fails the run if its result is off:
// a path that is not 80 nodes long, or a soldier standing at no node.
void BM_SearchCornerToCornerOf4000Nodes(benchmark::State& state) {
    test::GameFolder folder;
    auto world = gridWorld(folder, 80, 50, 40.0f);
    // The search goal is the position of the last node.
    const int32_t last = static_cast<int32_t>(world->pathNodes.size()) - 1;
    const game::Vec3 goal = world->pathGraph.positions[static_cast<size_t>(last)];
    std::vector<int32_t> path;
    for (auto _ : state) {
        const bool found = game::searchNodes(*world, 1, 0, last, goal, {}, path, -1.0f);
        benchmark::DoNotOptimize(found);
    }
    if (path.size() != 80) state.SkipWithError("the path is not the diagonal and the rest of the long side");
}
BENCHMARK(BM_SearchCornerToCornerOf4000Nodes)->Unit(benchmark::kMicrosecond);

void BM_SentientNodeOf32SoldiersOn2000Nodes(benchmark::State& state) {
    test::GameFolder folder;
    auto world = gridWorld(folder, 50, 40, 40.0f);
    std::vector<game::Entity*> soldiers;
    for (int i = 0; i < 32; ++i) {
        // Soldier 9 stands at x = 230 − 810 + 7 = −573 and y = 190 − 300 + 23 = −87.
        const float x = static_cast<float>(i % 8) * 230.0f - 810.0f + 7.0f;
        const float y = static_cast<float>(i / 8) * 190.0f - 300.0f + 23.0f;
        soldiers.push_back(&test::placeSoldier(*world, i % 2 ? "axis" : "allies", {x, y, 0.0f}));
    }
    int32_t found = 0;
    for (auto _ : state) {
        world->levelTime += 50;
        // The count is reset on each iteration, so the check after the loop sees only the last
        // pass.
        found = 0;
        for (game::Entity* s : soldiers) found += game::sentientNode(*world, *s) != -1 ? 1 : 0;
    }
    if (found != 32) state.SkipWithError("a soldier stands at no node");
}
BENCHMARK(BM_SentientNodeOf32SoldiersOn2000Nodes)->Unit(benchmark::kMicrosecond);

}  // namespace
