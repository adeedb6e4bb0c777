// Weather and water of the draw list.
// Goals (release build): the cloud builder at 64 clouds x 1,024 flakes <= 4 ms; updateL8 at
// N = 64 <= 0.15 ms and at N = 256 <= 4 ms. OutdoorMap::build on the demo map is reported,
// with the grid's own share of it, and so is the normal map (update).

#include "assets/d3dbsp.hpp"
#include "fs/vfs.hpp"
#include "game/collision/collision_world.hpp"
#include "game/fx/outdoor_map.hpp"
#include "game/fx/watersim.hpp"
#include "render/draw_list_weather.hpp"
#include "support/demo_game.hpp"
#include "support/temp_dir.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using tlm::game::FxCloud;

void BM_CloudBuilder64Clouds(benchmark::State& state) {
    // range(0) picks the case: 0 leaves the outdoor map unbuilt and answers false to every outdoor
    // test, while 1 builds the grid and answers true to every test.
    const bool outdoor = state.range(0) != 0;
    std::vector<FxCloud> clouds;
    for (int i = 0; i < 64; ++i) {
        FxCloud c;
        c.material = "gfx/weather/" + std::to_string(i % 4);
        // Clouds line up 40 units apart along x, from 0 to 2520, all at y 100 and z 300; their
        // materials cycle through four names.
        c.origin = {float(i) * 40.0f, 100.0f, 300.0f};
        // Each motion point lies 3 units along x from its cloud's origin and 20 units below it.
        c.motionPoint = {c.origin[0] + 3.0f, c.origin[1], c.origin[2] - 20.0f};
        c.size = 200.0f;
        c.width = 1.0f;
        c.height = 6.0f;
        c.color = {200, 200, 255, 128};
        clouds.push_back(c);
    }
    tlm::game::OutdoorMap map;
    // The bounds span 8,000 x 8,000 units and 1,000 in height.
    map.setBounds({-4000.0f, -4000.0f, 0.0f}, {4000.0f, 4000.0f, 1000.0f});
    // Heights are 400 for x below 1200 and the bottom elsewhere, so clouds i = 0 to 29 (x 0 to
    // 1160) sit over the raised patch and the rest over the bottom.
    if (outdoor)
        map.build([](float x, float, float, float bottom) { return x < 1200.0f ? 400.0f : bottom; });
    const tlm::render::FxMaterialLookup material = [](const std::string&) { return tlm::render::MatInfo{}; };
    const tlm::render::CloudOutdoorTest test = [outdoor](const std::string&) { return outdoor; };
    size_t quads = 0;
    for (auto _ : state) {
        const tlm::render::CloudGeometry g =
            tlm::render::cloudGeometry(clouds, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, material, test, map);
        // Dividing by four counts one quad per four vertices; the counter reports the value from
        // the last iteration.
        quads = g.vertices.size() / 4;
        benchmark::DoNotOptimize(g.vertices.data());
    }
    state.counters["quads"] = double(quads);
}
BENCHMARK(BM_CloudBuilder64Clouds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Frames of the water at N = range(0), 16 ms apart, into one output kept across frames.
template <class Out>
void waterFrames(benchmark::State& state, void (tlm::game::WaterSim::*frame)(float, Out&) const) {
    // frame is a const member of WaterSim taking the time and an output, and Out is deduced from
    // it, so this one template drives both updateL8 and update; range(0) supplies N, and the other
    // settings are the same for every run.
    const tlm::game::WaterSim sim({int(state.range(0)), 64.0f, 64.0f, 2.0f, 30.0f, 1.0f, 0.5f, 800.0f});
    Out out;
    float t = 0.0f;
    for (auto _ : state) {
        (sim.*frame)(t, out);
        t += 0.016f;
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_WaterUpdateL8(benchmark::State& state) { waterFrames(state, &tlm::game::WaterSim::updateL8); }
BENCHMARK(BM_WaterUpdateL8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_WaterNormalMap(benchmark::State& state) { waterFrames(state, &tlm::game::WaterSim::update); }
BENCHMARK(BM_WaterNormalMap)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_OutdoorMapBuildDemoMap(benchmark::State& state) {
    tlm::test::TempDir dir;
    tlm::test::writeDemoGame(dir.path());
    tlm::fs::Vfs vfs;
    vfs.mountDirectory(dir.path(), "english");
    const auto bytes = vfs.read(std::string("maps/mp/") + tlm::test::kDemoMap + ".d3dbsp");
    // When the demo map can't be read, the benchmark is skipped with an error instead of timing
    // nothing.
    if (!bytes) {
        state.SkipWithError("no demo map");
        return;
    }
    const tlm::assets::D3dBsp bsp(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    // The collision world is built once outside the loop, so the timing covers only resetting the
    // bounds and building the grid with its traced heights.
    const tlm::game::CollisionWorld world(bsp);
    tlm::game::OutdoorMap map;
    map.setBounds(bsp, vfs);
    for (auto _ : state) {
        // Re-applies the bounds that setBounds(bsp, vfs) derived, so each build starts from the
        // same state.
        map.setBounds(map.mins, map.maxs);
        map.build([&world](float x, float y, float top, float bottom) {
            return tlm::render::traceHeight(world, x, y, top, bottom);
        });
        benchmark::DoNotOptimize(map.grid.data());
    }
}
BENCHMARK(BM_OutdoorMapBuildDemoMap)->Unit(benchmark::kMillisecond)->Iterations(5);

// The grid's own work without traces: what build costs beyond its 262,144 height queries.
void BM_OutdoorMapBuildPlainHeights(benchmark::State& state) {
    tlm::game::OutdoorMap map;
    map.setBounds({-4000.0f, -4000.0f, 0.0f}, {4000.0f, 4000.0f, 1000.0f});
    for (auto _ : state) {
        // The half of the grid where x + y > 0 gets height 400 and the rest gets the bottom, so
        // build sees both cases.
        map.build([](float x, float y, float, float bottom) { return x + y > 0.0f ? 400.0f : bottom; });
        benchmark::DoNotOptimize(map.grid.data());
    }
}
BENCHMARK(BM_OutdoorMapBuildPlainHeights)->Unit(benchmark::kMillisecond);

}  // namespace
