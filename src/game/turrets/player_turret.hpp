#pragma once

// The local player on a turret: whether a turret is usable from a place, the mount, the
// frame's aim, place and fire, the release, the view clamp and what the client view asks.

#include "game/math.hpp"

#include <cstdint>
#include <string>

namespace tlm::game {

class World;
struct Entity;
struct TurretState;

// Whether a player at the position, with a cooking grenade's fuse and the ground flag, may
// use the turret: usable, free, within its yaw arc as seen from behind it, on the ground and
// not cooking.
bool turretUsableBy(World& world, Entity& turret, const Vec3& position, int32_t fuseMs, bool onGround);
bool turretUsableByPlayer(World& world, Entity& turret);
// Mounts the local player.
void playerUseTurret(World& world, Entity& turret);
// The frame's aim, place and fire of the player on a turret.
void thinkPlayerTurret(World& world);
// Dismounts the player, asking the owner to put the player back where they mounted.
void releasePlayerTurret(World& world, Entity& turret);
// After a load: the turret the player occupies, without a new owner notify.
void rebindPlayerTurret(World& world);
void setTurretViewClamp(World& world, const TurretState& t, const Vec3& base);
void setPlayerViewClamp(World& world, Entity& turret);
// Clamps a view into the view clamp while the player is on a turret.
void clampPlayerView(const World& world, float& pitch, float& yaw);
// The turret's "tag_player"; false when off a turret or without the tag.
bool playerTurretEye(World& world, Vec3& out);
// "tag_player" with the barrel at those relative angles.
bool playerTurretEyeAt(World& world, float pitch, float yaw, Vec3& out);
// The relative barrel angles the view would give.
bool playerTurretAnglesFor(World& world, const Vec3& view, float& pitch, float& yaw);
// The used turret's weapon; empty off a turret.
std::string playerTurretWeapon(World& world);
// The turret entity the player is on: set, alive and with a record; null otherwise.
Entity* playerTurretEntity(World& world);

}  // namespace tlm::game
