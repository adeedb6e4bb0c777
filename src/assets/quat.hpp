#pragma once

// Rotation quaternions and the vector arithmetic shared by skeletons, poses and tags.

#include <array>

namespace tlm::assets {

// A rotation quaternion; the identity is (0, 0, 0, 1). Nothing here normalises.
struct Quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
};

// The Hamilton product a × b: b is applied first, then a.
Quat multiply(const Quat& a, const Quat& b);

// v turned by q (q v q⁻¹ for a unit q).
std::array<float, 3> rotate(const Quat& q, const std::array<float, 3>& v);

// Pitch, yaw and roll in degrees: (about +z by yaw) × (about +y by pitch) × (about +x by roll).
Quat anglesQuat(float pitch, float yaw, float roll);

inline Quat conjugate(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

inline std::array<float, 3> add(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

inline std::array<float, 3> scale(const std::array<float, 3>& v, float s) {
    return {v[0] * s, v[1] * s, v[2] * s};
}

}  // namespace tlm::assets
