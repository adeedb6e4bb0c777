#pragma once

// The turret and vehicle parts of an entity record, and the vehicle node record.

#include "game/turrets/turret_state.hpp"
#include "game/vehicles/vehicles_state.hpp"
#include "script/objtable.hpp"
#include "script/state_stream.hpp"

namespace tlm::game {

class World;

void writeTurretRecord(script::StateWriter& w, const script::ObjectTable& table, const TurretState& t);
// The record after its weapon name, which the caller reads first: the fields the stream
// holds are read over `t`, and the loop sound handle becomes -1.
void readTurretRecord(script::StateReader& r, const script::ObjectTable& table, TurretState& t);

void writeVehicleRecord(script::StateWriter& w, const script::ObjectTable& table, const VehicleState& s);
// Reads over the fields the stream holds and silences the three sound handles. Node
// indexes must be -1 or a node of the world's list: "savegame: entity <number> <what> <value>".
void readVehicleRecord(World& world, int32_t number, script::StateReader& r, const script::ObjectTable& table,
                       VehicleState& s);

void writeVNode(script::StateWriter& w, const script::ObjectTable& table, const VehicleNode& node);
VehicleNode readVNode(script::StateReader& r, const script::ObjectTable& table);

}  // namespace tlm::game
