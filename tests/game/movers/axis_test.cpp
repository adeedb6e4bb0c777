/*
 * Checks the conversions between Euler angles, axes and quaternions in the movers' axis helpers.
 * It runs round trips on random angles, checks the ranges of the angles that come back and the
 * straight-up and straight-down cases, and checks that axis products and offsets are applied in
 * the given frame.
 */
#include "game/movers/axis.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace tlm::game;

namespace axis_test {

void expectAxisNear(const Axis& got, const Axis& want, const char* what, float tolerance = 1e-4f) {
    for (size_t r = 0; r < 3; ++r) {
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[r][k], want[r][k], tolerance) << what << " row " << r;
    }
}

TEST(AxisTest, AnglesAndQuaternionsGiveTheAxisBack) {
    // The fixed seed makes the 500 random angle triples the same on every run.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> angle(-720.0f, 720.0f);
    for (int i = 0; i < 500; ++i) {
        const Vec3 angles{angle(rng), angle(rng), angle(rng)};
        const Axis a = anglesAxis(angles);
        // Results are compared as axes, because equal orientations can have different angle
        // triples.
        expectAxisNear(anglesAxis(axisAngles(a)), a, "angles");
        expectAxisNear(quatAxis(axisQuat(a)), a, "quaternion");
    }
}

TEST(AxisTest, AnglesOfAnAxisKeepTheirRangesAndTheVerticals) {
    const Vec3 back = axisAngles(anglesAxis({10, 20, 30}));
    EXPECT_NEAR(back[0], 10.0f, 1e-3f);
    EXPECT_NEAR(back[1], 20.0f, 1e-3f);
    EXPECT_NEAR(back[2], 30.0f, 1e-3f);

    const Vec3 negative = axisAngles(anglesAxis({-10, -20, -30}));
    // Negative pitch and yaw come back in 0 to 360, while roll keeps its sign.
    EXPECT_NEAR(negative[0], 350.0f, 1e-3f);
    EXPECT_NEAR(negative[1], 340.0f, 1e-3f);
    EXPECT_NEAR(negative[2], -30.0f, 1e-3f);

    const Axis down{Vec3{0, 0, -1}, Vec3{0, 1, 0}, Vec3{1, 0, 0}};
    const Axis up{Vec3{0, 0, 1}, Vec3{0, 1, 0}, Vec3{-1, 0, 0}};
    // Looking straight down gives pitch 90, straight up gives 270, and yaw is 0 in both cases.
    EXPECT_EQ(axisAngles(down)[0], 90.0f);
    EXPECT_EQ(axisAngles(down)[1], 0.0f);
    EXPECT_EQ(axisAngles(up)[0], 270.0f);
    EXPECT_EQ(axisAngles(up)[1], 0.0f);
}

TEST(AxisTest, ProductsAndOffsetsWorkInTheGivenFrame) {
    expectAxisNear(axisMul(anglesAxis({0, 30, 0}), anglesAxis({0, 60, 0})), anglesAxis({0, 90, 0}), "yaws add");
    expectAxisNear(axisMul(anglesAxis({0, 0, 0}), anglesAxis({20, 40, 60})), anglesAxis({20, 40, 60}), "identity");
    // With yaw 90, the forward 10 goes along +y and the 5 goes along -x, so the point is {1 - 5, 2
    // + 10, 3 + 7}.
    const Vec3 p = axisApply({1, 2, 3}, anglesAxis({0, 90, 0}), {10, 5, 7});
    EXPECT_NEAR(p[0], 1.0f - 5.0f, 1e-4f);
    EXPECT_NEAR(p[1], 2.0f + 10.0f, 1e-4f);
    EXPECT_NEAR(p[2], 3.0f + 7.0f, 1e-4f);
}

}  // namespace axis_test
