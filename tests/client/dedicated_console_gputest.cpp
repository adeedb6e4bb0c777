// The dedicated console window on SDL's offscreen driver: the demo match behind the window,
// its console shot checked with Pillow, typed commands, a close request, and the run without
// video.

#include "client/dedicated_console.hpp"

#include "fs/vfs.hpp"
#include "support/child_process.hpp"
#include "support/demo_game.hpp"
#include "support/game_folder.hpp"
#include "support/mp_game_folder.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

namespace dedicated_console_gputest {

using tlm::client::DedicatedConsole;
using tlm::netgame::DedicatedSettings;
using tlm::platform::Event;
using tlm::platform::EventKind;

// True if any line in the console view contains the text anywhere within it.
bool viewHolds(const DedicatedConsole& console, const std::string& text) {
    return std::any_of(console.view.lines.begin(), console.view.lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Port 0 and one bot; seconds is the match time limit, and 0 means no limit.
DedicatedSettings demoSettings(int seconds) {
    DedicatedSettings s;
    s.map = tlm::test::kDemoMap;
    s.gametype = "dm";
    s.port = 0;
    s.bots = 1;
    s.seconds = seconds;
    return s;
}

class DedicatedConsoleTest : public testing::Test {
protected:
    void SetUp() override {
        const tlm::test::SharedDemoGame& shared = tlm::test::sharedDemoGame();
        vfs.mountDirectory(shared.game, "english");
        // Held in a unique_ptr so the cache variable stays set until the fixture is destroyed.
        navCache = std::make_unique<tlm::test::DemoRunEnv>("TLM_NAV_CACHE", shared.navCache.string());
    }

    tlm::fs::Vfs vfs;
    std::unique_ptr<tlm::test::DemoRunEnv> navCache;
};

// Pillow's reading of the shot: size, share of background pixels, text pixels in the upper
// rows, and the rows that hold the rule's grey.
constexpr const char* kShotScript = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
w, h = im.size
px = im.load()
bg = sum(1 for y in range(h) for x in range(w) if px[x, y] == (16, 16, 16))
text = sum(1 for y in range(h // 4) for x in range(w) if px[x, y] == (210, 210, 210))
rules = [y for y in range(h) if sum(1 for x in range(w) if px[x, y] == (70, 70, 70)) > w * 0.9]
print(w, h, round(bg * 100 / (w * h)), text, min(rules) if rules else -1, max(rules) if rules else -1)
)";

TEST_F(DedicatedConsoleTest, TheDemoMatchRunsBehindTheWindowAndTakesItsShotOnce) {
    tlm::test::TempDir dir;
    const std::filesystem::path shot = dir / "console.bmp";
    const std::filesystem::path kept = dir / "kept.bmp";
    tlm::test::DemoRunEnv shotEnv("TLM_CONSOLE_SHOT", shot.string());
    DedicatedConsole console;
    tlm::platform::ConsoleOutput output;
    int shotsSeen = 0;
    // Runs on every poll of the window and records its current output size. Each shot is moved
    // aside as soon as it appears, so a later shot would show up and be counted.
    console.events = [&] {
        output = tlm::platform::consoleOutput(console.window);
        // Moved away as soon as it appears: a second shot would bring it back.
        if (std::filesystem::exists(shot)) {
            ++shotsSeen;
            std::filesystem::rename(shot, kept);
        }
        return tlm::platform::pollEvents();
    };
    EXPECT_EQ(tlm::client::runDedicatedConsole(vfs, demoSettings(4), console), 0);
    // Exactly one shot in total, whether it was already moved or is still in place.
    EXPECT_EQ(shotsSeen + int(std::filesystem::exists(shot)), 1);
    // The window is closed by the time the run returns.
    EXPECT_FALSE(console.window);
    EXPECT_TRUE(viewHolds(console, "------ Server Initialization ------"));
    EXPECT_TRUE(viewHolds(console, "Server: mp_demo (dm)"));

    if (std::filesystem::exists(shot)) std::filesystem::rename(shot, kept);
    ASSERT_TRUE(std::filesystem::exists(kept));
    const auto read = tlm::test::runChild({"/usr/bin/python3", "-c", kShotScript, kept.string()});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    int w = 0, h = 0, bgPercent = 0, textPixels = 0, ruleTop = 0, ruleBottom = 0;
    ASSERT_EQ(std::sscanf(read.out.c_str(), "%d %d %d %d %d %d", &w, &h, &bgPercent, &textPixels, &ruleTop, &ruleBottom),
              6)
        << read.out;
    EXPECT_EQ(w, output.width);
    EXPECT_EQ(h, output.height);
    EXPECT_GT(bgPercent, 80);
    EXPECT_GT(textPixels, 100);
    // The rule sits 2 scaled units above the input line.
    const int scale = tlm::client::consoleScale(output.density);
    // If consoleInputY returned 100 and scale were 2, ruleY would be (100 − 2) × 2 = 196, and that
    // row must lie within the grey rows found.
    const int ruleY = static_cast<int>(tlm::client::consoleInputY(output.height, scale) - 2.0f) * scale;
    EXPECT_LE(ruleTop, ruleY);
    EXPECT_GE(ruleBottom, ruleY);
    // The rule is at most scale rows thick.
    EXPECT_LT(ruleBottom - ruleTop, scale + 1);
}

TEST_F(DedicatedConsoleTest, TypedStatusRunsAndACloseRequestEndsTheServer) {
    DedicatedConsole console;
    bool bound = false;
    int pollsAfterBind = 0;
    DedicatedSettings s = demoSettings(0);  // no time limit: only the close request ends it
    s.onPort = [&](int) { bound = true; };
    console.events = [&] {
        std::vector<Event> events = tlm::platform::pollEvents();
        // Until the port is bound, events are passed through unchanged.
        if (!bound) return events;
        ++pollsAfterBind;
        // On the first poll after binding, the text "status" and a Return key are injected. On the
        // twentieth poll, a close request is injected.
        if (pollsAfterBind == 1) {
            Event text;
            text.kind = EventKind::Text;
            text.text = "status";
            Event enter;
            enter.kind = EventKind::KeyDown;
            enter.keycode = tlm::platform::kKeyReturn;
            events.push_back(text);
            events.push_back(enter);
        } else if (pollsAfterBind == 20) {
            Event close;
            close.kind = EventKind::Window;
            close.window = tlm::platform::WindowChange::CloseRequested;
            events.push_back(close);
        }
        return events;
    };
    EXPECT_EQ(tlm::client::runDedicatedConsole(vfs, s, console), 0);
    EXPECT_GE(pollsAfterBind, 20);
    EXPECT_TRUE(viewHolds(console, "]status"));
    EXPECT_TRUE(viewHolds(console, "map: mp_demo"));
    // Only the typed command, without the "]" prefix, enters the history.
    EXPECT_EQ(console.view.history, std::vector<std::string>{"status"});
}

TEST(DedicatedConsoleNoVideo, TheHostRunsOnStandardOutputAndItsResultIsReturned) {
    tlm::test::GameFolder folder;
    tlm::test::addMpScripts(folder);
    folder.addEntityMap("mp_one", {{{"classname", "info_player_start"}, {"origin", "0 0 16"}}}, true);
    // A video driver name that does not exist forces the run onto standard output without a
    // window.
    tlm::test::DemoRunEnv video("SDL_VIDEODRIVER", "no-such-video");
    const struct {
        const char* map;
        int code;
        const char* out;
    } cases[] = {
        {"mp_one", 0, "tlmserver: mp_one tiny on UDP "},
        {"mp_missing", 1, ""},
    };
    for (const auto& c : cases) {
        DedicatedSettings s;
        s.port = 0;
        s.map = c.map;
        s.gametype = tlm::test::kMpGametype;
        // The quit command ends the server right after startup. With a missing map, the run
        // returns 1 and prints no server line.
        s.commands = {"quit"};
        DedicatedConsole console;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int code = tlm::client::runDedicatedConsole(folder.vfs(), s, console);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, c.code) << c.map << "\n" << err;
        // Both cases must warn on stderr, starting with the no-window prefix and ending with the
        // stdout-only note.
        EXPECT_EQ(err.rfind("dedicated server: no console window (", 0), 0u) << err;
        EXPECT_NE(err.find("), log on stdout only\n"), std::string::npos) << err;
        EXPECT_NE(out.find(c.out), std::string::npos) << out;
        EXPECT_TRUE(console.view.lines.empty());
        // Without a window, nothing reaches the console view, and polling yields no events.
        EXPECT_TRUE(tlm::client::pollConsoleWindow(console).empty());
    }
}

}  // namespace dedicated_console_gputest
