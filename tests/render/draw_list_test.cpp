// The scene draw list over a world without a GPU: selection, placement, culling, lighting,
// animated items and the recorded tags.

#include "render/draw_list.hpp"

#include "assets/lightgrid.hpp"
#include "game/mp/mp_state.hpp"
#include "render/draw_list_pass.hpp"
#include "script/value.hpp"
#include "support/child_process.hpp"
#include "support/client/draw_list_world.hpp"
#include "support/lightgrid_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace draw_list_test {

using namespace tlm::render;
using tlm::game::Entity;
using tlm::game::Vec3;
using tlm::test::DrawListWorld;

// The skinned vertices the stand-ins kept for (entity, key).
const std::vector<GpuVertex>& skinned(DrawListWorld& w, const Entity& e, const std::string& key) {
    // Skinned vertices are keyed by entity number and model key, where an attachment's key is
    // "model@tag". at() throws when nothing was skinned for that key, which fails the test.
    return w.memory.skinned.at({e.number, key});
}

// A parent of -1 marks a root bone.
tlm::assets::XBone bone(const char* name, int32_t parent = -1) {
    tlm::assets::XBone b;
    b.name = name;
    b.parent = parent;
    return b;
}

// The translation sits in elements 12 to 14 of the transform.
Vec3 originOf(const DrawItem& item) { return {item.transform[12], item.transform[13], item.transform[14]}; }

void expectVec(const Vec3& got, const Vec3& want, float tolerance = 1e-3f) {
    for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], tolerance) << "axis " << a;
}

TEST(DrawList, NoWorldGivesNothingAndLeavesTheCounter) {
    SceneDrawContext context;
    context.passCounter = 41;
    // Without a world the pass does nothing, not even counting itself.
    EXPECT_TRUE(buildSceneDrawList(context, Camera{}).empty());
    EXPECT_EQ(context.passCounter, 41);
}

TEST(DrawList, SelectionLeavesOutWhatIsNotDrawn) {
    DrawListWorld w;
    // The map's brush model ahead of the camera and its actor spawner are there to begin with.
    Entity* brush = w.first("script_brushmodel");
    ASSERT_NE(brush, nullptr);
    ASSERT_NE(w.first("actor_axis_test"), nullptr);
    EXPECT_TRUE(w.first("actor_axis_test")->isSpawner);
    // One draw makes one pass: the counter goes from 0 to 1. The map's brush model draws from its
    // batches at index 1.
    auto items = w.draw();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].brush, &w.scene.brushBatches.at(1));
    EXPECT_EQ(items[0].model, nullptr);
    EXPECT_EQ(w.context.passCounter, 1);
    // Hiding the map's brush model leaves only each case's crate to count.
    brush->object->set("$hidden", int32_t{1});

    struct Case {
        const char* what;
        std::function<void(Entity&)> change;
        size_t items;
    };
    // $hidden hides for int 1 or the string "yes", but not for int 0. The model must be a
    // non-empty string naming an xmodel that loads; a number or a localized string does not count.
    // A brush model needs the classname in exactly this case and a "*" number that has batches.
    const Case cases[] = {
        {"a crate", [](Entity&) {}, 1},
        {"hidden", [](Entity& e) { e.object->set("$hidden", int32_t{1}); }, 0},
        {"hidden character", [](Entity& e) { e.object->set("$hidden", "yes"); e.isActor = true; }, 0},
        {"not hidden", [](Entity& e) { e.object->set("$hidden", int32_t{0}); }, 1},
        {"empty model", [](Entity& e) { e.object->set("model", ""); }, 0},
        {"model not an xmodel", [](Entity& e) { e.object->set("model", "models/crate"); }, 0},
        {"model a number", [](Entity& e) { e.object->set("model", int32_t{3}); }, 0},
        {"model localized", [](Entity& e) { e.object->set("model", tlm::script::LocalizedString{"xmodel/crate"}); }, 0},
        {"no origin", [](Entity& e) { e.object->set("origin", tlm::script::Value()); }, 0},
        {"spawner", [](Entity& e) { e.isSpawner = true; }, 0},
        {"player in single player", [](Entity& e) { e.isPlayer = true; }, 0},
        {"freed", [](Entity& e) { e.object->freed = true; }, 0},
        {"missing model file", [](Entity& e) { e.object->set("model", "xmodel/none"); }, 0},
        {"brush model * alone", [](Entity& e) { e.classname = "script_brushmodel"; e.object->set("model", "*"); }, 0},
        {"brush model of another case", [](Entity& e) { e.classname = "Script_Brushmodel"; e.object->set("model", "*1"); }, 0},
        {"brush model without batches", [](Entity& e) { e.classname = "script_brushmodel"; e.object->set("model", "*7"); }, 0},
        {"brush model", [](Entity& e) { e.classname = "script_brushmodel"; e.object->set("model", "*1"); }, 1},
    };
    // Stderr is captured and discarded while the cases draw.
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        Entity& e = w.spawnModel("xmodel/crate", {300.0f, 0.0f, 0.0f});
        c.change(e);
        items = w.draw();
        EXPECT_EQ(items.size(), c.items) << c.what;
        // Hiding each crate after its case keeps it out of the later counts.
        e.object->set("$hidden", int32_t{1});
    }
    testing::internal::GetCapturedStderr();
}

TEST(DrawList, StaticItemsCarryTheEntityTransformAndDefaults) {
    DrawListWorld w;
    w.first("script_brushmodel")->object->set("$hidden", int32_t{1});
    Entity& crate = w.spawnModel("xmodel/crate", {-300.0f, 5.0f, 6.0f});  // behind the camera: never culled
    auto items = w.draw();
    ASSERT_EQ(items.size(), 1u);
    const DrawItem& item = items[0];
    EXPECT_EQ(item.model, &*w.scene.models.at("xmodel/crate"));
    EXPECT_EQ(item.brush, nullptr);
    // No angles: the rotation is the identity.
    Mat4 expected = kIdentity;
    expected[12] = -300.0f;
    expected[13] = 5.0f;
    expected[14] = 6.0f;
    EXPECT_EQ(item.transform, expected);
    EXPECT_EQ(item.ownTransform, Mat4{});
    // With no light grid, a static item gets a grey ambient of 0.5 with 1 in the fourth value.
    EXPECT_EQ(item.ambient, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_FALSE(item.useProbe);
    EXPECT_EQ(item.depthRange, 1.0f);
    EXPECT_EQ(item.zNear, 4.0f);
    EXPECT_EQ(item.flags, 0);
    EXPECT_EQ(entityTransform({-300.0f, 5.0f, 6.0f}, {0.0f, 0.0f, 0.0f}), expected);

    // The scroll runs on the view time: level time 1750 at fraction 0.5 is 1725 ms.
    w.world->levelTime = 1750;
    w.context.frameAlpha = 0.5f;
    crate.object->set("angles", Vec3{0.0f, 90.0f, 0.0f});
    items = w.draw();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_NEAR(items[0].scroll, 0.725f, 1e-6f);
    // Yaw 90: forward is +y, left is -x.
    EXPECT_NEAR(items[0].transform[1], 1.0f, 1e-6f);
    EXPECT_NEAR(items[0].transform[4], -1.0f, 1e-6f);
}

TEST(DrawList, PlacementIsInterpolatedByTheFrameFraction) {
    DrawListWorld w;
    w.first("script_brushmodel")->object->set("$hidden", int32_t{1});
    Entity& crate = w.spawnModel("xmodel/crate", {100.0f, 0.0f, 0.0f});
    crate.object->set("angles", Vec3{0.0f, 10.0f, 0.0f});
    // The stored pose has origin (0,20,0) and yaw 350, while the current one is (100,0,0) and yaw
    // 10. Fraction 0 gives the stored pose and 1 the current one. Fraction 0.5 gives (50,10,0),
    // with the yaw halfway across 0 at 360, which equals 0.
    w.context.prevPoses[crate.number] = {{0.0f, 20.0f, 0.0f}, {0.0f, 350.0f, 0.0f}};
    struct Case {
        float alpha;
        Vec3 origin;
        float yaw;
    };
    for (const Case& c : {Case{1.0f, {100.0f, 0.0f, 0.0f}, 10.0f}, Case{0.0f, {0.0f, 20.0f, 0.0f}, 350.0f},
                          Case{0.5f, {50.0f, 10.0f, 0.0f}, 0.0f}}) {
        w.context.frameAlpha = c.alpha;
        const auto items = w.draw();
        ASSERT_EQ(items.size(), 1u);
        expectVec(originOf(items[0]), c.origin);
        const float yaw = c.yaw * tlm::game::kDegToRad;
        EXPECT_NEAR(items[0].transform[0], std::cos(yaw), 1e-5f) << c.alpha;
        EXPECT_NEAR(items[0].transform[1], std::sin(yaw), 1e-5f) << c.alpha;
    }
    // Across 0 the yaw turns the short way, not through 180.
    const Vec3 half = lerpAngles({0.0f, 350.0f, 0.0f}, {0.0f, 10.0f, 0.0f}, 0.5f);
    // The remainder folds 360 back to 0 before comparing.
    EXPECT_NEAR(std::remainder(half[1], 360.0f), 0.0f, 1e-4f);
}

TEST(DrawList, AimTurnsTheShortWayAndKeepsHalfTurns) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float prev, current, fraction, drawn;
    };
    // From 179 to -179 is a 2 degree step, so halfway is 180. A difference of exactly half a turn
    // keeps its sign. A difference of 540 folds to 180, so halfway is 90. An infinite current
    // value is drawn as is, and an infinite previous value gives the current one.
    const Case cases[] = {
        {179.0f, -179.0f, 0.5f, 180.0f},  // 2 degrees, not 358
        {-179.0f, 179.0f, 0.5f, -180.0f},
        {0.0f, 180.0f, 1.0f, 180.0f},    // exactly half a turn stays
        {0.0f, -180.0f, 1.0f, -180.0f},
        {0.0f, 540.0f, 0.5f, 90.0f},
        {10.0f, 20.0f, 0.25f, 12.5f},
        {10.0f, inf, 0.5f, inf},  // drawn as it is now
        {inf, 10.0f, 0.5f, 10.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(lerpAim(c.prev, c.current, c.fraction), c.drawn) << c.prev << " " << c.current;
    EXPECT_TRUE(std::isnan(lerpAim(0.0f, std::nanf(""), 0.5f)));

    SceneDrawContext context;
    context.frameAlpha = 0.5f;
    context.prevAims[3] = {179.0f, -179.0f};
    // The stored aim {179, -179} meets the current {-179, 179} at fraction 0.5: the pitch goes to
    // 180 and the yaw to -180. Entity 4 has no stored aim, so it gets its current aim unchanged.
    const auto [pitch, yaw] = drawnAim(context, 3, -179.0f, 179.0f);
    EXPECT_FLOAT_EQ(pitch, 180.0f);
    EXPECT_FLOAT_EQ(yaw, -180.0f);
    EXPECT_EQ(drawnAim(context, 4, 1.0f, 2.0f), (std::pair<float, float>{1.0f, 2.0f}));
}

TEST(DrawList, BrushModelsBehindOrBeyondTheCullDistanceAreLeftOut) {
    DrawListWorld w;
    Entity& brush = *w.first("script_brushmodel");
    struct Case {
        const char* what;
        Vec3 origin;
        float cullDistance;
        bool drawn;
    };
    // The box reaches 16 units from its origin along x.
    const Case cases[] = {
        {"ahead", {200.0f, 0.0f, 0.0f}, 0.0f, true},
        {"wholly behind", {-200.0f, 0.0f, 0.0f}, 0.0f, false},
        {"around the camera", {0.0f, 0.0f, 0.0f}, 0.0f, true},
        {"within the cull distance", {200.0f, 0.0f, 0.0f}, 190.0f, true},
        {"beyond the cull distance", {200.0f, 0.0f, 0.0f}, 180.0f, false},
        {"far off to the side", {0.0f, 5000.0f, 0.0f}, 0.0f, true},  // only behind and far are culled
    };
    for (const Case& c : cases) {
        brush.object->set("origin", c.origin);
        w.world->fog.cullDistance = c.cullDistance;
        const auto items = w.draw();
        EXPECT_EQ(items.size(), c.drawn ? 1u : 0u) << c.what;
    }
    // A linear fog's end limits like the cull distance; an exponential fog does not.
    brush.object->set("origin", Vec3{200.0f, 0.0f, 0.0f});
    w.world->fog.cullDistance = 0.0f;
    // A linear fog ending at 150 is closer than the box's near face at 184, so the box is culled.
    w.world->fog.fogState.command(0.0f, 150.0f, 1.0f, 1.0f, 1.0f, 0, 0);
    EXPECT_TRUE(w.draw().empty());
    w.world->fog.fogState.commandExp(0.01f, 1.0f, 1.0f, 1.0f, 0, 0);
    EXPECT_EQ(w.draw().size(), 1u);
}

TEST(DrawList, LightGridLightsModelsAndTheProbeSwitchOnlyStopsItsUse) {
    DrawListWorld w;
    w.first("script_brushmodel")->object->set("$hidden", int32_t{1});
    std::vector<tlm::test::LightGridPoint> points;
    // Eight grid points form a unit cube. The four on the lower layer carry the flag. The crate
    // between them blends flagged and unflagged points, so its ambient fourth value lies strictly
    // between 0 and 1.
    for (int i = 0; i < 8; ++i) points.push_back({4096 + (i & 1), 4096 + ((i >> 1) & 1), 2048 + (i >> 2), i < 4, 0});
    std::array<uint8_t, 24> record{};
    // Every coefficient is 200, so the probe comes out positive.
    record.fill(200);
    w.scene.lightGrid = std::make_unique<tlm::assets::LightGrid>(tlm::test::lightGridPointLump(points),
                                                                 tlm::test::lightGridCoeffLump({record}));
    w.spawnModel("xmodel/crate", {1.0f, 1.0f, 0.0f});
    auto lit = w.draw();
    ASSERT_EQ(lit.size(), 1u);
    EXPECT_TRUE(lit[0].useProbe);
    EXPECT_GT(lit[0].probe[0], 0.0f);
    EXPECT_GT(lit[0].ambient[3], 0.0f);  // part of the blend came from flagged points
    EXPECT_LT(lit[0].ambient[3], 1.0f);
    EXPECT_NE(lit[0].ambient[0], 0.5f);

    // Even an empty TLM_NO_PROBE turns useProbe off. The probe and ambient are still computed,
    // equal to before, and the switch is read again on this draw.
    setenv("TLM_NO_PROBE", "", 1);
    const auto unprobed = w.draw();
    unsetenv("TLM_NO_PROBE");
    ASSERT_EQ(unprobed.size(), 1u);
    EXPECT_FALSE(unprobed[0].useProbe);
    EXPECT_EQ(unprobed[0].probe, lit[0].probe);
    EXPECT_EQ(unprobed[0].ambient, lit[0].ambient);
}

// An actor whose point 36 above the origin lies at q.
Entity& actorAt(DrawListWorld& w, const Vec3& q) {
    // The actor is spawned 36 units below q, so its middle, the centre of its culling sphere,
    // lands at q.
    Entity& e = w.spawnModel("xmodel/character", {q[0], q[1], q[2] - 36.0f}, "actor_axis_test");
    e.isActor = true;
    return e;
}

TEST(DrawList, CharactersAreCulledBySphereAroundTheirMiddle) {
    DrawListWorld w;
    w.first("script_brushmodel")->object->set("$hidden", int32_t{1});
    const Camera camera;
    const auto planes = cullingPlanes(camera);
    // A point ahead on the first side plane, moved out along its normal.
    const Vec3 ahead{1000.0f, 0.0f, 0.0f};
    // The point ahead is moved along the plane's normal until its distance is -by, so it lies by
    // units on the outer side of the plane.
    auto outside = [&](float by) {
        const auto& p = planes[0];
        const float d = planeDistance(p, ahead) + by;
        return Vec3{ahead[0] - p[0] * d, ahead[1] - p[1] * d, ahead[2] - p[2] * d};
    };
    struct Case {
        const char* what;
        Vec3 q;
        bool drawn;
    };
    // Both behind the camera and outside a side plane, 200 units out is drawn and 300 is culled.
    // The sphere's radius therefore lies between the two.
    const Case cases[] = {
        {"ahead", {300.0f, 0.0f, 0.0f}, true},
        {"200 behind", {-200.0f, 0.0f, 0.0f}, true},
        {"300 behind", {-300.0f, 0.0f, 0.0f}, false},
        {"200 outside a side", outside(200.0f), true},
        {"300 outside a side", outside(300.0f), false},
    };
    for (const Case& c : cases) {
        Entity& e = actorAt(w, c.q);
        const auto items = w.draw();
        // Body items only; a culled actor is not even looked up.
        EXPECT_EQ(items.size(), c.drawn ? 1u : 0u) << c.what;
        EXPECT_EQ(w.memory.skinned.count({e.number, "xmodel/character"}), c.drawn ? 1u : 0u) << c.what;
        e.object->set("$hidden", int32_t{1});
    }
}

TEST(DrawList, CharactersArePosedFromTheStoredStateUntilTheFractionReachesOne) {
    DrawListWorld w;
    w.first("script_brushmodel")->object->set("$hidden", int32_t{1});
    Entity& e = w.spawnModel("xmodel/character", {200.0f, 0.0f, 0.0f});
    // The current state holds a quarter turn of the weapon bone, and the stored copy has the turn
    // node's time set back to 0.
    w.animate(e, 1.0f);  // a quarter turn now; the stored copy has none
    tlm::game::AnimState before = *e.animState;
    before.nodes[size_t(before.tree->find("turn"))].time = 0.0f;
    w.context.prevAnimStates.emplace(e.number, before);

    // The weapon bone's triangle: its second corner lies 8 along the bone's x axis.
    auto corner = [&] { return skinned(w, e, "xmodel/character")[4].position; };
    w.context.frameAlpha = 1.0f;
    ASSERT_EQ(w.draw().size(), 1u);
    expectVec(corner(), {0.0f, 8.0f, 40.0f});
    w.context.frameAlpha = 0.0f;
    ASSERT_EQ(w.draw().size(), 1u);
    expectVec(corner(), {8.0f, 0.0f, 40.0f});
    // The drawn tags of the entity follow the pose and carry the pass counter.
    const DrawnTag& flash = w.context.tagRecorder.drawn.at({e.number, "tag_flash"});
    // Each drawn tag is stamped with the current pass counter. Its origin is in world space: the
    // entity's 200 plus the tag's 20 along x.
    EXPECT_EQ(flash.frame, w.context.passCounter);
    expectVec(flash.origin, {220.0f, 0.0f, 40.0f});
    EXPECT_EQ(w.context.tagRecorder.drawn.count({e.number, "tag_brass"}), 0u);
}

TEST(DrawList, AttachmentsHangOnEarlierBonesAndTheBindPlaceWhenMissing) {
    DrawListWorld w;
    w.first("script_brushmodel")->object->set("$hidden", int32_t{1});
    Entity& e = w.spawnModel("xmodel/character", {200.0f, 0.0f, 0.0f});
    // Every attachment item shares the body's transform. The helmet's vertex lands on
    // tag_weapon_right at height 40. The plume lands on tag_plume at 45, a tag known only after
    // the helmet was added.
    e.attachments = {{"xmodel/helmet", "tag_weapon_right"}, {"xmodel/plume", "tag_plume"}};
    auto items = w.draw();
    ASSERT_EQ(items.size(), 3u);
    for (const DrawItem& item : items) EXPECT_EQ(item.transform, items[0].transform);
    expectVec(skinned(w, e, "xmodel/helmet@tag_weapon_right")[0].position, {0.0f, 0.0f, 40.0f});
    expectVec(skinned(w, e, "xmodel/plume@tag_plume")[0].position, {0.0f, 0.0f, 45.0f});

    // In the other order the plume's tag is not known yet: it stays at its bind place.
    Entity& other = w.spawnModel("xmodel/character", {200.0f, 0.0f, 0.0f});
    // With the plume listed first, tag_plume is not yet known and the plume stays at (0,0,0). The
    // missing model is skipped, leaving the body, the plume and the helmet.
    other.attachments = {{"xmodel/plume", "tag_plume"}, {"xmodel/none", "tag_flash"}, {"xmodel/helmet", "tag_weapon_right"}};
    // Hiding the first character leaves only the second one to count.
    e.object->set("$hidden", int32_t{1});
    testing::internal::CaptureStderr();
    items = w.draw();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(items.size(), 3u);  // the missing attachment alone is left out
    expectVec(skinned(w, other, "xmodel/plume@tag_plume")[0].position, {0.0f, 0.0f, 0.0f});
}

TEST(DrawList, PlayersOfAMatchCarryTheirWeaponWhenItHasTheTag) {
    // Passing true gives the world a match state. Client 1 is in use with this player and a gun
    // model.
    DrawListWorld w(true);
    w.first("script_brushmodel")->object->set("$hidden", int32_t{1});
    auto& mp = *w.world->mpState;
    mp.localClient = 0;
    Entity& player = w.spawnModel("xmodel/character", {200.0f, 0.0f, 0.0f}, "player");
    player.isPlayer = true;
    player.object->set("sessionstate", "playing");
    mp.clients[1].state = 2;
    mp.clients[1].player = &player;
    mp.clients[1].anim.weaponModel = "xmodel/gun";
    player.attachments = {{"xmodel/helmet", "tag_weapon_right"}};
    auto items = w.draw();
    // Body, helmet and gun; the gun hangs on "tag_weapon_right" of the body.
    ASSERT_EQ(items.size(), 3u);
    // The gun's vertex 1 sits 8 along the unturned weapon bone at height 40.
    expectVec(skinned(w, player, "xmodel/gun@tag_weapon_right")[1].position, {8.0f, 0.0f, 40.0f});

    // A weapon on a body without "tag_weapon_right" stays at its bind place; the body and
    // the attachment are drawn all the same.
    player.object->set("model", "xmodel/crate");
    items = w.draw();
    EXPECT_EQ(items.size(), 3u);
    expectVec(skinned(w, player, "xmodel/gun@tag_weapon_right")[1].position, {8.0f, 0.0f, 0.0f});

    // Not playing: not drawn.
    player.object->set("sessionstate", "dead");
    EXPECT_TRUE(w.draw().empty());
}

TEST(DrawList, VehiclesTurnTheirPartsAndScrollTheirTreads) {
    DrawListWorld w;
    w.first("script_brushmodel")->object->set("$hidden", int32_t{1});
    Entity& tank = w.spawnModel("xmodel/character", {-500.0f, 0.0f, 0.0f}, "script_vehicle");  // not culled
    tlm::game::VehicleInfo info;
    tank.vehicleState = std::make_unique<tlm::game::VehicleState>();
    tank.vehicleState->info = &info;
    // With a tread time of 3000, a stored time of 1000 and fraction 0.25, the scroll time is 1000
    // + 2000 x 0.25 = 1500 ms, giving a scroll of 0.5.
    tank.vehicleState->texScroll = 3000;
    w.context.prevTreadTimes[tank.number] = 1000;
    w.context.frameAlpha = 0.25f;
    auto items = w.draw();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_NEAR(items[0].scroll, 0.5f, 1e-6f);  // 1000 + 2000 * 0.25 ms
    // A tread time that was negative before the frame keeps the view-time scroll.
    w.world->levelTime = 1300;
    w.context.prevTreadTimes[tank.number] = -1;
    items = w.draw();
    ASSERT_EQ(items.size(), 1u);
    // 0.262 fits a view time of 1262 ms: level time 1300 less three quarters of a 50 ms frame,
    // with the half millisecond dropped.
    EXPECT_NEAR(items[0].scroll, 0.262f, 1e-6f);

    // The part controls name every bone of the three names.
    tlm::assets::XModelParts parts;
    // The bone "TAG_Body" still gets a control despite its case. Both "tag_barrel" bones get one,
    // and "tag_other" gets none, making four controls in bone order. The barrel's rotation is
    // anglesQuat of the first value, 10, as pitch.
    for (const char* name : {"TAG_Body", "tag_turret", "tag_barrel", "tag_other", "tag_barrel"}) parts.bones.push_back(bone(name));
    const auto controls = vehiclePartControls(parts, {10.0f, 20.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    ASSERT_EQ(controls.size(), 4u);
    EXPECT_EQ(controls[3].bone, 4);
    const auto barrel = tlm::assets::anglesQuat(10.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(controls[2].rotation.y, barrel.y);
}

TEST(DrawList, AWreckIsPosedFromItsCorpseFields) {
    DrawListWorld w;
    w.first("script_brushmodel")->object->set("$hidden", int32_t{1});
    Entity& wreck = w.spawnModel("xmodel/character", {-500.0f, 0.0f, 0.0f}, "script_vehicle_corpse");
    w.draw();
    // A wreck without the corpse turret fields is drawn as a plain model and never skinned.
    EXPECT_EQ(w.memory.skinned.count({wreck.number, "xmodel/character"}), 0u) << "no pose left: a plain model";
    wreck.object->set("$corpseTurretPitch", 5.0f);
    wreck.object->set("$corpseTurretYaw", 30.0f);
    const auto items = w.draw();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(w.memory.skinned.count({wreck.number, "xmodel/character"}), 1u) << "posed as a vehicle";
}

TEST(DrawList, AnEntityWithATurretRecordIsPosedAsATurret) {
    DrawListWorld w;
    w.first("script_brushmodel")->object->set("$hidden", int32_t{1});
    Entity& turret = w.spawnModel("xmodel/character", {-500.0f, 0.0f, 0.0f}, "misc_turret");
    w.draw();
    EXPECT_EQ(w.memory.skinned.count({turret.number, "xmodel/character"}), 0u) << "no record: a plain model";
    turret.turret = std::make_unique<tlm::game::TurretState>();
    // A drop offset of 90 pitches tag_flash down a quarter turn, so its first axis points along
    // -z.
    turret.turret->dropOffset = 90.0f;  // the flash bone turns by the drop offset
    const auto items = w.draw();
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(w.memory.skinned.count({turret.number, "xmodel/character"}), 1u) << "posed as a turret";
    const auto flash = w.context.tagRecorder.drawn.find({turret.number, "tag_flash"});
    ASSERT_NE(flash, w.context.tagRecorder.drawn.end());
    EXPECT_NEAR(flash->second.axis[0][2], -1.0f, 1e-4f) << "pitched down a quarter turn";
}

TEST(DrawList, TurretsAimWithTheirInterpolatedOrTheLocalPlayersView) {
    DrawListWorld w;
    Entity& turret = w.spawnModel("xmodel/character", {-500.0f, 0.0f, 0.0f}, "misc_turret");
    std::vector<DrawItem> items;
    Uploader uploader(w.device);
    // A pass built by hand lets drawTurret be called directly, without a whole draw.
    DrawPass pass{w.context, *w.world, cullingPlanes(Camera{}), {}, 0, uploader, items};
    EntityDraw draw{turret, "xmodel/character", {-500.0f, 0.0f, 0.0f}, {}, {}};
    std::vector<float> yaws;
    TurretInput input;
    input.pitch = -179.0f;
    input.yaw = 170.0f;
    // The stub records each yaw it is given and turns bone 1 by that yaw.
    input.controls = [&](const tlm::assets::XModelParts&, float, float yaw, float offset) {
        yaws.push_back(yaw);
        EXPECT_FLOAT_EQ(offset, 2.0f);
        return std::vector<tlm::assets::BoneRotation>{{1, tlm::assets::anglesQuat(0.0f, yaw, 0.0f)}};
    };
    input.pitchOffset = 2.0f;
    // The stored yaw is 150 and the current yaw is 170, so fraction 0.5 gives 160. A valid view of
    // the local player's turret gives its yaw, 30, directly. Once that view is invalid, the yaw
    // goes back to 160.
    w.context.prevAims[turret.number] = {179.0f, 150.0f};
    w.context.frameAlpha = 0.5f;
    drawTurret(pass, draw, input);
    input.usedByLocalPlayer = true;
    w.context.playerTurretView = {5.0f, 30.0f, true};
    drawTurret(pass, draw, input);
    w.context.playerTurretView.valid = false;
    drawTurret(pass, draw, input);
    EXPECT_EQ(yaws, (std::vector<float>{160.0f, 30.0f, 160.0f}));
    ASSERT_EQ(items.size(), 3u);
    const float yaw = 160.0f * tlm::game::kDegToRad;
    // The last call's skin shows the 160 degree yaw on the weapon corner.
    expectVec(skinned(w, turret, "xmodel/character")[4].position, {8.0f * std::cos(yaw), 8.0f * std::sin(yaw), 40.0f});
}

TEST(DrawList, ProneTiltTurnsTheOriginBoneOnly) {
    tlm::assets::XModelParts parts;
    parts.bones.push_back(bone("TAG_ORIGIN"));
    parts.bones.push_back(bone("tag_weapon_right", 0));
    parts.bones[1].offset = {0.0f, 0.0f, 10.0f};
    parts.bones[1].basePosition = {0.0f, 0.0f, 10.0f};
    const auto pose = tlm::assets::bindPose(parts);
    // The root is named TAG_ORIGIN, and the arguments (0, 90, 3) roll it a quarter turn, carrying
    // its child with it.
    const auto tilted = proneTiltPose(parts, pose, 0.0f, 90.0f, 3.0f);
    // Rolled a quarter turn: the child 10 up now lies 10 along -y.
    expectVec(tilted.positions[1], {0.0f, -10.0f, 0.0f});
    tlm::assets::XModelParts untagged = parts;
    untagged.bones[0].name = "tag_root";
    // With the root renamed, the tilt leaves the pose as it was.
    expectVec(proneTiltPose(untagged, pose, 0.0f, 90.0f, 3.0f).positions[1], {0.0f, 0.0f, 10.0f});
}

// The switches read once per run, in child processes of their own.
std::string runTrace(const std::string& scenario, const std::map<std::string, std::string>& env) {
    tlm::test::ChildOptions options;
    options.setEnv = env;
    // Runs the trace program with the scenario in a child process with the given environment and
    // returns its stdout.
    const tlm::test::ChildResult r = tlm::test::runChild({std::string(TLM_TEST_BIN_DIR) + "/draw_list_trace_prog", scenario}, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

TEST(DrawList, NoCullSwitchIsReadOncePerRun) {
    // By default the scenario's items are culled. Setting TLM_NO_CULL, even to "0", keeps both
    // items.
    EXPECT_EQ(runTrace("cull", {}), "items 0\n");
    EXPECT_EQ(runTrace("cull", {{"TLM_NO_CULL", "0"}}), "items 2\n");
}

TEST(DrawList, NetworkAndKillcamTracesWriteTheirLines) {
    const std::string net = runTrace("net", {{"TLM_NET_TRACE", ""}});
    EXPECT_NE(net.find("nettrace rt="), std::string::npos) << net;
    EXPECT_NE(net.find(" t=1725 client=5 org=10.00,20.00,30.00 ang=0.0,90.0,0.0 ent="), std::string::npos) << net;
    EXPECT_NE(net.find(" us=77\n"), std::string::npos) << net;

    const std::string kill = runTrace("killcam", {{"TLM_KILLCAM_TRACE", "1"}});
    EXPECT_NE(kill.find("kctrace draw t=1750 ent="), std::string::npos) << kill;
    // The trace writes the control byte inside the model name as a backslash escape.
    EXPECT_NE(kill.find(" org=-500.0,0.0,0.0 vis=0 body=0 anim=0 model=xmodel/char\\x1Bacter\n"), std::string::npos)
        << kill;
    EXPECT_NE(kill.find("items 0\n"), std::string::npos) << kill;
}

}  // namespace draw_list_test
