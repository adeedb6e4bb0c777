#include "assets/d3dbsp.hpp"
#include "game/collision/collision_world.hpp"
#include "support/map_builder.hpp"

#include <benchmark/benchmark.h>

#include <random>

using tlm::game::CollisionWorld;

namespace {

// 10,000 brushes (a 100 x 100 grid of pillars, crates and ramps over 6400 x 6400 units) and
// 20,000 terrain triangles (a 100 x 100 height field under them).
std::string syntheticMap() {
    tlm::test::MapBuilder map;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int j = 0; j < 100; ++j)
        for (int i = 0; i < 100; ++i) {
            float x = float(i) * 64 + unit(rng) * 16;
            float y = float(j) * 64 + unit(rng) * 16;
            float w = 8 + unit(rng) * 32;
            float h = 16 + unit(rng) * 200;
            if ((i + j) % 7 == 0)
                map.ramp({x, y, 0}, {x + w, y + w, h});
            else
                map.box({x, y, 0}, {x + w, y + w, h});
        }
    std::vector<float> heights(101 * 101);
    for (float& h : heights) h = -64 + unit(rng) * 48;
    map.terrain({0, 0, 0}, 100, 100, 64, heights);
    return map.build();
}

void BM_CollisionBuild(benchmark::State& state) {
    const std::string file = syntheticMap();
    const tlm::assets::D3dBsp bsp(file);
    for (auto _ : state) {
        CollisionWorld world(bsp);
        benchmark::DoNotOptimize(world.data());
    }
    CollisionWorld world(bsp);
    state.counters["brushes"] = double(world.brushCount());
    state.counters["triangles"] = double(world.triangleCount());
}
BENCHMARK(BM_CollisionBuild)->Unit(benchmark::kMillisecond);

}  // namespace
