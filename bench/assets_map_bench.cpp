/*
 * Times parsing a generated map file of about 4 MB and sampling a light grid at random points.
 * buildMap writes the file once, and BM_ReadMap parses the whole of it in every iteration,
 * reporting throughput from the file size. The light grid is built once from generated point and
 * coefficient lumps before the timed samples.
 */
#include "assets/d3dbsp.hpp"
#include "assets/lightgrid.hpp"
#include "support/bsp_writer.hpp"
#include "support/lightgrid_writer.hpp"

#include <benchmark/benchmark.h>

#include <random>

using namespace tlm::assets;

namespace {

// About 4 MB: 2000 soups of 20 vertices and 54 indices each, plus a 1 MB size-only lump.
std::string buildMap() {
    tlm::test::BspWriter w;
    for (int i = 0; i < 64; ++i) w.addMaterial("bench/material" + std::to_string(i), 0, 1);
    std::vector<BspVertex> vertices(20);
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i].position = {float(i), float(i * 2), 0};
    std::vector<uint16_t> indices;
    // Each of the 18 fan triangles is (0, t+1, t+2), which gives 54 indices whose largest, 19, is
    // the last of the 20 vertices.
    for (uint16_t t = 0; t < 18; ++t) indices.insert(indices.end(), {0, uint16_t(t + 1), uint16_t(t + 2)});
    // s % 64 spreads the 2000 soups over the 64 materials, 31 or 32 soups each.
    for (int s = 0; s < 2000; ++s) w.addSoup(uint16_t(s % 64), vertices, indices);
    w.setLump(20, std::string(1 << 20, 'c'));
    w.setEntities("{\n\"classname\" \"worldspawn\"\n}\n");
    return w.build();
}

void BM_ReadMap(benchmark::State& state) {
    const std::string file = buildMap();
    for (auto _ : state) {
        D3dBsp bsp(file);
        benchmark::DoNotOptimize(bsp.soups.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
    state.counters["file_bytes"] = double(file.size());
}
BENCHMARK(BM_ReadMap)->Unit(benchmark::kMillisecond);

// A grid of 64 x 64 x 16 points around the world origin with every tenth point missing;
// samples at random positions inside it.
void BM_LightGridSample(benchmark::State& state) {
    std::vector<tlm::test::LightGridPoint> points;
    std::vector<std::array<uint8_t, 24>> records(256);
    for (size_t r = 0; r < records.size(); ++r) records[r].fill(uint8_t(r));
    int n = 0;
    // The loops visit 64 × 64 × 16 = 65,536 points; the 6,554 where n is a multiple of 10 are left
    // out, every n divisible by 7 is flagged, and n % 256 picks one of the 256 records.
    for (int x = 4064; x < 4128; ++x)
        for (int y = 4064; y < 4128; ++y)
            for (int z = 2040; z < 2056; ++z, ++n)
                if (n % 10 != 0) points.push_back({x, y, z, n % 7 == 0, uint16_t(n % 256)});
    LightGrid grid(tlm::test::lightGridPointLump(points), tlm::test::lightGridCoeffLump(records));

    // The fixed seed gives the same 4096 positions on every run, and i++ & 4095 walks through them
    // in a loop.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> xy(-1000.0f, 1000.0f), z(-500.0f, 500.0f);
    std::vector<std::array<float, 3>> positions(4096);
    for (auto& p : positions) p = {xy(rng), xy(rng), z(rng)};

    LightGridCoeffs out;
    float flagged;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(grid.sample(positions[i++ & 4095], out, flagged));
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_LightGridSample);

}  // namespace
