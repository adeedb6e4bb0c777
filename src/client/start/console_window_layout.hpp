#pragma once

// The dedicated console window without SDL: what a drawn frame looks like (colour codes,
// scale, rows, cursor), when the console shot is due, and what each event does to the view.

#include "netgame/console_view.hpp"
#include "platform/events.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::client {

inline constexpr int kConsoleWidth = 900;
inline constexpr int kConsoleHeight = 560;
inline constexpr size_t kConsoleLines = 4000;
inline constexpr uint64_t kConsoleRedrawMs = 32;  // a frame is drawn only when more time passed
inline constexpr uint64_t kConsoleShotDelayMs = 3000;

// Drops "^" with a digit after it; any other "^" stays.
std::string stripColorCodes(std::string_view text);

// Render scale for a pixel density: max(round(density * 1.5), 2), halves away from zero.
int consoleScale(float density);

// Scaled units: the top of the input line for an output height in pixels, and the rows of
// output that fit above it (at least 1).
float consoleInputY(int outputHeight, int scale);
size_t consoleRows(float inputY);

// The cursor shows while ticks / 500 is even.
bool consoleCursorShown(uint64_t ticksMs);

// The console shot: the path is read at the first drawn frame; the shot is due at the first
// drawn frame more than 3000 ms later, once.
struct ConsoleShot {
    bool started = false;
    uint64_t firstFrameMs = 0;
    std::string path;  // empty: none, or already taken

    // Called at every drawn frame with the variable's value (nullptr when unset): the path
    // when the shot is to be taken now, which clears it whatever the outcome.
    std::optional<std::string> due(uint64_t nowMs, const char* variable);
};

// One event applied to the view; lines to run go to `lines`.
void applyConsoleEvent(netgame::ConsoleView& view, const platform::Event& event, std::vector<std::string>& lines);

}  // namespace tlm::client
