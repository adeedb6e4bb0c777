/*
 * Implements the quaternion product, vector rotation, and conversion from pitch, yaw and roll in
 * degrees, using the Quat type and vector helpers from its header.
 */
#include "assets/quat.hpp"

#include <cmath>

namespace tlm::assets {

namespace {

std::array<float, 3> cross(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace

Quat multiply(const Quat& a, const Quat& b) {
    return {
        a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
        a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
        a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
    };
}

std::array<float, 3> rotate(const Quat& q, const std::array<float, 3>& v) {
    const std::array<float, 3> u{q.x, q.y, q.z};
    // Rotates with t = 2(u × v) and v + w·t + u × t, which equals q v q⁻¹ for a unit q without
    // building the conjugate.
    const std::array<float, 3> t = scale(cross(u, v), 2.0f);
    const std::array<float, 3> ut = cross(u, t);
    return {v[0] + q.w * t[0] + ut[0], v[1] + q.w * t[1] + ut[1], v[2] + q.w * t[2] + ut[2]};
}

Quat anglesQuat(float pitch, float yaw, float roll) {
    // Multiplying degrees by this gives half the angle in radians, since each factor quaternion
    // uses half its angle. Example: yaw 90 alone gives (0, 0, 0.7071, 0.7071).
    constexpr float kHalfDegreeToRadian = 0.008726646f;
    const float p = pitch * kHalfDegreeToRadian;
    const float y = yaw * kHalfDegreeToRadian;
    const float r = roll * kHalfDegreeToRadian;
    const float sp = std::sin(p), cp = std::cos(p);
    const float sy = std::sin(y), cy = std::cos(y);
    const float sr = std::sin(r), cr = std::cos(r);
    return {
        sr * cp * cy - cr * sp * sy,
        cr * sp * cy + sr * cp * sy,
        cr * cp * sy - sr * sp * cy,
        cr * cp * cy + sr * sp * sy,
    };
}

}  // namespace tlm::assets
