#pragma once

// Radius damage: who an explosion hurts, how much and from where, by the single-player
// line-of-damage rule or the multiplayer visibility rule.

#include "game/math.hpp"

#include <optional>
#include <string>

namespace tlm::script {
struct Object;
}

namespace tlm::game {

class World;
struct Entity;

// The object's "origin" when it holds a vector, else the world origin.
Vec3 originOf(const script::Object& object);

// Hurts every damageable entity within the radius (below 1 counts as 1) but `ignore`.
void radiusDamage(World& world, const Vec3& centre, Entity* attacker, float innerDamage, float outerDamage,
                  float radius, Entity* ignore, const std::string& means, Entity* inflictor);
// The multiplayer rule; reached through radiusDamage.
void mpRadiusDamage(World& world, const Vec3& centre, Entity* attacker, float innerDamage, float outerDamage,
                    float radius, Entity* ignore, const std::string& means, Entity* inflictor);

// Whether one of five sight lines joins the centre and the entity (or `point`).
bool canDamage(World& world, Entity& e, const Vec3& centre, float radius,
               const std::optional<Vec3>& point = std::nullopt);
// The world-space box of an inline brush model entity, grown to cover its rotation.
bool brushAbsBounds(World& world, const Entity& e, Vec3& mins, Vec3& maxs);
// 0, 1/3, 2/3 or 1 by how many of five sight lines from the centre reach the entity.
float mpRadiusVisibility(World& world, const Entity& e, const Vec3& centre);
// The point multiplayer radius damage aims at.
Vec3 mpRadiusCentre(World& world, const Entity& e);

}  // namespace tlm::game
