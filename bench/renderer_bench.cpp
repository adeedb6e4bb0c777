// Renderer::init on the windowless GL context: every start of the client pays it once, and
// the link of every program, which frames pay on each program's first use instead. Goal: init
// with every program linked at most 1 s in a release build on llvmpipe. A frame's small upload while the staging
// pool also holds a 64 MiB buffer is reported, and a frame of the post chain at 1600x900: its
// time per pixel and its targets' memory.
//
// Runs on SDL's offscreen video driver unless SDL_VIDEODRIVER says otherwise.

#include "render/renderer.hpp"
#include "render/scene.hpp"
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

void BM_RendererInitAndLinkEveryProgram(benchmark::State& state) {
    auto& gpu = device();
    for (auto _ : state) {
        Renderer renderer;
        renderer.init(gpu, tlm::platform::TextureFormat::Rgba8, 4);
        for (int id = 0; id < tlm::render::kProgramCount; ++id)
            benchmark::DoNotOptimize(renderer.program(tlm::render::ProgramId(id)));
        renderer.release();
    }
}
BENCHMARK(BM_RendererInitAndLinkEveryProgram)->Unit(benchmark::kMillisecond)->Iterations(5);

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


// Bytes of a target's textures, samples counted.
double targetBytes(const tlm::platform::RenderTarget& target) {
    double bytes = 0.0;
    for (const tlm::platform::GpuTexture* texture : {&target.color, &target.depth})
        if (texture->id)
            bytes += double(tlm::platform::textureLevelBytes(texture->desc, 0)) * texture->desc.samples;
    return bytes;
}

// One frame of an empty scene with the HUD-sized overlay through the whole post chain (glow,
// MSAA 4 as by default) at 1600x900, finished on the GPU. Reports the time per pixel (the
// full-screen passes' share of the rasterizer's work) and the megabytes of the renderer's
// frame targets (the part of the client's memory that grows with the window). The Sky
// variant gives the scene a sky cube, as a map has, which the glow lets bleed through; the Lit
// one adds a dynamic light, drawn after the first pass, whose frame needs no post-sun copy.
void postChainFrame(benchmark::State& state, bool sky, bool lit = false) {
    using namespace tlm::platform;
    using namespace tlm::render;
    auto& gpu = device();
    constexpr unsigned kWidth = 1600, kHeight = 900;
    Renderer renderer;
    renderer.init(gpu, TextureFormat::Rgba8, int(state.range(0)));
    if (lit)
        renderer.dlights = {{0.0f, 0.0f, 0.0f, 300.0f, 1.0f, 1.0f, 1.0f}};
    Scene scene = emptyScene(gpu);
    if (sky) {
        TextureDesc desc;
        desc.kind = TextureKind::Cube;
        desc.layers = 6;
        scene.skyCube = createTexture(desc);
        const uint8_t blue[4] = {100, 150, 230, 255};
        for (unsigned face = 0; face < 6; ++face)
            uploadTexture(scene.skyCube, 0, face, blue, sizeof blue);
    }
    RenderTarget target = createRenderTarget(int(kWidth), int(kHeight), false);
    Camera camera;
    const std::vector<DrawItem> items;
    std::vector<Quad2D> quads(64);
    for (std::size_t i = 0; i < quads.size(); ++i) {
        quads[i].left = float(i % 8) * 100.0f;
        quads[i].top = float(i / 8) * 50.0f;
        quads[i].right = quads[i].left + 80.0f;
        quads[i].bottom = quads[i].top + 40.0f;
        quads[i].color = {255, 255, 255, 128};
    }
    // The first frame makes the targets and the driver's shader variants.
    renderer.draw(target, kWidth, kHeight, scene, camera, items, quads, 0.0f);
    finishGpu();
    for (auto _ : state) {
        renderer.draw(target, kWidth, kHeight, scene, camera, items, quads, 0.0f);
        finishGpu();
    }
    double bytes = targetBytes(target);
    for (const RenderTarget* held : {&renderer.msaaTarget, &renderer.sceneTarget, &renderer.postSunTarget,
                                     &renderer.floatzTarget, &renderer.blurTarget, &renderer.gammaTarget,
                                     &renderer.feedbackTargets[0], &renderer.feedbackTargets[1]})
        bytes += targetBytes(*held);
    for (const RenderTarget& glow : renderer.glowTargets)
        bytes += targetBytes(glow);
    if (renderer.depthTexture)
        bytes += double(textureLevelBytes(renderer.depthTexture.desc, 0));
    state.counters["targets_MB"] = bytes / double(1 << 20);
    state.counters["ns_per_pixel"] =
        benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    releaseRenderTarget(target);
    releaseScene(gpu, scene);
    renderer.release();
}
void BM_PostChainFrame(benchmark::State& state) { postChainFrame(state, false); }
void BM_PostChainFrameSky(benchmark::State& state) { postChainFrame(state, true); }
void BM_PostChainFrameLit(benchmark::State& state) { postChainFrame(state, true, true); }
BENCHMARK(BM_PostChainFrame)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PostChainFrameSky)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PostChainFrameLit)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
