// Node queries: a search corner to corner of a 4000-node grid, and the node of each of 32
// soldiers on a 2000-node map for one frame.

#include "game/ai/node_queries.hpp"
#include "game/world/world.hpp"
#include "support/ai_level.hpp"
#include "support/ai_soldiers.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace tlm;

namespace {

// A grid of path nodes `spacing` apart with links to the eight neighbours (cost the
// distance), in a room that holds it.
std::unique_ptr<game::World> gridWorld(test::GameFolder& folder, int columns, int rows, float spacing) {
    std::vector<test::AiNode> nodes;
    const float x0 = -0.5f * spacing * static_cast<float>(columns - 1);
    const float y0 = -0.5f * spacing * static_cast<float>(rows - 1);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            test::AiNode node;
            node.origin = {x0 + spacing * static_cast<float>(c), y0 + spacing * static_cast<float>(r), 0.0f};
            for (int dr = -1; dr <= 1; ++dr) {
                for (int dc = -1; dc <= 1; ++dc) {
                    const int nr = r + dr;
                    const int nc = c + dc;
                    if ((dr == 0 && dc == 0) || nr < 0 || nc < 0 || nr >= rows || nc >= columns) continue;
                    node.links.push_back({static_cast<uint16_t>(nr * columns + nc),
                                          spacing * std::sqrt(static_cast<float>(dr * dr + dc * dc))});
                }
            }
            nodes.push_back(std::move(node));
        }
    }
    const float hx = -x0 + 64.0f;
    const float hy = -y0 + 64.0f;
    test::MapBuilder map;
    map.room({-hx, -hy, 0}, {hx, hy, 256}, 16);
    std::vector<std::vector<test::PathLinkSpec>> links;
    for (const test::AiNode& node : nodes) links.push_back(node.links);
    const size_t count = nodes.size();
    map.paths(test::pathLump(links, test::codedVisibility(std::string((count * (count - 1) + 7) / 8, '\0'))));
    test::addAiFiles(folder, {}, {});
    folder.addMap("m", map.entities(test::entityText(test::nodeEntities(nodes))).build());
    auto world = std::make_unique<game::World>(folder.vfs(), "m", false, nullptr);
    world->hooks.print = [](const std::string&) {};
    world->spawnMapEntities();
    world->levelTime = 10000;
    return world;
}

void BM_SearchCornerToCornerOf4000Nodes(benchmark::State& state) {
    test::GameFolder folder;
    auto world = gridWorld(folder, 80, 50, 40.0f);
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
        const float x = static_cast<float>(i % 8) * 230.0f - 810.0f + 7.0f;
        const float y = static_cast<float>(i / 8) * 190.0f - 300.0f + 23.0f;
        soldiers.push_back(&test::placeSoldier(*world, i % 2 ? "axis" : "allies", {x, y, 0.0f}));
    }
    int32_t found = 0;
    for (auto _ : state) {
        world->levelTime += 50;
        found = 0;
        for (game::Entity* s : soldiers) found += game::sentientNode(*world, *s) != -1 ? 1 : 0;
    }
    if (found != 32) state.SkipWithError("a soldier stands at no node");
}
BENCHMARK(BM_SentientNodeOf32SoldiersOn2000Nodes)->Unit(benchmark::kMicrosecond);

}  // namespace
