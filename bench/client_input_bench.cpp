// The key bindings of a profile loaded over the defaults, and one pass of window events
// routed to the key bindings. Goals: the load at most 1 ms, a pass of 200 events at most
// 20 us, in a release build.

#include "client/state/client_app.hpp"
#include "client/play/input_events.hpp"
#include "support/temp_dir.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// "bind" lines for `count` keys from the key table, cycling through button commands.
std::string bindLines(size_t first, size_t count) {
    static const char* const kCommands[] = {"+attack", "+forward", "+back", "+moveleft", "+moveright",
                                            "+speed", "+melee", "weapnext", "+reload", "togglecrouch"};
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        const size_t row = (first + i) % tlm::game::kKeyNames.size();
        text += std::string("bind ") + tlm::game::kKeyNames[row].name + " \"" + kCommands[i % 10] + "\"\n";
    }
    return text;
}

void BM_ProfileKeysLoad(benchmark::State& state) {
    tlm::test::TempDir dir;
    std::string profile = "seta sensitivity \"5\"\nunbindall\n" + bindLines(0, 95);
    for (char c = 'a'; c <= 'z'; ++c) profile += std::string("bind ") + c + " \"+activate\"\n";
    for (int i = 0; i < 29; ++i) profile += "bind " + std::string(1, char('0' + i % 10)) + " \"weapprev\"\n";
    tlm::test::writeFile(dir / "config.cfg", profile);  // 150 bind lines
    tlm::game::ProfileKeys keys;
    const std::string defaults = bindLines(0, 60);
    const std::string mpDefaults = bindLines(40, 30);
    keys.loadDefaults([&](const std::string& name) -> std::optional<std::string> {
        return name == "default.cfg" ? defaults : mpDefaults;
    });
    for (auto _ : state) {
        tlm::game::ClientInput bindings;
        keys.load(bindings, dir.path());
        benchmark::DoNotOptimize(bindings.bindings.size());
    }
}
BENCHMARK(BM_ProfileKeysLoad)->Unit(benchmark::kMicrosecond);

// 200 events: key presses and releases, mouse motion, buttons and wheel notches.
std::vector<tlm::platform::Event> passEvents() {
    using tlm::platform::EventKind;
    std::vector<tlm::platform::Event> events;
    const int scancodes[] = {26, 22, 4, 7, 44, 225};  // W S A D SPACE SHIFT
    for (int i = 0; events.size() < 200; ++i) {
        tlm::platform::Event e;
        switch (i % 5) {
        case 0:
        case 1:
            e.kind = i % 5 == 0 ? EventKind::KeyDown : EventKind::KeyUp;
            e.scancode = scancodes[(i / 5) % 6];
            break;
        case 2:
            e.kind = EventKind::MouseMotion;
            e.dx = 3;
            e.dy = -2;
            break;
        case 3:
            e.kind = (i / 5) % 2 ? EventKind::MouseButtonUp : EventKind::MouseButtonDown;
            e.button = 1;
            break;
        default:
            e.kind = EventKind::MouseWheel;
            e.wheelY = 1;
            break;
        }
        events.push_back(e);
    }
    return events;
}

void BM_RouteEventPass(benchmark::State& state) {
    tlm::client::ClientApp app;
    app.input.keys.loadConfig("bind w +forward\nbind s +back\nbind a +moveleft\nbind d +moveright\n"
                              "bind space +gostand\nbind shift +speed\nbind mouse1 +attack\nbind mwheelup weapnext\n");
    const std::vector<tlm::platform::Event> events = passEvents();
    const tlm::platform::WindowSize size{1280, 720, 1280, 720};
    for (auto _ : state) {
        tlm::client::routeEvents(app, events, size);
        benchmark::DoNotOptimize(app.input.mouse.x);
    }
}
BENCHMARK(BM_RouteEventPass)->Unit(benchmark::kMicrosecond);

}  // namespace
