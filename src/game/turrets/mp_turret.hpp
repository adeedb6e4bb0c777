#pragma once

// Turrets in a multiplayer world: each client's turret use runs the local player's turret
// code with the client's fields swapped into the world; the queries the networked game
// needs; and, on a client's mirror of a remote server, the local player shown on a turret
// and its shots and sounds.

#include <cstdint>
#include <string>

namespace tlm::game {

class World;
struct Entity;

// True while the client uses a turret that still exists; the host answers from the world.
bool mpClientOnTurret(World& world, int32_t slot);
// The client's turret with its turret-use bits and fire state (both 0 when none); null when
// the client is on none.
Entity* mpClientTurretUse(World& world, int32_t slot, uint32_t& useBits, int32_t& fireState);
// The client's turret use and think for this frame; true when it used the use press. The
// slot must be valid.
bool mpClientTurret(World& world, int32_t slot, bool useRequested);
// The client lets go of its turret where it stands.
void mpClientTurretRelease(World& world, int32_t slot);

// Mirror: the local player on the turret, or off it when the bits hold no turret use.
void mpSetRemoteTurret(World& world, Entity* turret, uint32_t useBits, int32_t fireState);
// Mirror: one shot of the turret.
void mpRemoteTurretFire(World& world, Entity& turret);
// Mirror: the stop sound once when given, and the loop sound (empty stops it); the local
// player's own turret takes the weapon's player aliases.
void mpSetRemoteTurretSound(World& world, Entity& turret, const std::string& loopAlias, const std::string& stopAlias);

}  // namespace tlm::game
