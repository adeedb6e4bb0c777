#pragma once

// Turret shots and fire sounds.

#include <cstdint>
#include <string>

namespace tlm::game {

class World;
struct Entity;

// Fires one bullet from "tag_flash" along the barrel, with its flash, shell, sound and
// earthquake, and starts the hold time of the loop fire sound.
void shootTurret(World& world, Entity& turret);
// One frame of the fire sounds: the loop while the hold time lasts, then the stop sound.
// `player` picks the player aliases.
void turretFireSound(World& world, Entity& turret, bool player);
// Makes the alias the turret's loop sound; empty stops it.
void setTurretLoop(World& world, Entity& turret, const std::string& alias);
// Fires every turret once, printing where; returns how many fired.
int32_t debugFireTurrets(World& world);

}  // namespace tlm::game
