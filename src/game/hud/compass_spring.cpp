/*
 * Steps a compass needle's spring toward a quantized heading in sub-steps of at most 5 ms. It
 * works on the needle's offset from the goal, kept in (-180, 180] so the needle swings the short
 * way round, and turns the offset back into an angle at the end.
 */
#include "game/hud/compass_spring.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

float quantizeHeading(double degrees) {
    // trunc rounds toward zero, so -0.0055 degrees gives -1 unit, which wraps to 65535 units,
    // about 359.9945 degrees.
    const double units = std::trunc(degrees * (65536.0 / 360.0));
    if (!std::isfinite(units)) return 0.0f;
    // The low 16 bits of the whole number, without converting a huge value to an integer.
    double low = std::fmod(units, 65536.0);
    if (low < 0.0) low += 65536.0;
    return static_cast<float>(low * (360.0 / 65536.0));
}

namespace {

// Into (-180, 180]; a value that is not finite gives 0.
float halfTurn(float degrees) {
    if (!std::isfinite(degrees)) return 0.0f;
    // remainder gives [-180, 180]; moving -180 to 180 makes the range half-open, so 540 gives 180.
    float r = std::remainder(degrees, 360.0f);
    if (r <= -180.0f) r += 360.0f;
    return r;
}

}  // namespace

float CompassSpring::update(int32_t now, float target) {
    const float goal = quantizeHeading(target);
    // In 64 bits the difference cannot overflow, so a clock that jumped backward gives a negative
    // gap and snaps.
    int64_t dt = static_cast<int64_t>(now) - lastTime;
    lastTime = now;
    if (dt < 0 || dt >= 501) {
        angle = goal;
        velocity = 0.0f;
        return goal;
    }
    float diff = halfTurn(angle - goal);
    float v = std::isfinite(velocity) ? velocity : 0.0f;
    while (dt >= 1) {
        // e is the sub-step in seconds: dt = 12 runs steps of 0.005, 0.005 and 0.002.
        const float e = dt > 5 ? 0.005f : static_cast<float>(dt) * 0.001f;
        dt = std::max<int64_t>(dt - 5, 0);
        if (std::fabs(diff) < 0.25f && std::fabs(v) < 1.0f) {
            velocity = 0.0f;
            angle = goal;
            return goal;
        }
        diff = quantizeHeading(diff + v * e);
        if (diff > 180.0f) diff -= 360.0f;
        // The offset's sign picks the pull direction; the extra 3.5e damping applies only while
        // the needle moves away from the goal.
        if (diff > 0.0f) {
            v -= 1000.0f * e;
            v *= 1.0f - 2.0f * e;
            if (v > 0.0f) {
                v *= 1.0f - 3.5f * e;
                v = std::max(v - e, 0.0f);
            } else {
                v = std::min(v + e, 0.0f);
            }
        } else {
            if (diff < 0.0f) v += 1000.0f * e;
            v *= 1.0f - 2.0f * e;
            if (v > 0.0f) {
                v = std::max(v - e, 0.0f);
            } else {
                if (diff < 0.0f) v *= 1.0f - 3.5f * e;
                v = std::min(v + e, 0.0f);
            }
        }
        v = std::clamp(v, -30000.0f, 30000.0f);
        velocity = v;
    }
    angle = quantizeHeading(static_cast<double>(goal) + diff);
    return angle;
}

}  // namespace tlm::game
