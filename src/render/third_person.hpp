#pragma once

// The third-person camera: behind and above the eye, pulled in front of what the hull trace
// hits, and pitched to look at a point ahead of the eye.

#include "game/collision/collision_world.hpp"
#include "game/math.hpp"

#include <array>
#include <functional>
#include <optional>

namespace tlm::game {

// start, end, box minimum, box maximum; only the fraction is read.
using ThirdPersonTrace = std::function<TraceResult(const Vec3&, const Vec3&, const Vec3&, const Vec3&)>;

// The camera origin (x, y, z) then pitch, yaw and roll in degrees. `range` units behind the
// eye at `angle` degrees around it; an empty trace throws std::bad_function_call.
std::array<float, 6> thirdPersonView(const Vec3& origin, float pitch, float yaw, float roll,
                                     std::optional<float> yawOverride, float range, float angle,
                                     const ThirdPersonTrace& trace);

}  // namespace tlm::game
