#pragma once

// The AI gunner's body on its turret: the height level and rotation blend of its turret
// animations, its seat and facing from the gun, the easing into the seat and the drop pitch.

namespace tlm::game {

class World;
struct Entity;

// One pose step; true when the gunner left the turret during it.
bool turretPoseStep(World& world, Entity& gunner, Entity& turret);

}  // namespace tlm::game
