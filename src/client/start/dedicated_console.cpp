/*
 * Runs the in-process dedicated host behind a console window, when one can be opened.
 * runDedicatedConsole opens the window and gives the host a consoleLines callback. On each of its
 * passes the host calls pollConsoleWindow, which moves captured standard output from the tee into
 * the view, applies events and redraws at most once every kConsoleRedrawMs. drawConsoleFrame also
 * takes the one-time console shot before presenting. The tee and the window are released on both
 * the normal return and an exception.
 */
#include "client/start/dedicated_console.hpp"

#include "client/start/console_window_layout.hpp"
#include "netgame/dedicated.hpp"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace tlm::client {

namespace {

constexpr platform::Rgba kBackground = {16, 16, 16, 255};
constexpr platform::Rgba kOutputText = {210, 210, 210, 255};
constexpr platform::Rgba kRule = {70, 70, 70, 255};
constexpr platform::Rgba kInputText = {255, 255, 255, 255};

void takeShot(DedicatedConsole& console, uint64_t nowMs) {
    // The variable is read at every frame, but ConsoleShot keeps only the value from the first
    // one. A failed write only warns, and because the path is already cleared it is not tried
    // again.
    const auto path = console.shot.due(nowMs, std::getenv("TLM_CONSOLE_SHOT"));
    if (!path) return;
    std::string error;
    if (!platform::saveConsoleBmp(console.window, *path, error))
        std::fprintf(stderr, "warning: console shot: cannot write %s: %s\n", path->c_str(), error.c_str());
}

}  // namespace

void drawConsoleFrame(DedicatedConsole& console, uint64_t nowMs) {
    platform::ConsoleWindow& window = console.window;
    const platform::ConsoleOutput output = platform::consoleOutput(window);
    // The scale is worked out again at every frame from the current pixel density.
    const int scale = consoleScale(output.density);
    platform::setConsoleScale(window, scale);
    platform::clearConsole(window, kBackground);
    const float inputY = consoleInputY(output.height, scale);
    // Only as many newest rows as fit above the input line are fetched. Their colour codes are
    // stripped because the text is drawn in one colour.
    std::vector<std::string> lines = console.view.visible(consoleRows(inputY));
    for (std::string& line : lines) line = stripColorCodes(line);
    const float width = static_cast<float>(output.width) / static_cast<float>(scale);
    platform::drawConsoleLines(window, 4.0f, 4.0f, 10.0f, lines, width, kOutputText);
    platform::drawConsoleLine(window, 0.0f, inputY - 2.0f, width, inputY - 2.0f, kRule);
    platform::drawConsoleText(window, 4.0f, inputY, "]" + console.view.edit, kInputText);
    // Each character is 8 units wide, after the "]" prompt and the 4-unit margin: a cursor at 0 is
    // drawn at x = 12.
    if (consoleCursorShown(nowMs))
        platform::drawConsoleText(window, static_cast<float>(console.view.cursor + 1) * 8.0f + 4.0f, inputY + 1.0f,
                                  "_", kInputText);
    // The shot is taken after everything is drawn but before the frame is presented.
    takeShot(console, nowMs);
    platform::presentConsole(window);
}

std::vector<std::string> pollConsoleWindow(DedicatedConsole& console) {
    std::vector<std::string> lines;
    // Without a window nothing is taken from the tee, no events are read and no lines come back.
    if (!console.window) return lines;
    console.view.append(console.tee.take());
    // Events supplied by the caller replace the platform queue.
    for (const platform::Event& event : console.events ? console.events() : platform::pollEvents())
        applyConsoleEvent(console.view, event, lines);
    const uint64_t now = platform::consoleTicksMs();
    // The first call, with lastDrawMs at 0, draws as soon as the tick count passes 32.
    if (now - console.lastDrawMs > kConsoleRedrawMs) {
        console.lastDrawMs = now;
        drawConsoleFrame(console, now);
    }
    return lines;
}

int runDedicatedConsole(const fs::Vfs& vfs, netgame::DedicatedSettings settings, DedicatedConsole& console) {
    // Settings arrive by value; the host's console flag is whether standard input is a terminal.
    settings.console = ::isatty(0) != 0;
    std::string error;
    console.window = platform::openConsoleWindow("Talmora Dedicated Server", kConsoleWidth, kConsoleHeight, error);
    if (!console.window)
        std::fprintf(stderr, "dedicated server: no console window (%s), log on stdout only\n", error.c_str());
    // The callback holds a reference to console, which outlives runDedicated because release comes
    // only after runDedicated returns.
    settings.consoleLines = [&console] { return pollConsoleWindow(console); };
    const auto release = [&console] {
        console.tee.stop();
        platform::closeConsoleWindow(console.window);
    };
    int result = 1;
    try {
        // Standard output is captured only when there is a window to show it; otherwise it stays
        // on the terminal.
        if (console.window) console.tee.start();
        result = netgame::runDedicated(vfs, settings);
    } catch (...) {
        release();
        throw;
    }
    release();
    return result;
}

int runDedicatedConsole(const fs::Vfs& vfs, netgame::DedicatedSettings settings) {
    // This overload owns the console for the length of the run.
    DedicatedConsole console;
    return runDedicatedConsole(vfs, std::move(settings), console);
}

}  // namespace tlm::client
