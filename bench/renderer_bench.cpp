// Renderer::init on the windowless GL context, every program of the table compiled and linked:
// every start of the client pays it once. Goal: at most 1 s in a release build on llvmpipe. A
// frame's small upload while the staging pool also holds a 64 MiB buffer is reported, and a
// frame of the post chain at 1600x900: its time per pixel and its targets' memory.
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
    int64_t linked = 0;
    for (auto _ : state) {
        Renderer renderer;
        renderer.init(gpu, tlm::platform::TextureFormat::Rgba8, 4);
        for (uint32_t program : renderer.programs)
            linked += program != 0;
        renderer.release();
    }
    // Programs built per init: the whole table.
    state.counters["programs"] = double(linked) / double(state.iterations());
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


// Bytes of a target's textures, samples counted.
double targetBytes(const tlm::platform::RenderTarget& target) {
    double bytes = 0.0;
    for (const tlm::platform::GpuTexture* texture : {&target.color, &target.depth})
        if (texture->id)
            bytes += double(tlm::platform::textureLevelBytes(texture->desc, 0)) * texture->desc.samples;
    return bytes;
}

// A wall across the whole view, 50 units ahead, that takes dynamic lights, in the scene's own
// buffers.
void addLitWall(tlm::render::Scene& scene) {
    using namespace tlm::platform;
    using namespace tlm::render;
    std::vector<GpuVertex> vertices(4);
    const float corners[4][2] = {{400, 400}, {-400, 400}, {-400, -400}, {400, -400}};
    for (std::size_t i = 0; i < 4; ++i) {
        vertices[i].position = {50.0f, corners[i][0], corners[i][1]};
        vertices[i].normal = {-1.0f, 0.0f, 0.0f};
        vertices[i].color = {255, 255, 255, 255};
    }
    const std::vector<uint32_t> indices = {0, 1, 2, 0, 2, 3};
    releaseBuffer(scene.vertexBuffer);
    releaseBuffer(scene.indexBuffer);
    scene.vertexBuffer = createBuffer(BufferKind::Vertex, vertices.size() * sizeof(GpuVertex), vertices.data());
    scene.indexBuffer = createBuffer(BufferKind::Index, indices.size() * sizeof(uint32_t), indices.data());
    Batch wall;
    wall.kind = kKindOpaque;
    wall.indexCount = 6;
    wall.pointLightNoFog = true;
    scene.batches.push_back(wall);
}

// One frame with the HUD-sized overlay through the whole post chain (glow, MSAA 4 as by
// default) at 1600x900, finished on the GPU. Reports the time per pixel (the full-screen
// passes' share of the rasterizer's work) and the megabytes of the renderer's frame targets
// (the part of the client's memory that grows with the window). The scene is empty; the Sky
// variant gives it a sky cube, as a map has, which the glow lets bleed through; the Lit one
// adds a wall over the whole view and a red dynamic light before it, whose pass shades every
// pixel again after the first pass (the frame fails unless the wall's centre turns red).
void postChainFrame(benchmark::State& state, bool sky, bool lit = false) {
    using namespace tlm::platform;
    using namespace tlm::render;
    auto& gpu = device();
    constexpr unsigned kWidth = 1600, kHeight = 900;
    Renderer renderer;
    renderer.init(gpu, TextureFormat::Rgba8, int(state.range(0)));
    if (lit)
        renderer.dlights = {{20.0f, 0.0f, 0.0f, 1000.0f, 1.0f, 0.0f, 0.0f}};
    Scene scene = emptyScene(gpu);
    if (lit)
        addLitWall(scene);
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
    if (lit) {
        const std::vector<uint8_t> rgba = readbackRgba(target);
        const std::size_t centre = (std::size_t(kHeight / 2) * kWidth + kWidth / 2) * 4;
        if (rgba[centre] < rgba[centre + 1] + 60)
            state.SkipWithError("the dynamic light lit nothing");
    }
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
