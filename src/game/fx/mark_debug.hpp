#pragma once

// The "TLM_MARK_DEBUG" switch of the decal and mark debug lines (defined with the marks).

namespace tlm::game {

// Whether the switch is set: read at the first use.
bool markDebug();
// Makes the next use read the switch again.
void resetMarkDebugSwitch();

}  // namespace tlm::game
