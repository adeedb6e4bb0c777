#pragma once

// Pain and death of actors: the reactions the damage entry asks for, and the thinks of the
// pain and death states.

#include <cstdint>

namespace tlm::game {

class World;
struct Entity;

// The damage entry's call for an actor that was hurt and lives.
void actorPain(World& world, Entity& actor, Entity* attacker);
// The pain reaction proper: remembers the attack and pushes the pain state.
void actorPainNode(World& world, Entity& actor, Entity* attacker, bool checkNode);
// Tells the actor's team of the last hit once; nothing without a last attacker.
void painBroadcast(World& world, Entity& actor);
int32_t painThink(World& world, Entity& actor);
// The damage entry's call for a killed actor.
void actorDie(World& world, Entity& actor, Entity* attacker);
// 2 once the death anim script has ended: the actor becomes a corpse.
int32_t deathThink(World& world, Entity& actor);

}  // namespace tlm::game
