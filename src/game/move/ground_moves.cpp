// Ground trace and landing, jump, walk, air, footsteps and foliage.

#include "game/move/move_internal.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game::pmove {

namespace {

// These are offsets tried in order to free a stuck player, one unit per axis. Straight up comes
// first, then the four sides raised, the sides level, straight down and the sides lowered, and
// finally the diagonals raised, level and lowered.
constexpr int kUnstickOffsets[26][3] = {
    {0, 0, 1},   {-1, 0, 1},  {0, -1, 1},  {1, 0, 1},   {0, 1, 1},   {-1, 0, 0},  {0, -1, 0},
    {1, 0, 0},   {0, 1, 0},   {0, 0, -1},  {-1, 0, -1}, {0, -1, -1}, {1, 0, -1},  {0, 1, -1},
    {-1, -1, 1}, {1, -1, 1},  {1, 1, 1},   {-1, 1, 1},  {-1, -1, 0}, {1, -1, 0},  {1, 1, 0},
    {-1, 1, 0},  {-1, -1, -1}, {1, -1, -1}, {1, 1, -1},  {-1, 1, -1}};

void leaveGround(PlayerState& state, Pml& pml) {
    state.onGround = false;
    pml.walking = false;
    pml.groundPlane = false;
}

void clearJump(PlayerState& state) {
    state.jumped = false;
    state.jumpStartHeight = 0.0f;
}

// Frees a player stuck in solid by the first offset that fits; false when none does.
bool unstick(const CollisionWorld& world, PlayerState& state, Pml& pml, TraceResult& result) {
    for (const auto& offset : kUnstickOffsets) {
        Vec3 point = state.origin;
        for (int i = 0; i < 3; ++i) point[size_t(i)] += float(offset[i]);
        // A zero-length trace tests whether the box fits at the point.
        const TraceResult test = trace(world, pml, point, point, pml.mins, pml.maxs);
        if (test.startSolid) continue;
        state.origin = point;
        const Vec3 down = {point[0], point[1], point[2] - 1.0f};
        // The box then drops up to 1 unit onto the floor, and that trace becomes the caller's
        // ground result.
        result = trace(world, pml, point, down, pml.mins, pml.maxs);
        state.origin[2] += (down[2] - point[2]) * result.fraction;
        return true;
    }
    return false;
}

// The fall height comes from energy: v² = vz² + 2g·drop, so v² / 2g is the height of a fall from
// rest with the same impact speed. For example, vz -300 at gravity 800 with no drop gives 90000 /
// 1600 = 56.25. A negative v² skips the landing entirely, and with no gravity the height stays 0.
void land(PlayerState& state, Pml& pml) {
    float fallHeight = 0.0f;
    if (pml.gravity > 0.0f) {
        const float v2 = pml.previousVelocityZ * pml.previousVelocityZ +
                         2.0f * pml.gravity * (pml.previousOriginZ - state.origin[2]);
        if (v2 < 0.0f) return;
        fallHeight = v2 / (2.0f * pml.gravity);
    }
    const LandingOutcome out = landingOutcome(fallHeight, pml.groundResult.surfaceFlags, pml.noFallDamage,
                                              pml.fallDamageMinHeight, pml.fallDamageMaxHeight);
    // A zero pmTime from the outcome leaves any running timer untouched.
    if (out.pmTime != 0) state.pmTime = out.pmTime;
    if (out.slowdown) state.landingSlowdown = true;
    ++state.landingCount;
    state.lastFallHeight = fallHeight;
    state.lastFallPercent = out.percent;
    if (out.velocityScale != 1.0f) {
        for (float& v : state.velocity) v *= out.velocityScale;
    }
    addPlayerEvent(state, out.event, out.eventParm);
}

// Friction of the walk and air moves.
void friction(PlayerState& state, const Pml& pml, const MoveParams& params) {
    // Grounded players lose their vertical speed first. Below 1 unit per second the horizontal
    // velocity is zeroed, and airborne players get no friction beyond that.
    Vec3& vel = state.velocity;
    if (state.onGround) vel[2] = 0.0f;
    const float speed = length(vel);
    if (speed < 1.0f) {
        vel[0] = 0.0f;
        vel[1] = 0.0f;
        return;
    }
    if (!state.onGround) return;
    // control is at least stopSpeed so slow players still stop quickly. A landing slowdown cuts it
    // to 30%, and a jump within pmTime 1800 scales it by jumpSlowdownScale. A jump past 1800 is
    // cleared instead.
    float control = std::max(speed, params.stopSpeed);
    if (state.landingSlowdown) {
        control *= 0.3f;
    } else if (state.jumped) {
        if (state.pmTime <= 1800) {
            control *= jumpSlowdownScale(state.pmTime, params.jumpSlowdown);
        } else {
            clearJump(state);
        }
    }
    float drop = pml.frametime * control * params.friction;
    if (std::isnan(drop)) drop = 0.0f;  // a NaN friction takes nothing
    // For example, speed 200 with a drop of 50 scales the velocity by 0.75.
    const float scale = std::max(speed - drop, 0.0f) / speed;
    for (float& v : vel) v *= scale;
}

// Leaning or slow aiming cuts the speed to 40%.
float slowFactor(const PlayerState& state) {
    return (state.leanFraction != 0.0f || state.adsSlow) ? 0.4f : 1.0f;
}

// This is only called for noclip or ufo: noclip moves at 3 times the speed, anything else at 6
// times.
float flightFactor(const PlayerState& state) { return state.pmType == PmType::Noclip ? 3.0f : 6.0f; }

// Where a stance blend stands, 0..1, from its start.
float proneBlend(const PlayerState& state) {
    // The blend takes 400 ms; for example, 200 ms after its start gives 0.5.
    const float t = float(state.commandTime - state.viewHeightBlendStart) / 400.0f;
    return std::clamp(t, 0.0f, 1.0f);
}

bool blendingToProne(const PlayerState& state) {
    // A viewHeightBlendStart of -1 means no blend is running.
    return state.viewHeightBlendStart != -1 && state.targetViewHeight == kProneViewHeight;
}

bool risingFromProne(const PlayerState& state) {
    return state.viewHeightBlendStart != -1 && state.targetViewHeight == kCrouchingViewHeight &&
           !state.viewHeightBlendDown;
}

float risingFactor(const PlayerState& state) {
    // Rising from prone ramps 0.15 up to 0.65 over 400 ms. At or before the blend start, or on
    // NaN, it returns the full 0.65.
    const float t = std::min(float(state.commandTime - state.viewHeightBlendStart) * 0.0025f, 1.0f);
    if (!(t > 0.0f)) return 0.65f;
    return 0.15f * (1.0f - t) + 0.65f * t;
}

float proneFactor(const PlayerState& state) {
    const float t = proneBlend(state);
    // Going prone ramps 0.65 down to 0.15 over 400 ms; exactly at the start it returns 0.15.
    if (t == 0.0f) return 0.15f;
    return 0.65f * (1.0f - t) + 0.15f * t;
}

}  // namespace

// A diagonal move is scaled to be no faster than a straight one. For example, forward and right
// both 127 give 127 * speed / 179.6, and multiplying by the wish length later restores 127 *
// speed.
float commandScale(float forward, float right, const MoveParams& params) {
    if (forward == 0.0f && right == 0.0f) return 0.0f;
    const float most = std::max(std::fabs(forward), std::fabs(right));
    return most * float(params.speed) / std::sqrt(forward * forward + right * right);
}

float stanceSpeedFactor(const PlayerState& state) {
    // Prone is 0.15 and crouching 0.65, except while blending between the two.
    if (state.stance == Stance::Prone) return blendingToProne(state) ? proneFactor(state) : 0.15f;
    if (state.stance == Stance::Crouching) return risingFromProne(state) ? risingFactor(state) : 0.65f;
    return 1.0f;
}

// Velocity along wishDir rises by the missing speed, capped at frametime * max(wishSpeed,
// stopSpeed) * factor; nothing happens if that speed is already reached. Outside noclip, a step
// above accelCapSpeed whose new horizontal heading falls below accelCapDot against the smoothed
// velocity is cut to accelCapSpeed.
void accelerate(PlayerState& state, const Pml& pml, const MoveParams& params, const Vec3& wishDir,
                float wishSpeed, float factor) {
    const float add = wishSpeed - dot(state.velocity, wishDir);
    if (add <= 0.0f) return;
    float amount = std::min(pml.frametime * std::max(wishSpeed, params.stopSpeed) * factor, add);
    if (state.pmType != PmType::Noclip && amount > params.accelCapSpeed) {
        const float sx = state.smoothedVelocity[0];
        const float sy = state.smoothedVelocity[1];
        // A near-zero smoothed velocity has no heading to compare against, so the cap is skipped.
        if (sx * sx + sy * sy >= 0.0001f) {
            const Vec3 next = normalized({state.velocity[0] + wishDir[0] * amount,
                                         state.velocity[1] + wishDir[1] * amount, 0.0f});
            const Vec3 smooth = normalized({sx, sy, 0.0f});
            if (dot(next, smooth) < params.accelCapDot) amount = params.accelCapSpeed;
        }
    }
    for (size_t i = 0; i < 3; ++i) state.velocity[i] += wishDir[i] * amount;
}

// Traces the box from 0.25 above to 0.25 below the origin. A start inside solid is retried from
// 0.001 lower, and if it still starts in solid the player leaves the ground. No hit, moving away
// from the plane, or a slope with normal z below 0.7 also leaves the ground.
void groundTrace(const CollisionWorld& world, PlayerState& state, Pml& pml) {
    const Vec3 start = {state.origin[0], state.origin[1], state.origin[2] + 0.25f};
    const Vec3 end = {state.origin[0], state.origin[1], state.origin[2] - 0.25f};
    TraceResult result = trace(world, pml, start, end, pml.mins, pml.maxs);
    if (result.allSolid && !unstick(world, state, pml, result)) {
        leaveGround(state, pml);
        clearJump(state);
        return;
    }
    if (result.startSolid) {
        const Vec3 lower = {state.origin[0], state.origin[1], state.origin[2] - 0.001f};
        result = trace(world, pml, lower, end, pml.mins, pml.maxs);
        if (result.startSolid) {
            leaveGround(state, pml);
            return;
        }
    }
    pml.groundResult = result;
    if (result.fraction == 1.0f) {
        leaveGround(state, pml);
        return;
    }
    // Rising more than 10 units per second off the plane counts as a launch, not as ground
    // contact.
    if (state.velocity[2] > 0.0f && dot(state.velocity, result.normal) > 10.0f) {
        leaveGround(state, pml);
        return;
    }
    // A steep surface stays a ground plane for clipping but is not walkable, and it ends the jump
    // state.
    if (result.normal[2] < 0.7f) {
        pml.groundPlane = true;
        pml.walking = false;
        state.onGround = false;
        clearJump(state);
        return;
    }
    pml.walking = true;
    pml.groundPlane = true;
    // land runs only on the change from air to ground, using pml's previous origin and vertical
    // velocity.
    if (!state.onGround) land(state, pml);
    state.onGround = true;
}

// A jump needs a fresh press (not held last frame), the standing stance at standing view height,
// no mantle, and at least 500 ms since the last jump.
bool checkJump(PlayerState& state, Pml& pml, const PlayerInput& input, const MoveParams& params) {
    const bool wasHeld = state.jumpHeld;
    state.jumpHeld = input.jump;
    if (!input.jump || wasHeld || state.mantling || state.stance != Stance::Standing ||
        state.targetViewHeight != kStandingViewHeight || state.commandTime - state.jumpTime <= 499) {
        return false;
    }
    // The previous jump's slowdown is read before this jump resets it.
    const bool previousJump = state.jumped && state.pmTime <= 1800;
    const int32_t previousPmTime = state.pmTime;

    pml.walking = false;
    pml.groundPlane = false;
    state.onGround = false;
    state.jumpTime = state.commandTime;
    state.jumpStartHeight = state.origin[2];
    state.pmTime = 0;
    state.jumped = true;

    // The launch speed is sqrt(2gh). For example, jumpHeight 39 at gravity 800 gives about 249.8.
    // A repeat jump inside the previous slowdown divides v² by that slowdown's scale.
    float v2 = 2.0f * params.jumpHeight * pml.gravity;
    if (previousJump) v2 /= jumpSlowdownScale(previousPmTime, params.jumpSlowdown);
    const float up = std::sqrt(std::max(v2, 0.0f));

    const uint32_t flags = pml.groundResult.surfaceFlags;
    if (!state.onLadder) {
        state.velocity[2] = up;
        if (!(flags & 0x2000) && surfaceType(flags) != 0) addPlayerEvent(state, kEventJump + surfaceType(flags), 0);
    } else {
        addPlayerEvent(state, kEventJump + kSurfaceWood, 0);
        state.velocity[2] = up * 0.75f;
        const float yaw = input.yaw * kDegToRad;
        Vec3 dir = {std::cos(yaw), std::sin(yaw), 0.0f};
        // When facing into the ladder, the direction is reflected off the ladder plane so the jump
        // pushes away from it.
        const float into = dot(dir, state.ladderNormal);
        if (into < 0.0f) {
            for (size_t i = 0; i < 3; ++i) dir[i] -= 2.0f * into * state.ladderNormal[i];
            dir = normalized(dir);
        }
        state.velocity[0] = dir[0] * params.ladderJumpSpeed;
        state.velocity[1] = dir[1] * params.ladderJumpSpeed;
        state.onLadder = false;
    }
    state.aimSpread = std::min(state.aimSpread + params.jumpSpreadAdd, 255.0f);
    return true;
}

void walkMove(const CollisionWorld& world, PlayerState& state, Pml& pml, const PlayerInput& input, float forward,
              float right, const MoveParams& params) {
    // The first walk frame after a jump (pmTime 0) starts the slowdown window. A jump that rose 18
    // units or more gets 1200 ms, any other 1800 ms, and with jumpSlowdown the velocity shrinks to
    // 50% or 65%. A pmTime above 1800 ends the jump.
    if (state.jumped) {
        if (state.pmTime > 1800) {
            clearJump(state);
            if (params.jumpSlowdown) {
                for (float& v : state.velocity) v *= 0.65f;
            }
        } else if (state.pmTime == 0) {
            const bool high = state.origin[2] - state.jumpStartHeight >= 18.0f;
            state.pmTime = high ? 1200 : 1800;
            if (params.jumpSlowdown) {
                const float scale = high ? 0.5f : 0.65f;
                for (float& v : state.velocity) v *= scale;
            }
        }
    }
    friction(state, pml, params);

    const float f = forward;
    const float r = right;
    float wishSpeed = 0.0f;
    if (f != 0.0f || r != 0.0f) {
        // The backward and strafe scales shrink each axis before the diagonal normalisation, so
        // the slowest contributing direction limits the speed.
        const float most = std::max(std::fabs(f) * (f < 0.0f ? params.backwardScale : 1.0f),
                                    std::fabs(r) * params.strafeScale);
        wishSpeed = most * float(params.speed) / std::sqrt(f * f + r * r);
    }
    wishSpeed *= slowFactor(state);
    if (state.pmType == PmType::Noclip || state.pmType == PmType::Ufo) {
        wishSpeed *= flightFactor(state);
    } else {
        wishSpeed *= stanceSpeedFactor(state);
    }
    // speedScale applies only when positive; 0 or a negative value leaves the speed as it is.
    if (params.speedScale > 0.0f) wishSpeed *= params.speedScale;
    if (params.walkSlow) wishSpeed *= 0.4f;

    const float yaw = input.yaw * kDegToRad;
    const Vec3& normal = pml.groundResult.normal;
    // Forward and right are projected onto the ground plane so that walking follows slopes.
    const Vec3 forwardVector = normalized(clipVelocity({std::cos(yaw), std::sin(yaw), 0.0f}, normal));
    const Vec3 rightVector = normalized(clipVelocity({std::sin(yaw), -std::cos(yaw), 0.0f}, normal));
    Vec3 wish{};
    for (size_t i = 0; i < 3; ++i) wish[i] = f * forwardVector[i] + r * rightVector[i];
    wishSpeed *= length(wish);
    const Vec3 wishDir = normalized(wish);

    const uint32_t flags = pml.groundResult.surfaceFlags;
    // Slick ground (flag 0x2) or knockback accelerates at factor 1 and keeps gravity. Otherwise
    // the stance sets the factor, quartered while a landing slowdown lasts.
    const bool slick = (flags & 0x2) || state.knockbackActive;
    float factor = slick                               ? 1.0f
                   : state.stance == Stance::Prone     ? 19.0f
                   : state.stance == Stance::Crouching ? 12.0f
                                                       : 9.0f;
    if (state.landingSlowdown) factor *= 0.25f;
    accelerate(state, pml, params, wishDir, wishSpeed, factor);
    if (slick) state.velocity[2] -= pml.gravity * pml.frametime;

    // Clipping to the ground plane loses speed on slopes. When the clipped velocity still points
    // the same way, it is rescaled to the speed from before clipping.
    const float before = length(state.velocity);
    const Vec3 old = state.velocity;
    state.velocity = clipVelocity(state.velocity, normal);
    if (dot(state.velocity, old) > 0.0f) {
        const Vec3 dir = normalized(state.velocity);
        for (size_t i = 0; i < 3; ++i) state.velocity[i] = dir[i] * before;
    }
    // Only horizontal motion triggers the step-slide move.
    if (state.velocity[0] != 0.0f || state.velocity[1] != 0.0f) stepSlideMove(world, state, pml, false, params);
}

void airMove(const CollisionWorld& world, PlayerState& state, Pml& pml, float forward, float right,
             const Vec3& forwardVector, const Vec3& rightVector, const MoveParams& params) {
    friction(state, pml, params);
    float wishSpeed = commandScale(forward, right, params) * slowFactor(state);
    if (state.pmType == PmType::Noclip || state.pmType == PmType::Ufo) wishSpeed *= flightFactor(state);
    Vec3 wish{};
    for (size_t i = 0; i < 3; ++i) wish[i] = forward * forwardVector[i] + right * rightVector[i];
    wishSpeed *= length(wish);
    accelerate(state, pml, params, normalized(wish), wishSpeed, 1.0f);
    // On a non-walkable ground plane, the velocity is clipped against it so the player slides
    // along the slope.
    if (pml.groundPlane) state.velocity = clipVelocity(state.velocity, pml.groundResult.normal);
    stepSlideMove(world, state, pml, true, params);
}

// The bob cycle advances through 0..255 in proportion to the horizontal speed over the expected
// speed for the stance and direction, times a cadence. On ground, a footstep fires when the cycle
// crosses 64 or 192, which gives two steps per cycle.
void footsteps(PlayerState& state, const Pml& pml, float forward, float right, const MoveParams& params) {
    const float h = std::sqrt(state.velocity[0] * state.velocity[0] + state.velocity[1] * state.velocity[1]);
    // Below bobMinSpeed the cycle holds its value; it resets to 0 only under 1 unit per second.
    if (h < params.bobMinSpeed) {
        if (h < 1.0f) state.bobCycle = 0;
        return;
    }
    float v = float(params.speed);
    // The sideways factor applies 75% of the strafe scale; for example, a strafeScale of 0.8 gives
    // 0.85.
    const float sideways = 1.0f + 0.75f * (params.strafeScale - 1.0f);
    if (forward != 0.0f && right != 0.0f) {
        v *= (sideways + 1.0f) / 2.0f;
        if (forward < 0.0f) v *= (params.backwardScale + 1.0f) / 2.0f;
    } else if (forward != 0.0f) {
        if (forward < 0.0f) v *= params.backwardScale;
    } else if (right != 0.0f) {
        v *= sideways;
    }
    const bool slow = state.leanFraction != 0.0f || state.adsSlow;
    if (slow) v *= 0.4f;
    float cadence = slow ? 0.24f : 0.25f;
    if (state.stance == Stance::Prone) {
        v *= blendingToProne(state) ? proneFactor(state) : 0.15f;
    } else if (state.stance == Stance::Crouching) {
        v *= risingFromProne(state) ? risingFactor(state) : 0.65f;
        cadence = slow ? 0.315f : 0.34f;
    } else if (state.movingBackward) {
        cadence = slow ? 0.325f : 0.36f;
    } else {
        cadence = slow ? 0.305f : 0.335f;
    }
    // A zero or NaN expected speed stops here instead of dividing by it.
    if (!(v > 0.0f)) return;
    const int32_t old = state.bobCycle;
    // Only the cycle's position in 256 counts; a huge or endless advance stays defined.
    const float advance = h / v * cadence * float(pml.msec);
    state.bobCycle = (old + (std::isfinite(advance) ? int32_t(std::fmod(advance, 256.0f)) : 0)) & 255;
    if (!(pml.walking || pml.groundPlane)) return;
    // Bit 7 of the cycle plus 64 flips only when the cycle crosses 64 or 192.
    if ((((old + 64) ^ (state.bobCycle + 64)) & 128) == 0) return;
    if (!footstepAllowed(state, h, params)) return;
    addFootstepEvent(state, pml);
}

// The event is the surface type offset into the prone, walk or run step range. Surfaces with flag
// 0x2000 or type 0 give no event.
void addFootstepEvent(PlayerState& state, const Pml& pml) {
    const uint32_t flags = pml.groundResult.surfaceFlags;
    const int32_t type = surfaceType(flags);
    if ((flags & 0x2000) || type == 0) return;
    const bool slow = state.leanFraction != 0.0f || state.adsSlow;
    addPlayerEvent(state,
                   type + (state.stance == Stance::Prone ? kEventProneStep
                           : slow                        ? kEventWalkStep
                                                         : kEventRunStep),
                   0);
}

// A foliage event fires when a shrunk box at the origin starts inside mask 0x2 and the interval
// has passed. The interval goes from foliageSlowInterval at foliageMinSpeed to foliageFastInterval
// at foliageMaxSpeed. For example, with min 50 and max 150, a speed of 100 uses the midpoint.
void foliage(const CollisionWorld& world, PlayerState& state, Pml& pml, const MoveParams& params) {
    const float h = std::sqrt(state.velocity[0] * state.velocity[0] + state.velocity[1] * state.velocity[1]);
    if (h < params.foliageMinSpeed) {
        // Staying slow for foliageReset ms clears the timer, so the next pass fires at once.
        if (state.commandTime - state.foliageTime >= params.foliageReset) state.foliageTime = 0;
        return;
    }
    const float range = params.foliageMaxSpeed - params.foliageMinSpeed;
    float fraction = range > 0.0f ? std::min((h - params.foliageMinSpeed) / range, 1.0f) : 1.0f;
    if (!(fraction >= 0.0f)) fraction = 1.0f;  // NaN from a NaN speed or endless settings
    const int64_t interval =
        params.foliageSlowInterval +
        int64_t(float(params.foliageFastInterval - params.foliageSlowInterval) * fraction);
    if (state.foliageTime + interval >= state.commandTime) return;
    // The box is 75% as wide and reaches only 90% of its normal top.
    const Vec3 mins = {pml.mins[0] * 0.75f, pml.mins[1] * 0.75f, pml.mins[2]};
    const Vec3 maxs = {pml.maxs[0] * 0.75f, pml.maxs[1] * 0.75f, pml.maxs[2] * 0.9f};
    const TraceResult r = world.trace(state.origin, state.origin, mins, maxs, 0x2, pml.passEntity, false, false);
    if (r.startSolid) {
        addPlayerEvent(state, kEventFoliage, 0);
        state.foliageTime = state.commandTime;
    }
}

// A pmTime of 0 means no timer and is left alone. When the timer runs out, it clamps to 0 and the
// jump, knockback and landing slowdown end together.
void countDownPmTime(PlayerState& state, int32_t msec) {
    if (state.pmTime == 0) return;
    state.pmTime -= msec;
    if (state.pmTime <= 0) {
        state.pmTime = 0;
        state.jumped = false;
        state.knockbackActive = false;
        state.landingSlowdown = false;
    }
}

}  // namespace tlm::game::pmove
