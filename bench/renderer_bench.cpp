// Renderer::init on the windowless GL context: every start of the client pays it once.
// Goal: at most 1 s in a release build on llvmpipe. A frame's small upload while the staging
// pool also holds a 64 MiB buffer is reported.
//
// Runs on SDL's offscreen video driver unless SDL_VIDEODRIVER says otherwise.

#include "render/renderer.hpp"
#include "render/uploader.hpp"

#include "support/client/gpu_fixture.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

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

// 4 KiB staged and flushed, as a frame's small buffer update, with a 64 MiB staging buffer
// pooled ahead of a 1 MiB one.
void BM_SmallUploadBesideALargePooledBuffer(benchmark::State& state) {
    using namespace tlm::platform;
    using tlm::render::Uploader;
    auto& gpu = device();
    Uploader::releasePool(gpu);
    constexpr std::size_t kLarge = std::size_t(40) << 20, kSmall = 4096;
    GpuBuffer large = createBuffer(BufferKind::Vertex, kLarge);
    GpuBuffer small = createBuffer(BufferKind::Vertex, kSmall);
    const std::vector<uint8_t> bytes(kLarge, 0x5A);
    {
        Uploader big(gpu, true), little(gpu, true);
        big.buffer(large, 0, bytes.data(), kLarge);
        little.buffer(small, 0, bytes.data(), kSmall);
        big.flush();
        little.flush();
    }
    int64_t inLarge = 0;
    for (auto _ : state) {
        Uploader uploader(gpu);
        uploader.buffer(small, 0, bytes.data(), kSmall);
        inLarge += uploader.capacity == Uploader::kStagingBytes;
        uploader.flush();
    }
    // The share of the uploads staged in the 64 MiB buffer.
    state.counters["in_large"] = double(inLarge) / double(state.iterations());
    Uploader::releasePool(gpu);
    releaseBuffer(large);
    releaseBuffer(small);
}
BENCHMARK(BM_SmallUploadBesideALargePooledBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace
