#pragma once

// The "TLM_ROCKET_DEBUG" switch of the rocket hit and vehicle crush debug lines (defined with
// the rockets).

namespace tlm::game {

// Whether the switch is set: read at the first use.
bool rocketDebug();
// Makes the next use read the switch again.
void resetRocketDebugSwitch();

}  // namespace tlm::game
