// The frame's sorted surface list: building and stable-sorting 20,000 surfaces (2,000 world
// batches and 500 model items of 36 surfaces each), with the list's memory kept from frame to
// frame. Goal: at most 2 ms in a release build.

#include "render/surface_list.hpp"

#include <benchmark/benchmark.h>

#include <random>

namespace {

void BM_SortedSurfaceList(benchmark::State& state) {
    using namespace tlm::render;
    std::mt19937 random(7);
    auto batch = [&] {
        Batch b;
        b.kind = int(random() % 5);
        b.sort = int(random() % 8);
        b.materialId = int(random() % 40) * 65536 + int(random() % 300);
        b.lightmap = int(random() % 20) - 2;
        return b;
    };
    std::vector<Batch> world;
    for (int i = 0; i < 2000; ++i)
        world.push_back(batch());
    std::vector<GpuModel> models(25);
    for (GpuModel& model : models)
        for (int i = 0; i < 36; ++i)
            model.batches.push_back(batch());
    std::vector<DrawItem> items(500);
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i].model = &models[i % models.size()];
    SurfaceList list;  // kept between frames, as the renderer keeps it
    for (auto _ : state) {
        const auto groups = worldGroups(world, items);
        sortSurfaces(groups, items, list);
        benchmark::DoNotOptimize(list.refs.data());
    }
}
BENCHMARK(BM_SortedSurfaceList)->Unit(benchmark::kMillisecond);

}  // namespace
