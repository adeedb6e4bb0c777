/*
 * Runs the post-process steps after the scene is drawn: an optional full-frame blur, a
 * quarter-size glow made from the scene's bright parts, the shell-shock trail, and the 2D overlay.
 * keepPostTargets sizes the intermediate targets and uploads the trail quad for this frame's time,
 * and postChain then uses both. Filter passes swap between the first two glow targets through
 * runFilterPlan. The trail alternates between two full-size targets and uses feedbackValid to tell
 * whether the older one holds a usable frame.
 */
#include "render/post_chain.hpp"

#include "render/frame_gl.hpp"
#include "render/scene.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

namespace tlm::render {

using tlm::platform::RenderTarget;

// Both switches read their environment variable once and keep the answer for the rest of the
// process.
bool glowDisabled() {
    static const bool disabled = std::getenv("TLM_NO_GLOW") != nullptr;
    return disabled;
}

bool postSunDisabled() {
    static const bool disabled = std::getenv("TLM_NO_POSTSUN") != nullptr;
    return disabled;
}

// Example: 1920 gives 480, 10 gives 2, and any side of 7 or less gives 1, so no target is ever
// zero-sized.
int quarterSide(unsigned side) { return side > 7 ? int(side / 4) : 1; }

// Example: blur 2 at height 480 gives 2 × 480 / 1440 ≈ 0.67, and at height 720 it reaches the cap
// of 1. Zero or negative blur gives 0.
float blurAlphaOf(float blur, unsigned height) {
    return blur > 0.0f ? std::min(1.0f, blur * float(height) / 1440.0f) : 0.0f;
}

// The weight falls from 1 toward 0.01 across the blend window and is capped at 0.99. Example: a
// quarter of the way through, 0.01^0.25 ≈ 0.316 gives alpha 81, and at the start the cap gives
// 252. A non-positive window or a time outside it gives 0.
uint8_t feedbackAlpha(int frameMs, int feedbackBlendMs) {
    if (feedbackBlendMs <= 0 || frameMs < 0 || frameMs >= feedbackBlendMs)
        return 0;
    const double weight = std::min(0.99, std::pow(0.01, double(frameMs) / double(feedbackBlendMs)));
    return uint8_t(std::lround(255.0 * weight));
}

// The four corners repeat three times over the twelve vertices. Every vertex carries the same
// trail alpha, and the normal faces along +z.
std::array<GpuVertex, 12> feedbackQuadVertices(int frameMs, int feedbackBlendMs) {
    constexpr std::array<std::array<float, 2>, 4> kCorners{{{-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}}};
    // GL keeps a target's bottom row first, so v runs up the screen.
    constexpr std::array<std::array<float, 2>, 4> kUvs{{{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}}};
    const uint8_t alpha = feedbackAlpha(frameMs, feedbackBlendMs);
    std::array<GpuVertex, 12> vertices{};
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        vertices[i].position = {kCorners[i % 4][0], kCorners[i % 4][1], 0.0f};
        vertices[i].normal = {0.0f, 0.0f, 1.0f};
        vertices[i].color = {255, 255, 255, alpha};
        vertices[i].uv = kUvs[i % 4];
    }
    return vertices;
}

GlowUniforms glowApplyBlock(const Camera& camera, unsigned width, unsigned height, float skyBleed) {
    const tlm::game::Vec3 f = camera.forward();
    // The right vector from the yaw: exact also when looking straight up or down.
    const float yaw = camera.yaw * tlm::game::kDegToRad;
    const tlm::game::Vec3 right{std::sin(yaw), -std::cos(yaw), 0.0f};
    const tlm::game::Vec3 up{right[1] * f[2] - right[2] * f[1], right[2] * f[0] - right[0] * f[2],
                             right[0] * f[1] - right[1] * f[0]};
    const float t = 0.75f * std::tan(camera.fov * 0.5f * tlm::game::kDegToRad);
    const float aspect = float(width) / float(height);
    GlowUniforms block;
    block.a = {1.0f, skyBleed, 0.0f, 0.0f};
    block.b = {f[0], f[1], f[2], 0.0f};
    block.c = {right[0] * 2.0f * t * aspect, right[1] * 2.0f * t * aspect, right[2] * 2.0f * t * aspect, 0.0f};
    block.d = {up[0] * 2.0f * t, up[1] * 2.0f * t, up[2] * 2.0f * t, 0.0f};
    return block;
}

// Only an allocated, single-sampled Rgba8 target of exactly the frame's size counts.
bool holdsWholeFrame(const RenderTarget& target, unsigned width, unsigned height) {
    return target.color.id != 0 && target.width == int(width) && target.height == int(height) &&
           target.color.desc.samples == 1 && target.color.desc.format == tlm::platform::TextureFormat::Rgba8;
}

// The scene copy is kept or released as asked. The post-sun target is kept when asked but not
// released here. Glow and blur targets are quarter size. A failure while sizing any of these is
// reported under the blur texture label.
void Renderer::keepPostTargets(unsigned width, unsigned height, bool postSun, bool floatz, bool sceneCopy) {
    const unsigned qw = unsigned(quarterSide(width));
    const unsigned qh = unsigned(quarterSide(height));
    try {
        if (sceneCopy)
            keepTarget(sceneTarget, width, height, false, 1);
        else
            tlm::platform::releaseRenderTarget(sceneTarget);
        if (postSun)
            keepTarget(postSunTarget, width, height, false, 1);
        for (RenderTarget& glow : glowTargets)
            keepTarget(glow, qw, qh, false, 1);
        keepTarget(blurTarget, qw, qh, false, 1);
        // The trail's pair exists only while shell shock asks for it.
        for (RenderTarget& feedbackTarget : feedbackTargets) {
            if (!(feedback && feedbackTarget && feedbackTarget.width == int(width) &&
                  feedbackTarget.height == int(height)))
                feedbackValid = false;
            if (feedback)
                keepTarget(feedbackTarget, width, height, false, 1);
            else
                tlm::platform::releaseRenderTarget(feedbackTarget);
        }
    } catch (const std::exception& e) {
        tlm::platform::gpuFail("blur texture", e.what());
    }
    ensureOverlayBuffers(*this, 3);
    // The quad buffer is created once with room for twelve vertices, then refilled on every call
    // so its alpha follows the current frameMs.
    if (!feedbackQuad)
        feedbackQuad = tlm::platform::createBuffer(tlm::platform::BufferKind::Vertex, 12 * sizeof(GpuVertex));
    if (floatz) {
        try {
            keepTarget(floatzTarget, width, height, false, 1, tlm::platform::TextureFormat::R32F);
        } catch (const std::exception& e) {
            tlm::platform::gpuFail("floatz texture", e.what());
        }
    }
    const auto quad = feedbackQuadVertices(frameMs, feedbackBlendMs);
    tlm::platform::uploadBuffer(feedbackQuad, 0, quad.data(), sizeof quad);
}

// The last pass writes destination unless its input is destination. Earlier passes write
// glowTargets[(i + parity) % 2], switched to the other one when that equals the input. Example:
// two passes from glowTargets[0] with parity 1 write glowTargets[1], then destination. The
// returned target is the last one written, or source for an empty plan.
const RenderTarget& Renderer::runFilterPlan(const RenderTarget& source, const RenderTarget& destination,
                                            const std::vector<tlm::game::FilterPass>& plan, int parity) {
    const RenderTarget* input = &source;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const RenderTarget* output = &destination;
        if (i + 1 < plan.size() || input == &destination) {
            output = &glowTargets[(i + std::size_t(parity)) % 2];
            if (output == input)
                output = output == &glowTargets[0] ? &glowTargets[1] : &glowTargets[0];
        }
        tlm::platform::bindRenderTarget(*output);
        PipelineState pass = glowBlurPipeline;
        pass.program = glowBlurProgramFor(plan[i].count);
        applyPipeline(pass);
        FilterUniforms block;
        // All tap slots are filled whatever the pass's count; the count in the block and the
        // chosen program decide how many are used.
        for (std::size_t t = 0; t < block.taps.size(); ++t) {
            const auto& tap = plan[i].taps[t];
            block.taps[t] = {tap.u, tap.v, 0.0f, tap.weight};
        }
        block.count[0] = float(plan[i].count);
        pushUniforms(UniformSlot::Fragment, &block, sizeof block);
        bindTexture(0, input->color, linearClampSampler);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        input = output;
    }
    return *input;
}

namespace {

// Glow setup: the bright, non-sky parts of the scene at a quarter size.
void glowSetup(Renderer& r, const RenderTarget& output, const RenderTarget& scene, const RenderTarget& postSun) {
    tlm::platform::bindRenderTarget(output);
    PipelineState setup = r.glowSetupPipeline;
    if (&postSun == &scene)
        setup.program = ProgramId::GlowSetupNoPostSun;
    r.applyPipeline(setup);
    GlowUniforms block;
    // The first vector holds the size of one texel of the quarter-size output.
    block.a = {1.0f / float(output.width), 1.0f / float(output.height), 0.0f, 0.0f};
    block.b = {0.9f, 9.999998f, 0.75f, 0.0f};
    r.pushUniforms(UniformSlot::Fragment, &block, sizeof block);
    bindTexture(0, scene.color, r.linearClampSampler);
    bindTexture(1, postSun.color, r.linearClampSampler);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

void drawFullScreen(Renderer& r, const PipelineState& pipeline, const void* block, std::size_t bytes) {
    r.applyPipeline(pipeline);
    r.pushUniforms(UniformSlot::Fragment, block, bytes);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// The overlay pipeline over the feedback quad buffer, fullbright and without fog.
void bindQuadState(Renderer& r) {
    r.applyPipeline(r.overlayPipeline);
    r.bindVertexStreams(r.feedbackQuad);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, r.overlayIndices.id);
    const VertexUniforms vertex;
    r.pushUniforms(UniformSlot::Vertex, &vertex, sizeof vertex);
    FragmentUniforms fragment;
    fragment.sunDirection = {0.0f, 0.0f, 1.0f, 0.0f};
    fragment.params = {0.0f, 0.0f, 1.0f, 1.0f};
    r.pushUniforms(UniformSlot::Fragment, &fragment, sizeof fragment);
}

// The composite's passes and the overlay test no depth: none is attached.
void openComposite(Renderer& r, const RenderTarget& output, unsigned width, unsigned height) {
    tlm::platform::bindRenderTarget(output);
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    // Resetting current makes the next applyPipeline set every state after the target change.
    r.current.reset();
}

}  // namespace

void Renderer::postChain(const RenderTarget& target, const RenderTarget& sceneColor, unsigned width, unsigned height,
                         const Scene& scene, const Camera& camera, const std::vector<Quad2D>& quads,
                         std::size_t overlayCount, float blur, bool postSunMade) {
    const int qw = quarterSide(width);
    const int qh = quarterSide(height);
    const float blurAlpha = blurAlphaOf(blur, height);
    const RenderTarget* blurred = nullptr;
    // The blur radius has a floor of 1440 / height before scaling by height / 480. Example: blur 2
    // at height 1080 gives a radius of 2 × 2.25 = 4.5.
    if (blurAlpha > 0.0f) {
        const float radius = std::max(blur, 1440.0f / float(height)) * float(height) / 480.0f;
        blurred = &runFilterPlan(sceneColor, blurTarget,
                                 tlm::game::filterPlan(int(width), int(height), qw, qh, radius, radius), 0);
    }

    const RenderTarget* glow = nullptr;
    if (!glowDisabled()) {
        // Example at 1920×1080: qw is 480, scale is 1.25 and total is 3, so the first stage's size
        // is 1.25 × 2.25 ≈ 2.81. The second stage's size is sqrt(3² − 1.25²) × 2.25 ≈ 6.14.
        const float scale = 5.0f * float(qw) / float(width);
        const float s1 = scale * float(height) / 480.0f;
        const float total = 12.0f * float(qw) / float(width);
        const auto plan1 = tlm::game::filterPlan(qw, qh, qw, qh, s1, s1);
        // With an empty first plan, setup writes glowTargets[2] directly. Otherwise it writes
        // glowTargets[0], and parity 1 makes the first pass write glowTargets[1] rather than its
        // own input.
        glow = plan1.empty() ? &glowTargets[2] : &glowTargets[0];
        glowSetup(*this, *glow, sceneColor, postSunMade ? postSunTarget : sceneColor);
        if (!plan1.empty())
            glow = &runFilterPlan(*glow, glowTargets[2], plan1, 1);
        if (total != 0.0f) {
            const float s2 = std::sqrt(std::max(0.0f, total * total - scale * scale)) * float(height) / 480.0f;
            glow = &runFilterPlan(*glow, glowTargets[2], tlm::game::filterPlan(qw, qh, qw, qh, s2, s2), 0);
        }
    }

    // While the trail is on, the composite goes into the current trail target and is copied to
    // target afterwards.
    const RenderTarget& output = feedback ? feedbackTargets[std::size_t(feedbackIndex)] : target;
    openComposite(*this, output, width, height);
    // A scene in place keeps its alpha until the glow's pass writes 1 there, as the copy
    // would; without the glow a masked clear does.
    const bool inPlace = &sceneColor == &output;
    if (inPlace && !glow) {
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else if (!inPlace) {
        bindTexture(0, sceneColor.color, linearClampSampler);
        applyPipeline(copyPipeline);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    if (glow) {
        // With a sky cube, half of the sky is bled in through unit 1. Without one, the no-sky
        // program is used and unit 1 is left unbound.
        const float skyBleed = scene.skyCube ? 0.5f : 0.0f;
        const GlowUniforms block = glowApplyBlock(camera, width, height, skyBleed);
        bindTexture(0, glow->color, linearClampSampler);
        if (skyBleed != 0.0f)
            bindTexture(1, scene.skyCube, linearClampSampler);
        PipelineState composite = glowCompositePipeline;
        if (skyBleed == 0.0f)
            composite.program = ProgramId::GlowCompositeNoSky;
        drawFullScreen(*this, composite, &block, sizeof block);
    }
    if (blurred) {
        // The blend alpha is rounded to a 1/255 step; for example, 0.667 becomes 170/255.
        const GammaUniforms block{{std::round(blurAlpha * 255.0f) / 255.0f, 0.0f, 0.0f, 0.0f}};
        bindTexture(0, blurred->color, linearClampSampler);
        drawFullScreen(*this, feedbackBlendPipeline, &block, sizeof block);
    }
    if (feedback) {
        bindQuadState(*this);
        // The older trail target is blended over the new frame only when it holds a valid frame
        // and frameMs is inside the blend window. The alpha comes from the quad's vertex colours.
        if (feedbackValid && frameMs >= 0 && frameMs < feedbackBlendMs) {
            bindTexture(0, feedbackTargets[std::size_t(1 - feedbackIndex)].color, linearClampSampler);
            bindTexture(1, scene.blankCoeffs, linearClampSampler);
            bindTexture(2, scene.blankSun, linearClampSampler);
            bindTexture(3, scene.textures.at(0), trilinearSampler);
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, reinterpret_cast<const void*>(12 * sizeof(uint32_t)));
        }
        openComposite(*this, target, width, height);
        bindTexture(0, output.color, linearClampSampler);
        applyPipeline(copyPipeline);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        // Flipping the index makes this frame's result the older target for the next frame.
        feedbackIndex = 1 - feedbackIndex;
        feedbackValid = true;
    } else {
        // Clearing the flag while the trail is off keeps a later frame from blending in an old
        // image.
        feedbackValid = false;
    }
    // The overlay is drawn after the trail copy, onto target, so it never enters the trail. The
    // default framebuffer is then bound again.
    drawOverlay(scene, quads, overlayCount);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace tlm::render
