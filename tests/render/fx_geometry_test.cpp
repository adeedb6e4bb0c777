// Effect sprites as quads of the fx model: shapes, texture corners, colours, batches, limits
// and the sprite trace.

#include "render/fx_geometry.hpp"

#include "game/fx/fx_system.hpp"
#include "render/scene.hpp"
#include "render/uploader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace fx_geometry_test {

using namespace tlm::render;
using tlm::game::FxSprite;
using tlm::game::Vec3;

// The view's right is +x and its up is +z, so camera-facing sprites lie in a plane of constant y.
const Vec3 kRight{1.0f, 0.0f, 0.0f};
const Vec3 kUp{0.0f, 0.0f, 1.0f};

// Treats every material name as blended, so each sprite makes a drawn quad.
MatInfo blended(const std::string&) {
    MatInfo m;
    m.kind = kKindBlended;
    return m;
}

FxSprite sprite(const std::string& material = "gfx/m", const Vec3& pos = {}) {
    FxSprite s;
    s.material = material;
    s.pos = pos;
    // The size is a half extent, so this default sprite spans 8 units each way.
    s.size = 4.0f;
    s.color = {1.0f, 1.0f, 1.0f, 1.0f};
    return s;
}

void expectVec(const std::array<float, 3>& got, const Vec3& want, float tolerance = 1e-4f) {
    for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], tolerance) << "axis " << a;
}

void expectUv(const GpuVertex& v, float u, float w) {
    EXPECT_FLOAT_EQ(v.uv[0], u);
    EXPECT_FLOAT_EQ(v.uv[1], w);
}

TEST(FxGeometry, NoSpritesMakeNoModelItemOrTrace) {
    const FxGeometry geometry = fxSpriteGeometry({}, kRight, kUp, blended);
    EXPECT_TRUE(geometry.vertices.empty());
    EXPECT_TRUE(geometry.batches.empty());
    EXPECT_EQ(fxSpriteTrace({}), "");
    Scene scene;
    std::vector<DrawItem> items(2);
    // A default device is enough here because an empty geometry uploads nothing.
    tlm::platform::GpuDevice none;
    Uploader uploader(none);
    // Without vertices the item list and the scene's models stay as they were.
    addFxSpriteItem(scene, uploader, geometry, items);
    EXPECT_EQ(items.size(), 2u);
    EXPECT_TRUE(scene.skinned.empty());
}

TEST(FxGeometry, TraceWritesAboutADozenSprites) {
    struct Case {
        size_t count;
        size_t lines;
        size_t step;
    };
    // 30 sprites trace every second one in 15 lines, 23 trace all 23, and 1 traces 1.
    for (const Case& c : {Case{30, 15, 2}, Case{23, 23, 1}, Case{1, 1, 1}}) {
        SCOPED_TRACE(c.count);
        std::vector<FxSprite> sprites;
        for (size_t i = 0; i < c.count; ++i) sprites.push_back(sprite("gfx/s" + std::to_string(i)));
        sprites[0].pos = {1.0f, -2.5f, 3.0f};
        sprites[0].color = {1.0f, 0.5f, 0.0f, 0.25f};
        sprites[0].material = "gfx/\x1b[31mred";
        const std::string trace = fxSpriteTrace(sprites);
        EXPECT_EQ(static_cast<size_t>(std::count(trace.begin(), trace.end(), '\n')), c.lines);
        // Each line reads sprite index/count, material, position, size and colour. Control bytes
        // in the material are written as \x with uppercase hex.
        const std::string first = "fx sprite 0/" + std::to_string(c.count) +
                                  " gfx/\\x1B[31mred pos 1,-2.5,3 size 4 rgba 1,0.5,0,0.25\n";
        EXPECT_EQ(trace.substr(0, first.size()), first);
        // The last traced index is (lines − 1) × step, so 14 × 2 = 28 for 30 sprites.
        const size_t last = (c.lines - 1) * c.step;
        if (last > 0)
            EXPECT_NE(trace.find("fx sprite " + std::to_string(last) + "/" + std::to_string(c.count) + " gfx/s" +
                             std::to_string(last) + " "),
                  std::string::npos);
    }
}

TEST(FxGeometry, CameraFacingSpriteIsASquareWithItsSheetCorners) {
    FxSprite s = sprite("gfx/m", {10.0f, 20.0f, 30.0f});
    s.uvLeft = 0.25f;
    s.uvTop = 0.5f;
    s.uvRight = 0.75f;
    s.uvBottom = 1.0f;
    const FxGeometry g = fxSpriteGeometry({s}, kRight, kUp, blended);
    ASSERT_EQ(g.vertices.size(), 4u);
    // Lower left, lower right, upper right, upper left as the camera sees them.
    expectVec(g.vertices[0].position, {6.0f, 20.0f, 26.0f});
    expectVec(g.vertices[1].position, {14.0f, 20.0f, 26.0f});
    expectVec(g.vertices[2].position, {14.0f, 20.0f, 34.0f});
    expectVec(g.vertices[3].position, {6.0f, 20.0f, 34.0f});
    expectUv(g.vertices[0], 0.25f, 1.0f);
    expectUv(g.vertices[1], 0.75f, 1.0f);
    expectUv(g.vertices[2], 0.75f, 0.5f);
    expectUv(g.vertices[3], 0.25f, 0.5f);
    for (const GpuVertex& v : g.vertices) {
        // Non-distortion materials get an up normal and zero light and lightmap coordinates.
        expectVec(v.normal, {0.0f, 0.0f, 1.0f});
        expectVec(v.light, {0.0f, 0.0f, 0.0f});
        EXPECT_EQ(v.lmUv, (std::array<float, 2>{0.0f, 0.0f}));
    }
    ASSERT_EQ(g.batches.size(), 1u);
    EXPECT_EQ(g.batches[0].firstIndex, 0u);
    EXPECT_EQ(g.batches[0].indexCount, 6u);
}

TEST(FxGeometry, RotatedTallAndOrientedSpritesTurnTheirHalfAxes) {
    FxSprite turned = sprite();
    turned.rotation = 90.0f;
    // height replaces size along the second half axis, so the quad is 8 by 4.
    turned.height = 2.0f;  // A = U·4, B = −R·2
    FxSprite oriented = sprite();
    oriented.oriented = true;
    oriented.normal = {0.0f, 0.0f, 1.0f};  // t = (1, 0, 0), b = (0, −1, 0)
    struct Case {
        const char* what;
        FxSprite s;
        Vec3 first;
    };
    // Vertex 2 is vertex 0 mirrored through pos, so each quad stays centred on the sprite.
    for (const Case& c : {Case{"turned", turned, {2.0f, 0.0f, -4.0f}}, Case{"oriented", oriented, {4.0f, 4.0f, 0.0f}}}) {
        SCOPED_TRACE(c.what);
        const FxGeometry g = fxSpriteGeometry({c.s}, kRight, kUp, blended);
        ASSERT_EQ(g.vertices.size(), 4u);
        expectVec(g.vertices[0].position, c.first);
        expectVec(g.vertices[2].position, tlm::game::scale(c.first, -1.0f));
    }
}

TEST(FxGeometry, BeamsRunFromStartToEndAcrossTheirDirection) {
    FxSprite beam = sprite();
    beam.beam = true;
    beam.beamStart = {0.0f, 0.0f, 0.0f};
    beam.beamEnd = {100.0f, 0.0f, 0.0f};
    beam.beamDir = {0.0f, 1.0f, 0.0f};
    beam.beamStartWidth = 1.0f;
    beam.beamEndWidth = 3.0f;
    beam.uvLeft = 0.1f;
    beam.uvTop = 0.2f;
    beam.uvRight = 0.3f;
    beam.uvBottom = 0.4f;
    FxSprite reversed = beam;
    reversed.beamReverse = true;
    struct Case {
        const char* what;
        FxSprite s;
        std::array<Vec3, 4> corners;
        std::array<std::array<float, 2>, 4> uv;
    };
    // Corners lie on the end ring first, at ±3 along beamDir, then on the start ring at ±1. A
    // forward beam uses the full 0..1 texture. A reversed beam begins at the start and takes the
    // sprite's texture rectangle.
    const Case cases[] = {
        {"forward", beam, {{{100, 3, 0}, {100, -3, 0}, {0, -1, 0}, {0, 1, 0}}}, {{{1, 1}, {1, 0}, {0, 0}, {0, 1}}}},
        {"reversed", reversed, {{{0, 1, 0}, {0, -1, 0}, {100, -3, 0}, {100, 3, 0}}},
         {{{0.1f, 0.2f}, {0.3f, 0.2f}, {0.3f, 0.4f}, {0.1f, 0.4f}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FxGeometry g = fxSpriteGeometry({c.s}, kRight, kUp, blended);
        ASSERT_EQ(g.vertices.size(), 4u);
        for (size_t k = 0; k < 4; ++k) {
            expectVec(g.vertices[k].position, c.corners[k]);
            expectUv(g.vertices[k], c.uv[k][0], c.uv[k][1]);
        }
    }
}

TEST(FxGeometry, TubesAreRingsOfQuadsAroundTheirAxis) {
    struct Case {
        int32_t sides;
        size_t quads;
    };
    // Zero or one side still gives one quad. Six sides give six quads around the axis.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{6, 6}}) {
        SCOPED_TRACE(c.sides);
        FxSprite tube = sprite();
        tube.tube = true;
        tube.tubeSides = c.sides;
        tube.beamStart = {0.0f, 0.0f, 0.0f};
        tube.beamEnd = {0.0f, 0.0f, 50.0f};
        tube.beamStartWidth = 2.0f;
        tube.beamEndWidth = 5.0f;
        const FxGeometry g = fxSpriteGeometry({tube}, kRight, kUp, blended);
        ASSERT_EQ(g.vertices.size(), 4 * c.quads);
        for (size_t q = 0; q < c.quads; ++q) {
            const GpuVertex* v = &g.vertices[4 * q];
            // u runs across the ring from q/quads to (q + 1)/quads. v is 1 on the start ring and 0
            // on the end ring.
            const float u0 = static_cast<float>(q) / static_cast<float>(c.quads);
            const float u1 = static_cast<float>(q + 1) / static_cast<float>(c.quads);
            expectUv(v[0], u0, 1.0f);
            expectUv(v[1], u0, 0.0f);
            expectUv(v[2], u1, 0.0f);
            expectUv(v[3], u1, 1.0f);
            // Start-side corners on the start ring, end-side ones on the end ring.
            for (const int k : {0, 3}) {
                EXPECT_NEAR(v[k].position[2], 0.0f, 1e-4f);
                // The start and end widths act as ring radii, 2 and 5.
                EXPECT_NEAR(std::hypot(v[k].position[0], v[k].position[1]), 2.0f, 1e-4f);
            }
            for (const int k : {1, 2}) {
                EXPECT_NEAR(v[k].position[2], 50.0f, 1e-4f);
                EXPECT_NEAR(std::hypot(v[k].position[0], v[k].position[1]), 5.0f, 1e-4f);
            }
            expectVec(v[0].normal, {0.0f, 0.0f, 1.0f});
        }
        // The ring closes where it began.
        expectVec(g.vertices[4 * c.quads - 1].position, g.vertices[0].position);
    }
}

TEST(FxGeometry, ColourBytesAreClampedAndTruncated) {
    FxSprite s = sprite();
    s.color = {1.5f, -0.2f, 0.5f, std::nanf("")};
    const FxGeometry g = fxSpriteGeometry({s}, kRight, kUp, blended);
    ASSERT_EQ(g.vertices.size(), 4u);
    // Each channel is clamped to 0..1 and scaled by 255, then truncated. For example, 0.5 gives
    // 127.5, which truncates to 127, and NaN gives 0.
    EXPECT_EQ(g.vertices[0].color, (std::array<uint8_t, 4>{255, 0, 127, 0}));
}

TEST(FxGeometry, DistortionMaterialsCarryTheHalfAxes) {
    // A screen-effect material, whose kind is not drawn, still makes a batch. That batch is
    // blended and carries the effect's number and parameters.
    const auto distortion = [](const std::string&) {
        MatInfo m;
        m.kind = kKindNotDrawn;
        m.screenEffect = 2;
        m.effectParam = {0.5f, 0.25f};
        return m;
    };
    FxSprite beam = sprite();
    beam.beam = true;
    beam.beamStart = {0.0f, 0.0f, 0.0f};
    beam.beamEnd = {10.0f, 0.0f, 0.0f};
    beam.beamDir = {0.0f, 1.0f, 0.0f};
    FxSprite reversed = beam;
    reversed.beamReverse = true;
    struct Case {
        const char* what;
        FxSprite s;
        Vec3 normal;
        Vec3 light;
    };
    // A square carries its half axes, R × 4 and U × 4. A forward beam carries zeros. A reversed
    // beam carries beamDir and end − start, which is (10, 0, 0).
    const Case cases[] = {
        {"square", sprite(), {4.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 4.0f}},
        {"beam", beam, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"reversed beam", reversed, {0.0f, 1.0f, 0.0f}, {10.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FxGeometry g = fxSpriteGeometry({c.s}, kRight, kUp, distortion);
        ASSERT_EQ(g.vertices.size(), 4u);
        for (const GpuVertex& v : g.vertices) {
            expectVec(v.normal, c.normal);
            expectVec(v.light, c.light);
        }
        ASSERT_EQ(g.batches.size(), 1u);
        EXPECT_EQ(g.batches[0].kind, kKindBlended);
        EXPECT_EQ(g.batches[0].screenEffect, 2);
        EXPECT_EQ(g.batches[0].effectParam, (std::array<float, 2>{0.5f, 0.25f}));
    }
}

TEST(FxGeometry, OneBatchPerDrawnMaterialInNameOrder) {
    const auto materials = [](const std::string& name) {
        MatInfo m;
        m.colorMap = static_cast<int>(name.size());
        // Sky and tool materials are dropped, so 16 vertices remain: four quads.
        m.kind = name == "sky" ? kKindSky : name == "tool" ? kKindNotDrawn : name == "add" ? kKindAdditive : kKindOpaque;
        m.sort = 7;
        m.materialId = 65536 + static_cast<int>(name.size());
        m.isEffect = true;
        m.alphaTest = 2;
        m.polygonOffset = 3;
        return m;
    };
    const std::vector<FxSprite> sprites{sprite("opaque"), sprite("add"), sprite("sky"), sprite("tool"),
                                        sprite("opaque"), sprite("add")};
    const FxGeometry g = fxSpriteGeometry(sprites, kRight, kUp, materials);
    ASSERT_EQ(g.vertices.size(), 16u);
    // Batches go in material name order, so "add" comes before "opaque". Each batch gathers all
    // the quads of its material, wherever they appear in the input.
    ASSERT_EQ(g.batches.size(), 2u);
    const Batch& add = g.batches[0];
    EXPECT_EQ(add.kind, kKindAdditive);
    EXPECT_EQ(add.colorMap, 3);
    EXPECT_EQ(add.firstIndex, 0u);
    EXPECT_EQ(add.indexCount, 12u);
    const Batch& opaque = g.batches[1];
    EXPECT_EQ(opaque.kind, kKindBlended);  // opaque and alpha-tested materials blend
    EXPECT_EQ(opaque.firstIndex, 12u);
    EXPECT_EQ(opaque.indexCount, 12u);
    for (const Batch& b : g.batches) {
        // Whatever the material says, batches are item lit, take no dynamic light, and have no
        // alpha test, polygon offset or detail map. Sort and the effect flag come from the
        // material.
        EXPECT_EQ(b.lightmap, kItemLit);
        EXPECT_TRUE(b.noDlight);
        EXPECT_EQ(b.alphaTest, 0);
        EXPECT_EQ(b.polygonOffset, 0);
        EXPECT_EQ(b.detail, -1);
        EXPECT_EQ(b.sort, 7);
        EXPECT_TRUE(b.isEffect);
        EXPECT_FALSE(b.isEffectMultiply);
    }
}

TEST(FxGeometry, QuadsPastTheLimitAreNotWritten) {
    std::vector<FxSprite> sprites(kFxMaxQuads + 1, sprite("a"));
    sprites.push_back(sprite("b"));
    FxSprite tube = sprite("a");
    tube.tube = true;
    tube.tubeSides = 8;
    tube.beamEnd = {0.0f, 0.0f, 1.0f};
    // The tube starts three quads short of the limit, so only three of its quads fit. Every sprite
    // after it is dropped, including the one named "b", which leaves one batch.
    sprites[kFxMaxQuads - 3] = tube;  // cut short after three of its eight quads
    const FxGeometry g = fxSpriteGeometry(sprites, kRight, kUp, blended);
    EXPECT_EQ(g.vertices.size(), size_t{kFxMaxVertices});
    ASSERT_EQ(g.batches.size(), 1u);
    // 98304 is 6 × 16384, six indices for each of the kFxMaxQuads quads the limit allows.
    EXPECT_EQ(g.batches[0].indexCount, 98304u);
}

TEST(FxGeometry, QuadIndicesFollowEachQuadsEdge) {
    const std::vector<uint32_t> indices = fxQuadIndices();
    ASSERT_EQ(indices.size(), size_t{kFxMaxIndices});
    EXPECT_EQ(std::vector<uint32_t>(indices.begin(), indices.begin() + 12),
              (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(indices.back(), 4 * (kFxMaxQuads - 1) + 3);
}

}  // namespace fx_geometry_test
