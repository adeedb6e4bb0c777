#pragma once

// Vehicle nodes and path motion: the node list built at level start, the one-frame path
// step over it (pure) and the per-frame path movement of a vehicle.

#include "game/vehicles/vehicles_state.hpp"

#include <string>
#include <vector>

namespace tlm::script {
class Value;
}

namespace tlm::game {

class World;
struct Entity;

// An angle in degrees as a multiple of 360/65536 in (-180, 180]; 0 for one that is not finite.
float quantizeAngle(float degrees);

// The key's value as a float when it holds an integer or a float, else `fallback`.
float numberField(const script::Object& object, const std::string& key, float fallback);

// Builds world.vehicles' node list and index from the map's vehicle node objects: links the
// chains, fills in the speeds, look-aheads and facings the map left out, and writes them back.
void linkVehicleNodes(World& world);

// The index of the vehicle node whose object `value` holds; throws "Not a vehicle node".
int32_t vehicleNodeIndex(const World& world, const script::Value& value);

// Moves `pos` one 50 ms frame along the chain; true when its segment search passed
// `waitNode` (-1 matches none). A pending switch node stands in for its listed node during
// the step; the list is as before afterwards.
bool stepPath(std::vector<VehicleNode>& nodes, VehiclePathPos& pos, int32_t waitNode);

// One frame of an attached, started vehicle along its path, from where it stood at the
// start of its think.
void vehiclePathMove(World& world, Entity& vehicle, const Vec3& oldOrigin, const Vec3& oldAngles);

}  // namespace tlm::game
