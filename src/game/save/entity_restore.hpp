#pragma once

// Restoring entities from the entity list of a world state stream, and the sequence after
// the list that checks the end of the stream and the map's entities, orders the list and
// resolves the entity numbers the stream held.

#include "game/save/entity_records.hpp"
#include "game/save/save_state.hpp"
#include "script/objtable.hpp"
#include "script/state_stream.hpp"

#include <cstdint>
#include <vector>

namespace tlm::game {

class World;

// What reading the list keeps for the sequence after it.
struct EntityListRead {
    std::vector<int32_t> numbers;      // every record's number, in stream order
    std::vector<EntityFixup> fixups;  // one per record that is not freed
};

// Applies each record to the entity of its number, made at the end of the list when the
// world has none.
void readEntityList(World& world, script::StateReader& r, const script::ObjectTable& table, EntityListRead& read);
// The sequence after the list; `numbers` holds what the world sections set aside.
void finishEntityList(World& world, const script::StateReader& r, const StateNumbers& numbers,
                      const EntityListRead& read);

}  // namespace tlm::game
