/*
 * Runs the low-health pulse as a chain of timed alpha interpolations. Each pulse passes three
 * phases whose targets are the pulse's kPulseScale entry times the phase multipliers; after four
 * counted pulses a last step fades to endAlpha. update starts a new step only once the current one
 * has run out.
 */
#include "game/hud/health_overlay.hpp"

#include <algorithm>
#include <array>

namespace tlm::game {

namespace {

constexpr std::array<float, 4> kPulseScale = {1.0f, 0.8f, 0.6f, 0.3f};

}  // namespace

void HealthOverlay::update(float health, int64_t now, const HealthOverlayParams& p) {
    // A fresh drop below pulseStart restarts from the strongest pulse and records hurtTime.
    if (health < lastHealth && health < p.pulseStart) {
        hurtTime = now;
        pulseIndex = 0;
    }
    lastHealth = health;
    if (now < stepStart + duration) return;
    if (health < p.pulseStart) active = true;
    else if (!active) return;
    stepStart = now;
    alphaFrom = alphaTo;
    if (pulseIndex >= 4 || pulseIndex < 0) {
        active = false;
        alphaTo = p.endAlpha;
        duration = p.endDuration;
        step = 0;
        return;
    }
    const float k = kPulseScale[static_cast<size_t>(pulseIndex)];
    if (step == 0) {
        alphaTo = std::min(k, 1.0f);
        duration = p.phaseOneDuration;
        step = 1;
    } else if (step == 1) {
        alphaTo = std::clamp(k * p.phaseTwoMultiplier, 0.0f, 1.0f);
        duration = p.phaseTwoDuration;
        step = 2;
    } else {
        alphaTo = std::clamp(k * p.phaseThreeMultiplier, 0.0f, 1.0f);
        duration = p.phaseThreeDuration;
        step = 0;
        const int64_t pulse = static_cast<int64_t>(p.phaseOneDuration) + p.phaseThreeDuration + p.phaseTwoDuration;
        // Before this point, pulses repeat at the same strength; with the defaults it is 5000 - 3
        // * 870 = 2390 ms after hurtTime.
        if (now >= hurtTime + p.regenPauseTime - 3 * pulse) ++pulseIndex;
    }
}

float HealthOverlay::alpha(int64_t now) const {
    const int64_t dt = std::max<int64_t>(now - stepStart, 0);
    if (duration > 0 && dt < duration)
        return alphaFrom + (alphaTo - alphaFrom) * static_cast<float>(dt) / static_cast<float>(duration);
    return alphaTo;
}

void HealthOverlay::reset(const HealthOverlayParams& params) {
    active = false;
    step = 0;
    pulseIndex = 0;
    duration = 0;
    alphaTo = params.endAlpha;
    lastHealth = 1.0f;
}

}  // namespace tlm::game
