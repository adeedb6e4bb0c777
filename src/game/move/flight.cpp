// Flying: the spectator glide, noclip and ufo.

#include "game/move/move_internal.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game::pmove {

namespace {

// Scales the velocity to the speed left after the drop; zero below 1 unit per second.
void slowDown(Vec3& velocity, float drop) {
    // Below 1 unit per second the velocity is zeroed outright instead of creeping; otherwise it
    // scales to max(speed - drop, 0) / speed.
    const float speed = length(velocity);
    if (speed < 1.0f) {
        velocity = {};
        return;
    }
    const float scale = std::max(speed - drop, 0.0f) / speed;
    for (float& v : velocity) v *= scale;
}

}  // namespace

// Backward intent is sticky: moving back sets it, moving forward or sideways clears it, and no
// movement input keeps it unchanged.
void updateMovingBackward(PlayerState& state, float forward, float right) {
    if (forward < 0.0f) {
        state.movingBackward = true;
    } else if (forward > 0.0f || right != 0.0f) {
        state.movingBackward = false;
    }
}

// Spectators always stand at view height 60 and lose 5 times their speed per second. They
// accelerate at factor 8 toward where they look, with lean right and lean left rising and sinking.
void spectatorFly(const CollisionWorld& world, PlayerState& state, Pml& pml, const PlayerInput& input,
                  float forward, float right, const MoveParams& params) {
    leaveLadder(state);
    state.stance = Stance::Standing;
    state.targetViewHeight = kStandingViewHeight;
    state.currentViewHeight = 60.0f;
    // For example, a frametime of 0.05 drops 25% of the speed each frame.
    slowDown(state.velocity, length(state.velocity) * 5.0f * pml.frametime);

    const float m = params.spectatorSpeed * params.spectatorSpeedScale;
    float n = 0.0f;
    if (forward != 0.0f || right != 0.0f) {
        // n keeps a diagonal move as fast as a straight one. ahead and side are orthogonal unit
        // vectors, so the wish length below is n * sqrt(forward² + right²) = max(|forward|,
        // |right|) * m.
        n = std::max(std::fabs(forward), std::fabs(right)) * m / std::sqrt(forward * forward + right * right);
    }
    const float p = input.pitch * kDegToRad;
    const float y = input.yaw * kDegToRad;
    const Vec3 ahead = {std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), -std::sin(p)};
    const Vec3 side = {std::sin(y), -std::cos(y), 0.0f};
    Vec3 wish{};
    for (size_t i = 0; i < 3; ++i) wish[i] = n * (forward * ahead[i] + right * side[i]);
    // 127 / 16129 is exactly 1 / 127, so each lean key adds m / 127 to the vertical wish.
    const float rise = m * 127.0f / 16129.0f;
    if (input.leanRight) wish[2] += rise;
    if (input.leanLeft) wish[2] -= rise;
    // A zero wish normalises to zero with speed 0, so accelerate adds nothing.
    accelerate(state, pml, params, normalized(wish), length(wish), 8.0f);
    slideMove(world, state, pml, false);
}

// Lean keys act as up and down here. Velocity goes straight into the origin with no collision, and
// pmTime counts down. Ufo uses 6 times the walk speed with yaw-only directions; noclip uses 3
// times and also follows the pitch.
void flyMove(const CollisionWorld& world, PlayerState& state, Pml& pml, const PlayerInput& input, float forward,
             float right, const MoveParams& params) {
    const bool ufo = state.pmType == PmType::Ufo;
    updateMovingBackward(state, forward, right);
    updateLean(world, state, input, pml.msec);
    leaveLadder(state);
    updateAds(state, input, forward, right);
    state.targetViewHeight = kStandingViewHeight;

    const float up = (input.leanRight ? 1.0f : 0.0f) - (input.leanLeft ? 1.0f : 0.0f);
    // A ufo with no input keeps its velocity; in every other case friction applies at 1.5 times
    // normal.
    if (!(ufo && forward == 0.0f && right == 0.0f && up == 0.0f)) {
        const float speed = length(state.velocity);
        slowDown(state.velocity, pml.frametime * std::max(speed, params.stopSpeed) * params.friction * 1.5f);
    }

    float wishSpeed = 0.0f;
    if (forward != 0.0f || right != 0.0f || up != 0.0f) {
        const float most = std::max({std::fabs(forward), std::fabs(right), std::fabs(up)});
        // This is the same diagonal normalisation as commandScale, with the vertical input
        // included.
        wishSpeed = most * float(params.speed) / std::sqrt(forward * forward + right * right + up * up);
    }
    wishSpeed *= ufo ? 6.0f : 3.0f;
    if (slowed(state)) wishSpeed *= 0.4f;

    const float p = input.pitch * kDegToRad;
    const float y = input.yaw * kDegToRad;
    Vec3 wish{};
    if (ufo) {
        wish = {forward * std::cos(y) + right * std::sin(y), forward * std::sin(y) - right * std::cos(y), up};
    } else {
        const Vec3 ahead = {std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), -std::sin(p)};
        const Vec3 side = {std::sin(y), -std::cos(y), 0.0f};
        const Vec3 top = {std::sin(p) * std::cos(y), std::sin(p) * std::sin(y), std::cos(p)};
        for (size_t i = 0; i < 3; ++i) wish[i] = forward * ahead[i] + right * side[i] + up * top[i];
    }
    accelerate(state, pml, params, normalized(wish), wishSpeed * length(wish), 9.0f);
    // The origin moves without a trace, so it passes straight through geometry.
    for (size_t i = 0; i < 3; ++i) state.origin[i] += state.velocity[i] * pml.frametime;
    countDownPmTime(state, pml.msec);
}

}  // namespace tlm::game::pmove
