#pragma once

// Movement events of players that hurt or sound: fall damage and other players' steps.

#include <cstdint>

namespace tlm::game {

class World;
struct Entity;

// The "cg_footsteps" setting: on when missing or empty, else when its number is not 0.
bool footstepsOn(const World& world);
// A damaging landing (events 116..138) hurts the entity by its percent of "maxhealth"
// (100 when not a number) with "MOD_FALLING".
void clientFallEvent(World& world, Entity& entity, int32_t event, int32_t parm);
// Another player's movement event (1..139) played at its "origin".
void otherPlayerMoveEventSound(World& world, const Entity& entity, int32_t event);

}  // namespace tlm::game
