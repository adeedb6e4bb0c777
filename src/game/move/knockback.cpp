// Damage pushes on players and the view yaw toward a killer.

#include "game/move/player_move.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

// Turns a damage hit into a velocity push and a movement timer, and gives a whole-degree yaw that
// faces a killer. applyKnockback picks a factor from the player's stance and whether the hit is
// strong, scales hit.amount by it into k, and adds a push along the normalised direction, with k
// capped at 60. It sets pmTime only when no timer is running. lookAtKillerYaw either truncates a
// given yaw or takes atan2 of the flat offset, mapped into 0..360.
void applyKnockback(PlayerState& state, const KnockbackHit& hit, float scale) {
    const Vec3& d = hit.direction;
    // A push that is not finite is ignored whole.
    if (!std::isfinite(scale) || !std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2])) return;
    const bool hasDirection = d[0] != 0.0f || d[1] != 0.0f || d[2] != 0.0f;
    // A strong hit with no direction still goes on to the damping and the timer below.
    if (!hasDirection && !hit.strong) return;
    float factor = 0.0f;
    if (hit.strong) {
        factor = state.stance == Stance::Prone ? 0.02f : state.stance == Stance::Crouching ? 0.15f : 0.3f;
    } else {
        factor = state.stance == Stance::Prone ? 0.01f : state.stance == Stance::Crouching ? 0.025f : 0.05f;
    }
    // Example: a strong hit of 100 on a standing player gives k = 30, a push of 0.12 times scale,
    // and pmTime 2 * 30 = 60.
    const int32_t k = int32_t(float(hit.amount) * factor);
    if (k == 0) return;
    if (hasDirection) {
        // In double, so that tiny and huge directions keep their length.
        const double length = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
        const float push = scale * float(std::min(k, 60)) * 0.004f;
        Vec3 pushed = state.velocity;
        for (size_t i = 0; i < 3; ++i) pushed[i] += float(double(d[i]) / length * double(push));
        if (!std::isfinite(pushed[0]) || !std::isfinite(pushed[1]) || !std::isfinite(pushed[2])) return;
        state.velocity = pushed;
    }
    if (hit.verticalDamping) state.velocity[2] *= 0.25f;
    if (state.pmTime == 0) {
        state.pmTime = k < 25 ? 50 : 2 * std::min(k, 60);
        state.knockbackActive = true;
    }
}

float lookAtKillerYaw(const Vec3& from, const Vec3& killer, bool useGivenYaw, float givenYaw) {
    if (useGivenYaw) return std::trunc(givenYaw);
    const float dx = killer[0] - from[0];
    const float dy = killer[1] - from[1];
    // A killer straight above or below has no flat offset, so the yaw is 0.
    if (dx == 0.0f && dy == 0.0f) return 0.0f;
    float yaw = std::trunc(std::atan2(dy, dx) * kRadToDeg);
    if (yaw < 0.0f) yaw += 360.0f;
    return yaw;
}

}  // namespace tlm::game
