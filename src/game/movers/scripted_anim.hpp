#pragma once

// Scripted animation: one animation played on an entity from a start point and start angles,
// the entity moved by the animation's root motion and the error to where it stood blended
// out. On an actor it runs inside AI state 7.

#include "game/math.hpp"

#include <cstdint>
#include <string>

namespace tlm::game {

class World;
struct Entity;

// "animscripted", "startscriptedanim" and "stopanimscripted".
void registerScriptedAnimBuiltins(World& world);

// Starts the animation (node `anim`, after clearing the children of `root`) and records the
// error between the entity's pose and the animation's first pose. Throws "entity (classname:
// '<class>') does not currently support animscripted" without an animation state.
void startScriptedAnim(World& world, Entity& e, const Vec3& origin, const Vec3& angles, int32_t anim, int32_t root,
                       const std::string& notify, bool deathPlant);
// The pose of the animation's root motion: without `smooth` it only records the error; with
// it, one frame of the error is blended out and the entity (or its link offsets) placed.
void updateScriptedPose(World& world, Entity& e, bool smooth);
// The per-frame step; the record goes one call after the animation has played through.
void updateScriptedAnim(World& world, Entity& e);
// Fades the animation out and drops the record; an actor whose requested state is 7 pops it.
void stopScriptedAnim(World& world, Entity& e);
// The think of AI state 7: true when the state ended at this think.
bool scriptedThink(World& world, Entity& e);

namespace pose {

// The turn about the vertical (degrees) of a root-motion rotation given by its quaternion's z
// and w parts; 0 when both are 0.
float deltaYaw(float rz, float rw);

// Moves each non-zero component of the angle offset `seconds` × `rate` degrees towards zero
// and, while some of it is left, adds the rest to the angle, wrapped into [0, 360).
void slideAngles(Vec3& offset, Vec3& angles, float seconds, float rate);

}  // namespace pose

}  // namespace tlm::game
