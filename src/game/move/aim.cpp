// Leaning, aiming down the sights, holding breath and the hip spread.

#include "game/move/move_internal.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game::pmove {

// The lean moves toward the held side at limit per 350 ms and returns at limit per 280 ms. A box
// trace from the eye then shortens it to keep the eye out of walls. Leaning needs ground (or
// view-only), a pmType up to Ufo, and no freeze, death or lean ban. Holding both lean keys counts
// as neither.
void updateLean(const CollisionWorld& world, PlayerState& state, const PlayerInput& input, int32_t msec) {
    int direction = 0;
    if ((state.pmType == PmType::ViewOnly || state.onGround) && state.pmType <= PmType::Ufo && !input.frozen &&
        !input.noLean && !input.dead) {
        if (input.leanRight && !input.leanLeft) direction = 1;
        if (input.leanLeft && !input.leanRight) direction = -1;
    }
    // Being prone and nearly down (view height at most 11) halves the limit from 0.5 to 0.25.
    const float limit = (state.currentViewHeight <= 11.0f && state.targetViewHeight == kProneViewHeight) ? 0.25f : 0.5f;
    float f = state.leanFraction;
    if (direction != 0) {
        const float side = float(direction) * limit;
        // For example, with limit 0.5 and msec 50, each frame adds about 0.071, so a full lean
        // takes 7 frames. The clamp also pulls a lean back inside a smaller new limit, such as
        // after going prone.
        if (direction > 0 ? f < side : f > side) f += float(direction) * limit * float(msec) / 350.0f;
        f = std::clamp(f, -limit, limit);
    } else {
        const float back = limit * float(msec) / 280.0f;
        if (f > 0.0f) {
            f -= back;
        } else if (f < 0.0f) {
            f += back;
        }
        // Crossing zero during the return snaps the lean to exactly 0 instead of overshooting to
        // the other side.
        if (f == 0.0f || (f < 0.0f) != (state.leanFraction < 0.0f)) {
            state.leanFraction = 0.0f;
            return;
        }
    }
    state.leanFraction = f;
    if (f == 0.0f) return;

    // Keep the eye out of walls.
    const Vec3 eye = {state.origin[0], state.origin[1], state.origin[2] + state.currentViewHeight};
    const Vec3 offset = leanOffset(f, input.yaw);
    const Vec3 end = {eye[0] + offset[0], eye[1] + offset[1], eye[2] + offset[2]};
    const TraceResult r = world.trace(eye, end, {-8.0f, -8.0f, -8.0f}, {8.0f, 8.0f, 8.0f}, 0x10001, -1, false, false);
    // This inverts the easing e = f(2 - |f|) of leanOffset. For example, a hit at fraction 0.75
    // gives 1 - sqrt(0.25) = 0.5: a lean of 0.5 is kept, while 0.7 is cut to 0.5 with its sign
    // kept.
    const float t = 1.0f - std::sqrt(std::max(1.0f - r.fraction, 0.0f));
    if (t < std::fabs(f)) state.leanFraction = std::copysign(t, f);
}

// adsActive is recomputed on every call, while adsHeld carries the button over from the last call.
// While prone, aiming therefore activates on a fresh press or while not moving. proneAdsLatch is
// only ever set here.
void updateAds(PlayerState& state, const PlayerInput& input, float forward, float right) {
    state.adsActive = false;
    if (input.adsButton && input.adsAllowed) {
        if (state.stance != Stance::Prone) {
            state.adsActive = true;
            state.adsHeld = true;
            // Weapon states 5 through 9 aim without slowing the player; every other state slows.
            state.adsSlow = !(input.weaponState >= 5 && input.weaponState <= 9);
        } else {
            if (!state.adsHeld || (forward == 0.0f && right == 0.0f)) {
                state.proneAdsLatch = true;
                state.adsActive = true;
            }
            state.adsHeld = true;
            state.adsSlow = false;
        }
    } else {
        state.adsHeld = input.adsButton;
        state.adsSlow = false;
    }
}

// breathTimer counts held milliseconds up to hold. On exceeding hold it jumps to hold + recover
// and drains by msec per frame, and a new hold can start only once it reaches 0. breathScale eases
// toward its target by a step proportional to the remaining gap.
void updateHoldBreath(PlayerState& state, const PlayerInput& input, const MoveParams& params, int32_t msec,
                      float seconds) {
    const BreathParams& breath = params.breath;
    const int32_t hold = int32_t(std::lround(breath.holdTime * 1000.0f));
    // A hold time that rounds below 1 ms disables breath holding and resets the breath state.
    if (hold < 1) {
        state.holdingBreath = false;
        state.breathTimer = 0;
        state.breathScale = 1.0f;
        return;
    }
    const int32_t recover = int32_t(std::lround(breath.recoveryTime * 1000.0f));
    // Holding needs an aim fraction of exactly 1, permission and the button.
    if (input.adsFraction == 1.0f && input.breathAllowed && input.breathButton) {
        if (state.breathTimer == 0) {
            state.holdingBreath = true;
            state.breathTimer = msec;
        } else if (state.holdingBreath) {
            state.breathTimer += msec;
        } else {
            // Pressing the button while still recovering only keeps draining the timer.
            state.breathTimer = std::max(state.breathTimer - msec, 0);
        }
        if (state.holdingBreath && state.breathTimer > hold) {
            // For example, hold 5000 and recover 2000 set the timer to 7000 the frame after 5000
            // is passed.
            state.breathTimer = hold + recover;
            state.holdingBreath = false;
        }
    } else {
        state.holdingBreath = false;
        state.breathTimer = std::max(state.breathTimer - msec, 0);
    }

    float target = 0.0f;
    float rate = 0.0f;
    if (state.holdingBreath) {
        // A held breath only survives at an aim fraction of 1, so this target is 0.
        target = 1.0f - input.adsFraction;
        rate = params.breathInRate;
    } else {
        // The share used runs from 1 just after exhaustion down to 0. For example, a timer of 3500
        // out of 7000 with outOfBreathScale 2 at full aim gives a target of 1.5.
        const float used = float(state.breathTimer) / float(hold + recover);
        target = 1.0f + (breath.outOfBreathScale - 1.0f) * used * input.adsFraction;
        rate = params.breathOutRate;
    }
    const float remaining = target - state.breathScale;
    const float step = seconds * rate * remaining;
    // The scale snaps to the target when the step would overshoot or the gap is within 0.001.
    if (std::fabs(remaining) <= std::fabs(step) || std::fabs(remaining) <= 0.001f) {
        state.breathScale = target;
    } else {
        state.breathScale += step;
    }
}

// aimSpread stays within 0..255 and changes by (add - decay) * 255 each frame. decay scales with
// frame time, decay rate and stance. add comes from turning, moving fast and being airborne, and
// only when not fully aimed. A decay rate of 0 leaves decay at 1, which always zeroes the spread.
void updateAimSpread(PlayerState& state, const PlayerInput& input, const Pml& pml, const MoveParams& params,
                     float forward, float right) {
    const float rate = params.hipSpreadDecayRate;
    float decay = 1.0f;
    float add = 0.0f;
    if (rate != 0.0f) {
        const float ft = pml.frametime;
        const bool grounded = state.pmType == PmType::ViewOnly || state.onGround;
        if (grounded) {
            const float stanceDecay = state.stance == Stance::Crouching ? params.hipSpreadDuckedDecay
                                      : state.stance == Stance::Prone   ? params.hipSpreadProneDecay
                                                                        : 1.0f;
            decay = ft * rate * stanceDecay;
        } else {
            decay = ft * rate * 0.5f;
        }
        if (input.adsFraction != 1.0f) {
            float m = 0.0f;
            if (params.hipSpreadTurnAdd != 0.0f && state.turnSpreadValid) {
                const float turned = std::fabs(wrap180(input.pitch - state.lastPitch)) +
                                     std::fabs(wrap180(input.yaw - state.lastYaw));
                // Dividing the degrees turned by the frame time makes this a per-second rate.
                // Multiplied by ft below, the add becomes the degrees turned times
                // hipSpreadTurnAdd / 100.
                m = params.hipSpreadTurnAdd * 0.01f * turned / ft;
            }
            if (params.hipSpreadMoveAdd != 0.0f && (forward != 0.0f || right != 0.0f)) {
                const float speed =
                    std::sqrt(state.velocity[0] * state.velocity[0] + state.velocity[1] * state.velocity[1]);
                if (speed > params.moveSpreadSpeed) m += params.hipSpreadMoveAdd;
            }
            // In the air, a constant 2.56 per second is added on top of the turning and moving
            // terms.
            add = grounded ? ft * m : ft * (m + 2.56f);
        }
    }
    state.aimSpread = std::clamp(state.aimSpread + (add - decay) * 255.0f, 0.0f, 255.0f);
}

}  // namespace tlm::game::pmove

namespace tlm::game {

// The eased lean e is 0.75 at f = 0.5 and 1 at f = 1. The eye shifts up to 20 units along the
// right vector for a positive lean and drops as the roll grows to 16 degrees.
Vec3 leanOffset(float leanFraction, float yaw) {
    if (leanFraction == 0.0f) return {};
    const float e = leanFraction * (2.0f - std::fabs(leanFraction));
    const float roll = 16.0f * e * kDegToRad;
    const float y = yaw * kDegToRad;
    return {20.0f * e * std::sin(y) * std::cos(roll), -20.0f * e * std::cos(y) * std::cos(roll),
            -20.0f * e * std::sin(roll)};
}

// This adds shotCost to the breath timer, capped at the hold time, and ends a held breath. A timer
// already at or past hold (recovering) keeps its value.
void breathOnFire(PlayerState& state, const BreathParams& breath, float adsFraction, bool holdingAllowed) {
    if (adsFraction != 1.0f || !holdingAllowed) return;
    const int32_t hold = int32_t(std::lround(breath.holdTime * 1000.0f));
    if (state.breathTimer < hold) {
        state.breathTimer = std::min(state.breathTimer + int32_t(std::lround(breath.shotCost * 1000.0f)), hold);
    }
    state.holdingBreath = false;
}

HipSpread hipSpreadOf(const MoveParams& p) {
    return {p.hipSpreadStandMin, p.hipSpreadDuckedMin, p.hipSpreadProneMin, p.hipSpreadMax,
            p.hipSpreadDuckedMax, p.hipSpreadProneMax, p.hipSpreadDecayRate, p.hipSpreadFireAdd};
}

SpreadRange hipSpreadRange(const HipSpread& spread, float viewHeight) {
    auto mix = [](float a, float b, float t) { return a * (1.0f - t) + b * t; };
    if (viewHeight <= 40.0f) {
        const float t = (viewHeight - 11.0f) / 29.0f;
        return {mix(spread.proneMin, spread.duckedMin, t), mix(spread.proneMax, spread.duckedMax, t)};
    }
    const float t = (viewHeight - 40.0f) / 20.0f;
    return {mix(spread.duckedMin, spread.standMin, t), mix(spread.duckedMax, spread.max, t)};
}

float fireSpreadDegrees(const HipSpread& spread, float viewHeight, float aimSpread, float adsFraction,
                        float adsSpread) {
    const float s = aimSpread / 255.0f;
    const SpreadRange range = hipSpreadRange(spread, viewHeight);
    // At full aim, an aimSpread of 0 gives adsSpread and 255 gives the hip maximum.
    if (adsFraction == 1.0f) return adsSpread + (range.max - adsSpread) * s;
    return range.min + (range.max - range.min) * s;
}

void addFireSpread(PlayerState& state, const HipSpread& spread, float adsFraction) {
    // No spread is added while fully aimed.
    if (adsFraction == 1.0f) return;
    state.aimSpread = std::min(state.aimSpread + spread.fireAdd * 255.0f, 255.0f);
}

}  // namespace tlm::game
