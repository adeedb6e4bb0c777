/*
 * Builds the vertices and batches that draw the effect system's sprites and uploads them into a
 * growable model drawn as one item. fxSpriteGeometry groups sprites by material name, writes each
 * as a view-facing or oriented quad, a beam or a many-sided tube through Writer, and makes one
 * batch per group covering that group's quads. All vertices share a fixed index list of two
 * triangles per quad, uploaded only when the buffers are recreated. Writing goes in fours and
 * stops at kFxMaxVertices.
 */
#include "render/fx_geometry.hpp"

#include "render/scene.hpp"
#include "render/scene_models.hpp"
#include "render/uploader.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace tlm::render {

using tlm::game::add;
using tlm::game::cross;
using tlm::game::dot;
using tlm::game::FxSprite;
using tlm::game::scale;
using tlm::game::sub;
using tlm::game::Vec3;

namespace {

constexpr int kScreenDistortion = 2;

uint8_t colorByte(float v) {
    if (v > 1.0f) return 255;
    // The negated test sends NaN to 0; values truncate, so 0.5 gives 127.
    if (!(v >= 0.0f)) return 0;
    return static_cast<uint8_t>(v * 255.0f);
}

// A unit vector across the direction: w = (d.z, −d.x, d.y) without its part along d.
Vec3 across(const Vec3& d) {
    const Vec3 w{d[2], -d[0], d[1]};
    // Removing w's part along d assumes d has unit length; d = (0, 0, 1) gives w = (1, 0, 0),
    // already across.
    return tlm::game::normalizedOrSelf(sub(w, scale(d, dot(d, w))));
}

struct Writer {
    std::vector<GpuVertex>& out;
    std::array<uint8_t, 4> color{};

    // Callers check this before each group of four vertices, so a quad is never cut off halfway.
    bool full() const { return out.size() >= kFxMaxVertices; }
    void vertex(const Vec3& p, float u, float v, const Vec3& normal, const Vec3& light) {
        GpuVertex& g = out.emplace_back();
        g.position = p;
        g.normal = normal;
        g.color = color;
        g.uv = {u, v};
        g.light = light;
    }
};

void tube(Writer& w, const FxSprite& s) {
    const int m = s.tubeSides > 1 ? s.tubeSides : 1;
    // Runs from end to start; e1 and e2 span the plane across the beam.
    const Vec3 d = tlm::game::normalizedOrSelf(sub(s.beamStart, s.beamEnd));
    const Vec3 e1 = across(d);
    const Vec3 e2 = cross(e1, d);
    const float step = 2.0f * tlm::game::kPi / static_cast<float>(m);
    const float cs = std::cos(step), sn = std::sin(step);
    std::vector<Vec3> near(static_cast<size_t>(m) + 1), far(static_cast<size_t>(m) + 1);
    std::vector<float> u(static_cast<size_t>(m) + 1);
    float sinA = 0.0f, cosA = 1.0f;
    for (int k = 0; k < m; ++k) {
        const Vec3 ring = add(scale(e1, sinA), scale(e2, cosA));
        near[static_cast<size_t>(k)] = add(s.beamStart, scale(ring, s.beamStartWidth));
        far[static_cast<size_t>(k)] = add(s.beamEnd, scale(ring, s.beamEndWidth));
        u[static_cast<size_t>(k)] = static_cast<float>(k) / static_cast<float>(m);
        // Steps the angle by the angle-addition formulas instead of calling sin and cos per side;
        // the ring starts at e2.
        const float nextSin = sinA * cs + cosA * sn;
        cosA = cosA * cs - sinA * sn;
        sinA = nextSin;
    }
    // A closing copy of the first ring point with u = 1 closes the seam: four sides give u 0,
    // 0.25, 0.5, 0.75, 1.
    near[static_cast<size_t>(m)] = near[0];
    far[static_cast<size_t>(m)] = far[0];
    u[static_cast<size_t>(m)] = 1.0f;
    const Vec3 up{0.0f, 0.0f, 1.0f}, zero{};
    for (size_t k = 0; k < static_cast<size_t>(m) && !w.full(); ++k) {
        w.vertex(near[k], u[k], 1.0f, up, zero);
        w.vertex(far[k], u[k], 0.0f, up, zero);
        w.vertex(far[k + 1], u[k + 1], 0.0f, up, zero);
        w.vertex(near[k + 1], u[k + 1], 1.0f, up, zero);
    }
}

void quad(Writer& w, const FxSprite& s, const Vec3& right, const Vec3& upView, bool distortion) {
    const float size = s.size;
    const float h = s.height >= 0.0f ? s.height : size;
    const float theta = s.rotation * tlm::game::kDegToRad;
    const float c = std::cos(theta), sn = std::sin(theta);
    Vec3 A, B;
    if (!s.oriented) {
        // size and h are half extents, since corners sit at pos ± A ± B; A is the view right
        // turned by the rotation.
        A = scale(add(scale(right, c), scale(upView, sn)), size);
        B = scale(sub(scale(upView, c), scale(right, sn)), h);
    } else {
        const Vec3 t = across(s.normal);
        const Vec3 b = cross(t, s.normal);
        A = scale(sub(scale(b, sn), scale(t, c)), size);
        B = scale(add(scale(t, sn), scale(b, c)), h);
    }
    const Vec3 zero{};
    Vec3 normal{0.0f, 0.0f, 1.0f}, light{};
    // Distortion materials carry the quad axes A and B in the normal and light slots; beams carry
    // beamDir and end − start there when reversed, zeros otherwise.
    if (distortion) {
        normal = A;
        light = B;
        if (s.beam) {
            normal = s.beamReverse ? s.beamDir : zero;
            light = s.beamReverse ? sub(s.beamEnd, s.beamStart) : zero;
        }
    }
    if (!s.beam) {
        const Vec3& P = s.pos;
        w.vertex(sub(sub(P, A), B), s.uvLeft, s.uvBottom, normal, light);
        w.vertex(sub(add(P, A), B), s.uvRight, s.uvBottom, normal, light);
        w.vertex(add(add(P, A), B), s.uvRight, s.uvTop, normal, light);
        w.vertex(add(sub(P, A), B), s.uvLeft, s.uvTop, normal, light);
        return;
    }
    // Beam corners sit at each end, pushed both ways along beamDir by that end's width.
    const Vec3 dS = scale(s.beamDir, s.beamStartWidth), dE = scale(s.beamDir, s.beamEndWidth);
    // The two orders wind in opposite directions; the plain one maps u 0..1 from start to end, the
    // reversed one uses the sprite's uvs with the top at the start.
    if (!s.beamReverse) {
        w.vertex(add(s.beamEnd, dE), 1.0f, 1.0f, normal, light);
        w.vertex(sub(s.beamEnd, dE), 1.0f, 0.0f, normal, light);
        w.vertex(sub(s.beamStart, dS), 0.0f, 0.0f, normal, light);
        w.vertex(add(s.beamStart, dS), 0.0f, 1.0f, normal, light);
    } else {
        w.vertex(add(s.beamStart, dS), s.uvLeft, s.uvTop, normal, light);
        w.vertex(sub(s.beamStart, dS), s.uvRight, s.uvTop, normal, light);
        w.vertex(sub(s.beamEnd, dE), s.uvRight, s.uvBottom, normal, light);
        w.vertex(add(s.beamEnd, dE), s.uvLeft, s.uvBottom, normal, light);
    }
}

}  // namespace

// The batch of a material's sprites: blended unless additive or multiplicative, lit by the
// item, no lightmap, dynamic light, offset, culling, alpha test, detail or specular maps.
Batch fxBatch(const MatInfo& m, uint32_t firstIndex) {
    Batch b;
    // Distortion materials become blended whatever their kind; other kinds below blended are
    // raised to it.
    b.kind = m.screenEffect == kScreenDistortion || m.kind < kKindBlended ? kKindBlended : m.kind;
    b.colorMap = m.colorMap;
    b.lightmap = kItemLit;
    b.noDlight = true;
    b.firstIndex = firstIndex;
    b.normalMap = m.normalMap;
    b.normalSampler = m.normalSampler;
    b.colorSampler = m.colorSampler;
    b.screenEffect = m.screenEffect;
    b.effectParam = m.effectParam;
    b.sort = m.sort;
    b.materialId = m.materialId;
    b.isEffect = m.isEffect;
    b.pointLightNoFog = m.pointLightNoFog;
    b.pointLightBlend = m.pointLightBlend;
    return b;
}

FxGeometry fxSpriteGeometry(const std::vector<FxSprite>& sprites, const Vec3& viewRight, const Vec3& viewUp,
                            const FxMaterialLookup& material) {
    FxGeometry geometry;
    std::map<std::string, std::vector<const FxSprite*>> groups;
    // std::map orders the batches by material name; sprites keep their input order inside a group.
    for (const FxSprite& s : sprites) groups[s.material].push_back(&s);
    size_t wanted = 0;
    // Four vertices per sprite, four per side for a tube; the reserve is capped at the maximum.
    for (const FxSprite& s : sprites) wanted += 4 * static_cast<size_t>(s.tube && s.tubeSides > 1 ? s.tubeSides : 1);
    geometry.vertices.reserve(std::min<size_t>(wanted, kFxMaxVertices));
    Writer w{geometry.vertices};
    for (const auto& [name, group] : groups) {
        if (w.full()) break;
        const MatInfo m = material(name);
        // Sky materials, and undrawn ones without distortion, add no vertices and no batch.
        if (m.kind == kKindSky || (m.kind == kKindNotDrawn && m.screenEffect != kScreenDistortion)) continue;
        // Six indices per quad already written: after 3 quads (12 vertices) the batch starts at
        // index 18.
        Batch batch = fxBatch(m, 6 * static_cast<uint32_t>(geometry.vertices.size() / 4));
        const bool distortion = m.screenEffect == kScreenDistortion;
        for (const FxSprite* s : group) {
            if (w.full()) break;
            w.color = {colorByte(s->color[0]), colorByte(s->color[1]), colorByte(s->color[2]), colorByte(s->color[3])};
            if (s->tube) {
                tube(w, *s);
            } else {
                quad(w, *s, viewRight, viewUp, distortion);
            }
        }
        // Ending at 20 vertices from a start of 18 gives 30 − 18 = 12 indices; a group that wrote
        // nothing adds no batch.
        batch.indexCount = 6 * static_cast<uint32_t>(geometry.vertices.size() / 4) - batch.firstIndex;
        if (batch.indexCount != 0) geometry.batches.push_back(batch);
    }
    return geometry;
}

std::string fxSpriteTrace(const std::vector<FxSprite>& sprites) {
    const size_t n = sprites.size();
    // Samples about a dozen sprites: n = 100 gives step 8 and 13 lines, while under 24 sprites
    // every one is listed.
    const size_t step = n / 12 >= 2 ? n / 12 : 1;
    std::string out;
    char line[512];
    for (size_t i = 0; i < n; i += step) {
        const FxSprite& s = sprites[i];
        std::snprintf(line, sizeof line, " pos %g,%g,%g size %g rgba %g,%g,%g,%g\n", double(s.pos[0]),
                      double(s.pos[1]), double(s.pos[2]), double(s.size), double(s.color[0]), double(s.color[1]),
                      double(s.color[2]), double(s.color[3]));
        out += "fx sprite " + std::to_string(i) + "/" + std::to_string(n) + " " +
               util::escapeControlBytes(s.material) + line;
    }
    return out;
}

std::vector<uint32_t> fxQuadIndices() {
    std::vector<uint32_t> indices;
    indices.reserve(kFxMaxIndices);
    for (uint32_t q = 0; q < kFxMaxQuads; ++q)
        for (const uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(4 * q + k);
    return indices;
}

void addDynamicFxItem(Scene& scene, Uploader& uploader, const std::pair<int, std::string>& key,
                      std::size_t vertexCount, const std::function<std::vector<uint32_t>()>& indices,
                      const std::vector<GpuVertex>& vertices, const std::vector<Batch>& batches,
                      std::vector<DrawItem>& items) {
    // No vertices adds no item, so nothing is drawn for this key this frame.
    if (vertices.empty()) return;
    auto found = scene.skinned.find(key);
    const std::size_t held = found == scene.skinned.end() ? 0 : found->second.vertexBuffer.bytes / sizeof(GpuVertex);
    // Grows only when the buffer cannot hold this frame's vertices, up to vertexCount; smaller
    // frames reuse it.
    if (held < std::min(vertices.size(), vertexCount)) {
        // Room for a power of two of vertices from 4096 up to the maximum; the fixed
        // indices are quads, so the first room * 6 / 4 of them serve it.
        std::size_t room = 4096;
        while (room < vertices.size()) room *= 2;
        // 5000 vertices give room 8192 and 12288 indices, unless vertexCount or the fixed list is
        // smaller.
        room = std::min(room, vertexCount);
        const std::vector<uint32_t> fixed = indices();
        const std::size_t indexCount = std::min(fixed.size(), room * 6 / 4);
        if (found != scene.skinned.end()) {
            tlm::platform::releaseBuffer(found->second.vertexBuffer);
            tlm::platform::releaseBuffer(found->second.indexBuffer);
            scene.skinned.erase(found);
        }
        found = scene.skinned.emplace(key, createModelBuffers(room, indexCount)).first;
        // The index data is uploaded only here, on recreation; later frames upload vertices alone.
        uploader.buffer(found->second.indexBuffer, 0, fixed.data(), indexCount * sizeof(uint32_t));
    }
    GpuModel& model = found->second;
    uploader.buffer(model.vertexBuffer, 0, vertices.data(), vertices.size() * sizeof(GpuVertex));
    model.batches = batches;
    // Flag 1 keeps these surfaces out of the sorted surface list.
    items.push_back(effectItem(&model, kIdentity, 1));
}

DrawItem effectItem(const GpuModel* model, const Mat4& transform, uint8_t flags) {
    DrawItem item;
    item.model = model;
    item.brush = nullptr;
    item.transform = transform;
    item.ownTransform = {};
    item.ambient = {1.0f, 1.0f, 1.0f, 0.0f};
    item.useProbe = false;
    item.probe = {};
    item.scroll = 0.0f;
    item.depthRange = 1.0f;
    item.zNear = 4.0f;
    item.flags = flags;
    return item;
}

void addFxSpriteItem(Scene& scene, Uploader& uploader, const FxGeometry& geometry, std::vector<DrawItem>& items) {
    addDynamicFxItem(scene, uploader, {kFxModelSlot, kFxModelName}, kFxMaxVertices, fxQuadIndices, geometry.vertices,
                     geometry.batches, items);
}

}  // namespace tlm::render
