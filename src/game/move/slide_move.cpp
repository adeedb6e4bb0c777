// Slide and step moves: the collision response of player movement.

#include "game/move/move_internal.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game::pmove {

namespace {

// When the clip-plane list is full, the slide stops the player. A slide makes at most four traces.
constexpr int kMaxPlanes = 8;
constexpr int kMaxBumps = 4;

Vec3 offsetZ(const Vec3& v, float dz) { return {v[0], v[1], v[2] + dz}; }

// Orders the planes by their dot product with v, ascending; equal ones keep their order.
void sortByDot(Vec3* planes, int count, const Vec3& v) {
    // This is an insertion sort that shifts only strictly greater keys; the count is at most
    // kMaxPlanes.
    for (int i = 1; i < count; ++i) {
        const Vec3 plane = planes[i];
        const float key = dot(plane, v);
        int j = i;
        for (; j > 0 && dot(planes[j - 1], v) > key; --j) planes[j] = planes[j - 1];
        planes[j] = plane;
    }
}

}  // namespace

// Clipping removes the normal component and slightly more when moving into the plane. For velocity
// (0, 0, -100) against normal (0, 0, 1), d is -100 and backoff is -100.1, so z becomes +0.1 and
// the player drifts off the plane.
Vec3 clipVelocity(const Vec3& velocity, const Vec3& normal) {
    const float d = dot(velocity, normal);
    const float backoff = d - 0.001f * std::fabs(d);
    return {velocity[0] - normal[0] * backoff, velocity[1] - normal[1] * backoff,
            velocity[2] - normal[2] * backoff};
}

// A start inside stuck contents that the mask includes clears those bits from pml.contentsMask,
// which also affects later traces with this pml, and traces again so the player can move out.
TraceResult trace(const CollisionWorld& world, Pml& pml, const Vec3& start, const Vec3& end, const Vec3& mins,
                  const Vec3& maxs) {
    TraceResult r = world.trace(start, end, mins, maxs, pml.contentsMask, pml.passEntity, false, false);
    if (r.startSolid && (r.contents & kStuckContents) && (pml.contentsMask & kStuckContents)) {
        pml.contentsMask &= ~kStuckContents;
        r = world.trace(start, end, mins, maxs, pml.contentsMask, pml.passEntity, false, false);
    }
    return r;
}

// The origin moves along the velocity for frametime, up to kMaxBumps traces, clipping at each
// plane hit. The return value is true when any trace was cut short. With gravity, the move uses
// the mean of the start and end vertical speeds: vz 0, gravity 800 and frametime 0.05 give an end
// speed of -40 and a move at -20. endVelocity is clipped alongside and becomes the final velocity.
bool slideMove(const CollisionWorld& world, PlayerState& state, Pml& pml, bool gravity) {
    Vec3 endVelocity = state.velocity;
    Vec3 primalVelocity = state.velocity;
    if (gravity) {
        endVelocity[2] = state.velocity[2] - pml.gravity * pml.frametime;
        primalVelocity[2] = endVelocity[2];
        state.velocity[2] = (state.velocity[2] + endVelocity[2]) * 0.5f;
        // On ground, the averaged velocity is made to follow the ground slope.
        if (pml.groundPlane) state.velocity = clipVelocity(state.velocity, pml.groundResult.normal);
    }

    Vec3 planes[kMaxPlanes];
    int count = 0;
    // The ground normal and the velocity's own direction are seeded as planes, so a clip that
    // turns the velocity back against either is treated as blocked.
    if (pml.groundPlane) planes[count++] = pml.groundResult.normal;
    planes[count++] = normalized(state.velocity);

    float timeLeft = pml.frametime;
    int bump = 0;
    for (; bump < kMaxBumps; ++bump) {
        const Vec3 end = {state.origin[0] + state.velocity[0] * timeLeft,
                          state.origin[1] + state.velocity[1] * timeLeft,
                          state.origin[2] + state.velocity[2] * timeLeft};
        const TraceResult r = trace(world, pml, state.origin, end, pml.mins, pml.maxs);
        // Fully embedded, the player loses vertical speed and counts as blocked.
        if (r.allSolid) {
            state.velocity[2] = 0.0f;
            return true;
        }
        if (r.fraction > 0.0f) state.origin = r.endPos;
        if (r.fraction == 1.0f) break;
        // The remaining time shrinks by the fraction covered: 0.05 s with fraction 0.4 leaves 0.03
        // s.
        timeLeft -= timeLeft * r.fraction;
        if (count >= kMaxPlanes) {
            state.velocity = {};
            return true;
        }

        bool repeated = false;
        for (int i = 0; i < count; ++i) {
            // A plane already seen is clipped against and pushed off by one unit per second along
            // its normal, and is not added again.
            if (dot(r.normal, planes[i]) > 0.999f) {
                state.velocity = clipVelocity(state.velocity, r.normal);
                for (size_t k = 0; k < 3; ++k) state.velocity[k] += r.normal[k];
                repeated = true;
                break;
            }
        }
        if (repeated) continue;

        planes[count++] = r.normal;
        const Vec3 velocity = state.velocity;
        // After sorting, planes[0] is the plane the velocity runs into most. If even that one has
        // a dot of at least 0.1, the velocity is kept as it is.
        sortByDot(planes, count, velocity);
        if (dot(planes[0], velocity) >= 0.1f) continue;

        const Vec3& first = planes[0];
        Vec3 clip = clipVelocity(velocity, first);
        Vec3 endClip = clipVelocity(endVelocity, first);
        // The velocity is clipped against each further plane it still enters. If that sends it
        // back into the first plane, it is replaced by its projection onto the crease of the two
        // planes.
        for (int j = 1; j < count; ++j) {
            if (dot(clip, planes[j]) >= 0.1f) continue;
            clip = clipVelocity(clip, planes[j]);
            endClip = clipVelocity(endClip, planes[j]);
            if (dot(clip, first) >= 0.0f) continue;
            // Slide along the crease of the two planes; parallel planes leave no direction.
            const Vec3 dir = normalized(cross(first, planes[j]));
            clip = scale(dir, dot(dir, velocity));
            endClip = scale(dir, dot(dir, endVelocity));
            // If the crease velocity still enters a third plane, the player is boxed in and stops.
            for (int k = 1; k < count; ++k) {
                if (k == j) continue;
                if (dot(clip, planes[k]) < 0.1f) {
                    state.velocity = {};
                    return true;
                }
            }
        }
        state.velocity = clip;
        endVelocity = endClip;
    }

    // Returns inside the loop skip these two steps. A running pmTime restores the unclipped
    // velocity, with gravity applied.
    if (gravity) state.velocity = endVelocity;
    if (state.pmTime != 0) state.velocity = primalVelocity;
    return bump != 0;
}

// A plain slide is tried first. If it was blocked, the move is redone from the start raised by a
// step height and then dropped back down. The step result is kept only if it went further along
// the starting horizontal direction; otherwise the plain slide result is restored. Kept ground
// steps raise a step event, slow the player by the height climbed, and may raise a footstep.
void stepSlideMove(const CollisionWorld& world, PlayerState& state, Pml& pml, bool gravity,
                   const MoveParams& params) {
    if (state.onLadder || (!pml.groundPlane && state.jumped && state.pmTime != 0)) {
        state.jumped = false;
        state.jumpStartHeight = 0.0f;
    }
    const Vec3 startOrigin = state.origin;
    const Vec3 startVelocity = state.velocity;
    const bool blocked = slideMove(world, state, pml, gravity);
    const Vec3 downOrigin = state.origin;
    const Vec3 downVelocity = state.velocity;
    auto restoreDown = [&] {
        state.origin = downOrigin;
        state.velocity = downVelocity;
    };

    // Prone steps are 10 high. In the air, only a blocked jump below its apex steps, limited to
    // the room left before the apex and to jumpStepSize, or a ladder climb moving up.
    float stepSize = state.stance == Stance::Prone ? 10.0f : 18.0f;
    bool jumpStep = false;
    if (!state.onGround) {
        const float apex = state.jumpStartHeight + params.jumpHeight;
        if (state.jumped && state.pmTime != 0) {
            state.jumped = false;
            state.jumpStartHeight = 0.0f;
            if (!(state.onLadder && state.velocity[2] > 0.0f)) return;
        } else if (state.jumped && blocked && startOrigin[2] < apex) {
            // jumpStartHeight 100, jumpHeight 39 and origin z 120 give an apex of 139 and 19 of
            // room, which a jumpStepSize of 18 reduces to 18.
            stepSize = std::min(apex - startOrigin[2], params.jumpStepSize);
            if (stepSize < 1.0f) return;
            jumpStep = true;
        } else if (!(state.onLadder && state.velocity[2] > 0.0f)) {
            return;
        }
    }

    float rise = 0.0f;
    if (blocked) {
        const Vec3 up = offsetZ(startOrigin, stepSize + 1.0f);
        const TraceResult r = trace(world, pml, startOrigin, up, pml.mins, pml.maxs);
        // rise is one less than the height the up trace reached: a step of 18 with fraction 0.5
        // gives 8.5. A rise under 1 means no step is tried.
        rise = (stepSize + 1.0f) * r.fraction - 1.0f;
        if (rise >= 1.0f) {
            state.origin = offsetZ(startOrigin, rise);
            // The raised slide starts again from the velocity the move had before the first slide.
            state.velocity = startVelocity;
            slideMove(world, state, pml, gravity);
        } else {
            rise = 0.0f;
        }
    }

    const bool grounded = pml.groundPlane && !state.onLadder;
    if (grounded || rise > 0.0f) {
        // On ground, the trace down covers the rise plus 9 extra units, which keeps the player on
        // downward slopes.
        const Vec3 down = offsetZ(state.origin, -(rise + (pml.groundPlane ? 9.0f : 0.0f)));
        const TraceResult r = trace(world, pml, state.origin, down, pml.mins, pml.maxs);
        if (r.entity == 0) {
            restoreDown();
            return;
        }
        // With nothing below, the raise is simply undone. A landing normal z under 0.3 rejects the
        // step.
        if (r.fraction == 1.0f) {
            state.origin[2] -= rise;
        } else if (r.normal[2] < 0.3f) {
            restoreDown();
            return;
        } else {
            state.origin = r.endPos;
            state.velocity = clipVelocity(state.velocity, r.normal);
        }
    }

    // Progress is measured along the starting horizontal velocity. The step must beat the plain
    // slide by more than 0.001, and a jump step must not end above the apex; if rejected on
    // ground, the plain result is snapped down by up to 9.
    const Vec3 along = normalized({startVelocity[0], startVelocity[1], 0.0f});
    auto progress = [&](const Vec3& p) {
        return (p[0] - startOrigin[0]) * along[0] + (p[1] - startOrigin[1]) * along[1];
    };
    const float apex = state.jumpStartHeight + params.jumpHeight;
    if (progress(state.origin) <= progress(downOrigin) + 0.001f || (jumpStep && state.origin[2] > apex)) {
        restoreDown();
        if (grounded) {
            const TraceResult r = trace(world, pml, state.origin, offsetZ(state.origin, -9.0f), pml.mins, pml.maxs);
            if (r.fraction < 1.0f) {
                state.origin = r.endPos;
                state.velocity = clipVelocity(state.velocity, r.normal);
            }
        }
    }

    // After a jump step, upward speed is capped so the player cannot pass the apex: gravity 800
    // with 4 units of room caps it at 80.
    if (jumpStep && state.origin[2] > startOrigin[2]) {
        const float room = apex - state.origin[2];
        if (room < 0.1f) {
            state.velocity[2] = 0.0f;
        } else {
            state.velocity[2] = std::min(state.velocity[2], std::sqrt(2.0f * pml.gravity * room));
        }
    }

    // Moves in the air end here, with no prone check and no step event.
    if (!grounded) return;
    // A prone body must still fit where the step ends.
    if (!pml.noFallDamage && params.proneChecks && state.stance == Stance::Prone &&
        !proneBodyFits(world, state.origin, false, true, nullptr, params.passEntity, state.proneYaw, 66.0f,
                       pml.maxs[0], kProneBoxHeight)) {
        state.origin = startOrigin;
        state.velocity = startVelocity;
        state.proneBlocked = true;
        return;
    }
    const float delta = state.origin[2] - downOrigin[2];
    if (std::fabs(delta) <= 0.5f) return;
    // The height gained over the plain slide is rounded to the nearest whole number, clamped to
    // -16..24 and offset by 128: a delta of 17.6 gives 18 and a parm of 146.
    const int32_t h = int32_t(std::floor(double(delta) + 0x1p-30 + 0.5));
    if (h == 0) return;
    addPlayerEvent(state, kEventStep, std::clamp(h, -16, 24) + 128);
    const float climbed = std::fabs(state.origin[2] - startOrigin[2]);
    // The velocity is scaled by how much of the step was climbed: a full step leaves 0.2 of it,
    // and half a step leaves 0.6.
    const float factor = std::clamp(0.2f + 0.8f * (1.0f - climbed / stepSize), 0.2f, 1.0f);
    for (float& v : state.velocity) v *= factor;

    const int32_t steps = h < 0 ? -h : h;
    // Only steps of 4 or more on ground can advance the bob cycle.
    if (steps < 4 || !state.onGround) return;
    const float speed = std::sqrt(state.velocity[0] * state.velocity[0] + state.velocity[1] * state.velocity[1]);
    if (!footstepAllowed(state, speed, params)) return;
    const int32_t old = state.bobCycle;
    // The cycle advances by 7 + 1.25 * min(steps / 2, 4) modulo 256: 8 steps add 12. A footstep
    // fires when the cycle crosses 64 or 192, which is when bit 128 of (cycle + 64) flips.
    state.bobCycle = (old + int32_t(7.0f + 1.25f * std::min(float(steps) / 2.0f, 4.0f))) & 255;
    if ((((old + 64) ^ (state.bobCycle + 64)) & 128) == 0) return;
    addFootstepEvent(state, pml);
}

}  // namespace tlm::game::pmove
