// The scene build of a map. The CPU half (materials, vertices, batches, static models) of a
// synthetic map of 200,000 triangles in 2,000 soups over 50 materials: goal at most 40 ms in
// a release build. The whole loadScene of the demo map on the windowless GL context is
// reported beside it.
//
// Runs on SDL's offscreen video driver unless SDL_VIDEODRIVER says otherwise.

#include "render/scene.hpp"
#include "render/scene_batches.hpp"
#include "render/scene_materials.hpp"

#include "fs/vfs.hpp"
#include "support/bsp_writer.hpp"
#include "support/client/gpu_fixture.hpp"
#include "support/demo_game.hpp"
#include "support/game_folder.hpp"
#include "support/material_writer.hpp"
#include "support/temp_dir.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

namespace {

constexpr int kSoups = 2000;
constexpr int kMaterials = 50;
constexpr int kTrianglesPerSoup = 100;

// Soups of triangle strips over a row of vertices, each with one of the materials.
std::string syntheticMap() {
    tlm::test::BspWriter w;
    for (int m = 0; m < kMaterials; ++m) w.addMaterial("bench/m" + std::to_string(m));
    for (int s = 0; s < kSoups; ++s) {
        std::vector<tlm::assets::BspVertex> vertices(kTrianglesPerSoup + 2);
        for (size_t i = 0; i < vertices.size(); ++i) {
            vertices[i].position = {float(s), float(i / 2), float(i % 2)};
            vertices[i].normal = {0, 0, 1};
            vertices[i].color = {255, 255, 255, 255};
        }
        std::vector<uint16_t> indices;
        for (int t = 0; t < kTrianglesPerSoup; ++t) indices.insert(indices.end(), {uint16_t(t), uint16_t(t + 1), uint16_t(t + 2)});
        w.addSoup(uint16_t(s % kMaterials), vertices, indices, uint16_t(s % 3));
    }
    w.setEntities("{\n\"classname\" \"worldspawn\"\n\"suncolor\" \"1 1 1\"\n}\n");
    return w.build();
}

struct QuietStdout {
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    ~QuietStdout() { std::cout.rdbuf(old); }
};

void BM_SceneCpuHalf(benchmark::State& state) {
    tlm::test::GameFolder folder;
    for (int m = 0; m < kMaterials; ++m) {
        tlm::assets::Material material;
        material.techniqueSet = m % 2 ? "phong_bench" : "l_bench_blend";
        material.textures.push_back({"colorMap", 0, 2, "img" + std::to_string(m), {}});
        folder.add("materials/bench/m" + std::to_string(m), tlm::test::writeMaterial(material));
    }
    const std::string bytes = syntheticMap();
    const tlm::assets::D3dBsp map(bytes);
    QuietStdout quiet;
    for (auto _ : state) {
        tlm::render::Scene scene;
        int next = 0;
        tlm::render::SceneImages images;
        images.image = [&](const std::string&) { return ++next; };
        images.cube = [](const std::string&) { return tlm::platform::GpuTexture{}; };
        const auto geometry = tlm::render::buildSceneGeometry(scene, folder.vfs(), map, false, [&](const std::string& name) {
            return tlm::render::buildMaterial(scene, folder.vfs(), name, images);
        });
        benchmark::DoNotOptimize(geometry.indices.data());
        if (geometry.indices.size() != size_t(kSoups) * kTrianglesPerSoup * 3)
            state.SkipWithError("wrong index count");
    }
}
BENCHMARK(BM_SceneCpuHalf)->Unit(benchmark::kMillisecond);

void BM_DemoMapLoadScene(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const auto& device = tlm::test::sharedGpuDevice();
    tlm::test::TempDir dir;
    tlm::test::writeDemoGame(dir.path());
    tlm::fs::Vfs vfs;
    vfs.mountDirectory(dir.path(), "english");
    QuietStdout quiet;
    for (auto _ : state) {
        tlm::render::Scene scene = tlm::render::loadScene(device, vfs, std::string("mp/") + tlm::test::kDemoMap, false);
        benchmark::DoNotOptimize(scene.batches.data());
        tlm::render::releaseScene(device, scene);
    }
}
BENCHMARK(BM_DemoMapLoadScene)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
