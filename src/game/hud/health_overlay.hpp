#pragma once

// The low-health screen pulse of multiplayer: a small state machine stepped each frame with
// the player's health fraction.

#include <cstdint>

namespace tlm::game {

// Tuning of the pulse, read from the "hud_healthOverlay_*" client settings.
struct HealthOverlayParams {
    float pulseStart = 0.35f;  // health fraction below which pulses run
    int32_t regenPauseTime = 5000;
    int32_t phaseOneDuration = 150;
    float phaseTwoMultiplier = 0.7f;
    int32_t phaseTwoDuration = 320;
    float phaseThreeMultiplier = 0.6f;
    int32_t phaseThreeDuration = 400;
    float endAlpha = 0.0f;
    int32_t endDuration = 700;
};

struct HealthOverlay {
    bool active = false;
    int32_t step = 0;        // the phase the next pulse step enters: 0, 1 or 2
    int32_t pulseIndex = 0;  // full pulses completed, 0..4
    int32_t duration = 0;    // ms of the current interpolation
    int64_t stepStart = 0;
    int64_t hurtTime = 0;    // when health last dropped below the pulse start
    float alphaFrom = 0.0f;
    float alphaTo = 0.0f;
    float lastHealth = 0.0f;

    // Steps the pulse with the health fraction at `now` (ms).
    void update(float health, int64_t now, const HealthOverlayParams& params);
    // The alpha shown at `now`: the interpolation between alphaFrom and alphaTo.
    float alpha(int64_t now) const;
    // Back to idle after a respawn.
    void reset(const HealthOverlayParams& params);
};

}  // namespace tlm::game
