#pragma once

// Team numbers of players: 0 none (or any other text), 1 axis, 2 allies, 3 spectator.

#include <cstdint>
#include <string_view>

namespace tlm::game {

class World;
struct Entity;

inline constexpr int32_t kTeamNone = 0;
inline constexpr int32_t kTeamAxis = 1;
inline constexpr int32_t kTeamAllies = 2;
inline constexpr int32_t kTeamSpectator = 3;

// The team of a team text, compared exactly; 0 for any other text.
int32_t mpTeamNumber(std::string_view text);
// The team of the entity's "sessionteam" text; 0 for null or without multiplayer state.
int32_t mpTeamOf(const World& world, const Entity* entity);
// The team of the local client's player; 0 without multiplayer state, local client or player.
int32_t mpLocalTeam(const World& world);

}  // namespace tlm::game
