#pragma once

// The world's commands to the client, carried out once per pass after the world frames in
// the order the world queued them: music and ambient sound, reverb, volume fades, fog,
// screen fades and blur, slow motion, screen messages, chat, the death and victory screens.

#include "game/world/world_state.hpp"

#include <cstdint>
#include <vector>

namespace tlm::client {

struct ClientApp;

// The screen blur: a move from one blur to another over a span, then held.
struct ScreenBlur {
    int64_t start = 0;  // ms, 0: no transition
    int64_t end = 0;
    float from = 0.0f;
    float to = 0.0f;
    bool realTime = false;  // times on the wall clock, else the view time
    int32_t priority = 0;
    float current = 0.0f;
};

// What the commands set that no other theme of the client holds.
struct WorldCommandState {
    ScreenBlur blur;
};

// Carries one command out. `viewTime` is the pass's view time (0 without a world).
void runWorldCommand(ClientApp& app, const game::ClientCommand& command, int64_t viewTime);
// Moves the running world's queue out and carries each command out in order.
void runWorldCommands(ClientApp& app);

}  // namespace tlm::client
