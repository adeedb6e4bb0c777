/*
 * Provides the multiplayer movement parameters and the small rules that the movement code consults
 * while a move runs. These rules cover recording events into the state's ring, whether footsteps
 * sound, when mantling or a ladder lowers the weapon, what a landing does, and how pmTime
 * stretches the jump slowdown. No function keeps state of its own. Each one reads its arguments
 * and, where it changes anything, writes only the PlayerState it is given.
 */
#include "game/move/player_move.hpp"

#include "game/move/move_events.hpp"

namespace tlm::game {

MoveParams multiplayerMoveParams() {
    MoveParams p;
    p.speed = 190;
    p.deadDecelerate = true;
    p.gravity = 800.0f;
    p.friction = 5.5f;
    p.stopSpeed = 100.0f;
    p.jumpHeight = 39.0f;
    p.ladderJumpSpeed = 128.0f;
    p.backwardScale = 0.7f;
    p.strafeScale = 0.8f;
    p.speedScale = 0.0f;
    p.walkSlow = false;
    p.jumpStepSize = 18.0f;
    p.contentsMask = 0x0281C011;
    p.passEntity = -1;
    p.mins = {-15.0f, -15.0f, 0.0f};
    p.maxs = {15.0f, 15.0f, 70.0f};
    p.moveSpreadSpeed = 11.0f;
    p.jumpSpreadAdd = 64.0f;
    p.bobMinSpeed = 10.0f;
    p.jumpSlowdown = true;
    p.fallDamageMinHeight = 256.0f;
    p.fallDamageMaxHeight = 480.0f;
    p.accelCapSpeed = 50.0f;
    p.accelCapDot = 0.0f;
    p.foliageMinSpeed = 40.0f;
    p.foliageMaxSpeed = 180.0f;
    p.foliageSlowInterval = 1500;
    p.foliageFastInterval = 500;
    p.foliageReset = 500;
    p.breath = {4.5f, 1.0f, 0.0f, 4.5f};
    p.breathInRate = 4.0f;
    p.breathOutRate = 6.0f;
    p.spectatorFly = false;
    p.proneChecks = true;
    p.footstepRules = true;
    p.footstepMinSpeed = 0.0f;
    p.proneYawRange = 85.0f;
    p.spectatorSpeed = 400.0f;
    p.spectatorSpeedScale = 2.0f;
    return p;
}

// Event 0 is ignored. The slot is eventSequence modulo 4, so the fifth event overwrites the first;
// with sequence 6 the event goes to slot 2. Events keep only their low 8 bits and parameters their
// low 16.
void addPlayerEvent(PlayerState& state, int32_t event, int32_t parm) {
    if (event == 0) return;
    const uint32_t slot = state.eventSequence & 3;
    state.events[slot] = event & 0xFF;
    state.eventParms[slot] = parm & 0xFFFF;
    ++state.eventSequence;
}

// With the rules on, crouching or prone view heights and aim slowing silence footsteps; otherwise
// the speed must reach footstepMinSpeed.
bool footstepAllowed(const PlayerState& state, float speed, const MoveParams& params) {
    if (!params.footstepRules) return true;
    if (state.targetViewHeight == kProneViewHeight || state.targetViewHeight == kCrouchingViewHeight || state.adsSlow)
        return false;
    return speed >= params.footstepMinSpeed;
}

bool mantleLowersWeapon(const PlayerState& state) {
    return state.mantling && state.mantleTransition != 5 && state.mantleTransition != 6;
}

bool moveLowersWeapon(const PlayerState& state, bool other) {
    return mantleLowersWeapon(state) || state.onLadder || other;
}

// Example with minHeight 256 and maxHeight 480: a fall of 368 gives (112/224)*100 = 50 percent.
// That is at least 43, so pmTime is 2000, and at least 29, so velocityScale is 0.2. The view dip
// steps are 1+356/26 ≈ 14.7, which is 6 or more, so the dip is 24.
LandingOutcome landingOutcome(float fallHeight, uint32_t surfaceFlags, bool noDamage, float minHeight,
                              float maxHeight) {
    LandingOutcome out;
    if (fallHeight > minHeight && !(surfaceFlags & 0x1) && !noDamage) {
        if (fallHeight >= maxHeight) {
            out.percent = 100;
        } else {
            const float fraction = (fallHeight - minHeight) / (maxHeight - minHeight) * 100.0f;
            out.percent = fraction <= 0.0f ? 0 : fraction >= 100.0f ? 100 : int32_t(fraction);
        }
    }
    // Each 26 units past 12 adds one 4-unit dip step, capped at 24. A fall of 20 gives 1.31 steps,
    // a dip of 4, and a plain landing event with parameter 4.
    if (fallHeight > 12.0f) {
        const float steps = 1.0f + (fallHeight - 12.0f) / 26.0f;
        out.viewDip = steps >= 6.0f ? 24 : int32_t(steps) * 4;
    }
    // Flag 0x2000 forces surface 0; otherwise the type comes from bits 20..24, as surfaceType
    // reads it.
    const int32_t surface = (surfaceFlags & 0x2000) ? 0 : int32_t((surfaceFlags >> 20) & 0x1F);
    if (out.percent > 0) {
        if (!(surfaceFlags & 0x2) && out.percent != 100) {
            // A fall of 20 percent gives pmTime 20*35+500 = 1200 and velocityScale 0.5-0.21 =
            // 0.29. A 100 percent fall, or flag 0x2, skips the slowdown and keeps 0.67.
            out.pmTime = out.percent < 43 ? out.percent * 35 + 500 : 2000;
            out.velocityScale = out.percent < 29 ? 0.5f - 0.0105f * float(out.percent) : 0.2f;
            out.slowdown = true;
        } else {
            out.velocityScale = 0.67f;
        }
        out.event = kEventLandDamage + surface;
        out.eventParm = out.percent;
    } else if (fallHeight < 4.0f) {
        // Too small to notice.
    } else if (fallHeight < 8.0f) {
        if (surface != 0) out.event = kEventWalkStep + surface;
    } else if (fallHeight < 12.0f) {
        if (surface != 0) out.event = kEventRunStep + surface;
    } else {
        out.event = kEventLand + surface;
        out.eventParm = out.viewDip;
        out.velocityScale = 0.67f;
    }
    return out;
}

// The scale grows linearly from 1 at pmTime 0 to 2.5 at 1700 and stays there; pmTime 850 gives
// 1.75.
float jumpSlowdownScale(int32_t pmTime, bool enabled) {
    if (!enabled) return 1.0f;
    if (pmTime < 1700) return 1.0f + float(pmTime) * 1.5f / 1700.0f;
    return 2.5f;
}

}  // namespace tlm::game
