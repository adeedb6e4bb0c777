// Impact marks and effect models in the draw list without a GPU: the marks' geometry and
// batches, the vertex limit, effect model transforms, and what the pass hands the world.

#include "render/draw_list_effects.hpp"

#include "assets/efx.hpp"
#include "game/combat/impacts.hpp"
#include "game/world/world.hpp"
#include "render/scene.hpp"
#include "render/uploader.hpp"
#include "support/client/draw_list_world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace draw_list_effects_test {

using namespace tlm::render;
using tlm::game::FxModelInst;
using tlm::game::Mark;
using tlm::game::MarkVertex;
using tlm::game::Vec3;

// A mark of n points on a circle, each vertex with its own values.
Mark polygon(size_t n, const std::string& material = "m/a", int32_t lightmap = 0) {
    // Each vertex's position, alpha, uv and lightmap uv come from its index, so every copied
    // vertex can be told apart and checked one by one.
    Mark m;
    m.material = material;
    m.lightmap = lightmap;
    for (size_t i = 0; i < n; ++i) {
        MarkVertex v;
        const float a = float(i) * 0.01f;
        v.position = {std::cos(a), std::sin(a), float(i)};
        v.normal = {0.0f, 0.0f, 1.0f};
        v.color = {1, 2, 3, uint8_t(i)};
        v.uv = {0.25f, float(i)};
        v.lmUv = {0.5f, -float(i)};
        m.vertices.push_back(v);
    }
    return m;
}

// A material lookup that answers blended for any name.
MatInfo blended(const std::string&) {
    MatInfo m;
    m.kind = kKindBlended;
    return m;
}

TEST(DrawListEffects, NoMarksMakeNoGeometryModelOrItem) {
    // The second argument is the number of lightmaps the scene has; with no marks nothing is
    // built.
    const MarkGeometry g = markGeometry({}, 1, blended);
    EXPECT_TRUE(g.vertices.empty());
    EXPECT_TRUE(g.indices.empty());
    EXPECT_TRUE(g.batches.empty());
    Scene scene;
    std::vector<DrawItem> items;
    tlm::platform::GpuDevice none;
    Uploader uploader(none);
    // Empty geometry adds no item and makes no skinned model, so a default device is enough for
    // the uploader here.
    EXPECT_FALSE(addMarkItem(scene, uploader, g, items));
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(scene.skinned.empty());
}

TEST(DrawListEffects, FansAddThreeIndicesPerTriangleAndCopyTheVertices) {
    struct Case {
        size_t points;
        size_t indices;
        size_t batches;
    };
    // A fan of n points gives n - 2 triangles: 6 points give 12 indices. Fewer than 3 points give
    // no index and no batch, though their vertices are still copied.
    for (const Case c : {Case{3, 3, 1}, Case{2, 0, 0}, Case{1, 0, 0}, Case{6, 12, 1}}) {
        SCOPED_TRACE(c.points);
        const MarkGeometry g = markGeometry({polygon(c.points)}, 1, blended);
        ASSERT_EQ(g.vertices.size(), c.points);
        EXPECT_EQ(g.indices.size(), c.indices);
        EXPECT_EQ(g.batches.size(), c.batches);
        // Triangle i - 2 of the fan is (0, i - 1, i), so every triangle shares the first vertex.
        for (size_t i = 2; i < c.points; ++i) {
            EXPECT_EQ(g.indices[3 * (i - 2)], 0u);
            EXPECT_EQ(g.indices[3 * (i - 2) + 1], i - 1);
            EXPECT_EQ(g.indices[3 * (i - 2) + 2], i);
        }
        const Mark source = polygon(c.points);
        for (size_t i = 0; i < c.points; ++i) {
            const GpuVertex& v = g.vertices[i];
            EXPECT_EQ(v.position, source.vertices[i].position);
            EXPECT_EQ(v.normal, source.vertices[i].normal);
            EXPECT_EQ(v.color, source.vertices[i].color);
            EXPECT_EQ(v.uv, source.vertices[i].uv);
            EXPECT_EQ(v.lmUv, source.vertices[i].lmUv);
            // Fields a mark vertex does not have stay zero.
            EXPECT_EQ(v.light, (std::array<float, 3>{}));
            EXPECT_EQ(v.tangent, (std::array<float, 3>{}));
            EXPECT_EQ(v.binormal, (std::array<float, 3>{}));
            EXPECT_EQ(v.wave, (std::array<float, 2>{}));
        }
    }
}

TEST(DrawListEffects, TheVertexLimitLeavesOutWhatDoesNotFitAndBoundsTheIndices) {
    // Groups in key order: "m/a" (too big alone), "m/b" (exactly the limit), "m/c" (no room).
    const MarkGeometry g = markGeometry({polygon(3, "m/c"), polygon(9216, "m/b"), polygon(9217, "m/a")}, 1, blended);
    EXPECT_EQ(g.vertices.size(), 9216u);
    EXPECT_EQ(g.indices.size(), 27642u);
    EXPECT_EQ(g.indices.size(), size_t(kMarkMaxIndices));
    ASSERT_EQ(g.batches.size(), 1u);
    EXPECT_EQ(g.batches[0].firstIndex, 0u);
    EXPECT_EQ(g.batches[0].indexCount, 27642u);

    // A group stops at its first mark that does not fit; the next group starts from its first.
    const MarkGeometry h =
        markGeometry({polygon(9000, "m/a"), polygon(300, "m/a"), polygon(3, "m/a"), polygon(200, "m/b")}, 1, blended);
    EXPECT_EQ(h.vertices.size(), 9200u);
    ASSERT_EQ(h.batches.size(), 2u);
    EXPECT_EQ(h.batches[0].indexCount, 3u * 8998u);
    EXPECT_EQ(h.batches[1].firstIndex, 3u * 8998u);
    EXPECT_EQ(h.batches[1].indexCount, 3u * 198u);
}

TEST(DrawListEffects, BatchesFollowMaterialThenLightmapAndCarryTheMaterial) {
    // All four marks share one material, with lightmaps 1, 0, 2 and 1. The batches come out in
    // lightmap order. Lightmap 0 has one 4-point mark, giving 6 indices. Lightmap 1 has two
    // triangles, giving 6. Lightmap 2 gives 3.
    const std::deque<Mark> marks{polygon(3, "m/a", 1), polygon(4, "m/a", 0), polygon(3, "m/a", 2),
                                  polygon(3, "m/a", 1)};
    MatInfo info;
    info.kind = kKindOpaque;
    info.colorMap = 7;
    info.polygonOffset = 2;
    info.cull = 1;
    info.scroll = true;
    info.normalMap = 4;
    info.normalSampler = 9;
    info.colorSampler = 5;
    info.alphaTest = 1;
    info.detail = 3;
    info.specNormalMap = 6;
    info.specularMap = 8;
    info.screenEffect = 1;
    info.alphaOne = true;
    info.sort = 11;
    info.materialId = 65537;
    info.isEffect = true;
    info.isEffectMultiply = true;
    info.pointLightNoFog = true;
    info.pointLightBlend = true;
    // Every field of the material info is set away from its default, so the checks below show
    // which fields reach the batch. The kind becomes blended even from opaque. Cull, scroll, alpha
    // test, screen effect, alphaOne and the effect multiply flag are reset. The detail and
    // specular maps become -1. The remaining fields are copied.
    const MarkGeometry g = markGeometry(marks, 2, [&](const std::string&) { return info; });
    ASSERT_EQ(g.batches.size(), 3u);
    const int lightmaps[] = {0, 1, kItemLit};  // lightmap 2 is past the scene's two
    const uint32_t counts[] = {6, 6, 3};
    uint32_t first = 0;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Batch& b = g.batches[i];
        EXPECT_EQ(b.lightmap, lightmaps[i]);
        EXPECT_EQ(b.firstIndex, first);
        EXPECT_EQ(b.indexCount, counts[i]);
        first += counts[i];
        EXPECT_EQ(b.kind, kKindBlended);
        EXPECT_EQ(b.colorMap, 7);
        EXPECT_EQ(b.polygonOffset, 2);
        EXPECT_EQ(b.cull, 0);
        EXPECT_FALSE(b.scroll);
        EXPECT_FALSE(b.noDlight);
        EXPECT_EQ(b.normalMap, 4);
        EXPECT_EQ(b.normalSampler, 9);
        EXPECT_EQ(b.colorSampler, 5);
        EXPECT_EQ(b.alphaTest, 0);
        EXPECT_EQ(b.detail, -1);
        EXPECT_EQ(b.specNormalMap, -1);
        EXPECT_EQ(b.specularMap, -1);
        EXPECT_EQ(b.screenEffect, 0);
        EXPECT_FALSE(b.alphaOne);
        EXPECT_EQ(b.sort, 11);
        EXPECT_EQ(b.materialId, 65537);
        EXPECT_TRUE(b.isEffect);
        EXPECT_FALSE(b.isEffectMultiply);
        EXPECT_TRUE(b.pointLightNoFog);
        EXPECT_TRUE(b.pointLightBlend);
    }
}

TEST(DrawListEffects, MaterialKindsChooseTheBlendOrLeaveTheGroupOut) {
    struct Case {
        int kind;
        int batchKind;  // −1: no batch
    };
    for (const Case c :
         {Case{kKindAdditive, kKindAdditive}, Case{kKindBlended, kKindBlended}, Case{kKindMultiplicative, kKindBlended},
          Case{kKindWater, kKindBlended}, Case{kKindSky, -1}, Case{kKindNotDrawn, -1}}) {
        SCOPED_TRACE(c.kind);
        MatInfo info;
        info.kind = c.kind;
        // "m/x" takes the case's kind and "m/y" stays blended. When "m/x" is dropped, it adds no
        // vertices: "m/y" then holds the only 3 vertices and its batch starts at index 0.
        const MarkGeometry g = markGeometry({polygon(3, "m/x"), polygon(3, "m/y")}, 1, [&](const std::string& name) {
            return name == "m/x" ? info : blended(name);
        });
        ASSERT_EQ(g.batches.size(), c.batchKind < 0 ? 1u : 2u);
        if (c.batchKind >= 0)
            EXPECT_EQ(g.batches[0].kind, c.batchKind);
        EXPECT_EQ(g.vertices.size(), c.batchKind < 0 ? 3u : 6u);
        EXPECT_EQ(g.batches.back().firstIndex, c.batchKind < 0 ? 0u : 3u);
    }
}

TEST(DrawListEffects, EffectModelsScaleTheirAxesOrTheirAngles) {
    FxModelInst inst;
    inst.origin = {10.0f, 20.0f, 30.0f};
    inst.angles = {0.0f, 90.0f, 0.0f};
    inst.scale = 2.0f;
    // Without axes, elements 0 to 11 are the angle transform's scaled by 2, and elements 12 to 15,
    // the translation column, are unchanged.
    const Mat4 turned = fxModelTransform(inst);
    const Mat4 plain = entityTransform(inst.origin, inst.angles);
    for (size_t i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(turned[i], plain[i] * 2.0f) << i;
    for (size_t i = 12; i < 16; ++i) EXPECT_FLOAT_EQ(turned[i], plain[i]) << i;

    inst.hasAxes = true;
    // With axes, each axis times the scale becomes a column of the matrix and the origin fills
    // elements 12 to 14. For example, the first axis (0,0,1) gives elements 0 to 2 as (0,0,2).
    inst.axes = {Vec3{0.0f, 0.0f, 1.0f}, Vec3{1.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f}};
    const Mat4 axes = fxModelTransform(inst);
    const Mat4 want{0, 0, 2, 0, 2, 0, 0, 0, 0, 2, 0, 0, 10, 20, 30, 1};
    EXPECT_EQ(axes, want);  // the angles play no part
}

TEST(DrawListEffects, EffectModelItemsAreUnlitAndLeaveOutModelsThatDoNotLoad) {
    GpuModel shell;
    std::vector<FxModelInst> insts(3);
    insts[0].model = "xmodel/shell";
    insts[1].model = "xmodel/missing";
    insts[2].model = "xmodel/shell";
    insts[2].origin = {1.0f, 2.0f, 3.0f};
    std::vector<DrawItem> items(1);
    // The list already holds one item and effect model items are appended after it. The instance
    // whose lookup gives null is skipped, so 1 + 2 = 3 items result.
    addFxModelItems(
        insts, [&](const std::string& name) { return name == "xmodel/shell" ? &shell : nullptr; }, items);
    ASSERT_EQ(items.size(), 3u);
    for (size_t i = 1; i < 3; ++i) {
        const DrawItem& item = items[i];
        EXPECT_EQ(item.model, &shell);
        EXPECT_EQ(item.brush, nullptr);
        // Effect model items get a white ambient with 0 in its fourth value, unlike the 1 that
        // static items carry in draw_list_test.
        EXPECT_EQ(item.ambient, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 0.0f}));
        EXPECT_FALSE(item.useProbe);
        EXPECT_EQ(item.ownTransform, Mat4{});
        EXPECT_EQ(item.depthRange, 1.0f);
        EXPECT_EQ(item.zNear, 4.0f);
        EXPECT_EQ(item.flags, 0);
    }
    // The third instance's origin (1,2,3) appears in the translation column.
    EXPECT_EQ(items[2].transform[12], 1.0f);
    EXPECT_EQ(items[2].transform[14], 3.0f);
}

TEST(DrawListEffects, ThePassGivesTheWorldTheBlockersAndDrawsEffectModelsLast) {
    tlm::test::DrawListWorld w;
    uint32_t seed = 1;
    tlm::game::FxSystem fx;
    fx.seed = &seed;
    fx.hasView = true;
    fx.frustumPlanes = {{{1.0f, 0.0f, 0.0f}, 100000.0f}};  // the smoke's sprite is out of view
    // The effect has a sight-blocking particle of size 16 and a very long life, an emitter of the
    // crate model and an emitter of a model that does not load.
    const auto smoke = std::make_shared<const tlm::assets::EfxEffect>(tlm::assets::parseEfx(
        "Particle\n{\n flags blocksSight\n life 100000\n size\n {\n  curve\n  [\n  0 16\n  ]\n }\n}\n"
        "Emitter\n{\n flags useModel\n models\n [\n xmodel/crate\n ]\n}\n"
        "Emitter\n{\n flags useModel\n models\n [\n xmodel/nothing\n ]\n}\n"));
    fx.playAxes(smoke, {500.0f, 0.0f, 50.0f}, tlm::game::kFxIdentityAxes, 0);
    w.context.effects = &fx;
    // A blocker left from an earlier frame. After the draw only the smoke's blocker remains, so
    // the pass replaces the list rather than adding to it.
    w.world->combat.fxSightBlockers.push_back({{0.0f, 0.0f, 0.0f}, 1.0f, 0.5f});  // last frame's

    const std::vector<DrawItem> items = w.draw();
    ASSERT_EQ(w.world->combat.fxSightBlockers.size(), 1u);
    EXPECT_EQ(w.world->combat.fxSightBlockers[0].centre, (Vec3{500.0f, 0.0f, 50.0f}));
    EXPECT_FLOAT_EQ(tlm::game::fxVisibility(*w.world, {400.0f, 0.0f, 50.0f}, {600.0f, 0.0f, 50.0f}), 0.0f);
    EXPECT_FLOAT_EQ(tlm::game::fxVisibility(*w.world, {400.0f, 100.0f, 50.0f}, {600.0f, 100.0f, 50.0f}), 1.0f);

    // The brush model, then the crate; the model that does not load is left out.
    ASSERT_EQ(items.size(), 2u);
    // The map's brush model comes first and the effect model after it.
    EXPECT_NE(items[0].brush, nullptr);
    ASSERT_NE(items[1].model, nullptr);
    EXPECT_EQ(items[1].model, w.context.models.model(w.scene, w.device, *w.context.vfs, "xmodel/crate"));
    EXPECT_EQ(items[1].transform[12], 500.0f);
    EXPECT_EQ(items[1].ambient[3], 0.0f);
    // With no marks, the marks model is never made.
    EXPECT_EQ(w.scene.skinned.count({kMarksModelSlot, kMarksModelName}), 0u);
}

TEST(DrawListEffects, MarksThatGiveNoIndexAreNotDrawnOrStamped) {
    tlm::test::DrawListWorld w;
    w.scene.materials["m/two"] = blended("m/two");  // cached: no file is read
    Mark two = polygon(2, "m/two");
    // A 2-point mark gives no index. It is not drawn, and its time is not stamped with the view
    // time as drawn marks are.
    two.time = 5;
    w.scene.marks.marks.push_back(two);
    const std::vector<DrawItem> items = w.draw();
    EXPECT_EQ(items.size(), 1u);  // the brush model only
    EXPECT_EQ(w.scene.marks.marks.at(0).time, 5);
    EXPECT_EQ(w.scene.skinned.count({kMarksModelSlot, kMarksModelName}), 0u);
}

}  // namespace draw_list_effects_test
