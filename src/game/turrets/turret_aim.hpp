#pragma once

// Turret aiming: the muzzle and the angles to a point, which sentients can be aimed at and
// engaged, the convergence onto a new target, the firing state, the turn towards the goal
// angles and the pitch at which an unmanned gun rests. "The turret" is the turret entity.

#include "game/math.hpp"

#include <cstdint>
#include <string>

namespace tlm::game {

class World;
struct Entity;

// The bone's world position on the turret's posed models; false (out untouched) without it.
// The name is matched in any letter case.
bool turretTag(World& world, Entity& turret, const std::string& name, Vec3& out);
// (pitch, yaw, 0) from the muzzle to the point, relative to the turret's "angles"; true when
// within the arcs; false without a muzzle (out untouched).
bool turretAnglesTo(World& world, Entity& turret, const Vec3& point, Vec3& angles);
// The point of the sentient to aim at (eye, foot or level point) and its relative angles.
bool turretAimSentient(World& world, Entity& turret, Entity& target, Vec3& point, Vec3& angles);
// In range, aimable and visible from the muzzle; the squared distance of the two origins
// goes through `distanceSq` when given.
bool turretTargetValid(World& world, Entity& turret, Entity& target, float* distanceSq);
// Sets the firing state; a change sends "turretstatechange".
void turretSetState(World& world, Entity& turret, int32_t state);
// Records the aim and steps the firing state.
void turretUpdateState(World& world, Entity& turret, bool fire, const Vec3& point, const Vec3& angles);
// Aims at the point, for the target entity when given; true when within the arcs.
bool turretEngagePoint(World& world, Entity& turret, Entity* target, const Vec3& point, bool fire);
// Aims at the sentient with convergence; a negative burst means the yaw convergence time.
bool turretEngageSentient(World& world, Entity& turret, Entity& target, bool fire, int32_t burstMs);
// No aim target, no aim, idle.
void turretIdle(World& world, Entity& turret);
// One frame of turning towards the goal angles; true when both axes reached it.
bool turretTurn(World& world, Entity& turret, bool converge);
// The pitch at which the butt of the gun first meets something solid as the barrel rises.
void restoreDefaultDropPitch(World& world, Entity& turret);
// Idle and turning to (default drop pitch, 0, 0) at 10 degrees a frame.
bool turretHoldDrop(World& world, Entity& turret);
// Idle and turning to (0, 0, 0) with convergence.
bool turretLevel(World& world, Entity& turret);
bool turretAimAndTurn(World& world, Entity& turret, Entity& target, bool fire, int32_t burstMs);
bool turretAimEntityAndTurn(World& world, Entity& turret, Entity& target, bool fire);

// Relative angles wrapped into [-180, 180].
float turretWrap(float degrees);

}  // namespace tlm::game
