/*
 * Describes every GPU program, compiles and links it with OpenGL from one shared shader source,
 * builds the renderer's pipeline state records, and applies a record to GL state. programDesc maps
 * a ProgramId to its entry points, failure labels, sampler names and defines. Fixed ids come from
 * a table, and blur-tap and no-fog main variants are computed from their ids. linkProgram turns a
 * description into a program with its uniform blocks and samplers bound to fixed slots and units.
 * applyPipeline remembers the last applied record in current and changes only the fields that
 * differ. Resetting current forces a full apply, and bindVertexStreams keeps current's stream
 * field in step with the vertex array it binds.
 */
#include "render/renderer.hpp"

#include <epoxy/gl.h>

#include <cctype>
#include <cstring>
#include <string>

namespace tlm::render {

using tlm::platform::gpuFail;

namespace {

// The mode and detail choices become shader defines. The fog define is added only to turn fog off,
// so fogged variants leave it to the shader's default.
ProgramDesc mainVariant(ProgramId id, int mode, bool detail, bool fog = true) {
    ProgramDesc desc{id, "vs_main", "fs_main", "SDL_CreateGPUShader", "SDL_CreateGPUGraphicsPipeline",
                     {"colorMap", "lightmapCoeffs", "lightmapSun", "detailMap"},
                     {"TLM_MAIN_MODE " + std::to_string(mode), std::string("TLM_MAIN_DETAIL ") + (detail ? "1" : "0")}};
    if (!fog)
        desc.defines.push_back("TLM_MAIN_FOG 0");
    return desc;
}

}  // namespace

// Main variants are laid out as consecutive ids per mode from a base chosen by detail and fog.
// Example: mode 2 with detail and fog gives MainFixedDetail + 2. A mode outside the lit range
// falls back to the generic Main program.
ProgramId mainProgramFor(int mode, bool detail, bool fog) {
    if (mode < kLightFixed || mode > kLightMultiplyFog)
        return ProgramId::Main;
    if (!fog)
        return ProgramId(int(detail ? ProgramId::MainFixedDetailNoFog : ProgramId::MainFixedNoFog) + mode);
    return ProgramId(int(detail ? ProgramId::MainFixedDetail : ProgramId::MainFixed) + mode);
}

ProgramDesc mainNoFogDesc(int mode, bool detail) {
    return mainVariant(mainProgramFor(mode, detail, false), mode, detail, false);
}

// Example: 3 taps gives GlowBlur1 + 2. A count outside 1 to 8 selects the generic GlowBlur
// program.
ProgramId glowBlurProgramFor(int taps) {
    if (taps < 1 || taps > 8)
        return ProgramId::GlowBlur;
    return ProgramId(int(ProgramId::GlowBlur1) + taps - 1);
}

ProgramDesc glowBlurDesc(int taps) {
    return {glowBlurProgramFor(taps), "vs_fs", "fs_glow_blur", "glow shaders", "glow pipeline",
            {"source"}, {"TLM_BLUR_TAPS " + std::to_string(taps)}};
}

// The table is built once, on the first call. programDesc reads it by position, so each entry's
// index must equal its ProgramId. The fixed entries are followed by the fogged main variants,
// first without detail and then with it, in mode order.
const std::vector<ProgramDesc>& programDescs() {
    static const std::vector<ProgramDesc> descs = [] {
        std::vector<ProgramDesc> list = {
            {ProgramId::Main, "vs_main", "fs_main", "SDL_CreateGPUShader", "SDL_CreateGPUGraphicsPipeline",
             {"colorMap", "lightmapCoeffs", "lightmapSun", "detailMap"}},
            {ProgramId::Objective, "vs_main", "fs_objective", "objective shader", "objective pipeline", {"colorMap"}},
            {ProgramId::Specular, "vs_spec", "fs_spec", "spec shaders", "spec pipeline",
             {"colorMap", "lightmapCoeffs", "lightmapSun", "normalMap", "specularMap", "specularity", "lightmapWeights",
              "detailMap"}},
            {ProgramId::Dlight, "vs_dlight", "fs_dlight", "dlight shader", "dlight pipeline",
             {"colorMap", "normalMap", "detailMap"}},
            {ProgramId::Sky, "vs_sky", "fs_sky", "sky shaders", "sky pipeline", {"skyCube"}},
            {ProgramId::Water, "vs_water", "fs_water", "water shaders", "water pipeline", {"environment", "heightMap"}},
            {ProgramId::Floatz, "vs_floatz", "fs_floatz", "floatz shaders", "floatz pipeline", {"colorMap"}},
            {ProgramId::Distort, "vs_distort", "fs_distort", "effect shaders", "effect pipeline",
             {"distortionMap", "postSun", "floatz"}},
            {ProgramId::Feather, "vs_feather", "fs_feather", "effect shaders", "effect pipeline",
             {"colorMap", "floatz", "outdoorMap"}},
            {ProgramId::Copy, "vs_fs", "fs_copy", "glow shaders", "glow pipeline", {"source"}},
            {ProgramId::GlowSetup, "vs_fs", "fs_glow_setup", "glow shaders", "glow pipeline", {"scene", "postSun"}},
            {ProgramId::GlowSetupNoPostSun, "vs_fs", "fs_glow_setup", "glow shaders", "glow pipeline", {"scene"},
             {"TLM_GLOW_POST_SUN 0"}},
            {ProgramId::GlowBlur, "vs_fs", "fs_glow_blur", "glow shaders", "glow pipeline", {"source"}},
            {ProgramId::GlowComposite, "vs_fs", "fs_glow_composite", "glow shaders", "glow pipeline",
             {"blurred", "skyCube"}},
            {ProgramId::GlowCompositeNoSky, "vs_fs", "fs_glow_composite", "glow shaders", "glow pipeline",
             {"blurred"}, {"TLM_GLOW_SKY 0"}},
            {ProgramId::FeedbackBlend, "vs_fs", "fs_feedback_blend", "glow shaders", "glow pipeline", {"source"}},
            {ProgramId::Gamma, "vs_fs", "fs_gamma", "glow shaders", "glow pipeline", {"source"}},
        };
        // mainVariant is called with fog left at its default of true, so only fogged variants are
        // stored; no-fog ones are built on demand by programDesc.
        for (const bool detail : {false, true})
            for (int mode = kLightFixed; mode <= kLightMultiplyFog; ++mode)
                list.push_back(mainVariant(mainProgramFor(mode, detail), mode, detail));
        return list;
    }();
    return descs;
}

// The ranges are tested from the top: first ids at or above MainFixedNoFog, then blur ids, then
// the table. In the no-fog range the offset gives six modes without detail followed by six with
// it. Example: MainFixedNoFog + 8 gives mode 2 with detail. In the blur range an offset of k means
// k + 1 taps.
ProgramDesc programDesc(ProgramId id) {
    if (id >= ProgramId::MainFixedNoFog) {
        const int index = int(id) - int(ProgramId::MainFixedNoFog);
        return mainNoFogDesc(index % 6, index >= 6);
    }
    if (id >= ProgramId::GlowBlur1)
        return glowBlurDesc(int(id) - int(ProgramId::GlowBlur1) + 1);
    return programDescs()[std::size_t(id)];
}

namespace {

// Example: "vs_main" becomes "TLM_VS_MAIN". The cast to unsigned char keeps toupper defined for
// bytes above 127.
std::string entryDefine(const char* entry) {
    std::string define = "TLM_";
    for (const char* c = entry; *c; ++c)
        define += char(std::toupper(static_cast<unsigned char>(*c)));
    return define;
}

// The buffer has at least one byte even when GL reports no log. The resize to strlen drops the
// terminating NUL that GL writes into the string.
std::string shaderLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(std::size_t(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

std::string programLog(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(std::size_t(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, GLsizei(log.size()), nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

// Example: {"A 1", "B"} gives "\n#define A 1\n#define B". Each define starts on a new line, so the
// text can follow the header's last define directly.
std::string defineLines(const std::vector<std::string>& defines) {
    std::string text;
    for (const std::string& define : defines)
        text += "\n#define " + define;
    return text;
}

// Compiles one stage of the shared source. A header of defines is prepended that selects the
// stage, the entry, the depth convention and the program's extra defines. On a compile failure the
// shader is deleted before gpuFail reports the entry name and the driver's log under the
// description's failure label.
GLuint compileEntry(std::string_view source, const char* entry, bool vertex, bool zeroToOne, const char* failure,
                    const std::vector<std::string>& defines) {
    const std::string header = std::string("#version 330 core\n#define ") + (vertex ? "TLM_VERTEX" : "TLM_FRAGMENT") +
                               "\n#define " + entryDefine(entry) + "\n#define TLM_ZERO_TO_ONE " + (zeroToOne ? "1" : "0") +
                               defineLines(defines) + "\n#line 1\n";
    const GLchar* parts[] = {header.data(), source.data()};
    const GLint lengths[] = {GLint(header.size()), GLint(source.size())};
    const GLuint shader = glCreateShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if (!shader)
        gpuFail(failure, std::string(entry) + ": the driver made no shader");
    glShaderSource(shader, 2, parts, lengths);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        const std::string log = shaderLog(shader);
        glDeleteShader(shader);
        gpuFail(failure, std::string(entry) + ": " + log);
    }
    return shader;
}

// Uniform blocks of the vertex stage use binding 0, the game time 1, every fragment block 2.
int blockBinding(const std::string& name) {
    if (name == "GameTime")
        return int(UniformSlot::GameTime);
    if (name.find("VertexUniforms") != std::string::npos)
        return int(UniformSlot::Vertex);
    return int(UniformSlot::Fragment);
}

}  // namespace

// Both stages get the same defines and depth convention. If the fragment stage fails, the vertex
// shader is deleted before the exception continues. The shaders are detached and deleted right
// after linking, whether or not the link succeeded.
uint32_t linkProgram(std::string_view source, const ProgramDesc& desc, bool zeroToOneDepth) {
    const GLuint vs = compileEntry(source, desc.vertexEntry, true, zeroToOneDepth, desc.shaderFailure, desc.defines);
    GLuint fs = 0;
    try {
        fs = compileEntry(source, desc.fragmentEntry, false, zeroToOneDepth, desc.shaderFailure, desc.defines);
    } catch (...) {
        glDeleteShader(vs);
        throw;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // The output binding only takes effect at link time, so it must come before glLinkProgram.
    glBindFragDataLocation(program, 0, "fragColor");
    glLinkProgram(program);
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        const std::string log = programLog(program);
        glDeleteProgram(program);
        gpuFail(desc.pipelineFailure, std::string(desc.vertexEntry) + " with " + desc.fragmentEntry + ": " + log);
    }
    // Block names are read into a 64-byte buffer. Each active block is then bound to the slot that
    // blockBinding picks from its name.
    GLint blocks = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
    for (GLint i = 0; i < blocks; ++i) {
        char name[64] = {};
        glGetActiveUniformBlockName(program, GLuint(i), sizeof name, nullptr, name);
        glUniformBlockBinding(program, GLuint(i), GLuint(blockBinding(name)));
    }
    // glUniform1i acts on the bound program, so the program is bound while samplers are set. Each
    // sampler gets the texture unit equal to its position in desc.samplers; for example,
    // Specular's normalMap uses unit 3. Names the linked program lacks have location -1 and are
    // skipped.
    glUseProgram(program);
    for (std::size_t unit = 0; unit < desc.samplers.size(); ++unit) {
        const GLint location = glGetUniformLocation(program, desc.samplers[unit]);
        if (location >= 0)
            glUniform1i(location, GLint(unit));
    }
    glUseProgram(0);
    return program;
}

// ---- pipeline state records ------------------------------------------------------------------

namespace {

constexpr BlendState kOpaque{};
// Colour is blended by source alpha; the alpha channel uses One and OneMinusSrcAlpha.
constexpr BlendState kAlphaBlend{true, BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendFactor::One,
                                 BlendFactor::OneMinusSrcAlpha};
constexpr BlendState kAdditive{true, BlendFactor::One, BlendFactor::One, BlendFactor::One,
                               BlendFactor::OneMinusSrcAlpha};
// Colour is the source times the destination colour, darkening what is already there.
constexpr BlendState kMultiply{true, BlendFactor::DstColor, BlendFactor::Zero, BlendFactor::One,
                               BlendFactor::OneMinusSrcAlpha};
// Adds colour over the target and keeps its alpha.
constexpr BlendState kOverKeepAlpha{true, BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendFactor::Zero,
                                    BlendFactor::One};
// Adds colour over the target scaled by the second output's alpha; writes the source alpha.
constexpr BlendState kOverSecondSetAlpha{true, BlendFactor::One, BlendFactor::OneMinusSrc1Alpha, BlendFactor::One,
                                         BlendFactor::Zero};

// Kinds not listed here, such as opaque and alpha-tested ones, draw without blending.
BlendState kindBlend(int kind) {
    switch (kind) {
    case kKindBlended: return kAlphaBlend;
    case kKindAdditive: return kAdditive;
    case kKindMultiplicative: return kMultiply;
    default: return kOpaque;
    }
}

// Produces nine records indexed by bias * 3 + cull. Example: bias 2 with cull 1 is entry 7. Every
// other field is copied unchanged from base.
PipelineVariants variants(PipelineState base) {
    PipelineVariants out{};
    for (int bias = 0; bias < 3; ++bias)
        for (int cull = 0; cull < 3; ++cull) {
            base.biasLevel = bias;
            base.cull = cull;
            out[std::size_t(bias * 3 + cull)] = base;
        }
    return out;
}

// Full-screen passes bind no vertex streams; their draws issue three vertices with glDrawArrays.
PipelineState fullScreen(ProgramId program, BlendState blend, DepthMode depth) {
    PipelineState state;
    state.program = program;
    state.streams = VertexStreams::None;
    state.blend = blend;
    state.depth = depth;
    return state;
}

}  // namespace

// Kinds up to kKindAlphaTested write depth; later, blended kinds only test it. Alpha to coverage
// is turned on only for alpha-tested geometry on a multisampled target.
PipelineState kindPipeline(int kind, int biasLevel, int cull, int samples) {
    PipelineState state;
    state.program = ProgramId::Main;
    state.blend = kindBlend(kind);
    state.depth = kind <= kKindAlphaTested ? DepthMode::TestWrite : DepthMode::Test;
    state.cull = cull;
    state.biasLevel = biasLevel;
    state.samples = samples;
    state.alphaToCoverage = kind == kKindAlphaTested && samples > 1;
    return state;
}

// The plain record has no depth bias and no culling.
PipelineState plainPipeline(int kind, int samples) { return kindPipeline(kind, 0, kCullNone, samples); }

PipelineVariants kindVariants(int kind, int samples) { return variants(plainPipeline(kind, samples)); }

// Five kinds get plain and nine-variant records, while the specular program covers only the first
// three kinds and reads tangent frames from a second stream. Sky tests depth without writing it
// and leaves target alpha unwritten. The objective blend adds colour scaled by source alpha and
// keeps the target's alpha.
void Renderer::buildPipelineStates() {
    for (int kind = 0; kind < 5; ++kind) {
        plainPipelines[std::size_t(kind)] = plainPipeline(kind, msaa);
        kindPipelines[std::size_t(kind)] = kindVariants(kind, msaa);
    }
    for (int kind = 0; kind < 3; ++kind) {
        PipelineState specular = plainPipeline(kind, msaa);
        specular.program = ProgramId::Specular;
        specular.streams = VertexStreams::Two;
        specPipelines[std::size_t(kind)] = variants(specular);
    }

    skyPipeline = plainPipeline(kKindOpaque, msaa);
    skyPipeline.program = ProgramId::Sky;
    skyPipeline.colorMask = {true, true, true, false};
    skyPipeline.depth = DepthMode::Test;

    for (int bias = 0; bias < 3; ++bias) {
        PipelineState objective = kindPipeline(kKindBlended, bias, kCullBack, msaa);
        objective.program = ProgramId::Objective;
        objective.blend = {true, BlendFactor::SrcAlpha, BlendFactor::One, BlendFactor::Zero, BlendFactor::One};
        objectivePipelines[std::size_t(bias)] = objective;
    }

    PipelineState dlight = plainPipeline(kKindAdditive, msaa);
    dlight.program = ProgramId::Dlight;
    dlightPipelines = variants(dlight);

    // Opaque water keeps the opaque kind's depth writes. The blended copy only tests depth and
    // writes alpha with OneMinusDstAlpha and One.
    for (int cull = 0; cull < 3; ++cull) {
        PipelineState water = kindPipeline(kKindOpaque, 0, cull, msaa);
        water.program = ProgramId::Water;
        waterOpaquePipelines[std::size_t(cull)] = water;
        water.blend = {true, BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendFactor::OneMinusDstAlpha,
                       BlendFactor::One};
        water.depth = DepthMode::Test;
        waterBlendedPipelines[std::size_t(cull)] = water;
    }

    // The floatz pass renders single-sampled into a float target, whatever the MSAA setting.
    PipelineState floatz = plainPipeline(kKindOpaque, 1);
    floatz.program = ProgramId::Floatz;
    floatz.floatTarget = true;
    floatzPipelines = variants(floatz);

    // Feather records copy the distortion record before its program is swapped. The additive one
    // differs only in adding the full source colour.
    distortPipeline = plainPipeline(kKindBlended, msaa);
    distortPipeline.program = ProgramId::Distort;
    featherBlendedPipeline = distortPipeline;
    featherBlendedPipeline.program = ProgramId::Feather;
    featherAdditivePipeline = featherBlendedPipeline;
    featherAdditivePipeline.blend.dstColor = BlendFactor::One;

    overlayPipeline = plainPipeline(kKindBlended, 1);
    // The overlay's block asks for the fixed light mode without detail or fog.
    overlayPipeline.program = mainProgramFor(kLightFixed, false, false);
    // Its quads lie at depth 0, where the test always passes.
    overlayPipeline.depth = DepthMode::Attached;
    // Copy, glow composite and feedback blend are flagged Attached; gamma, glow setup and glow
    // blur are flagged NoTarget. applyDepth turns the depth test off for both.
    copyPipeline = fullScreen(ProgramId::Copy, kOpaque, DepthMode::Attached);
    gammaPipeline = fullScreen(ProgramId::Gamma, kOpaque, DepthMode::NoTarget);
    glowSetupPipeline = fullScreen(ProgramId::GlowSetup, kOpaque, DepthMode::NoTarget);
    glowBlurPipeline = fullScreen(ProgramId::GlowBlur, kOpaque, DepthMode::NoTarget);
    glowCompositePipeline = fullScreen(ProgramId::GlowComposite, kOverSecondSetAlpha, DepthMode::Attached);
    feedbackBlendPipeline = fullScreen(ProgramId::FeedbackBlend, kOverKeepAlpha, DepthMode::Attached);
}

// ---- applying a state --------------------------------------------------------------------------

namespace {

// The return after the switch covers values outside the enum.
GLenum glBlendFactor(BlendFactor factor) {
    switch (factor) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::DstColor: return GL_DST_COLOR;
    case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case BlendFactor::OneMinusSrc1Alpha: return GL_ONE_MINUS_SRC1_ALPHA;
    }
    return GL_ONE;
}

void setEnabled(GLenum capability, bool on) {
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

void applyBlend(const BlendState& blend) {
    setEnabled(GL_BLEND, blend.enabled);
    if (blend.enabled)
        glBlendFuncSeparate(glBlendFactor(blend.srcColor), glBlendFactor(blend.dstColor), glBlendFactor(blend.srcAlpha),
                            glBlendFactor(blend.dstAlpha));
}

// Only Test and TestWrite enable the test, with LEQUAL for both. Depth writes are enabled only for
// TestWrite, and the mask is set even while the test is off.
void applyDepth(DepthMode depth) {
    const bool test = depth == DepthMode::Test || depth == DepthMode::TestWrite;
    setEnabled(GL_DEPTH_TEST, test);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(depth == DepthMode::TestWrite ? GL_TRUE : GL_FALSE);
}

// The front face is set to clockwise on every call, so clockwise triangles are the front faces
// that kCullBack keeps.
void applyCull(int cull) {
    setEnabled(GL_CULL_FACE, cull != kCullNone);
    glFrontFace(GL_CW);
    if (cull != kCullNone)
        glCullFace(cull == kCullBack ? GL_BACK : GL_FRONT);
}

// Example: level 2 gives a slope factor of -2. With LEQUAL depth, higher levels pull surfaces
// toward the camera; level 0 disables the offset.
void applyBias(int level) {
    setEnabled(GL_POLYGON_OFFSET_FILL, level != 0);
    glPolygonOffset(-float(level), 0.0f);
}

}  // namespace

// When current is empty every field is applied and, on zero-to-one depth, clip control is set.
// Otherwise only fields that differ from current are touched.
void Renderer::applyPipeline(const PipelineState& state) {
    const bool all = !current.has_value();
    const PipelineState& was = all ? state : *current;
    if (all && zeroToOneDepth)
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    if (all || was.program != state.program)
        glUseProgram(program(state.program));
    if (all || was.streams != state.streams) {
        const GLuint array = state.streams == VertexStreams::None  ? emptyArray
                             : state.streams == VertexStreams::One ? oneStreamArray
                                                                   : twoStreamArray;
        glBindVertexArray(array);
    }
    if (all || was.blend != state.blend)
        applyBlend(state.blend);
    if (all || was.colorMask != state.colorMask)
        glColorMask(state.colorMask[0], state.colorMask[1], state.colorMask[2], state.colorMask[3]);
    if (all || was.depth != state.depth)
        applyDepth(state.depth);
    if (all || was.cull != state.cull)
        applyCull(state.cull);
    if (all || was.biasLevel != state.biasLevel)
        applyBias(state.biasLevel);
    if (all || was.alphaToCoverage != state.alphaToCoverage)
        setEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE, state.alphaToCoverage);
    // Multisampling is toggled only when a record crosses between one sample and more; going from
    // 4 to 8 samples changes nothing here.
    if (all || (was.samples > 1) != (state.samples > 1))
        setEnabled(GL_MULTISAMPLE, state.samples > 1);
    // Storing the record lets the next call compare against it. A reset of current elsewhere
    // forces a full apply.
    current = state;
}

namespace {

struct Attribute {
    GLuint location;
    GLint size;
    GLenum type;
    bool normalized;
    std::size_t offset;
};

// Each entry's index equals its location, which bindVertexStreams relies on when it picks entries
// 6 and 7 directly.
constexpr Attribute kAttributes[] = {
    {0, 3, GL_FLOAT, false, offsetof(GpuVertex, position)}, {1, 3, GL_FLOAT, false, offsetof(GpuVertex, normal)},
    {2, 4, GL_UNSIGNED_BYTE, true, offsetof(GpuVertex, color)}, {3, 2, GL_FLOAT, false, offsetof(GpuVertex, uv)},
    {4, 2, GL_FLOAT, false, offsetof(GpuVertex, lmUv)},       {5, 3, GL_FLOAT, false, offsetof(GpuVertex, light)},
    {6, 3, GL_FLOAT, false, offsetof(GpuVertex, tangent)},    {7, 3, GL_FLOAT, false, offsetof(GpuVertex, binormal)},
    {8, 2, GL_FLOAT, false, offsetof(GpuVertex, wave)},
};

void pointAttribute(const Attribute& a, GLsizei stride, std::size_t offset) {
    glVertexAttribPointer(a.location, a.size, a.type, a.normalized ? GL_TRUE : GL_FALSE, stride,
                          reinterpret_cast<const void*>(offset));
    glEnableVertexAttribArray(a.location);
}

}  // namespace

// With a tangent-frame buffer, locations 0–5 read the vertex buffer and 6–7 read the frame buffer.
// Location 8 is switched off and held at (0, 0). Without it, all nine locations read the vertex
// buffer. The pointers are stored in the bound vertex array, so GL_ARRAY_BUFFER can be unbound
// afterwards.
void Renderer::bindVertexStreams(const tlm::platform::GpuBuffer& vertices, const tlm::platform::GpuBuffer* frames) {
    const bool two = frames != nullptr;
    glBindVertexArray(two ? twoStreamArray : oneStreamArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertices.id);
    for (const Attribute& a : kAttributes)
        if (!two || a.location <= 5)
            pointAttribute(a, sizeof(GpuVertex), a.offset);
    if (two) {
        glBindBuffer(GL_ARRAY_BUFFER, frames->id);
        pointAttribute(kAttributes[6], sizeof(GpuTangentFrame), offsetof(GpuTangentFrame, tangent));
        pointAttribute(kAttributes[7], sizeof(GpuTangentFrame), offsetof(GpuTangentFrame, binormal));
        glDisableVertexAttribArray(8);
        glVertexAttrib2f(8, 0.0f, 0.0f);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Recording the stream kind in current keeps applyPipeline from rebinding a different array
    // when the next record uses the same streams.
    if (current)
        current->streams = two ? VertexStreams::Two : VertexStreams::One;
}

// The write offset is rounded up to the alignment. Example: with 100 bytes used and an alignment
// of 256, the block goes at 256. A block that would run past the ring's end restarts at offset 0
// in fresh storage, and the block's range is then bound to the slot's index.
void Renderer::pushUniforms(UniformSlot slot, const void* data, std::size_t bytes) {
    std::size_t offset = (uniformRingUsed + uniformAlignment - 1) / uniformAlignment * uniformAlignment;
    glBindBuffer(GL_UNIFORM_BUFFER, uniformRing);
    if (offset + bytes > uniformRingSize) {
        // Orphan the storage: draws still reading the old blocks keep them.
        glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(uniformRingSize), nullptr, GL_STREAM_DRAW);
        offset = 0;
    }
    glBufferSubData(GL_UNIFORM_BUFFER, GLintptr(offset), GLsizeiptr(bytes), data);
    glBindBufferRange(GL_UNIFORM_BUFFER, GLuint(slot), uniformRing, GLintptr(offset), GLsizeiptr(bytes));
    uniformRingUsed = offset + bytes;
}

}  // namespace tlm::render
