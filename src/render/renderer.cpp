/*
 * Settles the renderer's multisample count from the setting and from what the driver offers,
 * builds and frees the GL objects the renderer holds, and copies fog constants into its frame
 * members. readMsaaSetting rounds the setting down to a power of two. supportedSampleCounts lists
 * the counts each format allows, and chooseSampleCount halves the request until both lists hold
 * it. init runs these before it links the programs. init calls release first and again on any
 * failure, and release zeroes every id and the device so it can run more than once.
 */
#include "render/renderer.hpp"

#include "game/world/fog_state.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdlib>

namespace tlm::render {

using tlm::platform::TextureFormat;

// Rounds down to 1, 2, 4 or 8: "6" gives 4, "16" gives 8, and "0" or text that atoi reads as 0
// gives 1.
int readMsaaSetting(const std::map<std::string, std::string>& settings) {
    const auto found = settings.find("r_aasamples");
    if (found == settings.end() || found->second.empty())
        return 4;
    const int value = std::atoi(found->second.c_str());
    if (value < 2)
        return 1;
    if (value < 4)
        return 2;
    if (value < 8)
        return 4;
    return 8;
}

int chooseSampleCount(int requested, const std::vector<int>& colorCounts, const std::vector<int>& depthCounts) {
    auto has = [](const std::vector<int>& counts, int n) { return std::find(counts.begin(), counts.end(), n) != counts.end(); };
    int count = std::clamp(requested, 1, 8);
    // Example: requested 8, colour offers {1,2,4,8}, depth offers {1,2,4}; 8 fails, 4 is in both
    // lists and is returned. The loop always stops at 1.
    while (count > 1 && !(has(colorCounts, count) && has(depthCounts, count)))
        count /= 2;
    return count;
}

std::vector<int> supportedSampleCounts(TextureFormat format) {
    const GLenum internal = format == TextureFormat::D32F ? GL_DEPTH_COMPONENT32F : GL_RGBA8;
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    GLint textureMax = 0;
    glGetIntegerv(format == TextureFormat::D32F ? GL_MAX_DEPTH_TEXTURE_SAMPLES : GL_MAX_COLOR_TEXTURE_SAMPLES, &textureMax);
    // Counts are capped by both the general sample limit and the multisample texture limit of this
    // format.
    maxSamples = std::min(maxSamples, textureMax);
    // 1 is always listed, so the halving in chooseSampleCount ends on a count both lists hold.
    std::vector<int> counts{1};
    // Without the internal format query, every power of two up to the cap is assumed.
    if (epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_internalformat_query")) {
        GLint n = 0;
        glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, internal, GL_NUM_SAMPLE_COUNTS, 1, &n);
        // A negative n is treated as an empty list, so the size cannot wrap to a huge value.
        std::vector<GLint> listed(std::size_t(std::max(n, 0)));
        if (n > 0)
            glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, internal, GL_SAMPLES, n, listed.data());
        for (GLint c : listed)
            if (c > 1 && c <= maxSamples)
                counts.push_back(c);
    } else {
        for (int c = 2; c <= maxSamples; c *= 2)
            counts.push_back(c);
    }
    return counts;
}

void Renderer::init(tlm::platform::GpuDevice& gpu, TextureFormat color, int msaaRequest, std::string_view source) {
    release();
    device = &gpu;
    colorFormat = color;
    try {
        // Clears any earlier error so that the check after the build reports only errors raised
        // here.
        glGetError();
        // With clip control, depth runs 0..1; linkProgram is told the convention so the shaders
        // can match it.
        zeroToOneDepth = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
        if (zeroToOneDepth)
            glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);

        msaa = chooseSampleCount(msaaRequest, supportedSampleCounts(color), supportedSampleCounts(TextureFormat::D32F));

        for (int id = 0; id < kProgramCount; ++id)
            programs[std::size_t(id)] = linkProgram(source, programDesc(ProgramId(id)), zeroToOneDepth);

        glGenVertexArrays(1, &oneStreamArray);
        glGenVertexArrays(1, &twoStreamArray);
        glGenVertexArrays(1, &emptyArray);

        GLint alignment = 256;
        glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
        // Ring offsets are stepped by this alignment; the max keeps it at least 1.
        uniformAlignment = std::size_t(std::max(alignment, 1));
        // A uniform ring of 2^20 bytes (1 MiB), with nothing used yet.
        uniformRingSize = std::size_t(1) << 20;
        uniformRingUsed = 0;
        glGenBuffers(1, &uniformRing);
        glBindBuffer(GL_UNIFORM_BUFFER, uniformRing);
        glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(uniformRingSize), nullptr, GL_STREAM_DRAW);
        glBindBuffer(GL_UNIFORM_BUFFER, 0);

        buildPipelineStates();
        buildSamplers();
        if (glGetError() != GL_NO_ERROR)
            tlm::platform::gpuFail("SDL_CreateGPUGraphicsPipeline", "the driver refused a renderer object");
        // Forgets the applied pipeline so the next applyPipeline sets all of its state.
        current.reset();
    } catch (...) {
        release();
        throw;
    }
}

void Renderer::release() {
    // Nothing is held without a device, so a second call returns at once.
    if (!device)
        return;
    for (uint32_t& id : programs) {
        if (id)
            glDeleteProgram(id);
        id = 0;
    }
    for (uint32_t* array : {&oneStreamArray, &twoStreamArray, &emptyArray}) {
        if (*array)
            glDeleteVertexArrays(1, array);
        *array = 0;
    }
    if (uniformRing)
        glDeleteBuffers(1, &uniformRing);
    uniformRing = 0;
    releaseSampler(trilinearSampler);
    releaseSampler(linearClampSampler);
    releaseSampler(nearestClampSampler);
    releaseSampler(linearNearestMipSampler);
    releaseSamplerCache();
    tlm::platform::releaseBuffer(overlayVertices);
    tlm::platform::releaseBuffer(overlayIndices);
    tlm::platform::releaseRenderTarget(postSunTarget);
    tlm::platform::releaseTexture(depthTexture);
    tlm::platform::releaseRenderTarget(floatzTarget);
    tlm::platform::releaseTexture(outdoorTexture);
    outdoorGrid.clear();
    tlm::platform::releaseRenderTarget(msaaTarget);
    tlm::platform::releaseRenderTarget(sceneTarget);
    for (auto& glow : glowTargets)
        tlm::platform::releaseRenderTarget(glow);
    tlm::platform::releaseRenderTarget(blurTarget);
    for (auto& feedbackTarget : feedbackTargets)
        tlm::platform::releaseRenderTarget(feedbackTarget);
    tlm::platform::releaseBuffer(feedbackQuad);
    feedbackValid = false;
    feedbackIndex = 0;
    tlm::platform::releaseRenderTarget(gammaTarget);
    // Puts back GL's default -1..1 clip depth that init changed.
    if (zeroToOneDepth)
        glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    zeroToOneDepth = false;
    glUseProgram(0);
    glBindVertexArray(0);
    current.reset();
    device = nullptr;
}

void Renderer::setFog(const tlm::game::FogConsts& fog) {
    fogScale = fog.scale;
    fogShift = fog.shift;
    fogDensity = fog.density;
    // Any nonzero value turns exponential fog on.
    fogExponential = fog.exponential != 0;
    fogColor = fog.color;
    fogOn = fog.on;
}

}  // namespace tlm::render
