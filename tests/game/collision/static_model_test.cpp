/*
 * Checks that misc_model entities in a loaded map become static collision props and that traces
 * and sight tests hit them. The fixture writes two models into a test game folder: "crate" with
 * one collision face and "bare" with none. load turns an entity list into map "m" and builds a
 * World from the folder's vfs, replacing any earlier world. The tests cover which entities are
 * kept, placement, scale and bounds, and ray hits on the turned, scaled face. They also cover
 * ordering against brushes and the segment-against-bounds helper.
 */
#include "game/collision/static_model.hpp"

#include "support/model_files.hpp"
#include "game/collision/collision_world.hpp"
#include "game/world/world.hpp"
#include "support/map_builder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::test::GameFolder;
using tlm::test::MapBuilder;
using tlm::test::MapEntity;

namespace static_model_test {

constexpr Vec3 kPoint{0, 0, 0};
// The face's contents bit. The traces with mask 1 leave it out and so pass through the prop.
constexpr uint32_t kPropContents = 0x10;

// A square face of the model: x = 10, y and z from 0 to 8, facing +x, as two triangles
// whose edge values are the barycentric s and t.
std::vector<tlm::test::XModelFileCollSurf> face() {
    // One eighth maps the face's 0..8 span on y and z onto 0..1.
    const float e = 1.0f / 8.0f;
    tlm::test::XModelFileCollSurf surf;
    surf.tris = {{1, 0, 0, 10, 0, e, 0, 0, 0, 0, e, 0}, {1, 0, 0, 10, 0, -e, 0, -1, 0, 0, -e, -1}};
    surf.mins = {10, 0, 0};
    surf.maxs = {10, 8, 8};
    surf.bone = 0;
    surf.contents = kPropContents;
    surf.surfaceFlags = 0x300000;
    return {surf};
}

// Classname and model come first and extra keys are appended in order. The kept-or-dropped test
// labels each case by the last key's value.
MapEntity prop(std::string model, std::vector<std::pair<std::string, std::string>> keys = {}) {
    MapEntity e{{"classname", "misc_model"}, {"model", std::move(model)}};
    e.insert(e.end(), keys.begin(), keys.end());
    return e;
}

class StaticModelTest : public ::testing::Test {
protected:
    StaticModelTest() {
        tlm::test::addTestModel(folder, "crate", {{"tag_origin"}}, face());
        tlm::test::addTestModel(folder, "bare", {{"tag_origin"}});
    }

    // Each call re-adds map "m" and replaces world, so a loop can load a fresh map on every pass.
    World& load(const std::vector<MapEntity>& entities, MapBuilder map = MapBuilder()) {
        folder.addMap("m", map.entities(tlm::test::entityText(entities)).build());
        world = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
        return *world;
    }

    GameFolder folder;
    std::unique_ptr<World> world;
};

TEST_F(StaticModelTest, OnlyMiscModelsOfTheModelFolderWithSurfacesAndAScaleAreKept) {
    struct Case {
        MapEntity entity;
        bool kept;
    };
    // Model paths match case-insensitively and accept a backslash, but must sit inside the xmodel
    // folder. A zero scale, whether uniform or in any one component, drops the prop.
    const std::vector<Case> cases = {
        {prop("xmodel/crate"), true},
        {{{"classname", "MISC_Model"}, {"model", "XMODEL\\crate"}}, true},
        {prop("xmodelx/crate"), false},
        {prop("models/crate"), false},
        {prop("xmodel"), false},
        {{{"classname", "script_model"}, {"model", "xmodel/crate"}}, false},
        {{{"classname", "misc_model"}}, false},
        {prop("xmodel/missing"), false},
        {prop("xmodel/bare"), false},  // no collision surfaces
        {prop("xmodel/crate", {{"modelscale", "0"}}), false},
        {prop("xmodel/crate", {{"modelscale_vec", "1 0 1"}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entity.back().second);
        load({c.entity});
        EXPECT_EQ(world->collision.staticModelCount(), c.kept ? 1u : 0u);
    }
}

TEST_F(StaticModelTest, PlacementScaleAndBounds) {
    // "100 50" gives only two components, so z stays 0. "1.5 junk" still reads as a uniform scale
    // of 1.5.
    load({prop("xmodel/crate", {{"origin", "100 50"}, {"angles", "0 90 0"}, {"modelscale_vec", "2 3"}}),
          prop("xmodel/crate", {{"modelscale", "1.5 junk"}})});
    ASSERT_EQ(world->collision.staticModelCount(), 2u);
    const StaticModel& m = world->collision.staticModel(0);
    EXPECT_EQ(m.origin, (Vec3{100, 50, 0}));
    EXPECT_EQ(m.scale, (Vec3{2, 3, 1}));  // a component not read stays 1
    EXPECT_NEAR(m.axis[0][1], 1.0f, 1e-6);  // forward along +y
    EXPECT_NEAR(m.axis[1][0], -1.0f, 1e-6);  // left along -x
    EXPECT_NEAR(m.axis[2][2], 1.0f, 1e-6);
    // Model x 10 scaled by 2 lies at world y 70; model y 0..8 scaled by 3 at world x 100..76.
    EXPECT_NEAR(m.absMins[0], 75.0f, 1e-3);
    // The exact spans are widened by one unit on each side: x 76..100 becomes 75..101, y 70
    // becomes 69..71, and z 0..8 becomes -1..9.
    EXPECT_NEAR(m.absMaxs[0], 101.0f, 1e-3);
    EXPECT_NEAR(m.absMins[1], 69.0f, 1e-3);
    EXPECT_NEAR(m.absMaxs[1], 71.0f, 1e-3);
    EXPECT_NEAR(m.absMins[2], -1.0f, 1e-3);
    EXPECT_NEAR(m.absMaxs[2], 9.0f, 1e-3);
    // A prop attaches to no bone and shares the world's collision surfaces for its model rather
    // than holding a copy.
    EXPECT_EQ(m.model.attachBone, -1);
    EXPECT_FALSE(m.model.hidden);
    EXPECT_EQ(m.model.collSurfs, &world->models.xmodelCollSurfs.at("xmodel/crate"));

    EXPECT_EQ(world->collision.staticModel(1).scale, (Vec3{1.5f, 1.5f, 1.5f}));
    // An index past the count throws instead of returning a default prop.
    EXPECT_THROW(world->collision.staticModel(2), std::out_of_range);
}

TEST_F(StaticModelTest, ATurnedScaledPropBlocksRaysWhereItsSurfaceIs) {
    // The face lies at world y 70 (x 10 scaled by 2, turned to +y) for x 92..100, z 0..8.
    load({prop("xmodel/crate", {{"origin", "100 50 0"}, {"angles", "0 90 0"}, {"modelscale_vec", "2 1 1"}})});
    const CollisionWorld& c = world->collision;
    struct Case {
        const char* name;
        Vec3 start, end;
        float fraction;
    };
    // "Stopping short" ends at world y 71, which is model x 10.5, still 0.5 in front of the face.
    // "Grazing" at x 100.5 lies inside the widened bounds but off the face's x span of 92..100.
    const Case cases[] = {
        // Model start x 50, end -50: (40 - 0.125) / 100.
        {"through the face", {96, 150, 4}, {96, -50, 4}, 0.39875f},
        {"beside the face", {90, 150, 4}, {90, -50, 4}, 1.0f},
        {"above the face", {96, 150, 9}, {96, -50, 9}, 1.0f},
        {"from behind", {96, -50, 4}, {96, 150, 4}, 1.0f},
        {"stopping short", {96, 150, 4}, {96, 71, 4}, 1.0f},
        {"grazing the bounds within 1 unit", {100.5f, 150, 4}, {100.5f, -50, 4}, 1.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const TraceResult r = c.traceWorld(k.start, k.end, kPoint, kPoint, ~0u);
        EXPECT_NEAR(r.fraction, k.fraction, 1e-5);
        if (k.fraction < 1.0f) {
            // The stop is 0.125 in front of the face in model units, at x 10.125. Doubled, that is
            // 20.25, and adding origin y 50 gives 70.25.
            EXPECT_NEAR(r.endPos[1], 70.25f, 1e-3);
            EXPECT_NEAR(r.normal[0], 0.0f, 1e-6);
            EXPECT_NEAR(r.normal[1], 1.0f, 1e-6);  // unit length in the world
            EXPECT_NEAR(r.normal[2], 0.0f, 1e-6);
            EXPECT_EQ(r.contents, kPropContents);
            EXPECT_EQ(r.surfaceFlags, 0x300000u);
            EXPECT_EQ(r.material, -1);
            EXPECT_EQ(r.entity, -1);
        }
    }
    // Contents outside the mask and box traces pass.
    EXPECT_EQ(c.traceWorld({96, 150, 4}, {96, -50, 4}, kPoint, kPoint, 1).fraction, 1.0f);
    EXPECT_EQ(c.traceWorld({96, 150, 4}, {96, -50, 4}, {-1, -1, -1}, {1, 1, 1}, ~0u).fraction, 1.0f);
    // The combined trace sees the prop too.
    EXPECT_NEAR(c.trace({96, 150, 4}, {96, -50, 4}, kPoint, kPoint, ~0u, -1, false, false).fraction, 0.39875f,
                1e-5);
}

TEST_F(StaticModelTest, ANearerBrushKeepsTheHitAndAFartherOneLosesIt) {
    MapBuilder map;
    map.box({80, 100, -16}, {110, 110, 16});  // between the ray's start and the prop
    map.box({80, 20, -16}, {110, 30, 16});    // behind the prop
    load({prop("xmodel/crate", {{"origin", "100 50 0"}, {"angles", "0 90 0"}, {"modelscale_vec", "2 1 1"}})}, map);
    // Starting at y 90 skips the brush at y 100..110. The prop at 70.25 is met before the brush at
    // 20..30, so the result carries no material.
    const TraceResult behind = world->collision.traceWorld({96, 90, 4}, {96, 0, 4}, kPoint, kPoint, ~0u);
    EXPECT_NEAR(behind.endPos[1], 70.25f, 1e-3);
    EXPECT_EQ(behind.material, -1);
    // From y 150 the brush face at y 110 comes first, so the ray stops 0.125 beyond it at 110.125
    // with the brush's material 0.
    const TraceResult before = world->collision.traceWorld({96, 150, 4}, {96, 0, 4}, kPoint, kPoint, ~0u);
    EXPECT_NEAR(before.endPos[1], 110.125f, 1e-3);
    EXPECT_EQ(before.material, 0);
}

TEST_F(StaticModelTest, OnlyZeroSizeSightTestsSeeProps) {
    load({prop("xmodel/crate", {{"origin", "100 50 0"}, {"angles", "0 90 0"}, {"modelscale_vec", "2 1 1"}})});
    const CollisionWorld& c = world->collision;
    EXPECT_TRUE(c.sightBlocked({96, 150, 4}, {96, -50, 4}, kPoint, kPoint, ~0u, -1, -1));
    EXPECT_FALSE(c.sightBlocked({90, 150, 4}, {90, -50, 4}, kPoint, kPoint, ~0u, -1, -1));
    // Mask 1 leaves out the prop's contents, and the box of half size 1 in the next line is not a
    // zero-size test, so neither is blocked.
    EXPECT_FALSE(c.sightBlocked({96, 150, 4}, {96, -50, 4}, kPoint, kPoint, 1, -1, -1));
    EXPECT_FALSE(c.sightBlocked({96, 150, 4}, {96, -50, 4}, {-1, -1, -1}, {1, 1, 1}, ~0u, -1, -1));
}

TEST(StaticModelGeometry, SegmentTouchesTheBounds) {
    StaticModel m;
    m.absMins = {0, 0, 0};
    m.absMaxs = {10, 10, 10};
    struct Case {
        Vec3 start, end;
        float limit;
        bool touches;
    };
    const Case cases[] = {
        {{-5, 5, 5}, {15, 5, 5}, 1.0f, true},
        {{-5, 5, 5}, {15, 5, 5}, 0.2f, false},   // stops before the box
        {{-5, 5, 5}, {15, 5, 5}, 0.25f, true},   // touching counts
        {{-5, 11, 5}, {15, 11, 5}, 1.0f, false},  // still on y, outside
        {{-5, -5, 5}, {5, 15, 5}, 1.0f, true},
        {{-5, 5, 5}, {0, 5, 5}, 1.0f, true},     // ends on a face
        {{-5, -1, 5}, {-1, -5, 5}, 1.0f, false},
    };
    // The limit cuts the segment short. At 0.2 it ends at x -1, short of the box, while at 0.25 it
    // ends exactly on the face x 0, which counts as touching.
    for (const Case& c : cases) EXPECT_EQ(staticSegmentTouches(m, c.start, c.end, c.limit), c.touches);
}

TEST(StaticModelGeometry, CollisionWorldWithoutDataHasNoProps) {
    CollisionWorld empty;
    // Without loaded collision data the props are ignored, so the count stays 0 and any index
    // throws.
    empty.setStaticModels(std::vector<StaticModel>(2));
    EXPECT_EQ(empty.staticModelCount(), 0u);
    EXPECT_THROW(empty.staticModel(0), std::out_of_range);
}

}  // namespace static_model_test
