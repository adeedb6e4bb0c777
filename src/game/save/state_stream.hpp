#pragma once

// The world state stream: the roots of its script objects and the writer of the whole
// stream. Values are little-endian with nothing between them; script objects are
// object-table indexes and entities are entity numbers (-1 for none).

#include "script/objtable.hpp"
#include "script/state_stream.hpp"
#include "script/value.hpp"

#include <vector>

namespace tlm::game {

class World;

// The values from which the stream's objects are collected, in collection order.
std::vector<script::Value> stateRoots(const World& world);

// Function references in the table are written and read by name through the world's machine.
void installFunctionRefs(World& world, script::ObjectTable& table);

// Appends the whole stream: map name, compile modes, object table, machine state, world
// values, world collections, entity list.
void saveState(World& world, script::StateWriter& writer);

}  // namespace tlm::game
