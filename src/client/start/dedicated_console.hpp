#pragma once

// The dedicated hand-over's console: the host runs in this process behind a small window
// that shows standard output and takes typed console lines, or on standard output alone
// when no window can be made.

#include "client/start/console_window_layout.hpp"
#include "netgame/console_view.hpp"
#include "netgame/dedicated_settings.hpp"
#include "netgame/stdout_tee.hpp"
#include "platform/console_window.hpp"
#include "platform/events.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tlm::fs {
class Vfs;
}

namespace tlm::client {

// The console window of one hand-over (one per process).
struct DedicatedConsole {
    platform::ConsoleWindow window;
    netgame::StdoutTee tee;
    netgame::ConsoleView view{kConsoleLines};
    uint64_t lastDrawMs = 0;
    ConsoleShot shot;
    // Where the events come from; SDL's queue when unset.
    std::function<std::vector<platform::Event>()> events;
};

// One host pass: new output into the view, the pending events, a frame when due. The lines
// to run as console lines, in the order the events gave them; none without a window.
std::vector<std::string> pollConsoleWindow(DedicatedConsole& console);

// Draws one frame of the view at the given tick count.
void drawConsoleFrame(DedicatedConsole& console, uint64_t nowMs);

// Runs the dedicated host behind the console; its result.
int runDedicatedConsole(const fs::Vfs& vfs, netgame::DedicatedSettings settings, DedicatedConsole& console);
int runDedicatedConsole(const fs::Vfs& vfs, netgame::DedicatedSettings settings);

}  // namespace tlm::client
