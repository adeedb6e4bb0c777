// The compass needle's spring and its angle steps.

#include "game/hud/compass_spring.hpp"
#include "game/vehicles/vehicle_nodes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace compass_spring_test {

using tlm::game::CompassSpring;
using tlm::game::quantizeHeading;

// quantizeHeading wraps into [0, 360) in steps of 360 / 65536: 720.5 wraps to 0.5, which is 91
// steps; infinities and NaN give 0.
TEST(CompassAngles, StepsOf65536thsOfATurnIn0To360) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        float out;
    };
    for (const Case c : {Case{0, 0}, Case{360, 0}, Case{-90, 270}, Case{90, 90}, Case{720.5, 360.0f / 65536 * 91},
                         Case{kInf, 0}, Case{-kInf, 0}, Case{std::nan(""), 0}})
        EXPECT_FLOAT_EQ(quantizeHeading(c.in), c.out) << c.in;
    // A huge angle keeps the low 16 bits of its step count instead of overflowing.
    const float huge = quantizeHeading(1e30);
    EXPECT_TRUE(huge >= 0.0f && huge < 360.0f);
    // 360e6 + 45 degrees is 65536e6 + 8192 steps; the low 16 bits leave 8192, that is 45 degrees.
    EXPECT_FLOAT_EQ(quantizeHeading(65536.0 * 1e6 * 360.0 / 65536.0 + 45.0), 45.0f);
}

// The vehicles' angle step, in (-180, 180], is another function: where both are seen, a
// float heading still steps into 0..360.
TEST(CompassAngles, AFloatHeadingIsNotTakenForAVehicleAngle) {
    EXPECT_FLOAT_EQ(quantizeHeading(270.0f), 270.0f);
    EXPECT_FLOAT_EQ(tlm::game::quantizeAngle(270.0f), -90.0f);
    CompassSpring spring;
    // The spring's first update snaps to the goal, so 270 coming back shows it steps headings with
    // quantizeHeading, not quantizeAngle.
    EXPECT_FLOAT_EQ(spring.update(1000, 270.0f), 270.0f);
}

TEST(CompassSpring, SwingsToTheGoalAndSettlesExactlyOnIt) {
    CompassSpring spring;
    EXPECT_FLOAT_EQ(spring.update(1000, 0.0f), 0.0f) << "the first step snaps";
    float largest = 0.0f;
    int32_t now = 1000;
    int steps = 0;
    do {
        // 16 ms frames toward 90 until the angle is exactly 90 with no velocity, giving up after
        // 2000 frames.
        now += 16;
        largest = std::max(largest, spring.update(now, 90.0f));
    } while (++steps < 2000 && !(spring.angle == 90.0f && spring.velocity == 0.0f));
    EXPECT_LT(steps, 2000) << "settled";
    EXPECT_EQ(spring.update(now + 16, 90.0f), 90.0f);
    EXPECT_GT(largest, 90.0f) << "the push does not shrink with the error, so it overshoots";
    EXPECT_LT(largest, 180.0f);
}

TEST(CompassSpring, AHitchOrABackwardClockSnaps) {
    // Gaps over 500 ms and a clock running back snap to the stepped goal and clear the velocity,
    // even with a velocity of 500 set.
    for (const int32_t gap : {501, 600, -1}) {
        CompassSpring spring;
        spring.update(1000, 0.0f);
        spring.update(1016, 0.0f);
        spring.velocity = 500.0f;
        EXPECT_EQ(spring.update(1016 + gap, 200.0f), quantizeHeading(200.0)) << gap;
        EXPECT_EQ(spring.velocity, 0.0f);
    }
    CompassSpring spring;
    spring.update(1000, 0.0f);
    // A gap of exactly 500 ms still swings, so only gaps above 500 snap.
    EXPECT_NE(spring.update(1500, 200.0f), quantizeHeading(200.0)) << "a 500 ms step still swings";
}

TEST(CompassSpring, InfiniteGoalsAndVelocitiesGiveFiniteAngles) {
    CompassSpring spring;
    spring.update(0, 10.0f);
    // An infinite velocity and an infinite goal must still leave angle and velocity finite.
    spring.velocity = std::numeric_limits<float>::infinity();
    const float a = spring.update(20, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isfinite(a));
    EXPECT_TRUE(std::isfinite(spring.velocity));
}

}  // namespace compass_spring_test
