// The view weapon without a GPU: placement, depth, poses and layers, the gun on the hands,
// the flash and shell effects on the gun's tags, the animation cache, the local producer
// and keeping the weapon in hand.

#include "render/view_weapon.hpp"

#include "assets/animblend.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "net/game_client.hpp"
#include "netgame/predicted_weapon.hpp"
#include "render/killcam_camera.hpp"
#include "support/client/view_weapon_world.hpp"
#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace view_weapon_test {

using namespace tlm::render;
using tlm::game::Vec3;
using tlm::test::ViewWeaponWorld;

// Compares each of the three axes within the tolerance and names the failing axis.
void expectVec(const std::array<float, 3>& got, const Vec3& want, float tolerance = 1e-3f) {
    for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], tolerance) << "axis " << a;
}

// Mat4 is read with column c at m[c*4] to m[c*4+2]; column 3 is the position.
Vec3 column(const Mat4& m, size_t c) { return {m[c * 4], m[c * 4 + 1], m[c * 4 + 2]}; }

// The rifle's hands and gun in the idle animation at `frame`, with a flash record.
ViewWeaponSource rifle(ViewWeaponWorld& w, float frame = 0.0f, const char* weapon = "rifle_mp") {
    ViewWeaponSource s;
    tlm::game::World* world = w.world.get();
    const std::string name = weapon;
    // The lambda holds the world pointer and its own copy of the name, so it keeps working after
    // this function returns for as long as the world lives.
    s.value = [world, name](std::string_view key) { return weaponValue(world, name, key); };
    s.handModel = "xmodel/hands";
    // The gun model comes from the weapon's "gunModel" value with "xmodel/" in front; for bare_mp
    // this gives xmodel/stub.
    s.gunModel = "xmodel/" + s.value("gunModel");
    s.anim = "hands_idle";
    s.animFrame = frame;
    s.flash = std::make_shared<ViewFlash>();
    return s;
}

std::vector<DrawItem> draw(ViewWeaponWorld& w, const ViewWeaponSource& s, const Camera& camera = {}, bool visible = true) {
    std::vector<DrawItem> items;
    addViewWeaponItems(w.view, items, camera, s, visible);
    return items;
}

TEST(ViewWeapon, HandsThenGunInFrontOfTheCameraWithTheirOwnDepth) {
    ViewWeaponWorld w;
    ViewWeaponSource s = rifle(w);
    s.offset = {10.0f, 5.0f, 2.0f};
    Camera camera;
    camera.origin = {1.0f, 2.0f, 3.0f};
    camera.yaw = 90.0f;
    const auto items = draw(w, s, camera);
    ASSERT_EQ(items.size(), 2u);
    // Hands come first and the gun second.
    EXPECT_EQ(items[0].model, &w.scene.skinned.at({-1, "xmodel/hands"}));
    EXPECT_EQ(items[1].model, &w.scene.skinned.at({-1, "xmodel/rifle"}));
    for (const DrawItem& item : items) {
        EXPECT_EQ(item.depthRange, 0.2f);
        EXPECT_EQ(item.zNear, 0.1f);
        // Forward is +y, right +x, up +z.
        expectVec(column(item.transform, 3), {6.0f, 12.0f, 5.0f});
        // ownTransform keeps the same placement without the camera origin: (6,12,5) - (1,2,3) =
        // (5,10,2).
        expectVec(column(item.ownTransform, 3), {5.0f, 10.0f, 2.0f});
        // The model's x points forward (+y), its y points left (-x) and its z points up.
        expectVec(column(item.transform, 0), {0.0f, 1.0f, 0.0f});
        expectVec(column(item.transform, 1), {-1.0f, 0.0f, 0.0f});
        expectVec(column(item.transform, 2), {0.0f, 0.0f, 1.0f});
        EXPECT_EQ(column(item.ownTransform, 0), column(item.transform, 0));
        EXPECT_EQ(item.ambient, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1.0f}));  // no light grid
        EXPECT_FALSE(item.useProbe);
        EXPECT_EQ(item.flags, 0);
        EXPECT_EQ(item.scroll, 0.0f);
    }
    // The angles turn the model: pitch 90 down points its x axis down.
    s.angles = {90.0f, -90.0f, 0.0f};
    expectVec(column(draw(w, s, camera)[0].transform, 0), {0.0f, 0.0f, -1.0f});
}

TEST(ViewWeapon, WhatIsMissingIsLeftOut) {
    ViewWeaponWorld w;
    struct Case {
        const char* what;
        std::function<void(ViewWeaponSource&)> change;
        size_t items;
    };
    const Case cases[] = {
        {"both", [](ViewWeaponSource&) {}, 2},
        {"no hands", [](ViewWeaponSource& s) { s.handModel.clear(); }, 1},
        {"no gun", [](ViewWeaponSource& s) { s.gunModel.clear(); }, 1},
        {"missing hands file", [](ViewWeaponSource& s) { s.handModel = "xmodel/none"; }, 1},
        {"neither", [](ViewWeaponSource& s) { s.handModel.clear(); s.gunModel.clear(); }, 0},
        {"missing animation", [](ViewWeaponSource& s) { s.anim = "no_such_anim"; }, 2},
    };
    // The missing files log warnings, which are captured so they stay out of the test log.
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        ViewWeaponSource s = rifle(w);
        c.change(s);
        // A missing animation still draws both models; only missing models are left out.
        EXPECT_EQ(draw(w, s).size(), c.items) << c.what;
    }
    testing::internal::GetCapturedStderr();
}

TEST(ViewWeapon, GunHangsOnTheHandsWeaponTag) {
    ViewWeaponWorld w;
    // "tag_weapon" is 10 ahead and 5 down, moved ahead by the idle frame; "tag_flash" 30 ahead
    // and 2 up of the gun, "tag_brass" 12 ahead and 3 up.
    struct Case {
        float frame;
        bool hands;
        Vec3 flash;
        Vec3 brass;
    };
    const Case cases[] = {
        {0.0f, true, {40.0f, 0.0f, -3.0f}, {22.0f, 0.0f, -2.0f}},
        {15.0f, true, {55.0f, 0.0f, -3.0f}, {37.0f, 0.0f, -2.0f}},
        {7.5f, true, {47.5f, 0.0f, -3.0f}, {29.5f, 0.0f, -2.0f}},
        {15.0f, false, {30.0f, 0.0f, 2.0f}, {12.0f, 0.0f, 3.0f}},
    };
    for (const Case& c : cases) {
        ViewWeaponSource s = rifle(w, c.frame);
        if (!c.hands)
            s.handModel.clear();
        draw(w, s);
        EXPECT_TRUE(s.flash->hasFlashTag);
        EXPECT_TRUE(s.flash->hasBrassTag);
        expectVec(s.flash->flashOrigin, c.flash);
        expectVec(s.flash->brassOrigin, c.brass);
        expectVec(s.flash->flashAxis[0], {1.0f, 0.0f, 0.0f});
        expectVec(s.flash->flashAxis[2], {0.0f, 0.0f, 1.0f});
    }
    // Placed and turned with the model: yaw 90 carries the flash along +y.
    ViewWeaponSource s = rifle(w, 0.0f);
    Camera camera;
    camera.origin = {0.0f, 0.0f, 100.0f};
    camera.yaw = 90.0f;
    draw(w, s, camera);
    // Yaw 90 turns 40 ahead into +y, and the 3-unit drop takes z from 100 to 97.
    expectVec(s.flash->flashOrigin, {0.0f, 40.0f, 97.0f});
    expectVec(s.flash->flashAxis[0], {0.0f, 1.0f, 0.0f});
    expectVec(s.flash->brassAxis[1], {-1.0f, 0.0f, 0.0f});
}

// The hands' skinned vertices of the last draw against those of a pose made here.
void expectHandsPose(ViewWeaponWorld& w, const tlm::assets::XPose& pose) {
    const Scene::CpuModel& hands = *w.scene.cpuModels.at("xmodel/hands");
    // Builds the expected vertices from the same surfaces and materials as the hands, but with the
    // given pose.
    const auto want = modelGeometry(hands.surfaces, hands.materials, &pose).vertices;
    const auto& got = w.memory.skinned.at({-1, "xmodel/hands"});
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) expectVec(got[i].position, want[i].position);
}

TEST(ViewWeapon, AimLayersSampleTheirFramesByTheAdsFraction) {
    ViewWeaponWorld w;
    ViewWeaponSource s = rifle(w, 3.0f);
    s.ads = 0.4f;
    s.adsUpWeight = 0.5f;
    draw(w, s);
    const Scene::CpuModel& hands = *w.scene.cpuModels.at("xmodel/hands");
    const tlm::assets::XAnim* idle = viewAnim(w.anims, w.folder.vfs(), "hands_idle");
    const tlm::assets::XAnim* up = viewAnim(w.anims, w.folder.vfs(), "hands_ads_up");
    ASSERT_TRUE(idle && up);
    // 0.4 of the 10 frames of the 11-frame animation: frame 4, at half weight.
    expectHandsPose(w, tlm::assets::blendPose(hands.parts, {{idle, 3.0f, 1.0f}, {up, 4.0f, 0.5f}}));
    const auto plain = tlm::assets::blendPose(hands.parts, {{idle, 3.0f, 1.0f}});
    const auto& got = w.memory.skinned.at({-1, "xmodel/hands"});
    const auto same = modelGeometry(hands.surfaces, hands.materials, &plain).vertices;
    bool differs = false;
    // The idle layer alone must give different positions, or the up layer would be shown to add
    // nothing.
    for (size_t i = 0; i < got.size(); ++i) differs = differs || got[i].position != same[i].position;
    EXPECT_TRUE(differs) << "the up layer must show";

    // Without an animation the hands stand in their bind pose, aiming or not.
    s.anim.clear();
    s.ads = 1.0f;
    s.adsUpWeight = 1.0f;
    draw(w, s);
    expectHandsPose(w, tlm::assets::bindPose(hands.parts));
    // The bind pose puts the gun where frame 0 of the idle animation does, so the flash is back at
    // (40,0,-3).
    expectVec(s.flash->flashOrigin, {40.0f, 0.0f, -3.0f});
}

TEST(ViewWeapon, ShotAndShellStartEffectsBoltedToTheTags) {
    ViewWeaponWorld w;
    w.world->levelTime = 1000;
    w.context.frameAlpha = 0.5f;
    ViewWeaponSource s = rifle(w, 15.0f);
    s.flash->pendingFlash = s.flash->pendingEject = true;
    draw(w, s);
    EXPECT_FALSE(s.flash->pendingFlash);
    EXPECT_FALSE(s.flash->pendingEject);
    // The shell is loaded before the muzzle flash, and the particles follow the same order.
    EXPECT_EQ(w.loaded, (std::vector<std::string>{"fx/shell", "fx/muzzle"}));
    ASSERT_EQ(w.fx.particles.size(), 2u);
    // At frame 15 the brass tag is at (37,0,-2) and the flash tag at (55,0,-3), the same places as
    // in the tag test.
    expectVec(w.fx.particles[0].origin, {37.0f, 0.0f, -2.0f});
    expectVec(w.fx.particles[1].origin, {55.0f, 0.0f, -3.0f});
    // Level time 1000 with frame fraction 0.5 gives 975, as in the clock test.
    EXPECT_EQ(w.fx.particles[1].spawnTime, 975);  // the view time

    // No request, nothing new; the tags still follow the gun.
    s.animFrame = 0.0f;
    draw(w, s);
    // No request is pending, so no further effect is loaded, yet the tag places still move to
    // frame 0.
    EXPECT_EQ(w.loaded.size(), 2u);
    expectVec(s.flash->flashOrigin, {40.0f, 0.0f, -3.0f});
}

TEST(ViewWeapon, HiddenGunEjectsButDoesNotFlash) {
    ViewWeaponWorld w;
    ViewWeaponSource s = rifle(w);
    s.flash->pendingFlash = s.flash->pendingEject = true;
    std::vector<DrawItem> items;
    addViewWeaponItems(w.view, items, Camera{}, s, false);
    // Both requests are used up, even though only the shell plays.
    EXPECT_FALSE(s.flash->pendingFlash);
    EXPECT_FALSE(s.flash->pendingEject);
    EXPECT_EQ(w.loaded, (std::vector<std::string>{"fx/shell"}));
    EXPECT_EQ(w.fx.particles.size(), 1u);
}

TEST(ViewWeapon, GunWithoutTagsDropsItsRequests) {
    ViewWeaponWorld w;
    ViewWeaponSource s = rifle(w, 0.0f, "bare_mp");
    ASSERT_EQ(s.gunModel, "xmodel/stub");
    s.flash->hasFlashTag = s.flash->hasBrassTag = true;
    s.flash->pendingFlash = s.flash->pendingEject = true;
    ASSERT_EQ(draw(w, s).size(), 2u);
    // Stale tag flags are cleared when the gun has neither tag.
    EXPECT_FALSE(s.flash->hasFlashTag);
    EXPECT_FALSE(s.flash->hasBrassTag);
    EXPECT_FALSE(s.flash->pendingFlash);
    EXPECT_FALSE(s.flash->pendingEject);
    // The flash is handed over, its bolt finds no tag: nothing plays. The shell is "none".
    EXPECT_EQ(w.loaded, (std::vector<std::string>{"fx/muzzle"}));
    EXPECT_TRUE(w.fx.particles.empty());
}

TEST(ViewWeapon, RequestsWaitForAnEffectSystem) {
    ViewWeaponWorld w;
    // With no effect system the requests stay pending for a later draw.
    w.context.effects = nullptr;
    ViewWeaponSource s = rifle(w);
    s.flash->pendingFlash = s.flash->pendingEject = true;
    draw(w, s);
    EXPECT_TRUE(s.flash->pendingFlash);
    EXPECT_TRUE(s.flash->pendingEject);
    EXPECT_TRUE(w.loaded.empty());
}

TEST(ViewWeapon, TagCallbacksCopyTheLastPlaceAndReportTheTag) {
    ViewFlash flash;
    flash.flashOrigin = {1.0f, 2.0f, 3.0f};
    flash.flashAxis = {{{0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    flash.brassOrigin = {4.0f, 5.0f, 6.0f};
    flash.brassAxis = {{{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}}};
    for (const bool has : {true, false}) {
        flash.hasFlashTag = flash.hasBrassTag = has;
        tlm::game::FxTag tag;
        // Origin and axes are copied whether or not the tag exists; only the return value reports
        // it.
        EXPECT_EQ(flashTagCallback(flash, tag), has);
        EXPECT_TRUE(tag.hasAxes);
        EXPECT_EQ(tag.origin, flash.flashOrigin);
        EXPECT_EQ(tag.axes, flash.flashAxis);
        EXPECT_EQ(brassTagCallback(flash, tag), has);
        EXPECT_EQ(tag.origin, flash.brassOrigin);
        EXPECT_EQ(tag.axes, flash.brassAxis);
    }
}

TEST(ViewWeapon, DebugPlacementReplacesOffsetsAndAngles) {
    ViewWeaponWorld w;
    ViewWeaponSource s = rifle(w);
    s.offset = {100.0f, 100.0f, 100.0f};
    s.angles = {30.0f, 30.0f, 30.0f};
    Camera camera;
    camera.pitch = 10.0f;
    struct Case {
        const char* text;
        Vec3 position;
        Vec3 x;
    };
    const float c10 = std::cos(10.0f * tlm::game::kDegToRad), s10 = std::sin(10.0f * tlm::game::kDegToRad);
    const Case cases[] = {
        {"60,90", {60.0f * c10, 0.0f, -60.0f * s10}, {0.0f, 1.0f, 0.0f}},
        {"20,0", {20.0f * c10, 0.0f, -20.0f * s10}, {1.0f, 0.0f, 0.0f}},
        {"junk", {40.0f * c10, 0.0f, -40.0f * s10}, {-1.0f, 0.0f, 0.0f}},
        {"25", {40.0f * c10, 0.0f, -40.0f * s10}, {-1.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        // Set and unset around each draw so that no other test sees the variable.
        setenv("TLM_VIEWMODEL_DEBUG", c.text, 1);
        const auto items = draw(w, s, camera);
        unsetenv("TLM_VIEWMODEL_DEBUG");
        ASSERT_EQ(items.size(), 2u) << c.text;
        // In every case the source's 100-unit offsets and 30-degree angles are ignored.
        expectVec(column(items[1].transform, 3), c.position);
        expectVec(column(items[1].transform, 0), c.x);
    }
}

TEST(ViewWeapon, AnimationsAreReadOnceByLowerCaseName) {
    ViewWeaponWorld w;
    // The name is lower-cased, so "Hands_IDLE" finds xanim/hands_idle.
    const tlm::assets::XAnim* idle = viewAnim(w.anims, w.folder.vfs(), "Hands_IDLE");
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->frameCount, 31);
    w.folder.remove("xanim/hands_idle");
    // Removing the file changes nothing: the cached animation is returned.
    EXPECT_EQ(viewAnim(w.anims, w.folder.vfs(), "hands_idle"), idle);

    w.folder.add("xanim/broken", "not an animation");
    testing::internal::CaptureStderr();
    EXPECT_EQ(viewAnim(w.anims, w.folder.vfs(), "Broken"), nullptr);
    // The lower-cased name hits the failure cached by the first call, so only one warning is
    // printed.
    EXPECT_EQ(viewAnim(w.anims, w.folder.vfs(), "broken"), nullptr);
    EXPECT_EQ(viewAnim(w.anims, w.folder.vfs(), "absent"), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    // The warning names the animation as it was asked for, "Broken", and not the lower-cased key.
    EXPECT_EQ(err.rfind("warning: xanim Broken: ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line only: " << err;
    w.folder.add("xanim/absent", tlm::test::writeXAnim(tlm::test::slideAnim("tag_weapon", 2, 20, 0)));
    EXPECT_EQ(viewAnim(w.anims, w.folder.vfs(), "absent"), nullptr);  // the failure is kept
}

TEST(ViewWeapon, EffectsClock) {
    ViewWeaponWorld w;
    w.world->levelTime = 2000;
    w.context.frameAlpha = 0.5f;
    // Level time 2000 with frame fraction 0.5 gives 1975.
    EXPECT_EQ(fxTime(w.context), 1975);
    w.world->levelTime = 10;
    // Level time 10 with the same fraction clamps to 0 instead of going negative.
    EXPECT_EQ(fxTime(w.context), 0);
    w.context.spriteTime = 77;
    // A set sprite time is returned as it stands.
    EXPECT_EQ(fxTime(w.context), 77);
    SceneDrawContext none;
    // A context with no world gives 0.
    EXPECT_EQ(fxTime(none), 0);
}

// The local player's weapon in hand.
struct LocalWeapon {
    tlm::game::PlayerWeapon weapon;
    tlm::game::AimBlend aimBlend;
    tlm::game::ViewWeaponMotion motion;
    tlm::game::GunBob gunBob;
    tlm::game::RecoilKick recoil;
    // Shared, so the test can read the tag places that the draw writes into it.
    std::shared_ptr<ViewFlash> flash = std::make_shared<ViewFlash>();

    // Bundles the fields into the view that addLocalViewWeapon takes.
    LocalViewWeapon view() const { return {weapon, aimBlend, motion, gunBob, recoil, flash}; }
};

TEST(LocalViewWeapon, IdleLoopsOtherStatesHold) {
    ViewWeaponWorld w;
    LocalWeapon local;
    local.weapon.weaponName = "rifle_mp";
    local.weapon.weaponDef = tlm::game::weapon(*w.world, "rifle_mp");
    local.weapon.anim = "hands_idle";
    local.weapon.animTime = 1.125f;
    local.weapon.animRate = 2.0f;  // 1.125 s x 2 x 20 frames: 45
    struct Case {
        tlm::game::PlayerWeapon::State state;
        float flashX;  // 40 + the frame
    };
    // Idle wraps frame 45 on the 31-frame animation (frames 0 to 30) back to 15, so 40 + 15 = 55;
    // Fire holds at the last frame, 40 + 30 = 70.
    for (const Case c : {Case{tlm::game::PlayerWeapon::State::Idle, 55.0f}, Case{tlm::game::PlayerWeapon::State::Fire, 70.0f}}) {
        local.weapon.state = c.state;
        std::vector<DrawItem> items;
        addLocalViewWeapon(w.view, items, Camera{}, local.view(), true);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_NEAR(local.flash->flashOrigin[0], c.flashX, 1e-3f) << int(c.state);
    }
    // Motion, bob and kick move and turn the gun.
    local.motion.posOut = {4.0f, 0.0f, 0.0f};
    local.motion.rotOut = {0.0f, 40.0f, 0.0f};
    local.gunBob.yaw = 30.0f;
    local.recoil.gunKick = {0.0f, 20.0f};
    std::vector<DrawItem> items;
    addLocalViewWeapon(w.view, items, Camera{}, local.view(), true);
    ASSERT_EQ(items.size(), 2u);
    // The 4-unit motion offset moves the gun 4 ahead from the origin.
    expectVec(column(items[1].transform, 3), {4.0f, 0.0f, 0.0f});
    expectVec(column(items[1].transform, 0), {0.0f, 1.0f, 0.0f});  // 40 + 30 + 20 degrees

    // With no weapon name, nothing is drawn at all.
    local.weapon.weaponName.clear();
    items.clear();
    addLocalViewWeapon(w.view, items, Camera{}, local.view(), true);
    EXPECT_TRUE(items.empty());
}

TEST(LocalViewWeapon, ViewModelFieldReplacesTheHandsInMultiplayer) {
    ViewWeaponWorld w;
    tlm::game::Entity& player = w.spawnModel("xmodel/character", {0.0f, 0.0f, 0.0f}, "player");
    w.world->player = &player;
    LocalWeapon local;
    local.weapon.weaponName = "rifle_mp";
    local.weapon.weaponDef = tlm::game::weapon(*w.world, "rifle_mp");
    struct Case {
        tlm::script::Value field;
        const char* hands;
    };
    const Case cases[] = {
        {tlm::script::Value("stub"), "xmodel/stub"},
        {tlm::script::Value("xmodel/stub"), "xmodel/stub"},
        {tlm::script::Value(""), "xmodel/hands"},
        {tlm::script::Value(int32_t{3}), "xmodel/hands"},
    };
    for (const Case& c : cases) {
        player.object->set("$viewmodel", c.field);
        // Cleared so the count shows only the model that this draw skinned.
        w.memory.skinned.clear();
        std::vector<DrawItem> items;
        addLocalViewWeapon(w.view, items, Camera{}, local.view(), true);
        EXPECT_EQ(w.memory.skinned.count({-1, c.hands}), 1u) << c.hands;
    }
}

TEST(LocalViewWeapon, LocalValuesComeFromTheDefinitionInUse) {
    ViewWeaponWorld w;
    tlm::game::PlayerWeapon weapon;
    weapon.weaponDef = tlm::game::weapon(*w.world, "rifle_mp");
    EXPECT_EQ(localWeaponValue(weapon, "adsZoomFov"), "50");
    weapon.offhandActive = true;
    weapon.offhandDef = tlm::game::weapon(*w.world, "scoped_mp");
    // While the offhand is active, its definition is read instead of the main weapon's.
    EXPECT_EQ(localWeaponValue(weapon, "adsZoomFov"), "30");
    weapon.binocularsActive = true;
    weapon.binocularDef = tlm::game::weapon(*w.world, "bare_mp");
    // Active binoculars take precedence over the offhand; bare_mp has no zoom value, so the result
    // is empty.
    EXPECT_EQ(localWeaponValue(weapon, "adsZoomFov"), "");
    EXPECT_EQ(localWeaponValue(weapon, "shellEjectEffect"), "none");
}

struct EquipTest : testing::Test {
    ViewWeaponWorld w;
    tlm::game::Entity* player = nullptr;
    tlm::game::PlayerWeapon weapon;
    tlm::game::PlayerWeapon::Input input;
    tlm::netgame::NetWeaponSelection selection;
    std::string seen;
    std::string wanted;
    // Counts the calls of the bind callback passed to equipViewWeapon.
    int binds = 0;

    void SetUp() override {
        player = &w.spawnModel("xmodel/character", {0.0f, 0.0f, 0.0f}, "player");
        w.world->player = player;
    }
    void equip(const tlm::net::GameClient* client = nullptr) {
        // seen and wanted are kept across calls, so each test can follow a field change over
        // several equips.
        equipViewWeapon(*w.world, {weapon, input, [this](tlm::game::PlayerWeapon&) { ++binds; }, client, selection, seen,
                                   wanted});
    }
};

TEST_F(EquipTest, PlayerWeaponFieldIsEquipped) {
    struct Case {
        tlm::script::Value field;
        std::string equipped;
    };
    const Case cases[] = {
        {tlm::script::Value("rifle_mp"), "rifle_mp"}, {tlm::script::Value("none"), ""},
        {tlm::script::Value(""), ""},                 {tlm::script::Value("missing_mp"), ""},
        {tlm::script::Value(int32_t{1}), ""},         {tlm::script::Value(), ""},
    };
    for (const Case& c : cases) {
        // Reset for each case, so no case starts from what the previous one equipped.
        weapon = {};
        seen.clear();
        wanted.clear();
        player->object->set("$weapon", c.field);
        equip();
        EXPECT_EQ(weapon.weaponName, c.equipped) << c.field.toString();
        EXPECT_TRUE(weapon.multiplayer);
    }
    // The bind callback ran once per case, including the cases that equipped nothing.
    EXPECT_EQ(binds, 6);
    // Checked after the last case, whose field is undefined.
    EXPECT_EQ(wanted, "");
}

TEST_F(EquipTest, AChangedFieldIsWantedOnceAndAnEmptyWeaponTakesIt) {
    player->object->set("$weapon", "rifle_mp");
    equip();
    EXPECT_EQ(weapon.weaponName, "rifle_mp");
    EXPECT_EQ(seen, "rifle_mp");
    EXPECT_EQ(wanted, "rifle_mp");
    // The weapon frame's own choice holds while the field stays.
    wanted = "bolt_mp";
    weapon.weaponName.clear();
    equip();
    EXPECT_EQ(weapon.weaponName, "bolt_mp");
    // Taken away: the field is cleared and the weapon asked to clear, nothing equipped.
    player->object->set("$weapontaken", int32_t{1});
    equip();
    EXPECT_TRUE(player->object->get("$weapontaken").isUndefined());
    EXPECT_TRUE(weapon.weaponName.empty());
    // Clearing the field also sets clearWeapon in the input.
    EXPECT_TRUE(input.clearWeapon);
    input = {};
    equip();
    // With the input reset, the empty weapon takes the remembered wanted "bolt_mp" again.
    EXPECT_EQ(weapon.weaponName, "bolt_mp");
}

TEST_F(EquipTest, NetworkPlayRemembersTheNameButLeavesTheChoiceToTheSnapshots) {
    tlm::net::GameClient client;
    player->object->set("$weapon", "rifle_mp");
    // With a client present the field is only remembered, and nothing is wanted or equipped.
    equip(&client);  // no snapshot yet
    EXPECT_EQ(seen, "rifle_mp");
    EXPECT_EQ(wanted, "");
    EXPECT_EQ(weapon.weaponName, "");
}

TEST_F(EquipTest, NothingWithoutAPlayer) {
    w.world->player = nullptr;
    player->object->set("$weapon", "rifle_mp");
    equip();
    // Without a player the bind callback never runs.
    EXPECT_EQ(binds, 0);
    EXPECT_EQ(weapon.weaponName, "");
}

// The switches read once per run, in child processes of their own.
std::string runSwitch(const std::string& scenario, const std::map<std::string, std::string>& env) {
    tlm::test::ChildOptions options;
    options.setEnv = env;
    const tlm::test::ChildResult r =
        tlm::test::runChild({std::string(TLM_TEST_BIN_DIR) + "/view_weapon_switch_prog", scenario}, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

TEST(ViewWeaponSwitches, NoDepthHackDrawsLikeTheScene) {
    EXPECT_EQ(runSwitch("depth", {}), "items 2 depth 0.2 near 0.1\n");
    // The depth switch gives the gun the scene's depth range 1 and near plane 4.
    EXPECT_EQ(runSwitch("depth", {{"TLM_NO_DEPTH_HACK", ""}}), "items 2 depth 1 near 4\n");
}

TEST(ViewWeaponSwitches, WeaponSwitchReplacesThePlayersWeapon) {
    EXPECT_EQ(runSwitch("weapon", {}), "weapon rifle_mp\n");
    // TLM_WEAPON replaces the rifle named in the player's field.
    EXPECT_EQ(runSwitch("weapon", {{"TLM_WEAPON", "bolt_mp"}}), "weapon bolt_mp\n");
}

TEST(ViewWeaponSwitches, TraceLinesEscapeTheNamesTheyCarry) {
    const std::string out = runSwitch("trace", {{"TLM_VM_TRACE", ""}, {"TLM_KILLCAM_TRACE", ""}});
    // The escape byte in the animation key is written as \x1B, so the trace stays on one readable
    // line.
    EXPECT_NE(out.find("kctrace view t=0 lerp=0.50 frame=-1 ft=0 killer=-1 eye=0.0,0.0,0.0 ang=0.0,0.0 fire=0 "
                       "fireAge=-1 clip=0 ads=0.00 state=0 anim=idle\\x1BAnim/250\n"),
              std::string::npos)
        << out;
    // The key names no value: the idle animation, 250 ms in at 20 a second.
    EXPECT_NE(out.find("killcam vm hands 'xmodel/stu\\x1Bb' gun 'xmodel/rifle' anim hands_idle frame 5 ads 0\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("items 1\n"), std::string::npos) << out;  // the hands model is missing
}

}  // namespace view_weapon_test
