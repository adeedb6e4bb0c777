#pragma once

// The working goal: the one goal point, radius and height the AI uses, from the actor's goal
// position, goal entity, friendly chain goal or the enemy it paths to.

namespace tlm::game {

class World;
struct Entity;

// Recomputes the actor's working goal from its current source; keeps it without one.
void updateWorkingGoal(World& world, Entity& actor);

}  // namespace tlm::game
