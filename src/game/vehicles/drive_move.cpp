/*
 * Moves a driven vehicle body by one fixed 0.05 s step. driveAccelerations turns the command into
 * linear accelerations in the body's yaw frame and into angular accelerations. driveMove
 * integrates them, rotates the linear part into world axes, and slides the collision box.
 * moveOverGround probes the ground, frees a body that starts in solid, and chooses between
 * airborne, steep-slope and walking slides. stepSlideMove retries a blocked slide from up to 18
 * units higher, and slideMove clips the velocity against at most five planes. body.localVelocity
 * is refreshed at the end and feeds the next step's accelerations.
 */
#include "game/vehicles/drive_move.hpp"

#include "game/collision/collision_world.hpp"
#include "game/movers/trajectory.hpp"
#include "game/vehicles/vehicle_nodes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace tlm::game {

namespace {

// One step is 1/20 s. kPerSecond is its inverse and turns a per-step change into a rate.
constexpr float kStep = 0.05f;
constexpr float kPerSecond = 20.0f;
constexpr float kStepHeight = 18.0f;
constexpr float kGroundProbe = 0.25f;
constexpr float kGravityStep = 40.0f;  // 800 units per second² over one step
// A plane whose normal z is at least 0.7 counts as ground the body can drive on.
constexpr float kWalkable = 0.7f;
constexpr int kMaxBumps = 4;
constexpr size_t kMaxPlanes = 5;

// Offsets tried, in order, to free a body that starts in solid.
constexpr std::array<Vec3, 26> kJitter = {{
    {0, 0, 1},   {-1, 0, 1},  {0, -1, 1},  {1, 0, 1},   {0, 1, 1},    {-1, 0, 0},  {0, -1, 0},
    {1, 0, 0},   {0, 1, 0},   {0, 0, -1},  {-1, 0, -1}, {0, -1, -1},  {1, 0, -1},  {0, 1, -1},
    {-1, -1, 1}, {1, -1, 1},  {1, 1, 1},   {-1, 1, 1},  {-1, -1, 0},  {1, -1, 0},  {1, 1, 0},
    {-1, 1, 0},  {-1, -1, -1}, {1, -1, -1}, {1, 1, -1},  {-1, 1, -1},
}};

// groundPlane means the trace hit a plane that the slide clips against; walking means that plane
// is walkable.
struct Ground {
    TraceResult trace;
    bool groundPlane = false;
    bool walking = false;
};

// v held within [-limit, limit].
float withinLimit(float v, float limit) { return std::max(-limit, std::min(v, limit)); }

TraceResult driveSweep(const CollisionWorld& collision, const DriveTrace& box, const Vec3& start, const Vec3& end) {
    return collision.trace(start, end, box.mins, box.maxs, box.contentMask, box.passEntity, false, false);
}

// The velocity pushed out of the plane (rule 2 of the clip).
Vec3 pushOut(const Vec3& v, const Vec3& n) {
    const float d = dot(v, n);
    // The velocity is scaled slightly past the plane when moving into it and slightly short when
    // moving away. For example, v (0,0,-10) on n (0,0,1) gives d -10 and a result of (0,0,0.1).
    return sub(v, scale(n, d * (d < 0.0f ? 1.01f : 0.99f)));
}

// Returns true when the path was blocked, stuck, or boxed in by too many planes. With gravity,
// this step's z velocity (vz) is the average of the start and end speeds. For example, vz 0 moves
// at -20 this step while the primal velocity keeps -40, and the primal value becomes the final
// velocity.
bool slideMove(const CollisionWorld& collision, const DriveTrace& box, DriveBody& body, const Ground& ground,
               bool gravity) {
    Vec3 primal = body.velocity;
    if (gravity) {
        const float endZ = body.velocity[2] - kGravityStep;
        body.velocity[2] = (body.velocity[2] + endZ) * 0.5f;
        primal[2] = endZ;
        if (ground.groundPlane) body.velocity = vehicleClipVelocity(body.velocity, ground.trace.normal);
    }
    std::array<Vec3, kMaxPlanes> planes{};
    size_t count = 0;
    // The ground plane and the velocity's own direction seed the plane list, so every later clip
    // is also checked against them.
    if (ground.groundPlane) planes[count++] = ground.trace.normal;
    planes[count++] = normalized(body.velocity);

    float timeLeft = kStep;
    int bump = 0;
    for (; bump < kMaxBumps; ++bump) {
        const Vec3 end = add(body.origin, scale(body.velocity, timeLeft));
        const TraceResult tr = driveSweep(collision, box, body.origin, end);
        if (tr.allSolid) {
            // A box trapped in solid stops vertically and reports a block.
            body.velocity[2] = 0.0f;
            return true;
        }
        if (tr.fraction > 0.0f) body.origin = tr.endPos;
        if (tr.fraction == 1.0f) break;
        // Only the part of the step not yet covered remains for the next bump.
        timeLeft -= timeLeft * tr.fraction;
        if (count >= kMaxPlanes) {
            body.velocity = {};
            return true;
        }
        bool same = false;
        // A plane hit again is not re-clipped. Instead the velocity is nudged one unit along its
        // normal and the move is retried.
        for (size_t i = 0; i < count && !same; ++i) same = dot(tr.normal, planes[i]) > 0.99f;
        if (same) {
            body.velocity = add(body.velocity, tr.normal);
            continue;
        }
        planes[count++] = tr.normal;
        for (size_t i = 0; i < count; ++i) {
            // The first plane the velocity runs into is clipped. If the result enters a second
            // plane, it is clipped again, and if that turns it back into the first, it follows
            // their crease. Entering a third plane stops the body.
            if (dot(body.velocity, planes[i]) >= 0.1f) continue;
            Vec3 clipped = vehicleClipVelocity(body.velocity, planes[i]);
            Vec3 clippedPrimal = vehicleClipVelocity(primal, planes[i]);
            for (size_t j = 0; j < count; ++j) {
                if (j == i || dot(clipped, planes[j]) >= 0.1f) continue;
                clipped = vehicleClipVelocity(clipped, planes[j]);
                clippedPrimal = vehicleClipVelocity(clippedPrimal, planes[j]);
                if (dot(clipped, planes[i]) >= 0.0f) continue;
                // Along the crease of the two planes.
                const Vec3 dir = normalized(cross(planes[i], planes[j]));
                clipped = scale(dir, dot(dir, body.velocity));
                clippedPrimal = scale(dir, dot(dir, primal));
                for (size_t k = 0; k < count; ++k) {
                    if (k == i || k == j || dot(clipped, planes[k]) >= 0.1f) continue;
                    body.velocity = {};
                    return true;
                }
            }
            body.velocity = clipped;
            primal = clippedPrimal;
            break;
        }
    }
    // With gravity, the end-of-step vertical speed replaces the averaged one used for the move.
    if (gravity) body.velocity = primal;
    // bump is 0 only when the first trace reached its end.
    return bump != 0;
}

void stepSlideMove(const CollisionWorld& collision, const DriveTrace& box, DriveBody& body, const Ground& ground,
                   bool gravity) {
    const Vec3 startOrigin = body.origin;
    const Vec3 startVelocity = body.velocity;
    if (!slideMove(collision, box, body, ground, gravity)) return;

    // A body rising without walkable ground within step height below its start keeps the plain
    // slide.
    const TraceResult below = driveSweep(collision, box, startOrigin, sub(startOrigin, {0, 0, kStepHeight}));
    if (body.velocity[2] > 0.0f && (below.fraction == 1.0f || below.normal[2] < kWalkable)) return;
    const TraceResult up = driveSweep(collision, box, startOrigin, add(startOrigin, {0, 0, kStepHeight}));
    if (up.allSolid) return;

    // The slide is redone from the raised origin with the starting velocity, and this result
    // replaces the plain slide.
    body.origin = up.endPos;
    body.velocity = startVelocity;
    slideMove(collision, box, body, ground, gravity);

    // The body is lowered by the height actually climbed. For example, an up fraction of 0.5 gives
    // a 9-unit trace down, landing on any floor and clipping the velocity to it.
    const float climbed = kStepHeight * up.fraction;
    const TraceResult down = driveSweep(collision, box, body.origin, sub(body.origin, {0, 0, climbed}));
    if (!down.allSolid) body.origin = down.endPos;
    if (down.fraction < 1.0f) body.velocity = vehicleClipVelocity(body.velocity, down.normal);
}

// Moves a body that starts in solid to the first free jitter offset and onto the ground within
// a unit below it; false when no offset is free or no ground lies within that unit.
bool unstick(const CollisionWorld& collision, const DriveTrace& box, DriveBody& body, TraceResult& groundTrace) {
    for (const Vec3& offset : kJitter) {
        const Vec3 point = add(body.origin, offset);
        // Offsets go up first, then sideways, then down, then the diagonals. The first one not in
        // solid is taken.
        if (driveSweep(collision, box, point, point).allSolid) continue;
        body.origin = point;
        groundTrace = driveSweep(collision, box, point, sub(point, {0, 0, 1}));
        // The probe spans one unit, so its fraction equals the drop in units.
        body.origin[2] -= groundTrace.fraction;
        return groundTrace.fraction < 1.0f;
    }
    return false;
}

// The ground under the body and the slide over it.
void moveOverGround(const CollisionWorld& collision, const DriveTrace& box, DriveBody& body) {
    Ground ground;
    // The ground probe runs from 0.25 units above the origin to 0.25 below it.
    ground.trace = driveSweep(collision, box, add(body.origin, {0, 0, kGroundProbe}), sub(body.origin, {0, 0, kGroundProbe}));
    if (ground.trace.startSolid) {
        if (!unstick(collision, box, body, ground.trace)) {
            // A body that cannot be freed, or that has nothing under it, slides as airborne with
            // gravity.
            stepSlideMove(collision, box, body, Ground{}, true);
            return;
        }
    } else if (ground.trace.fraction == 1.0f) {
        stepSlideMove(collision, box, body, Ground{}, true);
        return;
    }

    const Vec3& n = ground.trace.normal;
    // A body lifting away from the plane faster than 10 units along its normal is treated as
    // airborne.
    if (body.velocity[2] > 0.0f && dot(body.velocity, n) > 10.0f) {
        stepSlideMove(collision, box, body, Ground{}, true);
        return;
    }
    ground.groundPlane = true;
    ground.walking = n[2] >= kWalkable;
    if (!ground.walking) {
        // On steep ground the body is pushed out of the plane, then slides with gravity while
        // still clipped to it.
        body.velocity = pushOut(body.velocity, n);
        stepSlideMove(collision, box, body, ground, true);
        return;
    }
    const Vec3 before = body.velocity;
    Vec3 clipped = vehicleClipVelocity(before, n);
    // The walking velocity keeps its speed along the plane. For example, normal (0.6,0,0.8) with
    // velocity (100,0,0) clips to (80,0,-60), whose length is already 100.
    if (dot(clipped, before) > 0.0f) clipped = scale(normalized(clipped), length(before));
    body.velocity = clipped;
    // With no horizontal motion, a walking body stays put and gets no gravity.
    if (clipped[0] == 0.0f && clipped[1] == 0.0f) return;
    stepSlideMove(collision, box, body, ground, false);
}

}  // namespace

DriveAccelerations driveAccelerations(const DriveParams& params, const DriveBody& body, const DriveCommand& command) {
    DriveAccelerations out;
    const Vec3& local = body.localVelocity;

    float target = 0.0f;
    // Throttle is the command's share of 127. The target speed is one step's acceleration beyond
    // the current forward speed, scaled by throttle. For example, accel 200, forward speed 10 and
    // move 127 give a target of 20 and an acceleration of (20-10)*20 = 200.
    const float throttle = static_cast<float>(std::abs(command.move)) / 127.0f;
    if (command.move > 0) target = throttle * (local[0] + params.accel * kStep);
    else if (command.move < 0) target = throttle * (local[0] - params.accel * kStep);
    target = withinLimit(target, params.maxSpeed);
    out.linear[0] = withinLimit((target - local[0]) * kPerSecond, params.accel);
    // Sideways speed is always driven toward 0, and vertical speed is checked only for any excess
    // beyond maxSpeed.
    out.linear[1] = withinLimit((0.0f - local[1]) * kPerSecond, params.accel);
    out.linear[2] = withinLimit((withinLimit(local[2], params.maxSpeed) - local[2]) * kPerSecond, params.accel);

    const float yawRate = body.angularVelocity[1];
    if (command.steer > 0) {
        // When steering to targetYaw, the wanted yaw rate is the angle error per step. For
        // example, 3 degrees gives 60 per second, capped by maxTurnRate. This angular acceleration
        // is not clamped by turnAccel.
        const float error = angleSubtract(command.targetYaw, body.heading[1]);
        const float wanted = withinLimit(error * kPerSecond, params.maxTurnRate);
        out.angular[1] = (wanted - yawRate) * kPerSecond;
    } else {
        const float steering = static_cast<float>(std::abs(command.turn)) / 127.0f;
        float wanted = 0.0f;
        // A negative turn raises the yaw rate and a positive one lowers it; a zero turn aims for a
        // yaw rate of 0.
        if (command.turn < 0) wanted = steering * (yawRate + params.turnAccel * kStep);
        else if (command.turn > 0) wanted = steering * (yawRate - params.turnAccel * kStep);
        wanted = withinLimit(wanted, params.maxTurnRate);
        out.angular[1] = withinLimit((wanted - yawRate) * kPerSecond, params.turnAccel);
    }
    // Pitch and roll rates are always damped toward 0.
    out.angular[0] = withinLimit(-kPerSecond * body.angularVelocity[0], params.turnAccel);
    out.angular[2] = withinLimit(-kPerSecond * body.angularVelocity[2], params.turnAccel);
    return out;
}

Vec3 vehicleClipVelocity(const Vec3& v, const Vec3& n) {
    // For walkable planes and mostly horizontal motion, the horizontal velocity is mapped onto the
    // plane and v's own z is dropped. The result is perpendicular to n, for example (100,0,0) on
    // (0.6,0,0.8) gives (80,0,-60). All other cases use pushOut.
    if (n[2] >= kWalkable && v[2] * v[2] <= v[0] * v[0] + v[1] * v[1])
        return {v[0] * n[2], v[1] * n[2], -(v[0] * n[0] + v[1] * n[1])};
    return pushOut(v, n);
}

void driveMove(const CollisionWorld& collision, DriveBody& body, const DriveParams& params,
               const DriveCommand& command, const DriveTrace& trace) {
    const DriveAccelerations acc = driveAccelerations(params, body, command);
    // Angular velocity is integrated before the heading, so the new yaw rate moves the body in
    // this same step.
    body.angularVelocity = add(body.angularVelocity, scale(acc.angular, kStep));

    // Pitch and roll of body.angles are always 0, and the quantized yaw is also used to rotate the
    // linear acceleration into world axes.
    const float yaw = quantizeAngle(body.heading[1] + kStep * body.angularVelocity[1]);
    body.angles = {0.0f, yaw, 0.0f};
    const float c = std::cos(yaw * kDegToRad);
    const float s = std::sin(yaw * kDegToRad);
    const Vec3& a = acc.linear;
    body.velocity = add(body.velocity, scale(Vec3{c * a[0] - s * a[1], s * a[0] + c * a[1], a[2]}, kStep));

    // A body with zero velocity skips the ground probe and the slide.
    if (body.velocity != Vec3{}) moveOverGround(collision, trace, body);

    const Vec3& v = body.velocity;
    // The world velocity is rotated back by the same yaw to give this step's local velocity.
    body.localVelocity = {v[0] * c + v[1] * s, -v[0] * s + v[1] * c, v[2]};
}

}  // namespace tlm::game
