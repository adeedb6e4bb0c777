/*
 * Checks the movers' timed trajectories: Trajectory::evaluate for each kind, the phased moves that
 * startMove, startVelocityMove and startVibrate set up on a MoverChannel and that stepMove
 * advances, and the wrap done by angleSubtract. A Trajectory is built as {type, startTime,
 * duration, base, delta}, with times in milliseconds and delta read per second. The move tests
 * call stepMove at rising times on one channel, because each step may hand the channel on to its
 * next phase, and they read the shown value through stepTo.
 */
#include "game/movers/trajectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace tlm::game;

namespace trajectory_test {

// Absolute tolerance per axis; the quadratic kinds give values such as 1.25 and 29.95 that floats
// hold only approximately.
constexpr float kTolerance = 1e-3f;

void expectNear(const Vec3& got, const Vec3& want, const char* what) {
    // Checks each of the three axes on its own and labels a failure with what and the axis index.
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], kTolerance) << what << " [" << k << "]";
}

TEST(TrajectoryTest, EvaluatesEachKindBeforeInsideAndAfterItsTime) {
    const Vec3 base{1, 2, 3};
    struct Case {
        const char* what;
        Trajectory tr;
        int64_t at;
        Vec3 want;
    };
    // Linear is base + delta * (at - startTime) / 1000 with no bounds: at 500 the offset is -0.5
    // s, so (1, 2, 3) + (10, 0, -20) * -0.5 = (-4, 2, 13).
    const Trajectory linear{Trajectory::kLinear, 1000, 500, base, {10, 0, -20}};
    // Clamped holds base before startTime and stops at the duration: after it, 0.5 s of delta
    // gives (6, 2, -7).
    const Trajectory clamped{Trajectory::kLinearClamped, 1000, 500, base, {10, 0, -20}};
    // Sine moves base by delta * sin of the phase over one duration and never stops: at 750 the
    // phase is -1/4, so z = 3 - 10 = -7, and 2750 falls on that same phase 1.75 periods later.
    const Trajectory sine{Trajectory::kSine, 1000, 1000, base, {0, 0, 10}};
    // Gravity falls at 800 units/s^2 with no bounds: at -500, z = 100 + 200 * -0.5 - 400 * 0.25 =
    // -100.
    const Trajectory gravity{Trajectory::kGravity, 0, 0, {0, 0, 100}, {10, 0, 200}};
    // Accelerate reaches velocity delta at the end of its duration, so it accelerates at 20 / 0.5
    // = 40: at 250, x = 40 * 0.25^2 / 2 = 1.25. It holds 0 before the start and 5 after the end.
    const Trajectory accel{Trajectory::kAccelerate, 0, 500, {}, {20, 0, 0}};
    // Decelerate starts at velocity delta and stops at the duration: at 250, x = 20 * 0.25 - 1.25
    // = 3.75.
    const Trajectory decel{Trajectory::kDecelerate, 0, 500, {}, {20, 0, 0}};
    // The bare kinds 1 and 6 and a sine of duration 0 all give base, as stationary does.
    const Case cases[] = {
        {"stationary", {Trajectory::kStationary, 0, 100, base, {5, 5, 5}}, 50, base},
        {"kind 1", {1, 0, 100, base, {5, 5, 5}}, 50, base},
        {"kind 6", {6, 0, 100, base, {5, 5, 5}}, 50, base},
        {"linear before", linear, 500, {-4, 2, 13}},
        {"linear inside", linear, 1250, {3.5f, 2, -2}},
        {"linear after", linear, 2000, {11, 2, -17}},
        {"clamped before", clamped, 500, base},
        {"clamped inside", clamped, 1250, {3.5f, 2, -2}},
        {"clamped after", clamped, 2000, {6, 2, -7}},
        {"sine before", sine, 750, {1, 2, -7}},
        {"sine inside", sine, 1250, {1, 2, 13}},
        {"sine after", sine, 2750, {1, 2, -7}},
        {"sine of duration 0", {Trajectory::kSine, 0, 0, base, {0, 0, 10}}, 250, base},
        {"gravity before", gravity, -500, {-5, 0, -100}},
        {"gravity inside", gravity, 1000, {10, 0, -100}},
        {"accelerate before", accel, -100, {0, 0, 0}},
        {"accelerate inside", accel, 250, {1.25f, 0, 0}},
        {"accelerate after", accel, 1000, {5, 0, 0}},
        {"decelerate before", decel, -100, {0, 0, 0}},
        {"decelerate inside", decel, 250, {3.75f, 0, 0}},
        {"decelerate after", decel, 1000, {5, 0, 0}},
    };
    for (const Case& c : cases) expectNear(c.tr.evaluate(c.at), c.want, c.what);
}

// Steps the channel frame by frame up to `until`, giving the value each frame shows.
Vec3 stepTo(MoverChannel& c, int64_t until, bool& finished) {
    // A finished step leaves the final position in base, so stepTo reads it from there and not
    // from an evaluation.
    finished = stepMove(c, until);
    return finished ? c.trajectory.base : c.trajectory.evaluate(until);
}

TEST(TrajectoryTest, AMoveWithBothPhasesPeaksBetweenThem) {
    MoverChannel c;
    // From 0 to 30 in 2000 ms with 500 ms ramps: the peak speed covers 30 over the 1000 ms at
    // constant speed plus half of each ramp, 30 / 1.5 = 20. Each ramp covers 20 * 0.5 / 2 = 5.
    startMove(c, {0, 0, 0}, {30, 0, 0}, 2000, 500, 500, 0);
    EXPECT_FLOAT_EQ(c.speed, 20.0f);
    expectNear(c.linearStart, {5, 0, 0}, "linearStart");
    expectNear(c.linearEnd, {25, 0, 0}, "linearEnd");
    EXPECT_EQ(c.linearTime, 1000);
    struct Step {
        int64_t at;
        float x;
        int32_t kind;
    };
    // Phases switch at 500 and 1500. At 1750 the deceleration from 25 gives 25 + 20 * 0.25 - 40 *
    // 0.25^2 / 2 = 28.75.
    const Step steps[] = {{250, 1.25f, Trajectory::kAccelerate},   {500, 5, Trajectory::kLinearClamped},
                          {1000, 15, Trajectory::kLinearClamped}, {1500, 25, Trajectory::kDecelerate},
                          {1750, 28.75f, Trajectory::kDecelerate}, {1950, 29.95f, Trajectory::kDecelerate}};
    bool finished = false;
    for (const Step& s : steps) {
        EXPECT_NEAR(stepTo(c, s.at, finished)[0], s.x, kTolerance) << s.at;
        EXPECT_FALSE(finished) << s.at;
        EXPECT_EQ(c.trajectory.type, s.kind) << s.at;
    }
    EXPECT_EQ(stepTo(c, 2000, finished), (Vec3{30, 0, 0}));
    EXPECT_TRUE(finished);
    EXPECT_FALSE(c.active);
    EXPECT_FALSE(stepMove(c, 2050));
}

TEST(TrajectoryTest, PhasesThatFillTheTimeOrStopAtTheAccelerationEndAtTheTarget) {
    // Acceleration and deceleration fill the time: no constant phase between them.
    MoverChannel full;
    // Two 1000 ms ramps leave no constant time, so the peak is 30 / (0.5 + 0.5) = 30 and the
    // midpoint is 15. At 1500, 15 + 30 * 0.5 - 30 * 0.25 / 2 = 26.25.
    startMove(full, {0, 0, 0}, {30, 0, 0}, 2000, 1000, 1000, 0);
    EXPECT_EQ(full.linearTime, 0);
    bool finished = false;
    EXPECT_NEAR(stepTo(full, 1000, finished)[0], 15.0f, kTolerance);
    EXPECT_EQ(full.trajectory.type, Trajectory::kDecelerate);
    EXPECT_NEAR(stepTo(full, 1500, finished)[0], 26.25f, kTolerance);
    EXPECT_EQ(stepTo(full, 2000, finished), (Vec3{30, 0, 0}));
    EXPECT_TRUE(finished);

    // Acceleration only: no deceleration phase, and the move ends at the target; several
    // phases may pass in one step.
    MoverChannel accelOnly;
    // With no deceleration the peak is 30 / (1.0 + 0.5) = 20. At 1950 the constant phase from 10
    // at 1000 gives 10 + 20 * 0.95 = 29.
    startMove(accelOnly, {0, 0, 0}, {0, 30, 0}, 2000, 1000, 0, 0);
    EXPECT_FLOAT_EQ(accelOnly.speed, 20.0f);
    // A copy taken before any step; it then runs from the acceleration straight past the end in a
    // single step.
    MoverChannel late = accelOnly;
    EXPECT_NEAR(stepTo(accelOnly, 1950, finished)[1], 29.0f, kTolerance);
    EXPECT_EQ(accelOnly.trajectory.type, Trajectory::kLinearClamped);
    EXPECT_EQ(stepTo(accelOnly, 2000, finished), (Vec3{0, 30, 0}));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(stepMove(late, 5000));
    EXPECT_EQ(late.trajectory.base, (Vec3{0, 30, 0}));
}

TEST(TrajectoryTest, AVelocityMoveEndsHalfADecelerationPastItsLinearEnd) {
    MoverChannel c;
    c.isAngles = true;
    // Velocity 10 for 2000 ms from 100: each ramp covers 10 * 0.5 / 2 = 2.5 and the constant 1000
    // ms covers 10, so the target is 12.5 + 2.5 = 15, reached at 2100. The move also resets the
    // channel to positions.
    startVelocityMove(c, {0, 0, 0}, {10, 0, 0}, 2000, 500, 500, 100);
    EXPECT_FALSE(c.isAngles);
    EXPECT_EQ(c.trajectory.type, Trajectory::kAccelerate);
    expectNear(c.linearStart, {2.5f, 0, 0}, "linearStart");
    expectNear(c.linearEnd, {12.5f, 0, 0}, "linearEnd");
    expectNear(c.target, {15, 0, 0}, "target");
    bool finished = false;
    // 50 ms before the end, 12.5 + 10 * 0.45 - 20 * 0.45^2 / 2 = 14.975.
    EXPECT_NEAR(stepTo(c, 2050, finished)[0], 14.975f, kTolerance);
    EXPECT_EQ(stepTo(c, 2100, finished), c.target);
    EXPECT_TRUE(finished);
}

TEST(TrajectoryTest, GravityEndsAtTheStepThatSeesItsEnd) {
    MoverChannel c;
    c.active = true;
    c.trajectory = {Trajectory::kGravity, 0, 120, {0, 0, 100}, {10, 0, 0}};
    // Duration 120 has not passed at 100. The step at 150 finishes and keeps the position at 150,
    // not at 120: x = 10 * 0.15 and z = 100 - 400 * 0.15^2.
    EXPECT_FALSE(stepMove(c, 100));
    EXPECT_TRUE(stepMove(c, 150));
    expectNear(c.trajectory.base, {1.5f, 0, 100 - 400 * 0.15f * 0.15f}, "end");
}

TEST(TrajectoryTest, AVibrationRocksAboutItsAnglesAndEndsAfterTimePlusPeriod) {
    MoverChannel c;
    const Vec3 angles{0, 90, 0};
    // Facing +y: a push along +y pitches, one along +x (to the right) rolls.
    startVibrate(c, angles, {0, 2, 0}, 3, 0.5f, 2, 1000);
    // The push has size 2, yet delta still carries the given amplitude of 3.
    expectNear(c.trajectory.delta, {3, 0, 0}, "pitch push");
    EXPECT_TRUE(c.isAngles);
    startVibrate(c, angles, {1, 0, 0}, 3, 0.5f, 2, 1000);
    expectNear(c.trajectory.delta, {0, 0, -3}, "roll push");
    // The period is 0.5 s, so 125 ms is a quarter of it, where the sine is 1 and the whole delta
    // adds to the angles.
    expectNear(c.trajectory.evaluate(c.trajectory.startTime + 125), {0, 90, -3}, "a quarter period");
    // Time 2 s plus period 0.5 s from 1000 ends at 3500. Finishing puts the given angles back in
    // base.
    EXPECT_FALSE(stepMove(c, 3450));
    EXPECT_TRUE(stepMove(c, 3500));
    EXPECT_EQ(c.trajectory.base, angles);

    // Times beyond the milliseconds of 32 bits are held at its ends, not undefined.
    startVibrate(c, angles, {1, 0, 0}, 3, NAN, 1e30f, 0);
    EXPECT_EQ(c.trajectory.duration, 0);
    EXPECT_EQ(c.trajectory.startTime, 2147483648);
}

TEST(TrajectoryTest, AngleSubtractTakesTheShortWay) {
    struct Case {
        float a, b, want;
    };
    // Results fall in [-180, 180] and keep their sign at the edge: 540 gives 180, -540 gives -180,
    // and 180 and -180 pass unchanged.
    const Case cases[] = {{350, 10, -20}, {10, 350, 20},  {180, 0, 180},   {-180, 0, -180},
                          {540, 0, 180},  {-540, 0, -180}, {720, 0, 0},     {-360, 0, 0},
                          {190.5f, 0, -169.5f}, {-190.5f, 0, 169.5f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(angleSubtract(c.a, c.b), c.want) << c.a << " - " << c.b;
    // Far beyond exact steps of 360, yet the result still lands in range.
    const float huge = angleSubtract(1e30f, 0);
    EXPECT_TRUE(huge >= -180.0f && huge <= 180.0f) << huge;
}

TEST(TrajectoryTest, AngleSubtractMatchesStepsOf360WhereTheyEnd) {
    // The fixed seed makes every run check the same 2000 pairs.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> angle(-100000.0f, 100000.0f);
    for (int i = 0; i < 2000; ++i) {
        const float a = angle(rng), b = angle(rng);
        // The reference steps the float difference by 360 until it is in range, and angleSubtract
        // must match it bit for bit, rounding included.
        float d = a - b;
        while (d > 180.0f) d -= 360.0f;
        while (d < -180.0f) d += 360.0f;
        EXPECT_EQ(angleSubtract(a, b), d) << a << " - " << b;
    }
}

}  // namespace trajectory_test
