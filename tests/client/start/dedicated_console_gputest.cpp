// The dedicated console window on SDL's offscreen driver, each window run in a process of
// its own: the demo match with its console shot checked by Pillow, typed commands, a close
// request, the client's hand-over ended by a signal, and the run without video.

#include "client/start/dedicated_console.hpp"
#include "platform/debug_font.hpp"

#include "support/child_process.hpp"
#include "support/demo_game.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace dedicated_console_gputest {

using tlm::test::ChildOptions;
using tlm::test::ChildResult;

ChildOptions consoleChild(const tlm::test::SharedDemoGame& shared) {
    ChildOptions options;
    options.setEnv["TLM_NAV_CACHE"] = shared.navCache.string();
    options.setEnv["SDL_VIDEODRIVER"] = "offscreen";
    // The offscreen driver's EGL library leaks when SDL_Quit unloads it: the leak's frames
    // then lie in no loaded library, so no suppression can name it.
    options.setEnv["ASAN_OPTIONS"] = "detect_leaks=0";
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "TLM_CONSOLE_SHOT"};
    // Generous: a loaded machine starts GL slowly; the shot's match ends by itself after 45 s.
    options.timeout = std::chrono::milliseconds(60000);
    return options;
}

std::vector<std::string> consoleProgram(const tlm::test::SharedDemoGame& shared, const char* mode) {
    return {tlm::test::testProgram("dedicated_console_prog"), shared.game.string(), mode};
}

// The report lines "key value..." after the run.
std::map<std::string, std::string> reports(const std::string& out) {
    std::map<std::string, std::string> found;
    std::string line;
    for (const char* key : {"shots ", "frames after ", "output ", "init ", "open ", "polls ", "echo ", "status ", "history ",
                            "viewlines ", "polled "})
        for (std::istringstream in(out); std::getline(in, line);)
            if (line.rfind(key, 0) == 0) found[std::string(key, std::strlen(key) - 1)] = line.substr(std::strlen(key));
    return found;
}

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

TEST(DedicatedConsole, TheDemoMatchRunsBehindTheWindowAndTakesItsShotOnce) {
    const tlm::test::SharedDemoGame& shared = tlm::test::sharedDemoGame();
    tlm::test::TempDir dir;
    // The path is a link: the shot is written where it leads, as a plain write of the path does.
    const std::filesystem::path shot = dir / "console.bmp";
    const std::filesystem::path picture = dir / "picture.bmp";
    std::filesystem::create_symlink(picture, shot);
    ChildOptions options = consoleChild(shared);
    options.setEnv["TLM_CONSOLE_SHOT"] = shot.string();
    const ChildResult r = tlm::test::runChild(consoleProgram(shared, "shot"), options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto found = reports(r.out);
    EXPECT_EQ(found["shots"], "1") << r.out;
    EXPECT_EQ(found["frames after"], "5") << r.out;  // the close request ended the match
    EXPECT_EQ(found["init"], "1");
    EXPECT_EQ(found["open"], "0");
    int outW = 0, outH = 0;
    float density = 0;
    ASSERT_EQ(std::sscanf(found["output"].c_str(), "%d %d %f", &outW, &outH, &density), 3) << r.out;

    const std::string kept = shot.string() + ".kept";
    ASSERT_TRUE(std::filesystem::is_symlink(kept)) << "the link was replaced";
    ASSERT_TRUE(std::filesystem::equivalent(kept, picture));
    const auto read = tlm::test::runChild({"/usr/bin/python3", "-c", kShotScript, picture.string()});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    int w = 0, h = 0, bgPercent = 0, textPixels = 0, ruleTop = 0, ruleBottom = 0;
    ASSERT_EQ(std::sscanf(read.out.c_str(), "%d %d %d %d %d %d", &w, &h, &bgPercent, &textPixels, &ruleTop, &ruleBottom),
              6)
        << read.out;
    EXPECT_EQ(w, outW);
    EXPECT_EQ(h, outH);
    EXPECT_GT(bgPercent, 80);
    EXPECT_GT(textPixels, 100);
    // The rule sits 2 scaled units above the input line.
    const int scale = tlm::client::consoleScale(density);
    const int ruleY = static_cast<int>(tlm::client::consoleInputY(outH, scale) - 2.0f) * scale;
    EXPECT_LE(ruleTop, ruleY);
    EXPECT_GE(ruleBottom, ruleY);
    EXPECT_LT(ruleBottom - ruleTop, scale + 1);
}

// Every pixel of the output rows matches the font's own bitmap of the stripped line, drawn at
// the window's scale in the output colour over the background, in a first frame and in one
// where every line has moved; the input line's prompt likewise.
TEST(DedicatedConsole, OutputRowsArePixelExactCopiesOfTheFont) {
    const tlm::test::SharedDemoGame& shared = tlm::test::sharedDemoGame();
    tlm::test::TempDir dir;
    const std::string base = (dir / "page.bmp").string();
    const ChildResult r = tlm::test::runChild(
        {tlm::test::testProgram("dedicated_console_prog"), shared.game.string(), "page", base}, consoleChild(shared));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int outW = 0, outH = 0;
    float density = 0;
    ASSERT_EQ(std::sscanf(reports(r.out)["output"].c_str(), "%d %d %f", &outW, &outH, &density), 3) << r.out;
    const int scale = tlm::client::consoleScale(density);
    const int rows = tlm::client::consoleRows(tlm::client::consoleInputY(outH, scale));
    for (int frame = 1; frame <= 2; ++frame) {
        SCOPED_TRACE(frame);
        const std::string bmp = base + "." + std::to_string(frame);
        const auto raw = tlm::test::runChild({"/usr/bin/python3", "-c",
                                              "import sys\nfrom PIL import Image\n"
                                              "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())",
                                              bmp});
        ASSERT_EQ(raw.exitCode, 0) << raw.err;
        ASSERT_EQ(raw.out.size(), size_t(outW) * size_t(outH) * 3);
        const auto pixel = [&](int x, int y) { return uint8_t(raw.out[(size_t(y) * size_t(outW) + size_t(x)) * 3]); };
        int mismatched = 0;
        int textPixels = 0;
        for (int row = 0; row < rows; ++row) {
            // The view holds 30 lines and, in the second frame, "last line" after them.
            const int line = 30 + (frame - 1) - rows + row;
            const std::string text = line == 30 ? "last line"
                                                : tlm::client::stripColorCodes(
                                                      "^" + std::to_string(line % 10) + "line " + std::to_string(line) +
                                                      " \xc3\xa9~ {|} " + std::string(size_t(line) * 3, char('!' + line)));
            const tlm::platform::TextBitmap bitmap = tlm::platform::rasterizeDebugText(text);
            const int top = (4 + 10 * row) * scale;
            for (int y = 0; y < 8 * scale; ++y)
                for (int x = 0; x < bitmap.width * scale && 4 * scale + x < outW; ++x) {
                    const bool set = bitmap.pixels[size_t(y / scale) * size_t(bitmap.width) + size_t(x / scale)] != 0;
                    textPixels += set;
                    mismatched += pixel(4 * scale + x, top + y) != (set ? 210 : 16);
                }
        }
        EXPECT_GT(textPixels, 1000);
        EXPECT_EQ(mismatched, 0);

        // The input line's prompt: the same font in the input colour.
        const tlm::platform::TextBitmap prompt = tlm::platform::rasterizeDebugText("]");
        const int inputTop = static_cast<int>(tlm::client::consoleInputY(outH, scale)) * scale;
        int promptPixels = 0;
        int promptMismatched = 0;
        for (int y = 0; y < 8 * scale; ++y)
            for (int x = 0; x < prompt.width * scale; ++x) {
                const bool set = prompt.pixels[size_t(y / scale) * size_t(prompt.width) + size_t(x / scale)] != 0;
                promptPixels += set;
                promptMismatched += pixel(4 * scale + x, inputTop + y) != (set ? 255 : 16);
            }
        EXPECT_GT(promptPixels, 0);
        EXPECT_EQ(promptMismatched, 0);
    }
}

TEST(DedicatedConsole, TypedStatusRunsAndACloseRequestEndsTheServer) {
    const tlm::test::SharedDemoGame& shared = tlm::test::sharedDemoGame();
    const ChildResult r = tlm::test::runChild(consoleProgram(shared, "typed"), consoleChild(shared));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(r.timedOut);
    auto found = reports(r.out);
    EXPECT_EQ(found["polls"], "20") << r.out;
    EXPECT_EQ(found["echo"], "1");
    EXPECT_EQ(found["status"], "1");
    EXPECT_EQ(found["history"], "1");
}

TEST(DedicatedConsole, WithoutVideoTheHostRunsOnStandardOutputAndItsResultIsReturned) {
    const tlm::test::SharedDemoGame& shared = tlm::test::sharedDemoGame();
    const struct {
        const char* map;
        int code;
        const char* out;
    } cases[] = {
        {"mp_demo", 0, "tlmserver: mp_demo dm on UDP "},
        {"mp_missing", 1, ""},
    };
    for (const auto& c : cases) {
        ChildOptions options = consoleChild(shared);
        options.setEnv["SDL_VIDEODRIVER"] = "no-such-video";
        options.setEnv.erase("ASAN_OPTIONS");  // no driver is loaded, so leaks are checked
        std::vector<std::string> argv = consoleProgram(shared, "novideo");
        argv.push_back(c.map);
        const ChildResult r = tlm::test::runChild(argv, options);
        EXPECT_EQ(r.exitCode, c.code) << c.map << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("dedicated server: no console window (", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("), log on stdout only\n"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        // Nothing was teed into the view, and polling without a window gives nothing.
        auto found = reports(r.out);
        EXPECT_EQ(found["viewlines"], "0") << r.out;
        EXPECT_EQ(found["polled"], "0");
    }
}

// The client's end with a hand-over request: the console shows the match while its output
// still reaches standard output, and a terminate signal ends it with the host's 0.
TEST(DedicatedHandOver, ATerminateSignalEndsTheConsoleWithTheHostsCode) {
    const tlm::test::SharedDemoGame& shared = tlm::test::sharedDemoGame();
    const ChildOptions options = consoleChild(shared);
    tlm::test::RunningChild child(consoleProgram(shared, "handover"), options);
    // The bot spawns in the host's frames, after its signal handlers are in place. Each wait
    // ends with what it waits for; its bound is the child's own, made for a loaded machine.
    ASSERT_NE(child.waitForLine("[script] dm: bot0 spawned", options.timeout), std::string::npos)
        << child.out() << child.err();
    ASSERT_TRUE(child.signal(SIGTERM));
    const ChildResult r = child.finish(options.timeout);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.err.find("no console window"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("------ Server Initialization ------\nServer: mp_demo (dm)\n"), std::string::npos) << r.out;
}

}  // namespace dedicated_console_gputest
