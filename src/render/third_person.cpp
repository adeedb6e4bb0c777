/*
 * Places a third-person camera. It steps back from the eye along a half-pitched forward direction
 * and sideways by `angle`, then traces a small box to that spot. When the trace is blocked, it
 * retries toward a point raised in proportion to the blocked share. Finally it pitches the camera
 * toward a point 512 units ahead of the eye.
 */
#include "render/third_person.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

Vec3 forwardOf(float pitch, float yaw) {
    const float p = pitch * kDegToRad, y = yaw * kDegToRad;
    return {std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), -std::sin(p)};
}

Vec3 along(const Vec3& from, const Vec3& to, float fraction) { return add(from, scale(sub(to, from), fraction)); }

}  // namespace

std::array<float, 6> thirdPersonView(const Vec3& origin, float pitch, float yaw, float roll,
                                     std::optional<float> yawOverride, float range, float angle,
                                     const ThirdPersonTrace& trace) {
    const float viewYaw = yawOverride.value_or(yaw);
    const float halfPitch = pitch / 2.0f;
    // Only half the pitch tilts the offset, so looking 60 degrees down swings the camera back by
    // 30.
    const Vec3 forward = forwardOf(halfPitch, viewYaw);
    const float sp = std::sin(halfPitch * kDegToRad), cp = std::cos(halfPitch * kDegToRad);
    const float sy = std::sin(viewYaw * kDegToRad), cy = std::cos(viewYaw * kDegToRad);
    const float sr = std::sin(roll * kDegToRad), cr = std::cos(roll * kDegToRad);
    const Vec3 right{-sr * sp * cy + cr * sy, -sr * sp * sy - cr * cy, -sr * cp};

    const float a = angle * kDegToRad;
    Vec3 desired = add(origin, Vec3{0.0f, 0.0f, 8.0f});
    // With angle 0 the whole range goes behind the eye; with 90 degrees all of it goes along
    // right.
    desired = sub(desired, scale(forward, range * std::cos(a)));
    desired = sub(desired, scale(right, range * std::sin(a)));

    const Vec3 mins{-4.0f, -4.0f, -4.0f}, maxs{4.0f, 4.0f, 4.0f};
    Vec3 result = desired;
    const float f = trace(origin, desired, mins, maxs).fraction;
    if (f != 1.0f) {
        Vec3 p = along(origin, desired, f);
        // A trace stopped at fraction 0.25 lifts the endpoint by 0.75 * 32 = 24 units before the
        // second trace.
        p[2] += (1.0f - f) * 32.0f;
        result = along(origin, p, trace(origin, p, mins, maxs).fraction);
    }

    // The look pitch is clamped to 45 degrees, and the horizontal distance is kept at least 1 unit
    // when the camera stands over the focus.
    const Vec3 focus = add(origin, scale(forwardOf(std::min(pitch, 45.0f), viewYaw), 512.0f));
    const float d = std::max(std::hypot(focus[0] - result[0], focus[1] - result[1]), 1.0f);
    const float resultPitch = -std::atan2(focus[2] - result[2], d) * kRadToDeg;
    // Subtracting angle turns the yaw by the same angle the offset was swung around the eye.
    return {result[0], result[1], result[2], resultPitch, viewYaw - angle, roll};
}

}  // namespace tlm::game
