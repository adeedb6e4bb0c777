#pragma once

// Drive physics of a freely driven vehicle: one 50 ms step of throttle and steering, a yaw in
// 16-bit steps, a ground check that frees a body stuck in solid, and a collide-and-slide
// with an 18-unit step. Pure: works over the collision world alone.

#include "game/math.hpp"

#include <cstdint>

namespace tlm::game {

class CollisionWorld;

// Limits of a drive, from the vehicle's info.
struct DriveParams {
    float maxSpeed = 0.0f;     // units per second
    float accel = 0.0f;        // units per second²
    float maxTurnRate = 0.0f;  // degrees per second
    float turnAccel = 0.0f;    // degrees per second²
};

// The moving body, read and written by one step.
struct DriveBody {
    Vec3 origin{};
    Vec3 angles{};            // the step writes (0, yaw, 0)
    Vec3 heading{};           // angles at the start of the step; only the yaw is read
    Vec3 velocity{};          // world, units per second
    Vec3 localVelocity{};     // forward, left, up in the yaw frame; written at the end
    Vec3 angularVelocity{};   // pitch, yaw, roll rates, degrees per second
};

// The driver's command of one step.
struct DriveCommand {
    int32_t move = 0;  // throttle -127..127, positive forward
    int32_t turn = 0;  // steering -127..127, negative turns left (yaw grows)
    int32_t steer = 0;  // above 0: steer toward targetYaw instead of using turn
    float targetYaw = 0.0f;
};

// The box the body is swept with, relative to its origin.
struct DriveTrace {
    Vec3 mins{};
    Vec3 maxs{};
    uint32_t contentMask = 0;
    int32_t passEntity = -1;  // skipped by every trace
};

// Accelerations of one step: local linear (forward, left, up) and angular (pitch, yaw, roll).
struct DriveAccelerations {
    Vec3 linear{};
    Vec3 angular{};
};

DriveAccelerations driveAccelerations(const DriveParams& params, const DriveBody& body, const DriveCommand& command);

// A velocity clipped against a plane: projected onto a walkable plane while it is mostly
// horizontal, else pushed out of the plane by a little more (or less) than its part into it.
Vec3 vehicleClipVelocity(const Vec3& v, const Vec3& normal);

// One 50 ms step of the body; `heading` is left as it was.
void driveMove(const CollisionWorld& collision, DriveBody& body, const DriveParams& params,
               const DriveCommand& command, const DriveTrace& trace);

}  // namespace tlm::game
