#pragma once

// The cover and node built-ins that the game's AI scripts steer cover and reacquiring with.

#include <array>
#include <cstdint>

namespace tlm::game {

class World;

void registerCoverBuiltins(World& world);

// The reacquire step's generator, shared by every call: the minimal standard engine seeded
// with 1 at the first draw.
uint32_t reacquireDraw();
// The next draw starts again from the seed.
void resetReacquireDraws();
// The side to try first: 1 for an odd draw (the right-hand side), else -1.
int32_t reacquireFirstSide();
// The right-hand side offset of `distance` from the unit direction towards the enemy.
std::array<float, 2> reacquireOffset(const std::array<float, 2>& towardsEnemy, float distance);

}  // namespace tlm::game
