#pragma once

// The world's commands to the client, carried out once per pass after the world frames in
// the order the world queued them: music and ambient sound, reverb, volume fades, fog,
// screen fades and blur, slow motion, screen messages, chat, the death and victory screens.

#include "client/state/world_commands_state.hpp"
#include "game/world/world_state.hpp"

#include <cstdint>
#include <vector>

namespace tlm::client {

struct ClientApp;

// Carries one command out. `viewTime` is the pass's view time (0 without a world).
void runWorldCommand(ClientApp& app, const game::ClientCommand& command, int64_t viewTime);
// Moves the running world's queue out and carries each command out in order.
void runWorldCommands(ClientApp& app);

}  // namespace tlm::client
