// The frame's pure steps: the blur, the shock's screen flag, the capture
// switch and its file names, the screenshot's file and failure line, and the HUD's texture ids
// per scene.

#include "client/play/world_commands.hpp"
#include "client/start/startup.hpp"
#include "client/state/client_app.hpp"
#include "client/view/capture.hpp"
#include "client/view/frame.hpp"
#include "game/weapons/shell_shock.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace frame_test {

using tlm::client::CaptureRequest;
using tlm::client::ScreenBlur;

TEST(FrameBlur, RealTimeTransitionRunsOnTheWallClockAndEnds) {
    ScreenBlur blur;
    blur.start = 1000;
    blur.end = 2000;
    blur.from = 0.0f;
    blur.to = 4.0f;
    blur.realTime = true;
    blur.priority = 3;
    // With realTime set, frameBlur follows the second argument and ignores the third: 1500 is
    // halfway from 1000 to 2000, so 0 + (4 - 0) * 0.5 = 2, and the view time of 99999 has no
    // effect.
    EXPECT_FLOAT_EQ(tlm::client::frameBlur(blur, 1500, 99999, {}, true, 0.0f), 2.0f);
    // Mid-transition the window is left as it was, so the next frame can keep interpolating.
    EXPECT_EQ(blur.start, 1000);
    // A view time of 0 here shows the wall clock still drives the blur; 2000 is the end, so the
    // full value 4 comes back.
    EXPECT_FLOAT_EQ(tlm::client::frameBlur(blur, 2000, 0, {}, true, 0.0f), 4.0f);
    // Reaching the end resets start, end and priority to 0, so the transition no longer counts as
    // running.
    EXPECT_EQ(blur.start, 0);
    EXPECT_EQ(blur.end, 0);
    EXPECT_EQ(blur.priority, 0);
    // Held after the end.
    EXPECT_FLOAT_EQ(tlm::client::frameBlur(blur, 5000, 0, {}, true, 0.0f), 4.0f);
}

TEST(FrameBlur, ViewTimeTransitionRunsOnTheViewTime) {
    ScreenBlur blur;
    blur.start = 100;
    blur.end = 500;
    blur.from = 2.0f;
    blur.to = 0.0f;
    // Without realTime the third argument is used: 200 is a quarter of the way from 100 to 500, so
    // 2 + (0 - 2) * 0.25 = 1.5.
    EXPECT_FLOAT_EQ(tlm::client::frameBlur(blur, 999999, 200, {}, true, 0.0f), 1.5f);
    // frameBlur also stores its result in current, where later calls read it as the running blur.
    EXPECT_FLOAT_EQ(blur.current, 1.5f);
}

TEST(FrameBlur, MenusCombineOnlyWithAWorldAndNeverBelowTheOption) {
    ScreenBlur blur;
    // The expected values match the square root of the sum of squares: sqrt(0² + 3² + 0² + 4²) =
    // 5, which is above the option's 2.
    EXPECT_FLOAT_EQ(tlm::client::frameBlur(blur, 0, 0, {3.0f, 0.0f, 4.0f}, true, 2.0f), 5.0f);
    // Without a world the menu values are left out and the option's 2 is returned.
    EXPECT_FLOAT_EQ(tlm::client::frameBlur(blur, 0, 0, {3.0f, 4.0f}, false, 2.0f), 2.0f);
    // sqrt(1²) = 1 falls below the option, so the option's 2 wins.
    EXPECT_FLOAT_EQ(tlm::client::frameBlur(blur, 0, 0, {1.0f}, true, 2.0f), 2.0f);
    blur.current = 12.0f;
    // The stored current value joins the sum: sqrt(12² + 3² + 4²) = sqrt(169) = 13.
    EXPECT_FLOAT_EQ(tlm::client::frameBlur(blur, 0, 0, {3.0f, 4.0f}, true, 0.0f), 13.0f);
}

TEST(FrameShock, ScreenFlagNeedsAMillisecondLeft) {
    const tlm::game::ShockRecord record;
    // The arguments are start 1000, duration 2000 and now 2000, so the shock ends at 3000 and has
    // run 1000 ms; that elapsed time is what the blend is computed from.
    const std::optional<int32_t> running = tlm::client::shockScreenBlend(&record, 1000, 2000, 2000);
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(*running, tlm::game::shockBlendMs(record, 1000));
    // At 2999 one millisecond is left, which is enough for the flag.
    EXPECT_TRUE(tlm::client::shockScreenBlend(&record, 1000, 2000, 2999).has_value());
    // At 3000 no time is left, so there is no flag.
    EXPECT_FALSE(tlm::client::shockScreenBlend(&record, 1000, 2000, 3000).has_value());
    // A zero start counts as no shock, and so does a zero duration on the next line, whatever the
    // current time.
    EXPECT_FALSE(tlm::client::shockScreenBlend(&record, 0, 2000, 500).has_value());
    EXPECT_FALSE(tlm::client::shockScreenBlend(&record, 1000, 0, 500).has_value());
    EXPECT_FALSE(tlm::client::shockScreenBlend(nullptr, 1000, 2000, 1500).has_value());
}

// A texture id indexes the textures of the scene it was loaded into: ids kept for one scene
// are never given under another, even when the scene was replaced without a level's teardown.
TEST(FrameHudTextures, IdsAreKeptPerScene) {
    // The loader lambda runs only on a miss. It logs "scene:name" and hands out ascending ids from
    // 5, so each id shows which load produced it.
    tlm::client::SceneTextures cache;
    std::vector<std::string> loaded;
    int32_t next = 5;
    const auto texture = [&](uint64_t scene, const std::string& name) {
        return tlm::client::sceneTexture(cache, scene, name, [&] {
            loaded.push_back(std::to_string(scene) + ":" + name);
            return next++;
        });
    };
    EXPECT_EQ(texture(7, "fonts/normalFont"), 5);
    EXPECT_EQ(texture(7, "gfx/hud/hud@ammo_back"), 6);
    EXPECT_EQ(texture(7, "fonts/normalFont"), 5);  // kept
    // The map's scene replaced the loading screen's: the font is loaded into it anew.
    EXPECT_EQ(texture(8, "fonts/normalFont"), 7);
    EXPECT_EQ(texture(8, "gfx/hud/hud@ammo_back"), 8);
    // Back to an earlier scene's id: nothing of scene 8 is read under it.
    EXPECT_EQ(texture(7, "fonts/normalFont"), 9);
    // Five loads for six lookups: the kept lookup never called the loader, and the return to scene
    // 7 did.
    EXPECT_EQ(loaded, (std::vector<std::string>{"7:fonts/normalFont", "7:gfx/hud/hud@ammo_back", "8:fonts/normalFont",
                                                "8:gfx/hud/hud@ammo_back", "7:fonts/normalFont"}));
}

TEST(FrameCapture, SwitchValues) {
    struct Case {
        const char* value;
        const char* folder;
        int every;
        int scale;
    };
    // Each row traces a rule. An every below 1 becomes 1, and a scale above 8 is clamped to 8.
    // Zero or negative values fall to 1. A non-numeric or fractional every leaves the scale at 1
    // even when one follows, and 3.9 is cut to 3. An every too large for int becomes 2147483647
    // while the scale is still read. An empty string still yields a request, with an empty folder.
    const std::vector<Case> cases = {
        {"out", "out", 1, 1},          {"out,3,2", "out", 3, 2},   {"out,3", "out", 3, 1},
        {"out,0,20", "out", 1, 8},     {"out,-4,0", "out", 1, 1},  {"out,x,2", "out", 1, 1},
        {"out,3.9,2", "out", 3, 1},    {"a/b,2,8", "a/b", 2, 8},   {"", "", 1, 1},
        {"out,99999999999,3", "out", 2147483647, 3},
    };
    for (const Case& c : cases) {
        const std::optional<CaptureRequest> request = tlm::client::parseCaptureRequest(c.value);
        ASSERT_TRUE(request) << c.value;
        EXPECT_EQ(request->folder, c.folder) << c.value;
        EXPECT_EQ(request->every, c.every) << c.value;
        EXPECT_EQ(request->scale, c.scale) << c.value;
    }
    // Only a null value gives no request.
    EXPECT_FALSE(tlm::client::parseCaptureRequest(nullptr));
}

TEST(FrameCapture, TheSwitchIsReadWithTheStartSwitchesAndIsNoneWhenUnset) {
    tlm::client::ClientApp app;
    // The switch comes from the TLM_CAPTURE environment variable. It is removed right after the
    // read so later reads and tests do not see it.
    setenv("TLM_CAPTURE", "frames,3,2", 1);
    tlm::client::readSwitches(app);
    unsetenv("TLM_CAPTURE");
    ASSERT_TRUE(app.switches.capture);
    EXPECT_EQ(app.switches.capture->folder, "frames");
    EXPECT_EQ(app.switches.capture->every, 3);
    EXPECT_EQ(app.switches.capture->scale, 2);
    // A second read with the variable unset clears the earlier request rather than keeping it.
    tlm::client::readSwitches(app);
    EXPECT_FALSE(app.switches.capture);
}

// This calls captureFramePath once per frame with one shared counter. Frames that are not captured
// show as "-", so each test can compare the whole sequence.
std::vector<std::string> names(const CaptureRequest& request, uint64_t& counter, int frames) {
    std::vector<std::string> out;
    for (int k = 0; k < frames; ++k) out.push_back(tlm::client::captureFramePath(request, counter).value_or("-"));
    return out;
}

TEST(FrameCapture, EveryFrameFromOne) {
    uint64_t counter = 0;
    // Starting from counter 0, the names begin at 00001 and are padded to five digits.
    EXPECT_EQ(names({"c", 1, 1}, counter, 3),
              (std::vector<std::string>{"c/frame_00001.png", "c/frame_00002.png", "c/frame_00003.png"}));
    // The counter advanced once per call.
    EXPECT_EQ(counter, 3u);
}

TEST(FrameCapture, EveryThirdFromZero) {
    uint64_t counter = 0;
    // With every 3, the first, fourth and seventh calls are captured, and their names count
    // captured frames from 00000.
    EXPECT_EQ(names({"c", 3, 2}, counter, 7),
              (std::vector<std::string>{"c/frame_00000.png", "-", "-", "c/frame_00001.png", "-", "-",
                                        "c/frame_00002.png"}));
}

TEST(FrameCapture, TheCounterIsSixtyFourBits) {
    uint64_t counter = 100000000000ull;
    // Five digits is only a minimum width: a counter past 32 bits prints in full and advances to
    // ...001.
    EXPECT_EQ(tlm::client::captureFramePath({"c", 1, 1}, counter), "c/frame_100000000001.png");
}

class Screenshots : public ::testing::Test {
protected:
    // The buffer holds 4 × 3 pixels at 4 bytes each, which is 48 bytes, all set to 200, matching
    // the 4 × 3 size passed to writeScreenshot.
    std::vector<uint8_t> pixels = std::vector<uint8_t>(4 * 3 * 4, 200);
    tlm::test::TempDir user;

    // Stdout is captured so the printed line can be compared. The check holds writeScreenshot's
    // return value to whether that line starts with "Wrote ".
    std::string written(const std::filesystem::path& path, int request) {
        testing::internal::CaptureStdout();
        const bool ok = tlm::client::writeScreenshot(path, request, pixels, 4, 3);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, out.rfind("Wrote ", 0) == 0) << out;
        return out;
    }
};

TEST_F(Screenshots, FirstFreeNameUnderScreenshots) {
    // Request 2 names a .png and request 1 a .jpg, using the first shotNNNN number not yet taken
    // under "screenshots".
    const std::filesystem::path png = tlm::client::screenshotFile(user.path(), 2);
    EXPECT_EQ(png, user.path() / "screenshots" / "shot0000.png");
    EXPECT_EQ(written(png, 2), "Wrote " + png.string() + "\n");
    EXPECT_TRUE(std::filesystem::exists(png));
    EXPECT_EQ(tlm::client::screenshotFile(user.path(), 2), user.path() / "screenshots" / "shot0001.png");
    // The .jpg name is still 0000, so taken numbers are looked up per extension.
    EXPECT_EQ(tlm::client::screenshotFile(user.path(), 1), user.path() / "screenshots" / "shot0000.jpg");
}

TEST_F(Screenshots, AllNamesTakenWritesNothing) {
    const std::filesystem::path folder = user.path() / "screenshots";
    std::filesystem::create_directories(folder);
    // This fills every four-digit name from 0000 to 9999 with a one-byte file.
    for (int n = 0; n < 10000; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "shot%04d.png", n);
        const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
    }
    const std::filesystem::path path = tlm::client::screenshotFile(user.path(), 2);
    // With no free name, screenshotFile returns an empty path. Writing to that path prints the
    // failure line.
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(written(path, 2), "ScreenShot: Couldn't create a file\n");
    std::ifstream last(folder / "shot9999.png");
    std::string text;
    last >> text;
    // The last existing file still holds its single byte, so nothing was overwritten.
    EXPECT_EQ(text, "x");
}

TEST_F(Screenshots, UnwritableFolderPrintsTheFailureForBothKinds) {
    // A file where the folder should be: nothing can be made under it.
    std::ofstream(user.path() / "screenshots") << "not a folder";
    for (const int request : {1, 2}) {
        const std::filesystem::path path = tlm::client::screenshotFile(user.path(), request);
        EXPECT_EQ(written(path, request), "ScreenShot: Couldn't create a file\n") << request;
    }
    // The blocking file is left in place rather than replaced by a folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(user.path() / "screenshots"));
}

}  // namespace frame_test
