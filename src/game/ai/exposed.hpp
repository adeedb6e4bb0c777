#pragma once

// The exposed state's decisions: the sub-state (combat, noncombat or path follow), what the
// actor does in combat and noncombat, and whether a shot from its muzzle would reach.

#include "game/math.hpp"

#include <cstdint>

namespace tlm::game {

class World;
struct Entity;

// Sub-states of the exposed state.
inline constexpr int32_t kExposedCombat = 100;
inline constexpr int32_t kExposedNoncombat = 101;
inline constexpr int32_t kExposedPathFollow = 102;

void exposedSubstate(World& world, Entity& actor);
void exposedCombat(World& world, Entity& actor);
void exposedNoncombat(World& world, Entity& actor);

// The "tag_flash" point, cached per level time; false without that bone.
bool muzzlePosition(World& world, Entity& actor, Vec3& out);
// A shot from `from` to `to` reaches: nothing in the way, or a sentient of another team.
bool muzzleTraceOk(World& world, Entity& actor, const Vec3& from, const Vec3& to);
// A shot from the muzzle reaches 16 units below the enemy's eye.
bool enemyEyeTraceOk(World& world, Entity& actor);

// TLM_CANSHOOT_LOG is read at the first shot trace; tests read it again after this.
void resetCanShootLogSwitch();

}  // namespace tlm::game
