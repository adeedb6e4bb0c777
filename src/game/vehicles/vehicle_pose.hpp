#pragma once

// Vehicle model pose: the angle helpers the vehicle code shares, the wheel controls for
// drawing (over the collision world alone), the body, turret and barrel controls, and tag
// and seat positions on the posed model.

#include "assets/xpose.hpp"
#include "game/math.hpp"
#include "game/vehicles/vehicles_state.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {

class CollisionWorld;
class World;
struct Entity;

// Forward, right and up of (pitch, yaw, roll) in degrees; right is minus the left row of
// anglesAxis.
void anglesToAxis(const Vec3& angles, Vec3& forward, Vec3& right, Vec3& up);
// (pitch, yaw, 0) in degrees, each in [0, 360), that point along v.
Vec3 vectorToAngles(const Vec3& v);
// (pitch, yaw, roll) of a forward and a left direction.
Vec3 axisToAngles(const Vec3& forward, const Vec3& left);

// The first bone whose lower-cased name is `name`.
std::optional<size_t> findVehicleBone(const assets::XModelParts& skeleton, std::string_view name);
// The vehicle's animated pose of the skeleton, else the skeleton's bind pose.
assets::XPose vehiclePose(const Entity& vehicle, const assets::XModelParts& skeleton);

// Suspension and steering of the wheel bones for drawing: each wheel tag dropped onto the
// ground below it, at most `suspensionTravel` from its posed place; the front wheels turned
// by `steer`. Empty without suspension or when the pose does not fit the skeleton.
std::vector<assets::BoneControl> vehicleWheelControls(const CollisionWorld& collision,
                                                      const assets::XModelParts& skeleton,
                                                      const assets::XPose& pose, const Vec3& origin,
                                                      const Vec3& angles, float suspensionTravel, float steer,
                                                      int32_t passEntity);

// The body's jolt, the turret's yaw and the barrel's pitch as bone rotations.
std::vector<assets::BoneRotation> vehicleBoneControls(const assets::XModelParts& skeleton,
                                                      const VehicleState& state);

// The world position of the bone `name` (matched against lower-cased bone names) of the
// vehicle's posed model; the vehicle's origin with `found` false when there is none.
// `forwardOut` gets the direction the controls turned the bone's forward axis into,
// `axisOut` the bone's forward, left and up axes in the world.
Vec3 vehicleTagPosition(World& world, const Entity& vehicle, const std::string& name, bool& found,
                        Vec3* forwardOut = nullptr, Axis* axisOut = nullptr);

// Where the driver stands: 60 units up the seat tag's axis, less 60 in z.
Vec3 vehicleSeatOrigin(World& world, const Entity& vehicle, bool& found);

}  // namespace tlm::game
