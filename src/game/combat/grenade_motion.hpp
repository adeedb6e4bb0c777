#pragma once

// The record of a grenade in flight and the pure parts of its flight: where it is, how fast
// it goes and how it tumbles at a given level time, and how it turns when it touches a
// surface.

#include "game/math.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tlm::game {

class World;

// Motion kinds of a projectile's path.
inline constexpr int32_t kMotionStationary = 0;
inline constexpr int32_t kMotionLinear = 2;
inline constexpr int32_t kMotionGravity = 5;

// A live grenade (or a rocket's danger record). Entities are held by number; -1 for none.
struct GrenadeState {
    std::string weapon;
    int32_t owner = -1;
    int64_t explodeTime = 0;
    int32_t motionType = kMotionGravity;
    int64_t motionTime = 0;
    Vec3 motionBase{};
    Vec3 motionDelta{};
    bool surfaceBounce = true;
    bool atRest = false;
    int32_t holder = -1;
    bool held = false;
    Vec3 predictedLanding{};
    int64_t predictedRestTime = 0;
    int64_t lastPingTime = -1000;
    Vec3 angleBase{};
    Vec3 angleSpeed{};
    int64_t angleTime = 0;
    int32_t lastSurface = 0;
    std::vector<int32_t> bounceSurfaces;
};

// An angle through 16-bit angle units, in [0, 360); a non-finite angle gives 0.
float wrapAngle(float degrees);

// Position, velocity and tumble angles at a level time in ms; gravity is fixed at 800.
Vec3 grenadePosition(const GrenadeState& state, int64_t time);
Vec3 grenadeVelocity(const GrenadeState& state, int64_t time);
Vec3 grenadeAngles(const GrenadeState& state, int64_t time);

// New pitch, yaw, roll and pitch spin after touching a surface of normal `n`. `draw` gives one
// 15-bit draw of the world random generator; one or two draws are taken whatever the result.
std::array<float, 4> grenadeRebaseAngles(const Vec3& angles, float spin, const Vec3& n, bool resting,
                                         const std::function<int32_t()>& draw);

// The world's gravity setting "g_gravity", 800 when missing or empty.
float gravity(const World& world);

}  // namespace tlm::game
