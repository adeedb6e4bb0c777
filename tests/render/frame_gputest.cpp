// Whole frames drawn through Renderer::draw into small targets and read back.

#include "render/capture.hpp"
#include "render/renderer.hpp"
#include "render/scene.hpp"
#include "support/client/gpu_fixture.hpp"
#include "support/child_process.hpp"
#include "support/errors.hpp"
#include "support/png_check.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace frame_gputest {

using namespace tlm::render;
using namespace tlm::platform;

constexpr unsigned kSize = 32;
using Pixel = std::array<int, 4>;
const Pixel kClear{140, 166, 199, 255};

// A renderer with the given sample request, made once per count.
Renderer& renderer(int samples) {
    static std::map<int, Renderer> renderers;
    auto [it, made] = renderers.try_emplace(samples);
    if (made)
        it->second.init(tlm::test::sharedGpuDevice(), TextureFormat::Rgba8, samples);
    it->second.fullbright = false;
    it->second.gamma = 1.0f;
    it->second.fogOn = false;
    return it->second;
}

GpuVertex vertex(float x, float y, float z) {
    GpuVertex v;
    v.position = {x, y, z};
    v.normal = {-1.0f, 0.0f, 0.0f};
    v.color = {255, 255, 255, 255};
    return v;
}

// The empty scene with one world batch: a wall of kind `kind` across x = distance, 40 units
// wide and high, centred on the axis.
struct WallScene {
    Scene scene;
    explicit WallScene(float distance = 100.0f, int kind = kKindOpaque) {
        const GpuDevice& device = tlm::test::sharedGpuDevice();
        scene = emptyScene(device);
        releaseBuffer(scene.vertexBuffer);
        releaseBuffer(scene.indexBuffer);
        const std::vector<GpuVertex> vertices = {vertex(distance, 20, 20), vertex(distance, -20, 20),
                                                 vertex(distance, -20, -20), vertex(distance, 20, -20)};
        const std::vector<uint32_t> indices = {0, 1, 2, 0, 2, 3};
        scene.vertexBuffer = createBuffer(BufferKind::Vertex, vertices.size() * sizeof(GpuVertex), vertices.data());
        scene.indexBuffer = createBuffer(BufferKind::Index, indices.size() * 4, indices.data());
        Batch wall;
        wall.kind = kind;
        wall.indexCount = 6;
        scene.batches.push_back(wall);
    }
    ~WallScene() { releaseScene(tlm::test::sharedGpuDevice(), scene); }
};

std::vector<uint8_t> capture(Renderer& r, const Scene& scene, const Camera& camera, const std::vector<Quad2D>& quads = {},
                             unsigned width = kSize, unsigned height = kSize) {
    return captureRgba(tlm::test::sharedGpuDevice(), r, scene, camera, width, height, {}, 0.0f, quads);
}

Pixel at(const std::vector<uint8_t>& rgba, unsigned x, unsigned y, unsigned width = kSize) {
    const std::size_t i = (std::size_t(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

Quad2D quad(float left, float top, float right, float bottom, std::array<uint8_t, 4> color) {
    Quad2D q;
    q.left = left;
    q.top = top;
    q.right = right;
    q.bottom = bottom;
    q.color = color;
    return q;
}

// Without items or quads a frame still clears and draws the world.
void expectClearAndWorld(int samples) {
    Renderer& r = renderer(samples);
    r.fullbright = true;
    WallScene wall;
    const auto rgba = capture(r, wall.scene, Camera{});
    EXPECT_EQ(at(rgba, 16, 16), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(at(rgba, 0, 0), kClear);
    EXPECT_EQ(at(rgba, 31, 31), kClear);
    // Looking away, only the clear colour is left.
    Camera back;
    back.yaw = 180.0f;
    EXPECT_EQ(at(capture(r, wall.scene, back), 16, 16), kClear);
}

TEST(Frame, WithoutItemsOrQuadsItClearsAndDrawsTheWorld) { expectClearAndWorld(1); }

TEST(Frame, FourSamplesResolveIntoTheSamePicture) { expectClearAndWorld(4); }

TEST(Frame, OnlyTheFirst8192QuadsAreDrawn) {
    Renderer& r = renderer(1);
    WallScene wall(-100.0f);
    std::vector<Quad2D> quads(8191, quad(0, 0, 1, 1, {0, 0, 0, 255}));
    quads.push_back(quad(0, 0, 16, 32, {0, 255, 0, 255}));    // quad 8191: the left half
    quads.push_back(quad(16, 0, 32, 32, {255, 0, 0, 255}));   // quad 8192: never drawn
    const auto rgba = capture(r, wall.scene, Camera{}, quads);
    EXPECT_EQ(at(rgba, 8, 16), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(rgba, 24, 16), kClear);
    EXPECT_EQ(at(rgba, 0, 0), (Pixel{0, 255, 0, 255}));  // the last quad drawn covers the first ones
}

TEST(Frame, OverlayQuadsLandWhereTheirPixelsSay) {
    Renderer& r = renderer(1);
    WallScene wall(-100.0f);
    const std::vector<Quad2D> quads = {quad(0, 0, 8, 8, {255, 0, 0, 255}), quad(24, 24, 32, 32, {0, 0, 255, 255})};
    const auto rgba = capture(r, wall.scene, Camera{}, quads);
    EXPECT_EQ(at(rgba, 2, 2), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(rgba, 29, 29), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(at(rgba, 29, 2), kClear);
}

TEST(Frame, GammaMapsGreyThroughItsInverse) {
    struct Case {
        float gamma;
        int grey;
        int want;  // 255 (grey / 255)^(1 / gamma), gamma held to 0.5 ... 3
    };
    for (const Case& c : {Case{1.0f, 128, 128}, Case{1.0f, 37, 37}, Case{2.0f, 128, 181}, Case{2.0f, 37, 97},
                          Case{9.0f, 128, 203}, Case{0.1f, 128, 64}}) {
        SCOPED_TRACE(std::to_string(c.gamma) + " " + std::to_string(c.grey));
        Renderer& r = renderer(1);
        r.gamma = c.gamma;
        WallScene wall(-100.0f);
        const uint8_t g = uint8_t(c.grey);
        const auto rgba = capture(r, wall.scene, Camera{}, {quad(0, 0, 32, 32, {g, g, g, 255})});
        r.gamma = 1.0f;
        EXPECT_NEAR(at(rgba, 16, 16)[0], c.want, 1);
        EXPECT_EQ(at(rgba, 16, 16)[3], 255);
    }
}

TEST(Frame, LinearFogGivesAFarWallTheFogColour) {
    Renderer& r = renderer(1);
    r.fogOn = true;
    r.fogScale = -1.0f / 50.0f;  // start 0, end 50
    r.fogShift = 1.0f;
    r.fogColor = {1.0f, 0.0f, 0.0f};
    WallScene far(100.0f);
    EXPECT_EQ(at(capture(r, far.scene, Camera{}), 16, 16), (Pixel{255, 0, 0, 255}));
    r.fogOn = false;
    r.fullbright = true;
    EXPECT_EQ(at(capture(r, far.scene, Camera{}), 16, 16), (Pixel{255, 255, 255, 255}));
}

TEST(Frame, ADynamicLightAddsItsColourToSurfacesThatTakeIt) {
    Renderer& r = renderer(1);
    struct Case {
        bool takesLights;
        float radius;
        bool reddened;
    };
    for (const Case& c : {Case{true, 50.0f, true}, Case{false, 50.0f, false}, Case{true, 5.0f, false}}) {
        SCOPED_TRACE(std::to_string(c.takesLights) + " " + std::to_string(c.radius));
        WallScene wall;
        wall.scene.batches[0].pointLightNoFog = c.takesLights;
        r.dlights = {Renderer::DLight{90.0f, 0.0f, 0.0f, c.radius, 1.0f, 0.0f, 0.0f}};
        const Pixel p = at(capture(r, wall.scene, Camera{}), 16, 16);
        r.dlights.clear();
        EXPECT_EQ(p[1], p[2]);  // the fixed light is grey
        if (c.reddened)
            EXPECT_GT(p[0], p[1] + 60);
        else
            EXPECT_EQ(p[0], p[1]);
    }
}

TEST(Frame, SkyCubeShowsTheFaceOfTheViewDirection) {
    Renderer& r = renderer(1);
    WallScene wall(100.0f, kKindSky);
    TextureDesc desc;
    desc.kind = TextureKind::Cube;
    desc.width = desc.height = 4;
    desc.layers = 6;
    wall.scene.skyCube = createTexture(desc);
    const std::array<std::array<uint8_t, 3>, 6> faces = {
        {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}}};
    for (int face = 0; face < 6; ++face) {
        std::vector<uint8_t> texels;
        for (int i = 0; i < 16; ++i)
            texels.insert(texels.end(), {faces[face][0], faces[face][1], faces[face][2], 255});
        uploadTexture(wall.scene.skyCube, 0, face, texels.data(), texels.size());
    }
    EXPECT_EQ(at(capture(r, wall.scene, Camera{}), 16, 16), (Pixel{255, 0, 0, 255}));  // +X
    // The same wall laid flat overhead, seen looking up.
    WallScene roof(100.0f, kKindSky);
    std::swap(roof.scene.skyCube, wall.scene.skyCube);
    const std::vector<GpuVertex> overhead = {vertex(20, 20, 100), vertex(20, -20, 100), vertex(-20, -20, 100),
                                             vertex(-20, 20, 100)};
    uploadBuffer(roof.scene.vertexBuffer, 0, overhead.data(), overhead.size() * sizeof(GpuVertex));
    Camera up;
    up.pitch = -89.0f;  // straight up the camera has no right vector
    EXPECT_EQ(at(capture(r, roof.scene, up), 16, 16), (Pixel{0, 255, 255, 255}));  // +Z
}

TEST(Frame, CaptureOfAnEmptyOrOversizedViewFailsAsScreenshotResources) {
    Renderer& r = renderer(1);
    WallScene wall;
    const unsigned largest = unsigned(tlm::test::sharedGpuDevice().caps.maxTextureSize);
    for (const auto& size : {std::pair{0u, 16u}, std::pair{16u, 0u}, std::pair{largest + 1, 16u}}) {
        const std::string error =
            tlm::test::errorOf([&] { capture(r, wall.scene, Camera{}, {}, size.first, size.second); });
        EXPECT_EQ(error.rfind("screenshot resources: ", 0), 0u) << error;
    }
}

TEST(Frame, ZeroSizeDrawLeavesTheTargetAlone) {
    Renderer& r = renderer(1);
    WallScene wall;
    RenderTarget target = createRenderTarget(4, 4, false);
    bindRenderTarget(target);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    r.current.reset();
    r.draw(target, 0, 4, wall.scene, Camera{}, {}, {}, 0.0f);
    r.draw(target, 4, 0, wall.scene, Camera{}, {}, {}, 0.0f);
    const auto rgba = readbackRgba(target);
    releaseRenderTarget(target);
    EXPECT_EQ(at(rgba, 1, 1, 4), (Pixel{0, 255, 0, 255}));
}

// The demo map from its first spawn point, drawn by a program of its own; the picture stays
// in the build folder.
TEST(Frame, DemoMapFirstPicture) {
    const std::string picture = std::string(TLM_TEST_BIN_DIR) + "/demo_shot.png";
    const auto run = tlm::test::runChild({std::string(TLM_TEST_BIN_DIR) + "/demo_shot_prog", picture});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("wrote " + picture + "\n"), std::string::npos) << run.out;
    const auto check = tlm::test::runPngCheck(
        picture, {"--size", "320x240", "--not-black",
                  "--rect", "0,0,320,50:150,180,215:45",           // sky, or the clear colour
                  "--rect", "18,134,28,14:70,50,30:25",            // the crate on the left, lit
                  "--differ", "282,158,6,4:282,176,6,4:30",        // the floor's checker
                  "--differ", "10,90,100,30:282,150,36,60:20",     // walls against the floor
                  "--rect", "300,220,18,18:255,0,255,255:2"});     // the corner quad
    EXPECT_EQ(check.exitCode, 0) << check.err;
}

}  // namespace frame_gputest
