// Navigation queries and path search on a 256 x 256 grid of 65,536 nodes, 16 units apart,
// each linked to its eight neighbours, on gently rolling ground. Goal: one corner-to-corner
// search under 5 ms in a release build.

#include "game/ai/path_graph.hpp"
#include "game/bots/nav_graph.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace tlm::game;

namespace {

constexpr int kSide = 256;
constexpr float kStep = 16.0f;

NavGraph gridGraph() {
    NavGraph g;
    g.step = kStep;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            g.nodes.push_back({kStep * float(x), kStep * float(y), 8.0f * std::sin(float(x) * 0.1f + float(y) * 0.07f)});
    g.links.resize(g.nodes.size());
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const size_t i = size_t(y * kSide + x);
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= kSide || ny >= kSide) continue;
                    const auto j = uint32_t(ny * kSide + nx);
                    const Vec3& a = g.nodes[i];
                    const Vec3& b = g.nodes[j];
                    const float cost = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
                    g.links[i].push_back({j, cost, 0, 0.0f});
                }
            }
        }
    }
    g.primaryCount = g.nodes.size();
    g.buildIndex();
    return g;
}

const NavGraph& graph() {
    static const NavGraph g = gridGraph();
    return g;
}

// Query points spread over the grid, off the nodes.
std::vector<Vec3> queryPoints() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> across(0.0f, kStep * float(kSide - 1));
    std::uniform_real_distribution<float> up(-20.0f, 40.0f);
    std::vector<Vec3> points;
    for (int i = 0; i < 1024; ++i) points.push_back({across(rng), across(rng), up(rng)});
    return points;
}

void BM_NavWithin(benchmark::State& state) {
    const NavGraph& g = graph();
    const std::vector<Vec3> points = queryPoints();
    const auto radius = float(state.range(0));
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(g.within(points[i++ % points.size()], radius));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NavWithin)->Arg(32)->Arg(160);

void BM_NavNearest(benchmark::State& state) {
    const NavGraph& g = graph();
    const std::vector<Vec3> points = queryPoints();
    const auto radius = float(state.range(0));
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(g.nearest(points[i++ % points.size()], radius, true));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NavNearest)->Arg(24)->Arg(160);

// Arg 0: the open grid. Arg 1: a wall across the middle column with one gap at the far
// end of it, so that the search floods most of the grid's near half first.
void BM_FindPathCornerToCorner(benchmark::State& state) {
    const bool walled = state.range(0) == 1;
    const auto column = [](uint32_t node) { return int(node % kSide); };
    NavGraph g = graph();
    if (walled) {
        for (size_t i = 0; i < g.links.size(); ++i) {
            if (i / kSide >= kSide - 2) continue;  // the gap
            std::erase_if(g.links[i], [&](const NavLink& link) {
                const int a = column(uint32_t(i)), b = column(link.target);
                return std::min(a, b) < kSide / 2 && std::max(a, b) >= kSide / 2;
            });
        }
    }
    const PathGraph paths = g.toPathGraph();
    const auto last = int32_t(g.nodes.size() - 1);
    size_t length = 0;
    for (auto _ : state) {
        const std::vector<int32_t> path = paths.findPath(0, last);
        length = path.size();
        benchmark::DoNotOptimize(path.data());
    }
    state.counters["nodes"] = double(length);
}
BENCHMARK(BM_FindPathCornerToCorner)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
