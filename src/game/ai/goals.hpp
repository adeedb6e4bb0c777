#pragma once

// Where an actor is told to be: the goal query and the goal tests over points.

#include "game/math.hpp"

#include <cstdint>

namespace tlm::game {

class World;
struct Entity;

// The working goal once set, else "$goalpos" with "goalradius" and "goalheight" as given;
// false (outputs untouched) without either.
bool actorGoal(const World& world, const Entity& e, Vec3& pos, float& radius, float& height);
// True unless "$goalvolume" names an entity whose volume does not hold the point.
bool goalVolumeHolds(const World& world, const Entity& e, const Vec3& point);
// True while the working goal is set and not from "$goalpos"; else goalVolumeHolds.
bool workGoalVolumeHolds(const World& world, const Entity& e, const Vec3& point);
// Whether the actor's "origin" lies in its goal widened by `extra` units.
bool actorInGoal(const World& world, const Entity& e, float extra);
// actorInGoal(0) as if the actor stood at the point.
bool inActorGoal(const World& world, Entity& e, const Vec3& point);

}  // namespace tlm::game
