#pragma once

// Restoring a saved world: the whole world state stream read into a world that has just
// been built for the saved map, and a parsed save file restored through it.

#include "script/state_stream.hpp"

namespace tlm::game {

class World;
struct LoadedSave;

// Reads the stream into the world: the map check, compile modes, the object table over the
// world's live objects, the machine, the world sections, the entity list. Every failure is
// a "savegame: " error; the world is then partly overwritten and must be dropped.
void loadState(World& world, script::StateReader& reader);

// Restores the save into a world built for its map that has not run a frame, and marks the
// world recently loaded. Throws what loadState throws.
void restoreSave(World& world, const LoadedSave& save);

}  // namespace tlm::game
