#pragma once

// Soldiers placed straight into a world, without spawners, for AI tests and benchmarks.

#include <array>
#include <string>

namespace tlm::game {
class World;
struct Entity;
}  // namespace tlm::game

namespace tlm::test {

// A live actor with the actor defaults, of `team` ("axis", "allies", "neutral" or any text),
// at `origin`, looking along `yaw` degrees.
game::Entity& placeSoldier(game::World& world, const std::string& team, const std::array<float, 3>& origin,
                           float yaw = 0.0f);

}  // namespace tlm::test
