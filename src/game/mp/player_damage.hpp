#pragma once

// Player damage and death in a multiplayer world: hits on playing clients go to the
// gametype's damage callback, deaths to its killed callback. Also the per-command inputs of
// a slot (buttons, pending knockbacks), the yaw a dead player looks in, debug damage and the
// visibility of HUD elements per client. Invalid slots are ignored.

#include "game/math.hpp"
#include "game/move/player_move.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tlm::script {
struct Object;
}

namespace tlm::game {

class World;
struct Entity;

void mpSetButtons(World& world, int32_t slot, uint32_t bits);
// The slot's pending knockbacks, leaving none.
std::vector<KnockbackHit> mpTakeKnockbacks(World& world, int32_t slot);

// Starts the damage callback for a hit on a begun, playing client.
void mpPlayerDamage(World& world, Entity& victim, Entity* inflictor, Entity* attacker, int32_t damage,
                    int32_t damageFlags, const std::string& meansOfDeath, const std::string& weapon,
                    const Vec3& point, const Vec3& direction, const std::string& hitLocation);
// Notifies "death", chooses the death animation and starts the killed callback.
void mpPlayerDie(World& world, Entity& victim, Entity* inflictor, Entity* attacker, int32_t damage,
                 const std::string& meansOfDeath, const std::string& weapon, const Vec3& direction,
                 const std::string& hitLocation);
// Whole degrees toward the killer; without one the victim's own yaw.
float mpDeadYaw(const World& world, const Entity& victim, const Entity* inflictor, const Entity* attacker);
// Deals damage from one slot's player to another's through the damage entry.
void mpDebugDamage(World& world, int32_t victimSlot, int32_t attackerSlot, int32_t amount,
                   const std::string& meansOfDeath, const std::string& hitLocation);

// Whether the local viewer sees the HUD element.
bool mpHudElemVisible(const World& world, const script::Object& element);
// Whether the slot's client sees the HUD element: by its "$owner", else its "$team".
bool mpHudElemVisibleTo(const World& world, const script::Object& element, int32_t slot);

}  // namespace tlm::game
