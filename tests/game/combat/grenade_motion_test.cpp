/*
 * Tests the pure grenade motion helpers and the gravity setting. The cases cover angle wrapping,
 * position and velocity for each motion type, tumbling angles over time, and the angle rebase done
 * when a grenade touches a surface. Most tests are table-driven: each row holds inputs and
 * expected outputs, checked with a small tolerance. Only the gravity test needs a loaded level,
 * because it reads a world setting.
 */
#include "game/combat/grenade_motion.hpp"

#include "game/world/level_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tlm::game;

namespace grenade_motion_test {

struct WrapCase {
    float in;
    float out;
};

// Results fall on steps of 360/65536 degrees, with truncation. For example, 720.5 degrees is
// 131163 steps, which is 91 steps past two full turns, or 0.49988 degrees. NaN and infinities wrap
// to 0.
const WrapCase kWraps[] = {
    {0, 0},        {90, 90},    {-90, 270},       {360, 0},  {720.5f, 0.4998779f}, {-160, 200.00061f},
    {60, 59.996337f}, {std::numeric_limits<float>::quiet_NaN(), 0},
    {std::numeric_limits<float>::infinity(), 0}, {-std::numeric_limits<float>::infinity(), 0},
};

TEST(GrenadeMotionTest, WrapAngleGoesThroughShortUnits) {
    for (const WrapCase& c : kWraps) EXPECT_NEAR(wrapAngle(c.in), c.out, 1e-4f) << c.in;
    // Inputs far outside one turn still wrap into the range [0, 360).
    for (const float huge : {1e12f, -1e12f, 3e38f}) {
        const float w = wrapAngle(huge);
        EXPECT_GE(w, 0.0f) << huge;
        EXPECT_LT(w, 360.0f) << huge;
    }
}

struct MotionCase {
    int32_t type;
    Vec3 position;
    Vec3 velocity;
};

// Base (0, 0, 100), delta (100, 0, 200), one second after the motion started.
const MotionCase kMotions[] = {
    {kMotionGravity, {100, 0, -100}, {100, 0, -600}},
    {kMotionLinear, {100, 0, 300}, {100, 0, 200}},
    {kMotionStationary, {0, 0, 100}, {0, 0, 0}},
    {7, {0, 0, 100}, {0, 0, 0}},
};

// With gravity 800, the gravity case gives z = 100 + 200 − 400 = −100 and vz = 200 − 800 = −600.
// Linear motion adds the delta once. Stationary motion, and the unknown type 7, stay at the base
// with zero velocity.
TEST(GrenadeMotionTest, PositionAndVelocityByMotionKind) {
    for (const MotionCase& c : kMotions) {
        GrenadeState s;
        s.motionType = c.type;
        s.motionTime = 2000;
        s.motionBase = {0, 0, 100};
        s.motionDelta = {100, 0, 200};
        // 3000 ms is exactly one second after motionTime 2000.
        const Vec3 p = grenadePosition(s, 3000);
        const Vec3 v = grenadeVelocity(s, 3000);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(p[i], c.position[i]) << c.type << i;
            EXPECT_FLOAT_EQ(v[i], c.velocity[i]) << c.type << i;
        }
    }
}

TEST(GrenadeMotionTest, NewStateAndTumbleAngles) {
    GrenadeState s;
    EXPECT_EQ(s.motionType, kMotionGravity);
    EXPECT_TRUE(s.surfaceBounce);
    EXPECT_EQ(s.lastPingTime, -1000);
    s.angleBase = {10, 20, 30};
    s.angleSpeed = {700, 0, 400};
    s.angleTime = 1000;
    // Half a second later: 10 + 700 × 0.5 = 360, and 30 + 400 × 0.5 = 230. Yaw has no speed, so it
    // stays at 20.
    const Vec3 a = grenadeAngles(s, 1500);
    EXPECT_FLOAT_EQ(a[0], 360);  // no wrapping
    EXPECT_FLOAT_EQ(a[1], 20);
    EXPECT_FLOAT_EQ(a[2], 230);
}

// Each row holds the input pitch, the touched surface normal, the resting flag, the value the
// random draw returns, the expected pitch, the expected spin, and the number of draws.
struct RebaseCase {
    const char* name;
    float pitch;
    Vec3 normal;
    bool resting;
    int32_t draw;
    float pitchOut;
    float spinOut;  // from a spin of 100
    int draws;
};

const Vec3 kFloor{0, 0, 1};
const Vec3 kWall{-1, 0, 0};

// The wall-at-rest row draws nothing and keeps pitch and spin. Every other row draws exactly once,
// including the rows where the draw does not change the result.
const RebaseCase kRebases[] = {
    {"wall at rest keeps all", 30, kWall, true, 200, 30, 100, 0},
    {"wall turns the spin", 30, kWall, false, 200, 30, 108.99536f, 1},
    {"flat lands flat", 30, kFloor, false, 16384, 0, -100, 1},
    {"steep tips forward", 60, kFloor, false, 16384, 74.99268f, -100, 1},
    {"steep at rest lies flat and still draws", 60, kFloor, true, 0, 0, -85, 1},
    {"upright keeps its pitch", 100, kFloor, false, 32767, 99.99207f, 114.99908f, 1},
    {"upside down lands flipped", 200, kFloor, true, 16384, 180, 100, 1},
    {"many turns wrap as a remainder", 900, kFloor, false, 16384, 180, 100, 1},
    {"non-finite pitch counts as 0", std::numeric_limits<float>::quiet_NaN(), kFloor, false, 16384, 0, -100, 1},
};

TEST(GrenadeMotionTest, RebaseAnglesOnTouch) {
    for (const RebaseCase& c : kRebases) {
        int draws = 0;
        // The input angles are pitch, 0 and 5. The result holds pitch, yaw, roll and spin, and yaw
        // and roll must come back as 0 and 5. The lambda counts draws and returns the row's value.
        const auto r = grenadeRebaseAngles({c.pitch, 0, 5}, 100, c.normal, c.resting, [&] {
            ++draws;
            return c.draw;
        });
        EXPECT_NEAR(r[0], c.pitchOut, 0.01f) << c.name;
        EXPECT_FLOAT_EQ(r[1], 0) << c.name;
        EXPECT_FLOAT_EQ(r[2], 5) << c.name;
        EXPECT_NEAR(r[3], c.spinOut, 0.01f) << c.name;
        EXPECT_EQ(draws, c.draws) << c.name;
    }
}

class GravityTest : public tlm::test::LevelFixture {};

// An unset or empty setting gives 800. Non-numeric text such as "abc" reads as 0 instead of
// falling back to 800.
TEST_F(GravityTest, ReadsTheSettingElse800) {
    load({});
    EXPECT_FLOAT_EQ(gravity(*world), 800);
    for (const auto& [text, value] : std::vector<std::pair<std::string, float>>{{"", 800}, {"400", 400}, {"abc", 0}}) {
        world->cvars["g_gravity"] = text;
        EXPECT_FLOAT_EQ(gravity(*world), value) << text;
    }
}

}  // namespace grenade_motion_test
