// Runs the dedicated console window in a process of its own (its window stops SDL at the
// end), over the game folder given first, and reports what the test checks:
//   handover  the client's end with a hand-over request; runs until a signal
//   shot      the demo match with TLM_CONSOLE_SHOT set by the caller, up to its shot
//   typed     "status" typed and entered, then a close request
//   novideo   the map given third and "quit", for a run without a window
//   page      two frames of a fixed view, saved as the BMPs <third>.1 and <third>.2
// Reports are lines "key value" after the run; the exit code is the run's.

#include "client/app/shutdown.hpp"
#include "client/start/dedicated_console.hpp"
#include "client/state/client_app.hpp"
#include "fs/vfs.hpp"
#include "net/server.hpp"
#include "support/client/client_rig.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using tlm::client::DedicatedConsole;
using tlm::platform::Event;
using tlm::platform::EventKind;

tlm::netgame::DedicatedSettings demoSettings(int seconds) {
    tlm::netgame::DedicatedSettings s;
    s.map = "mp_demo";
    s.gametype = "dm";
    s.port = 0;
    s.bots = 1;
    s.seconds = seconds;
    return s;
}

bool viewHolds(const DedicatedConsole& console, const std::string& text) {
    return std::any_of(console.view.lines.begin(), console.view.lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

int handOver(const char* game) {
    tlm::client::ClientApp app;
    tlm::test::mountClient(app, game);
    app.loop.dedicatedRequest = demoSettings(0);
    std::unique_ptr<tlm::net::Server> listenServer;
    return tlm::client::finishRun(app, listenServer,
                                  [](const tlm::fs::Vfs& vfs, const tlm::netgame::DedicatedSettings& settings) {
                                      return tlm::client::runDedicatedConsole(vfs, settings);
                                  });
}

// The shot is moved to <path>.kept as soon as it appears, so a second one would show; five
// frames later a close request ends the match. The match's own end only guards the run.
int shot(const tlm::fs::Vfs& vfs) {
    const char* variable = std::getenv("TLM_CONSOLE_SHOT");
    const std::filesystem::path path = variable ? variable : "";
    DedicatedConsole console;
    tlm::platform::ConsoleOutput output;
    int shots = 0;
    int framesSinceShot = -1;
    uint64_t lastFrame = 0;
    console.events = [&] {
        output = tlm::platform::consoleOutput(console.window);
        if (!path.empty() && std::filesystem::exists(path)) {
            ++shots;
            std::filesystem::rename(path, path.string() + ".kept");
            framesSinceShot = 0;
        } else if (framesSinceShot >= 0 && console.lastDrawMs != lastFrame) {
            ++framesSinceShot;
        }
        lastFrame = console.lastDrawMs;
        std::vector<Event> events = tlm::platform::pollEvents();
        if (framesSinceShot == 5) {
            Event close;
            close.kind = EventKind::Window;
            close.window = tlm::platform::WindowChange::CloseRequested;
            events.push_back(close);
        }
        return events;
    };
    const int code = tlm::client::runDedicatedConsole(vfs, demoSettings(45), console);
    if (!path.empty() && std::filesystem::exists(path)) ++shots;
    std::printf("shots %d\nframes after %d\noutput %d %d %g\ninit %d\nopen %d\n", shots, framesSinceShot, output.width,
                output.height, double(output.density), int(viewHolds(console, "------ Server Initialization ------")),
                int(bool(console.window)));
    return code;
}

int typed(const tlm::fs::Vfs& vfs) {
    DedicatedConsole console;
    bool bound = false;
    int polls = 0;
    tlm::netgame::DedicatedSettings s = demoSettings(0);  // only the close request ends it
    s.onPort = [&](int) { bound = true; };
    console.events = [&] {
        std::vector<Event> events = tlm::platform::pollEvents();
        if (!bound) return events;
        ++polls;
        if (polls == 1) {
            Event text;
            text.kind = EventKind::Text;
            text.text = "status";
            Event enter;
            enter.kind = EventKind::KeyDown;
            enter.keycode = tlm::platform::kKeyReturn;
            events.push_back(text);
            events.push_back(enter);
        } else if (polls == 20) {
            Event close;
            close.kind = EventKind::Window;
            close.window = tlm::platform::WindowChange::CloseRequested;
            events.push_back(close);
        }
        return events;
    };
    const int code = tlm::client::runDedicatedConsole(vfs, s, console);
    std::printf("polls %d\necho %d\nstatus %d\nhistory %zu\n", polls, int(viewHolds(console, "]status")),
                int(viewHolds(console, "map: mp_demo")), console.view.history.size());
    return code;
}

int noVideo(const tlm::fs::Vfs& vfs, const std::string& map) {
    DedicatedConsole console;
    tlm::netgame::DedicatedSettings s = demoSettings(0);
    s.map = map;
    s.commands = {"quit"};
    const int code = tlm::client::runDedicatedConsole(vfs, s, console);
    std::printf("viewlines %zu\npolled %zu\n", console.view.lines.size(), tlm::client::pollConsoleWindow(console).size());
    return code;
}

// The second frame has one line more, so every output line moves up by one row.
int page(const std::string& path) {
    DedicatedConsole console;
    std::string error;
    console.window = tlm::platform::openConsoleWindow("page", tlm::client::kConsoleWidth, tlm::client::kConsoleHeight, error);
    if (!console.window) {
        std::fprintf(stderr, "no window: %s\n", error.c_str());
        return 1;
    }
    for (int i = 0; i < 30; ++i)
        console.view.append("^" + std::to_string(i % 10) + "line " + std::to_string(i) + " \xc3\xa9~ {|} " +
                            std::string(size_t(i) * 3, char('!' + i)) + "\n");
    int code = 0;
    for (int frame = 1; frame <= 2 && code == 0; ++frame) {
        tlm::client::drawConsoleFrame(console, 1000);
        if (!tlm::platform::saveConsoleBmp(console.window, path + "." + std::to_string(frame), error)) code = 1;
        console.view.append("last line\n");
    }
    const tlm::platform::ConsoleOutput output = tlm::platform::consoleOutput(console.window);
    std::printf("output %d %d %g\n", output.width, output.height, double(output.density));
    tlm::platform::closeConsoleWindow(console.window);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: dedicated_console_prog <game folder> handover|shot|typed|novideo <map>\n", stderr);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mode = argv[2];
    if (mode == "handover") return handOver(argv[1]);
    if (mode == "page" && argc == 4) return page(argv[3]);
    tlm::fs::Vfs vfs;
    vfs.mountDirectory(argv[1], "english");
    if (mode == "shot") return shot(vfs);
    if (mode == "typed") return typed(vfs);
    if (mode == "novideo" && argc == 4) return noVideo(vfs, argv[3]);
    std::fprintf(stderr, "dedicated_console_prog: unknown mode %s\n", argv[2]);
    return 2;
}
