#pragma once

// A turret and its user parting: the release of the turret, the end of an AI gunner's
// turret state, and the obstruction that makes a gunner leave.

namespace tlm::game {

class World;
struct Entity;

// Frees the turret from its user: "turret_deactivate" when it was in use, then
// "turretownerchange".
void releaseTurret(World& world, Entity& turret);
// Releases the turret of the actor's turret reference when the actor owns it; the
// reference is emptied in every case.
void turretStateFinish(World& world, Entity& actor);
// Releases the turret of the actor's turret reference when the actor owns it; the reference
// stays (a suspended turret state).
void releaseUsedTurret(World& world, Entity& actor);
// turretStateFinish, then AI state 1.
void leaveTurret(World& world, Entity& actor);
// True when an obstruction made the gunner leave the turret; narrows the side arc one
// degree per call against the world.
bool turretObstruction(World& world, Entity& actor, Entity& turret);

}  // namespace tlm::game
