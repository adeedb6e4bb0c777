/*
 * Runs one frame of free driving for a script vehicle and settles vehicle bodies on the ground
 * under their wheels. vehicleFreeMove builds a command from the local player's input when he owns
 * the vehicle, loads the state's velocities into a DriveBody, runs driveMove with a box sized from
 * the bound radius, and writes the results back. It then aligns the body and eases the idle and
 * engine blends. alignVehicleToGround traces down under each wheel tag of the posed model and
 * keeps each wheel's height and fall speed in the state between frames. It tilts the body toward
 * the plane through the corner wheels and derives the angular velocity from the change of angles.
 */
#include "game/vehicles/vehicle_drive.hpp"

#include "game/move/buttons.hpp"
#include "game/movers/trajectory.hpp"
#include "game/vehicles/drive_move.hpp"
#include "game/vehicles/vehicle_nodes.hpp"
#include "game/vehicles/vehicle_pose.hpp"
#include "game/vehicles/vehicle_think.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

constexpr uint32_t kDriveMask = 0x810211;
constexpr uint32_t kWheelMaskDriven = 0x10211;
constexpr uint32_t kWheelMaskIdle = 0x211;
constexpr float kWheelProbeUp = 64.0f;
constexpr float kWheelProbeDown = 256.0f;
constexpr float kWheelFallStep = 40.0f;  // 800 units per second² over a frame
constexpr float kTiltShare = 0.3f;
constexpr float kMaxTilt = 60.0f;
constexpr float kBlendStep = 0.2f;

// The driver's command: the local player's input while he drives this vehicle.
DriveCommand driverCommand(World& world, const VehicleState& s) {
    DriveCommand command;
    // Any owner other than the local player gives an all-zero command.
    if (s.owner < 0 || world.player == nullptr || world.player->number != s.owner) return command;
    LocalInput& input = world.localInput;
    const bool held = (input.playerMoveFlags & kMoveFlagVehicleHeld) != 0;
    // Marks the player as driving each frame. Held movement, frozen controls or an absolute player
    // link keep move and turn at 0, while the target yaw still follows the view.
    input.playerMoveFlags |= kMoveFlagDriving;
    const std::optional<PlayerLink>& link = world.motion.playerLink;
    if (!held && !world.ui.controlsFrozen && !(link && link->absolute)) {
        command.move = input.inputMove[0];
        command.turn = input.inputMove[1];
        // The jump button turns the vehicle towards the view.
        if ((input.heldButtons & kButtonJump) != 0) {
            // A steer above 0 makes driveMove turn toward targetYaw instead of using turn. The
            // driving and held flags are cleared for this frame.
            command.steer = 127;
            input.playerMoveFlags &= ~(kMoveFlagDriving | kMoveFlagVehicleHeld);
        }
    }
    command.targetYaw = input.inputAngles[1];
    return command;
}

// Moves value toward target by at most step; e.g. 0.5 toward 1 by 0.2 gives 0.7, and 0.9 gives 1.
float approachBy(float value, float target, float step) { return value + std::clamp(target - value, -step, step); }

// The wheel tags of the vehicle's kind as bone indices; prints and gives nothing when one
// is missing.
std::optional<std::vector<size_t>> wheelBones(World& world, const std::string& model,
                                              const assets::XModelParts& skeleton, const assets::XPose& pose,
                                              size_t count) {
    std::vector<size_t> bones;
    for (size_t t = 0; t < count; ++t) {
        const std::optional<size_t> bone = findVehicleBone(skeleton, kWheelTags[t]);
        // A tag that is found but lies beyond the pose's positions also counts as missing, because
        // the pose is indexed with it later.
        if (!bone || *bone >= pose.positions.size()) {
            world.hooks.print("Script vehicle [" + model + "] needs [" + kWheelTags[t] + "]");
            return std::nullopt;
        }
        bones.push_back(*bone);
    }
    return bones;
}

// A tilt of the body eased from `old` towards `wanted`, in 65536ths of a turn, at most 60.
float easedTilt(float old, float wanted) {
    // Takes 30% of the difference per call, but a difference of 0.001 or less is taken whole so
    // the tilt settles; e.g. old 10 and wanted 20 give 13 before quantizing and the ±60 clamp.
    const float delta = angleSubtract(wanted, old);
    const float eased = std::fabs(delta) > 0.001f ? old + kTiltShare * delta : old + delta;
    return std::clamp(quantizeAngle(eased), -kMaxTilt, kMaxTilt);
}

}  // namespace

void vehicleFreeMove(World& world, Entity& vehicle, const Vec3& oldOrigin, const Vec3& oldAngles) {
    VehicleState& s = *vehicle.vehicleState;
    const DriveCommand command = driverCommand(world, s);

    DriveParams params;
    // Without info every limit stays 0. While a jolt is active, its max speed and acceleration
    // replace the info's; the turn limits stay.
    if (s.info != nullptr) {
        params = {s.info->maxSpeed, s.info->accel, s.info->rotRate, s.info->rotAccel};
        if (s.joltAmount > 0.0f) {
            params.maxSpeed = s.joltMaxSpeed;
            params.accel = s.joltAccel;
        }
    }

    DriveBody body;
    body.origin = vectorOr0(vehicle.object->get("origin"));
    body.angles = vectorOr0(vehicle.object->get("angles"));
    body.heading = oldAngles;
    body.velocity = s.velocity;
    body.localVelocity = s.bodyVelocity;
    body.angularVelocity = s.angularVelocity;

    const float r = s.boundRadius;
    // The box reaches the bound radius to each side and twice the radius upward from the origin,
    // and it skips the vehicle itself.
    DriveTrace box{{-r, -r, 0.0f}, {r, r, 2.0f * r}, kDriveMask, vehicle.number};
    driveMove(world.collision, body, params, command, box);
    s.velocity = body.velocity;
    s.bodyVelocity = body.localVelocity;
    s.angularVelocity = body.angularVelocity;

    // Smoothed and aligned from the frame's starting height and angles. For a vehicle with a
    // driver, the height driveMove produced is kept.
    alignVehicleToGround(world, vehicle, body.origin, body.angles, oldOrigin[2], oldAngles, true);
    // The forward speed without its sign, so reversing counts as well.
    s.freeSpeed = std::fabs(body.localVelocity[0]);
    vehicle.object->set("origin", body.origin);
    vehicle.object->set("angles", body.angles);

    // The blends move 0.2 per frame toward idle when the throttle is 0 and toward engine
    // otherwise, so a full swap takes five frames.
    const bool idle = command.move == 0;
    s.idleBlend = approachBy(s.idleBlend, idle ? 1.0f : 0.0f, kBlendStep);
    s.engineBlend = approachBy(s.engineBlend, idle ? 0.0f : 1.0f, kBlendStep);
}

void alignVehicleToGround(World& world, Entity& vehicle, Vec3& origin, Vec3& angles, float z, const Vec3& oldAngles,
                          bool smooth) {
    VehicleState& s = *vehicle.vehicleState;
    if (s.info == nullptr || (s.info->type != kVehicleFourWheel && s.info->type != kVehicleTank)) return;
    const script::Value model = vehicle.object->get("model");
    if (!model.is<std::string>()) return;
    const assets::XModelParts* skeleton = world.skeleton(model.asString());
    if (skeleton == nullptr) return;
    const assets::XPose pose = vehiclePose(vehicle, *skeleton);
    // A tank uses six wheel tags, and a 4-wheel vehicle four.
    const size_t count = s.info->type == kVehicleTank ? 6 : 4;
    const std::optional<std::vector<size_t>> bones = wheelBones(world, model.asString(), *skeleton, pose, count);
    if (!bones) return;

    Vec3 forward{}, right{}, up{};
    anglesToAxis(angles, forward, right, up);
    // A vehicle with an owner traces with a different mask than one without.
    const uint32_t mask = s.owner >= 0 ? kWheelMaskDriven : kWheelMaskIdle;
    std::array<Vec3, 6> contact{};
    for (size_t k = 0; k < count; ++k) {
        const Vec3 w = wheelOffset(s, pose.positions[(*bones)[k]]);
        // Each wheel offset is turned by the body axes, with right negated so w[1] counts
        // leftward. It is placed at the origin's x and y but at height z, not origin[2].
        const float x = origin[0] + forward[0] * w[0] - right[0] * w[1] + up[0] * w[2];
        const float y = origin[1] + forward[1] * w[0] - right[1] * w[1] + up[1] * w[2];
        const float h = z + forward[2] * w[0] - right[2] * w[1] + up[2] * w[2];
        // Probes from 64 above to 256 below; a miss leaves the ground at the bottom of the probe
        // and the surface at 0.
        const TraceResult tr = world.collision.trace({x, y, h + kWheelProbeUp}, {x, y, h - kWheelProbeDown}, {}, {},
                                                     mask, -1, false, false);
        s.wheelSurfaces[k] = 0;
        float ground = h - kWheelProbeDown;
        if (tr.fraction < 1.0f) {
            // Height from the fraction: 0.25 gives h + 64 − 320·0.25 = h − 16.
            ground = (h + kWheelProbeUp) - (kWheelProbeUp + kWheelProbeDown) * tr.fraction;
            // The surface index sits in bits 20 to 24 of the surface flags.
            s.wheelSurfaces[k] = static_cast<int32_t>((tr.surfaceFlags >> 20) & 31u);
        }
        if (smooth) {
            // Smooth mode adds 40 to the fall speed each frame and moves the wheel by that speed
            // over one frame. A wheel below the ground lands and stops, so wheels rise at once but
            // fall gradually.
            s.wheelDropSpeed[k] -= kWheelFallStep;
            s.wheelHeight[k] += s.wheelDropSpeed[k] * kFrameSeconds;
            if (s.wheelHeight[k] < ground) {
                s.wheelHeight[k] = ground;
                s.wheelDropSpeed[k] = 0.0f;
            }
        } else {
            s.wheelHeight[k] = ground;
            s.wheelDropSpeed[k] = 0.0f;
        }
        contact[k] = {x, y, s.wheelHeight[k]};
    }

    // The plane of the four corner wheels.
    const Vec3 across = normalized(sub(scale(add(contact[1], contact[3]), 0.5f), scale(add(contact[0], contact[2]), 0.5f)));
    const Vec3 along = normalized(sub(scale(add(contact[1], contact[0]), 0.5f), scale(add(contact[3], contact[2]), 0.5f)));
    const Vec3 n = cross(across, along);
    // d starts at the plane offset through wheel 0. Each wheel standing more than the suspension
    // travel above d raises d to that travel below it; e.g. wheel 0 at 0, another at 15 and travel
    // 10 give d = 5.
    float d = dot(n, contact[0]);
    for (size_t k = 1; k < count; ++k) {
        const float height = dot(n, contact[k]);
        if (height - d > s.info->suspensionTravel) d = height - s.info->suspensionTravel;
    }

    // left is perpendicular to both the normal and forward, and cross(left, n) is forward lying in
    // the plane. Only the pitch and roll of the resulting angles are eased in; the yaw stays as
    // proposed.
    const Vec3 left = normalized(cross(n, forward));
    const Vec3 level = axisToAngles(normalized(cross(left, n)), left);
    angles[0] = easedTilt(oldAngles[0], level[0]);
    angles[2] = easedTilt(oldAngles[2], level[2]);

    // Solves n·p = d for z at the origin's x and y, only for a path vehicle or one without a
    // driver, and only when the plane is not vertical.
    if ((s.onPath || s.owner < 0) && n[2] != 0.0f) origin[2] = (d - n[0] * origin[0] - n[1] * origin[1]) / n[2];
    // The change of angles per frame times 20 gives a rate per second, which matches the 50 ms
    // step.
    for (size_t k = 0; k < 3; ++k) s.angularVelocity[k] = angleSubtract(angles[k], oldAngles[k]) * 20.0f;
}

}  // namespace tlm::game
