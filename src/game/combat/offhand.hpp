#pragma once

// What a player's offhand does in the world: which owned grenade answers an offhand button,
// the throw, the grenade that goes off in the hand, the binoculars' definition, and the
// notifies of the local player's weapon events.

#include "game/math.hpp"
#include "game/weapons/weapon_def.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tlm::game {

class World;
struct Entity;

// The first owned weapon in name order of the offhand class (any letter case) that has a
// clip or stock count; empty when none.
std::string clientOffhandFor(World& world, Entity& entity, std::string_view offhandClass);
std::string playerOffhandFor(World& world, std::string_view offhandClass);
// playerOffhandFor's answer without adding an inventory or zero counts.
std::string peekPlayerOffhand(World& world, std::string_view offhandClass);

// Throws one grenade of the weapon from origin along the view angles; the thrower's own
// velocity along the throw carries it. fuseMs 0 gives the weapon's whole fuse.
void clientThrowGrenade(World& world, Entity& entity, const std::string& weapon, const Vec3& origin, const Vec3& angles,
                        const Vec3& throwerVelocity, int32_t fuseMs);
void playerThrowGrenade(World& world, const std::string& weapon, const Vec3& origin, const Vec3& angles,
                        const Vec3& throwerVelocity, int32_t fuseMs);

// A grenade held past its fuse goes off: the blast spares the holder, who dies by it unless
// in god or demigod mode.
void clientGrenadeInHand(World& world, Entity& entity, const Vec3& origin, const std::string& weapon);
void playerGrenadeInHand(World& world, const Vec3& origin, const std::string& weapon);

// Notifies the local player's script object; nothing without a local player.
void notifyPlayer(World& world, const std::string& name);

// The first loaded definition, in name order, whose "weapontype" is "binoculars"; null
// until one has been read in this world.
std::shared_ptr<const WeaponDef> binocularWeapon(World& world);

// A fuse in weapon-file seconds as whole milliseconds, rounded and held in the 32-bit range.
int32_t fuseMilliseconds(float seconds);

}  // namespace tlm::game
