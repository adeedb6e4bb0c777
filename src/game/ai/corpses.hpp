#pragma once

// Corpses: an actor retiring as a sentient, becoming a corpse under a fresh script object,
// and the world's table of corpse slots with its limit.

#include <cstdint>
#include <span>

namespace tlm::script {
struct Object;
}

namespace tlm::game {

class World;
struct Entity;

// "team" becomes "dead"; others stop seeing it and drop it as their favourite enemy.
void releaseSentient(World& world, Entity& e);
// Clears what actors hold of a departing entity: bumps, follows and wait chains.
void clearActorReferences(World& world, Entity& e);
// The end of a death: slot taken, "death" raised, fresh object.
void actorBecomeCorpse(World& world, Entity& actor);
// A slot for a new corpse, emptied; the corpse that held it is freed.
int32_t takeCorpseSlot(World& world);
// Gives the entity a new object with the corpse's fields and frees the old one.
void releaseCorpseObject(World& world, Entity& e);
// Removes every field a corpse does not keep.
void stripCorpseFields(script::Object& object);
// "ai_corpseCount" clamped to 0..64; 20 when the setting does not exist.
int32_t corpseCountDvar(const World& world);
// Brings the limit to the setting, freeing the corpses of the slots above it.
void trimCorpses(World& world);
// After a load: the saved slots (64 values), or none when `saved` is empty.
void restoreCorpses(World& world, std::span<const int32_t> saved);

}  // namespace tlm::game
