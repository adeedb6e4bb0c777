#pragma once

// Damage triggers: "trigger_damage" brushes that fire a "trigger" notify when hurt in a way
// they accept, optionally after enough damage has accumulated.

#include "game/combat/disk_contact.hpp"
#include "game/math.hpp"

#include <cstdint>
#include <string>

namespace tlm::game {

class World;
struct Entity;

// A trigger's health while nothing has accumulated.
inline constexpr int32_t kTriggerDamageHealth = 32000;

// Sets "$tdThreshold", "$tdAccumulate", "health", "$takedamage" and, when "wait" is given
// and not positive, "$tdRemove", from the map keys.
void spawnTriggerDamage(World& world, Entity& trigger);

// Whether the refusal flags ("spawnflags") let a means of death through.
bool triggerDamageAccepts(int32_t flags, int32_t meansOfDeath);
// The whole firing rule on plain numbers.
bool triggerDamageFires(int32_t threshold, int32_t accumulate, int32_t flags, int32_t amount, int32_t meansOfDeath,
                        int32_t health);

// Reads the trigger's fields and fires it when the rule holds: "trigger" notify with the
// attacker, health back to full, and the trigger freed when it removes itself.
void triggerDamageApply(World& world, Entity& trigger, Entity* attacker, int32_t amount, int32_t meansOfDeath);
// What the damage entry hands a damage trigger after lowering its health.
void triggerDamageHit(World& world, Entity& trigger, Entity* attacker, int32_t amount, const std::string& meansOfDeath);
// Tests a path against every damage trigger; a grenade touch reaches only those that allow it.
void triggerDamageSegment(World& world, Entity* attacker, const Vec3& start, const Vec3& end, int32_t amount,
                          int32_t meansOfDeath, bool grenadeTouch);
// A script's use of a damage trigger.
void triggerDamageUse(World& world, Entity& trigger);

}  // namespace tlm::game
