// The dedicated console window on SDL's offscreen driver (run with SDL_VIDEODRIVER=offscreen).
// Goals: a full page (900 x 560 at scale 2: 25 rows of 110 characters) drawn in at most
// 3 ms of CPU, also when every line changed since the last frame; a poll without redraw that takes 100 new output lines and a few events in at
// most 50 microseconds.

#include <benchmark/benchmark.h>

#include "client/start/dedicated_console.hpp"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using tlm::client::DedicatedConsole;

bool openConsole(DedicatedConsole& console, benchmark::State& state) {
    std::string error;
    console.window = tlm::platform::openConsoleWindow("bench", tlm::client::kConsoleWidth,
                                                      tlm::client::kConsoleHeight, error);
    if (!console.window) state.SkipWithError(("no console window: " + error).c_str());
    return bool(console.window);
}

void BM_DrawFullPage(benchmark::State& state) {
    DedicatedConsole console;
    if (!openConsole(console, state)) return;
    const std::string row = "^2" + std::string(108, 'x');
    for (int i = 0; i < 100; ++i) console.view.append(row + "\n");
    console.view.insert(std::string(100, 'c'));
    uint64_t now = 1;
    for (auto _ : state) tlm::client::drawConsoleFrame(console, now += 40);
    tlm::platform::closeConsoleWindow(console.window);
}
BENCHMARK(BM_DrawFullPage)->Unit(benchmark::kMillisecond);

// A new output line before every frame, so every line of the page moves.
void BM_DrawScrollingPage(benchmark::State& state) {
    DedicatedConsole console;
    if (!openConsole(console, state)) return;
    const std::string row = "^2" + std::string(108, 'x');
    for (int i = 0; i < 100; ++i) console.view.append(row + "\n");
    uint64_t now = 1;
    int line = 0;
    for (auto _ : state) {
        console.view.append(std::to_string(line++) + row + "\n");
        tlm::client::drawConsoleFrame(console, now += 40);
    }
    tlm::platform::closeConsoleWindow(console.window);
}
BENCHMARK(BM_DrawScrollingPage)->Unit(benchmark::kMillisecond);

void BM_PollWithoutRedraw(benchmark::State& state) {
    DedicatedConsole console;
    if (!openConsole(console, state)) return;
    // The tee passes output on to /dev/null.
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    console.tee.start();
    std::vector<tlm::platform::Event> events(5);
    events[0].kind = tlm::platform::EventKind::Text;
    events[0].text = "st";
    for (int i : {1, 2}) {
        events[i].kind = tlm::platform::EventKind::KeyDown;
        events[i].keycode = tlm::platform::kKeyBackspace;
    }
    events[3].kind = tlm::platform::EventKind::MouseWheel;
    events[3].wheelY = 1.0f;
    events[4].kind = tlm::platform::EventKind::KeyDown;
    events[4].keycode = tlm::platform::kKeyPageDown;
    console.events = [&events] { return events; };
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += "output line " + std::to_string(i) + " of the server\n";
    for (auto _ : state) {
        state.PauseTiming();
        // The reader thread gets the lines before the timed poll takes them.
        if (::write(1, lines.data(), lines.size()) < 0) state.SkipWithError("write");
        usleep(2000);
        console.lastDrawMs = tlm::platform::consoleTicksMs();
        state.ResumeTiming();
        benchmark::DoNotOptimize(tlm::client::pollConsoleWindow(console));
    }
    console.tee.stop();
    dup2(saved, 1);
    close(saved);
    console.view.edit.clear();
    tlm::platform::closeConsoleWindow(console.window);
}
BENCHMARK(BM_PollWithoutRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
