#pragma once

// Grenades in flight: thrown grenade entities that fly, tumble, bounce by surface, come to
// rest and explode when their fuse ends, the world's list of them, and what the HUD reads.

#include "game/collision/collision_world.hpp"
#include "game/combat/grenade_motion.hpp"
#include "game/math.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {

class World;
struct Entity;

// Surface flag of surfaces on which projectiles vanish.
inline constexpr uint32_t kProjectileVanishSurface = 0x10u;

// A grenade for the HUD's indicator: a resting one has zero delta and lies at its base.
struct HudGrenade {
    Vec3 motionBase{};
    Vec3 motionDelta{};
};

// The grenade state the entity holds; null for any other entity.
GrenadeState* grenadeStateOf(World& world, const Entity& e);
// A grenade's own state or the danger record of a rocket; null for any other entity.
GrenadeState* dangerStateOf(World& world, const Entity& e);

// The capitalised surface name of a bounce key ("Default" beyond the named surfaces).
std::string_view bounceSurfaceName(int32_t surface);
// The bounce r of velocity v off normal n scaled by the weapon's parallel and perpendicular
// keys of the surface (head-on uses the perpendicular key); r itself when v is zero or leaves.
Vec3 scaledBounce(World& world, const std::string& weapon, int32_t surface, const Vec3& v, const Vec3& n,
                  const Vec3& r);

// A new "grenade" entity flying from origin with the velocity; its fuse ends fuseMs from now.
Entity& spawnGrenade(World& world, Entity* owner, const std::string& weapon, const Vec3& origin, const Vec3& velocity,
                     int32_t fuseMs);
// One frame of a grenade: warning time, flight, bounce, rest and fuse.
void runGrenade(World& world, Entity& grenade);
// The grenade struck what the trace hit at impactTime; true for a hard bounce off the world.
bool bounceGrenade(World& world, Entity& grenade, const TraceResult& trace, int64_t impactTime);
// The fuse has ended: a smoke grenade waits until it lies still, any other goes off.
void explodeGrenade(World& world, Entity& grenade);
// Sound and effects of a grenade or rocket explosion.
void grenadeExplosionEffects(World& world, const std::string& weapon, const Vec3& position, const Vec3& direction,
                             int32_t surfaceType);
// Nobody holds the projectile any more.
void forgetGrenade(World& world, Entity& projectile);
// The grenade the actor holds leaves its hand: it lies still at the right hand (or the
// actor's origin), visible, with no holder and a landing to predict again.
void releaseHeldGrenade(World& world, Entity& actor);
// The live grenades whose weapon explodes as a grenade, in spawn order.
std::vector<HudGrenade> hudGrenades(World& world);
// The grenade half of the pruning: freed grenades leave grenadeList and their states go.
void pruneGrenades(World& world);

}  // namespace tlm::game
