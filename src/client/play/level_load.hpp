#pragma once

// The first world of the run and the end of a level's load: the pregame pause, the mixer's
// pause and loading state, and the frame clock's restart after the next presented frame.

namespace tlm::client {

struct ClientApp;

// The map of the command line's world, unless the menus are on or scripts are off.
void createFirstWorld(ClientApp& app);
// A single-player world without "ui_autoContinue" waits paused in the menu "pregame".
void pauseForPregame(ClientApp& app);
void finishLevelLoad(ClientApp& app);

}  // namespace tlm::client
