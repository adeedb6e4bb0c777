// The killcam camera over network killcam views: frame times, shots and kicks, zoom, the
// scope overlay, the event lines; the third-person placement.

#include "render/killcam_camera.hpp"

#include "game/weapons/player_weapon.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "log/events.hpp"
#include "render/third_person.hpp"
#include "support/client/view_weapon_world.hpp"
#include "util/clock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

namespace killcam_camera_test {

using namespace tlm::render;
using tlm::game::MpKillcamView;
using tlm::game::Vec3;

// The followed client 1 at (100, 0, 60) looking along +y with the weapon, standing still.
MpKillcamView viewOf(const std::string& weapon, int32_t fireCount = 0, float ads = 0.0f) {
    // Every test view is active, has client 1, frame 40 and a clip of 5, and uses the same name
    // for the weapon and the view weapon.
    MpKillcamView v;
    v.active = true;
    v.eye = {100.0f, 0.0f, 60.0f};
    v.angles = {0.0f, 90.0f, 0.0f};
    v.weapon = weapon;
    v.client = 1;
    v.number = 7;
    v.frameNumber = 40;
    v.clip = 5;
    v.fireCount = fireCount;
    v.viewState.viewWeapon = weapon;
    v.viewState.adsFraction = ads;
    v.viewState.targetViewHeight = 60;
    v.viewState.viewHeight = 60.0f;
    return v;
}

// Seed 1 after `draws` draws of the view generator.
uint32_t seedAfter(int draws) {
    // The seeds reached after n draws let the tests count how many draws a pass made by comparing
    // rig.recoil.seed with them.
    uint32_t seed = 1;
    for (int i = 0; i < draws; ++i) tlm::game::viewRand01(seed);
    return seed;
}

// All tests share the fixture clock, and pass() advances it before each killcamCamera call, so
// frame times come from the milliseconds given to pass().
struct KillcamCameraTest : testing::Test {
    tlm::test::ViewWeaponWorld w;
    KillcamRig rig;
    tlm::util::ManualClock clock{1000 * 1000000ull};
    Camera camera;

    std::optional<MpKillcamView> pass(const MpKillcamView& view, uint64_t advanceMs = 0) {
        clock.advanceMs(advanceMs);
        return killcamCamera(camera, 1.0f, w.world.get(), rig, view);
    }
};

TEST_F(KillcamCameraTest, NoWorldOrInactiveViewLeavesTheCamera) {
    camera.origin = {1.0f, 2.0f, 3.0f};
    camera.fov = 65.0f;
    rig.active = true;
    EXPECT_FALSE(killcamCamera(camera, 1.0f, nullptr, rig, viewOf("rifle_mp")));
    EXPECT_FALSE(rig.active);

    rig.active = true;
    rig.flash->hasFlashTag = true;
    EXPECT_FALSE(pass(MpKillcamView{}));
    EXPECT_FALSE(rig.active);
    EXPECT_FALSE(rig.flash->hasFlashTag);
    EXPECT_EQ(camera.origin, (Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(camera.fov, 65.0f);
}

TEST_F(KillcamCameraTest, ActiveViewPlacesTheCameraAtTheEye) {
    // The view angles go straight to pitch, yaw and roll. With no ads the fov stays at 80.
    const auto applied = pass(viewOf("rifle_mp"));
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->weapon, "rifle_mp");
    EXPECT_TRUE(rig.active);
    EXPECT_EQ(rig.view.weapon, "rifle_mp");
    EXPECT_EQ(rig.weapon, "rifle_mp");
    EXPECT_EQ(rig.viewWeapon, "rifle_mp");
    for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(camera.origin[a], (Vec3{100.0f, 0.0f, 60.0f})[a], 1e-4f);
    EXPECT_FLOAT_EQ(camera.yaw, 90.0f);
    EXPECT_FLOAT_EQ(camera.pitch, 0.0f);
    EXPECT_FLOAT_EQ(camera.roll, 0.0f);
    EXPECT_FLOAT_EQ(camera.fov, 80.0f);
}

TEST_F(KillcamCameraTest, FirstActivePassTakes16MsThenTheClampedClock) {
    // The aim blend is stepped by the pass's frame time.
    MpKillcamView view = viewOf("rifle_mp");
    view.viewState.adsIn = true;
    // Inactive passes before the replay do not start its timing, so the first active pass still
    // uses the fixed step.
    EXPECT_FALSE(pass(MpKillcamView{}, 0));  // passes before the killcam
    EXPECT_FALSE(pass(MpKillcamView{}, 30));
    tlm::game::AimBlend expected;
    struct Step {
        uint64_t advanceMs;
        float seconds;
    };
    // The first active pass uses 0.016 s even after 500 ms, the next uses the real 40 ms, 700 ms
    // is held to 0.1 s, and a pass with no time gives 0.
    for (const Step s : {Step{500, 0.016f}, Step{40, 0.040f}, Step{700, 0.100f}, Step{0, 0.0f}}) {
        ASSERT_TRUE(pass(view, s.advanceMs));
        expected.update(true, s.seconds);
        EXPECT_FLOAT_EQ(rig.aimBlend.aim.weight, expected.aim.weight) << s.advanceMs;
        // Every active pass stores the clock reading it used, so the next pass measures from it.
        EXPECT_EQ(rig.lastTicks, int64_t(tlm::util::ticksMs()));
    }
    // A reload keeps the sights from blending in.
    view.viewState.weaponState = 5;
    ASSERT_TRUE(pass(view, 50));
    // Weapon state 5 steps the blend as if ads were off, even though adsIn is still set.
    expected.update(false, 0.050f);
    EXPECT_FLOAT_EQ(rig.aimBlend.aim.weight, expected.aim.weight);
}

TEST_F(KillcamCameraTest, ShotsBeforeTheReplayKickNothingLaterOnesOneEach) {
    // The first pass of a replay only records the shot count and makes no kick, so the seed is
    // still 1.
    ASSERT_TRUE(pass(viewOf("rifle_mp", 12)));
    EXPECT_EQ(rig.recoil.seed, 1u);  // no draw: no kick
    EXPECT_FALSE(rig.flash->pendingFlash);
    EXPECT_EQ(rig.lastFire, 12);

    ASSERT_TRUE(pass(viewOf("rifle_mp", 13), 50));
    // Going from 12 to 13 shots gives one kick of four draws, and it asks for a muzzle flash and a
    // shell ejection.
    EXPECT_EQ(rig.recoil.seed, seedAfter(4));  // four draws per kick
    EXPECT_TRUE(rig.flash->pendingFlash);
    EXPECT_TRUE(rig.flash->pendingEject);

    // Both flags are cleared so the next pass has to set them again.
    rig.flash->pendingFlash = rig.flash->pendingEject = false;
    ASSERT_TRUE(pass(viewOf("rifle_mp", 16), 50));
    // Three more shots, 13 to 16, add 12 draws, so 16 draws in all.
    EXPECT_EQ(rig.recoil.seed, seedAfter(16));
    EXPECT_TRUE(rig.flash->pendingFlash);
    EXPECT_EQ(rig.lastFire, 16);
    // The kick turns the camera off the view angles.
    EXPECT_LT(rig.recoil.viewKick[0], 0.0f);
    // The view pitch is 0, so the camera's pitch is the kick alone.
    EXPECT_FLOAT_EQ(camera.pitch, rig.recoil.viewKick[0]);
    EXPECT_FLOAT_EQ(camera.yaw, 90.0f + rig.recoil.viewKick[1]);
}

TEST_F(KillcamCameraTest, BoltActionFlashesWithoutEjecting) {
    // bolt_mp flashes on a shot but ejects no shell.
    ASSERT_TRUE(pass(viewOf("bolt_mp", 0)));
    ASSERT_TRUE(pass(viewOf("bolt_mp", 1), 50));
    EXPECT_TRUE(rig.flash->pendingFlash);
    EXPECT_FALSE(rig.flash->pendingEject);
}

TEST_F(KillcamCameraTest, AHugeJumpOfTheShotCountIsCappedPerPass) {
    ASSERT_TRUE(pass(viewOf("rifle_mp", 0)));
    // The jump from 0 to INT32_MAX shots makes only 64 kicks, or 256 draws, while lastFire still
    // takes the full count.
    ASSERT_TRUE(pass(viewOf("rifle_mp", 2147483647), 50));
    EXPECT_EQ(rig.recoil.seed, seedAfter(4 * 64));
    EXPECT_EQ(rig.lastFire, 2147483647);
}

TEST_F(KillcamCameraTest, WeaponChangeRestartsMotionButKeepsCountingShots) {
    // The rifle is fully zoomed and moving, so there is some motion and aim blend to restart.
    MpKillcamView view = viewOf("rifle_mp", 3, 1.0f);
    view.viewState.adsIn = true;
    view.viewState.velocity = {150.0f, 0.0f, 0.0f};
    view.viewState.bobCycle = 40;
    ASSERT_TRUE(pass(view));
    ASSERT_TRUE(pass(view, 50));
    EXPECT_GT(rig.aimBlend.aim.weight, 0.05f);

    MpKillcamView changed = viewOf("bolt_mp", 5, 1.0f);
    changed.viewState.adsIn = false;
    ASSERT_TRUE(pass(changed, 50));
    EXPECT_EQ(rig.weapon, "bolt_mp");
    EXPECT_EQ(rig.viewWeapon, "bolt_mp");
    // Changing weapon resets the seed to 1, and the rise from 3 to 5 shots then adds two kicks of
    // four draws.
    EXPECT_EQ(rig.recoil.seed, seedAfter(8));  // restarted, then two kicks
    EXPECT_EQ(rig.lastFire, 5);
    EXPECT_FLOAT_EQ(rig.aimBlend.aim.weight, 0.0f);

    // A new replay starts counting afresh.
    rig.active = false;
    ASSERT_TRUE(pass(viewOf("bolt_mp", 9), 50));
    EXPECT_EQ(rig.recoil.seed, 1u);
    EXPECT_EQ(rig.lastFire, 9);
}

TEST_F(KillcamCameraTest, ZoomFieldOfView) {
    struct Case {
        const char* weapon;
        float ads;
        bool adsIn;
        float fov;
    };
    // rifle_mp's adsZoomFov is 50. At ads 0.97 the fov is 68, not the 50.9 a straight line from 80
    // would give. Weapons with no zoom value, or no definition, stay at 80.
    const Case cases[] = {
        {"rifle_mp", 1.0f, true, 50.0f},   {"rifle_mp", 0.97f, true, 68.0f}, {"rifle_mp", 0.0f, false, 80.0f},
        {"plain_mp", 1.0f, true, 80.0f},   {"plain_mp", 0.5f, true, 80.0f},  {"dud_mp", 1.0f, true, 80.0f},
        {"missing_mp", 1.0f, true, 80.0f},
    };
    for (const Case& c : cases) {
        MpKillcamView view = viewOf(c.weapon, 0, c.ads);
        view.viewState.adsIn = c.adsIn;
        ASSERT_TRUE(pass(view, 50));
        EXPECT_NEAR(camera.fov, c.fov, 1e-3f) << c.weapon << " ads " << c.ads;
    }
}

TEST_F(KillcamCameraTest, ScopeAlphaFollowsTheReticleAndTheZoomDirection) {
    struct Case {
        const char* weapon;
        float ads;
        bool adsIn;
        float alpha;
    };
    // Only scoped_mp has an overlay. At the same ads fraction its alpha is 0.4 while zooming in
    // and 0.7 while zooming out, and it is 0 with no ads.
    const Case cases[] = {
        {"scoped_mp", 0.97f, true, 0.4f}, {"scoped_mp", 0.97f, false, 0.7f}, {"scoped_mp", 0.0f, true, 0.0f},
        {"plain_mp", 1.0f, true, 0.0f},   {"rifle_mp", 1.0f, true, 0.0f},
    };
    for (const Case& c : cases) {
        MpKillcamView view = viewOf(c.weapon, 0, c.ads);
        view.viewState.adsIn = c.adsIn;
        ASSERT_TRUE(pass(view, 50));
        EXPECT_NEAR(killcamScopeAlpha(rig, w.world.get()), c.alpha, 1e-4f) << c.weapon;
        tlm::game::PlayerWeapon local;
        // While the rig is active, viewScopeAlpha follows the killcam even with empty local hands.
        EXPECT_NEAR(viewScopeAlpha(rig, w.world.get(), local), c.alpha, 1e-4f) << c.weapon;
    }
    // With the rig inactive the killcam has no overlay at all.
    rig.active = false;
    EXPECT_EQ(killcamScopeAlpha(rig, w.world.get()), 0.0f);
}

TEST_F(KillcamCameraTest, LocalScopeAlphaReadsTheDefinitionInUse) {
    tlm::game::PlayerWeapon local;
    // With the rig inactive, viewScopeAlpha reads the local weapon instead.
    EXPECT_EQ(viewScopeAlpha(rig, w.world.get(), local), 0.0f);  // empty hands
    local.weaponName = "scoped_mp";
    local.weaponDef = tlm::game::weapon(*w.world, "scoped_mp");
    local.adsFraction = 0.97f;
    local.adsButton = true;
    EXPECT_NEAR(viewScopeAlpha(rig, w.world.get(), local), 0.4f, 1e-4f);
    local.adsButton = false;
    EXPECT_NEAR(viewScopeAlpha(rig, w.world.get(), local), 0.7f, 1e-4f);
    // The offhand item in use decides: it names no overlay.
    local.offhandActive = true;
    local.offhandDef = tlm::game::weapon(*w.world, "rifle_mp");
    EXPECT_EQ(viewScopeAlpha(rig, w.world.get(), local), 0.0f);
}

TEST_F(KillcamCameraTest, ScopedBobOnlyWithAReticle) {
    // Two replays alike but for the weapon: the camera differs by the scoped bob alone.
    const auto run = [&](const char* weapon) {
        KillcamRig r;
        Camera c;
        MpKillcamView view = viewOf(weapon, 0, 0.5f);
        view.viewState.velocity = {150.0f, 0.0f, 0.0f};
        for (int32_t cycle : {40, 70}) {
            view.viewState.bobCycle = cycle;
            clock.advanceMs(50);
            EXPECT_TRUE(killcamCamera(c, 1.0f, w.world.get(), r, view));
        }
        return std::make_pair(c, r.gunBobPlainPrev);
    };
    const auto [plain, plainBob] = run("plain_mp");
    const auto [scoped, scopedBob] = run("scoped_mp");
    ASSERT_NE(scopedBob.pitch, 0.0f);
    EXPECT_EQ(plainBob.pitch, scopedBob.pitch);
    // The scoped camera is off from the plain one by half the bob on each axis, and the plain
    // camera gets no roll from it.
    EXPECT_NEAR(scoped.pitch - plain.pitch, scopedBob.pitch * 0.5f, 1e-5f);
    EXPECT_NEAR(scoped.yaw - plain.yaw, scopedBob.yaw * 0.5f, 1e-5f);
    EXPECT_NEAR(scoped.roll, scopedBob.roll * 0.5f, 1e-5f);
    EXPECT_EQ(plain.roll, 0.0f);
}

TEST_F(KillcamCameraTest, CamelCaseKeysReachTheLowerCaseDefinitions) {
    // Weapon names and keys are matched regardless of case. A missing key, a missing weapon or a
    // null world gives an empty string.
    EXPECT_EQ(weaponValue(w.world.get(), "rifle_mp", "adsZoomFov"), "50");
    EXPECT_EQ(weaponValue(w.world.get(), "RIFLE_MP", "SHELLEJECTEFFECT"), "fx/shell");
    EXPECT_EQ(weaponValue(w.world.get(), "scoped_mp", "adsOverlayReticle"), "crosshair_scope");
    EXPECT_EQ(weaponValue(w.world.get(), "rifle_mp", "noSuchKey"), "");
    EXPECT_EQ(weaponValue(w.world.get(), "missing_mp", "adsZoomFov"), "");
    EXPECT_EQ(weaponValue(nullptr, "rifle_mp", "adsZoomFov"), "");
    MpKillcamView view = viewOf("rifle_mp");
    view.viewState.viewWeapon = "scoped_mp";
    // A view weapon, when set, takes precedence over the weapon. The scoped zoom is 30, and with
    // the view weapon cleared the rifle's 50 is read.
    EXPECT_EQ(killcamViewWeapon(view), "scoped_mp");
    EXPECT_FLOAT_EQ(killcamWeaponNumber(w.world.get(), view, "adsZoomFov"), 30.0f);
    view.viewState.viewWeapon.clear();
    EXPECT_FLOAT_EQ(killcamWeaponNumber(w.world.get(), view, "adsZoomFov"), 50.0f);
}

TEST_F(KillcamCameraTest, LifeAndKillcamEvents) {
    tlm::log::setEventsEnabled(true);
    testing::internal::CaptureStdout();
    MpKillcamView view = viewOf("rifle_mp", 2);
    // The escape byte in the weapon name is printed as \x1B in the event lines.
    view.weapon = "rifle\x1b_mp";
    view.viewState.viewWeapon = "rifle_mp";
    // The start event names the view's weapon. The first pass prints no fire line for its 2 shots.
    pass(view);
    view.fireCount = 5;
    pass(view, 50);
    view.weapon = "bolt_mp";
    pass(view, 50);
    // Two inactive passes in a row print a single end line.
    pass(MpKillcamView{}, 50);
    pass(MpKillcamView{}, 50);
    const std::string out = testing::internal::GetCapturedStdout();
    tlm::log::setEventsEnabled(false);
    EXPECT_EQ(out,
              "[ev] life killcam start, following client 1, weapon rifle\\x1B_mp\n"
              "[ev] killcam fire, 3 shot(s), frame 40, clip 5\n"
              "[ev] killcam weapon rifle\\x1B_mp -> bolt_mp\n"
              "[ev] life killcam end\n");
}

}  // namespace killcam_camera_test

namespace third_person_test {

using tlm::game::TraceResult;
using tlm::game::Vec3;

TEST(ThirdPersonView, ClearWayPutsTheCameraBehindAndAbove) {
    int traces = 0;
    // Every trace must use a box from -4 to 4 on each axis. A default TraceResult counts as a
    // clear way.
    const auto clear = [&traces](const Vec3&, const Vec3&, const Vec3& mins, const Vec3& maxs) {
        ++traces;
        EXPECT_EQ(mins, (Vec3{-4.0f, -4.0f, -4.0f}));
        EXPECT_EQ(maxs, (Vec3{4.0f, 4.0f, 4.0f}));
        return TraceResult{};
    };
    // Yaw 0 looks along +x, so a range of 120 puts the camera at x 10 - 120 = -110 and 8 units
    // higher.
    const auto v = tlm::game::thirdPersonView({10.0f, 20.0f, 30.0f}, 0.0f, 0.0f, 0.0f, std::nullopt, 120.0f, 0.0f, clear);
    EXPECT_EQ(traces, 1);
    EXPECT_NEAR(v[0], -110.0f, 1e-3f);
    EXPECT_NEAR(v[1], 20.0f, 1e-3f);
    EXPECT_NEAR(v[2], 38.0f, 1e-3f);
    // The pitch equals atan2(8, 632) in degrees.
    EXPECT_NEAR(v[3], std::atan2(8.0f, 632.0f) * 180.0f / 3.14159265f, 1e-3f);  // about 0.73
    EXPECT_NEAR(v[3], 0.73f, 0.01f);
    EXPECT_FLOAT_EQ(v[4], 0.0f);
    EXPECT_FLOAT_EQ(v[5], 0.0f);

    // The override turns the view; the angle swings the camera round and back.
    const auto turned = tlm::game::thirdPersonView({0.0f, 0.0f, 0.0f}, 0.0f, 45.0f, 0.0f, 90.0f, 100.0f, 90.0f, clear);
    EXPECT_NEAR(turned[0], -100.0f, 1e-3f);  // right of a view along +y is +x; the camera goes the other way
    EXPECT_NEAR(turned[1], 0.0f, 1e-3f);
    EXPECT_FLOAT_EQ(turned[4], 0.0f);
}

TEST(ThirdPersonView, AWallPullsTheCameraInAndUp) {
    std::vector<std::pair<Vec3, Vec3>> asked;
    const auto wall = [&asked](const Vec3& start, const Vec3& end, const Vec3&, const Vec3&) {
        asked.emplace_back(start, end);
        TraceResult r;
        // The first trace stops halfway and the second stops a quarter of the way.
        r.fraction = asked.size() == 1 ? 0.5f : 0.25f;
        return r;
    };
    const auto v = tlm::game::thirdPersonView({0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.0f, std::nullopt, 120.0f, 0.0f, wall);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].first, (Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_NEAR(asked[0].second[0], -120.0f, 1e-3f);
    EXPECT_NEAR(asked[0].second[2], 8.0f, 1e-3f);
    // Halfway (-60, 0, 4), raised by 16.
    EXPECT_NEAR(asked[1].second[0], -60.0f, 1e-3f);
    EXPECT_NEAR(asked[1].second[2], 20.0f, 1e-3f);
    // A quarter of the second way.
    EXPECT_NEAR(v[0], -15.0f, 1e-3f);
    EXPECT_NEAR(v[2], 5.0f, 1e-3f);
}

TEST(ThirdPersonView, EmptyTraceThrows) {
    // An empty trace function is called anyway, so the std::function throws.
    EXPECT_THROW(tlm::game::thirdPersonView({0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.0f, std::nullopt, 120.0f, 0.0f, {}),
                 std::bad_function_call);
}

}  // namespace third_person_test
