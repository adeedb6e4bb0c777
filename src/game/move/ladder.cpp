// Ladders: attaching, climbing and the climbing sounds.

#include "game/move/move_internal.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game::pmove {

namespace {

// Attaches the player to ladder surfaces, moves them along one and plays climbing steps.
// ladderCheck sweeps a shrunk probe box forward, or into the stored ladder normal while climbing
// in the air. It stores the hit normal and sets onLadder only when a second sweep straight into
// that surface also finds ladder. ladderMove uses that normal to split input into a climb part and
// a sideways part and to keep airborne velocity on the ladder plane. ladderSounds advances
// bobCycle by vertical speed and emits a step event when the cycle passes 64 or 192.
constexpr uint32_t kLadderSurface = 0x8;

struct ProbeBox {
    Vec3 mins;
    Vec3 maxs;
};

// The player box shrunk by 6 on each side, starting 8 above the origin.
ProbeBox ladderProbe(const Pml& pml) {
    // The bottom is fixed at 8 whatever mins[2] is, and the top is at least 8, so the box never
    // turns inside out.
    return {{pml.mins[0] + 6.0f, pml.mins[1] + 6.0f, 8.0f},
            {pml.maxs[0] - 6.0f, pml.maxs[1] - 6.0f, std::max(pml.maxs[2], 8.0f)}};
}

// Sweeps the probe box from the origin along a direction.
TraceResult sweepProbe(const CollisionWorld& world, const PlayerState& state, Pml& pml, const Vec3& dir,
                       float distance) {
    const ProbeBox box = ladderProbe(pml);
    return trace(world, pml, state.origin, along(state.origin, dir, distance), box.mins, box.maxs);
}

// A sweep counts only when it was blocked and the blocking surface carries the ladder bit.
bool hitsLadder(const TraceResult& r) { return r.fraction < 1.0f && (r.surfaceFlags & kLadderSurface); }

}  // namespace

void ladderCheck(const CollisionWorld& world, PlayerState& state, Pml& pml, const PlayerInput& input, float forward,
                 const Vec3& flatForward) {
    // Being on the ground clears the latch, so a grounded player can attach again.
    if (pml.walking) state.ladderLatch = false;
    const float distance = pml.walking ? 8.0f : 30.0f;

    // While a landing slowdown or knockback timer runs, a player not already on a ladder cannot
    // attach.
    if (state.pmTime != 0 && !state.onLadder && (state.landingSlowdown || state.knockbackActive)) {
        state.onLadder = false;
    } else if (input.dead) {
        state.onGround = false;
        pml.walking = false;
        leaveLadder(state);
    } else if (state.ladderLatch || state.targetViewHeight == kProneViewHeight ||
               state.commandTime - state.jumpTime <= 299) {
        leaveLadder(state);
    } else {
        Vec3 dir = flatForward;
        // While climbing in the air, the probe goes into the ladder rather than along the view, so
        // turning does not drop the player.
        if (state.onLadder && !pml.walking) {
            dir = {-state.ladderNormal[0], -state.ladderNormal[1], -state.ladderNormal[2]};
        }
        const TraceResult r = sweepProbe(world, state, pml, dir, distance);
        // On the ground, forward input must be positive; the negated test also rejects NaN.
        if (!hitsLadder(r) || (pml.walking && !(forward > 0.0f))) {
            leaveLadder(state);
        } else if (!state.onLadder) {
            state.ladderNormal = r.normal;
            const Vec3 back = {-r.normal[0], -r.normal[1], -r.normal[2]};
            // The normal is kept even when this confirming sweep fails.
            if (hitsLadder(sweepProbe(world, state, pml, back, distance))) state.onLadder = true;
        }
    }
    // The timer counts down on every branch.
    countDownPmTime(state, pml.msec);
}

void ladderMove(const CollisionWorld& world, PlayerState& state, Pml& pml, const PlayerInput& input, float forward,
                float right, const Vec3& flatRight, const MoveParams& params) {
    float scale = commandScale(forward, right, params);
    if (slowed(state)) scale *= 0.4f;
    if (state.pmType == PmType::Noclip) scale *= 3.0f;
    if (state.pmType == PmType::Ufo) scale *= 6.0f;

    const Vec3& n = state.ladderNormal;
    const float into = dot(flatRight, n);
    // flatRight with its part along the ladder normal removed, so side input slides along the
    // ladder face.
    const Vec3 sideways = {flatRight[0] - n[0] * into, flatRight[1] - n[1] * into, flatRight[2] - n[2] * into};

    Vec3 wish{};
    if (forward != 0.0f) {
        // Looking down climbs down.
        const float climb = std::clamp((0.25f - std::sin(input.pitch * kDegToRad)) * 2.5f, -1.0f, 1.0f);
        wish[2] = climb * forward * scale * 0.5f;
    }
    if (right != 0.0f) {
        for (size_t i = 0; i < 3; ++i) wish[i] += right * scale * 0.2f * sideways[i];
    }
    accelerate(state, pml, params, normalized(wish), length(wish), 9.0f);

    Vec3& vel = state.velocity;
    // Without forward input, vertical speed decays toward zero by gravity times frametime and
    // never changes sign.
    if (forward == 0.0f) {
        const float fall = pml.gravity * pml.frametime;
        vel[2] = vel[2] > 0.0f ? std::max(vel[2] - fall, 0.0f) : std::min(vel[2] + fall, 0.0f);
    }
    if (right == 0.0f) {
        const Vec3 side = normalized({sideways[0], sideways[1], 0.0f});
        const float s = vel[0] * side[0] + vel[1] * side[1];
        float loss = s;
        // Without side input, side speed loses 16 * frametime of itself, at least 1 unit, or all
        // of it once frametime reaches 1/16. Example: at frametime 0.05 and s = 20, loss is 16.
        if (16.0f * pml.frametime * std::fabs(s) < std::fabs(s)) {
            loss = 16.0f * pml.frametime * s;
            if (std::fabs(loss) < 1.0f) loss = std::copysign(1.0f, s);
        }
        vel[0] -= side[0] * loss;
        vel[1] -= side[1] * loss;
    }
    // In the air, speed toward or away from the ladder is removed. When vertical speed is at least
    // the horizontal speed, a push of 50 into the ladder is added.
    if (!pml.walking) {
        const Vec3 flatNormal = normalized({n[0], n[1], 0.0f});
        const float off = vel[0] * flatNormal[0] + vel[1] * flatNormal[1];
        vel[0] -= flatNormal[0] * off;
        vel[1] -= flatNormal[1] * off;
        if (std::fabs(vel[2]) >= std::sqrt(vel[0] * vel[0] + vel[1] * vel[1])) {
            vel[0] -= n[0] * 50.0f;
            vel[1] -= n[1] * 50.0f;
        }
    }
    stepSlideMove(world, state, pml, false, params);
}

void ladderSounds(const CollisionWorld& world, PlayerState& state, const Pml& pml) {
    // No climbing steps within 300 ms after a jump.
    if (state.commandTime - state.jumpTime < 300) return;
    const float rate = slowed(state) ? 0.009186352f : 0.0047244094f;
    const int32_t before = state.bobCycle;
    state.bobCycle = (before + int32_t(state.velocity[2] * rate * float(pml.msec))) & 255;
    // This bit of cycle + 64 is set for cycles 64..191, so it flips when the cycle passes 64 or
    // 192.
    if ((((before + 64) ^ (state.bobCycle + 64)) & 128) == 0) return;

    const ProbeBox box = ladderProbe(pml);
    const Vec3 end = along(state.origin, state.ladderNormal, -31.0f);
    const uint32_t mask = pml.contentsMask & ~(kStuckContents | 0x00010000u);
    // Traces 31 units straight back into the ladder to find the surface being climbed.
    const TraceResult r = world.trace(state.origin, end, box.mins, box.maxs, mask, pml.passEntity, false, false);
    const int32_t type = surfaceType(r.surfaceFlags);
    // Falls back to the wood step when nothing is hit, the type is 0, or flag 0x2000 is set.
    if (r.fraction < 1.0f && type != 0 && !(r.surfaceFlags & 0x2000)) {
        addPlayerEvent(state, kEventRunStep + type, 0);
    } else {
        addPlayerEvent(state, kEventRunStep + kSurfaceWood, 0);
    }
}

}  // namespace tlm::game::pmove
