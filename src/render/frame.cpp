/*
 * Draws one frame of the scene with OpenGL: targets are kept at the frame's size, the sky and the
 * sorted world and item surfaces are drawn lit, then dynamic lights, the effects pass, effect
 * model surfaces and objectives, and last the overlay or the post chain. drawFrame runs these
 * steps in a fixed order and builds the FrameContext that every draw helper reads; its
 * boundVertices field lets bindMesh skip rebinding, so any helper that binds buffers directly must
 * reset it to null. drawLit routes each batch to the water, specular or per-kind pipeline, while
 * drawFloatz and drawEffect serve screen effects that read the floatz depth and the post-sun copy.
 * draw wraps drawFrame in a gamma pass through an offscreen target whenever gamma is not exactly
 * 1.
 */
#include "render/renderer.hpp"

#include "assets/material.hpp"
#include "render/frame_gl.hpp"
#include "render/post_chain.hpp"
#include "render/scene.hpp"
#include "render/surface_list.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

namespace tlm::render {

using tlm::platform::GpuTexture;
using tlm::platform::RenderTarget;

namespace {

// The bias is 2^-19. It is subtracted from eye[3], the same slot that carries the polygon offset
// term. The multiply-fog pass in drawLit subtracts it once more, so that pass lands just in front
// of the multiply it follows.
constexpr float kSortedBias = 1.0f / 524288.0f;  // world batches of kind 2 and above sit in front

// Switches read once per run.
bool detailDisabled() {
    // The static is set on the first call, so changing the variable later in the run has no
    // effect; a set but empty value still counts as set.
    static const bool disabled = std::getenv("TLM_NO_DETAIL") != nullptr;
    return disabled;
}

// TLM_DEPTH_PROBE's value; each place of use reads it once.
std::optional<std::string> depthProbeValue() {
    // Nothing is cached here: each caller keeps the result in its own function-local static, which
    // is why each place of use reads the variable only once.
    const char* value = std::getenv("TLM_DEPTH_PROBE");
    return value ? std::optional<std::string>(value) : std::nullopt;
}

Vec4 vec4(const tlm::game::Vec3& v, float w) { return {v[0], v[1], v[2], w}; }

// The bind target must match the texture's kind and sample count, because GL rejects binding a
// texture name to a target other than the one it was created for.
GLenum textureTarget(const GpuTexture& texture) {
    if (texture.desc.kind == tlm::platform::TextureKind::Cube)
        return GL_TEXTURE_CUBE_MAP;
    if (texture.desc.kind == tlm::platform::TextureKind::Array2D)
        return GL_TEXTURE_2D_ARRAY;
    return texture.desc.samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
}

// firstIndex counts 32-bit indices, so the byte offset into the element buffer is firstIndex * 4.
// The batch's index buffer must already be bound as GL_ELEMENT_ARRAY_BUFFER.
void drawIndexed(const Batch& batch) {
    glDrawElements(GL_TRIANGLES, GLsizei(batch.indexCount), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(std::size_t(batch.firstIndex) * 4));
}

// An out-of-range index falls back to texture 0; at() throws when the scene holds no textures at
// all.
const GpuTexture& sceneTexture(const Scene& scene, int index) {
    if (index < 0 || std::size_t(index) >= scene.textures.size())
        return scene.textures.at(0);
    return scene.textures[std::size_t(index)];
}

// Each kind has nine pipelines, with polygonOffset and cull each clamped to 0..2. For example,
// offset 1 and cull 2 give 1 * 3 + 2 = 5, and offset 7 clamps to 2, giving 6 + cull.
int pipelineIndex(const Batch& batch) {
    return std::clamp(batch.polygonOffset, 0, 2) * 3 + std::clamp(batch.cull, 0, 2);
}

}  // namespace

// The texture and the sampler go to the same unit, and `unit` stays the active texture unit
// afterwards.
void bindTexture(int unit, const GpuTexture& texture, uint32_t sampler) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(textureTarget(texture), texture.id);
    glBindSampler(GLuint(unit), sampler);
}

// A target with its own depth keeps it. Otherwise the shared depth texture is attached to the
// framebuffer just bound, and detachDepth must undo that before the texture is used elsewhere.
void bindWithDepth(const RenderTarget& target, const GpuTexture& depth) {
    tlm::platform::bindRenderTarget(target);
    if (!target.depth)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth.id, 0);
}

// Only targets without their own depth had the shared texture attached. This leaves
// target.framebuffer bound to GL_FRAMEBUFFER.
void detachDepth(const RenderTarget& target) {
    if (target.depth)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
}

// The colour and depth write masks are opened first because glClear honours whatever masks the
// last pipeline left. Depth is always cleared, to 1, while colour is cleared only when withColor
// is set.
void clearBound(const std::array<float, 4>& color, bool withColor) {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor(color[0], color[1], color[2], color[3]);
    glClearDepth(1.0);
    glClear(GLbitfield(GL_DEPTH_BUFFER_BIT) | (withColor ? GLbitfield(GL_COLOR_BUFFER_BIT) : 0));
}

// This copies the whole frame with nearest filtering; with a multisampled source the same call is
// the resolve. Afterwards the read and draw framebuffers stay bound to the two targets.
void blitColor(const RenderTarget& from, const RenderTarget& to, unsigned width, unsigned height) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to.framebuffer);
    glBlitFramebuffer(0, 0, GLint(width), GLint(height), 0, 0, GLint(width), GLint(height), GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
}

// The target is remade only when it is missing or its width or height differs; a change of
// withDepth, samples or format alone leaves the existing target in place.
void keepTarget(RenderTarget& target, unsigned width, unsigned height, bool withDepth, int samples,
                tlm::platform::TextureFormat color) {
    if (target && target.width == int(width) && target.height == int(height))
        return;
    tlm::platform::releaseRenderTarget(target);
    target = tlm::platform::createRenderTarget(int(width), int(height), withDepth, samples, color);
}

// This ensures room for `quads` quads, capped at kMaxOverlayQuads. held is zero while no index
// buffer exists, and held is counted from the vertex buffer's byte size.
void ensureOverlayBuffers(Renderer& r, std::size_t quads) {
    using tlm::platform::BufferKind;
    constexpr std::size_t kQuadBytes = 4 * sizeof(GpuVertex);
    const std::size_t held = r.overlayIndices ? r.overlayVertices.bytes / kQuadBytes : 0;
    if (held >= std::min(quads, kMaxOverlayQuads))
        return;
    // Doubling from 256 quads: a plain HUD stays in the first size.
    std::size_t room = std::max<std::size_t>(held, 256);
    // For example, with held 0 and quads 700, room goes 256 → 512 → 1024 and is then capped at
    // kMaxOverlayQuads.
    while (room < quads && room < kMaxOverlayQuads)
        room *= 2;
    room = std::min(room, kMaxOverlayQuads);
    // The index buffer is written once per resize: quad q uses vertices 4q to 4q+3 as triangles
    // (0,1,2) and (0,2,3), so each frame only the vertices need uploading.
    std::vector<uint32_t> indices(room * 6);
    for (uint32_t q = 0; q < room; ++q) {
        const uint32_t quad[6] = {4 * q, 4 * q + 1, 4 * q + 2, 4 * q, 4 * q + 2, 4 * q + 3};
        std::copy(std::begin(quad), std::end(quad), indices.begin() + std::ptrdiff_t(q) * 6);
    }
    // Both buffers are replaced together so their capacities stay matched. The old vertex contents
    // are not kept; uploadOverlay refills them in the same frame.
    tlm::platform::releaseBuffer(r.overlayVertices);
    tlm::platform::releaseBuffer(r.overlayIndices);
    r.overlayVertices = tlm::platform::createBuffer(BufferKind::Vertex, room * kQuadBytes);
    r.overlayIndices = tlm::platform::createBuffer(BufferKind::Index, indices.size() * sizeof(uint32_t), indices.data());
}

// The per-frame values the surface draws share.
struct FrameContext {
    const Scene* scene = nullptr;
    const Camera* camera = nullptr;
    const std::vector<DrawItem>* items = nullptr;
    float aspect = 1.0f;
    // Built once per frame in drawFrame with the camera's near plane at 4 and shared by every
    // surface without its own projection.
    Mat4 viewProj = kIdentity;
    bool detail = true;
    bool afterPostSun = false;  // the effects' pass, whether or not the copy was made
    bool outdoor = false;  // the outdoor map's texture holds the scene's grid
    // This is the vertex buffer bindMesh last bound, compared by address. Null forces the next
    // bindMesh to bind again.
    const tlm::platform::GpuBuffer* boundVertices = nullptr;
};

namespace {

// The vertex block of a surface: the group's matrix, or an item's own projection when its
// depth range is below 1.
VertexUniforms surfaceVertexBlock(const FrameContext& frame, const Mat4& matrix, const DrawItem* item) {
    VertexUniforms block;
    // An item with depthRange below 1 is drawn with the camera moved to the origin, the item's
    // zNear and its ownTransform; eye keeps its default, so lighting that needs the eye receives
    // positions relative to the camera instead.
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
    // The w of sunDirection tells the shader whether to use the item's light probe.
    block.sunDirection = vec4(scene.sunDirection, item && item->useProbe ? 1.0f : 0.0f);
    block.sunColor = vec4(scene.sunColor, 0.0f);
    block.lmWeights = r.lmWeights;
    // A multisampled alpha-tested batch adds kAlphaCoverage to its threshold.
    float alpha = batch.alphaOne ? kAlphaForceOne : float(batch.alphaTest);
    if (batch.kind == kKindAlphaTested && multisampled)
        alpha += kAlphaCoverage;
    // Items are entity-lit unless they carry a lightmap. World batches are lightmapped when
    // lightmap >= 0, vertex-lit when it equals kVertexLit, and otherwise get mode 0.
    float mode = 0.0f;
    if (item)
        mode = batch.lightmap < 0 ? float(kLightEntity) : float(kLightLightmap);
    else
        mode = batch.lightmap >= 0 ? float(kLightLightmap) : batch.lightmap == kVertexLit ? float(kLightVertex) : 0.0f;
    // Multiplicative batches override both values, whatever the lightmap says.
    if (batch.kind == kKindMultiplicative) {
        alpha = 0.0f;
        mode = float(kLightEffectMultiply);
    }
    block.params = {alpha, mode, r.lightmapScale, r.fullbright ? 1.0f : 0.0f};
    // scroll[0] holds the item's scroll only for scrolling batches. scroll[1] flags the detail
    // map, and drawLit reads it to choose the program.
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
    // Multiplicative batches get no fog at all. Additive batches get the fog parameters but keep
    // the default fog colour.
    if (batch.kind != kKindMultiplicative) {
        block.fogParams = {r.fogOn ? 1.0f : 0.0f, r.fogScale, r.fogShift, r.fogExponential ? r.fogDensity : 0.0f};
        if (batch.kind != kKindAdditive)
            block.fogColor = {r.fogColor[0], r.fogColor[1], r.fogColor[2], 0.0f};
    }
    return block;
}

}  // namespace

// Quads are drawn in runs that share a texture, so their order is kept and each texture change
// costs one draw; textures A A B A take three draws. uploadOverlay must have filled the buffers
// with the same count earlier in the frame.
void Renderer::drawOverlay(const Scene& scene, const std::vector<Quad2D>& quads, std::size_t count) {
    // The clamp keeps the draw inside what uploadOverlay wrote and what the buffers hold.
    count = std::min({count, quads.size(), kMaxOverlayQuads});
    if (count == 0)
        return;
    applyPipeline(overlayPipeline);
    bindVertexStreams(overlayVertices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, overlayIndices.id);
    VertexUniforms vertex;
    // The vertex block keeps its default values, so the quads are drawn from the corners exactly
    // as uploadOverlay wrote them.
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
        // Units 1 to 3 get blank textures so that every sampler the shared program uses has
        // something bound.
        bindTexture(1, scene.blankCoeffs, linearClampSampler);
        bindTexture(2, scene.blankSun, linearClampSampler);
        bindTexture(3, scene.textures.at(0), trilinearSampler);
        // The offset is the run's first index, first * 6, converted to bytes.
        glDrawElements(GL_TRIANGLES, GLsizei((end - first) * 6), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(first * 6 * sizeof(uint32_t)));
        first = end;
    }
}

namespace {

// Each quad is expanded to four corners for the frame's pixel size. The staging vector lives on
// the Renderer, so its storage is reused from frame to frame.
void uploadOverlay(Renderer& r, const std::vector<Quad2D>& quads, std::size_t count, unsigned width, unsigned height) {
    ensureOverlayBuffers(r, count);
    std::vector<GpuVertex>& vertices = r.overlayStaging;
    vertices.assign(count * 4, GpuVertex{});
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

}  // namespace

namespace {

// Binds the mesh a surface is drawn from unless it is bound already.
void bindMesh(Renderer& r, FrameContext& frame, const tlm::platform::GpuBuffer& vertices,
              const tlm::platform::GpuBuffer& indices) {
    // Buffers are compared by address, and only the vertex buffer is checked; the index buffer is
    // taken to belong with it.
    if (frame.boundVertices == &vertices)
        return;
    r.bindVertexStreams(vertices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.id);
    frame.boundVertices = &vertices;
}

// Binds the model's buffers for an item surface, the scene's for a world surface, and the
// item's depth range.
void bindSurfaceSource(Renderer& r, FrameContext& frame, const DrawItem* item) {
    // Items with a model draw from the model's buffers and depth range; world surfaces, and items
    // without a model, draw from the scene's buffers over the full range 0 to 1.
    if (item && item->model) {
        bindMesh(r, frame, item->model->vertexBuffer, item->model->indexBuffer);
        glDepthRange(0.0, item->depthRange < 1.0f ? double(item->depthRange) : 1.0);
    } else {
        bindMesh(r, frame, frame.scene->vertexBuffer, frame.scene->indexBuffer);
        glDepthRange(0.0, 1.0);
    }
}

// Colour, lightmap pair and detail (on `detailUnit`) of a lit surface.
void bindLitTextures(Renderer& r, const FrameContext& frame, const Batch& batch, int detailUnit = 3) {
    // Unit 0 holds the colour map and units 1 and 2 the lightmap pair, falling back to the blank
    // textures when the index is negative or out of range. The detail map goes on unit 3 by
    // default; drawSpecular moves it to 7 because it uses units 3 to 6.
    const Scene& scene = *frame.scene;
    bindTexture(0, sceneTexture(scene, batch.colorMap), r.matSampler(batch.colorSampler));
    const bool lit = batch.lightmap >= 0 && std::size_t(batch.lightmap) < scene.lightmaps.size();
    bindTexture(1, lit ? scene.lightmaps[std::size_t(batch.lightmap)].first : scene.blankCoeffs, r.linearClampSampler);
    bindTexture(2, lit ? scene.lightmaps[std::size_t(batch.lightmap)].second : scene.blankSun, r.linearClampSampler);
    if (batch.detail >= 0 && std::size_t(batch.detail) < scene.details.size()) {
        const auto& detail = scene.details[std::size_t(batch.detail)];
        bindTexture(detailUnit, sceneTexture(scene, detail.texture), r.matSampler(detail.sampler));
    } else {
        bindTexture(detailUnit, scene.textures.at(0), r.trilinearSampler);
    }
}

// A world batch of kind 0 to 2 with a specular map: two vertex streams and eight samplers.
void drawSpecular(Renderer& r, FrameContext& frame, const Batch& batch, const Mat4& matrix,
                  const VertexUniforms& vertex, FragmentUniforms fragment) {
    // The tangent stream is bound directly, so boundVertices is reset and the next bindMesh
    // rebinds.
    const Scene& scene = *frame.scene;
    r.applyPipeline(r.specPipelines[std::size_t(batch.kind)][std::size_t(pipelineIndex(batch))]);
    r.bindVertexStreams(scene.vertexBuffer, &scene.tangentBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, scene.indexBuffer.id);
    frame.boundVertices = nullptr;
    glDepthRange(0.0, 1.0);
    SpecVertexUniforms block;
    block.base = vertex;
    block.base.model = matrix;
    block.sun = vec4(scene.sunDirection, 0.0f);
    r.pushUniforms(UniformSlot::Vertex, &block, sizeof block);
    // In this path the sun's w carries the specular colour scale, and lmWeights is reused to carry
    // the detail scale and flag.
    fragment.sunDirection[3] = tlm::game::specColorScaleDvar();
    fragment.lmWeights = {0.0f, 0.0f, 0.0f, 0.0f};
    if (frame.detail && batch.detail >= 0 && std::size_t(batch.detail) < scene.details.size()) {
        const auto& detail = scene.details[std::size_t(batch.detail)];
        fragment.lmWeights = {detail.scale[0], detail.scale[1], 1.0f, 0.0f};
    }
    r.pushUniforms(UniformSlot::Fragment, &fragment, sizeof fragment);
    bindLitTextures(r, frame, batch, 7);
    bindTexture(3, sceneTexture(scene, batch.specNormalMap), r.matSampler(batch.specNormalSampler));
    bindTexture(4, sceneTexture(scene, batch.specularMap), r.matSampler(batch.specMapSampler));
    bindTexture(5, scene.specularity, r.linearClampSampler);
    bindTexture(6, scene.lightmapWeights, r.linearClampSampler);
    drawIndexed(batch);
}

// A water batch: skipped until its material has an environment cube and a height map.
void drawWater(Renderer& r, FrameContext& frame, const Batch& batch, const Mat4& matrix) {
    // For water, colorMap indexes waterMats rather than textures. A batch with an out-of-range
    // index, or with a material that lacks either texture, draws nothing.
    const Scene& scene = *frame.scene;
    if (batch.colorMap < 0 || std::size_t(batch.colorMap) >= scene.waterMats.size())
        return;
    const WaterMat& water = scene.waterMats[std::size_t(batch.colorMap)];
    if (!water.envCube || !water.heightMap)
        return;
    // The pipeline is chosen by the material's blend flag and the clamped cull mode.
    const std::size_t cull = std::size_t(std::clamp(batch.cull, 0, 2));
    r.applyPipeline(water.blendEnabled ? r.waterBlendedPipelines[cull] : r.waterOpaquePipelines[cull]);
    bindSurfaceSource(r, frame, nullptr);
    const VertexUniforms vertex = surfaceVertexBlock(frame, matrix, nullptr);
    r.pushUniforms(UniformSlot::Vertex, &vertex, sizeof vertex);
    FragmentUniforms fragment;
    fragment.sunDirection = vec4(scene.sunDirection, 0.0f);
    fragment.sunColor = vec4(scene.sunColor, 0.0f);
    fragment.ambient = {water.waterColor[0], water.waterColor[1], water.waterColor[2], 0.0f};
    fragment.fogParams = {r.fogOn ? 1.0f : 0.0f, r.fogScale, r.fogShift, r.fogExponential ? r.fogDensity : 0.0f};
    fragment.fogColor = {r.fogColor[0], r.fogColor[1], r.fogColor[2], 0.0f};
    r.pushUniforms(UniformSlot::Fragment, &fragment, sizeof fragment);
    bindTexture(0, water.envCube, r.linearClampSampler);
    bindTexture(1, water.heightMap, r.linearNearestMipSampler);
    drawIndexed(batch);
}

// One surface with the kind's lit pipeline (the specular pipelines for world batches with a
// specular map, the water pipelines for water).
void drawLit(Renderer& r, FrameContext& frame, const Batch& batch, const Mat4& matrix, const DrawItem* item) {
    // Water is routed to drawWater only for world batches; a water batch on an item falls through
    // to the kind range check below.
    if (batch.kind == kKindWater && !item) {
        drawWater(r, frame, batch, matrix);
        return;
    }
    // Kinds outside kKindOpaque to kKindMultiplicative, the sky and objectives among them, are
    // drawn elsewhere or not at all.
    if (batch.kind < kKindOpaque || batch.kind > kKindMultiplicative)
        return;
    const bool multisampled = r.msaa > 1;
    VertexUniforms vertex = surfaceVertexBlock(frame, matrix, item);
    // The polygon offset is scaled into eye[3]: offset 2 gives -2 / 65536, and a sorted world
    // batch then loses a further 2^-19.
    vertex.eye[3] = -float(batch.polygonOffset) / 65536.0f;
    if (!item && batch.kind >= kKindBlended)
        vertex.eye[3] -= kSortedBias;
    FragmentUniforms fragment = litFragmentBlock(r, frame, batch, item, multisampled);
    // The specular path applies only to world batches up to kKindBlended that have a specular map;
    // it consumes the blocks built above.
    if (!item && batch.specularMap >= 0 && batch.kind <= kKindBlended) {
        drawSpecular(r, frame, batch, matrix, vertex, fragment);
        return;
    }
    // The pipeline is copied so its program can be swapped for the one matching the light mode,
    // the detail flag and the fog flag, without changing the stored pipeline.
    PipelineState state = r.kindPipelines[std::size_t(batch.kind)][std::size_t(pipelineIndex(batch))];
    state.program = mainProgramFor(int(fragment.params[1]), fragment.scroll[1] != 0.0f, fragment.fogParams[0] != 0.0f);
    r.applyPipeline(state);
    bindSurfaceSource(r, frame, item);
    r.pushUniforms(UniformSlot::Vertex, &vertex, sizeof vertex);
    r.pushUniforms(UniformSlot::Fragment, &fragment, sizeof fragment);
    bindLitTextures(r, frame, batch);
    drawIndexed(batch);
    // The second draw uses the additive pipeline of the same offset and cull, the multiply-fog
    // program and fog forced on, and it is biased further in front.
    if (!item && batch.kind == kKindMultiplicative && batch.isEffectMultiply && r.fogOn) {
        // The multiply-fog fix-up: the fog the multiply darkened, added back.
        state = r.kindPipelines[kKindAdditive][std::size_t(pipelineIndex(batch))];
        state.program = mainProgramFor(kLightMultiplyFog, fragment.scroll[1] != 0.0f);
        r.applyPipeline(state);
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

// The values are divided by 255 and packed four per vec4 into block.ramp below.
constexpr std::array<float, 16> kDlightRamp{255, 255, 244, 223, 202, 181, 159, 138, 117, 96, 74, 53, 32, 11, 0, 0};

// One light over every sorted surface that takes point lights, from last to first, additively.
void drawDlight(Renderer& r, FrameContext& frame, const std::vector<ListRef>& list, const Renderer::DLight& light,
                bool depthProbe) {
    // Lights are drawn over the sorted list in reverse order. Only batches with pointLightNoFog
    // set and noDlight clear take part, each with the additive dlight pipeline.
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
        // An own-projection item is drawn with the camera at the origin, so the light is moved
        // relative to the eye; other surfaces get the eye position instead.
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
        // Without a normal map the colour map fills unit 1, and params[3] tells the shader that no
        // real normal map is bound.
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

// Without a sky cube nothing is drawn. Otherwise every sky batch in the scene is drawn from the
// scene's buffers with an identity model.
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
    // The effects flag picks the pass. skipMultiply, set when TLM_DEPTH_PROBE is "2", drops
    // multiplicative batches from both passes.
    for (const ListRef& ref : list) {
        if (ref.batch->isEffect != effects || (skipMultiply && ref.batch->kind == kKindMultiplicative))
            continue;
        const DrawItem* item = ref.item >= 0 ? &(*frame.items)[std::size_t(ref.item)] : nullptr;
        drawLit(r, frame, *ref.batch, ref.matrix, item);
    }
}

// The outdoor map's box in the effect block: its minimum with the feather factor 8, and the
// inverse extent per axis (0 where it is flat).
void outdoorBox(const tlm::game::OutdoorMap& map, EffectVertexUniforms& vertex) {
    // For example, mins 0 and maxs 4096 on an axis give an inverse extent of 1/4096; an axis where
    // mins equals maxs gets 0 instead of dividing by zero.
    vertex.outMin = {map.mins[0], map.mins[1], map.mins[2], 8.0f};
    for (int k = 0; k < 3; ++k) {
        const float extent = map.maxs[std::size_t(k)] - map.mins[std::size_t(k)];
        vertex.outInv[std::size_t(k)] = extent != 0.0f ? 1.0f / extent : 0.0f;
    }
    vertex.outInv[3] = 0.0f;
}

// A screen-effect surface: distortion over the post-sun copy, or a feathered sprite fading
// where it meets the scene's depth.
void drawEffect(Renderer& r, FrameContext& frame, const Batch& batch, const DrawItem& item) {
    const Scene& scene = *frame.scene;
    // screenEffect 2 is distortion. 3 is the feathered sprite that may also read the outdoor map,
    // and any other non-zero value is a plain feathered sprite.
    const bool distortion = batch.screenEffect == 2;
    r.applyPipeline(distortion ? r.distortPipeline
                    : batch.kind == kKindAdditive ? r.featherAdditivePipeline
                                                  : r.featherBlendedPipeline);
    bindSurfaceSource(r, frame, &item);
    EffectVertexUniforms vertex;
    vertex.base = surfaceVertexBlock(frame, item.transform, &item);
    // The outdoor map is used only when drawFrame uploaded the scene's grid this frame; parms[1]
    // tells the shader so.
    const bool outdoor = !distortion && batch.screenEffect == 3 && frame.outdoor;
    if (distortion)
        vertex.parms = {batch.effectParam[0], batch.effectParam[1], 0.0f, 0.0f};
    else
        vertex.parms = {batch.effectParam[0], outdoor ? 1.0f : 0.0f, 0.0f, 0.0f};
    if (outdoor)
        outdoorBox(scene.outdoor, vertex);
    r.pushUniforms(UniformSlot::Vertex, &vertex, sizeof vertex);
    bindTexture(0, sceneTexture(scene, batch.colorMap), r.matSampler(batch.colorSampler));
    if (distortion) {
        bindTexture(1, r.postSunTarget.color, r.linearClampSampler);
        bindTexture(2, r.floatzTarget.color, r.nearestClampSampler);
    } else {
        bindTexture(1, r.floatzTarget.color, r.nearestClampSampler);
        // Without the outdoor map, unit 2 gets the floatz colour a second time so that the sampler
        // is never left unbound.
        bindTexture(2, outdoor ? r.outdoorTexture : r.floatzTarget.color, r.nearestClampSampler);
    }
    drawIndexed(batch);
}

// Blended, additive and multiplicative model surfaces kept out of the sorted list: screen
// effects once the frame has its post-sun copy, the rest lit. Distortion needs that copy.
void drawEffectSurfaces(Renderer& r, FrameContext& frame) {
    // Kinds go in the order blended, additive, multiplicative, each across all items, so kind
    // order comes before item order.
    for (int kind : {kKindBlended, kKindAdditive, kKindMultiplicative}) {
        for (const DrawItem& item : *frame.items) {
            if (!item.model)
                continue;
            for (const Batch& batch : item.model->batches) {
                // A batch without a screen effect is drawn here only when the item has flag bit 0
                // set.
                if (batch.kind != kind || (batch.screenEffect == 0 && !(item.flags & 1)))
                    continue;
                // Distortion reads the post-sun copy, so before that copy it is dropped rather
                // than drawn lit.
                if (batch.screenEffect == 2 && !frame.afterPostSun)
                    continue;
                // Screen effects use drawEffect only after the copy, and feathered ones only while
                // zFeather is on; otherwise they are drawn as ordinary lit surfaces.
                if (batch.screenEffect != 0 && frame.afterPostSun && (batch.screenEffect == 2 || r.zFeather))
                    drawEffect(r, frame, batch, item);
                else
                    drawLit(r, frame, batch, item.transform, &item);
            }
        }
    }
}

// Any model surface with a screen effect among the items.
bool hasEffectSurface(const std::vector<DrawItem>& items) {
    for (const DrawItem& item : items)
        if (item.model)
            for (const Batch& batch : item.model->batches)
                if (batch.screenEffect != 0)
                    return true;
    return false;
}

// The outdoor map's texture, remade and filled when the scene's grid is not the one last
// uploaded; true while it holds the scene's grid.
bool keepOutdoorTexture(Renderer& r, const tlm::game::OutdoorMap& map) {
    // The whole grid is compared each frame with the last one uploaded. An empty grid returns
    // false and leaves any old texture in place.
    const std::vector<uint8_t>& grid = map.grid;
    if (grid.empty())
        return false;
    if (r.outdoorTexture && grid == r.outdoorGrid)
        return true;
    tlm::platform::releaseTexture(r.outdoorTexture);
    r.outdoorGrid.clear();
    tlm::platform::TextureDesc desc;
    desc.format = tlm::platform::TextureFormat::R8;
    // The texture is kSide by kSide with one byte per cell; the upload is capped at the smaller of
    // the grid's size and the level's byte size.
    desc.width = tlm::game::OutdoorMap::kSide;
    desc.height = tlm::game::OutdoorMap::kSide;
    try {
        r.outdoorTexture = tlm::platform::createTexture(desc);
    } catch (const std::exception& e) {
        tlm::platform::gpuFail("SDL_CreateGPUTexture", e.what());
    }
    const std::size_t bytes = std::min(grid.size(), tlm::platform::textureLevelBytes(desc, 0));
    tlm::platform::uploadTexture(r.outdoorTexture, 0, 0, grid.data(), bytes);
    // The grid is copied only after the upload, so a later frame compares against what the GPU
    // actually holds.
    r.outdoorGrid = grid;
    return true;
}

// The depth of the opaque and alpha-tested surfaces into the floatz target, for the effects.
void drawFloatz(Renderer& r, FrameContext& frame, const std::vector<WorldGroup>& groups, unsigned width,
                unsigned height) {
    // The clear value of 1e9 stands for nothing being in front. Only opaque and alpha-tested
    // surfaces are written, with a flag that marks the alpha-tested ones.
    const Scene& scene = *frame.scene;
    bindWithDepth(r.floatzTarget, r.depthTexture);
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    clearBound({1e9f, 1e9f, 1e9f, 1e9f}, true);
    r.current.reset();
    frame.boundVertices = nullptr;
    auto draw = [&](const Batch& batch, const Mat4& matrix, const DrawItem* item) {
        if (batch.kind != kKindOpaque && batch.kind != kKindAlphaTested)
            return;
        r.applyPipeline(r.floatzPipelines[std::size_t(pipelineIndex(batch))]);
        bindSurfaceSource(r, frame, item);
        VertexUniforms vertex = surfaceVertexBlock(frame, matrix, item);
        vertex.eye[3] = -float(batch.polygonOffset) / 65536.0f;
        r.pushUniforms(UniformSlot::Vertex, &vertex, sizeof vertex);
        const FloatzUniforms fragment{{batch.kind == kKindAlphaTested ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f}};
        r.pushUniforms(UniformSlot::Fragment, &fragment, sizeof fragment);
        bindTexture(0, sceneTexture(scene, batch.colorMap), r.matSampler(batch.colorSampler));
        drawIndexed(batch);
    };
    // World groups go first, then every item with a model, through the same lambda and its kind
    // filter.
    for (const WorldGroup& group : groups)
        for (const Batch& batch : *group.batches)
            draw(batch, group.matrix, nullptr);
    for (const DrawItem& item : *frame.items)
        if (item.model)
            for (const Batch& batch : item.model->batches)
                draw(batch, item.transform, &item);
    // The depth range and the depth attachment are restored, and boundVertices is reset so that
    // the main pass binds its buffers again.
    glDepthRange(0.0, 1.0);
    detachDepth(r.floatzTarget);
    frame.boundVertices = nullptr;
}

void drawObjectives(Renderer& r, FrameContext& frame, const std::vector<WorldGroup>& groups) {
    const Scene& scene = *frame.scene;
    ObjectiveUniforms objective;
    // The camera's forward direction carries the time fraction in w, and the same fragment block
    // is pushed for every objective surface.
    objective.forward = vec4(frame.camera->forward(), r.timeFraction);
    auto draw = [&](const Batch& batch, const Mat4& matrix, const DrawItem* item) {
        // Objective pipelines vary only by the polygon offset, clamped to 0..2; cull plays no
        // part.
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

// Whether anything is drawn over the first pass of the sorted list: dynamic lights, effect
// surfaces, the effects pass or objectives. Without any the post-sun copy would equal the
// finished scene. Errs towards true.
bool drawsOverFirstPass(const std::vector<WorldGroup>& groups, const std::vector<DrawItem>& items, bool lights) {
    // Dynamic lights, and the depth probe's light, always count as drawing over the first pass.
    if (lights)
        return true;
    auto over = [](const Batch& batch) { return batch.isEffect || batch.kind == kKindObjective; };
    for (const WorldGroup& group : groups)
        for (const Batch& batch : *group.batches)
            if (over(batch))
                return true;
    for (const DrawItem& item : items)
        if (item.model)
            for (const Batch& batch : item.model->batches)
                if (over(batch) || batch.screenEffect != 0 || (item.flags & 1))
                    return true;
    return false;
}

// Whether a reader of the post-sun copy could find it unlike the finished scene: distortion
// reads its colour; the glow reads only its alpha, which the draws after the copy leave or
// raise unless they are unblended. Errs towards true.
bool postSunCopyRead(const std::vector<WorldGroup>& groups, const std::vector<DrawItem>& items, bool effects,
                     bool glow) {
    // This matches effect batches that are not blended, additive or multiplicative, which are the
    // ones that can lower the copy's alpha.
    auto unblended = [](const Batch& batch) {
        return batch.isEffect && batch.kind != kKindBlended && batch.kind != kKindAdditive &&
               batch.kind != kKindMultiplicative;
    };
    for (const WorldGroup& group : groups)
        for (const Batch& batch : *group.batches)
            if (glow && unblended(batch))
                return true;
    for (const DrawItem& item : items)
        if (item.model)
            for (const Batch& batch : item.model->batches)
                if ((glow && unblended(batch)) || (effects && batch.screenEffect == 2))
                    return true;
    return false;
}

}  // namespace

void Renderer::drawFrame(const RenderTarget& target, unsigned width, unsigned height, const Scene& scene,
                         const Camera& camera, const std::vector<DrawItem>& items, const std::vector<Quad2D>& quads,
                         float blur) {
    // A zero-sized frame draws nothing, not even the overlay.
    if (width == 0 || height == 0)
        return;
    // 1. Targets. With MSAA the single-sample depth serves only the floatz pre-pass.
    const bool effectSurface = !postSunDisabled() && hasEffectSurface(items);
    // The shared depth texture is needed for a single-sample main pass or for the floatz pre-pass.
    const bool depthNeeded = msaa == 1 || effectSurface;
    // A size change, or a missing texture that is now needed, releases the old texture and zeroes
    // the recorded size, so the block below creates it anew.
    if (depthWidth != int(width) || depthHeight != int(height) || (depthNeeded && !depthTexture)) {
        tlm::platform::releaseTexture(depthTexture);
        depthWidth = 0;
        depthHeight = 0;
    }
    if (depthNeeded && !depthTexture) {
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

    // 2. Game time.
    const GameTimeUniforms time{tlm::assets::gameTimeConst(timeMs)};
    pushUniforms(UniformSlot::GameTime, &time, sizeof time);

    // 3. Post mode and the effects' need: the post-sun copy and floatz are made only for it.
    // The copy is left out when nothing would be drawn after it, or when no reader could tell
    // it from the finished scene: the scene serves for it.
    const bool post = blurAlphaOf(blur, height) > 0.0f || !glowDisabled() || feedback || msaa > 1;
    const bool effects = post && effectSurface;
    static const bool depthProbe = depthProbeValue().has_value();
    const std::vector<WorldGroup> groups = worldGroups(scene.batches, items);
    // The post-sun state needs a reader, the effects or the glow, and something drawn after the
    // first pass; postSunCopy further needs a reader that could see a difference.
    const bool postSun = post && !postSunDisabled() && (effects || !glowDisabled()) &&
                         drawsOverFirstPass(groups, items, depthProbe || !dlights.empty());
    const bool postSunCopy = postSun && postSunCopyRead(groups, items, effects, !glowDisabled());
    // The main pass goes straight into the composite's target when that can hold it (the
    // feedback targets always can); otherwise into the scene colour target.
    const bool inPlace = post && (feedback || holdsWholeFrame(target, width, height));
    if (post)
        keepPostTargets(width, height, postSunCopy, effects, !inPlace);

    // 4. Overlay upload.
    const std::size_t overlayCount = std::min(quads.size(), kMaxOverlayQuads);
    if (overlayCount > 0)
        uploadOverlay(*this, quads, overlayCount, width, height);

    // 5, 6. Main camera block.
    FrameContext frame;
    // The outdoor texture is updated only when effects run, and the flag becomes false when the
    // scene's grid is empty.
    frame.outdoor = effects && keepOutdoorTexture(*this, scene.outdoor);
    frame.scene = &scene;
    frame.camera = &camera;
    frame.items = &items;
    frame.aspect = float(width) / float(height);
    frame.viewProj = camera.viewProj(frame.aspect, 4.0f, false);
    frame.detail = !detailDisabled();

    // 7. Floatz pre-pass.
    if (effects)
        drawFloatz(*this, frame, groups, width, height);

    // 8. Main pass: in post mode the scene colour target or the composite's target, else the
    // target; with MSAA the multisampled target, resolved into it.
    const RenderTarget& colorTarget = !post    ? target
                                      : !inPlace ? sceneTarget
                                      : feedback ? feedbackTargets[std::size_t(feedbackIndex)]
                                                 : target;
    auto openMain = [&] {
        if (msaa > 1)
            tlm::platform::bindRenderTarget(msaaTarget);
        else
            bindWithDepth(colorTarget, depthTexture);
        glViewport(0, 0, GLsizei(width), GLsizei(height));
        frame.boundVertices = nullptr;
    };
    openMain();
    // In post mode the clear alpha is 0, so later passes and the glow start from zero alpha;
    // without post it is 1.
    clearBound({0.55f, 0.65f, 0.78f, post ? 0.0f : 1.0f}, true);
    current.reset();

    // The sky first, at its surfaces' own depth and writing none: the list covers it.
    drawSky(*this, frame);
    // The sorted list is kept in surfaceList and reused by the dynamic lights and the effects pass
    // below.
    sortSurfaces(groups, items, surfaceList);
    const std::vector<ListRef>& list = surfaceList.refs;
    static const bool skipMultiply = depthProbeValue() == "2";
    drawSorted(*this, frame, list, false, skipMultiply);

    // 9. Post-sun copy.
    if (postSunCopy) {
        // With MSAA the resolve writes the copy itself.
        blitColor(msaa > 1 ? msaaTarget : colorTarget, postSunTarget, width, height);
        openMain();
    }
    // afterPostSun follows postSun even when the copy was skipped, since the scene then serves in
    // place of the copy.
    frame.afterPostSun = postSun;

    // 10, 11. Dynamic lights.
    if (depthProbe) {
        const tlm::game::Vec3& eye = camera.origin;
        dlights = {DLight{eye[0], eye[1], eye[2], 1e9f, 1.0f, 0.0f, 0.0f}};
    }
    for (const DLight& light : dlights)
        drawDlight(*this, frame, list, light, depthProbe);
    // 12 to 14.
    drawSorted(*this, frame, list, true, skipMultiply);
    drawEffectSurfaces(*this, frame);
    drawObjectives(*this, frame, groups);
    glDepthRange(0.0, 1.0);
    frame.boundVertices = nullptr;

    // 15. The overlay in the main pass, or the post chain with the overlay last.
    if (!post)
        drawOverlay(scene, quads, overlayCount);
    // With MSAA the resolve writes the finished colour into colorTarget; otherwise the shared
    // depth texture is detached from it.
    if (msaa > 1)
        blitColor(msaaTarget, colorTarget, width, height);
    else
        detachDepth(colorTarget);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The post chain composites colorTarget into target and draws the overlay last.
    if (post)
        postChain(target, colorTarget, width, height, scene, camera, quads, overlayCount, blur, postSunCopy);
}

void Renderer::draw(const RenderTarget& target, unsigned width, unsigned height, const Scene& scene,
                    const Camera& camera, const std::vector<DrawItem>& items, const std::vector<Quad2D>& quads,
                    float blur) {
    if (width == 0 || height == 0)
        return;
    // Gamma is clamped to 0.5..3, and only exactly 1 draws straight into target. For example,
    // gamma 4 clamps to 3 and pushes {3, 1/3}.
    const float g = std::clamp(gamma, 0.5f, 3.0f);
    if (g == 1.0f) {
        drawFrame(target, width, height, scene, camera, items, quads, blur);
        return;
    }
    try {
        // The offscreen target has no depth and one sample, and it is remade only when the frame
        // size changes.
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
    // The three vertices come from no buffer, so the gamma pipeline must produce a full-screen
    // triangle from the vertex index alone.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace tlm::render
