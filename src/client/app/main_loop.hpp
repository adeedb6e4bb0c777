#pragma once

// The main loop: one pass after another, each the ordered list of phases below, with world
// time in fixed 50 ms frames and the view one frame behind.

#include "client/app/loop_timing.hpp"
#include "client/state/main_loop_state.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tlm::game {
class World;
}

namespace tlm::client {

struct ClientApp;

void rebuildHistory(InterpolationHistory& history, game::World& world);

// Phases of a pass.
void profilingReport(ClientApp& app);
// Text input on or off, then every pending event routed.
void drainEvents(ClientApp& app);
// Keyboard turning, centring and mouse look.
void turnPlayerView(ClientApp& app);
// The local player's frame: movement, then the weapon and view effects.
void runLocalPlayer(ClientApp& app);
void advanceWorld(ClientApp& app);
// Draws the frame and presents it unless the window is hidden, minimized or of size 0.
void presentFrame(ClientApp& app);
// One of the first frames after a load: its count and the start trace's line.
void reportPresentedFrame(ClientApp& app);
// Whether another pass follows.
bool passContinues(const ClientApp& app);

void runMainLoop(ClientApp& app);

}  // namespace tlm::client
