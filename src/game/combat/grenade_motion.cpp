/*
 * Flight math for grenades, all of it free of world state except gravity. It gives closed-form
 * position and velocity under a fixed 800 gravity for each motion kind, and tumble angles that
 * grow linearly from a base. It also wraps angles to 16-bit units and computes the new pitch and
 * spin after a surface touch, taking randomness only through the draw callback.
 */
#include "game/combat/grenade_motion.hpp"

#include "game/world/world.hpp"

#include <cmath>
#include <cstdlib>

namespace tlm::game {

namespace {

constexpr float kFlightGravity = 800.0f;

float seconds(int64_t from, int64_t to) { return static_cast<float>(to - from) * 0.001f; }

// An angle brought into [-180, 180] as repeated steps of 360 would; non-finite gives 0.
float within180(float degrees) {
    if (!std::isfinite(degrees)) return 0.0f;
    float b = std::fmod(degrees, 360.0f);
    if (b > 180.0f) b -= 360.0f;
    else if (b < -180.0f) b += 360.0f;
    return b;
}

}  // namespace

float wrapAngle(float degrees) {
    // Truncates to whole units first: 359.999 gives 359.9945, and -90 gives 270.
    const double units = std::trunc(static_cast<double>(degrees) * 182.04445);
    if (!std::isfinite(units)) return 0.0f;
    double low = std::fmod(units, 65536.0);
    if (low < 0.0) low += 65536.0;
    return static_cast<float>(low * 0.0054931640625);
}

Vec3 grenadePosition(const GrenadeState& state, int64_t time) {
    const float t = seconds(state.motionTime, time);
    switch (state.motionType) {
        case kMotionGravity: {
            Vec3 p = add(state.motionBase, scale(state.motionDelta, t));
            // A time before motionTime gives a negative t, which extrapolates backward.
            p[2] -= 0.5f * kFlightGravity * t * t;
            return p;
        }
        case kMotionLinear:
            return add(state.motionBase, scale(state.motionDelta, t));
        default:
            return state.motionBase;
    }
}

Vec3 grenadeVelocity(const GrenadeState& state, int64_t time) {
    switch (state.motionType) {
        case kMotionGravity: {
            Vec3 v = state.motionDelta;
            v[2] -= kFlightGravity * seconds(state.motionTime, time);
            return v;
        }
        case kMotionLinear:
            return state.motionDelta;
        default:
            return {};
    }
}

Vec3 grenadeAngles(const GrenadeState& state, int64_t time) {
    return add(state.angleBase, scale(state.angleSpeed, seconds(state.angleTime, time)));
}

std::array<float, 4> grenadeRebaseAngles(const Vec3& angles, float spin, const Vec3& n, bool resting,
                                         const std::function<int32_t()>& draw) {
    const float pitch = angles[0];
    // A steep surface (normal z at most 0.1) keeps the angles; only a moving grenade has its spin
    // nudged by -63 to 64 degrees.
    if (n[2] <= 0.1f) {
        if (resting) return {angles[0], angles[1], angles[2], spin};
        const int32_t k = draw();
        return {angles[0], angles[1], angles[2], wrapAngle(spin + static_cast<float>((k & 127) - 63))};
    }
    const float y = angles[1] * 0.017453292f;
    const Vec3 f{std::cos(y), std::sin(y), 0.0f};
    // Projects the facing onto the surface plane; m becomes the pitch that lies flat along it, in
    // [0, 360).
    const Vec3 g = sub(f, scale(n, dot(f, n)));
    float m = 0.0f;
    if (g[0] == 0.0f && g[1] == 0.0f) {
        m = g[2] > 0.0f ? 270.0f : 90.0f;
    } else {
        m = std::atan2(g[2], std::sqrt(g[0] * g[0] + g[1] * g[1])) * -180.0f / kPi;
        if (m < 0.0f) m += 360.0f;
    }
    const float b = within180(pitch - m);
    const float q = static_cast<float>(draw()) / 32768.0f;
    const float s = 0.85f + 0.3f * q;
    // The spin reverses when the pitch is within 80 degrees of the surface pitch; either way it is
    // scaled by a random 0.85 to 1.15.
    const float newSpin = std::fabs(b) < 80.0f ? spin * -s : spin * s;
    float t = wrapAngle(pitch);
    if (t > 180.0f) t -= 360.0f;
    float newPitch = 0.0f;
    // A moving grenade 45 degrees or more off the surface keeps its pitch, nudged by a quarter of
    // the gap when that gap is under 80. Otherwise it snaps flat, flipped by 180 when upside down.
    if (!resting && std::fabs(b) >= 45.0f) {
        newPitch = std::fabs(b) < 80.0f ? wrapAngle(t + 0.25f * std::fabs(b)) : wrapAngle(t);
    } else {
        newPitch = std::fabs(t) <= 90.0f ? wrapAngle(m) : wrapAngle(m + 180.0f);
    }
    return {newPitch, angles[1], angles[2], newSpin};
}

float gravity(const World& world) {
    const auto it = world.cvars.find("g_gravity");
    if (it == world.cvars.end() || it->second.empty()) return 800.0f;
    // Text that is not a number gives 0, which the throw code treats as no gravity.
    return static_cast<float>(std::atof(it->second.c_str()));
}

}  // namespace tlm::game
