#pragma once

// The "until:" steps of the menu keys: the script holds until the program reaches a state.
//   until:time:N       the level time is N ms or more
//   until:time:+N      N ms of level time passed since the step began
//   until:menu:NAME    a menu of that name is open
//   until:drawn:PIECE  the HUD's last drawn pieces hold PIECE (with TLM_HUD_DRAWN)
//   until:servers:N    the server browser lists N servers or more
// A state not reached within the guard's wall-clock time fails the run.

#include <cstdint>
#include <string>

namespace tlm::client {

struct ClientApp;

// Wall-clock time a step may wait: generous, for a loaded machine and a sanitized build.
constexpr uint64_t kMenuKeyWaitGuardNs = 90000000000;

bool isMenuKeyWait(const std::string& token);

// Whether the script may go past the step: its state holds. The first call of a step starts
// its guard; an expired guard or an unknown state fails the run.
bool menuKeyWaitDone(ClientApp& app, const std::string& token);

// Ends the run as failed, naming the step the script waits at and why.
void failMenuKeyWait(ClientApp& app, const std::string& why);

}  // namespace tlm::client
