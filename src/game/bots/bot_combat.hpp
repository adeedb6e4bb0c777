#pragma once

// How bots react to damage between clients.

#include <string_view>

namespace tlm::game {

class World;
struct Entity;

// Counts the kills and hits of attacking bots and the deaths of victim bots; a bot hurt by
// another client (not a teammate in a team game) turns on him. Nothing without a bot system.
void mpBotOnDamage(World& world, const Entity& victim, const Entity* attacker, std::string_view meansOfDeath,
                   bool killed);

}  // namespace tlm::game
