#pragma once

// The prone body test shared by players and actors: whether a body lying behind a yaw fits
// the world at a point, and for actors the body and legs pitches of the fit.

#include "game/collision/collision_world.hpp"
#include "game/math.hpp"

#include <functional>

namespace tlm::game {

struct ProneFitArgs {
    Vec3 origin{};
    float halfWidth = 15.0f;
    float height = 48.0f;
    float yaw = 0.0f;
    bool skipClearance = false;
    bool needGround = true;
    const Vec3* groundNormal = nullptr;
    float length = 66.0f;
};

struct ProneFitResult {
    bool fits = false;
    float bodyPitch = 0.0f;
    float legsPitch = 0.0f;
};

using ProneTraceFn = std::function<TraceResult(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs)>;

// The actor form: hips along the leg direction used, a knee test for bent legs, and pitches.
ProneFitResult proneFit(const ProneFitArgs& args, const ProneTraceFn& trace);
// The player form: fits or not.
bool proneBodyFitsWith(const ProneFitArgs& args, const ProneTraceFn& trace);

// Pitch in [0, 360): 270 pointing straight up, 90 straight down.
float pronePitchOf(const Vec3& v);
// On 65536 steps per turn, in (-180, 180]; 0 for a non-finite angle.
float proneAngleNormalize180(float degrees);
// a - b in (-180, 180]; 0 when not finite.
float proneAngleDelta(float a, float b);

}  // namespace tlm::game
