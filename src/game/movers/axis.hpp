#pragma once

// Orientation helpers of links, scripted animation and the player link. An axis is three
// rows in world space (forward, left, up, game/math.hpp); anglesAxis makes one from angles.
// Pure: no World.

#include "assets/quat.hpp"
#include "game/math.hpp"

namespace tlm::game {

// (pitch, yaw, roll) in degrees of an axis: pitch and yaw in [0, 360), roll in [-180, 180).
// Reads only the forward and left rows.
Vec3 axisAngles(const Axis& axis);
// The rows of `a`, given in the frame `b`, in world space (the matrix product a × b).
Axis axisMul(const Axis& a, const Axis& b);
// point + offset.x × forward + offset.y × left + offset.z × up.
Vec3 axisApply(const Vec3& point, const Axis& axis, const Vec3& offset);
// The rotation that turns the unit x, y and z vectors into the three rows.
assets::Quat axisQuat(const Axis& axis);
// The unit x, y and z vectors turned by the rotation.
Axis quatAxis(const assets::Quat& q);

}  // namespace tlm::game
