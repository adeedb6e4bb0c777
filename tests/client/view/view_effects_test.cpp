// The camera-only view effects as a table over the input record, the view axes, and a
// client frame that draws with the offsets and gives the player's angles back.

#include "../player_fixture.hpp"
#include "client/view/frame.hpp"
#include "client/view/view_effects.hpp"
#include "game/weapons/shell_shock.hpp"
#include "game/world/fog_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace view_effects_test {

using tlm::client::ViewEffectInput;
using tlm::client::ViewEffectState;
using tlm::client::ViewOffsets;
using tlm::client::viewEffectOffsets;

// A weapon with idle sway that answers every key with 100.
float swayKeys(std::string_view key) {
    // The two stance factors answer 1 instead, and every other key answers 100.
    if (key == "idleCrouchFactor" || key == "idleProneFactor") return 1.0f;
    return 100.0f;
}

// This gives a fully aimed weapon with the overlay on, full breath scale, 50 ms frames and a hip
// bob of (1, 2, 3). It is the base for the scope-sway cases and the scoped-bob test.
ViewEffectInput scoped() {
    ViewEffectInput in;
    in.hasWeapon = true;
    in.ads = 1.0f;
    in.overlay = true;
    in.breathScale = 1.0f;
    in.frameSeconds = 0.05f;
    in.weaponKeys = swayKeys;
    in.hipBob = {1.0f, 2.0f, 3.0f};
    return in;
}

// setUp changes a default input, and the three flags say which angles must come out non-zero.
struct Case {
    const char* name;
    std::function<void(ViewEffectInput&)> setUp;
    bool pitchMoves;
    bool yawMoves;
    bool rollMoves;
};

// One state is carried through five calls, so offsets that depend on earlier frames can build up.
// Only the last frame's offsets are returned.
ViewOffsets run(const ViewEffectInput& in) {
    ViewEffectState state;
    tlm::game::ViewWeaponMotion motion;
    motion.stanceFactor = 1.0f;
    // Several frames, so the sway's phase moves away from 0.
    ViewOffsets out;
    for (int k = 0; k < 5; ++k) out = viewEffectOffsets(in, state, motion);
    return out;
}

// Per the table, turret jitter needs a world, a link and no pause. Scope sway needs a weapon,
// aiming above 0, and neither death nor a link. The view bob moves pitch and yaw but never roll.
TEST(ViewEffects, EachEffectMovesOnlyItsAnglesUnderItsCondition) {
    const std::vector<Case> cases = {
        {"nothing", [](ViewEffectInput&) {}, false, false, false},
        {"turret jitter linked", [](ViewEffectInput& in) {
             in.world = in.linked = true;
             in.turretJitter = std::array<float, 2>{4.0f, 4.0f};
         }, true, true, false},
        {"turret jitter paused", [](ViewEffectInput& in) {
             in.world = in.linked = in.paused = true;
             in.turretJitter = std::array<float, 2>{4.0f, 4.0f};
         }, false, false, false},
        {"turret jitter unlinked", [](ViewEffectInput& in) {
             in.world = true;
             in.turretJitter = std::array<float, 2>{4.0f, 4.0f};
         }, false, false, false},
        {"scope sway and bob", [](ViewEffectInput& in) { in = scoped(); }, true, true, true},
        {"scope sway linked", [](ViewEffectInput& in) { in = scoped(); in.linked = true; }, false, false, false},
        {"scope sway dead", [](ViewEffectInput& in) { in = scoped(); in.dead = true; }, false, false, false},
        {"scope sway at hip", [](ViewEffectInput& in) { in = scoped(); in.ads = 0.0f; }, false, false, false},
        {"scope sway without weapon", [](ViewEffectInput& in) { in = scoped(); in.hasWeapon = false; }, false, false,
         false},
        {"view bob", [](ViewEffectInput& in) { in.viewBob = {0.5f, -0.25f}; }, true, true, false},
    };
    for (const Case& c : cases) {
        ViewEffectInput in;
        c.setUp(in);
        const ViewOffsets out = run(in);
        EXPECT_EQ(out.pitch != 0.0f, c.pitchMoves) << c.name << " pitch " << out.pitch;
        EXPECT_EQ(out.yaw != 0.0f, c.yawMoves) << c.name << " yaw " << out.yaw;
        EXPECT_EQ(out.roll != 0.0f, c.rollMoves) << c.name << " roll " << out.roll;
    }
}

TEST(ViewEffects, KicksAndViewBobAddExactly) {
    ViewEffectInput in;
    in.kick = {2.0f, -3.0f};
    in.viewBob = {0.5f, 0.25f};
    ViewEffectState state;
    tlm::game::ViewWeaponMotion motion;
    const ViewOffsets out = viewEffectOffsets(in, state, motion);
    // Pitch is the kick's 2 plus the bob's 0.5 = 2.5, and yaw is -3 + 0.25 = -2.75; neither source
    // adds roll.
    EXPECT_FLOAT_EQ(out.pitch, 2.5f);
    EXPECT_FLOAT_EQ(out.yaw, -2.75f);
    EXPECT_FLOAT_EQ(out.roll, 0.0f);
}

TEST(ViewEffects, ScopedBobIsTheScopedViewBob) {
    ViewEffectInput in = scoped();
    in.breathScale = 0.0f;  // breath held all the way: no sway
    ViewEffectState state;
    tlm::game::ViewWeaponMotion motion;
    const ViewOffsets out = viewEffectOffsets(in, state, motion);
    // With no sway, the offsets equal scopedViewBob of the hip bob, and its non-zero roll shows
    // the bob reaches roll.
    const tlm::game::GunBob bob = tlm::game::scopedViewBob(in.hipBob, 1.0f, true);
    EXPECT_FLOAT_EQ(out.pitch, bob.pitch);
    EXPECT_FLOAT_EQ(out.yaw, bob.yaw);
    EXPECT_FLOAT_EQ(out.roll, bob.roll);
    EXPECT_NE(bob.roll, 0.0f);
}

TEST(ViewEffects, ShockKickGoesThroughTheArcTangent) {
    auto record = std::make_shared<tlm::game::ShockRecord>();
    ViewEffectInput in;
    in.viewTime = 1700;
    in.shock = tlm::client::ViewShockInput{record, 1000, 5000};
    ViewEffectState state;
    tlm::game::ViewWeaponMotion motion;
    const ViewOffsets out = viewEffectOffsets(in, state, motion);
    // The shock starts at 1000 and the view time is 1700, so 700 ms have elapsed. The kick is
    // turned into degrees through atan, with 57.29578 degrees per radian and pitch taking the
    // negated y.
    const tlm::game::ShockKick kick = tlm::game::shockViewKick(*record, 700, 5000);
    ASSERT_NE(kick.x, 0.0f);
    EXPECT_FLOAT_EQ(out.yaw, std::atan(kick.x) * 57.29578f);
    EXPECT_FLOAT_EQ(out.pitch, -std::atan(kick.y) * 57.29578f);
    // A shock that started after the view time counts as just started.
    in.viewTime = 500;
    const ViewOffsets early = viewEffectOffsets(in, state, motion);
    // A view time of 500 before the start of 1000 is treated as 0 ms elapsed.
    const tlm::game::ShockKick first = tlm::game::shockViewKick(*record, 0, 5000);
    EXPECT_FLOAT_EQ(early.yaw, std::atan(first.x) * 57.29578f);
}

TEST(ViewEffects, DamageKickGoesOnPitchAndRollOnlyWithAWorldAndUnlinked) {
    tlm::game::ViewImpulses impulses;
    impulses.damage(64, 0, 40, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 1000, 1.0f);
    ViewEffectInput in;
    in.world = true;
    in.viewTime = 1080;
    in.impulses = &impulses;
    ViewEffectState state;
    tlm::game::ViewWeaponMotion motion;
    const ViewOffsets out = viewEffectOffsets(in, state, motion);
    const tlm::game::DamageKick kick = impulses.damageKick(1080, 0.0f, false);
    ASSERT_NE(kick.roll, 0.0f);
    EXPECT_FLOAT_EQ(out.pitch, kick.pitch);
    EXPECT_FLOAT_EQ(out.roll, kick.roll);
    EXPECT_FLOAT_EQ(out.yaw, 0.0f);
    in.linked = true;
    const ViewOffsets linked = viewEffectOffsets(in, state, motion);
    EXPECT_FLOAT_EQ(linked.pitch, 0.0f);
    EXPECT_FLOAT_EQ(linked.roll, 0.0f);
}

TEST(ViewEffects, AnEarthquakeNearTheViewShakesIt) {
    ViewEffectInput in;
    in.world = true;
    in.viewTime = 1000;
    in.earthquakes.push_back({{10.0f, 0.0f, 0.0f}, 1.0f, 2000, 1000.0f, 1000});
    ViewEffectState state;
    tlm::game::ViewWeaponMotion motion;
    // The first call at view time 1000 takes the queued earthquake into the state.
    viewEffectOffsets(in, state, motion);
    in.earthquakes.clear();
    in.viewTime = 1200;
    // The queue is now empty, yet the view still shakes at 1200, because the earthquake lives on
    // in the state.
    const ViewOffsets out = viewEffectOffsets(in, state, motion);
    EXPECT_NE(out.pitch, 0.0f);
    EXPECT_NE(out.roll, 0.0f);
    // Without a world the queue is not looked at.
    ViewEffectState quiet;
    in.world = false;
    in.earthquakes.push_back({{10.0f, 0.0f, 0.0f}, 1.0f, 2000, 1000.0f, 1000});
    // A fresh state is used so nothing held from the earlier calls can show through.
    const ViewOffsets none = viewEffectOffsets(in, quiet, motion);
    EXPECT_FLOAT_EQ(none.pitch, 0.0f);
    EXPECT_FLOAT_EQ(none.roll, 0.0f);
}

TEST(ViewAxes, QuarterTurnsAndStraightDown) {
    // The arguments are yaw then pitch. Yaw 90 points forward along +y, right along +x and up
    // along +z.
    const tlm::client::ViewAxes east = tlm::client::viewAxes(90.0f, 0.0f);
    EXPECT_NEAR(east.forward[1], 1.0f, 1e-6f);
    EXPECT_NEAR(east.right[0], 1.0f, 1e-6f);
    EXPECT_NEAR(east.right[1], 0.0f, 1e-6f);
    EXPECT_NEAR(east.up[2], 1.0f, 1e-6f);
    // At pitch 90 forward points straight down, and right and up come back as zero vectors
    // whatever the yaw.
    const tlm::client::ViewAxes down = tlm::client::viewAxes(30.0f, 90.0f);
    EXPECT_NEAR(down.forward[2], -1.0f, 1e-6f);
    EXPECT_EQ(down.right, (tlm::game::Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(down.up, (tlm::game::Vec3{0.0f, 0.0f, 0.0f}));
}

// PlayerBox supplies the app, makeWorld and world() used below.
class FrameView : public tlm::test::PlayerBox {};

TEST_F(FrameView, TheFrameDrawsWithTheOffsetsAndGivesTheAnglesBack) {
    app.input.view.yaw = 10.0f;
    app.input.view.pitch = 5.0f;
    app.weaponFrame.recoil.viewKick = {2.0f, 3.0f};
    tlm::client::drawFrame(app, 640, 480, false);
    // The camera gets the input view plus the recoil kick: 5 + 2 = 7 for pitch and 10 + 3 = 13 for
    // yaw. The input view itself stays at 5 and 10.
    EXPECT_FLOAT_EQ(app.frame.camera.pitch, 7.0f);
    EXPECT_FLOAT_EQ(app.frame.camera.yaw, 13.0f);
    EXPECT_FLOAT_EQ(app.input.view.pitch, 5.0f);
    EXPECT_FLOAT_EQ(app.input.view.yaw, 10.0f);
    // Offsets never pile up over frames.
    tlm::client::drawFrame(app, 640, 480, false);
    // Offsets are added to the input angles afresh each frame, so a second frame still gives 13.
    EXPECT_FLOAT_EQ(app.frame.camera.yaw, 13.0f);
}

TEST_F(FrameView, TheWorldsEarthquakesAreTakenByTheView) {
    makeWorld();
    world().outbox.earthquakes.push_back({{0.0f, 0.0f, 0.0f}, 1.0f, 1000, 500.0f, 0});
    // frameViewOffsets moves the world's queued earthquakes into the view's shake slots, which
    // empties the outbox.
    tlm::client::frameViewOffsets(app, 0);
    EXPECT_TRUE(world().outbox.earthquakes.empty());
    int active = 0;
    // Exactly one slot has a positive duration, so the single earthquake was taken once.
    for (const auto& slot : app.frame.viewEffects.shake.slots) active += slot.duration > 0.0f ? 1 : 0;
    EXPECT_EQ(active, 1);
}

TEST_F(FrameView, EffectViewReachesTheFartherOfLinearFogAndCullDistance) {
    makeWorld();
    world().fog.cullDistance = 800.0f;
    tlm::render::Camera camera;
    camera.origin = {1.0f, 2.0f, 3.0f};
    camera.fov = 80.0f;
    struct Case {
        const char* name;
        std::function<void(tlm::game::FogState&)> fog;
        float far;
    };
    // Far culling takes the larger of the linear fog's end and the world's 800. A linear end of
    // 1500 raises it, an end of 300 does not, and exponential fog leaves it at 800.
    const std::vector<Case> cases = {
        {"no fog", [](tlm::game::FogState&) {}, 800.0f},
        {"linear beyond", [](tlm::game::FogState& f) { f.command(500.0f, 1500.0f, 0, 0, 0, 0, 0); }, 1500.0f},
        {"linear short", [](tlm::game::FogState& f) { f.command(100.0f, 300.0f, 0, 0, 0, 0, 0); }, 800.0f},
        {"exponential", [](tlm::game::FogState& f) { f.commandExp(0.01f, 0, 0, 0, 0, 0); }, 800.0f},
    };
    for (const Case& c : cases) {
        world().fog.fogState = tlm::game::FogState{};
        c.fog(world().fog.fogState);
        tlm::client::setEffectView(app, camera, 2.0f, 10);
        EXPECT_FLOAT_EQ(app.frame.fx.farCullDistance, c.far) << c.name;
    }
    // These are checked after the loop, so they reflect the last call at fov 80, where the range
    // scale is exactly 1.
    EXPECT_TRUE(app.frame.fx.hasView);
    EXPECT_FLOAT_EQ(app.frame.fx.rangeScale, 1.0f);
    EXPECT_EQ(app.frame.fx.viewOrigin, camera.origin);
    EXPECT_EQ(app.frame.fx.frustumPlanes.size(), 4u);
    // A narrower view counts as nearer.
    camera.fov = 40.0f;
    tlm::client::setEffectView(app, camera, 2.0f, 10);
    // At fov 40 the scale is tan(20°) / tan(40°), roughly 0.364 / 0.839 ≈ 0.43: the tangent of
    // half the field of view relative to fov 80.
    EXPECT_NEAR(app.frame.fx.rangeScale, std::tan(20.0f * 3.14159265f / 180.0f) / std::tan(40.0f * 3.14159265f / 180.0f),
                1e-5f);
}

TEST_F(FrameView, EffectViewWithoutAWorldDrawsNoFarther) {
    tlm::render::Camera camera;
    tlm::client::setEffectView(app, camera, 1.5f, 0);
    // Without a world there is no cull distance or fog to read, so the far distance is 0.
    EXPECT_FLOAT_EQ(app.frame.fx.farCullDistance, 0.0f);
}

}  // namespace view_effects_test
