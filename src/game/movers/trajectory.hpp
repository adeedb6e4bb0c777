#pragma once

// Starting and stepping the phases of a mover channel, and the angle difference the movers
// share. Pure: no World.

#include "game/movers/movers_state.hpp"

#include <cstdint>

namespace tlm::game {

// A move from `from` to `to` over `total` ms, of which the first `accel` accelerate and
// the last `decel` decelerate. Needs total > 0, accel and decel >= 0 and their sum <= total.
// Leaves isAngles alone.
void startMove(MoverChannel& channel, const Vec3& from, const Vec3& to, int32_t total, int32_t accel, int32_t decel,
               int64_t now);
// A move at `velocity` per second for `total` ms, with the same phases. Clears isAngles.
void startVelocityMove(MoverChannel& channel, const Vec3& from, const Vec3& velocity, int32_t total, int32_t accel,
                       int32_t decel, int64_t now);
// A sine vibration around `angles`: a push along the angles' forward pitches, one to their
// left rolls. Period and time in seconds; it ends `time` + `period` seconds from now.
void startVibrate(MoverChannel& channel, const Vec3& angles, const Vec3& direction, float amplitude, float period,
                  float time, int64_t now);
// Advances the channel's phases to `now`; true when the move finished in this call (the
// channel is then inactive with the final value in trajectory.base).
bool stepMove(MoverChannel& channel, int64_t now);

// a - b wrapped into [-180, 180].
float angleSubtract(float a, float b);

}  // namespace tlm::game
