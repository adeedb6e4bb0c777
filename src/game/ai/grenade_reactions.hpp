#pragma once

// How actors react to live grenades and rockets: the danger ping, the grenade state's start,
// think and finish, the choice between throwing back, taking cover, fleeing and cowering,
// the path out of the blast and a new decision when a grenade bounces off a body.

#include "game/math.hpp"

#include <cstdint>

namespace tlm::game {

class World;
struct Entity;

// Sub-states of the grenade state.
inline constexpr int32_t kGrenadeFlee = 300;
inline constexpr int32_t kGrenadeToCover = 301;
inline constexpr int32_t kGrenadeCower = 302;
inline constexpr int32_t kGrenadeFight = 303;
inline constexpr int32_t kGrenadeFightAtCover = 304;
inline constexpr int32_t kGrenadeFetch = 305;
inline constexpr int32_t kGrenadeThrowBack = 306;

// Entry points of the grenade and rocket code.
void grenadePing(World& world, Entity& grenade);
void grenadeHitCharacter(World& world, Entity& grenade, Entity* hit);

// The grenade state.
bool grenadeStateStart(World& world, Entity& actor);
int32_t grenadeStateThink(World& world, Entity& actor);
void grenadeStateFinish(World& world, Entity& actor);

// 1.1 × the weapon's "explosionRadius".
float grenadeDangerRadius(World& world, Entity& grenade);
// An explosion of the danger radius at the resting point would not reach the actor at `point`.
bool safeFromGrenade(World& world, Entity& actor, Entity& grenade, const Vec3& point);
// Sets the grenade the actor reacts to and its "grenade" field (removed for none).
void setActorGrenade(Entity& actor, Entity* grenade);
bool grenadePathLeadsAway(World& world, Entity& actor, Entity& grenade);
// One is "axis" and the other "allies".
bool onEnemyTeam(const Entity& a, const Entity& b);
bool grenadeAcquire(World& world, Entity& actor);
void grenadeReact(World& world, Entity& actor, bool keepPath);
// The rest of the actor's route passes within sqrt(radiusSq) of the point in 2D.
bool pathNearPoint(const Entity& actor, const Vec3& point, float radiusSq);
int32_t grenadeCoverNode(World& world, Entity& actor, float radius);
// A path to the nearest node at least `radius` from the point in 2D; true with a path.
bool pathAwayFrom(World& world, Entity& actor, const Vec3& point, float radius, bool usePlanes);
// True when the actor left the grenade state.
bool grenadeGiveUp(World& world, Entity& actor, bool noRetry);
int32_t grenadeAcquireThink(World& world, Entity& actor);
int32_t grenadeThrowBackThink(World& world, Entity& actor);
void grenadeCower(World& world, Entity& actor);
// The holder lets go: a grenade still in hand is released, and the grenade has no holder.
void dropGrenadeHold(World& world, Entity& actor);

}  // namespace tlm::game
