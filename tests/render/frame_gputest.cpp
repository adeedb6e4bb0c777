// Whole frames drawn through Renderer::draw into small targets and read back.

#include "game/world/fog_command.hpp"
#include "render/capture.hpp"
#include "render/renderer.hpp"
#include "render/scene.hpp"
#include "support/client/gpu_fixture.hpp"
#include "support/child_process.hpp"
#include "support/errors.hpp"
#include "support/png_check.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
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
    it->second.feedback = false;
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

// A cube of one colour per face: +X red, -X green, +Y blue, -Y yellow, +Z cyan, -Z magenta.
GpuTexture faceCube() {
    TextureDesc desc;
    desc.kind = TextureKind::Cube;
    desc.width = desc.height = 4;
    desc.layers = 6;
    GpuTexture cube = createTexture(desc);
    const std::array<std::array<uint8_t, 3>, 6> faces = {
        {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}}};
    for (int face = 0; face < 6; ++face) {
        std::vector<uint8_t> texels;
        for (int i = 0; i < 16; ++i)
            texels.insert(texels.end(), {faces[face][0], faces[face][1], faces[face][2], 255});
        uploadTexture(cube, 0, face, texels.data(), texels.size());
    }
    return cube;
}

TEST(Frame, SkyCubeShowsTheFaceOfTheViewDirection) {
    Renderer& r = renderer(1);
    WallScene wall(100.0f, kKindSky);
    wall.scene.skyCube = faceCube();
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

// The sky is drawn before the sorted list at its own surfaces' depth, writing none: a sky
// surface nearer than the near plane is clipped away, and the frame is the frame without it
// (the clear colour, which the glow tints with the sky cube), with and without samples.
TEST(Frame, ASkySurfaceNearerThanTheNearPlaneIsNotDrawn) {
    const Pixel red{255, 0, 0, 255};
    for (int samples : {1, 4}) {
        SCOPED_TRACE(samples);
        Renderer& r = renderer(samples);
        WallScene empty(100.0f, kKindSky);
        empty.scene.batches.clear();
        empty.scene.skyCube = faceCube();
        const Pixel none = at(capture(r, empty.scene, Camera{}), 16, 16);
        EXPECT_NE(none, red);
        for (const auto& [distance, want] : {std::pair{100.0f, red}, std::pair{5.0f, red}, std::pair{3.0f, none}}) {
            SCOPED_TRACE(distance);
            WallScene sky(distance, kKindSky);
            sky.scene.skyCube = faceCube();
            EXPECT_EQ(at(capture(r, sky.scene, Camera{}), 16, 16), want);
        }
    }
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

TEST(Frame, FeedbackKeepsThePreviousFrameForTheBlendTime) {
    Renderer& r = renderer(1);
    r.fullbright = true;
    WallScene wall;
    Camera away;
    away.yaw = 180.0f;
    r.feedback = true;
    r.feedbackBlendMs = 1000;
    r.frameMs = 0;
    // The first frame has no trail; the second, looking away, still shows the wall at 99 %.
    EXPECT_EQ(at(capture(r, wall.scene, Camera{}), 16, 16), (Pixel{255, 255, 255, 255}));
    const Pixel trail = at(capture(r, wall.scene, away), 16, 16);
    EXPECT_NEAR(trail[0], 254, 2);
    EXPECT_NEAR(trail[2], 254, 2);
    // Past the blend time the frame still goes through the feedback target, with no trail.
    r.frameMs = 1000;
    capture(r, wall.scene, Camera{});
    EXPECT_EQ(at(capture(r, wall.scene, away), 16, 16), kClear);
    // Switching feedback off drops the stored frame: on again, the first frame has no trail.
    r.frameMs = 0;
    capture(r, wall.scene, Camera{});
    r.feedback = false;
    capture(r, wall.scene, Camera{});
    r.feedback = true;
    EXPECT_EQ(at(capture(r, wall.scene, away), 16, 16), kClear);
    r.feedback = false;
}

// Gives the wall of `wall` one grey; fullbright it shows that grey.
void paintWall(WallScene& wall, uint8_t grey) {
    std::vector<GpuVertex> vertices = {vertex(100, 20, 20), vertex(100, -20, 20), vertex(100, -20, -20),
                                       vertex(100, 20, -20)};
    for (GpuVertex& v : vertices)
        v.color = {grey, grey, grey, 255};
    uploadBuffer(wall.scene.vertexBuffer, 0, vertices.data(), vertices.size() * sizeof(GpuVertex));
}

// The first column of the middle row with the wall's exact colour.
unsigned leftEdge(const std::vector<uint8_t>& rgba, unsigned size, uint8_t grey) {
    unsigned x = 0;
    while (x < size && at(rgba, x, size / 2, size) != Pixel{grey, grey, grey, 255})
        ++x;
    return x;
}

TEST(Frame, ScreenBlurSoftensEdgesAndKeepsTheOverlaySharp) {
    Renderer& r = renderer(1);
    r.fullbright = true;
    WallScene wall(100.0f);
    paintWall(wall, 128);  // below the glow's cutoff
    const std::vector<Quad2D> quads = {quad(0, 0, 4, 4, {255, 0, 0, 255})};
    const auto sharp = capture(r, wall.scene, Camera{}, quads, 64, 64);
    const auto blurred = captureRgba(tlm::test::sharedGpuDevice(), r, wall.scene, Camera{}, 64, 64, {}, 45.0f, quads);
    const unsigned edge = leftEdge(sharp, 64, 128);
    ASSERT_GT(edge, 2u);
    ASSERT_LT(edge, 32u);
    EXPECT_EQ(at(sharp, edge - 2, 32, 64), kClear);
    EXPECT_LT(at(blurred, edge - 2, 32, 64)[2], kClear[2] - 10) << "the wall bleeds over its edge";
    EXPECT_GT(at(blurred, edge + 1, 32, 64)[2], 128 + 10) << "the clear colour bleeds into the wall";
    EXPECT_EQ(at(blurred, 1, 1, 64), (Pixel{255, 0, 0, 255})) << "the overlay comes after the blur";
}

TEST(Frame, GlowBloomsAroundBrightSurfacesOnly) {
    Renderer& r = renderer(1);
    r.fullbright = true;
    WallScene wall(100.0f);
    paintWall(wall, 128);
    const auto dim = capture(r, wall.scene, Camera{}, {}, 480, 480);
    paintWall(wall, 255);
    const auto bright = capture(r, wall.scene, Camera{}, {}, 480, 480);
    const unsigned edge = leftEdge(dim, 480, 128);
    ASSERT_GT(edge, 20u);
    ASSERT_LT(edge, 240u);
    EXPECT_EQ(at(dim, edge - 6, 240, 480), kClear) << "grey stays under the cutoff";
    EXPECT_GT(at(bright, edge - 6, 240, 480)[0], kClear[0] + 8) << "white glows past its edge";
    EXPECT_EQ(at(bright, 2, 2, 480), kClear);
    EXPECT_EQ(at(bright, 240, 240, 480), (Pixel{255, 255, 255, 255}));
}

// A target larger than the frame takes the scene through the scene colour target; the
// frame's corner of it matches a target of the frame's size, with samples, glow and blur.
TEST(Frame, ALargerTargetGetsTheSamePictureInItsCorner) {
    constexpr unsigned kWidth = 64, kHeight = 48, kBig = 80;
    for (int samples : {1, 4}) {
        for (float blur : {0.0f, 45.0f}) {
            SCOPED_TRACE(std::to_string(samples) + " samples, blur " + std::to_string(blur));
            Renderer& r = renderer(samples);
            r.fullbright = true;
            WallScene wall;
            paintWall(wall, 255);
            const std::vector<Quad2D> quads = {quad(0, 0, 9, 7, {255, 0, 0, 200})};
            const auto exact =
                captureRgba(tlm::test::sharedGpuDevice(), r, wall.scene, Camera{}, kWidth, kHeight, {}, blur, quads);
            EXPECT_FALSE(r.sceneTarget) << "a target of the frame's size takes the scene itself";
            RenderTarget big = createRenderTarget(int(kBig), int(kBig), false);
            r.draw(big, kWidth, kHeight, wall.scene, Camera{}, {}, quads, blur);
            const auto large = readbackRgba(big);
            releaseRenderTarget(big);
            EXPECT_TRUE(r.sceneTarget);
            // The frame sits at the bottom left of the larger target; rows are read from the top.
            int differing = 0;
            for (unsigned y = 0; y < kHeight; ++y)
                for (unsigned x = 0; x < kWidth; ++x)
                    differing += at(large, x, y + kBig - kHeight, kBig) != at(exact, x, y, kWidth);
            EXPECT_EQ(differing, 0);
            if (blur == 0.0f)
                EXPECT_EQ(at(exact, 32, 24, kWidth), (Pixel{255, 255, 255, 255}));
        }
    }
}

TEST(Frame, FogFromTheWorldsCommandReachesTheFrame) {
    Renderer& r = renderer(1);
    tlm::game::FogState fog;
    tlm::game::runFogCommand(fog, "0 50 1 0 0 1 0", 0);  // setcullfog(0, 50, 0, 0, 1, 0)
    r.setFog(fog.consts(0));
    WallScene far(100.0f);
    const Pixel fogged = at(capture(r, far.scene, Camera{}), 16, 16);
    r.setFog(tlm::game::FogState{}.consts(0));
    EXPECT_EQ(fogged, (Pixel{0, 0, 255, 255}));
    EXPECT_FALSE(r.fogOn);
}

// A 1 x 1 texture (a cube of one colour for six layers) holding `texel` in every layer.
GpuTexture solid(TextureKind kind, TextureFormat format, int layers, std::vector<uint8_t> texel) {
    TextureDesc desc;
    desc.kind = kind;
    desc.format = format;
    desc.layers = layers;
    GpuTexture texture = createTexture(desc);
    for (int layer = 0; layer < layers; ++layer)
        uploadTexture(texture, 0, layer, texel.data(), texel.size());
    return texture;
}

TEST(Frame, SpecularWorldBatchesLightWithTheSunsHighlight) {
    Renderer& r = renderer(1);
    WallScene wall;
    Scene& scene = wall.scene;
    // A lightmap that gives nothing, so only the specular term shows: 0.3 of the sun in shadow
    // times a full specular map, a full power table and the colour scale 1.
    scene.lightmaps.emplace_back(solid(TextureKind::Array2D, TextureFormat::Rgba8, 3, {0, 0, 0, 0}),
                                 solid(TextureKind::Tex2D, TextureFormat::R8, 1, {0}));
    scene.specularity = solid(TextureKind::Tex2D, TextureFormat::R8, 1, {255});
    scene.lightmapWeights = solid(TextureKind::Tex2D, TextureFormat::Rgba8, 1, {255, 0, 0, 0});
    const std::vector<GpuTangentFrame> frames(4, GpuTangentFrame{{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}});
    scene.tangentBuffer = createBuffer(BufferKind::Vertex, frames.size() * sizeof(GpuTangentFrame), frames.data());
    Batch& batch = scene.batches[0];
    batch.lightmap = 0;
    EXPECT_EQ(at(capture(r, scene, Camera{}), 16, 16), (Pixel{0, 0, 0, 255})) << "the lightmap alone is black";
    batch.specularMap = 0;
    batch.specNormalMap = 0;
    const Pixel lit = at(capture(r, scene, Camera{}), 16, 16);
    EXPECT_NEAR(lit[0], 77, 1);
    EXPECT_EQ(lit[0], lit[2]);
}

TEST(Frame, WaterReflectsItsEnvironmentOnceItHasAHeightMap) {
    Renderer& r = renderer(1);
    WallScene wall(100.0f, kKindWater);
    WaterMat water;
    water.envCube = solid(TextureKind::Cube, TextureFormat::Rgba8, 6, {0, 255, 0, 255});
    wall.scene.waterMats.push_back(water);
    EXPECT_EQ(at(capture(r, wall.scene, Camera{}), 16, 16), kClear) << "no height map yet: skipped";
    wall.scene.waterMats[0].heightMap = solid(TextureKind::Tex2D, TextureFormat::R8, 1, {128});
    EXPECT_EQ(at(capture(r, wall.scene, Camera{}), 16, 16), (Pixel{0, 255, 0, 255}));
}

// The frame's two paths, each in a process of its own so the once-read switches take the
// given environment: one run per environment draws `scene` once per sample count into the
// picture beside it. The runs go side by side.
struct PostRun {
    std::map<std::string, std::string> env;
    std::vector<std::pair<int, std::string>> draws;  // sample count, picture
};

std::vector<tlm::test::ChildResult> drawInChildren(const std::string& scene, const std::vector<PostRun>& runs) {
    std::vector<std::unique_ptr<tlm::test::RunningChild>> children;
    tlm::test::ChildOptions options;
    // Generous: side by side on a loaded machine each run starts GL slowly.
    options.timeout = std::chrono::milliseconds(90000);
    for (const PostRun& run : runs) {
        std::vector<std::string> argv = {std::string(TLM_TEST_BIN_DIR) + "/frame_post_prog", scene};
        for (const auto& [samples, picture] : run.draws) {
            argv.push_back(std::to_string(samples));
            argv.push_back(picture);
        }
        options.setEnv = run.env;
        options.unsetEnv.clear();
        for (const char* name : {"TLM_NO_GLOW", "TLM_NO_POSTSUN"})
            if (!run.env.count(name))
                options.unsetEnv.push_back(name);
        children.push_back(std::make_unique<tlm::test::RunningChild>(argv, options));
    }
    std::vector<tlm::test::ChildResult> results;
    for (auto& child : children)
        results.push_back(child->finish(options.timeout));
    return results;
}

std::string postPicture(const std::string& name) { return std::string(TLM_TEST_BIN_DIR) + "/frame_post_" + name + ".png"; }

TEST(Frame, WithoutGlowBlurFeedbackOrSamplesTheFrameGoesStraightAndThePostPathMatchesIt) {
    struct Case {
        size_t run;
        int samples;
        const char* post;
    };
    // One run per environment: the default one draws both sample counts.
    const std::vector<PostRun> runs = {{{{"TLM_NO_GLOW", ""}}, {{1, postPicture("no1")}}},
                                       {{}, {{4, postPicture("yes4")}, {1, postPicture("yes1")}}}};
    const std::vector<Case> cases = {{0, 1, "no"}, {1, 4, "yes"}, {1, 1, "yes"}};
    const auto results = drawInChildren("wall", runs);
    std::vector<tlm::test::PngCheck> checks;
    for (const Case& c : cases) {
        const std::string picture = postPicture(c.post + std::to_string(c.samples));
        SCOPED_TRACE(picture);
        const auto& run = results[c.run];
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("wrote " + picture + "\npost targets: " + c.post + "\n"), std::string::npos) << run.out;
        checks.push_back({picture, {"--size", "64x64",
                                    "--rect", "24,24,16,16:128,128,128,255:1",    // the wall
                                    "--rect", "56,0,8,8:140,166,199,255:1",       // the clear colour
                                    "--rect", "0,0,8,8:0,255,0,255:1",            // the overlay quad
                                    "--differ", "8,8,4,4:24,24,4,4:20"}});
    }
    const auto checked = tlm::test::runPngChecks(checks);
    for (size_t i = 0; i < checked.size(); ++i) {
        SCOPED_TRACE(checks[i].image.string());
        EXPECT_EQ(checked[i].exitCode, 0) << checked[i].err;
    }
}

// `scene` drawn as it is and with TLM_NO_POSTSUN, side by side; each picture is checked with
// the png_check arguments of its environment.
void expectWithAndWithoutPostSun(const std::string& scene, const std::array<std::vector<std::string>, 2>& checks) {
    const std::vector<PostRun> runs = {{{}, {{1, postPicture(scene + "0")}}},
                                       {{{"TLM_NO_POSTSUN", "1"}}, {{1, postPicture(scene + "1")}}}};
    const auto results = drawInChildren(scene, runs);
    std::vector<tlm::test::PngCheck> pictures;
    for (size_t i = 0; i < runs.size(); ++i) {
        const std::string& picture = runs[i].draws[0].second;
        SCOPED_TRACE(picture);
        ASSERT_EQ(results[i].exitCode, 0) << results[i].err;
        pictures.push_back({picture, checks[i]});
    }
    const auto checked = tlm::test::runPngChecks(pictures);
    for (size_t i = 0; i < checked.size(); ++i) {
        SCOPED_TRACE(pictures[i].image.string());
        EXPECT_EQ(checked[i].exitCode, 0) << checked[i].err;
    }
}

TEST(Frame, FeatheredSpriteFadesAtTheWallUnlessThePostSunCopyIsOff) {
    // The sprite's half of the wall, then the other half.
    const auto checks = [](const std::string& left) -> std::vector<std::string> {
        return {"--rect", "20,28,8,8:" + left + ":12", "--rect", "36,28,8,8:128,128,128:1"};
    };
    expectWithAndWithoutPostSun("sprite", {checks("128,128,128"), checks("255,0,0")});
}

TEST(Frame, OutdoorFeatheredSpriteFadesUnderTheOutdoorMapsRoof) {
    // Roofed on the left: the wall shows through; open on the right: the sprite.
    const std::vector<std::string> outdoor = {"--rect", "12,28,8,8:128,128,128:12", "--rect", "44,28,8,8:255,0,0:12"};
    const std::vector<std::string> lit = {"--rect", "12,28,8,8:255,0,0:12", "--rect", "44,28,8,8:255,0,0:12"};
    expectWithAndWithoutPostSun("outdoor", {outdoor, lit});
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

TEST(Frame, DistortionPullsThePostSunCopyAndIsLeftOutWithoutIt) {
    // Left of the wall, then the right half, untouched.
    const auto checks = [](const std::string& left) -> std::vector<std::string> {
        return {"--rect", "0,28,4,8:" + left + ":3", "--rect", "56,28,8,8:140,166,199:1"};
    };
    expectWithAndWithoutPostSun("distort", {checks("128,128,128"), checks("140,166,199")});
}

TEST(Frame, ThePostSunCopyIsMadeOnlyForAReaderThatCouldTellItFromTheFinishedScene) {
    struct Case {
        const char* scene;
        const char* copy;
    };
    // Drawn over the first pass: a feathered sprite and a light only blend, the glow's mask
    // reads the scene's alpha alike; distortion reads the copy's colour; an unblended effect
    // surface may lower the alpha the glow reads.
    const std::vector<Case> cases = {{"wall", "no"}, {"sprite", "no"}, {"lit", "no"}, {"distort", "yes"}, {"unblended", "yes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        const std::string picture = postPicture(std::string("copy_") + c.scene);
        const auto results = drawInChildren(c.scene, {{{}, {{4, picture}}}});
        ASSERT_EQ(results[0].exitCode, 0) << results[0].err;
        EXPECT_NE(results[0].out.find("post targets: yes\npost-sun copy: " + std::string(c.copy) + "\n"),
                  std::string::npos)
            << results[0].out;
    }
}

// A rectangle a pixel inside the quad printed as "NAME: L,T,R,B" by the demo program, for png_check.
std::string insideQuad(const std::string& out, const std::string& name) {
    const std::size_t at = out.find(name + ": ");
    if (at == std::string::npos)
        return "";
    double l = 0, t = 0, r = 0, b = 0;
    if (std::sscanf(out.c_str() + at + name.size() + 2, "%lf,%lf,%lf,%lf", &l, &t, &r, &b) != 4)
        return "";
    const int x0 = int(std::ceil(l)) + 1, y0 = int(std::ceil(t)) + 1;
    const int x1 = int(std::floor(r)) - 1, y1 = int(std::floor(b)) - 1;
    if (x1 <= x0 || y1 <= y0)
        return "";
    return std::to_string(x0) + "," + std::to_string(y0) + "," + std::to_string(x1 - x0) + "," + std::to_string(y1 - y0);
}

// The demo map with a HUD frame of the HUD pass drawn over it through the frame's overlay.
TEST(Frame, DemoMapWithAHudFrame) {
    const std::string picture = std::string(TLM_TEST_BIN_DIR) + "/demo_hud_shot.png";
    const auto run = tlm::test::runChild({std::string(TLM_TEST_BIN_DIR) + "/demo_shot_prog", picture, "--hud"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string banner = insideQuad(run.out, "banner");
    const std::string fps = insideQuad(run.out, "fps");
    ASSERT_FALSE(banner.empty()) << run.out;
    ASSERT_FALSE(fps.empty()) << run.out;
    const auto check = tlm::test::runPngCheck(
        picture, {"--size", "640x480", "--not-black",
                  "--rect", banner + ":255,230,120,255:2",             // a glyph of the banner
                  "--rect", fps + ":255,255,0,255:2",                  // a glyph of the frame counter
                  "--rect", "0,0,640,60:150,180,215:50",               // sky above the HUD
                  "--differ", banner + ":36,268,20,20:30",             // the banner against the crate
                  "--rect", "620,460,18,18:255,0,255,255:2"});         // the corner quad
    EXPECT_EQ(check.exitCode, 0) << check.err;
}

}  // namespace frame_gputest

