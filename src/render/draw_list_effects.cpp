/*
 * Turns impact marks and effect models into draw items. addImpactMarks moves the effect system's
 * due decals into the scene's marks; markGeometry packs every mark into one vertex and index array
 * with a batch per (material, lightmap) group, and addMarkItem writes it over the buffers of a
 * marks model kept in the scene's skinned table, so all marks make one item. Marks are stamped
 * drawn only when that item was added. Each effect model whose model loads gets its own item,
 * placed by fxModelTransform.
 */
#include "render/draw_list_effects.hpp"

#include "render/scene.hpp"
#include "render/scene_materials.hpp"
#include "render/scene_models.hpp"
#include "render/uploader.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

namespace tlm::render {

using tlm::game::Mark;

namespace {

// A mark's batch: the sprite batch of its material, blended unless additive, on the lightmap
// it lies on (lit by the item without one), with dynamic light, the material's polygon offset
// and no screen effect.
Batch markBatch(const MatInfo& m, int32_t lightmap, size_t lightmapCount, uint32_t firstIndex) {
    Batch b = fxBatch(m, firstIndex);
    b.kind = m.kind == kKindAdditive ? kKindAdditive : kKindBlended;
    // Compared as signed 64-bit values so the size_t count does not make the index unsigned; with
    // 5 lightmaps, index 7 falls back to kItemLit.
    b.lightmap = int64_t(lightmap) < int64_t(lightmapCount) ? lightmap : kItemLit;
    b.noDlight = false;
    b.polygonOffset = m.polygonOffset;
    b.screenEffect = 0;
    b.effectParam = {0.0f, 0.0f};
    return b;
}

void appendMark(MarkGeometry& g, const Mark& mark) {
    const auto base = static_cast<uint32_t>(g.vertices.size());
    for (const tlm::game::MarkVertex& v : mark.vertices) {
        GpuVertex& out = g.vertices.emplace_back();
        out.position = v.position;
        out.normal = v.normal;
        out.color = v.color;
        out.uv = v.uv;
        out.lmUv = v.lmUv;
    }
    const auto n = static_cast<uint32_t>(mark.vertices.size());
    // Each mark is a fan around its first vertex: 4 vertices at base 10 give (10,11,12) and
    // (10,12,13); under 3 vertices give no triangle.
    for (uint32_t i = 2; i < n; ++i) {
        g.indices.push_back(base);
        g.indices.push_back(base + i - 1);
        g.indices.push_back(base + i);
    }
}

}  // namespace

MarkGeometry markGeometry(const std::deque<Mark>& marks, size_t lightmapCount, const FxMaterialLookup& material) {
    MarkGeometry g;
    // Keyed by views of the marks' own names, and looked up by the first member's name: no
    // name is copied.
    std::map<std::pair<std::string_view, int32_t>, std::vector<const Mark*>> groups;
    size_t points = 0;
    for (const Mark& mark : marks) {
        // The views point into the marks' own strings, so the map is valid only while marks is.
        groups[{mark.material, mark.lightmap}].push_back(&mark);
        points += mark.vertices.size();
    }
    // One allocation each instead of one per doubling.
    points = std::min<size_t>(points, kMarkMaxVertices);
    g.vertices.reserve(points);
    // A fan of n points needs 3(n − 2) indices, so three per point is enough.
    g.indices.reserve(3 * points);
    for (const auto& [key, members] : groups) {
        const MatInfo m = material(members.front()->material);
        if (m.kind == kKindSky || m.kind == kKindNotDrawn)
            continue;
        Batch batch = markBatch(m, key.second, lightmapCount, static_cast<uint32_t>(g.indices.size()));
        for (const Mark* mark : members) {
            // A mark that would pass the cap ends its group, such as a 4-vertex mark at 9214
            // vertices; later groups still try, so a smaller mark there can fit.
            if (g.vertices.size() + mark->vertices.size() > kMarkMaxVertices)
                break;
            appendMark(g, *mark);
        }
        // The batch covers the indices its group added; a group that added none gets no batch.
        batch.indexCount = static_cast<uint32_t>(g.indices.size()) - batch.firstIndex;
        if (batch.indexCount > 0)
            g.batches.push_back(batch);
    }
    return g;
}

bool addMarkItem(Scene& scene, Uploader& uploader, const MarkGeometry& geometry, std::vector<DrawItem>& items) {
    if (geometry.vertices.empty() || geometry.indices.empty())
        return false;
    const std::pair<int, std::string> key{kMarksModelSlot, kMarksModelName};
    auto found = scene.skinned.find(key);
    if (found == scene.skinned.end())
        found = scene.skinned.emplace(key, createModelBuffers(kMarkMaxVertices, kMarkMaxIndices)).first;
    GpuModel& model = found->second;
    uploader.buffer(model.vertexBuffer, 0, geometry.vertices.data(), geometry.vertices.size() * sizeof(GpuVertex));
    uploader.buffer(model.indexBuffer, 0, geometry.indices.data(), geometry.indices.size() * sizeof(uint32_t));
    model.batches = geometry.batches;
    items.push_back(effectItem(&model, kIdentity, 0));
    return true;
}

void addImpactMarks(SceneDrawContext& context, Uploader& uploader, int64_t viewTime, std::vector<DrawItem>& items) {
    Scene& scene = *context.scene;
    if (context.effects)
        for (const tlm::game::FxDecal& d : context.effects->takeDecals(viewTime))
            scene.marks.impactMark(d.material, d.origin, d.normal, d.rotation, d.color, d.size, viewTime);
    if (scene.marks.marks.empty())
        return;
    const MarkGeometry geometry = markGeometry(scene.marks.marks, scene.lightmaps.size(), [&](const std::string& name) {
        return sceneMaterial(scene, *context.device, uploader, *context.vfs, name);
    });
    if (addMarkItem(scene, uploader, geometry, items))
        scene.marks.markDrawn(viewTime);
}

Mat4 fxModelTransform(const tlm::game::FxModelInst& inst) {
    Mat4 m = kIdentity;
    if (inst.hasAxes) {
        // Column-major: element c*4+r is row r of column c, and the translation sits in 12 to 14.
        for (size_t c = 0; c < 3; ++c)
            for (size_t r = 0; r < 3; ++r) m[c * 4 + r] = inst.axes[c][r];
    } else {
        m = entityTransform(inst.origin, inst.angles);
    }
    // The scale multiplies the 3×3 part only, so scale 2 doubles each axis column, and the origin
    // then sets the translation in either case.
    for (size_t c = 0; c < 3; ++c)
        for (size_t r = 0; r < 3; ++r) m[c * 4 + r] *= inst.scale;
    for (size_t r = 0; r < 3; ++r) m[12 + r] = inst.origin[r];
    m[15] = 1.0f;
    return m;
}

void addFxModelItems(const std::vector<tlm::game::FxModelInst>& insts, const FxModelLookup& model,
                     std::vector<DrawItem>& items) {
    for (const tlm::game::FxModelInst& inst : insts)
        if (const GpuModel* m = model(inst.model))
            items.push_back(effectItem(m, fxModelTransform(inst), 0));
}

}  // namespace tlm::render
