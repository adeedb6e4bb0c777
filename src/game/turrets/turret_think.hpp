#pragma once

// The turret's frame: who controls it (nobody, the turret itself, an AI gunner or the
// level script), what it aims at, and the loop fire sound.

namespace tlm::game {

class World;
struct Entity;

// One frame of the turret.
void thinkTurret(World& world, Entity& turret);
// One frame of the gunner rules; false when the gunner is to leave the turret.
bool turretGunnerThink(World& world, Entity& turret, Entity& gunner);
// One frame of the manual rules, with a gunner or none; false only when the gunner rules
// took over and said leave.
bool turretManualThink(World& world, Entity& turret, Entity* gunner);
// Clears the actor's gunner-ignore times of every sentient of the opposing team.
void gunnerForgetIgnores(World& world, Entity& actor);

}  // namespace tlm::game
