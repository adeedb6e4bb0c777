#pragma once

// The look-ahead of a path: the progress point abreast of the actor, the look point it steers
// for and the area budget that sets how far ahead that point lies.

#include "game/math.hpp"

#include <cstdint>

namespace tlm::game {

class World;
struct Entity;
struct ActorPath;

// The per-move update; false only when a cut path had to be replanned and that failed.
bool updatePathLook(World& world, Entity& actor, const Vec3& origin, bool forced, bool correct);
// Carries the look of the previous path over to a new one.
void pathLookNew(World& world, Entity& actor, const Vec3& origin);
// Looks straight at the progress point, then updates.
void pathLookReset(World& world, Entity& actor, const Vec3& origin, bool correct);
// Adds the passed stretch's area to the budget.
void pathClearBudget(ActorPath& path, const Vec3& origin);
// Lowers the budget by the passed stretch's area, to no less than 64.
void pathCorrectBudget(ActorPath& path, const Vec3& origin);
bool pathLookClear(World& world, const ActorPath& path, const Vec3& from, const Vec3& to);

void pathAdvance(ActorPath& path, const Vec3& origin);
void pathBackUp(ActorPath& path, const Vec3& origin);
void pathLookAhead(World& world, ActorPath& path, const Vec3& origin, bool forced);
void pathLookPoint(World& world, ActorPath& path, const Vec3& origin, const Vec3& point, bool forced, float offset,
                   int32_t index, float area);
void pathFarDir(ActorPath& path, const Vec3& origin);

}  // namespace tlm::game
