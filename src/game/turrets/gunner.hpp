#pragma once

// An AI gunner's turret state: mounting the turret of its turret reference and the thinks
// while it mans it. Leaving is turretStateFinish (turret_release.hpp).

namespace tlm::game {

class World;
struct Entity;

// Mounts the actor on the turret of its turret reference; false when it cannot (a missing
// turret empties the reference, one in use keeps it).
bool turretStateStart(World& world, Entity& actor);
// One think on the turret; true when the actor left the state.
bool turretStateThink(World& world, Entity& actor);

}  // namespace tlm::game
