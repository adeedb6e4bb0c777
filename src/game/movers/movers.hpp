#pragma once

// The frame's steps of script movers.

namespace tlm::game {

class World;
struct Entity;

// Moves the entity's active channels to the level time; a finished move writes its target
// and notifies "movedone" (origin) or "rotatedone" (angles, then wrapped into [-180, 180]).
void runMover(World& world, Entity& e);
// Drops the mover records of entities that are gone or freed.
void pruneMovers(World& world);

}  // namespace tlm::game
