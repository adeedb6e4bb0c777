#pragma once

// The "fog" world command as the client runs it on the world's fog state.

#include "game/world/fog_state.hpp"

#include <cstdint>
#include <string_view>

namespace tlm::game {

// The command's arguments: start, end, density (1 when missing), red, green, blue and
// milliseconds (0 when missing). A density of 1 or more starts a linear fog, a smaller one an
// exponential fog.
void runFogCommand(FogState& fog, std::string_view args, int64_t nowMs);

}  // namespace tlm::game
