#pragma once

// Melee blows: a short trace along the view, four offset traces when it finds nothing solid,
// then the hit sound and the weapon's melee damage with a little random on top.

#include "game/math.hpp"

#include <cstdint>
#include <string>

namespace tlm::game {

class World;
struct Entity;

// How far a blow reaches, and how far its offset traces lie to the sides and up and down.
inline constexpr float kMeleeRange = 64.0f;
inline constexpr float kMeleeOffset = 10.0f;
// Contents a blow stops at.
inline constexpr uint32_t kMeleeMask = 0x0280E831u;

// The blow itself, from the eye along forward with the weapon's "meleeDamage".
void meleeBlow(World& world, Entity& attacker, const Vec3& eye, const Vec3& forward, const Vec3& right,
               const Vec3& up, const std::string& weapon);
// An actor's blow at its "enemy" with its "weapon".
void aiMelee(World& world, Entity& actor);
// A living entity's blow from the eye along its view angles, with its "$weapon".
void clientMelee(World& world, Entity& entity, const Vec3& eye, const Vec3& angles);
// The local player's blow; nothing without one.
void playerMelee(World& world, const Vec3& eye, const Vec3& angles);

}  // namespace tlm::game
