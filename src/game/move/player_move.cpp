// One player move: the input step cut into sub-steps, each running one of the four modes.

#include "game/move/mantle.hpp"
#include "game/move/move_internal.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

// Steps longer than this are cut up: 150 ms runs as 66, 66 and 18.
constexpr int32_t kMaxSubStep = 66;

// The negated test also catches NaN, not only zero and negatives. A tiny positive step such as
// 0.0004 s rounds to 0 and is raised to 1 ms.
int32_t stepMilliseconds(float seconds) {
    // A command lasts at most one second; nothing endless from a bad step length.
    if (!(seconds > 0.0f)) return 1;
    const float clamped = std::min(seconds, 1.0f);
    return std::max(int32_t(std::lround(clamped * 1000.0f)), 1);
}

float finiteOr0(float value) { return std::isfinite(value) ? value : 0.0f; }

// The velocity a move starts from (prediction copies the server's raw floats): components
// that are not finite count as 0 and the speed is held to kMaxSpeed.
void boundVelocity(Vec3& velocity) {
    // Sums in double so squaring huge float components cannot overflow to infinity. A speed of 2e6
    // scales every component by 0.5.
    double squared = 0.0;
    for (float& v : velocity) {
        v = finiteOr0(v);
        squared += double(v) * double(v);
    }
    const double speed = std::sqrt(squared);
    if (speed <= double(pmove::kMaxSpeed)) return;
    for (float& v : velocity) v = float(double(v) * (double(pmove::kMaxSpeed) / speed));
}

// True for every weapon state except 3 and 11 through 16.
bool cancelsProneAim(int32_t weaponState) {
    return weaponState != 3 && !(weaponState >= 11 && weaponState <= 16);
}

// Move axes clamped, with aiming cancelled by moving while prone.
void moveAxes(PlayerState& state, const PlayerInput& input, float& forward, float& right) {
    forward = input.frozen ? 0.0f : std::clamp(input.forward, -1.0f, 1.0f);
    right = input.frozen ? 0.0f : std::clamp(input.right, -1.0f, 1.0f);
    if (state.stance == Stance::Prone) {
        // Only a larger stick deflection than the previous sub-step's counts, so holding the stick
        // steady while prone does not keep cancelling aim.
        const bool grew = std::fabs(forward) > std::fabs(state.lastForward) ||
                          std::fabs(right) > std::fabs(state.lastRight);
        if (grew && cancelsProneAim(input.weaponState)) {
            state.proneAdsLatch = false;
            state.adsActive = false;
            addPlayerEvent(state, kEventProneAimCancelled, 0);
        } else if (!grew && !state.adsActive &&
                   (input.weaponState == 0 || input.weaponState == 1 || input.weaponState == 2 ||
                    input.weaponState == 5)) {
            state.proneAdsLatch = false;
        }
    }
    // Saved before the dead or prone-aim zeroing below, so the next comparison uses the clamped
    // input itself.
    state.lastForward = forward;
    state.lastRight = right;
    // While prone with aiming active or latched, the player cannot move at all.
    if (input.dead || (state.targetViewHeight == kProneViewHeight && (state.adsActive || state.proneAdsLatch))) {
        forward = 0.0f;
        right = 0.0f;
    }
}

// The view-only mode of a linked, frozen or intermission player.
void viewOnlyMove(const CollisionWorld& world, PlayerState& state, const pmove::Pml& pml, const PlayerInput& input,
                  float forward, float right, const MoveParams& params) {
    // Position is held, but lean, aiming, stance and breath still advance, so view animations keep
    // running.
    pmove::leaveLadder(state);
    state.velocity = {};
    state.onGround = false;
    pmove::updateLean(world, state, input, pml.msec);
    pmove::updateAds(state, input, forward, right);
    if (input.dead) {
        pmove::deadViewHeight(state, pml);
    } else {
        pmove::updateStance(world, state, input, params);
        pmove::updateViewHeight(state);
    }
    pmove::updateHoldBreath(state, input, params, pml.msec, pml.frametime);
    pmove::countDownPmTime(state, pml.msec);
}

// A prone, living player off walkable ground or where the body no longer fits.
void proneGroundCheck(const CollisionWorld& world, PlayerState& state, const pmove::Pml& pml,
                      const PlayerInput& input, const MoveParams& params) {
    if (!params.proneChecks || state.stance != Stance::Prone || input.dead) return;
    // A ground normal with z below 0.7 counts as too steep to lie on.
    if (pml.groundPlane && pml.groundResult.normal[2] < 0.7f) {
        addPlayerEvent(state, kEventStanceRefused, 0);
    } else if (!state.onGround && !proneBodyFits(world, state.origin, false, false, nullptr, params.passEntity,
                                                 state.proneYaw, 66.0f, params.maxs[0], kProneBoxHeight)) {
        addPlayerEvent(state, kEventStanceRefused, 0);
        state.proneBlocked = true;
    }
}

void normalMove(const CollisionWorld& world, PlayerState& state, pmove::Pml& pml, const PlayerInput& input,
                float forward, float right, const MoveParams& params) {
    // While mantling, the mantle move owns the position, so the ground trace and stance change
    // wait.
    if (!state.mantling) pmove::groundTrace(world, state, pml);
    proneGroundCheck(world, state, pml, input, params);
    pmove::updateLean(world, state, input, pml.msec);
    if (input.dead) {
        pmove::deadViewHeight(state, pml);
    } else {
        if (!state.mantling) pmove::updateStance(world, state, input, params);
        pmove::updateViewHeight(state);
    }

    const MantleAnims* anims = params.mantleAnims;
    // A mantle in progress returns early, skipping the walk, air and ladder moves, footsteps,
    // foliage and velocity smoothing for this sub-step.
    if (anims && anims->loaded()) {
        if (!state.mantling) pmove::mantleCheck(world, state, pml, input, *anims);
        if (state.mantling) {
            state.onGround = false;
            pmove::updateStance(world, state, input, params);
            pmove::updateViewHeight(state);
            pmove::updateAds(state, input, forward, right);
            pmove::updateHoldBreath(state, input, params, pml.msec, pml.frametime);
            pmove::mantleMove(state, *anims, pml.msec);
            return;
        }
    }

    pmove::updateAds(state, input, forward, right);
    pmove::updateHoldBreath(state, input, params, pml.msec, pml.frametime);
    pmove::updateMovingBackward(state, forward, right);
    // A dead player loses 20 units of speed each sub-step, whatever its length: 100 becomes 80,
    // and 20 or less stops.
    if (input.dead && pml.walking && params.deadDecelerate && state.pmType != PmType::Frozen) {
        const float speed = length(state.velocity);
        if (speed <= 20.0f) {
            state.velocity = {};
        } else {
            const float scale = (speed - 20.0f) / speed;
            for (float& v : state.velocity) v *= scale;
        }
    }
    // Level axes from yaw alone: yaw 0 gives forward (1,0,0) and right (0,-1,0).
    const float yaw = input.yaw * kDegToRad;
    const Vec3 flatForward = {std::cos(yaw), std::sin(yaw), 0.0f};
    const Vec3 flatRight = {std::sin(yaw), -std::cos(yaw), 0.0f};
    pmove::ladderCheck(world, state, pml, input, forward, flatForward);
    if (state.onLadder) {
        // A jump off a ladder or the ground switches to the air move in the same sub-step.
        if (pmove::checkJump(state, pml, input, params)) {
            pmove::airMove(world, state, pml, forward, right, flatForward, flatRight, params);
        } else {
            pmove::ladderMove(world, state, pml, input, forward, right, flatRight, params);
        }
    } else if (pml.walking) {
        if (pmove::checkJump(state, pml, input, params)) {
            pmove::airMove(world, state, pml, forward, right, flatForward, flatRight, params);
        } else {
            pmove::walkMove(world, state, pml, input, forward, right, params);
        }
    } else {
        pmove::airMove(world, state, pml, forward, right, flatForward, flatRight, params);
    }

    // Traced again after moving, so footsteps, ladder sounds and foliage see the new ground.
    pmove::groundTrace(world, state, pml);
    if (state.onLadder && !state.onGround) {
        pmove::ladderSounds(world, state, pml);
    } else if (state.onGround && !state.onLadder) {
        pmove::footsteps(state, pml, forward, right, params);
    }
    pmove::foliage(world, state, pml, params);
    // Moves the smoothed velocity a frametime share toward the real one: 66 ms closes 6.6 percent
    // of the gap.
    const float blend = std::min(pml.frametime, 1.0f);
    for (size_t i = 0; i < 2; ++i) {
        state.smoothedVelocity[i] += (state.velocity[i] - state.smoothedVelocity[i]) * blend;
    }
}

}  // namespace

void playerMove(const CollisionWorld& world, PlayerState& state, const PlayerInput& input, float seconds,
                const MoveParams& params) {
    // Reset once per call, before any sub-step runs.
    state.forcedStance = -1;
    int32_t left = stepMilliseconds(seconds);
    while (left > 0) {
        const int32_t msec = std::min(left, kMaxSubStep);
        left -= msec;

        // The sub-steps' msec always add up to stepMilliseconds, so commandTime advances by the
        // whole step.
        state.commandTime += msec;
        state.proneBlocked = false;
        boundVelocity(state.velocity);
        state.deltaYaw = finiteOr0(state.deltaYaw);
        // Each sub-step uses a cleaned copy of the input whose yaw includes deltaYaw. proneTurn
        // may change that copy's yaw and deltaYaw, so it is given the unmodified input yaw as
        // well.
        PlayerInput step = input;
        step.forward = finiteOr0(input.forward);
        step.right = finiteOr0(input.right);
        step.yaw = wrap360(input.yaw + state.deltaYaw);
        if (state.stance == Stance::Prone && state.pmType == PmType::Normal && !step.dead && !step.frozen) {
            pmove::proneTurn(world, state, step, input.yaw, msec, params);
        }
        if (step.frozen) state.velocity = {};

        pmove::Pml pml;
        pml.msec = msec;
        pml.frametime = float(msec) / 1000.0f;
        pml.contentsMask = params.contentsMask;
        pml.passEntity = params.passEntity;
        pml.mins = params.mins;
        pml.maxs = params.maxs;
        // The box top follows the stance at the start of the sub-step; a stance change made during
        // it applies from the next one.
        pml.maxs[2] = state.stance == Stance::Crouching ? kCrouchingBoxHeight
                      : state.stance == Stance::Prone   ? kProneBoxHeight
                                                        : params.maxs[2];
        pml.previousOriginZ = state.origin[2];
        pml.previousVelocityZ = state.velocity[2];
        pml.gravity = finiteOr0(params.gravity);
        pml.noFallDamage = step.dead;
        pml.fallDamageMinHeight = params.fallDamageMinHeight;
        pml.fallDamageMaxHeight = params.fallDamageMaxHeight;

        float forward = 0.0f;
        float right = 0.0f;
        moveAxes(state, step, forward, right);
        // Runs before lastPitch and lastYaw are overwritten, so the turn spread compares against
        // the previous sub-step's view.
        pmove::updateAimSpread(state, step, pml, params, forward, right);
        state.lastPitch = step.pitch;
        state.lastYaw = step.yaw;
        state.turnSpreadValid = true;

        // The spectatorFly parameter outranks pmType; among the rest, noclip and ufo fly,
        // view-only and frozen hold still, and everything else takes the normal move.
        if (params.spectatorFly) {
            pmove::spectatorFly(world, state, pml, step, forward, right, params);
        } else if (state.pmType == PmType::Noclip || state.pmType == PmType::Ufo) {
            pmove::flyMove(world, state, pml, step, forward, right, params);
        } else if (state.pmType == PmType::ViewOnly || state.pmType == PmType::Frozen) {
            viewOnlyMove(world, state, pml, step, forward, right, params);
        } else {
            normalMove(world, state, pml, step, forward, right, params);
        }
    }
}

}  // namespace tlm::game
