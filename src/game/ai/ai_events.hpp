#pragma once

// AI events: noises, shots and call-outs that actors hear, and the footsteps and foliage
// rustle of moving actors.

#include "game/math.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace tlm::game {

class World;
struct Entity;

// Event kinds that something raises.
inline constexpr int32_t kAiEventFootstep = 2;
inline constexpr int32_t kAiEventWalkStep = 3;
inline constexpr int32_t kAiEventShareEnemy = 4;
inline constexpr int32_t kAiEventAttackedAlly = 5;
inline constexpr int32_t kAiEventDeadAlly = 6;
inline constexpr int32_t kAiEventGunshot = 10;
inline constexpr int32_t kAiEventBulletLine = 16;
inline constexpr int32_t kAiEventRocketLine = 17;

// Squared radius of kinds 3 to 20 when the raiser passes 0; other kinds hear 512 units.
inline constexpr std::array<float, 18> kAiEventRadiusSq = {
    65536.0f,  1048576.0f, 262144.0f, 1048576.0f, 262144.0f, 262144.0f, 262144.0f, 4194304.0f, 16777216.0f,
    262144.0f, 1048576.0f, 262144.0f, 262144.0f,  16384.0f,  262144.0f, 262144.0f, 262144.0f,  65536.0f};
inline constexpr float kAiEventDefaultRadiusSq = 262144.0f;

// The radius an event of that kind uses when given 0.
float aiEventRadiusSq(int32_t kind, float radiusSq);
// The event at a point, for the live actors of the teams in the mask (1 << team number; 0
// means the source's enemies) within the squared radius (0: the kind's own).
void aiEventPoint(World& world, Entity& source, int32_t kind, const Vec3& point, float radiusSq, int32_t mask);
// The event along a segment; listeners behind its start do not hear it.
void aiEventLine(World& world, Entity& source, int32_t kind, const Vec3& start, const Vec3& end, float radiusSq,
                 int32_t mask);
// What one listener makes of a point event.
void aiEventDispatch(World& world, Entity& source, Entity& listener, int32_t kind);
// The local player's movement events since the last call (the last four at most) as noises;
// `skip` drops them.
void playerPmEvents(World& world, int32_t sequence, std::span<const int32_t, 4> events, bool skip);
// A footstep every 500 ms of ground contact.
void actorMoveNoise(World& world, Entity& actor);
// The "movement_foliage" sound while the actor moves through foliage.
void actorFoliageSound(World& world, Entity& actor);

}  // namespace tlm::game
