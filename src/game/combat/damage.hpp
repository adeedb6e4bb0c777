#pragma once

// The damage entry through which every hurt in the world goes, the means of death, and the
// predicates and helpers around damage.

#include "game/math.hpp"
#include "script/value.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tlm::game {

class World;
struct Entity;

// Gives the world core its entry points into combat (hurt triggers, damage trigger spawning).
void installCombatHooks(World& world);

// Means of death by exact name: "MOD_UNKNOWN" 0 to "MOD_EXPLOSIVE" 14; any other text 0.
int32_t modNumber(std::string_view name);

// A weapon name given as a script value: a non-empty string, else "none".
std::string weaponText(const script::Value& v);

// A client's mirror of a remote server's world: it decides no damage of its own.
bool isRemoteMirror(const World& world);

// Actors and players: whether they are alive; any other entity: a live, non-spawner object
// whose "$takedamage" is truthy.
bool takesDamage(const World& world, const Entity& e);
// Whether a zero-size trace from a's eye reaches b's eye (fraction at least 0.999).
bool canSee(World& world, const Entity& a, const Entity& b);
// The attacker's object, or the world's "worldspawn" object (made on first need) for none.
script::Value attackerValue(World& world, const Entity* e);
// The weapon that dealt a hit: of the inflictor, else the attacker; "none" without either
// or a weapon name.
std::string damageWeapon(World& world, const Entity* inflictor, const Entity* attacker);

// Hurts the target: scales, pushes, writes the damage fields, notifies "damage", and on death
// "death". Never throws of its own; script value conversions that fail do.
void damage(World& world, Entity& target, Entity* attacker, int32_t amount, const Vec3& direction,
            const Vec3& point, const std::string& meansOfDeath, const std::string& hitLocation,
            int32_t damageFlags, Entity* inflictor);

}  // namespace tlm::game
