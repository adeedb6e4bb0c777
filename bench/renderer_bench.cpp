// Renderer::init on the windowless GL context: every start of the client pays it once.
// Goal: at most 1 s in a release build on llvmpipe.
//
// Runs on SDL's offscreen video driver unless SDL_VIDEODRIVER says otherwise.

#include "render/renderer.hpp"

#include "support/client/gpu_fixture.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using tlm::render::Renderer;

tlm::platform::GpuDevice& device() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    return tlm::test::sharedGpuDevice();
}

void BM_RendererInit(benchmark::State& state) {
    auto& gpu = device();
    for (auto _ : state) {
        Renderer renderer;
        renderer.init(gpu, tlm::platform::TextureFormat::Rgba8, 4);
        benchmark::DoNotOptimize(renderer.programs);
        renderer.release();
    }
}
BENCHMARK(BM_RendererInit)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
