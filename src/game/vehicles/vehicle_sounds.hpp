#pragma once

// Long-running sounds kept going frame by frame through the world's sound hooks: the blend
// pair of a "sound_blend" entity, and a vehicle's idle and engine pairs and turret sounds.

namespace tlm::game {

class World;
struct Entity;

// Keeps the entity's "$soundblend1"/"$soundblend2" pair playing at "$soundblend".
void updateSoundBlend(World& world, Entity& entity);
// The vehicle's idle and engine pairs by its speed, the turret's spin loop and stop sound.
void updateVehicleEngineSound(World& world, Entity& vehicle);

}  // namespace tlm::game
