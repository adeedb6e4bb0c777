#pragma once

// AI grenade throws: the launch velocity that carries a grenade to an aim point by one of
// three methods, the clear-arc test, aiming short by the target surface's bounce, the map's
// grenade hints, the predicted resting point of a live grenade and the world's random range.

#include "game/math.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tlm::game {

class World;
struct Entity;

// Speed limit of a throw, squared.
inline constexpr float kMaxThrowSpeedSq = 810000.0f;
// The landing prediction looks at most this many 50 ms steps ahead.
inline constexpr int32_t kMaxPredictionSteps = 200;

bool throwSolution(World& world, Entity& thrower, const Vec3& origin, const Vec3& offset, const std::string& method,
                   const Vec3& target, bool force, Vec3& start, Vec3& velocity);
// Throws "checkGrenadeThrow: method must be ..." for an unknown method.
bool solveThrow(World& world, Entity& thrower, const std::string& method, const Vec3& start, const Vec3& aim,
                Vec3& velocity);
bool throwArcClear(World& world, Entity& thrower, const Vec3& start, const Vec3& velocity, const Vec3& aim);
Vec3 bounceAim(World& world, Entity& thrower, const std::string& weapon, const Vec3& start, const Vec3& target);
float grenadeHintArc(const World& world);
bool grenadeHintPick(std::span<const Vec3> hints, const Vec3& start, const Vec3& target, float arc, Vec3& out);
bool grenadeHintLob(const Vec3& hint, const Vec3& start, const Vec3& target, float gravity, Vec3& velocity,
                    Vec3& landing);
bool grenadeHintLobThrow(World& world, Entity& thrower, const Vec3& start, const Vec3& target, Vec3& velocity);
bool grenadeHintFromLanding(World& world, Entity& thrower, const Vec3& landing, Vec3& velocity);
void grenadeHintSortByDistance(std::vector<Vec3>& hints, const Vec3& point);
// Fills the grenade's predicted landing and rest time once.
void predictGrenadeLanding(World& world, Entity& grenade);
// lo + (hi - lo) × draw / 32768 from the world random generator.
float randomRange(World& world, float lo, float hi);

}  // namespace tlm::game
