#pragma once

// Team numbers of players: 0 none (or any other text), 1 axis, 2 allies, 3 spectator.

#include "game/math.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// Red, green, blue, alpha, each 0..1.
using MpColor = std::array<float, 4>;

// The display colour of a team: white for teams other than axis and allies; otherwise the
// first three numbers of the team's colour text, or its default when they don't all read.
MpColor mpTeamColor(int32_t team, std::string_view axisColor, std::string_view alliesColor);

// One icon to draw over a player.
struct MpHeadIcon {
    Vec3 origin{};
    std::string material;
    float size = 0.0f;
};

// The head icons scripts put over the players the local player may see, in slot order.
std::vector<MpHeadIcon> mpHeadIcons(const World& world);

// The client slot of the player a ray from `start` along the unit `direction` hits first; -1
// when it hits anything else or nothing, or without multiplayer state.
int32_t mpCrosshairClient(World& world, const Vec3& start, const Vec3& direction);

}  // namespace tlm::game
