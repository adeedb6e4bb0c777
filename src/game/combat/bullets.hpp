#pragma once

// Weapon fire: a trigger pull becomes bullets (or pellets) with spread, each traced through
// the world and the bodies it meets, passing through thin surfaces, friends of an AI shooter
// and, for rifle bullets, the people it hits; damage falls off with range.

#include "game/combat/hit_locations.hpp"
#include "game/math.hpp"
#include "game/weapons/weapon_def.hpp"

#include <cstdint>
#include <string>

namespace tlm::game {

class World;
struct Entity;

// Hit priorities of the bullet trace by location.
inline constexpr HitPriorities kHitPriorityDefault = {1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0};
inline constexpr HitPriorities kHitPriorityRifle = {1, 9, 9, 9, 8, 7, 6, 6, 6, 6, 5, 5, 4, 4, 4, 4, 3, 3, 0};

// Contents that stop a bullet; bit 0x10 marks surfaces that bullets pierce.
inline constexpr uint32_t kBulletMask = 0x0280E831u;
// A bullet's chain of traces is at most this deep (depths 0 to 12).
inline constexpr int32_t kMaxBulletDepth = 12;

// One trigger pull of the shooter's weapon (the name, else the shooter's "$weapon"): a
// rocket or bullets. Answers the knock-back (forward x 64 for a rocket, else zero). A dead
// shooter fires nothing and draws no random numbers.
Vec3 fireWeaponShot(World& world, Entity& shooter, const std::string& weaponName, const Vec3& start, const Vec3& aim,
                    bool lastShot, float spreadDegrees);
// The local player's shot from eye + offset; zero without a local player.
Vec3 playerFire(World& world, const Vec3& eye, const Vec3& aim, bool lastShot, float spreadDegrees,
                const Vec3& offset);
// A client's shot on the server from origin + offset.
Vec3 clientFire(World& world, Entity& shooter, const Vec3& origin, const Vec3& aim, bool lastShot,
                float spreadDegrees, const Vec3& offset);

// Carries one bullet from start to end; answers the entity that took its damage (the first
// one for a rifle bullet that went on), or null. Outside callers pass depth 0, scale 1 and
// no entity to skip.
Entity* fireBullet(World& world, Entity& shooter, const Vec3& start, const Vec3& end, int32_t damage,
                   Entity* attacker, const std::string& weaponName, int32_t depth, float damageScale, Entity* skip);

// The weapon's "damage", at least 1; 35 when the weapon or the key is missing.
int32_t weaponDamage(World& world, const std::string& weaponName);
// Damage after range fall-off.
int32_t bulletDamageAtDistance(const WeaponDef& def, bool targetIsPlayer, float distance);
// Whether a bullet passes more than 8 units from a player's vertical axis.
bool bulletMissesPlayerAxis(const Vec3& direction, const Vec3& offset);
// Both players with the same real "sessionteam".
bool mpSameTeam(const Entity& a, const Entity& b);
// The shot's sound, the client's fire record and the muzzle flash of another player.
void playWeaponFireSound(World& world, Entity& shooter, const WeaponDef& def, const Vec3& origin, bool lastShot,
                         const std::string& weaponName);

}  // namespace tlm::game
