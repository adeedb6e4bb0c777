#pragma once

// The game's vector type and the vector and angle arithmetic shared by its subsystems. All in
// single precision, each in the order written: movement, traces and tests rely on the exact
// results, so a form that differs gets its own name rather than a variant of one of these.

#include <array>

namespace tlm::game {

// The same type as Vec3, so vectors pass between scripts and the game as they are.
using Vec3 = std::array<float, 3>;

inline constexpr float kPi = 3.14159265358979f;
inline constexpr float kDegToRad = kPi / 180.0f;
inline constexpr float kRadToDeg = 180.0f / kPi;

inline float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 scale(const Vec3& v, float s) { return {v[0] * s, v[1] * s, v[2] * s}; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// sqrt(dot(v, v)).
float length(const Vec3& v);
// |a - b|.
inline float distance(const Vec3& a, const Vec3& b) { return length(sub(a, b)); }
// (a - b)² over x and y only.
inline float distance2dSquared(const Vec3& a, const Vec3& b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    return dx * dx + dy * dy;
}
// (a - b)² with the height difference counted double, as the path and navigation searches
// measure nearness.
inline float distanceSquaredHeightDoubled(const Vec3& a, const Vec3& b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz2 = 2.0f * (a[2] - b[2]);
    return dx * dx + dy * dy + dz2 * dz2;
}
// v scaled by 1 / |v|; zero for a zero vector.
Vec3 normalized(const Vec3& v);
// Each component divided by |v|; v itself when its length is 0.
Vec3 normalizedOrSelf(const Vec3& v);

// Three rows in world space: forward, left, up.
using Axis = std::array<Vec3, 3>;

// Forward, left and up of pitch, yaw and roll in degrees (pitch positive downwards).
Axis anglesAxis(const Vec3& angles);

// An angle in degrees wrapped into [0, 360); an angle that is not finite gives 0.
float wrap360(float degrees);
// An angle in degrees wrapped into [-180, 180).
float wrap180(float degrees);

}  // namespace tlm::game
