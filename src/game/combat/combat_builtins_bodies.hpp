#pragma once

// The bodies of the combat built-ins, by theme: combat_builtins_sight.cpp (tags, eyes,
// traces, aim), combat_builtins_switches.cpp (stances, player state, entity and world
// switches) and combat_builtins_effects.cpp (damage, bullets, drops, earthquakes, health).
// The table in combat_builtins.cpp registers them.

#include "script/vm.hpp"

namespace tlm::game {

class World;

namespace combat_builtins {

using script::CallContext;
using script::Value;

// Tags, eyes and frames.
Value getTagOrigin(World& world, CallContext& call);
Value getTagAngles(World& world, CallContext& call);
Value getEye(World& world, CallContext& call);
Value localToWorldCoords(World& world, CallContext& call);
Value getMoveDelta(World& world, CallContext& call);
// "isingoal", defined with the soldier AI's goal tests (game/ai/goals.cpp).
Value isInGoal(World& world, CallContext& call);
// "setfriendlychain", defined with the friendly chains (game/ai/chains_world.cpp).
Value setFriendlyChain(World& world, CallContext& call);

// Sight and traces.
Value canSee(World& world, CallContext& call);
// "getclosestenemysqdist", defined with the soldier AI's enemy choice (game/ai/threat.cpp).
Value getClosestEnemySqDist(World& world, CallContext& call);
Value bulletTrace(World& world, CallContext& call);
Value bulletTracePassed(World& world, CallContext& call);
Value sightTracePassed(World& world, CallContext& call);
Value physicsTrace(World& world, CallContext& call);
Value getFxVisibility(World& world, CallContext& call);

// "canshoot" and "shoot" (combat_builtins_shoot.cpp).
Value canShoot(World& world, CallContext& call);
Value shoot(World& world, CallContext& call);

// Aim.
Value setAimAnims(World& world, CallContext& call);
Value aimAtPos(World& world, CallContext& call);

// Stances.
Value allowedStances(World& world, CallContext& call);
Value isStanceAllowed(World& world, CallContext& call);
Value allowStand(World& world, CallContext& call);
Value allowCrouch(World& world, CallContext& call);
Value allowProne(World& world, CallContext& call);
Value allowLeanLeft(World& world, CallContext& call);
Value allowLeanRight(World& world, CallContext& call);
Value getStance(World& world, CallContext& call);

// Player state.
Value isFiring(World& world, CallContext& call);
Value isMeleeing(World& world, CallContext& call);
Value isThrowingGrenade(World& world, CallContext& call);
Value dontInterpolate(World& world, CallContext& call);

// Entity and world switches.
Value setContents(World& world, CallContext& call);
Value setSunLight(World& world, CallContext& call);
Value resetSunLight(World& world, CallContext& call);
Value setSoundBlend(World& world, CallContext& call);
Value setLookAtText(World& world, CallContext& call);

// Shooting, damage, drops and effects.
Value doDamage(World& world, CallContext& call);
Value magicBullet(World& world, CallContext& call);
Value bulletSpread(World& world, CallContext& call);
Value viewKick(World& world, CallContext& call);
Value earthquake(World& world, CallContext& call);
Value dropWeapon(World& world, CallContext& call);
Value setStableMissile(World& world, CallContext& call);
Value isTurretReady(World& world, CallContext& call);
Value enableGrenadeTouchDamage(World& world, CallContext& call);
Value setNormalHealth(World& world, CallContext& call);
Value getNormalHealth(World& world, CallContext& call);

}  // namespace combat_builtins
}  // namespace tlm::game
