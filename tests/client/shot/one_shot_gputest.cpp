// The talmora program's one-shot view on the demo game, headless: the staged picture, its
// lines and exit codes, walking, the HUD and menu switches, and the live loop's frame capture.

#include "hud/hud_rig.hpp"
#include "support/child_process.hpp"
#include "support/font_writer.hpp"
#include "support/game_folder.hpp"
#include "support/png_check.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace one_shot_gputest {

using tlm::test::ChildOptions;
using tlm::test::ChildResult;
using tlm::test::TempDir;

class OneShot : public ::testing::Test {
protected:
    // Each run gets the shared demo game's nav cache through TLM_NAV_CACHE, so the child does not
    // have to build one itself.
    static const tlm::test::SharedDemoGame& demo() { return tlm::test::sharedDemoGame(); }

    // A prepared command line and environment, kept together so that shots can start two of them
    // at once.
    struct Run {
        std::vector<std::string> argv;
        ChildOptions options;
    };

    // A shot of the demo map from the spawn corner at 320 x 240; no display at all.
    ChildResult shot(const std::string& out, const std::vector<std::string>& extra = {},
                     const std::map<std::string, std::string>& env = {}) {
        // Runs one child and waits for it; each test that compares two pictures uses shotRun and
        // shots instead.
        const Run run = shotRun(out, extra, env);
        return tlm::test::runChild(run.argv, run.options);
    }

    // Two shots side by side.
    std::pair<ChildResult, ChildResult> shots(const Run& a, const Run& b) {
        // Both children are started before either is waited on, so the two renders overlap and a
        // pair costs about one run's time.
        tlm::test::RunningChild first(a.argv, a.options);
        tlm::test::RunningChild second(b.argv, b.options);
        // The first child is finished before the second, each with its own 120 s limit; a slow
        // first run does not use up the second's time.
        ChildResult one = first.finish(std::chrono::seconds(120));
        return {std::move(one), second.finish(std::chrono::seconds(120))};
    }

    Run shotRun(const std::string& out, const std::vector<std::string>& extra = {},
                const std::map<std::string, std::string>& env = {}) {
        // The fixed view is map mp/mp_demo at 320x240 from -400,-400,76 with yaw 45;
        // ShortWalkSettlesWithoutAStep looks for this x and y in its "walked to" line.
        std::vector<std::string> argv = {std::string(TLM_TEST_BIN_DIR) + "/../../talmora",
                                         tlm::test::privateDemoGame(root_.path()).string(),
                                         "mp/mp_demo",
                                         "--shot",
                                         out,
                                         "--size",
                                         "320x240",
                                         "--pos",
                                         "-400,-400,76",
                                         "--yaw",
                                         "45"};
        // Extra switches go after the fixed ones, so a test can add --shoot, --menu or
        // --sim-seconds without restating the view.
        argv.insert(argv.end(), extra.begin(), extra.end());
        ChildOptions options;
        // XDG data and state point into the temporary root, so the child writes nothing into the
        // user's own folders.
        options.setEnv["XDG_DATA_HOME"] = (root_.path() / "data").string();
        options.setEnv["XDG_STATE_HOME"] = (root_.path() / "state").string();
        options.setEnv["SDL_AUDIODRIVER"] = "dummy";
        options.setEnv["TLM_NAV_CACHE"] = demo().navCache.string();
        options.timeout = std::chrono::seconds(120);  // a loaded machine's llvmpipe
        // Values the caller passes override the defaults set above, since they are written after
        // them.
        for (const auto& [name, value] : env) options.setEnv[name] = value;
        // These switches are cleared from the environment the tests themselves were started with,
        // so an outer TLM_OVERLAY or TLM_NO_HUD cannot change the picture.
        options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "TLM_LOG", "TLM_SAVE_DIR",
                            "TLM_OVERLAY", "TLM_NO_HUD", "TLM_SHOT_MENU", "TLM_CAPTURE"};
        // A name the caller sets is struck from the unset list; without this, TLM_NO_HUD or
        // TLM_OVERLAY passed by a test would be set and then unset.
        for (const auto& [name, value] : env) std::erase(options.unsetEnv, name);
        return {argv, options};
    }

    std::string picture(const std::string& name) const { return (root_.path() / name).string(); }

    // Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
    static std::string bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The box around the pixels where two pictures differ, as PIL gives it; "None" for none.
    static std::string differingBox(const std::string& a, const std::string& b) {
        // PIL's getbbox gives None when the two pictures match and otherwise a "(left, top, right,
        // bottom)" tuple; print adds the newline, hence the "None\n" the tests compare with.
        const ChildResult run = tlm::test::runChild(
            {"/usr/bin/python3", "-c",
             "import sys\nfrom PIL import Image, ImageChops\n"
             "a = Image.open(sys.argv[1]).convert('RGB')\nb = Image.open(sys.argv[2]).convert('RGB')\n"
             "print(ImageChops.difference(a, b).getbbox())\n",
             a, b});
        // EXPECT rather than ASSERT, so the helper still returns the output it got and the calling
        // test fails on its own check.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.out;
    }

    TempDir root_;
};

TEST_F(OneShot, MapViewWithItsLinesAndPicture) {
    const std::string out = picture("view.png");
    const ChildResult run = shot(out);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("script errors: 0, live threads: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("effect particles: 0\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("wrote " + out + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("walked to "), std::string::npos) << run.out;
    // The png check takes the picture's size, RGBA mode and not-black, then two --differ pairs of
    // rectangles with a number each, as the inline notes name them; its exit code is the verdict.
    const auto check = tlm::test::runPngCheck(
        out, {"--size", "320x240", "--mode", "RGBA", "--not-black",
              "--differ", "282,158,6,4:282,176,6,4:30",      // the floor's checker
              "--differ", "10,90,100,30:282,150,36,60:20"});  // walls against the floor
    EXPECT_EQ(check.exitCode, 0) << check.err;
}

TEST_F(OneShot, ShootGridCountsItsImpactsAndMarks) {
    // A joined player with a gun: the grid hits the yard.
    const ChildResult run = shot(picture("shoot.png"), {"--shoot", "3"},
                                 {{"TLM_MP_AUTOJOIN", "1"}, {"TLM_MP_WEAPON", "thompson_mp"}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const size_t at = run.out.find("shoot: ");
    ASSERT_NE(at, std::string::npos) << run.out;
    // Adding 7 skips "shoot: ", so atoi reads the count right after it; "shoot: 3 impacts" gives
    // 3.
    EXPECT_GE(std::atoi(run.out.c_str() + at + 7), 1) << run.out;
    // The search starts at the "shoot: " line, so " impacts" must come from that report and not
    // from earlier output.
    EXPECT_NE(run.out.find(" impacts\n", at), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nmarks: "), std::string::npos) << run.out;
}

TEST_F(OneShot, NoSimulatedTimeIsNoOption) {
    // Zero simulated seconds must give the same picture and the same script errors line as leaving
    // the switch out.
    const auto [plain, zero] = shots(shotRun(picture("plain.png")), shotRun(picture("zero.png"), {"--sim-seconds", "0"}));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(zero.exitCode, 0) << zero.err;
    EXPECT_EQ(differingBox(picture("plain.png"), picture("zero.png")), "None\n");
    const size_t at = plain.out.find("script errors: ");
    ASSERT_NE(at, std::string::npos);
    // The line runs from "script errors: " up to but not including its newline; if there is no
    // newline, the rest of the output is taken.
    const std::string line = plain.out.substr(at, plain.out.find('\n', at) - at);
    EXPECT_NE(zero.out.find(line), std::string::npos) << zero.out;
}

TEST_F(OneShot, JpgPathHoldsPng) {
    const std::string out = picture("view.jpg");
    const ChildResult run = shot(out);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The output starts with the eight-byte PNG signature even though the path ends in .jpg.
    EXPECT_EQ(bytes(out).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(OneShot, UnwritablePathEndsWithCodeOne) {
    const std::string out = picture("missing/folder/view.png");
    const ChildResult run = shot(out);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("error: cannot write " + out + "\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("wrote "), std::string::npos) << run.out;
    // A failed write leaves no partial file behind.
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A staging switch's float text that is no number, and a level call of a missing function,
// end the run through the top-level handler before any picture.
TEST_F(OneShot, StagingErrorsEndWithCodeOne) {
    // Two different staging failures run side by side; each must stop before any picture is
    // written.
    const auto [item, call] = shots(
        shotRun(picture("item.png"), {"--sim-seconds", "1"}, {{"TLM_DEBUG_ITEM", "thompson_mp@soon"}}),
        shotRun(picture("call.png"), {"--sim-seconds", "1"}, {{"TLM_SHOT_LEVEL_CALL", "0.2:maps/mp/gametypes/dm:nosuch"}}));
    EXPECT_EQ(item.exitCode, 1);
    EXPECT_NE(item.err.find("error: TLM_DEBUG_ITEM: not a number: thompson_mp@soon\n"), std::string::npos) << item.err;
    EXPECT_EQ(item.out.find("wrote "), std::string::npos) << item.out;
    EXPECT_EQ(call.exitCode, 1);
    EXPECT_NE(call.err.find("error: "), std::string::npos) << call.err;
    EXPECT_NE(call.err.find("no function "), std::string::npos) << call.err;
    EXPECT_FALSE(std::filesystem::exists(picture("call.png")));
}

TEST_F(OneShot, ShortWalkSettlesWithoutAStep) {
    const ChildResult run = shot(picture("walk.png"), {"--walk-seconds", "0.01"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A 0.01 s walk still reports the starting x and y of -400, -400; the height is not checked.
    EXPECT_NE(run.out.find("walked to -400, -400, "), std::string::npos) << run.out;
}

// An overlay with the banner's font and a "main" menu that fills the top left quarter red.
std::string writeOverlay(const std::filesystem::path& folder) {
    // The folder is built apart and then copied recursively into the target path, which the copy
    // creates.
    tlm::test::GameFolder overlay;
    overlay.add("fonts/bigFont", tlm::test::writeFont(tlm::test::hudTestFont("bigFont", 16)));
    // One menuDef named main, with rect 0 0 320 240 and backcolor 1 0 0 1, which is opaque red.
    overlay.add("ui/menus.txt", "menuDef {\nname main\nrect 0 0 320 240\nstyle 1\nbackcolor 1 0 0 1\n}\n");
    std::filesystem::copy(overlay.path(), folder, std::filesystem::copy_options::recursive);
    return folder.string();
}

// The top of the box PIL prints, "(left, top, right, bottom)".
int boxTop(const std::string& box) {
    // Parses the number after the first comma, and stoi skips the leading space; "(3, 12, 300,
    // 40)" gives 12, and "None\n" has no comma, so it gives -1.
    const size_t comma = box.find(',');
    return comma == std::string::npos ? -1 : std::stoi(box.substr(comma + 1));
}

TEST_F(OneShot, NoHudSwitchTakesTheBannerAway) {
    const std::string overlay = writeOverlay(root_.path() / "overlay");
    const std::map<std::string, std::string> env{{"TLM_OVERLAY", overlay}, {"TLM_HUD_TEXT", "TALMORA"}};
    std::map<std::string, std::string> noHud = env;
    noHud["TLM_NO_HUD"] = "1";
    // The two maps differ only in TLM_NO_HUD, so any difference between the pictures comes from
    // the HUD text.
    const auto [hud, bare] = shots(shotRun(picture("hud.png"), {}, env), shotRun(picture("nohud.png"), {}, noHud));
    ASSERT_EQ(hud.exitCode, 0) << hud.err;
    ASSERT_EQ(bare.exitCode, 0) << bare.err;
    const std::string box = differingBox(picture("hud.png"), picture("nohud.png"));
    ASSERT_NE(box, "None\n");
    EXPECT_GE(boxTop(box), 0) << box;
    EXPECT_LT(boxTop(box), 60) << box;  // the banner's line near the top
}

TEST_F(OneShot, ShotScriptPrintsItsStepsAndABadTimeEndsTheRun) {
    const auto [script, bad] =
        shots(shotRun(picture("script.png"), {}, {{"TLM_SHOT_SCRIPT", "0:fire+,0.5:fire-"}}),
              shotRun(picture("bad.png"), {}, {{"TLM_SHOT_SCRIPT", "x:fire+"}}));
    ASSERT_EQ(script.exitCode, 0) << script.err;
    EXPECT_NE(script.out.find("shot-script t=0 weapon "), std::string::npos) << script.out;
    EXPECT_NE(script.out.find("shot-script t=2.86 weapon "), std::string::npos) << script.out;  // 150 steps
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("error: TLM_SHOT_SCRIPT: not a number: x:fire+\n"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.out.find("wrote "), std::string::npos) << bad.out;
}

TEST_F(OneShot, BoldMessageChangesTheMessageArea) {
    // smallFont is written into the overlay after writeOverlay has copied it, so it sits beside
    // bigFont.
    const std::string overlay = writeOverlay(root_.path() / "overlay");
    // The message windows' font at this size.
    std::ofstream(root_.path() / "overlay" / "fonts" / "smallFont", std::ios::binary)
        << tlm::test::writeFont(tlm::test::hudTestFont("smallFont", 16));
    const std::map<std::string, std::string> env{{"TLM_OVERLAY", overlay}};
    std::map<std::string, std::string> bold = env;
    bold["TLM_BOLD_MESSAGE"] = "ATTACK";
    // Both runs use the same overlay, and only the bold run has TLM_BOLD_MESSAGE set.
    const auto [plain, shown] = shots(shotRun(picture("plain.png"), {}, env), shotRun(picture("bold.png"), {}, bold));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    const std::string box = differingBox(picture("plain.png"), picture("bold.png"));
    ASSERT_NE(box, "None\n");
    EXPECT_GE(boxTop(box), 60) << box;  // the bold window below the banner, around y 90 of 240
}

TEST_F(OneShot, MenuOptionOpensMainWhereAnEmptyMenuSwitchOpensNone) {
    const std::string overlay = writeOverlay(root_.path() / "overlay");
    std::map<std::string, std::string> env{{"TLM_OVERLAY", overlay}};
    std::map<std::string, std::string> empty = env;
    // An empty value is still set, and is removed from the unset list by shotRun; this is how the
    // test tells it apart from an absent switch.
    empty["TLM_SHOT_MENU"] = "";
    const auto [menu, none] = shots(shotRun(picture("menu.png"), {"--menu", "--no-scripts"}, env),
                                    shotRun(picture("none.png"), {"--menu", "--no-scripts"}, empty));
    ASSERT_EQ(menu.exitCode, 0) << menu.err;
    ASSERT_EQ(none.exitCode, 0) << none.err;
    // The red check samples rectangle 10,10,140,100 against 255,0,0,255 with a tolerance of 8; it
    // must pass for the default menu and fail for the empty switch.
    const auto red = tlm::test::runPngCheck(picture("menu.png"), {"--rect", "10,10,140,100:255,0,0,255:8"});
    EXPECT_EQ(red.exitCode, 0) << red.err;
    EXPECT_NE(differingBox(picture("menu.png"), picture("none.png")), "None\n");
    const auto noRed = tlm::test::runPngCheck(picture("none.png"), {"--rect", "10,10,140,100:255,0,0,255:8"});
    EXPECT_NE(noRed.exitCode, 0);
}

// Unlike the other tests, this one runs the live loop and not a one-shot view, so it needs a video
// driver; it uses SDL's offscreen one.
TEST_F(OneShot, CaptureWritesEveryThirdFrameAtHalfSize) {
    const std::filesystem::path frames = root_.path() / "frames";
    ChildOptions options;
    options.setEnv["XDG_DATA_HOME"] = (root_.path() / "data").string();
    options.setEnv["XDG_STATE_HOME"] = (root_.path() / "state").string();
    options.setEnv["SDL_AUDIODRIVER"] = "dummy";
    options.setEnv["SDL_VIDEODRIVER"] = "offscreen";
    options.setEnv["TLM_PROF"] = "1";
    options.setEnv["TLM_NAV_CACHE"] = demo().navCache.string();
    // Per the test's name, frames go to the folder, one in every three at half size; the frame is
    // checked at 160x120, half of the 320x240 window.
    options.setEnv["TLM_CAPTURE"] = frames.string() + ",3,2";
    options.timeout = std::chrono::seconds(120);
    // SDL_VIDEODRIVER is not in this list, because the test sets it above.
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "TLM_LOG", "TLM_SAVE_DIR", "TLM_OVERLAY"};
    const ChildResult run = tlm::test::runChild({std::string(TLM_TEST_BIN_DIR) + "/../../talmora",
                                                 tlm::test::privateDemoGame(root_.path()).string(), "mp/mp_demo", "--size", "320x240",
                                                 "--no-audio"},
                                                options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("capture t="), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" anim="), std::string::npos) << run.out;
    const auto check = tlm::test::runPngCheck(frames / "frame_00000.png", {"--size", "160x120"});
    EXPECT_EQ(check.exitCode, 0) << check.err;
}

}  // namespace one_shot_gputest
