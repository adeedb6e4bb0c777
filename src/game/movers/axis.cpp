/*
 * Converts between an orientation axis (forward, left and up rows in world space), Euler angles in
 * degrees and quaternions. It also composes two axes and offsets a point along one. Nothing here
 * reads or writes the World, so links, the player link and scripted animation share these helpers.
 */
#include "game/movers/axis.hpp"

#include <cmath>

namespace tlm::game {

namespace {

constexpr float kToDegrees = 57.295776f;

}  // namespace

Vec3 axisAngles(const Axis& axis) {
    const Vec3& f = axis[0];
    const Vec3& l = axis[1];
    float yaw = 0.0f;
    float pitch = 0.0f;
    // Forward pointing straight up or down has no yaw, so yaw stays 0. Pitch grows downward: 270
    // for up, 90 for down.
    if (f[0] == 0.0f && f[1] == 0.0f) {
        pitch = f[2] > 0.0f ? 270.0f : 90.0f;
    } else {
        // Forward (0, 1, 0) gives yaw atan2(1, 0) = 90 and pitch 0. Forward (1, 0, 1)/√2 gives yaw
        // 0 and pitch −45, which wraps to 315.
        yaw = std::atan2(f[1], f[0]) * kToDegrees;
        if (yaw < 0.0f) yaw += 360.0f;
        pitch = -std::atan2(f[2], std::sqrt(f[0] * f[0] + f[1] * f[1])) * kToDegrees;
        if (pitch < 0.0f) pitch += 360.0f;
    }
    // The left row turned back by the yaw, then by the pitch.
    const float psi = yaw * kDegToRad;
    const float theta = pitch * kDegToRad;
    // Undoing both turns leaves the left row as (x2, y1, z2) in the unturned frame, and its tilt
    // out of the horizontal plane is the roll. A level axis with left (0, 1, 0) gives y1 = 1 and
    // z2 = 0, so r and roll are both 0.
    const float x1 = l[0] * std::cos(psi) + l[1] * std::sin(psi);
    const float y1 = l[1] * std::cos(psi) - l[0] * std::sin(psi);
    const float x2 = x1 * std::cos(theta) - l[2] * std::sin(theta);
    const float z2 = l[2] * std::cos(theta) + x1 * std::sin(theta);
    float r = 0.0f;
    if (y1 == 0.0f && x2 == 0.0f) r = z2 > 0.0f ? -90.0f : 90.0f;
    else r = -std::atan2(z2, std::sqrt(y1 * y1 + x2 * x2)) * kToDegrees;
    float roll = -r;
    // A left row that ends up pointing backward (y1 < 0) means the axis is rolled past 90, so r is
    // mirrored through 180 instead of being negated.
    if (y1 < 0.0f) roll = r >= 0.0f ? r - 180.0f : r + 180.0f;
    return {pitch, yaw, roll};
}

Axis axisMul(const Axis& a, const Axis& b) {
    Axis out{};
    for (size_t i = 0; i < 3; ++i) {
        // Row i of the result weights b's three rows by a's row i. For example, a row (1, 0, 0)
        // returns b's forward row unchanged.
        for (size_t k = 0; k < 3; ++k) out[i][k] = a[i][0] * b[0][k] + a[i][1] * b[1][k] + a[i][2] * b[2][k];
    }
    return out;
}

Vec3 axisApply(const Vec3& point, const Axis& axis, const Vec3& offset) {
    Vec3 out = point;
    // On an identity axis, offset (10, 0, 5) moves the point 10 along x and 5 along z. On a 90°
    // yaw axis, whose forward row is (0, 1, 0), the 10 goes along y instead.
    for (size_t k = 0; k < 3; ++k) out[k] += offset[0] * axis[0][k] + offset[1] * axis[1][k] + offset[2] * axis[2][k];
    return out;
}

assets::Quat axisQuat(const Axis& axis) {
    const Vec3& f = axis[0];
    const Vec3& l = axis[1];
    const Vec3& u = axis[2];
    const float trace = f[0] + l[1] + u[2];
    assets::Quat q;
    // Branches on the largest of the trace and the diagonal entries, which keeps s large before it
    // divides. Identity rows give trace 3, s = 4 and q = (0, 0, 0, 1).
    if (trace > 0.0f) {
        const float s = 2.0f * std::sqrt(trace + 1.0f);
        q = {(l[2] - u[1]) / s, (u[0] - f[2]) / s, (f[1] - l[0]) / s, s / 4.0f};
    } else if (f[0] > l[1] && f[0] > u[2]) {
        const float s = 2.0f * std::sqrt(1.0f + f[0] - l[1] - u[2]);
        q = {s / 4.0f, (l[0] + f[1]) / s, (u[0] + f[2]) / s, (l[2] - u[1]) / s};
    } else if (l[1] > u[2]) {
        const float s = 2.0f * std::sqrt(1.0f + l[1] - f[0] - u[2]);
        q = {(l[0] + f[1]) / s, s / 4.0f, (u[1] + l[2]) / s, (u[0] - f[2]) / s};
    } else {
        const float s = 2.0f * std::sqrt(1.0f + u[2] - f[0] - l[1]);
        q = {(u[0] + f[2]) / s, (u[1] + l[2]) / s, s / 4.0f, (f[1] - l[0]) / s};
    }
    return q;
}

Axis quatAxis(const assets::Quat& q) {
    return {assets::rotate(q, {1.0f, 0.0f, 0.0f}), assets::rotate(q, {0.0f, 1.0f, 0.0f}),
            assets::rotate(q, {0.0f, 0.0f, 1.0f})};
}

}  // namespace tlm::game
