/*
 * Tests the view and weapon motion helpers as pure functions or small state objects. These cover
 * approach smoothing, weapon position for each stance, aim and lean, turn sway and idle, scope
 * sway, bob, aim FOV and overlay alpha, breath sounds, the aim blend, gun aim angles and the hands
 * model. Weapon keys come from keysOf, which returns 0 for any key not given. So each test lists
 * only the keys it needs, and a missing key reads as 0.
 */
#include "game/weapons/view_motion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace tlm::game;

namespace view_motion_test {

// A weapon's keys as the client's lookup gives them: 0 when absent.
WeaponKeyLookup keysOf(std::map<std::string, float> values) {
    // The map is moved into the lambda, so the lookup owns its values and outlives the argument.
    return [values = std::move(values)](std::string_view key) {
        const auto it = values.find(std::string(key));
        return it == values.end() ? 0.0f : it->second;
    };
}

// The rows fit a step of rate × gap × dt / 1000 with a floor of 0.0001 × dt, never past the
// target. For example, rate 2 with a gap of 10 over 50 ms gives 2 × 10 × 0.05 = 1.
TEST(ViewApproachTest, ClosesARateShareWithAFloorAndNeverOvershoots) {
    struct Row {
        float current, target, rate;
        int32_t dt;
        float expected;
    };
    const std::vector<Row> rows = {
        {2.0f, 2.0f, 10.0f, 50, 2.0f},         // at the target: unchanged
        {0.0f, 0.00005f, 0.0f, 1, 0.00005f},   // gap below 0.0001 x dt: closed at once
        {0.0f, 0.004f, 0.0f, 50, 0.004f},      // below 0.005 in 50 ms
        {0.0f, 1.0f, 0.0f, 50, 0.005f},        // rate 0: the floor alone
        {0.0f, 10.0f, 2.0f, 50, 1.0f},         // 2 x 10 x 0.05
        {10.0f, 0.0f, 2.0f, 50, 9.0f},         // down
        {0.0f, 10.0f, 100.0f, 50, 10.0f},      // would overshoot
        {0.0f, -0.00005f, 0.0f, 1, -0.00005f},
    };
    for (const Row& r : rows) {
        // All three components start and aim alike, so v[0] == v[2] checks that every component
        // gets the same treatment.
        Vec3 v{r.current, r.current, r.current};
        approach(v, {r.target, r.target, r.target}, r.rate, r.dt);
        EXPECT_FLOAT_EQ(v[0], r.expected) << r.current << " -> " << r.target;
        EXPECT_EQ(v[0], v[2]);
    }
}

// Rates of 1000 let one 50 ms step reach every target, so posOut shows the target itself. The
// ducked minimum speed is negative on purpose, for the row that treats it as 0.
const WeaponKeyLookup kStanceWeapon = keysOf({{"standMoveF", 1}, {"duckedMoveF", 2}, {"proneMoveF", 3},
                                         {"duckedOfsF", 10}, {"proneOfsF", 20}, {"posMoveRate", 1000},
                                         {"posProneMoveRate", 1000}, {"standMoveMinSpeed", 50},
                                         {"duckedMoveMinSpeed", -5}});

// The rows fit a forward value of move key × (speed - minimum) / (reference - minimum), plus an
// offset. Standing at 120 gives 1 × 70 / 140 = 0.5. At height 40 it is the ducked 2 plus offset 10
// = 12. At 11 it is prone 3 plus offset 20 = 23. At 11.5 it is ducked 2 plus the prone offset 20 =
// 22.
TEST(ViewWeaponMotionTest, StanceKeysAndOffsetsFollowTheViewHeight) {
    struct Row {
        float height, speed;
        float forward;
    };
    const std::vector<Row> rows = {
        {60.0f, 190.0f, 1.0f},  {60.0f, 120.0f, 0.5f},  // (120 - 50) / (190 - 50)
        {60.0f, 50.0f, 0.0f},   // at the minimum speed: no target
        {40.0f, 190.0f, 12.0f}, {25.0f, 190.0f, 2.0f},  // ducked keys, offsets only at exactly 40
        {25.0f, 95.0f, 1.0f},   // a negative minimum counts as 0
        {11.0f, 190.0f, 23.0f}, {11.5f, 190.0f, 22.0f},  // 11.5 reads ducked keys but is 11 as an integer
    };
    for (const Row& r : rows) {
        ViewWeaponMotion m;
        m.update(kStanceWeapon, 50, r.speed, 190.0f, r.height, 0.0f, 0.0f);
        EXPECT_FLOAT_EQ(m.posOut[0], r.forward) << r.height << " " << r.speed;
    }
    // A reference speed of 40 is below the minimum of 50, so there is nothing to scale against and
    // the output stays 0.
    ViewWeaponMotion slow;
    slow.update(kStanceWeapon, 50, 190.0f, 40.0f, 60.0f, 0.0f, 0.0f);  // reference at or below the minimum
    EXPECT_EQ(slow.posOut[0], 0.0f);
}

// Aiming shrinks both the right offset and the yaw, and both are gone by half aim. At 0.25 the
// right offset halves to 2 and the yaw becomes 0.5 × 0.75 × 8 = 3. Lean rolls by -2 × its eased
// value even when fully aimed.
TEST(ViewWeaponMotionTest, AimingScalesBothOutputsAndLeanStillRolls) {
    const WeaponKeyLookup keys = keysOf({{"standMoveR", 4}, {"standRotY", 8}, {"posMoveRate", 1000}, {"posRotRate", 1000}});
    struct Row {
        float ads, lean;
        float right, yaw, roll;
    };
    // A lean of 0.5 eases to 0.75. The roll is then -1.5 degrees, and the right offset also moves
    // by cos(roll) × 0.75 × 1.6.
    const float k = 0.5f * 1.5f;  // lean 0.5 eased
    const float leanAngle = -2.0f * k * 3.1415927f / 180.0f;
    const std::vector<Row> rows = {
        {0.0f, 0.0f, 4.0f, 8.0f, 0.0f},
        {0.25f, 0.0f, 2.0f, 0.5f * 0.75f * 8.0f, 0.0f},
        {0.5f, 0.0f, 0.0f, 0.0f, 0.0f},
        {1.0f, 0.5f, 0.0f, 0.0f, -2.0f * k},
        {0.0f, 0.5f, 4.0f - std::cos(leanAngle) * k * 1.6f, 8.0f, -2.0f * k},
    };
    for (const Row& r : rows) {
        ViewWeaponMotion m;
        m.update(keys, 50, 190.0f, 190.0f, 60.0f, r.ads, r.lean);
        EXPECT_FLOAT_EQ(m.posOut[1], r.right) << r.ads;
        EXPECT_FLOAT_EQ(m.rotOut[1], r.yaw) << r.ads;
        EXPECT_FLOAT_EQ(m.rotOut[2], r.roll) << r.ads;
    }
}

// A sighted weapon without idle keys: no idle motion, only the turn sway.
const WeaponKeyLookup kSwayWeapon = keysOf({{"aimDownSight", 1}, {"swayMaxAngle", 100}, {"swayLerpSpeed", 1000},
                                       {"swayYawScale", 1}, {"swayHorizScale", 1}, {"swayPitchScale", 1},
                                       {"swayShellShockScale", 3}});

// Sway needs a previous angle. The first call only stores it, and a call with dt 0 changes
// nothing. Turning from 359 to 1 counts as +2 across zero, giving 2 / (60 × 0.05) = 2/3. The
// position and rotation outputs take the negative of that.
TEST(ViewWeaponMotionTest, SwayCountsTurnsAcrossZeroAndSkipsWithoutTime) {
    ViewWeaponMotion m;
    m.sway(kSwayWeapon, 50, 0.0f, 359.0f, 0.0f, 0, false, 0.0f);
    EXPECT_TRUE(m.haveLastAngles);
    EXPECT_EQ(m.swayYaw, 0.0f);  // the first step has nothing to compare
    m.sway(kSwayWeapon, 0, 0.0f, 100.0f, 0.0f, 0, false, 0.0f);
    EXPECT_EQ(m.lastYaw, 359.0f);  // dt 0: last angles kept
    // The outputs are cleared so the checks below read only what this call writes.
    m.posOut = {};
    m.rotOut = {};
    m.sway(kSwayWeapon, 50, 0.0f, 1.0f, 0.0f, 0, false, 0.0f);
    const float turn = 2.0f / (60.0f * 0.05f);
    EXPECT_FLOAT_EQ(m.swayYaw, turn);
    EXPECT_FLOAT_EQ(m.swayOffset[0], turn);
    EXPECT_FLOAT_EQ(m.posOut[1], -turn);
    EXPECT_FLOAT_EQ(m.rotOut[1], -turn);
    // A full shell shock triples the sway; a non-finite angle counts as 0.
    ViewWeaponMotion shocked = m;
    shocked.sway(kSwayWeapon, 50, 0.0f, 3.0f, 0.0f, 0, false, 1.0f);
    EXPECT_FLOAT_EQ(shocked.swayYaw, 3.0f * turn);
    // A NaN yaw is read as 0, so the turn is 1 to 0 = -1, and -1 / 3 = -turn / 2. The stored angle
    // also becomes 0.
    m.sway(kSwayWeapon, 50, 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0, false, 0.0f);
    EXPECT_FLOAT_EQ(m.swayYaw, -turn / 2.0f);  // from 1 to 0
    EXPECT_EQ(m.lastYaw, 0.0f);
}

TEST(ViewWeaponMotionTest, IdleDefaultsAndTheClockWraps) {
    struct Row {
        std::map<std::string, float> keys;
        float pitch;  // rotOut pitch after one 100 ms step
    };
    const std::vector<Row> rows = {
        {{}, 0.01f * 80.0f * 0.05f * std::sin(0.001f * 100.0f)},  // amount 80, speed 1
        {{{"hipIdleAmount", 40}, {"hipIdleSpeed", 2}}, 0.01f * 40.0f * 0.05f * std::sin(0.001f * 200.0f)},
        {{{"aimDownSight", 1}}, 0.0f},  // sighted without idle keys
    };
    for (const Row& r : rows) {
        ViewWeaponMotion m;
        m.sway(keysOf(r.keys), 100, 0.0f, 0.0f, 0.0f, 0, false, 0.0f);
        EXPECT_FLOAT_EQ(m.rotOut[0], r.pitch);
    }
    ViewWeaponMotion wrap;
    // The idle phase is a wrapping 32-bit clock: INT32_MAX plus 10 ms lands at INT32_MIN + 9.
    wrap.idlePhase = std::numeric_limits<int32_t>::max();
    wrap.sway(keysOf({}), 10, 0.0f, 0.0f, 0.0f, 0, false, 0.0f);
    EXPECT_EQ(wrap.idlePhase, std::numeric_limits<int32_t>::min() + 9);
    // A huge or NaN idle speed carries no expectation; these calls must just run on the wrapped
    // phase.
    wrap.sway(keysOf({{"hipIdleAmount", 1}, {"hipIdleSpeed", 1e30f}}), 10, 0.0f, 0.0f, 0.0f, 0, false, 0.0f);
    wrap.scopeSway(keysOf({{"hipIdleAmount", 1}, {"hipIdleSpeed", NAN}}), 10, 1.0f, 0, 1.0f, true);
}

// Without the overlay, scopeSway returns zero and leaves the idle phase alone. With it, the phase
// advances by dt. The yaw runs at 0.7 of the pitch's rate: sin(0.07) against sin(0.1) after 100
// ms.
TEST(ViewWeaponMotionTest, ScopeSwayMovesTheCameraOnlyUnderTheOverlay) {
    const WeaponKeyLookup keys = keysOf({{"aimDownSight", 1}, {"adsIdleAmount", 50}, {"adsIdleSpeed", 1}});
    ViewWeaponMotion m;
    EXPECT_EQ(m.scopeSway(keys, 100, 1.0f, 0, 1.0f, false).pitch, 0.0f);
    EXPECT_EQ(m.idlePhase, 0);
    const ViewAngles2 a = m.scopeSway(keys, 100, 1.0f, 0, 1.0f, true);
    EXPECT_EQ(m.idlePhase, 100);
    EXPECT_FLOAT_EQ(a.pitch, 0.01f * 50.0f * 0.05f * std::sin(0.1f));
    EXPECT_FLOAT_EQ(a.yaw, 0.01f * 50.0f * 0.05f * std::sin(0.07f));
}

// The checks cover several cases. Aiming 1 with a factor of 0.5 halves the gun bob. Scoped, the
// gun bob is zero. Roll never goes above 0. Only the cycle's low 8 bits count, so 40 and 296
// match. The view bob's right offset is 0.7 at speed 100 and is capped at 8. When aimed, the view
// bob turns into yaw of -right / 8 × 45.
TEST(ViewBobTest, StanceFactorsAimingAndCaps) {
    // Below the caps the bob scales with the stance factor: 0.03 at 11, 0.0075 at 40, else 0.007.
    const GunBob stand = gunBob(40, 100.0f, 60, 0.0f, 0.0f, false);
    const GunBob crouch = gunBob(40, 100.0f, 40, 0.0f, 0.0f, false);
    // Standing and crouching differ only by the stance factor, so the yaw ratio is 0.0075 / 0.007.
    EXPECT_FLOAT_EQ(crouch.yaw / stand.yaw, 0.0075f / 0.007f);
    EXPECT_NE(stand.pitch, 0.0f);
    const GunBob aimed = gunBob(40, 100.0f, 60, 1.0f, 0.5f, false);
    EXPECT_FLOAT_EQ(aimed.yaw, 0.5f * stand.yaw);
    const GunBob scoped = gunBob(40, 100.0f, 60, 1.0f, 0.5f, true);
    EXPECT_EQ(scoped.yaw, 0.0f);
    EXPECT_LE(stand.roll, 0.0f);
    EXPECT_LE(gunBob(200, 100.0f, 60, 0.0f, 0.0f, false).roll, 0.0f);
    // Only the low 8 bits of the cycle count.
    EXPECT_EQ(gunBob(40 + 256, 100.0f, 60, 0.0f, 0.0f, false).yaw, stand.yaw);

    const ViewBob hip = viewBob(64, 100.0f, 60, 0.0f, 2.0f);
    EXPECT_EQ(hip.pitch, 0.0f);
    EXPECT_NE(hip.right, 0.0f);
    const ViewBob fast = viewBob(64, 1e6f, 60, 0.0f, 2.0f);
    EXPECT_FLOAT_EQ(fast.right / hip.right, 8.0f / 0.7f);  // capped at 8
    const ViewBob aimedView = viewBob(64, 1e6f, 60, 0.5f, 2.0f);
    EXPECT_FLOAT_EQ(aimedView.yaw, -1.0f * fast.right / 8.0f * 45.0f);
    // scopedViewBob keeps the gun bob scaled by the given factor only while the overlay is shown;
    // otherwise it is zero.
    const GunBob sv = scopedViewBob(stand, 0.5f, true);
    EXPECT_FLOAT_EQ(sv.yaw, 0.5f * stand.yaw);
    EXPECT_EQ(scopedViewBob(stand, 0.5f, false).yaw, 0.0f);
}

// A zoom-in time of 0 switches the FOV only at full aim, so 0.99 still gives 80. With times set,
// zooming in at 0.75 gives 55, halfway from 80 to 30. Zooming out at 0.75 is still 80 and reaches
// 55 only at 0.9. A zoom wider than the hip FOV is not used. playerViewFov gives 55 while its flag
// is set and the given FOV otherwise.
TEST(ViewFovTest, AdsFovAndOverlayAlpha) {
    struct FovRow {
        float hip, zoom, zin, zout, ads;
        bool zoomingIn;
        float expected;
    };
    const std::vector<FovRow> fovs = {
        {80, 30, 0.0f, 0.0f, 1.0f, true, 30},  {80, 30, 0.0f, 0.0f, 0.99f, true, 80},
        {80, 30, 0.5f, 0.2f, 0.0f, true, 80},  {80, 30, 0.5f, 0.2f, 0.75f, true, 55},
        {80, 30, 0.5f, 0.2f, 0.75f, false, 80}, {80, 30, 0.5f, 0.2f, 0.9f, false, 55},
        {80, 100, 0.5f, 0.5f, 1.0f, true, 80},  // a wider zoom is replaced by the hip view
    };
    for (const FovRow& r : fovs)
        EXPECT_FLOAT_EQ(adsFov(r.hip, r.zoom, r.zin, r.zout, r.ads, r.zoomingIn), r.expected) << r.ads;
    EXPECT_EQ(playerViewFov(65.0f, true), 55.0f);
    EXPECT_EQ(playerViewFov(65.0f, false), 65.0f);

    struct AlphaRow {
        bool overlay;
        float ads, frac, expected;
    };
    // The alpha is (ads + fraction - 1) / fraction once above a small cut. At 0.8015 the formula
    // would give 0.0075, but the result is 0. At 0.8025 it keeps 0.0125. There is no alpha without
    // the overlay or with no aim.
    const std::vector<AlphaRow> alphas = {
        {true, 1.0f, 0.0f, 0.0f},  {true, 0.5f, 0.0f, 0.0f},   {true, 0.8015f, 0.2f, 0.0f},
        {true, 0.8025f, 0.2f, (0.8025f + 0.2f - 1.0f) / 0.2f}, {true, 1.0f, 0.2f, 1.0f},
        {false, 1.0f, 0.2f, 0.0f}, {true, 0.0f, 0.2f, 0.0f},
    };
    for (const AlphaRow& r : alphas) EXPECT_FLOAT_EQ(scopeOverlayAlpha(r.overlay, r.ads, r.frac), r.expected) << r.ads;
    // The draw alpha is 0 while its flag is set and otherwise passes the value through.
    EXPECT_EQ(scopeOverlayDrawAlpha(0.5f, true), 0.0f);
    EXPECT_EQ(scopeOverlayDrawAlpha(0.5f, false), 0.5f);
}

// Records each requested sound alias and reports 300 for the breath-in and 0 for every other
// alias. The breath logic measures the breath-in against that 300.
class BreathRecorder {
public:
    SoundPlayer player() {
        return [this](std::string_view alias) {
            played.emplace_back(alias);
            return alias == "weap_sniper_breathin" ? 300 : 0;
        };
    }
    std::vector<std::string> played;
};

// heldMs grows 100 per call, so 46 calls reach 4600. The first held call breathes in, starts a
// 1000 ms cooldown and sets the blend to 0.2. The heartbeat is reported from the fifth call on,
// once past the 300 ms breath-in. Releasing after a long hold plays the gasp and resets heldMs to
// -1 and the blend to 0. The cooldown is left as it was.
TEST(BreathSoundsTest, HoldHeartbeatGaspAndCooldown) {
    BreathRecorder rec;
    BreathSounds b;
    const BreathSoundParams params;
    EXPECT_FALSE(b.update(true, 100, params, rec.player()));  // hold starts: breath in
    EXPECT_EQ(rec.played, std::vector<std::string>{"weap_sniper_breathin"});
    EXPECT_EQ(b.cooldownMs, 1000);
    EXPECT_FLOAT_EQ(b.holdBlend, 0.2f);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(b.update(true, 100, params, rec.player()));  // 100..300 held
    EXPECT_TRUE(b.update(true, 100, params, rec.player()));  // past the breath-in: heartbeat
    for (int i = 0; i < 41; ++i) b.update(true, 100, params, rec.player());
    EXPECT_EQ(b.heldMs, 4600);
    const int32_t cooldown = b.cooldownMs;
    rec.played.clear();
    EXPECT_FALSE(b.update(false, 100, params, rec.player()));
    EXPECT_EQ(rec.played, std::vector<std::string>{"weap_sniper_breathgasp"});
    EXPECT_EQ(b.cooldownMs, cooldown);
    EXPECT_EQ(b.heldMs, -1);
    EXPECT_EQ(b.holdBlend, 0.0f);

    // A short hold ends with the breath out; a new hold within the cooldown breathes in
    // nothing and beats on its second call.
    BreathSounds s;
    rec.played.clear();
    s.update(true, 50, params, rec.player());
    // The cooldown is cleared before the release. With it cleared, a short hold ends with the
    // breath out and restarts the 1000 ms cooldown.
    s.cooldownMs = 0;
    s.update(false, 50, params, rec.player());
    EXPECT_EQ(rec.played, (std::vector<std::string>{"weap_sniper_breathin", "weap_sniper_breathout"}));
    EXPECT_EQ(s.cooldownMs, 1000);
    rec.played.clear();
    // This hold starts within that cooldown, so nothing breathes in and breathInMs stays 0. The
    // heartbeat then plays on the second call.
    EXPECT_FALSE(s.update(true, 50, params, rec.player()));
    EXPECT_EQ(s.breathInMs, 0);
    EXPECT_TRUE(s.update(true, 50, params, rec.player()));
    EXPECT_EQ(rec.played, std::vector<std::string>{"weap_sniper_heartbeat"});
}

// Five steps of 0.1 s bring the active pose to full weight and the other to zero. Switching starts
// them moving back.
TEST(AimBlendTest, TheActivePoseRisesOverHalfASecond) {
    AimBlend blend;
    for (int i = 0; i < 5; ++i) blend.update(true, 0.1f);
    EXPECT_FLOAT_EQ(blend.aim.weight, 1.0f);
    EXPECT_EQ(blend.hip.weight, 0.0f);
    blend.update(false, 0.1f);
    EXPECT_GT(blend.hip.weight, 0.0f);
    EXPECT_LT(blend.aim.weight, 1.0f);
    AimBlend::W w;
    // Setting a target of 1 from nothing starts at weight 0.001 and scales the time by the 0.999
    // still to go. One step as long as that finishes it exactly.
    AimBlend::set(w, 1.0f, 0.5f);
    EXPECT_FLOAT_EQ(w.weight, 0.001f);
    EXPECT_FLOAT_EQ(w.timeLeft, 0.5f * 0.999f);
    AimBlend::step(w, 1.0f);
    EXPECT_EQ(w.weight, 1.0f);
    EXPECT_EQ(w.timeLeft, 0.0f);
}

// When disabled, the view angles pass through and the offset is zero. When enabled at half aim,
// the first offset is 2 × 0.5 = 1. The third is (0.25 + -4) × 0.5, the second sway shift plus the
// dip, scaled by aim. The gun's own angles replace the view's.
TEST(GunAimTest, AnglesOffsetsAndTheVerticalCase) {
    GunAimPose pose;
    pose.viewAngles = {10.0f, 20.0f, 0.0f};
    GunAimResult off = computeGunAim(pose);
    EXPECT_EQ(off.pitch, 10.0f);
    EXPECT_EQ(off.yaw, 20.0f);
    EXPECT_EQ(off.offset, (Vec3{}));

    pose.enabled = true;
    pose.ads = 0.5f;
    pose.viewAngles = {0.0f, 0.0f, 0.0f};
    pose.gunOffset = {2.0f, 1.0f, 0.0f};
    pose.swayShift = {0.5f, 0.25f};
    pose.dip = -4.0f;
    pose.gunAngles = {0.0f, 90.0f};
    GunAimResult aimed = computeGunAim(pose);
    EXPECT_FLOAT_EQ(aimed.offset[0], 1.0f);
    EXPECT_FLOAT_EQ(aimed.offset[1], 0.25f);
    EXPECT_FLOAT_EQ(aimed.offset[2], (0.25f - 4.0f) * 0.5f);
    EXPECT_FLOAT_EQ(aimed.yaw, 90.0f);
    EXPECT_FLOAT_EQ(aimed.pitch, 0.0f);

    struct Row {
        float gunPitch;
        float pitch;
    };
    // Straight down comes out a hair below 90 and truncates to the 16-bit step below it.
    for (const Row& r : {Row{-90.0f, 270.0f}, Row{90.0f, 16383 * 0.0054931640625f}, Row{-45.0f, 315.0f}}) {
        // Angles are put into 0 to 360 and on steps of 360 / 65536: -90 becomes 270, and -45
        // becomes 315.
        pose.gunAngles = {r.gunPitch, 0.0f};
        EXPECT_FLOAT_EQ(computeGunAim(pose).pitch, r.pitch) << r.gunPitch;
    }
    // Both angles land on 16-bit steps of a turn.
    pose.gunAngles = {0.0f, 33.3f};
    const float yaw = computeGunAim(pose).yaw;
    EXPECT_EQ(yaw / 0.0054931640625f, std::floor(yaw / 0.0054931640625f));
    // With the overlay shown, the view's own angles are used instead of the gun's.
    pose.overlayShown = true;
    EXPECT_EQ(computeGunAim(pose).yaw, 0.0f);  // the view's own angles
}

// The override model is used only when asked for and non-empty; otherwise the default is used.
TEST(ViewHandsTest, OverrideOnlyWhenAskedAndNamed) {
    EXPECT_EQ(viewHandsModel(true, "hands_b", "hands_a"), "hands_b");
    EXPECT_EQ(viewHandsModel(true, "", "hands_a"), "hands_a");
    EXPECT_EQ(viewHandsModel(false, "hands_b", "hands_a"), "hands_a");
}

}  // namespace view_motion_test
