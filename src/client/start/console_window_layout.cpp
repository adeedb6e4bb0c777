/*
 * Holds the console window's plain arithmetic and event mapping: it strips colour codes, works out
 * scale and row layout in scaled units, times the cursor blink and the single console shot, and
 * turns platform events into ConsoleView edits or lines to run. ConsoleShot is the only type with
 * state; the window code calls these helpers once per drawn frame and once per event.
 */
#include "client/start/console_window_layout.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tlm::client {

std::string stripColorCodes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // "^1Hi^" becomes "Hi^": a '^' at the end or before a non-digit stays.
        if (text[i] == '^' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// A density of 1 gives round(1.5) = 2, and 2 gives 3. A density of 0.5 gives 1, which the floor
// raises to 2.
int consoleScale(float density) { return std::max(static_cast<int>(std::lround(density * 1.5f)), 2); }

float consoleInputY(int outputHeight, int scale) {
    // The input line sits 14 units above the bottom: 560 pixels at scale 2 give 280 - 14 = 266.
    return static_cast<float>(outputHeight) / static_cast<float>(scale) - 10.0f - 4.0f;
}

size_t consoleRows(float inputY) {
    // (266 - 8) / 10 = 25.8 gives 25 rows. A window too small for one row still gets 1.
    const float rows = std::trunc((inputY - 8.0f) / 10.0f);
    return rows < 1.0f ? 1 : static_cast<size_t>(rows);
}

// From 0 to 499 ms the cursor shows, from 500 to 999 it is hidden, and so on.
bool consoleCursorShown(uint64_t ticksMs) { return (ticksMs / 500) % 2 == 0; }

std::optional<std::string> ConsoleShot::due(uint64_t nowMs, const char* variable) {
    if (!started) {
        started = true;
        firstFrameMs = nowMs;
        path = variable ? variable : "";
    }
    // An unset or empty variable makes the shot never due. Only the value read at the first call
    // counts.
    if (path.empty() || nowMs - firstFrameMs <= kConsoleShotDelayMs) return std::nullopt;
    // The path is handed out and left empty, so every later call returns nothing.
    return std::exchange(path, std::string());
}

void applyConsoleEvent(netgame::ConsoleView& view, const platform::Event& event, std::vector<std::string>& lines) {
    using platform::EventKind;
    switch (event.kind) {
    // Closing turns into a typed "quit" line, so quitting goes the same way as a typed command.
    case EventKind::Quit: lines.emplace_back("quit"); return;
    case EventKind::Window:
        if (event.window == platform::WindowChange::CloseRequested) lines.emplace_back("quit");
        return;
    case EventKind::Text: view.insert(event.text); return;
    // One wheel notch scrolls 3 lines. The cast truncates toward zero, so a movement under a third
    // of a notch scrolls nothing.
    case EventKind::MouseWheel: view.scrollBy(static_cast<long>(event.wheelY * 3.0f)); return;
    case EventKind::KeyDown: break;
    default: return;
    }
    switch (event.keycode) {
    case platform::kKeyBackspace: view.backspace(); break;
    case platform::kKeyReturn:
    case platform::kKeyKeypadEnter:
        // A line is queued only when enter gives one back.
        if (auto line = view.enter()) lines.push_back(std::move(*line));
        break;
    case platform::kKeyDelete: view.del(); break;
    case platform::kKeyHome: view.home(); break;
    case platform::kKeyEnd: view.end(); break;
    case platform::kKeyLeft: view.left(); break;
    case platform::kKeyRight: view.right(); break;
    case platform::kKeyUp: view.historyUp(); break;
    case platform::kKeyDown: view.historyDown(); break;
    case platform::kKeyPageUp: view.scrollBy(10); break;
    case platform::kKeyPageDown: view.scrollBy(-10); break;
    default: break;
    }
}

}  // namespace tlm::client
