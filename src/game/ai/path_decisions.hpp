#pragma once

// What an exposed actor does with its path: keep or make a path to a cover node or into its
// goal, stop it to fight the enemy, the move check of scripts, following the path with the
// right anim script and the scripts to stand with at a claimed node.

#include "game/math.hpp"

#include <cstdint>
#include <string>

namespace tlm::game {

class World;
struct Entity;
struct ActorPath;

void updateActorPath(World& world, Entity& e);
bool pathToNode(World& world, Entity& e, int32_t node);
bool pathToGoal(World& world, Entity& e);
bool stopForEnemy(World& world, Entity& e, bool engaged, int32_t node, bool hadPath);
bool startPathToEnemy(World& world, Entity& e);
bool enemyNearPathAhead(World& world, Entity& e, const Vec3& enemyPos, const Vec3& lookPoint, bool hadPath);
// The path left to the destination is longer than x.
bool pathAheadLongerThan(const ActorPath& path, float x);
// The path already ends at the node and is not a cut one due for a replan.
bool pathLeadsToNode(const World& world, const Entity& e, int32_t node);

bool mayMoveToPoint(World& world, Entity& e, const Vec3& point);
bool aiMoveCheck(World& world, Entity& e, const Vec3& point, float radius, Vec3& end);

void followActorPath(World& world, Entity& e, bool run, bool second);
void stopNearGoalEdge(World& world, Entity& e);
void combatScript(World& world, Entity& e);
// The anim script to stand with: the cover script at a claimed cover node, else "stop".
std::string stopScript(World& world, Entity& e);

// TLM_MAYMOVE_LOG is read at the first move check; tests read it again after this.
void resetMayMoveLogSwitch();

}  // namespace tlm::game
