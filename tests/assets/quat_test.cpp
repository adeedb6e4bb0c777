#include "assets/quat.hpp"
#include "assets/model_expect.hpp"

#include <gtest/gtest.h>

// Expected values come from an independent double-precision Hamilton product:
//   def mul(a, b):
//       ax, ay, az, aw = a; bx, by, bz, bw = b
//       return (aw*bx + ax*bw + ay*bz - az*by, aw*by - ax*bz + ay*bw + az*bx,
//               aw*bz + ax*by - ay*bx + az*bw, aw*bw - ax*bx - ay*by - az*bz)
//   def rot(q, v): return mul(mul(q, (*v, 0)), (-q[0], -q[1], -q[2], q[3]))[:3]  # unit q
//   def axis(i, deg): (sin(radians(deg)/2) on axis i, cos(radians(deg)/2))
//   def angles(p, y, r): return mul(mul(axis(z, y), axis(y, p)), axis(x, r))

using tlm::assets::anglesQuat;
using tlm::assets::multiply;
using tlm::assets::Quat;
using tlm::assets::rotate;
using tlm::test::expectQuatNear;
using tlm::test::expectVecNear;

namespace {

const Quat kA{0.1f, 0.2f, 0.3f, 0.9273618f};
const Quat kB{-0.4f, 0.5f, 0.1f, 0.7615773f};

}  // namespace

TEST(Quat, MultiplyIsTheHamiltonProductInOperandOrder) {
    expectQuatNear(multiply(kA, kB), {-0.42478699f, 0.48599636f, 0.45120937f, 0.61625770f});
    expectQuatNear(multiply(kB, kA), {-0.16478699f, 0.74599636f, 0.19120937f, 0.61625770f});
}

TEST(Quat, IdentityLeavesOperandsExactly) {
    const Quat id;
    for (const Quat& q : {kA, kB}) {
        for (const Quat& got : {multiply(id, q), multiply(q, id)}) {
            EXPECT_EQ(got.x, q.x);
            EXPECT_EQ(got.y, q.y);
            EXPECT_EQ(got.z, q.z);
            EXPECT_EQ(got.w, q.w);
        }
    }
    const std::array<float, 3> v{3.25f, -1.5f, 1e-3f};
    EXPECT_EQ(rotate(id, v), v);
}

TEST(Quat, RotateMatchesQuaternionSandwich) {
    struct Case {
        Quat q;
        std::array<float, 3> v;
        std::array<float, 3> want;
    };
    const Case cases[] = {
        {kA, {3, -1, 2}, {3.59830624f, 0.85830661f, 0.56169330f}},
        {kB, {0, 0, 1}, {0.6815773f, 0.70926184f, 0.17999998f}},
        {{0, 0, 0.70710677f, 0.70710677f}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) expectVecNear(rotate(c.q, c.v), c.want);
}

TEST(Quat, AnglesGiveYawPitchRollProduct) {
    struct Case {
        float pitch, yaw, roll;
        Quat want;
    };
    const Case cases[] = {
        {0, 90, 0, {0, 0, 0.70710678f, 0.70710678f}},
        {90, 0, 0, {0, 0.70710678f, 0, 0.70710678f}},
        {0, 0, 90, {0.70710678f, 0, 0, 0.70710678f}},
        {30, 45, 60, {0.36042341f, 0.39190384f, 0.20056212f, 0.82236317f}},
        {-20, 170, 5, {0.17656667f, 0.02767322f, 0.98078667f, 0.07820435f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pitch << " " << c.yaw << " " << c.roll);
        expectQuatNear(anglesQuat(c.pitch, c.yaw, c.roll), c.want);
    }
    // A quarter yaw takes the x axis to the y axis.
    expectVecNear(rotate(anglesQuat(0, 90, 0), {1, 0, 0}), {0, 1, 0});
}
