/*
 * Provides out-of-line vector and angle helpers: length, two normalisations that differ on the
 * zero vector and in how they divide, a pitch/yaw/roll to axis conversion, and angle wrapping.
 */
#include "game/math.hpp"

#include <cmath>

namespace tlm::game {

float length(const Vec3& v) { return std::sqrt(dot(v, v)); }

Vec3 normalized(const Vec3& v) {
    const float len = length(v);
    if (len == 0.0f) return {};
    // Multiplying by the reciprocal can round differently from normalizedOrSelf's per-component
    // division, so the two are not interchangeable.
    const float inv = 1.0f / len;
    return scale(v, inv);
}

Vec3 normalizedOrSelf(const Vec3& v) {
    const float len = length(v);
    return len != 0.0f ? Vec3{v[0] / len, v[1] / len, v[2] / len} : v;
}

Axis anglesAxis(const Vec3& angles) {
    const float p = angles[0] * kDegToRad;
    const float y = angles[1] * kDegToRad;
    const float r = angles[2] * kDegToRad;
    const float sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y);
    const float sr = std::sin(r), cr = std::cos(r);
    return {Vec3{cp * cy, cp * sy, -sp}, Vec3{sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, sr * cp},
            Vec3{cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp}};
}

float wrap360(float degrees) {
    if (!std::isfinite(degrees)) return 0.0f;
    float wrapped = std::fmod(degrees, 360.0f);
    if (wrapped < 0.0f) wrapped += 360.0f;
    // fmod of a tiny negative angle plus 360 can round up to exactly 360; this folds that case
    // back to 0.
    if (wrapped >= 360.0f) wrapped = 0.0f;
    return wrapped;
}

// For example, 190 becomes wrap360(370) - 180 = -170, and 180 becomes -180.
float wrap180(float degrees) { return wrap360(degrees + 180.0f) - 180.0f; }

}  // namespace tlm::game
