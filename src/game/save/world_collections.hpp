#pragma once

// The world's lists, maps and fixed tables in the state stream, from the loaded effects to
// the player's entity number.

#include "game/movers/movers_state.hpp"
#include "game/save/save_state.hpp"
#include "game/weapons/inventory.hpp"
#include "script/objtable.hpp"
#include "script/state_stream.hpp"

namespace tlm::game {

class World;

void writeWorldCollections(World& world, script::StateWriter& writer, const script::ObjectTable& table);
// Reads the collections into the world; the entity numbers that wait for the entity list
// go into `numbers`. Throws "savegame: effect id <id>" for a repeating effect of an unknown
// effect and "savegame: path node count differs from the map".
void readWorldCollections(World& world, script::StateReader& reader, const script::ObjectTable& table,
                          StateNumbers& numbers);

// A mover channel: 102 bytes.
void writeChannel(script::StateWriter& writer, const MoverChannel& channel);
MoverChannel readChannel(script::StateReader& reader);

void writeInventory(script::StateWriter& writer, const Inventory& inventory);
Inventory readInventory(script::StateReader& reader);

}  // namespace tlm::game
