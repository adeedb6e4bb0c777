#pragma once

// The gametype scripts' built-ins: team scores, spawn points, telefrag tests, use triggers
// bound to teams and clients, weapons off and on, the ground flag and the map restart request.

#include <cstdint>
#include <string_view>

namespace tlm::game {

class World;

// The score of "allies" or "axis" (exact words); 0 for any other word or without multiplayer
// state.
int32_t mpTeamScore(const World& world, std::string_view team);

void registerMpGametypeBuiltins(World& world);

}  // namespace tlm::game
