/*
 * Evaluates mover trajectories and runs a move through up to three phases: accelerate, constant
 * speed and decelerate. startMove, startVelocityMove and startVibrate fill a MoverChannel with its
 * first trajectory and the phase boundaries (linearStart, linearEnd, linearTime, decelTime and
 * target). stepMove then replaces the trajectory with the next phase once the current phase's end
 * time has passed. When no phase is left, it finishes the channel at its target.
 * Trajectory::evaluate gives a trajectory's value at any time for each type.
 */
#include "game/movers/trajectory.hpp"

#include "game/world/map_keys.hpp"

#include <cmath>

namespace tlm::game {

namespace {

constexpr float kMsToSeconds = 0.001f;
constexpr float kTwoPi = 2.0f * 3.1415927f;
// Half the gravity of 800 units per second squared.
constexpr float kHalfGravity = 400.0f;

// The constant-speed phase runs from linearStart at the channel's velocity for linearTime.
Trajectory constantSpeedPhase(const MoverChannel& c, int64_t start) {
    return {Trajectory::kLinearClamped, start, c.linearTime, c.linearStart, c.velocity};
}

// The decelerate phase starts at linearEnd.
Trajectory decelPhase(const MoverChannel& c, int64_t start, const Vec3& velocity) {
    return {Trajectory::kDecelerate, start, c.decelTime, c.linearEnd, velocity};
}

// Returns true so stepMove can return its result directly.
bool finishAt(MoverChannel& c, const Vec3& value) {
    c.trajectory.base = value;
    c.trajectory.type = Trajectory::kStationary;
    c.active = false;
    return true;
}

// The phase a move with phases begins with (accelerating, else at constant speed, else
// decelerating), and where its constant-speed phase begins and ends. Needs linearTime and
// the trajectory's start, base and velocity.
void firstPhase(MoverChannel& c, const Vec3& from, int32_t accel, int32_t decel, int64_t now) {
    if (accel >= 1) {
        c.trajectory.type = Trajectory::kAccelerate;
        c.trajectory.duration = accel;
        // With acceleration, the constant-speed phase begins where the accelerate trajectory
        // stands `accel` ms from now.
        c.linearStart = c.trajectory.evaluate(now + accel);
    } else {
        c.linearStart = from;
        // Without acceleration, a move that has no constant-speed time goes straight to
        // decelerating.
        if (c.linearTime > 0) {
            c.trajectory.type = Trajectory::kLinearClamped;
            c.trajectory.duration = c.linearTime;
        } else {
            c.trajectory.type = Trajectory::kDecelerate;
            c.trajectory.duration = decel;
        }
    }
    // A velocity of (100, 0, 0) over a linearTime of 500 ms puts linearEnd 50 units along x.
    c.linearEnd = add(c.linearStart, scale(c.velocity, static_cast<float>(c.linearTime) * kMsToSeconds));
}

}  // namespace

Vec3 Trajectory::evaluate(int64_t time) const {
    const int64_t elapsed = time - startTime;
    float e = static_cast<float>(elapsed);
    // The three phased types clamp elapsed time to [0, duration]. Linear and gravity trajectories
    // extrapolate instead.
    if (type == kLinearClamped || type == kAccelerate || type == kDecelerate) {
        if (e > static_cast<float>(duration)) e = static_cast<float>(duration);
        if (elapsed < 0) e = 0.0f;
    }
    const float s = e * kMsToSeconds;
    switch (type) {
    case kLinear:
    case kLinearClamped:
        return add(base, scale(delta, s));
    case kSine:
        if (duration < 1) return base;
        // The duration is the sine's period, and elapsed time is not clamped, so the value keeps
        // oscillating.
        return add(base, scale(delta, std::sin(e / static_cast<float>(duration) * kTwoPi)));
    case kGravity: {
        Vec3 p = add(base, scale(delta, s));
        // After 1 s with a vertical delta of 200, z is base + 200 - 400, which is 200 below base.
        p[2] = base[2] + delta[2] * s - kHalfGravity * s * s;
        return p;
    }
    case kAccelerate:
    case kDecelerate: {
        const float d = static_cast<float>(duration) * kMsToSeconds;
        const float len = length(delta);
        const Vec3 unit = len * len > 0.0f ? Vec3{delta[0] / len, delta[1] / len, delta[2] / len} : Vec3{};
        // 0.5·s²·(len/d) is the distance covered while speed changes between 0 and len over d
        // seconds. With len 100 and d 1 s at s 1, accelerate covers 50 and decelerate covers 100 -
        // 50, also 50.
        const float dist = d > 0.0f ? 0.5f * s * s * (len / d) : 0.0f;
        if (type == kAccelerate) return add(base, scale(unit, dist));
        return sub(add(base, scale(delta, s)), scale(unit, dist));
    }
    default:
        return base;
    }
}

void startMove(MoverChannel& c, const Vec3& from, const Vec3& to, int32_t total, int32_t accel, int32_t decel,
               int64_t now) {
    c.active = true;
    c.target = to;
    c.decelTime = decel;
    c.trajectory.startTime = now;
    c.trajectory.base = from;
    const Vec3 v = sub(to, from);
    if (accel == 0 && decel == 0) {
        const float seconds = static_cast<float>(total) * kMsToSeconds;
        c.trajectory.type = Trajectory::kLinearClamped;
        c.trajectory.duration = total;
        // A plain move has a constant velocity: 100 units over 2000 ms gives 50 per second.
        c.trajectory.delta = {v[0] / seconds, v[1] / seconds, v[2] / seconds};
        c.linearTime = total;
        c.speed = length(c.trajectory.delta);
        c.velocity = c.trajectory.delta;
        c.linearStart = from;
        c.linearEnd = to;
        return;
    }
    c.linearTime = total - accel - decel;
    // The peak speed of a trapezoid profile covering |v|.
    const int64_t weighted = 2 * int64_t{total} - accel - decel;
    // The area under the trapezoid is speed·(total - accel/2 - decel/2). With |v| 100, total 2000,
    // accel 500 and decel 500, weighted is 3000 ms and the speed is about 66.7.
    c.speed = 2.0f * length(v) / (static_cast<float>(weighted) * kMsToSeconds);
    // A zero-length move gets zero velocity instead of normalising a zero vector.
    c.velocity = dot(v, v) > 0.0f ? scale(normalized(v), c.speed) : Vec3{};
    c.trajectory.delta = c.velocity;
    firstPhase(c, from, accel, decel, now);
}

void startVelocityMove(MoverChannel& c, const Vec3& from, const Vec3& velocity, int32_t total, int32_t accel,
                       int32_t decel, int64_t now) {
    c = MoverChannel{};
    c.active = true;
    c.trajectory = {Trajectory::kLinearClamped, now, total, from, velocity};
    c.velocity = velocity;
    c.speed = length(velocity);
    c.decelTime = decel;
    if (accel == 0 && decel == 0) {
        c.linearTime = total;
        c.linearStart = from;
        // linearEnd is `from` plus velocity × total seconds.
        c.linearEnd = c.trajectory.evaluate(now + total);
        c.target = c.linearEnd;
        return;
    }
    c.linearTime = total - accel - decel;
    firstPhase(c, from, accel, decel, now);
    // The target is where a full decelerate phase from linearEnd ends.
    c.target = decel >= 1 ? Trajectory{Trajectory::kDecelerate, 0, decel, c.linearEnd, velocity}.evaluate(decel)
                          : c.linearEnd;
}

void startVibrate(MoverChannel& c, const Vec3& angles, const Vec3& direction, float amplitude, float period,
                  float time, int64_t now) {
    c = MoverChannel{};
    c.active = true;
    c.isAngles = true;
    c.target = angles;
    c.trajectory.type = Trajectory::kSine;
    c.trajectory.base = angles;
    c.trajectory.duration = truncatedMilliseconds(period);
    // Places the start `time` seconds ahead, so stepMove's end time, start plus period, falls
    // `time` + `period` seconds from now.
    c.trajectory.startTime = now - clampToInt32(static_cast<double>(time * -1000.0f));
    const Vec3 push = scale(normalized(direction), amplitude);
    const Axis axis = anglesAxis(angles);
    // The forward component drives pitch and the left component drives roll; yaw is left
    // unchanged.
    c.trajectory.delta = {dot(push, axis[0]), 0.0f, dot(push, axis[1])};
}

bool stepMove(MoverChannel& c, int64_t now) {
    if (!c.active) return false;
    int64_t end = c.trajectory.startTime + c.trajectory.duration;
    const Vec3 rest = sub(c.target, c.linearEnd);
    // The deceleration heads from linearEnd towards the target at the channel's speed.
    const Vec3 decelVelocity = rest == Vec3{} ? Vec3{} : scale(normalized(rest), c.speed);
    const auto toConstantSpeed = [&] {
        c.trajectory = constantSpeedPhase(c, end);
        end += c.linearTime;
    };
    const auto toDecel = [&] {
        c.trajectory = decelPhase(c, end, decelVelocity);
        end += c.decelTime;
    };
    // The loop lets one call pass several phase ends; each transition moves `end` forward by the
    // new phase's length.
    while (end <= now) {
        switch (c.trajectory.type) {
        case Trajectory::kAccelerate:
            if (c.linearTime >= 1) toConstantSpeed();
            else if (c.decelTime >= 1) toDecel();
            else return finishAt(c, c.target);
            break;
        case Trajectory::kLinearClamped:
            if (c.decelTime >= 1) toDecel();
            else return finishAt(c, c.target);
            break;
        case Trajectory::kGravity:
            // A gravity trajectory finishes where it is at `now`. All other types, including
            // decelerate and sine, finish at the target.
            return finishAt(c, c.trajectory.evaluate(now));
        default:
            return finishAt(c, c.target);
        }
    }
    return false;
}

float angleSubtract(float a, float b) {
    // fmod rather than repeated steps of 360, which never end for huge angles; the same
    // results wherever those steps end.
    float d = a - b;
    if (d > 180.0f) {
        // Adding 0.0f turns a negative zero from fmod into positive zero. 370 gives 10, 540 gives
        // 180 and -540 gives -180.
        d = std::fmod(d, 360.0f) + 0.0f;
        if (d > 180.0f) d -= 360.0f;
    } else if (d < -180.0f) {
        d = std::fmod(d, 360.0f) + 0.0f;
        if (d < -180.0f) d += 360.0f;
    }
    return d;
}

}  // namespace tlm::game
