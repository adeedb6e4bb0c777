#pragma once

// Lag compensation: the playing clients moved back to where a shooter saw them for one shot,
// and the player clips kept in step with the players' origins.

#include "game/math.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace tlm::game {

class World;

// Puts the playing clients at their places at `time` (after undoing an earlier rewind);
// nothing with "g_antilag" 0 or without multiplayer state.
void mpAntilagRewind(World& world, int32_t time);
// Puts the rewound players back.
void mpAntilagRestore(World& world);
// Keeps the places the networked game sent for its clients in a sub-frame.
void mpRecordSentPlaces(World& world, int32_t time, std::vector<std::pair<int32_t, Vec3>> places);
// The client's archived snapshot origin at `time`, between the whole frames around it.
bool mpArchivedClientOrigin(const World& world, int32_t client, int32_t time, Vec3& out);
// Moves the clips of the rewound entities to their current origins.
void antilagRelink(World& world);
// Brings the client's player clip to its origin and box height; the clip list is left as it
// is when it already matches.
void mpLinkClient(World& world, int32_t client);

}  // namespace tlm::game
