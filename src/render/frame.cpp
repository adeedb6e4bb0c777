#include "render/renderer.hpp"

#include "render/scene.hpp"
#include "render/surface_list.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tlm::render {

using tlm::platform::GpuTexture;
using tlm::platform::RenderTarget;

namespace {

constexpr std::size_t kMaxOverlayQuads = 8192;
constexpr float kSortedBias = 1.0f / 524288.0f;  // world batches of kind 2 and above sit in front

// Switches read once per run.
bool detailDisabled() {
    static const bool disabled = std::getenv("TLM_NO_DETAIL") != nullptr;
    return disabled;
}

Vec4 vec4(const tlm::game::Vec3& v, float w) { return {v[0], v[1], v[2], w}; }

GLenum textureTarget(const GpuTexture& texture) {
    if (texture.desc.kind == tlm::platform::TextureKind::Cube)
        return GL_TEXTURE_CUBE_MAP;
    if (texture.desc.kind == tlm::platform::TextureKind::Array2D)
        return GL_TEXTURE_2D_ARRAY;
    return texture.desc.samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
}

void bindTexture(int unit, const GpuTexture& texture, uint32_t sampler) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(textureTarget(texture), texture.id);
    glBindSampler(GLuint(unit), sampler);
}

void drawIndexed(const Batch& batch) {
    glDrawElements(GL_TRIANGLES, GLsizei(batch.indexCount), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(std::size_t(batch.firstIndex) * 4));
}

const GpuTexture& sceneTexture(const Scene& scene, int index) {
    if (index < 0 || std::size_t(index) >= scene.textures.size())
        return scene.textures.at(0);
    return scene.textures[std::size_t(index)];
}

// The game-time block: sine and cosine of the second's fraction, the fraction, seconds within 10 s.
GameTimeUniforms gameTime(int64_t timeMs) {
    const int64_t ms = timeMs < 0 ? 0 : timeMs;
    const float f = float(ms % 1000) / 1000.0f;
    const float turn = 6.2831853f * f;
    return {{std::sin(turn), std::cos(turn), f, float(ms % 10000) / 1000.0f}};
}

int pipelineIndex(const Batch& batch) {
    return std::clamp(batch.polygonOffset, 0, 2) * 3 + std::clamp(batch.cull, 0, 2);
}

}  // namespace

// The per-frame values the surface draws share.
struct FrameContext {
    const Scene* scene = nullptr;
    const Camera* camera = nullptr;
    const std::vector<DrawItem>* items = nullptr;
    float aspect = 1.0f;
    Mat4 viewProj = kIdentity;
    bool detail = true;
    const tlm::platform::GpuBuffer* boundVertices = nullptr;
};

namespace {

// The vertex block of a surface: the group's matrix, or an item's own projection when its
// depth range is below 1.
VertexUniforms surfaceVertexBlock(const FrameContext& frame, const Mat4& matrix, const DrawItem* item) {
    VertexUniforms block;
    if (item && item->depthRange < 1.0f) {
        Camera own = *frame.camera;
        own.origin = {0.0f, 0.0f, 0.0f};
        block.viewProj = own.viewProj(frame.aspect, item->zNear, true);
        block.model = item->ownTransform;
        return block;
    }
    block.viewProj = frame.viewProj;
    block.model = matrix;
    block.eye = vec4(frame.camera->origin, 0.0f);
    return block;
}

}  // namespace

namespace {

FragmentUniforms litFragmentBlock(const Renderer& r, const FrameContext& frame, const Batch& batch,
                                  const DrawItem* item, bool multisampled) {
    const Scene& scene = *frame.scene;
    FragmentUniforms block;
    block.sunDirection = vec4(scene.sunDirection, item && item->useProbe ? 1.0f : 0.0f);
    block.sunColor = vec4(scene.sunColor, 0.0f);
    block.lmWeights = r.lmWeights;
    float alpha = batch.alphaOne ? kAlphaForceOne : float(batch.alphaTest);
    if (batch.kind == kKindAlphaTested && multisampled)
        alpha += kAlphaCoverage;
    float mode = 0.0f;
    if (item)
        mode = batch.lightmap < 0 ? float(kLightEntity) : float(kLightLightmap);
    else
        mode = batch.lightmap >= 0 ? float(kLightLightmap) : batch.lightmap == kVertexLit ? float(kLightVertex) : 0.0f;
    if (batch.kind == kKindMultiplicative) {
        alpha = 0.0f;
        mode = float(kLightEffectMultiply);
    }
    block.params = {alpha, mode, r.lightmapScale, r.fullbright ? 1.0f : 0.0f};
    if (item) {
        block.ambient = item->ambient;
        for (std::size_t i = 0; i < 6; ++i)
            block.probe[i] = {item->probe[i * 4], item->probe[i * 4 + 1], item->probe[i * 4 + 2], item->probe[i * 4 + 3]};
        if (batch.scroll)
            block.scroll[0] = item->scroll;
    }
    if (frame.detail && batch.detail >= 0 && std::size_t(batch.detail) < scene.details.size()) {
        const auto& detail = scene.details[std::size_t(batch.detail)];
        block.scroll[1] = 1.0f;
        block.scroll[2] = detail.scale[0];
        block.scroll[3] = detail.scale[1];
    }
    if (batch.kind != kKindMultiplicative) {
        block.fogParams = {r.fogOn ? 1.0f : 0.0f, r.fogScale, r.fogShift, r.fogExponential ? r.fogDensity : 0.0f};
        if (batch.kind != kKindAdditive)
            block.fogColor = {r.fogColor[0], r.fogColor[1], r.fogColor[2], 0.0f};
    }
    return block;
}

}  // namespace

void Renderer::drawOverlay(const Scene& scene, const std::vector<Quad2D>& quads, std::size_t count) {
    count = std::min({count, quads.size(), kMaxOverlayQuads});
    if (count == 0)
        return;
    applyPipeline(overlayPipeline);
    bindVertexStreams(overlayVertices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, overlayIndices.id);
    VertexUniforms vertex;
    pushUniforms(UniformSlot::Vertex, &vertex, sizeof vertex);
    FragmentUniforms fragment;
    fragment.sunDirection = {0.0f, 0.0f, 1.0f, 0.0f};
    fragment.params = {0.0f, 0.0f, 1.0f, 1.0f};
    pushUniforms(UniformSlot::Fragment, &fragment, sizeof fragment);
    std::size_t first = 0;
    while (first < count) {
        std::size_t end = first + 1;
        while (end < count && quads[end].texture == quads[first].texture)
            ++end;
        bindTexture(0, sceneTexture(scene, quads[first].texture), linearClampSampler);
        bindTexture(1, scene.blankCoeffs, linearClampSampler);
        bindTexture(2, scene.blankSun, linearClampSampler);
        bindTexture(3, scene.textures.at(0), trilinearSampler);
        glDrawElements(GL_TRIANGLES, GLsizei((end - first) * 6), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(first * 6 * sizeof(uint32_t)));
        first = end;
    }
}

namespace {

void uploadOverlay(Renderer& r, const std::vector<Quad2D>& quads, std::size_t count, unsigned width, unsigned height) {
    using tlm::platform::BufferKind;
    if (!r.overlayIndices) {
        std::vector<uint32_t> indices(kMaxOverlayQuads * 6);
        for (uint32_t q = 0; q < kMaxOverlayQuads; ++q) {
            const uint32_t quad[6] = {4 * q, 4 * q + 1, 4 * q + 2, 4 * q, 4 * q + 2, 4 * q + 3};
            std::copy(std::begin(quad), std::end(quad), indices.begin() + std::ptrdiff_t(q) * 6);
        }
        r.overlayVertices = tlm::platform::createBuffer(BufferKind::Vertex, kMaxOverlayQuads * 4 * sizeof(GpuVertex));
        r.overlayIndices =
            tlm::platform::createBuffer(BufferKind::Index, indices.size() * sizeof(uint32_t), indices.data());
    }
    std::vector<GpuVertex> vertices(count * 4);
    for (std::size_t q = 0; q < count; ++q) {
        const auto corners = expandOverlayQuad(quads[q], float(width), float(height));
        for (std::size_t c = 0; c < 4; ++c) {
            GpuVertex& v = vertices[q * 4 + c];
            v.position = {corners[c].x, corners[c].y, 0.0f};
            v.normal = {0.0f, 0.0f, 1.0f};
            v.color = quads[q].color;
            v.uv = {corners[c].u, corners[c].v};
        }
    }
    tlm::platform::uploadBuffer(r.overlayVertices, 0, vertices.data(), vertices.size() * sizeof(GpuVertex));
}

// Keeps `target` at width x height, recreating it when the size changed.
void keepTarget(RenderTarget& target, unsigned width, unsigned height, bool withDepth, int samples) {
    if (target && target.width == int(width) && target.height == int(height))
        return;
    tlm::platform::releaseRenderTarget(target);
    target = tlm::platform::createRenderTarget(int(width), int(height), withDepth, samples);
}

}  // namespace

namespace {

// Binds the mesh a surface is drawn from unless it is bound already.
void bindMesh(Renderer& r, FrameContext& frame, const tlm::platform::GpuBuffer& vertices,
              const tlm::platform::GpuBuffer& indices) {
    if (frame.boundVertices == &vertices)
        return;
    r.bindVertexStreams(vertices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.id);
    frame.boundVertices = &vertices;
}

// Binds the model's buffers for an item surface, the scene's for a world surface, and the
// item's depth range.
void bindSurfaceSource(Renderer& r, FrameContext& frame, const DrawItem* item) {
    if (item && item->model) {
        bindMesh(r, frame, item->model->vertexBuffer, item->model->indexBuffer);
        glDepthRange(0.0, item->depthRange < 1.0f ? double(item->depthRange) : 1.0);
    } else {
        bindMesh(r, frame, frame.scene->vertexBuffer, frame.scene->indexBuffer);
        glDepthRange(0.0, 1.0);
    }
}

void bindLitTextures(Renderer& r, const FrameContext& frame, const Batch& batch) {
    const Scene& scene = *frame.scene;
    bindTexture(0, sceneTexture(scene, batch.colorMap), r.matSampler(batch.colorSampler));
    const bool lit = batch.lightmap >= 0 && std::size_t(batch.lightmap) < scene.lightmaps.size();
    bindTexture(1, lit ? scene.lightmaps[std::size_t(batch.lightmap)].first : scene.blankCoeffs, r.linearClampSampler);
    bindTexture(2, lit ? scene.lightmaps[std::size_t(batch.lightmap)].second : scene.blankSun, r.linearClampSampler);
    if (batch.detail >= 0 && std::size_t(batch.detail) < scene.details.size()) {
        const auto& detail = scene.details[std::size_t(batch.detail)];
        bindTexture(3, sceneTexture(scene, detail.texture), r.matSampler(detail.sampler));
    } else {
        bindTexture(3, scene.textures.at(0), r.trilinearSampler);
    }
}

// One surface with the kind's lit pipeline. Water and specular surfaces are not drawn here.
void drawLit(Renderer& r, FrameContext& frame, const Batch& batch, const Mat4& matrix, const DrawItem* item) {
    if (batch.kind < kKindOpaque || batch.kind > kKindMultiplicative)
        return;
    const bool multisampled = r.msaa > 1;
    r.applyPipeline(r.kindPipelines[std::size_t(batch.kind)][std::size_t(pipelineIndex(batch))]);
    bindSurfaceSource(r, frame, item);
    VertexUniforms vertex = surfaceVertexBlock(frame, matrix, item);
    vertex.eye[3] = -float(batch.polygonOffset) / 65536.0f;
    if (!item && batch.kind >= kKindBlended)
        vertex.eye[3] -= kSortedBias;
    r.pushUniforms(UniformSlot::Vertex, &vertex, sizeof vertex);
    FragmentUniforms fragment = litFragmentBlock(r, frame, batch, item, multisampled);
    r.pushUniforms(UniformSlot::Fragment, &fragment, sizeof fragment);
    bindLitTextures(r, frame, batch);
    drawIndexed(batch);
    if (!item && batch.kind == kKindMultiplicative && batch.isEffectMultiply && r.fogOn) {
        // The multiply-fog fix-up: the fog the multiply darkened, added back.
        r.applyPipeline(r.kindPipelines[kKindAdditive][std::size_t(pipelineIndex(batch))]);
        bindSurfaceSource(r, frame, item);
        vertex.eye[3] -= kSortedBias;
        r.pushUniforms(UniformSlot::Vertex, &vertex, sizeof vertex);
        fragment.params[1] = float(kLightMultiplyFog);
        fragment.fogParams = {1.0f, r.fogScale, r.fogShift, r.fogExponential ? r.fogDensity : 0.0f};
        fragment.fogColor = {r.fogColor[0], r.fogColor[1], r.fogColor[2], 0.0f};
        r.pushUniforms(UniformSlot::Fragment, &fragment, sizeof fragment);
        drawIndexed(batch);
    }
}

constexpr std::array<float, 16> kDlightRamp{255, 255, 244, 223, 202, 181, 159, 138, 117, 96, 74, 53, 32, 11, 0, 0};

// One light over every sorted surface that takes point lights, from last to first, additively.
void drawDlight(Renderer& r, FrameContext& frame, const std::vector<ListRef>& list, const Renderer::DLight& light,
                bool depthProbe) {
    const Scene& scene = *frame.scene;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const Batch& batch = *it->batch;
        if (!batch.pointLightNoFog || batch.noDlight)
            continue;
        const DrawItem* item = it->item >= 0 ? &(*frame.items)[std::size_t(it->item)] : nullptr;
        r.applyPipeline(r.dlightPipelines[std::size_t(pipelineIndex(batch))]);
        bindSurfaceSource(r, frame, item);
        VertexUniforms vertex = surfaceVertexBlock(frame, it->matrix, item);
        vertex.eye[3] = -float(batch.polygonOffset) / 65536.0f;
        if (!item && batch.kind >= kKindBlended)
            vertex.eye[3] -= kSortedBias;
        r.pushUniforms(UniformSlot::Vertex, &vertex, sizeof vertex);
        const bool ownProjection = item && item->depthRange < 1.0f;
        const tlm::game::Vec3& eye = frame.camera->origin;
        DlightUniforms block;
        block.light = {light.x, light.y, light.z, light.radius};
        if (ownProjection) {
            block.light = {light.x - eye[0], light.y - eye[1], light.z - eye[2], light.radius};
        } else {
            block.eye = vec4(eye, 0.0f);
        }
        block.color = {light.r, light.g, light.b, 0.0f};
        block.params = {float(batch.alphaTest), depthProbe ? 1.0f : 0.0f, batch.pointLightBlend ? 1.0f : 0.0f,
                        batch.normalMap >= 0 ? 1.0f : 0.0f};
        for (std::size_t i = 0; i < 16; ++i)
            block.ramp[i / 4][i % 4] = kDlightRamp[i] / 255.0f;
        bindTexture(0, sceneTexture(scene, batch.colorMap), r.matSampler(batch.colorSampler));
        bindTexture(1, sceneTexture(scene, batch.normalMap >= 0 ? batch.normalMap : batch.colorMap),
                    r.matSampler(batch.normalSampler));
        if (frame.detail && batch.detail >= 0 && std::size_t(batch.detail) < scene.details.size()) {
            const auto& detail = scene.details[std::size_t(batch.detail)];
            block.detail = {detail.scale[0], detail.scale[1], 1.0f, 0.0f};
            bindTexture(2, sceneTexture(scene, detail.texture), r.matSampler(detail.sampler));
        } else {
            bindTexture(2, scene.textures.at(0), r.trilinearSampler);
        }
        r.pushUniforms(UniformSlot::Fragment, &block, sizeof block);
        drawIndexed(batch);
    }
}

void drawSky(Renderer& r, FrameContext& frame) {
    const Scene& scene = *frame.scene;
    if (!scene.skyCube)
        return;
    r.applyPipeline(r.skyPipeline);
    bindSurfaceSource(r, frame, nullptr);
    VertexUniforms vertex = surfaceVertexBlock(frame, kIdentity, nullptr);
    r.pushUniforms(UniformSlot::Vertex, &vertex, sizeof vertex);
    bindTexture(0, scene.skyCube, r.linearClampSampler);
    for (const Batch& batch : scene.batches)
        if (batch.kind == kKindSky)
            drawIndexed(batch);
}

// Pass 0 draws the surfaces that are not effects, pass 1 the effects.
void drawSorted(Renderer& r, FrameContext& frame, const std::vector<ListRef>& list, bool effects, bool skipMultiply) {
    for (const ListRef& ref : list) {
        if (ref.batch->isEffect != effects || (skipMultiply && ref.batch->kind == kKindMultiplicative))
            continue;
        const DrawItem* item = ref.item >= 0 ? &(*frame.items)[std::size_t(ref.item)] : nullptr;
        drawLit(r, frame, *ref.batch, ref.matrix, item);
    }
}

// Blended, additive and multiplicative model surfaces kept out of the sorted list, drawn lit
// (their screen effects need the post chain). Distortion needs the post-sun copy.
void drawEffectSurfaces(Renderer& r, FrameContext& frame) {
    for (int kind : {kKindBlended, kKindAdditive, kKindMultiplicative}) {
        for (const DrawItem& item : *frame.items) {
            if (!item.model)
                continue;
            for (const Batch& batch : item.model->batches) {
                if (batch.kind != kind || (batch.screenEffect == 0 && !(item.flags & 1)) || batch.screenEffect == 2)
                    continue;
                drawLit(r, frame, batch, item.transform, &item);
            }
        }
    }
}

void drawObjectives(Renderer& r, FrameContext& frame, const std::vector<WorldGroup>& groups) {
    const Scene& scene = *frame.scene;
    ObjectiveUniforms objective;
    objective.forward = vec4(frame.camera->forward(), r.timeFraction);
    auto draw = [&](const Batch& batch, const Mat4& matrix, const DrawItem* item) {
        r.applyPipeline(r.objectivePipelines[std::size_t(std::clamp(batch.polygonOffset, 0, 2))]);
        bindSurfaceSource(r, frame, item);
        VertexUniforms vertex = surfaceVertexBlock(frame, matrix, item);
        vertex.eye[3] = -float(batch.polygonOffset) / 65536.0f;
        r.pushUniforms(UniformSlot::Vertex, &vertex, sizeof vertex);
        r.pushUniforms(UniformSlot::Fragment, &objective, sizeof objective);
        bindTexture(0, sceneTexture(scene, batch.colorMap), r.matSampler(batch.colorSampler));
        drawIndexed(batch);
    };
    for (const WorldGroup& group : groups)
        for (const Batch& batch : *group.batches)
            if (batch.kind == kKindObjective)
                draw(batch, group.matrix, nullptr);
    for (const DrawItem& item : *frame.items)
        if (item.model)
            for (const Batch& batch : item.model->batches)
                if (batch.kind == kKindObjective)
                    draw(batch, item.transform, &item);
}

}  // namespace

void Renderer::drawFrame(const RenderTarget& target, unsigned width, unsigned height, const Scene& scene,
                         const Camera& camera, const std::vector<DrawItem>& items, const std::vector<Quad2D>& quads,
                         float) {
    if (width == 0 || height == 0)
        return;
    // Targets.
    if (!depthTexture || depthWidth != int(width) || depthHeight != int(height)) {
        tlm::platform::releaseTexture(depthTexture);
        tlm::platform::TextureDesc desc;
        desc.format = tlm::platform::TextureFormat::D32F;
        desc.width = int(width);
        desc.height = int(height);
        try {
            depthTexture = tlm::platform::createTexture(desc);
        } catch (const std::exception& e) {
            tlm::platform::gpuFail("depth texture", e.what());
        }
        depthWidth = int(width);
        depthHeight = int(height);
    }
    if (msaa > 1) {
        try {
            keepTarget(msaaTarget, width, height, true, msaa);
        } catch (const std::exception& e) {
            tlm::platform::gpuFail("multisample targets", e.what());
        }
    }

    const GameTimeUniforms time = gameTime(timeMs);
    pushUniforms(UniformSlot::GameTime, &time, sizeof time);

    const std::size_t overlayCount = std::min(quads.size(), kMaxOverlayQuads);
    if (overlayCount > 0)
        uploadOverlay(*this, quads, overlayCount, width, height);

    FrameContext frame;
    frame.scene = &scene;
    frame.camera = &camera;
    frame.items = &items;
    frame.aspect = float(width) / float(height);
    frame.viewProj = camera.viewProj(frame.aspect, 4.0f, false);
    frame.detail = !detailDisabled();

    // Main pass: the target, or the multisampled target resolved into it.
    if (msaa > 1) {
        tlm::platform::bindRenderTarget(msaaTarget);
    } else {
        tlm::platform::bindRenderTarget(target);
        if (!target.depth)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depthTexture.id, 0);
    }
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    // A clear writes only through the write masks, so open them first.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    current.reset();
    glClearColor(0.55f, 0.65f, 0.78f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    drawSky(*this, frame);
    const std::vector<WorldGroup> groups = worldGroups(scene.batches, items);
    const std::vector<ListRef> list = sortedSurfaces(groups, items);
    const bool skipMultiply = std::getenv("TLM_DEPTH_PROBE") && std::string(std::getenv("TLM_DEPTH_PROBE")) == "2";
    drawSorted(*this, frame, list, false, skipMultiply);
    const bool depthProbe = std::getenv("TLM_DEPTH_PROBE") != nullptr;
    if (depthProbe) {
        const tlm::game::Vec3& eye = camera.origin;
        dlights = {DLight{eye[0], eye[1], eye[2], 1e9f, 1.0f, 0.0f, 0.0f}};
    }
    for (const DLight& light : dlights)
        drawDlight(*this, frame, list, light, depthProbe);
    drawSorted(*this, frame, list, true, skipMultiply);
    drawEffectSurfaces(*this, frame);
    drawObjectives(*this, frame, groups);
    glDepthRange(0.0, 1.0);

    frame.boundVertices = nullptr;
    drawOverlay(scene, quads, overlayCount);

    if (msaa > 1) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaTarget.framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer);
        glBlitFramebuffer(0, 0, GLint(width), GLint(height), 0, 0, GLint(width), GLint(height), GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    } else if (!target.depth) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void Renderer::draw(const RenderTarget& target, unsigned width, unsigned height, const Scene& scene,
                    const Camera& camera, const std::vector<DrawItem>& items, const std::vector<Quad2D>& quads,
                    float blur) {
    if (width == 0 || height == 0)
        return;
    const float g = std::clamp(gamma, 0.5f, 3.0f);
    if (g == 1.0f) {
        drawFrame(target, width, height, scene, camera, items, quads, blur);
        return;
    }
    try {
        keepTarget(gammaTarget, width, height, false, 1);
    } catch (const std::exception& e) {
        tlm::platform::gpuFail("gamma texture", e.what());
    }
    drawFrame(gammaTarget, width, height, scene, camera, items, quads, blur);
    tlm::platform::bindRenderTarget(target);
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    applyPipeline(gammaPipeline);
    const GammaUniforms block{{g, 1.0f / g, 0.0f, 0.0f}};
    pushUniforms(UniformSlot::Fragment, &block, sizeof block);
    bindTexture(0, gammaTarget.color, linearClampSampler);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace tlm::render
