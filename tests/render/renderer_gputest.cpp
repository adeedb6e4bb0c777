// The renderer on the shared GL context: init, its programs and states, and the drawing
// conventions read back from small targets.

#include "render/renderer.hpp"
#include "render/post_chain.hpp"

#include "assets/lightgrid.hpp"
#include "assets/material.hpp"
#include "support/client/gpu_fixture.hpp"

#include <epoxy/gl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace renderer_gputest {

using namespace tlm::render;
using namespace tlm::platform;

// The side in pixels of every readback target. Pixel 16 is the first one past the middle, and its
// centre lies 1/32 to the right of the centre in clip space.
constexpr int kSize = 32;

// One renderer for the file, built as the client builds it with r_aasamples "8".
Renderer& shared() {
    // Built on the first call, which also brings up the shared GL context through sharedGpuDevice.
    // It is kept for the whole process, so every test here draws with the same programs, pipelines
    // and samplers.
    static Renderer renderer = [] {
        Renderer r;
        // The test at the sample-count check shows how this request resolves on the device: eight
        // asked, four given.
        r.init(tlm::test::sharedGpuDevice(), TextureFormat::Rgba8, readMsaaSetting({{"r_aasamples", "8"}}));
        return r;
    }();
    return renderer;
}

// An opaque white vertex, so a fullbright draw shows exactly 255 where it covers.
GpuVertex vertex(float x, float y, float z, std::array<float, 3> normal = {0.0f, 0.0f, 1.0f}) {
    GpuVertex v;
    v.position = {x, y, z};
    v.normal = normal;
    v.color = {255, 255, 255, 255};
    return v;
}

// Two triangles over the rectangle from (x0, y0) to (x1, y1) at depth z, clockwise on screen.
void addQuad(std::vector<GpuVertex>& out, float x0, float y0, float x1, float y1, float z,
             std::array<float, 3> normal = {0.0f, 0.0f, 1.0f}) {
    // The top edge uses y1, so the order tl, tr, br and then tl, br, bl runs clockwise with y up.
    const GpuVertex tl = vertex(x0, y1, z, normal), tr = vertex(x1, y1, z, normal), br = vertex(x1, y0, z, normal),
                    bl = vertex(x0, y0, z, normal);
    out.insert(out.end(), {tl, tr, br, tl, br, bl});
}

// Owns a kSize-square colour target with depth. The constructor binds and clears it; the
// destructor returns to the default framebuffer before releasing it.
struct Target {
    RenderTarget target;
    explicit Target(std::array<float, 4> clear = {0.0f, 0.0f, 0.0f, 1.0f}) {
        // Calls shared() first so the context exists before any of the GL calls below.
        shared();  // the context first
        target = createRenderTarget(kSize, kSize, true);
        bindRenderTarget(target);
        // glClear honours the depth and colour write masks, and an earlier pipeline may have left
        // them off; setting both on makes the clear reach every channel and the depth.
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Drops the renderer's record of the current state, so the next applyPipeline does not
        // lean on a record that the raw GL calls here have made stale.
        shared().current.reset();
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    ~Target() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        releaseRenderTarget(target);
    }
    // Reads back the whole target on every call. Pixel (x, y) starts at byte (y * 32 + x) * 4; for
    // example (2, 3) reads bytes 104 to 107.
    std::array<int, 4> pixel(int x, int y) const {  // from the top left
        const std::vector<uint8_t> rgba = readbackRgba(target);
        const std::size_t at = (std::size_t(y) * kSize + std::size_t(x)) * 4;
        return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
    }
};

// A 1 x 1 white texture, bound when a draw names none, so sampling it leaves the colour unchanged.
struct White {
    GpuTexture texture = createTexture({});
    White() {
        const uint8_t bytes[] = {255, 255, 255, 255};
        uploadTexture(texture, 0, 0, bytes, 4);
    }
    ~White() { releaseTexture(texture); }
};

// params.y carries the lighting mode, here kLightFixed; the other tests read 255 wherever a white
// vertex covers a pixel.
FragmentUniforms fullbright() {
    FragmentUniforms f;
    f.params = {0.0f, float(kLightFixed), 1.0f, 1.0f};
    return f;
}

// Texture unit 0 of a draw: white unless given.
struct Unit0 {
    // A texture of 0 means the draw binds its own White instead.
    GLenum target = GL_TEXTURE_2D;
    GLuint texture = 0;
};

// Draws `vertices` with `state` and the given blocks (vs_main's and fs_main's layout).
template <typename Fragment = FragmentUniforms>
void drawMain(const PipelineState& state, const std::vector<GpuVertex>& vertices, const VertexUniforms& vu,
              const Fragment& fu, Unit0 unit = {}, const GameTimeUniforms& time = {}) {
    // The order here is pipeline, then vertex streams, then the three uniform blocks, then the
    // texture and sampler. The vertex buffer and the white texture live only for this one draw and
    // are released when it returns.
    Renderer& r = shared();
    White white;
    GpuBuffer buffer = createBuffer(BufferKind::Vertex, vertices.size() * sizeof(GpuVertex), vertices.data());
    r.applyPipeline(state);
    r.bindVertexStreams(buffer);
    r.pushUniforms(UniformSlot::Vertex, &vu, sizeof vu);
    r.pushUniforms(UniformSlot::GameTime, &time, sizeof time);
    r.pushUniforms(UniformSlot::Fragment, &fu, sizeof fu);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(unit.target, unit.texture ? unit.texture : white.texture.id);
    // Nearest filtering with clamping keeps texel values unblended. The sampler is unbound
    // afterwards so later raw texture binds do not inherit it.
    glBindSampler(0, r.nearestClampSampler);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size()));
    glBindSampler(0, 0);
    releaseBuffer(buffer);
}

// Linked programs go into a set, so a count equal to the table size means every entry is a linked
// program and no two entries share one.
TEST(Renderer, InitLinksEveryProgramOfTheTable) {
    Renderer renderer;
    renderer.init(tlm::test::sharedGpuDevice(), TextureFormat::Rgba8, 1);
    std::set<uint32_t> linked;
    for (uint32_t program : renderer.programs) {
        GLint ok = 0;
        if (program && glIsProgram(program))
            glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok)
            linked.insert(program);
    }
    EXPECT_EQ(linked.size(), renderer.programs.size());
    EXPECT_EQ(renderer.programs.size(), std::size_t(kProgramCount));
    renderer.release();
    // After release, no program that had linked still exists as a GL program.
    for (uint32_t program : linked)
        EXPECT_FALSE(glIsProgram(program));
    // This renderer's init and release moved GL state behind the shared renderer's back, so its
    // record is cleared.
    shared().current.reset();
}

TEST(Renderer, EveryProgramLinksWithBlocksOfTheRecordSizes) {
    Renderer& r = shared();
    // Rebuilds the table in program id order: the descriptions of programDescs, then the glow blur
    // for 1 to 8 taps, then fs_main without fog for each lighting mode, without the detail map
    // first. The index checks below compare each entry with programDesc of the same id.
    std::vector<ProgramDesc> descs = programDescs();
    for (int taps = 1; taps <= 8; ++taps)
        descs.push_back(glowBlurDesc(taps));
    for (const bool detail : {false, true})
        for (int mode = kLightFixed; mode <= kLightMultiplyFog; ++mode)
            descs.push_back(mainNoFogDesc(mode, detail));
    ASSERT_EQ(descs.size(), std::size_t(kProgramCount));
    for (std::size_t i = 0; i < descs.size(); ++i) {
        EXPECT_EQ(int(descs[i].id), int(i));
        EXPECT_STREQ(programDesc(ProgramId(i)).fragmentEntry, descs[i].fragmentEntry) << i;
        EXPECT_EQ(programDesc(ProgramId(i)).defines, descs[i].defines) << i;
        GLint linked = 0;
        glGetProgramiv(r.program(descs[i].id), GL_LINK_STATUS, &linked);
        EXPECT_TRUE(linked) << descs[i].fragmentEntry;
    }
    // For each block, the size GL reports must equal the size of its C++ struct, so the bytes
    // pushUniforms sends match the shader's layout.
    const struct {
        ProgramId program;
        const char* name;
        std::size_t size;
    } blocks[] = {
        {ProgramId::Main, "VertexUniforms", sizeof(VertexUniforms)},
        {ProgramId::Main, "GameTime", sizeof(GameTimeUniforms)},
        {ProgramId::Main, "FragmentUniforms", sizeof(FragmentUniforms)},
        {ProgramId::Specular, "SpecVertexUniforms", sizeof(SpecVertexUniforms)},
        {ProgramId::Feather, "EffectVertexUniforms", sizeof(EffectVertexUniforms)},
        {ProgramId::Distort, "EffectVertexUniforms", sizeof(EffectVertexUniforms)},
        {ProgramId::Dlight, "DlightUniforms", sizeof(DlightUniforms)},
        {ProgramId::Objective, "ObjectiveUniforms", sizeof(ObjectiveUniforms)},
        {ProgramId::Floatz, "FloatzUniforms", sizeof(FloatzUniforms)},
        {ProgramId::GlowSetup, "GlowUniforms", sizeof(GlowUniforms)},
        {ProgramId::GlowBlur, "FilterUniforms", sizeof(FilterUniforms)},
        {ProgramId::Gamma, "GammaUniforms", sizeof(GammaUniforms)},
        {ProgramId::Water, "FragmentUniforms", sizeof(FragmentUniforms)},
    };
    for (const auto& block : blocks) {
        const GLuint program = r.program(block.program);
        const GLuint index = glGetUniformBlockIndex(program, block.name);
        ASSERT_NE(index, GL_INVALID_INDEX) << block.name;
        GLint size = 0;
        glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        EXPECT_EQ(size, GLint(block.size)) << block.name;
    }
    // Every pipeline state of the table exists.
    EXPECT_EQ(r.specPipelines[1][4].program, ProgramId::Specular);
    EXPECT_EQ(r.specPipelines[1][4].streams, VertexStreams::Two);
    EXPECT_EQ(r.floatzPipelines[8].samples, 1);
    EXPECT_TRUE(r.floatzPipelines[8].floatTarget);
    EXPECT_EQ(r.copyPipeline.streams, VertexStreams::None);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(Renderer, EightRequestedSamplesGiveTheDevicesLargestAndOneGivesOne) {
    EXPECT_EQ(shared().msaa, 4);  // llvmpipe's largest
    EXPECT_EQ(shared().kindPipelines[0][0].samples, 4);
    // With four samples, kindPipelines[1][0] turns alpha-to-coverage on; the one-sample renderer
    // below leaves it off.
    EXPECT_TRUE(shared().kindPipelines[1][0].alphaToCoverage);
    Renderer single;
    single.init(tlm::test::sharedGpuDevice(), TextureFormat::Rgba8, readMsaaSetting({{"r_aasamples", "1"}}));
    EXPECT_EQ(single.msaa, 1);
    EXPECT_FALSE(single.kindPipelines[1][0].alphaToCoverage);
    single.release();
    shared().current.reset();
}

TEST(Renderer, BrokenEntryPointNamesItselfAndCarriesTheDriverLog) {
    tlm::test::sharedGpuDevice();
    // The appended entry is compiled only under TLM_FS_BROKEN, and it calls a function that does
    // not exist.
    const std::string source = std::string(kShaderSource) + "\n#ifdef TLM_FS_BROKEN\nvoid main() { noSuchFunction(); }\n#endif\n";
    const ProgramDesc broken{ProgramId::Sky, "vs_sky", "fs_broken", "sky shaders", "sky pipeline", {}};
    try {
        linkProgram(source, broken, false);
        FAIL() << "a broken entry point linked";
    } catch (const std::runtime_error& error) {
        // The message begins with the description's shader label and the entry's name, then
        // carries the driver's log, which names the missing function.
        EXPECT_THAT(error.what(), testing::StartsWith("sky shaders: fs_broken: "));
        EXPECT_THAT(error.what(), testing::HasSubstr("noSuchFunction"));
    }
}

// The shader text with one entry broken after `marker`: an #error line fails its compile; a
// main renamed compiles but fails the link.
std::string brokenSource(const std::string& marker, bool link) {
    // Throws when the marker is missing, so a renamed section in the shader text fails here and
    // not as a misleading pass.
    std::string source(kShaderSource);
    const std::size_t at = source.find(marker);
    if (at == std::string::npos)
        throw std::runtime_error("no " + marker + " in the shader text");
    if (!link)
        return source.insert(at + marker.size(), "#error entry broken\n");
    const std::size_t main = source.find("void main()", at);
    // Renames the first main after the marker; 11 is the length of "void main()". That stage still
    // compiles, but it has no main, so only the link fails. When no main follows the marker, find
    // gives npos and replace throws std::out_of_range.
    return source.replace(main, 11, "void notMain()");
}

// Every program is built by init, those a frame uses only sometimes (the blur of a fixed
// tap count, fs_main without fog) too: a broken one ends init with its family's text and
// leaves nothing built.
TEST(Renderer, ABrokenProgramEndsInitWithItsTextAndLeavesNothingBuilt) {
    // A failed compile is reported as "<family> shaders: <entry>: " and a failed link as "<family>
    // pipeline: <vertex entry> with <fragment entry>: ". The last marker breaks fs_main's fog-less
    // variant, whose message begins with the SDL call's name.
    auto& gpu = tlm::test::sharedGpuDevice();
    const struct {
        const char* marker;
        bool link;
        const char* text;
    } cases[] = {
        {"#ifdef TLM_FS_SPEC\n", false, "spec shaders: fs_spec: "},
        {"#ifdef TLM_FS_SPEC\n", true, "spec pipeline: vs_spec with fs_spec: "},
        {"#ifdef TLM_FS_DLIGHT\n", true, "dlight pipeline: vs_dlight with fs_dlight: "},
        {"#ifdef TLM_FS_GAMMA\n", false, "glow shaders: fs_gamma: "},
        {"#ifdef TLM_FS_GAMMA\n", true, "glow pipeline: vs_fs with fs_gamma: "},
        {"#ifdef TLM_BLUR_TAPS\n", false, "glow shaders: fs_glow_blur: "},
        {"#if defined(TLM_MAIN_FOG) && !TLM_MAIN_FOG\n", false, "SDL_CreateGPUShader: fs_main: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Renderer renderer;
        try {
            renderer.init(gpu, TextureFormat::Rgba8, 1, brokenSource(c.marker, c.link));
            ADD_FAILURE() << "init succeeded";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), testing::StartsWith(c.text));
            if (!c.link)
                EXPECT_THAT(error.what(), testing::HasSubstr("entry broken"));
        }
        // After the throw, init has undone everything: no device, no programs, no uniform ring,
        // vertex array or sampler, and no pending GL error.
        EXPECT_EQ(renderer.device, nullptr);
        for (uint32_t program : renderer.programs)
            EXPECT_EQ(program, 0u);
        EXPECT_EQ(renderer.uniformRing, 0u);
        EXPECT_EQ(renderer.oneStreamArray, 0u);
        EXPECT_EQ(renderer.trilinearSampler, 0u);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    shared().current.reset();
}

TEST(RendererReadback, BackCullingKeepsClockwiseTrianglesAndDropsTheirMirror) {
    Target t;
    std::vector<GpuVertex> v;
    // Left: clockwise on screen (y up). Right: the same triangle wound the other way.
    v.push_back(vertex(-0.9f, -0.5f, 0.5f));
    v.push_back(vertex(-0.5f, 0.5f, 0.5f));
    v.push_back(vertex(-0.1f, -0.5f, 0.5f));
    v.push_back(vertex(0.9f, -0.5f, 0.5f));
    v.push_back(vertex(0.5f, 0.5f, 0.5f));
    v.push_back(vertex(0.1f, -0.5f, 0.5f));
    // With back culling, the left triangle draws white and the right stays the clear black. Front
    // culling then draws the mirrored one.
    drawMain(shared().kindPipelines[0][kCullBack], v, {}, fullbright());
    // Pixel (8, 20) has its centre at clip (-0.47, -0.28), inside the left triangle. Pixel (24,
    // 20) has its centre at (0.53, -0.28), inside the right one.
    EXPECT_EQ(t.pixel(8, 20), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(t.pixel(24, 20), (std::array<int, 4>{0, 0, 0, 255}));
    drawMain(shared().kindPipelines[0][kCullFront], v, {}, fullbright());
    EXPECT_EQ(t.pixel(24, 20), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST(RendererReadback, TheNearerOfTwoQuadsWinsAndNothingNearerThanTheNearPlaneIsDrawn) {
    Camera camera;  // at the origin looking along +x, z up
    VertexUniforms vu;
    // The second argument is the near distance that the last draw below relies on.
    vu.viewProj = camera.viewProj(1.0f, 4.0f, false);
    FragmentUniforms fu = fullbright();
    // A quad facing the camera at distance x over the screen's left and right halves.
    auto quad = [](float x, float y0, float y1) {
        std::vector<GpuVertex> v;
        const GpuVertex a = vertex(x, y0, 50.0f), b = vertex(x, y1, 50.0f), c = vertex(x, y1, -50.0f),
                        d = vertex(x, y0, -50.0f);
        v.insert(v.end(), {a, b, c, a, c, d});
        return v;
    };
    // The two quads are drawn in both orders, so the result comes from the depth test and not from
    // draw order.
    for (bool nearFirst : {true, false}) {
        Target t;
        // Dark grey far quad over the whole view, then (or before) a white nearer one over
        // the left half (+y is left of the view).
        std::vector<GpuVertex> far = quad(200.0f, 500.0f, -500.0f), nearer = quad(100.0f, 500.0f, 0.0f);
        for (GpuVertex& g : far)
            g.color = {64, 64, 64, 255};
        const PipelineState& state = shared().kindPipelines[0][0];
        drawMain(state, nearFirst ? nearer : far, vu, fu);
        drawMain(state, nearFirst ? far : nearer, vu, fu);
        // Column 8 lies in the left half, which only the nearer white quad covers. Column 24 lies
        // in the right half, which only the far grey quad covers.
        EXPECT_EQ(t.pixel(8, 16)[0], 255) << nearFirst;
        EXPECT_EQ(t.pixel(24, 16)[0], 64) << nearFirst;
    }
    Target t;
    // At distance 3 this quad is nearer than the near plane at 4, so it is clipped whole and the
    // centre stays the clear black.
    drawMain(shared().kindPipelines[0][0], quad(3.0f, 5.0f, -5.0f), vu, fu);  // w 3 below zNear 4
    EXPECT_EQ(t.pixel(16, 16)[0], 0);
}

TEST(RendererReadback, ACopyKeepsATopLeftMarkerTopLeft) {
    Renderer& r = shared();
    // The source is cleared blue at alpha 0.5; a scissored clear then paints its top left 8 x 8
    // block red.
    Target source({0.0f, 0.0f, 1.0f, 0.5f});
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, kSize - 8, 8, 8);  // GL's rows run up: the top left
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    ASSERT_EQ(source.pixel(2, 2)[0], 255);

    Target copy;
    // The copy pipeline has no vertex streams and draws three vertices with no buffer bound.
    r.applyPipeline(r.copyPipeline);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source.target.color.id);
    glBindSampler(0, r.linearClampSampler);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindSampler(0, 0);
    // The red block is still at the top left, so the copy does not flip rows. Blue with alpha 0.5
    // comes out with alpha 255.
    EXPECT_EQ(copy.pixel(2, 2), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(copy.pixel(2, kSize - 3), (std::array<int, 4>{0, 0, 255, 255}));  // alpha made 1
    EXPECT_EQ(copy.pixel(kSize - 3, 2), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST(RendererReadback, EntityLightFromTheProbeMatchesTheLightGrid) {
    // Three colour channels of eight coefficients each, all from 0.1 to 0.9. For example, channel
    // 1 and coefficient 2 give (6 + 5) % 9 = 2, so 0.3.
    tlm::assets::LightGridCoeffs coeffs{};
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t i = 0; i < 8; ++i)
            coeffs[k][i] = 0.1f + 0.1f * float((i * 3 + k * 5) % 9);
    FragmentUniforms fu;
    fu.sunDirection = {0.0f, 0.0f, 1.0f, 1.0f};  // w: the probe
    fu.sunColor = {1.0f, 1.0f, 1.0f, 0.0f};
    fu.params = {0.0f, float(kLightEntity), 1.0f, 0.0f};
    fu.ambient = {0.9f, 0.9f, 0.9f, 0.0f};  // sun visibility 0
    // Each channel's eight coefficients fill two vec4s: probe[2k] holds coefficients 0 to 3 and
    // probe[2k + 1] holds 4 to 7.
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t half = 0; half < 2; ++half)
            for (std::size_t i = 0; i < 4; ++i)
                fu.probe[k * 2 + half][i] = coeffs[k][half * 4 + i];
    const std::array<float, 3> normals[] = {{0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f},
                                            {0.0f, 0.0f, -1.0f}, {0.48f, 0.6f, 0.64f}, {-0.6f, 0.0f, -0.8f}};
    for (const auto& n : normals) {
        Target t;
        std::vector<GpuVertex> v;
        addQuad(v, -1.0f, -1.0f, 1.0f, 1.0f, 0.5f, n);
        drawMain(shared().kindPipelines[0][0], v, {}, fu);
        const std::array<float, 3> expected = tlm::assets::LightGrid::evaluate(coeffs, n);
        const std::array<int, 4> got = t.pixel(16, 16);
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], std::min(1.0f, expected[c]) * 255.0f, 2.0f) << n[0] << "," << n[1] << "," << n[2];
    }
}

// Every face of the cube is green with alpha 10. The target was cleared to alpha 0.25, and 0.25 *
// 255 = 63.75 reads back as 64, so the sky writes the colour and leaves the target's alpha in
// place.
TEST(RendererReadback, TheSkyKeepsTheDestinationAlpha) {
    Renderer& r = shared();
    TextureDesc desc;
    desc.kind = TextureKind::Cube;
    desc.layers = 6;
    GpuTexture cube = createTexture(desc);
    const uint8_t green[] = {0, 200, 0, 10};
    for (int face = 0; face < 6; ++face)
        uploadTexture(cube, 0, face, green, 4);
    Target t({0.0f, 0.0f, 0.0f, 0.25f});
    std::vector<GpuVertex> v;
    addQuad(v, -1.0f, -1.0f, 1.0f, 1.0f, 0.5f);
    drawMain(r.skyPipeline, v, {}, FragmentUniforms{}, {GL_TEXTURE_CUBE_MAP, cube.id});
    EXPECT_EQ(t.pixel(16, 16), (std::array<int, 4>{0, 200, 0, 64}));
    releaseTexture(cube);
}

GLint samplerInt(GLuint sampler, GLenum name) {
    GLint value = 0;
    glGetSamplerParameteriv(sampler, name, &value);
    return value;
}

GLfloat samplerFloat(GLuint sampler, GLenum name) {
    GLfloat value = 0.0f;
    glGetSamplerParameterfv(sampler, name, &value);
    return value;
}

// Mode 2 gives GL_LINEAR_MIPMAP_NEAREST and mode 4 gives full trilinear. Changing the filter
// deletes every cached sampler and zeroes its entry, so the next matSampler builds a new one.
TEST(RendererSamplers, MaterialSamplersAreCachedUntilTheFilterChanges) {
    Renderer& r = shared();
    r.setTextureFilter(2, 8.0f);
    const GLuint before = r.matSampler(0x80);
    EXPECT_EQ(r.matSampler(0x00), before);  // the low seven bits pick the entry
    EXPECT_EQ(samplerInt(before, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);

    r.setTextureFilter(4, 16.0f);
    EXPECT_FALSE(glIsSampler(before));
    EXPECT_EQ(r.samplerCache[0], 0u);
    const GLuint trilinear = r.matSampler(0x00);
    EXPECT_EQ(samplerInt(trilinear, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(samplerInt(trilinear, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(samplerInt(trilinear, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(samplerFloat(trilinear, GL_TEXTURE_MAX_LOD), 1000.0f);
    // 16, or as much as the device allows (none on a software rasterizer).
    EXPECT_EQ(samplerFloat(trilinear, GL_TEXTURE_MAX_ANISOTROPY_EXT),
              std::min(16.0f, tlm::test::sharedGpuDevice().caps.maxAnisotropy));

    // Flags 0x72 give a sampler that clamps on all three axes and has a maximum level of detail of
    // 0, so only the base level is sampled.
    const GLuint clamped = r.matSampler(0x72);
    EXPECT_EQ(samplerInt(clamped, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(samplerInt(clamped, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(samplerInt(clamped, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(samplerInt(clamped, GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(samplerFloat(clamped, GL_TEXTURE_MAX_LOD), 0.0f);

    // Calling again with the same mode and anisotropy keeps the cache, so the same sampler name
    // comes back.
    r.setTextureFilter(4, 16.0f);  // unchanged: the cache stays
    EXPECT_TRUE(glIsSampler(clamped));
    EXPECT_EQ(r.matSampler(0x72), clamped);
}


// Compares the shader's flag wave with its CPU version at each time. The time passed to flagWave
// is the milliseconds modulo 10000, in seconds.
TEST(RendererReadback, TheFlagWaveMovesVerticesAsItsCpuTwin) {
    const struct {
        float u, v;
        int64_t ms;
    } cases[] = {{0.3f, 0.7f, 2345}, {0.9f, 0.1f, 8120}, {0.5f, 0.5f, 400}, {0.05f, 0.95f, 12999}};
    constexpr float kScale = 0.1f;  // offset scale: NDC units per unit of the wave
    for (const auto& c : cases) {
        // wave.y = kScale scales the wave in the shader as well, so both sides use the same
        // offset.
        const float offset = tlm::assets::flagWave(c.u, c.v, 1.0f, float(c.ms % 10000) * 0.001f)[0] * kScale;
        Target t;
        std::vector<GpuVertex> v;
        // The normal runs along screen x, so the test expects the first component of flagWave to
        // move the quad's left edge sideways.
        addQuad(v, -0.5f, -0.5f, 0.0f, 0.5f, 0.5f, {1.0f, 0.0f, 0.0f});  // normal along screen x
        for (GpuVertex& g : v) {
            g.uv = {c.u, c.v};
            g.wave = {1.0f, kScale};
            g.tangent = {0.0f, 1.0f, 0.0f};
            g.binormal = {0.0f, 0.0f, 1.0f};
        }
        drawMain(shared().kindPipelines[0][0], v, {}, fullbright(), {}, {tlm::assets::gameTimeConst(c.ms)});

        int left = -1;
        for (int x = 0; x < kSize && left < 0; ++x)
            if (t.pixel(x, kSize / 2)[0] == 255)
                left = x;
        // The first covered column is the first whose centre lies right of the shifted edge at
        // -0.5 + offset. With offset 0 this gives ceil(8 - 0.5) = 8, and column 8's centre,
        // -0.469, is just inside.
        const int expected = int(std::ceil((-0.5f + offset + 1.0f) * kSize / 2.0f - 0.5f));
        EXPECT_NEAR(left, expected, 1) << c.u << "," << c.v << " at " << c.ms << " ms, offset " << offset;
    }
}

TEST(RendererReadback, ImagesUploadedFromTheTopShowTheirFirstRowAtTheTop) {
    Renderer& r = shared();
    // An image two texels tall, one texel per row, uploaded red row first.
    GpuTexture image = createTexture({TextureKind::Tex2D, TextureFormat::Rgba8, 1, 2});
    const uint8_t rows[] = {255, 0, 0, 255, 0, 0, 255, 255};  // red row first, then blue
    uploadTexture(image, 0, 0, rows, sizeof rows);
    Target t;
    std::vector<GpuVertex> v;
    addQuad(v, -1.0f, -1.0f, 1.0f, 1.0f, 0.5f);
    // v = (1 - y) / 2, so the top of the screen samples v = 0, the first row uploaded.
    for (GpuVertex& g : v)  // uv (0, 0) at the top left of the screen
        g.uv = {(g.position[0] + 1.0f) / 2.0f, (1.0f - g.position[1]) / 2.0f};
    drawMain(r.kindPipelines[0][0], v, {}, fullbright(), {GL_TEXTURE_2D, image.id});
    EXPECT_EQ(t.pixel(16, 2), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(t.pixel(16, kSize - 3), (std::array<int, 4>{0, 0, 255, 255}));
    releaseTexture(image);
}

// A black surface with depth writes, then the dynamic-light pass over the same triangles. A light
// pixel that failed its depth test would leave the surface black.
TEST(RendererReadback, ALightPassOverASurfaceMeetsItsDepthEverywhere) {
    Renderer& r = shared();
    Camera camera;
    camera.yaw = 17.0f;
    camera.pitch = 9.0f;
    VertexUniforms vu;
    vu.viewProj = camera.viewProj(1.0f, 4.0f, false);
    // A turned, slanted surface in front of the camera, drawn black with depth writes.
    std::vector<GpuVertex> v;
    const GpuVertex a = vertex(120.0f, 90.0f, 60.0f), b = vertex(180.0f, -110.0f, 45.0f),
                    c = vertex(140.0f, -60.0f, -90.0f), d = vertex(90.0f, 70.0f, -70.0f);
    v.insert(v.end(), {a, b, c, a, c, d});
    for (GpuVertex& g : v)
        g.color = {0, 0, 0, 255};
    // A sheared, scaled model matrix with a translation. Both passes take the same vertex block,
    // so their depths can only meet if each transforms the vertices identically.
    vu.model = {0.9f, 0.1f, 0.0f, 0.0f, -0.1f, 0.9f, 0.2f, 0.0f, 0.0f, -0.2f, 1.1f, 0.0f, 3.3f, -7.1f, 1.7f, 1.0f};
    Target t({0.0f, 1.0f, 0.0f, 1.0f});
    drawMain(r.kindPipelines[0][kCullNone], v, vu, fullbright());

    // The dynamic-light pass over the same triangles, drawn solid red by its depth probe.
    DlightUniforms light;
    light.params = {0.0f, 1.0f, 0.0f, 0.0f};
    drawMain(r.dlightPipelines[kCullNone], v, vu, light);

    const std::vector<uint8_t> rgba = readbackRgba(t.target);
    int covered = 0, missed = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        if (rgba[i] == 255)
            ++covered;
        else if (rgba[i] == 0 && rgba[i + 1] == 0 && rgba[i + 2] == 0)
            ++missed;  // black: the surface without its light
    }
    // Red must cover more than 32 * 32 / 8 = 128 pixels. No pixel may stay black; pixels left the
    // clear green belong to neither count.
    EXPECT_GT(covered, kSize * kSize / 8);
    EXPECT_EQ(missed, 0);
}

TEST(RendererReadback, FogMixesTowardsItsColourByDistance) {
    // A white fullbright quad at z 0.5 seen from the origin: the centre pixel is 0.504 away.
    const float dist = std::sqrt(0.25f + 2.0f * (1.0f / 32.0f) * (1.0f / 32.0f));
    // The cases show visibility as scale * distance + shift for linear fog, or exp(density *
    // distance) for exponential fog, clamped to [0, 1]. With the fog off, visibility is 1.
    const struct {
        std::array<float, 4> fogParams;  // on, linear scale, linear shift, density
        float visibility;
    } cases[] = {
        {{0.0f, 0.0f, 0.25f, 0.0f}, 1.0f},
        {{1.0f, 0.0f, 0.25f, 0.0f}, 0.25f},
        {{1.0f, 1.0f, -0.3f, 0.0f}, dist - 0.3f},
        {{1.0f, 0.0f, 0.0f, -2.0f}, std::exp(-2.0f * dist)},
        {{1.0f, -4.0f, 0.0f, 0.0f}, 0.0f},  // clamped
    };
    for (const auto& c : cases) {
        Target t;
        std::vector<GpuVertex> v;
        addQuad(v, -1.0f, -1.0f, 1.0f, 1.0f, 0.5f);
        FragmentUniforms fu = fullbright();
        fu.fogParams = c.fogParams;
        fu.fogColor = {0.0f, 1.0f, 0.0f, 0.0f};
        drawMain(shared().kindPipelines[0][0], v, {}, fu);
        const std::array<int, 4> got = t.pixel(16, 16);
        // The fog colour has red 0 and green 1, so red reads 255 times the visibility and green
        // stays 255. For example, scale 1 and shift -0.3 give about 0.2, so red reads about 51.
        EXPECT_NEAR(got[0], 255.0f * c.visibility, 2.0f) << c.fogParams[1] << " " << c.fogParams[3];
        EXPECT_NEAR(got[1], 255.0f, 1.0f);
    }
}

}  // namespace renderer_gputest

namespace renderer_gputest {

// Each lighting mode's own program, with and without the detail map, draws what the program
// that reads the mode from its block draws; so does its fog-less program with the fog off.
TEST(RendererReadback, TheModesOwnProgramsDrawAsTheGeneralOne) {
    // A sun, a lightmap weight, an ambient term and fog that is on all shape the result, so
    // programs that disagree in any of them draw different colours.
    FragmentUniforms fu;
    fu.sunDirection = {0.0f, 0.6f, 0.8f, 0.0f};
    fu.sunColor = {0.5f, 0.4f, 0.3f, 0.0f};
    fu.lmWeights = {1.0f, 0.0f, 0.0f, 0.0f};
    fu.ambient = {0.3f, 0.2f, 0.1f, 0.5f};
    fu.fogParams = {1.0f, 0.0f, 0.6f, 0.0f};
    fu.fogColor = {0.2f, 0.7f, 0.4f, 0.0f};
    // Draws with the plain pipeline, swapping only its program, and returns the centre pixel.
    const auto draw = [](ProgramId program, const FragmentUniforms& block) {
        Target t;
        std::vector<GpuVertex> v;
        addQuad(v, -1.0f, -1.0f, 1.0f, 1.0f, 0.5f, {0.0f, 0.6f, 0.8f});
        PipelineState state = shared().plainPipelines[0];
        state.program = program;
        drawMain(state, v, {}, block);
        return t.pixel(16, 16);
    };
    EXPECT_EQ(mainProgramFor(7, false), ProgramId::Main);
    for (int mode = kLightFixed; mode <= kLightMultiplyFog; ++mode)
        for (const bool detail : {false, true}) {
            // params.y carries the lighting mode and scroll.y the detail switch; the general
            // program reads these from the block, while each mode's own program is picked by
            // mainProgramFor.
            fu.params = {0.0f, float(mode), 1.0f, 0.0f};
            fu.scroll = {0.0f, detail ? 1.0f : 0.0f, 1.0f, 1.0f};
            const ProgramId own = mainProgramFor(mode, detail);
            EXPECT_NE(own, ProgramId::Main);
            EXPECT_EQ(draw(own, fu), draw(ProgramId::Main, fu)) << mode << " " << detail;
            if (mode == kLightMultiplyFog)
                continue;  // drawn only with fog
            FragmentUniforms noFog = fu;
            noFog.fogParams[0] = 0.0f;
            // A third argument of false picks the mode's program built without fog.
            const ProgramId fogless = mainProgramFor(mode, detail, false);
            EXPECT_NE(fogless, own);
            EXPECT_NE(shared().program(fogless), 0u);
            EXPECT_EQ(draw(fogless, noFog), draw(ProgramId::Main, noFog)) << mode << " " << detail;
            if (mode != kLightEffectMultiply)  // its colour takes no fog
                EXPECT_NE(draw(ProgramId::Main, noFog), draw(ProgramId::Main, fu)) << "the fog shows " << mode;
        }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace renderer_gputest
