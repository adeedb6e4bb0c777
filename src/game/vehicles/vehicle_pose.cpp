/*
 * Poses vehicle models from their skeletons: finds bones by lower-cased name, builds wheel
 * suspension controls by tracing down from each wheel tag, and builds body, turret and barrel
 * rotations. Those rotations come from the vehicle state or, for a wreck, from its corpse pose.
 * vehicleTagPosition applies them to the animated or bind pose and maps the chosen bone through
 * the vehicle's origin and angle axis. vehicleSeatOrigin builds on that for the tag_player bone.
 * Axis rows are forward, left and up throughout.
 */
#include "game/vehicles/vehicle_pose.hpp"

#include "game/collision/collision_world.hpp"
#include "game/movers/axis.hpp"
#include "game/vehicles/vehicle_builtins.hpp"
#include "game/world/world.hpp"
#include "script/builtins_core.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <optional>

namespace tlm::game {

namespace {

constexpr float kWheelRise = 40.0f;
constexpr uint32_t kWheelMask = 0x211;
constexpr float kSeatHeight = 60.0f;

// Model space to world space in the frame of `axis` (forward, left, up).
Vec3 toWorld(const Vec3& origin, const Axis& axis, const Vec3& p) { return axisApply(origin, axis, p); }

// Projects the offset from origin onto each axis row, which undoes toWorld for an orthonormal
// axis.
Vec3 toModel(const Vec3& origin, const Axis& axis, const Vec3& w) {
    const Vec3 d = sub(w, origin);
    return {dot(axis[0], d), dot(axis[1], d), dot(axis[2], d)};
}

}  // namespace

std::optional<size_t> findVehicleBone(const assets::XModelParts& skeleton, std::string_view name) {
    // Only the bone names are lowered: a name with capitals matches none.
    if (std::any_of(name.begin(), name.end(), [](char c) { return util::asciiLower(c) != c; })) return std::nullopt;
    // Bones are checked in index order, so the first match wins.
    for (size_t i = 0; i < skeleton.bones.size(); ++i) {
        if (util::equalsIgnoreAsciiCase(skeleton.bones[i].name, name)) return i;
    }
    return std::nullopt;
}

assets::XPose vehiclePose(const Entity& vehicle, const assets::XModelParts& skeleton) {
    return vehicle.animState != nullptr ? vehicle.animState->pose(skeleton) : assets::bindPose(skeleton);
}

// anglesAxis gives a left row; it is negated here to give right.
void anglesToAxis(const Vec3& angles, Vec3& forward, Vec3& right, Vec3& up) {
    const Axis axis = anglesAxis(angles);
    forward = axis[0];
    right = scale(axis[1], -1.0f);
    up = axis[2];
}

Vec3 vectorToAngles(const Vec3& v) { return script::vectorToAngles(v); }

Vec3 axisToAngles(const Vec3& forward, const Vec3& left) { return axisAngles({forward, left, Vec3{}}); }

std::vector<assets::BoneControl> vehicleWheelControls(const CollisionWorld& collision,
                                                      const assets::XModelParts& skeleton,
                                                      const assets::XPose& pose, const Vec3& origin,
                                                      const Vec3& angles, float suspensionTravel, float steer,
                                                      int32_t passEntity) {
    std::vector<assets::BoneControl> controls;
    // The negated test also treats a NaN travel as none.
    if (!(suspensionTravel > 0.0f) || pose.positions.size() != skeleton.bones.size()) return controls;
    const Axis axis = anglesAxis(angles);
    const Vec3& up = axis[2];
    for (size_t i = 0; i < kWheelTags.size(); ++i) {
        const std::optional<size_t> bone = findVehicleBone(skeleton, kWheelTags[i]);
        if (!bone) continue;
        const Vec3& p = pose.positions[*bone];
        const Vec3 placed = toWorld(origin, axis, p);
        // The trace runs from kWheelRise above the posed wheel to suspensionTravel below it.
        const Vec3 start = add(placed, scale(up, kWheelRise));
        const Vec3 end = sub(placed, scale(up, suspensionTravel));
        const TraceResult tr = collision.trace(start, end, {}, {}, kWheelMask, passEntity, false, false);
        // drop is the distance from the trace start down to the wheel, so the wheel sits where the
        // trace hit. It is clamped so the wheel rises at most suspensionTravel above its posed
        // place. Example: travel 10 and a hit at fraction 0 give max(0, 30) = 30, which is 10
        // above; fraction 1 gives 50, which is 10 below.
        const float drop = std::max((suspensionTravel + kWheelRise) * tr.fraction, kWheelRise - suspensionTravel);
        const Vec3 wheel = sub(start, scale(up, drop));
        assets::BoneControl control;
        control.bone = static_cast<int32_t>(*bone);
        // The first two entries of kWheelTags are the ones turned by steer.
        if (i < 2 && steer != 0.0f) control.rotation = assets::anglesQuat(0.0f, steer, 0.0f);
        // The translation is the model-space offset from the posed wheel to the grounded one.
        control.translation = sub(toModel(origin, axis, wheel), p);
        controls.push_back(control);
    }
    return controls;
}

namespace {

// Every bone named tag_body, tag_turret or tag_barrel gets a control, matched case-insensitively.
// Body takes pitch and roll, turret takes yaw and barrel takes pitch.
std::vector<assets::BoneRotation> boneControls(const assets::XModelParts& skeleton, float bodyPitch, float bodyRoll,
                                               float turretYaw, float turretPitch) {
    std::vector<assets::BoneRotation> controls;
    for (size_t i = 0; i < skeleton.bones.size(); ++i) {
        const std::string name = util::asciiLower(skeleton.bones[i].name);
        const auto bone = static_cast<int32_t>(i);
        if (name == "tag_body") controls.emplace_back(bone, assets::anglesQuat(bodyPitch, 0.0f, bodyRoll));
        else if (name == "tag_turret") controls.emplace_back(bone, assets::anglesQuat(0.0f, turretYaw, 0.0f));
        else if (name == "tag_barrel") controls.emplace_back(bone, assets::anglesQuat(turretPitch, 0.0f, 0.0f));
    }
    return controls;
}

}  // namespace

std::vector<assets::BoneRotation> vehicleBoneControls(const assets::XModelParts& skeleton,
                                                      const VehicleState& state) {
    return boneControls(skeleton, state.joltPitch, state.joltRoll, state.turretYaw, state.turretPitch);
}

Vec3 vehicleTagPosition(World& world, const Entity& vehicle, const std::string& name, bool& found,
                        Vec3* forwardOut, Axis* axisOut) {
    // found stays false, and the vehicle origin is returned, when there is no model name, no
    // skeleton or no matching bone.
    found = false;
    const script::Object& o = *vehicle.object;
    const Vec3 origin = vectorOr0(o.get("origin"));
    const Vec3 angles = vectorOr0(o.get("angles"));
    const script::Value model = o.get("model");
    if (!model.is<std::string>()) return origin;
    const assets::XModelParts* skeleton = world.skeleton(model.asString());
    if (skeleton == nullptr) return origin;

    assets::XPose pose = vehiclePose(vehicle, *skeleton);
    // The rotations from before the controls are kept so that forwardOut can give only the turn
    // the controls added.
    const std::vector<assets::Quat> before = pose.rotations;
    if (vehicle.vehicleState) {
        pose = assets::applyControls(*skeleton, pose, vehicleBoneControls(*skeleton, *vehicle.vehicleState));
    } else if (const std::optional<VehicleCorpsePose> wreck = corpseVehicle(vehicle)) {
        pose = assets::applyControls(*skeleton, pose, boneControls(*skeleton, wreck->bodyPitch, wreck->bodyRoll,
                                                                   wreck->turretYaw, wreck->turretPitch));
    }

    const std::optional<size_t> bone = findVehicleBone(*skeleton, name);
    if (!bone || *bone >= pose.positions.size() || *bone >= before.size()) return origin;
    found = true;
    const Axis axis = anglesAxis(angles);
    // Directions get the vehicle's rotation but no translation.
    auto direction = [&axis](const Vec3& d) { return toWorld(Vec3{}, axis, d); };
    const assets::Quat& turned = pose.rotations[*bone];
    if (forwardOut != nullptr) {
        // The turned rotation times the conjugate of the earlier one is the rotation the controls
        // added on top of the pose.
        const assets::Quat change = assets::multiply(turned, assets::conjugate(before[*bone]));
        *forwardOut = direction(assets::rotate(change, {1.0f, 0.0f, 0.0f}));
    }
    if (axisOut != nullptr) {
        const Axis boneAxis = quatAxis(turned);
        for (size_t k = 0; k < 3; ++k) (*axisOut)[k] = direction(boneAxis[k]);
    }
    return toWorld(origin, axis, pose.positions[*bone]);
}

Vec3 vehicleSeatOrigin(World& world, const Entity& vehicle, bool& found) {
    Axis axis{};
    const Vec3 tag = vehicleTagPosition(world, vehicle, "tag_player", found, nullptr, &axis);
    if (!found) return tag;
    // The seat is 60 units along the tag's up axis, then 60 lower in z, so a level tag gives the
    // tag's own position. A tag tipped 90 degrees gives a point 60 units to the side and 60 units
    // lower.
    Vec3 seat = add(tag, scale(axis[2], kSeatHeight));
    seat[2] -= kSeatHeight;
    return seat;
}

}  // namespace tlm::game
