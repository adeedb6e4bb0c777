/*
 * Tests the recoil, impulse and shake code. The random draws are checked against a separate Python
 * model of the generator. The kick keys are picked by aim and by the reduced-kick flag. The tests
 * also cover how kicks settle and are clamped, damage and landing impulses, stair steps, and the
 * shake slots. recoilKeys returns 0 for any key not given, so each case lists only the keys it
 * uses.
 */
#include "game/weapons/view_recoil.hpp"

#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace tlm::game;

namespace view_recoil_test {

WeaponKeyLookup recoilKeys(std::map<std::string, float> values) {
    return [values = std::move(values)](std::string_view key) {
        const auto it = values.find(std::string(key));
        return it == values.end() ? 0.0f : it->second;
    };
}

// Eight draws for each seed from an independent model of the generator's step.
std::map<uint32_t, std::vector<double>> modelDraws() {
    // The child process steps the generator s = (s × 1103515245 + 12345) mod 2^32 and takes bits
    // 16 to 30 over 32768. It prints the seed and then eight draws for each seed. repr writes each
    // double so it reads back exactly, which lets the tests compare with EXPECT_EQ.
    const tlm::test::ChildResult r = tlm::test::runChild(
        {"/usr/bin/python3", "-c",
         "for seed in (1, 7, 12345):\n"
         "    s = seed\n"
         "    out = []\n"
         "    for _ in range(8):\n"
         "        s = (s * 1103515245 + 12345) % 2**32\n"
         "        out.append(repr(((s >> 16) & 0x7FFF) / 32768))\n"
         "    print(seed, ' '.join(out))\n"});
    // This is a non-fatal check, so parsing still runs on failure. An empty output is then caught
    // by the size check in the test.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<uint32_t, std::vector<double>> draws;
    std::istringstream lines(r.out);
    std::string line;
    // Each line is parsed as the seed followed by its draws; a blank or short line adds nothing.
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        uint32_t seed = 0;
        words >> seed;
        double d = 0.0;
        while (words >> d) draws[seed].push_back(d);
    }
    return draws;
}

// A default RecoilKick draws the seed-1 sequence and a default ViewShake the seed-7 one.
TEST(ViewRandomTest, DrawsMatchAnIndependentModel) {
    const auto draws = modelDraws();
    ASSERT_EQ(draws.size(), 3u);
    RecoilKick kick;
    for (const double expected : draws.at(1)) EXPECT_EQ(static_cast<double>(kick.rand01()), expected);
    ViewShake shake;
    for (const double expected : draws.at(7)) EXPECT_EQ(static_cast<double>(shake.rand01()), expected);

    // Fire draws pitch and yaw of the view kick, then of the gun kick.
    RecoilKick fired;
    // fire draws four values in order: view pitch, view yaw, gun pitch and gun yaw. Each is min +
    // (max - min) × draw. The view pitch is negated, and a missing minimum reads as 0.
    fired.fire(recoilKeys({{"hipViewKickPitchMin", 1}, {"hipViewKickPitchMax", 3}, {"hipViewKickYawMin", -2},
                           {"hipViewKickYawMax", 2}, {"hipGunKickPitchMin", 0}, {"hipGunKickPitchMax", 10},
                           {"hipGunKickYawMax", 4}}),
               0.0f, false);
    const std::vector<double>& r = draws.at(1);
    EXPECT_FLOAT_EQ(fired.viewKickVel[0], -(1.0f + 2.0f * static_cast<float>(r[0])));
    EXPECT_FLOAT_EQ(fired.viewKickVel[1], -2.0f + 4.0f * static_cast<float>(r[1]));
    EXPECT_FLOAT_EQ(fired.gunKickVel[0], 10.0f * static_cast<float>(r[2]));
    EXPECT_FLOAT_EQ(fired.gunKickVel[1], 4.0f * static_cast<float>(r[3]));

    // The jitter maps each draw to 2 × draw - 1, then scales it by its amplitude. It advances the
    // caller's state starting from 12345.
    uint32_t state = 12345;
    const ViewAngles2 jitter = turretViewJitter(2.0f, 4.0f, state);
    EXPECT_FLOAT_EQ(jitter.pitch, 2.0f * (2.0f * static_cast<float>(draws.at(12345)[0]) - 1.0f));
    EXPECT_FLOAT_EQ(jitter.yaw, 4.0f * (2.0f * static_cast<float>(draws.at(12345)[1]) - 1.0f));
}

// The view kick uses the aimed keys only at full aim, while the gun kick uses them already at
// 0.99. The reduced flag scales both by their percent. At the hip the view is -2 × 0.5 = -1, and
// when aimed the gun is 7 × 0.25 = 1.75.
TEST(RecoilKickTest, FireChoosesKeySetsByTheAdsFraction) {
    const WeaponKeyLookup keys = recoilKeys({
        {"hipViewKickPitchMin", 2}, {"hipViewKickPitchMax", 2}, {"hipViewKickYawMin", 1}, {"hipViewKickYawMax", 1},
        {"adsViewKickPitchMin", 4}, {"adsViewKickPitchMax", 4}, {"adsViewKickYawMin", 3}, {"adsViewKickYawMax", 3},
        {"hipGunKickPitchMin", 5}, {"hipGunKickPitchMax", 5}, {"hipGunKickYawMin", 6}, {"hipGunKickYawMax", 6},
        {"adsGunKickPitchMin", 7}, {"adsGunKickPitchMax", 7}, {"adsGunKickYawMin", 8}, {"adsGunKickYawMax", 8},
        {"hipGunKickReducedKickPercent", 50}, {"adsGunKickReducedKickPercent", 25}});
    struct Row {
        float ads;
        bool reduced;
        std::array<float, 2> view, gun;
    };
    const std::vector<Row> rows = {
        {0.0f, false, {-2, 1}, {5, 6}},
        {0.99f, false, {-2, 1}, {7, 8}},  // hip view keys, ads gun keys
        {1.0f, false, {-4, 3}, {7, 8}},
        {0.0f, true, {-1, 0.5f}, {2.5f, 3}},
        {1.0f, true, {-1, 0.75f}, {1.75f, 2}},
    };
    for (const Row& r : rows) {
        RecoilKick kick;
        // The velocities are preset so the checks show that fire replaces the view velocity but
        // adds to the gun velocity.
        kick.gunKickVel = {1.0f, 1.0f};
        kick.viewKickVel = {50.0f, 50.0f};
        kick.fire(keys, r.ads, r.reduced);
        EXPECT_EQ(kick.viewKickVel, r.view) << r.ads << r.reduced;  // replaced
        EXPECT_FLOAT_EQ(kick.gunKickVel[0], 1.0f + r.gun[0]) << r.ads << r.reduced;  // added
        EXPECT_FLOAT_EQ(kick.gunKickVel[1], 1.0f + r.gun[1]);
    }
}

// The view kick is held to ±10 and stops at the limit. It returns toward the center at 0.06 of its
// speed: 1 - 100 × 0.005 × 0.06 = 0.97. Crossing the center stops at 0, and dt 0 does nothing.
TEST(RecoilKickTest, ViewKickSettlesInPiecesAndStaysWithinTenDegrees) {
    const WeaponKeyLookup none = recoilKeys({});
    struct Row {
        float velocity, angle;
        int32_t dt;
        float endVelocity, endAngle;
    };
    const std::vector<Row> rows = {
        {100.0f, 9.9f, 5, 0.0f, 10.0f},        // held at the limit
        {-100.0f, -9.9f, 5, 0.0f, -10.0f},
        {-100.0f, 1.0f, 5, -100.0f, 0.97f},    // back toward the center at 0.06 of the speed
        {-100.0f, 0.01f, 5, 0.0f, 0.0f},       // crossing the center stops
        {0.0f, 0.0f, 50, 0.0f, 0.0f},
        {100.0f, 9.9f, 0, 100.0f, 9.9f},       // no time: nothing
    };
    for (const Row& r : rows) {
        RecoilKick kick;
        kick.viewKickVel = {r.velocity, r.velocity};
        kick.viewKick = {r.angle, r.angle};
        kick.update(none, r.dt, true, 0.0f);
        EXPECT_FLOAT_EQ(kick.viewKickVel[0], r.endVelocity) << r.velocity << " " << r.angle;
        EXPECT_FLOAT_EQ(kick.viewKick[1], r.endAngle) << r.velocity << " " << r.angle;
    }
    // Without a weapon the center pulls at 2400 per second.
    RecoilKick bare;
    bare.viewKick = {5.0f, 0.0f};
    // With the weapon flag off, the center pull is 2400 per second, so 5 ms gives a velocity of
    // -2400 × 0.005 = -12.
    bare.update(none, 5, false, 0.0f);
    EXPECT_FLOAT_EQ(bare.viewKickVel[0], -12.0f);
    // A long pause is stepped as 200 ms.
    const WeaponKeyLookup centering = recoilKeys({{"hipViewKickCenterSpeed", 30}});
    RecoilKick a, b;
    a.viewKick = b.viewKick = {8.0f, -3.0f};
    a.update(centering, 200, true, 0.0f);
    // A 2,000,000,000 ms step gives exactly the 200 ms result, so long pauses are cut to 200 ms.
    b.update(centering, 2000000000, true, 0.0f);
    EXPECT_EQ(a.viewKick, b.viewKick);
    EXPECT_EQ(a.viewKickVel, b.viewKickVel);
    EXPECT_LT(a.viewKick[0], 8.0f);
}

// Gun kick moves only for a weapon with aimDownSight. It stops at the gun maximums with the
// velocity zeroed, and small leftovers snap to 0. Without aimDownSight, angle and velocity stay
// put.
TEST(RecoilKickTest, GunKickMovesOnlyForSightedWeaponsAndHoldsItsLimits) {
    const WeaponKeyLookup sighted = recoilKeys({{"aimDownSight", 1}, {"gunMaxPitch", 5}, {"gunMaxYaw", 2},
                                           {"hipGunKickSpeedMax", 1000}, {"adsGunKickSpeedMax", 1000}});
    RecoilKick kick;
    kick.gunKick = {4.9f, -1.9f};
    kick.gunKickVel = {100.0f, -100.0f};
    kick.update(sighted, 5, true, 0.0f);
    EXPECT_EQ(kick.gunKick, (std::array<float, 2>{5.0f, -2.0f}));
    EXPECT_EQ(kick.gunKickVel, (std::array<float, 2>{0.0f, 0.0f}));

    RecoilKick small;
    small.gunKick = {0.2f, 0.1f};
    small.gunKickVel = {0.5f, -0.5f};
    small.update(sighted, 5, true, 0.0f);
    EXPECT_EQ(small.gunKick, (std::array<float, 2>{0.0f, 0.0f}));

    RecoilKick still;
    still.gunKick = {3.0f, 1.0f};
    still.gunKickVel = {10.0f, 10.0f};
    still.update(recoilKeys({{"gunMaxPitch", 5}}), 50, true, 0.0f);
    EXPECT_EQ(still.gunKick, (std::array<float, 2>{3.0f, 1.0f}));

    // Acceleration back, speed decay and static decay, capped at the maximum speed.
    const WeaponKeyLookup spring = recoilKeys({{"aimDownSight", 1}, {"gunMaxPitch", 50}, {"hipGunKickAccel", 100},
                                          {"hipGunKickSpeedDecay", 10}, {"hipGunKickStaticDecay", 20},
                                          {"hipGunKickSpeedMax", 30}});
    RecoilKick s;
    s.gunKick = {1.0f, 0.0f};
    s.gunKickVel = {40.0f, 0.0f};
    s.update(spring, 5, true, 0.0f);
    // The angle moves by the old velocity: 1 + 40 × 0.005 = 1.2. The velocity loses several terms:
    // acceleration 100 × 0.005 × angle 1 = 0.5, speed decay 10 × 0.005 × 39.5 = 1.975, and static
    // decay 20 × 0.005 = 0.1. The result is then capped at 30.
    EXPECT_FLOAT_EQ(s.gunKick[0], 1.2f);
    EXPECT_FLOAT_EQ(s.gunKickVel[0], 30.0f);  // 40 - 0.5 - 1.975 - 0.1 = 37.425, capped
}

// Direction bytes 255 and 255 mean no direction, so only the pitch kicks. The pitch is count ×
// 0.6, held between 5 and 90: 20 gives 12, 2 gives 5, 1000 gives 90. The flash ends 500 ms after
// the hit.
TEST(ViewImpulsesTest, DamageKickStrengthTimingAndFlash) {
    const Vec3 forward{1, 0, 0}, left{0, 1, 0};
    struct Row {
        int32_t yaw, pitch, count;
        float damagePitch, damageRoll;
    };
    const std::vector<Row> rows = {
        {255, 255, 2, -5.0f, 0.0f},     // no direction: pitch only, at least 5
        {255, 255, 1000, -90.0f, 0.0f}, // at most 90
        {255, 255, 20, -12.0f, 0.0f},
        {0, 0, 20, 12.0f, 0.0f},        // bytes 0 and 0: the direction points back, the pitch kicks up
    };
    for (const Row& r : rows) {
        ViewImpulses v;
        v.damage(r.yaw, r.pitch, r.count, forward, left, 1000, 0.6f);
        EXPECT_FLOAT_EQ(v.damagePitch, r.damagePitch) << r.count;
        EXPECT_NEAR(v.damageRoll, r.damageRoll, 1e-5f);
        EXPECT_EQ(v.flashEnd, 1500);
    }
    // A sideways hit with byte yaw 64 turns the kick into roll: 100 × 0.6 = 60.
    ViewImpulses side;
    side.damage(64, 0, 100, forward, left, 1000, 0.6f);
    EXPECT_NEAR(side.damageRoll, -60.0f, 0.1f);

    ViewImpulses v;
    // With no damage recorded the kick is zero.
    EXPECT_EQ(v.damageKick(100, 0.0f, false).pitch, 0.0f);
    v.damage(255, 255, 50, forward, left, 1000, 0.6f);  // pitch -30
    // The pitch grows to full over 100 ms and has faded to a quarter by 1300 and to zero by 1600.
    // Aiming cuts it to half, or to 0.75 when scoped.
    EXPECT_FLOAT_EQ(v.damageKick(1050, 0.0f, false).pitch, -30.0f * 0.75f);
    EXPECT_FLOAT_EQ(v.damageKick(1100, 0.0f, false).pitch, -30.0f);
    EXPECT_FLOAT_EQ(v.damageKick(1300, 0.0f, false).pitch, -30.0f * 0.25f);
    EXPECT_EQ(v.damageKick(1600, 0.0f, false).pitch, 0.0f);
    EXPECT_FLOAT_EQ(v.damageKick(1100, 1.0f, true).pitch, -30.0f * 0.75f);
    EXPECT_FLOAT_EQ(v.damageKick(1100, 1.0f, false).pitch, -30.0f * 0.5f);
    // The gun's kick: half at the hip rising over 50 ms; fully aimed and scoped a quarter over 100.
    EXPECT_FLOAT_EQ(v.gunDamageKick(1050, 0.0f, false).pitch, 0.5f * 0.5f * -30.0f);
    EXPECT_FLOAT_EQ(v.gunDamageKick(1050, 1.0f, true).pitch, 0.5f * 0.25f * 0.75f * -30.0f);
    EXPECT_FLOAT_EQ(v.gunDamageKick(1100, 1.0f, true).pitch, 0.5f * 0.25f * -30.0f);
    EXPECT_EQ(v.gunDamageKick(1500, 1.0f, true).pitch, 0.0f);

    // The flash alpha starts at 0.7 and holds there while its ramp stays above its cap, then fades
    // to 0 at the flash end.
    EXPECT_FLOAT_EQ(v.damageFlashAlpha(1000), 0.7f);
    EXPECT_FLOAT_EQ(v.damageFlashAlpha(1250), 0.7f);  // 30 x 250 x 0.002 = 15, held at 5
    EXPECT_FLOAT_EQ(v.damageFlashAlpha(1450), 3.0f * 0.14f);
    EXPECT_EQ(v.damageFlashAlpha(1500), 0.0f);
}

// The landing dip is 0 up to a fall of 12, then 4, then 8, up to a cap of 24. NaN and negative
// falls give 0.
TEST(ViewImpulsesTest, LandingDipAndStairSteps) {
    struct DipRow {
        float fall;
        int32_t dip;
    };
    for (const DipRow& r : {DipRow{12.0f, 0}, DipRow{13.0f, 4}, DipRow{40.0f, 8}, DipRow{1e9f, 24},
                            DipRow{NAN, 0}, DipRow{-5.0f, 0}})
        EXPECT_EQ(landDip(r.fall), r.dip) << r.fall;
    EXPECT_EQ(dipFromDamage(1, 256.0f, 512.0f), 24);

    ViewImpulses v;
    // A fall of 12 is below the dip threshold, so no landing is recorded.
    v.land(12.0f, 0, 1000, 40.0f, 100.0f);
    EXPECT_EQ(v.landTime, -1);
    // A damaging fall in multiplayer uses dipFromDamage, which gives the full 24 here.
    v.land(5.0f, 1, 1000, 256.0f, 512.0f);  // any damaging multiplayer fall dips fully
    EXPECT_EQ(v.landDip, -24.0f);
    EXPECT_EQ(v.landTime, 1000);
    struct OffsetRow {
        int64_t now;
        float offset;
    };
    for (const OffsetRow& r : {OffsetRow{1075, -12.0f}, OffsetRow{1150, -24.0f}, OffsetRow{1300, -12.0f},
                               OffsetRow{1449, -24.0f / 300.0f}, OffsetRow{1450, 0.0f}})
        EXPECT_NEAR(v.landOffset(r.now), r.offset, 1e-4f) << r.now;
    // A time before the landing returns 0 and moves landTime back to now - 450, which ends the
    // dip.
    EXPECT_EQ(v.landOffset(900), 0.0f);  // the clock went back
    EXPECT_EQ(v.landTime, 450);

    // Two steps within 50 ms combine to 14.5. The offset fades over 200 ms, so it halves at 1100.
    // A time before the step gives the whole step and resets stepTime. Far-apart steps map byte
    // 255 to 24 and byte 0 to -16.
    ViewImpulses s;
    s.step(138, 1000);
    s.step(138, 1050);
    EXPECT_FLOAT_EQ(s.stepValue, 14.5f);
    EXPECT_FLOAT_EQ(s.stepOffset(1100), 14.5f * 0.5f);
    EXPECT_EQ(s.stepOffset(1200), 0.0f);
    EXPECT_FLOAT_EQ(s.stepOffset(1000), 14.5f);  // clock back: the whole step
    EXPECT_EQ(s.stepTime, 1000);
    s.step(255, 5000);
    EXPECT_EQ(s.stepValue, 24.0f);
    s.step(0, 9000);
    EXPECT_EQ(s.stepValue, -16.0f);
}

// Four shakes fill the four slots. A new shake replaces the weakest slot only when it is stronger
// than every slot. Ties and anything at or below 1.5 are ignored, while 4 takes slot 0 from 0.5. A
// slot whose shake has run out is reused first.
TEST(ViewShakeTest, SlotsFillThenTheWeakestGivesWay) {
    const Vec3 viewer{0, 0, 0};
    ViewShake shake;
    // Intensities 0.5 x scale at half the radius: 0.5, 1, 1.5, 1.
    for (float scale : {1.0f, 2.0f, 3.0f, 2.0f}) shake.add({50, 0, 0}, scale, 1000, 100.0f, 0, viewer);
    EXPECT_FLOAT_EQ(shake.slots[0].intensity, 0.5f);
    shake.add({50, 0, 0}, 1.0f, 1000, 100.0f, 10, viewer);  // equal to the weakest: ignored
    EXPECT_EQ(shake.slots[0].start, 0);
    shake.add({50, 0, 0}, 2.0f, 1000, 100.0f, 20, viewer);  // 1 is not above every slot's either
    EXPECT_EQ(shake.slots[0].start, 0);
    shake.add({0, 0, 0}, 1.0f, 1000, 100.0f, 30, viewer);   // intensity 1 is not above 1.5
    EXPECT_EQ(shake.slots[0].start, 0);
    shake.add({0, 0, 0}, 4.0f, 1000, 100.0f, 40, viewer);   // 4: replaces slot 0 (0.5)
    EXPECT_EQ(shake.slots[0].start, 40);
    EXPECT_EQ(shake.slots[0].intensity, 4.0f);
    // Once one has run out its slot is free again.
    shake.add({0, 0, 0}, 0.1f, 1000, 100.0f, 1000, viewer);
    EXPECT_EQ(shake.slots[1].start, 1000);
}

// Each update with no live shake draws a new phase from the seed-7 generator. A shake from beyond
// the radius gets a negative intensity and does not count. A live shake drives pitch, yaw and roll
// at their own rates, with amplitudes 18, 16 and 10. At time 1000 the shake is over and a new
// phase is drawn.
TEST(ViewShakeTest, UpdateFollowsTheStrongestOrDrawsANewPhase) {
    const Vec3 viewer{0, 0, 0};
    ViewShake shake;
    uint32_t seed = 7;
    const float firstPhase = (2.0f * viewRand01(seed) - 1.0f) * 3.1415927f;
    const ShakeAngles none = shake.update(100, viewer);
    EXPECT_EQ(none.pitch, 0.0f);
    EXPECT_EQ(shake.phase, firstPhase);

    shake.add({0, 0, 0}, 0.5f, 1000, 100.0f, 0, viewer);
    shake.add({200, 0, 0}, 2.0f, 1000, 100.0f, 0, viewer);  // out of reach: negative intensity
    const ShakeAngles a = shake.update(300, viewer);
    // These numbers make a base of 0.35 times an intensity of 0.35, which is the shake at the
    // viewer with scale 0.5.
    const float amp = 0.5f * 0.7f * 0.5f * 0.7f;  // base 0.35, intensity 0.35
    const float t = 300.0f / 600.0f;
    EXPECT_FLOAT_EQ(a.pitch, amp * std::sin(25.132742f * t + firstPhase) * 18.0f);
    EXPECT_FLOAT_EQ(a.yaw, amp * std::sin(47.12389f * t + firstPhase) * 16.0f);
    EXPECT_FLOAT_EQ(a.roll, amp * std::sin(37.699112f * t + firstPhase) * 10.0f);
    EXPECT_EQ(shake.update(1000, viewer).pitch, 0.0f);
    EXPECT_NE(shake.phase, firstPhase);
}

}  // namespace view_recoil_test
