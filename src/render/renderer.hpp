#pragma once

// The GPU renderer: shader programs built from one GLSL text at start-up, the pipeline state
// records, the samplers and the multisample count. Afterwards the renderer only binds what
// init built. GL objects are held as plain ids; the owner calls release().

#include "platform/gpu_device.hpp"
#include "platform/gpu_resources.hpp"
#include "render/frame_records.hpp"
#include "render/glow_filter.hpp"
#include "render/surface_list.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {
struct FogConsts;
}

namespace tlm::render {

struct Scene;

// One vertex of every drawn mesh: one stream of 88 bytes, attribute locations 0 to 8.
struct GpuVertex {
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
    std::array<uint8_t, 4> color{};  // R first, normalized
    std::array<float, 2> uv{};
    std::array<float, 2> lmUv{};
    std::array<float, 3> light{};     // baked vertex light
    std::array<float, 3> tangent{};
    std::array<float, 3> binormal{};
    std::array<float, 2> wave{};  // flag cloth: x weight, y offset scale
};
static_assert(sizeof(GpuVertex) == 88);
static_assert(offsetof(GpuVertex, normal) == 12 && offsetof(GpuVertex, color) == 24 && offsetof(GpuVertex, uv) == 28 &&
              offsetof(GpuVertex, lmUv) == 36 && offsetof(GpuVertex, light) == 44 && offsetof(GpuVertex, tangent) == 56 &&
              offsetof(GpuVertex, binormal) == 68 && offsetof(GpuVertex, wave) == 80);

// The second stream of the specular pipelines: tangent and binormal, 24 bytes.
struct GpuTangentFrame {
    std::array<float, 3> tangent{};
    std::array<float, 3> binormal{};
};
static_assert(sizeof(GpuTangentFrame) == 24);

// std140 mirrors of the shader's uniform blocks.
using Vec4 = std::array<float, 4>;

struct VertexUniforms {
    Mat4 viewProj = kIdentity;
    Vec4 eye{};  // w: constant depth bias, added as bias * w to clip z
    Mat4 model = kIdentity;
};
struct SpecVertexUniforms {
    VertexUniforms base;
    Vec4 sun{};
};
struct EffectVertexUniforms {
    VertexUniforms base;
    Vec4 parms{};
    Vec4 outMin{};
    Vec4 outInv{};
};
struct GameTimeUniforms {
    Vec4 time{};  // sin 2 pi f, cos 2 pi f, f, seconds within 10 s
};
struct FragmentUniforms {
    Vec4 sunDirection{};
    Vec4 sunColor{};
    Vec4 lmWeights{};
    Vec4 params{};  // x alpha-test code, y lighting mode, z lightmap scale, w fullbright
    Vec4 ambient{};
    Vec4 scroll{};
    Vec4 fogParams{};
    Vec4 fogColor{};
    std::array<Vec4, 6> probe{};  // R0, R1, G0, G1, B0, B1
};
struct DlightUniforms {
    Vec4 light{};  // xyz position, w radius
    Vec4 color{};
    Vec4 params{};  // alpha test, depth probe, scale by surface alpha, has normal map
    Vec4 eye{};
    std::array<Vec4, 4> ramp{};  // 16 falloff entries
    Vec4 detail{};
};
struct ObjectiveUniforms {
    Vec4 forward{};  // w: game-time fraction
};
struct FloatzUniforms {
    Vec4 params{};  // x alpha test
};
struct GlowUniforms {
    Vec4 a{}, b{}, c{}, d{};
};
struct FilterUniforms {
    std::array<Vec4, 8> taps{};  // u, v, 0, weight
    Vec4 count{};
};
struct GammaUniforms {
    Vec4 gamma{};
};
static_assert(sizeof(VertexUniforms) == 144 && sizeof(SpecVertexUniforms) == 160 &&
              sizeof(EffectVertexUniforms) == 192 && sizeof(GameTimeUniforms) == 16 &&
              sizeof(FragmentUniforms) == 224);

// Alpha-test codes (params.x) and lighting modes (params.y).
inline constexpr float kAlphaForceOne = -1.0f;
inline constexpr float kAlphaCoverage = 8.0f;  // added to a code drawn with alpha-to-coverage
enum LightingMode : int {
    kLightFixed = 0,
    kLightLightmap = 1,
    kLightVertex = 2,
    kLightEntity = 3,
    kLightEffectMultiply = 4,
    kLightMultiplyFog = 5,
};

// The GLSL text of all 24 entry points.
extern const std::string_view kShaderSource;

// The linked programs. MainFixed to MainMultiplyFogDetail are fs_main with its lighting mode
// and detail map fixed at compile time, so a pixel runs only its own path; the NoFog twelve
// also leave the fog out, for draws without it.
enum class ProgramId : int {
    Main,
    Objective,
    Specular,
    Dlight,
    Sky,
    Water,
    Floatz,
    Distort,
    Feather,
    Copy,
    GlowSetup,
    GlowSetupNoPostSun,  // for a frame without the post-sun copy
    GlowBlur,
    GlowComposite,
    GlowCompositeNoSky,  // for a scene without a sky cube
    FeedbackBlend,
    Gamma,
    MainFixed,
    MainLightmap,
    MainVertex,
    MainEntity,
    MainEffectMultiply,
    MainMultiplyFog,
    MainFixedDetail,
    MainLightmapDetail,
    MainVertexDetail,
    MainEntityDetail,
    MainEffectMultiplyDetail,
    MainMultiplyFogDetail,
    GlowBlur1,  // fs_glow_blur with its tap count fixed, 1 to 8
    GlowBlur2,
    GlowBlur3,
    GlowBlur4,
    GlowBlur5,
    GlowBlur6,
    GlowBlur7,
    GlowBlur8,
    MainFixedNoFog,  // fs_main without fog, in the order of MainFixed .. MainMultiplyFogDetail
    MainFixedDetailNoFog = int(MainFixedNoFog) + 6,
    MainMultiplyFogDetailNoFog = int(MainFixedDetailNoFog) + 5,
};
inline constexpr int kProgramCount = 49;

// fs_main's program for a lighting mode (kLightFixed .. kLightMultiplyFog) with or without the
// detail map and fog; Main for any other mode.
ProgramId mainProgramFor(int mode, bool detail, bool fog = true);
// fs_glow_blur's program for a pass of 1 to 8 taps; GlowBlur, which reads the count, else.
ProgramId glowBlurProgramFor(int taps);

struct ProgramDesc {
    ProgramId id;
    const char* vertexEntry;
    const char* fragmentEntry;
    const char* shaderFailure;    // the error text of a compile failure
    const char* pipelineFailure;  // the error text of a link failure
    std::vector<const char*> samplers;  // texture unit i is sampler i
    std::vector<std::string> defines{};  // more "#define" lines of both entries
};
// The programs of ids Main to MainMultiplyFogDetail, in id order; the glow blur's programs of
// fixed tap counts come from glowBlurDesc (taps 1 to 8), the fog-less fs_main ones from
// mainNoFogDesc. programDesc gives any of them.
const std::vector<ProgramDesc>& programDescs();
ProgramDesc glowBlurDesc(int taps);
ProgramDesc mainNoFogDesc(int mode, bool detail);
ProgramDesc programDesc(ProgramId id);

// Compiles the two entry points of `source` ("#version 330 core" and the entry's define put
// in front) and links them; sets the sampler units and uniform block bindings. A failure
// throws through gpuFail with the desc's text, the entry point and the driver's log.
uint32_t linkProgram(std::string_view source, const ProgramDesc& desc, bool zeroToOneDepth);

// Uniform block binding points.
enum class UniformSlot : int { Vertex = 0, GameTime = 1, Fragment = 2 };

enum class VertexStreams : uint8_t { None, One, Two };  // None: three vertices, no buffer
enum class DepthMode : uint8_t { NoTarget, Attached, Test, TestWrite };
enum class BlendFactor : uint8_t { Zero, One, SrcAlpha, OneMinusSrcAlpha, DstColor, OneMinusDstAlpha, OneMinusSrc1Alpha };
enum CullMode : int { kCullNone = 0, kCullBack = 1, kCullFront = 2 };

struct BlendState {
    bool enabled = false;
    BlendFactor srcColor = BlendFactor::One;
    BlendFactor dstColor = BlendFactor::Zero;
    BlendFactor srcAlpha = BlendFactor::One;
    BlendFactor dstAlpha = BlendFactor::Zero;
    bool operator==(const BlendState&) const = default;
};

// Everything a draw needs set besides its buffers, textures and uniforms.
struct PipelineState {
    ProgramId program = ProgramId::Main;
    VertexStreams streams = VertexStreams::One;
    BlendState blend;
    std::array<bool, 4> colorMask{true, true, true, true};
    DepthMode depth = DepthMode::TestWrite;
    int cull = kCullNone;
    int biasLevel = 0;  // slope bias 0, -1, -2
    bool alphaToCoverage = false;
    int samples = 1;
    bool floatTarget = false;  // R32F colour target
    bool operator==(const PipelineState&) const = default;
};

// Nine variants: bias level 0, 1, 2, and within a level cull none, back, front.
using PipelineVariants = std::array<PipelineState, 9>;

// The state of surface kind 0 to 4 with the given bias level and cull mode.
PipelineState kindPipeline(int kind, int biasLevel, int cull, int samples);
// The plain state of a kind (no cull, no bias) and its nine variants.
PipelineState plainPipeline(int kind, int samples);
PipelineVariants kindVariants(int kind, int samples);

// A sampler object's settings.
struct SamplerDesc {
    bool linear = false;     // min and mag filter
    bool mipLinear = false;  // else nearest
    std::array<bool, 3> clamp{};  // u, v, w clamp to edge, else repeat
    float anisotropy = 1.0f;      // 1: off
    float maxLod = 1000.0f;
    bool operator==(const SamplerDesc&) const = default;
};

// The sampler a material sampler byte asks for.
SamplerDesc materialSamplerDesc(uint8_t bits, int texFilter, float maxAnisotropy);

// `r_aasamples`: 1, 2, 4 or 8; 4 when absent or empty.
int readMsaaSetting(const std::map<std::string, std::string>& settings);
// Halves `requested` until both formats support it (1 always holds).
int chooseSampleCount(int requested, const std::vector<int>& colorCounts, const std::vector<int>& depthCounts);

class Renderer {
public:
    struct DLight {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        float radius = 0.0f;
        float r = 0.0f, g = 0.0f, b = 0.0f;
    };

    // device
    tlm::platform::GpuDevice* device = nullptr;
    // overlay buffers (created by the first frame with quads)
    tlm::platform::GpuBuffer overlayVertices;
    std::vector<GpuVertex> overlayStaging;  // the frame's overlay vertices, memory kept between frames
    tlm::platform::GpuBuffer overlayIndices;
    // kind pipelines: plain + nine variants for each of the five kinds
    std::array<PipelineState, 5> plainPipelines{};
    std::array<PipelineVariants, 5> kindPipelines{};
    // specular pipelines of kinds 0, 1 and 2
    std::array<PipelineVariants, 3> specPipelines{};
    PipelineState skyPipeline;
    std::array<PipelineState, 3> objectivePipelines{};
    // time, set by the client every frame
    float timeFraction = 0.0f;
    int64_t timeMs = 0;
    PipelineVariants dlightPipelines{};
    std::vector<DLight> dlights;
    // water: cull none, back, front
    std::array<PipelineState, 3> waterOpaquePipelines{};
    std::array<PipelineState, 3> waterBlendedPipelines{};
    // fixed samplers
    uint32_t trilinearSampler = 0;
    uint32_t linearClampSampler = 0;
    uint32_t nearestClampSampler = 0;
    uint32_t linearNearestMipSampler = 0;
    // frame textures
    tlm::platform::RenderTarget postSunTarget;
    tlm::platform::RenderTarget floatzTarget;
    PipelineVariants floatzPipelines{};
    PipelineState distortPipeline;
    PipelineState featherBlendedPipeline;
    PipelineState featherAdditivePipeline;
    tlm::platform::GpuTexture outdoorTexture;  // the scene's outdoor grid, for outdoor feathering
    std::vector<uint8_t> outdoorGrid;          // the grid last uploaded
    // material sampler cache, by the low seven bits of the byte
    std::array<uint32_t, 128> samplerCache{};
    SurfaceList surfaceList;  // the frame's sorted surfaces, its memory kept between frames
    int texFilter = 2;
    float maxAnisotropy = 8.0f;
    // targets
    tlm::platform::GpuTexture depthTexture;
    int depthWidth = 0;
    int depthHeight = 0;
    tlm::platform::TextureFormat colorFormat = tlm::platform::TextureFormat::Rgba8;
    int msaa = 1;
    tlm::platform::RenderTarget msaaTarget;
    tlm::platform::RenderTarget sceneTarget;
    std::array<tlm::platform::RenderTarget, 3> glowTargets{};  // A, B (the runner's scratch pair), C
    tlm::platform::RenderTarget blurTarget;
    std::array<tlm::platform::RenderTarget, 2> feedbackTargets{};
    tlm::platform::GpuBuffer feedbackQuad;  // 12 vertices; the third quad is drawn
    int feedbackIndex = 0;                  // the feedback target this frame draws into
    bool feedbackValid = false;             // the other one holds the previous frame
    tlm::platform::RenderTarget gammaTarget;
    PipelineState overlayPipeline;
    PipelineState copyPipeline;
    PipelineState gammaPipeline;
    PipelineState glowSetupPipeline;
    PipelineState glowBlurPipeline;
    PipelineState glowCompositePipeline;  // scales the scene by the second output's alpha; alpha 1
    PipelineState feedbackBlendPipeline;
    // frame settings
    float gamma = 1.0f;
    bool zFeather = true;
    bool feedback = false;
    int feedbackBlendMs = 0;
    int frameMs = 0;
    float lightmapScale = 1.0f;
    Vec4 lmWeights{0.0f, 0.0f, 1.0f, 0.0f};
    bool fullbright = false;
    float fogScale = 0.0f, fogShift = 0.0f, fogDensity = 0.0f;
    bool fogExponential = false;
    bool fogOn = false;
    std::array<float, 3> fogColor{};

    // GL objects behind the records above.
    std::array<uint32_t, kProgramCount> programs{};
    uint32_t oneStreamArray = 0;  // vertex arrays
    uint32_t twoStreamArray = 0;
    uint32_t emptyArray = 0;
    uint32_t uniformRing = 0;
    std::size_t uniformRingSize = 0;
    std::size_t uniformRingUsed = 0;
    std::size_t uniformAlignment = 256;
    bool zeroToOneDepth = false;  // clip depth 0..1 through glClipControl
    std::optional<PipelineState> current;

    // Builds every program, pipeline state and fixed sampler and settles the sample count
    // (`msaaRequest` halved while the formats lack it). A failure releases what was built.
    // Tests hand in a changed shader text.
    void init(tlm::platform::GpuDevice& gpu, tlm::platform::TextureFormat color, int msaaRequest,
              std::string_view source = kShaderSource);
    // Releases every GL object the renderer holds.
    void release();
    // Takes the frame's fog members from the fog state's constants.
    void setFog(const tlm::game::FogConsts& fog);

    // Sets the GL state of `state` that differs from the last applied one, binds its program
    // and vertex array. With no state applied yet (`current` empty) it sets all of it, the
    // clip depth convention included.
    void applyPipeline(const PipelineState& state);
    // Points the vertex array of the current pipeline at the buffers (`frames` for two streams).
    void bindVertexStreams(const tlm::platform::GpuBuffer& vertices, const tlm::platform::GpuBuffer* frames = nullptr);
    // Copies one uniform block into the ring and binds it to its slot.
    void pushUniforms(UniformSlot slot, const void* data, std::size_t bytes);

    // Draws one frame into `target` (width x height pixels): the scene seen by the camera, the
    // items, then the overlay quads. Away from gamma 1 the frame goes through the gamma
    // texture first. A width or height of 0 draws nothing.
    void draw(const tlm::platform::RenderTarget& target, unsigned width, unsigned height, const Scene& scene,
              const Camera& camera, const std::vector<DrawItem>& items, const std::vector<Quad2D>& quads, float blur);
    // Records the whole frame into `target`.
    void drawFrame(const tlm::platform::RenderTarget& target, unsigned width, unsigned height, const Scene& scene,
                   const Camera& camera, const std::vector<DrawItem>& items, const std::vector<Quad2D>& quads,
                   float blur);
    // Draws quads 0 to count - 1 into the bound target; one draw per run of quads with one texture.
    void drawOverlay(const Scene& scene, const std::vector<Quad2D>& quads, std::size_t count);

    // The post targets at width x height (glow and blur at a quarter of it) and the feedback
    // quad; the scene colour target, the post-sun copy and floatz only when asked, the
    // feedback pair only while `feedback` is on (the scene target and the pair are released
    // otherwise).
    void keepPostTargets(unsigned width, unsigned height, bool postSun, bool floatz, bool sceneCopy);
    // Runs the filter passes from `source` towards `destination` through the scratch pair;
    // returns the target holding the result (`source` for an empty plan).
    const tlm::platform::RenderTarget& runFilterPlan(const tlm::platform::RenderTarget& source,
                                                     const tlm::platform::RenderTarget& destination,
                                                     const std::vector<tlm::game::FilterPass>& plan, int parity);
    // After the main pass: blur, glow, the composite with the feedback trail into `target`,
    // then the overlay. `sceneColor` holds the main pass: the scene colour target, or the
    // composite's own target (the current feedback target or `target`) when it went there.
    void postChain(const tlm::platform::RenderTarget& target, const tlm::platform::RenderTarget& sceneColor,
                   unsigned width, unsigned height, const Scene& scene, const Camera& camera,
                   const std::vector<Quad2D>& quads, std::size_t overlayCount, float blur, bool postSunMade);

    // The sampler of a material sampler byte, made on first use.
    uint32_t matSampler(uint8_t bits);
    // Stores the filter settings; a change releases the cached material samplers.
    void setTextureFilter(int filter, float anisotropy);
    uint32_t program(ProgramId id) const { return programs[std::size_t(id)]; }

private:
    void buildPipelineStates();
    void buildSamplers();
    void releaseSamplerCache();
};

// Samples of each count the driver offers for a colour (RGBA8) or depth (D32F) texture.
std::vector<int> supportedSampleCounts(tlm::platform::TextureFormat format);
// GL sampler objects.
uint32_t createSampler(const SamplerDesc& desc, float maxDeviceAnisotropy);
void releaseSampler(uint32_t& sampler);

}  // namespace tlm::render
