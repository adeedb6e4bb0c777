#pragma once

// Enemy choice: the threat of each known enemy-team sentient, the choice, and the change of
// enemy with its count, notify and call-out.

#include <cstdint>
#include <limits>

namespace tlm::game {

class World;
struct Entity;

// The threat score of a candidate that is never chosen.
inline constexpr int32_t kNoThreat = std::numeric_limits<int32_t>::min();

// The candidate's threat to the actor, or kNoThreat; makes the actor's record of it.
int32_t threatOf(World& world, Entity& actor, Entity& candidate);
// Chooses among the known sentients of the enemy team and sets the enemy (none clears it).
void selectEnemy(World& world, Entity& actor);
// Makes `enemy` (null: none) the actor's enemy; `notify` sends "enemy" and due call-outs.
void setEnemy(World& world, Entity& actor, Entity* enemy, bool notify);
// "lastenemysightpos" = the enemy's eye when the actor saw it this frame.
void updateLastEnemySightPos(World& world, Entity& actor);

}  // namespace tlm::game
