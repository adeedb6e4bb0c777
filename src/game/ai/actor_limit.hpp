#pragma once

// The tests an actor spawn relies on, and making room for a forced spawn when the world
// holds the most actors it allows.

#include "game/math.hpp"

#include <array>
#include <cstdint>

namespace tlm::game {

class World;
struct Entity;

// What blocks the sight of an actor's box.
inline constexpr uint32_t kActorSightMask = 0x801;

// Eleven points of an actor's box (30 by 30 around the origin, 72 high) in sampling order.
std::array<Vec3, 11> actorBoxProbes(const Vec3& origin);
// A live actor or player overlaps the box an actor would fill at the spawner's origin.
bool spawnWouldTelefrag(World& world, const Entity& spawner);
// A viewer at `eye` sees some point of an actor box at `spot`, within the fog's sight limit.
bool sightToActorBox(const World& world, const Vec3& eye, const Vec3& spot, int32_t skipA, int32_t skipB);
// Deletes one deletable actor, the one the player is least likely to notice; false (with a
// printed line) when none can go.
bool freeActorForForceSpawn(World& world);

}  // namespace tlm::game
