// The talmora program run as a child, headless: the game-folder step with and without a
// stored folder, the viewer's command-line faults and a connection that cannot resolve.

#include "support/child_process.hpp"
#include "support/demo_game.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace talmora_gputest {

using tlm::test::ChildOptions;
using tlm::test::ChildResult;
using tlm::test::runChild;
using tlm::test::TempDir;

std::string talmoraProgram() { return std::string(TLM_TEST_BIN_DIR) + "/../../talmora"; }

class Talmora : public ::testing::Test {
protected:
    static void SetUpTestSuite() { home_ = new TempDir; }
    static void TearDownTestSuite() {
        delete home_;
        home_ = nullptr;
    }

    // A fresh user: own data and state folders, no display, input at its end. Runs whose
    // pictures nobody reads ask for a small window ("--size 160x120"): every pass draws, and
    // the default is 1600 x 900 for the viewer and the desktop's size for the game.
    ChildOptions user(const std::filesystem::path& root, const char* video = "offscreen") {
        ChildOptions options;
        options.setEnv["XDG_DATA_HOME"] = (root / "data").string();
        options.setEnv["XDG_STATE_HOME"] = (root / "state").string();
        options.setEnv["SDL_AUDIODRIVER"] = "dummy";
        options.setEnv["SDL_VIDEODRIVER"] = video;
        options.setEnv["TLM_SKIP_INTRO"] = "1";
        options.setEnv["TLM_PROF"] = "1";  // the loop ends after its second report
        options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "TLM_LOG", "TLM_SAVE_DIR", "TLM_OVERLAY"};
        options.timeout = std::chrono::seconds(120);  // every pass draws its frame
        return options;
    }

    // For runs that last on a timer (menu keys, a video) and draw all the while: the software
    // rasterizer draws on the loop's own thread, so the wait costs one core rather than all.
    static ChildOptions onOneThread(ChildOptions options) {
        options.setEnv["LP_NUM_THREADS"] = "0";
        return options;
    }

    static std::filesystem::path prefFolder(const std::filesystem::path& root) {
        return root / "data" / "Talmora" / "Talmora";
    }

    // The demo game, written when a test first names it.
    static std::string game() {
        const std::filesystem::path folder = *home_ / "game";
        if (!std::filesystem::exists(folder)) tlm::test::writeDemoGame(folder);
        return folder.string();
    }

    static TempDir* home_;
};

TempDir* Talmora::home_ = nullptr;

TEST_F(Talmora, NoStoredFolderTellsHowToSetIt) {
    TempDir root;
    const ChildResult run = runChild({talmoraProgram()}, user(root.path(), "dummy"));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.out.find("app start, preferences in " + prefFolder(root.path()).string() + "/\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("Talmora plays Varrowfield 2"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\"mainPath=<folder>\""), std::string::npos);
    // No folder dialog here: the text points to the ways written below it.
    EXPECT_NE(run.err.find("in one of the ways below"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("next window"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(prefFolder(root.path()) / "settings.cfg"));
}

// One run per test, so that the runs go side by side.
class TalmoraStored : public Talmora, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(TalmoraStored, StoredFolderStartsTheGame) {
    const std::vector<std::string>& extra = GetParam();
    TempDir root;
    std::filesystem::create_directories(prefFolder(root.path()));
    tlm::test::writeFile(prefFolder(root.path()) / "settings.cfg", "mainPath=" + game() + "\n");
    std::vector<std::string> argv = {talmoraProgram()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const ChildResult run = runChild(argv, user(root.path()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("app start, preferences in "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("game folder: " + game() + ", language english\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("sound aliases: "), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("warning: no audio: "), std::string::npos) << run.err;
    EXPECT_EQ(tlm::test::readFile(prefFolder(root.path()) / "settings.cfg"), "mainPath=" + game() + "\n");
}

INSTANTIATE_TEST_SUITE_P(Talmora, TalmoraStored,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--no-audio", "--no-intro", "--size", "160x120"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                             return std::string(info.param.empty() ? "Plain" : "NoAudioNoIntro");
                         });

struct ViewerCase {
    std::string name;
    std::vector<std::string> args;  // the game folder is "<game>"
    int code;
    std::string out;  // expected in standard output
    std::string err;  // expected in standard error
};

void PrintTo(const ViewerCase& c, std::ostream* out) { *out << c.name; }

class TalmoraViewer : public Talmora, public ::testing::WithParamInterface<ViewerCase> {};

TEST_P(TalmoraViewer, ViewerCommandLines) {
    const ViewerCase& c = GetParam();
    TempDir root;
    std::vector<std::string> argv = {talmoraProgram()};
    for (const std::string& a : c.args) argv.push_back(a == "<game>" ? game() : a);
    const ChildResult run = runChild(argv, user(root.path()));
    EXPECT_EQ(run.exitCode, c.code) << c.args[0] << "\n" << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Talmora, TalmoraViewer,
    ::testing::Values(ViewerCase{"NoFolder", {"/nope", "m"}, 1, "", "tlmview: error: /nope: "},
                      ViewerCase{"NoMap", {"<game>"}, 2, "", "usage: tlmview <main-dir> <map-name>"},
                      ViewerCase{"MissingValue", {"<game>", "m", "--yaw"}, 2, "", "error: missing value for --yaw\n"},
                      ViewerCase{"BadAddress", {"<game>", "+connect", "127.0.0.1:99999", "--no-audio", "--size", "160x120"}, 0,
                                 "sound aliases: ", "error: bad address 127.0.0.1:99999\n"}),
    [](const ::testing::TestParamInfo<ViewerCase>& info) { return info.param.name; });

size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

TEST_F(Talmora, ViewerRunsTheDemoMatchInItsWindow) {
    const tlm::test::SharedDemoGame& shared = tlm::test::sharedDemoGame();
    TempDir root;
    ChildOptions options = user(root.path());
    options.setEnv["TLM_NAV_CACHE"] = shared.navCache.string();
    const ChildResult run = runChild({talmoraProgram(), tlm::test::privateDemoGame(root.path()).string(), "mp/mp_demo", "--size", "320x240", "--cvar",
                                      "developer_script=1"},
                                     options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(count(run.out, "\npresent mode: "), 1u) << run.out;
    EXPECT_EQ(count(run.out, "prof: frame "), 2u) << run.out;
    // The first report covers the first pass, which draws a frame: its draw time is measured.
    const size_t draw = run.out.find(", draw ", run.out.find("prof: frame "));
    ASSERT_NE(draw, std::string::npos) << run.out;
    EXPECT_GT(std::strtod(run.out.c_str() + draw + 7, nullptr), 0.0) << run.out;
    EXPECT_NE(run.out.find("[script] dm: start on mp_demo with 8 spawn points\n"), std::string::npos) << run.out;
}

TEST_F(Talmora, ViewerWithMenusRunsWithoutAWorld) {
    TempDir root;
    const ChildResult run = runChild({talmoraProgram(), game(), "--menu", "--no-audio", "--size", "160x120"}, user(root.path()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(count(run.out, "prof: frame "), 2u) << run.out;
    EXPECT_EQ(run.out.find("[script] "), std::string::npos) << run.out;
}

// The steps start once the main menu is open: "quit" ends the run, and the exit timer only
// guards it.
TEST_F(Talmora, MenuKeysPlayTheirStepsUntilQuit) {
    TempDir root;
    ChildOptions options = onOneThread(user(root.path()));
    options.setEnv.erase("TLM_PROF");
    options.unsetEnv.push_back("TLM_PROF");
    options.setEnv["TLM_MENU_KEYS"] = "until:menu:main,down,down,up,enter,quit";
    options.setEnv["TLM_MENU_KEY_MS"] = "100";
    options.setEnv["TLM_EXIT_AFTER"] = "90";
    const ChildResult run = runChild({talmoraProgram(), game(), "--menu", "--no-audio", "--size", "160x120"}, options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The demo's single-player main menu, opened on multiplayer: down moves to options and quit, up
    // back to options, enter opens options.
    const std::string status = "  cl_paused= clock=-1\n";
    const std::string steps = "menu key until:menu:main\n  focus multiplayer, menus 1\n" + status +
                              "menu key down\n  focus options, menus 1\n" + status +
                              "menu key down\n  focus quit, menus 1\n" + status +
                              "menu key up\n  focus options, menus 1\n" + status +
                              "menu key enter\n  focus sensitivity, menus 2\n" + status +
                              "menu key quit\n  focus sensitivity, menus 2\n" + status;
    EXPECT_NE(run.out.find(steps), std::string::npos) << run.out;
    EXPECT_EQ(count(run.out, "menu key "), 6u) << run.out;
}

TEST_F(Talmora, RequestedCinematicThenTheIntroPlayBeforeTheMenus) {
    // Videos that cannot play keep the run short: each leaves its line and the next one goes on.
    TempDir root;
    std::filesystem::create_directories(root / "overlay" / "video");
    for (const char* video : {"legal", "wenk", "qyv_intro"})
        tlm::test::writeFile(root / "overlay" / "video" / (std::string(video) + ".roq"), "RIFF");
    ChildOptions options = onOneThread(user(root.path()));
    options.setEnv.erase("TLM_SKIP_INTRO");
    options.setEnv["TLM_OVERLAY"] = (root / "overlay").string();
    options.setEnv["TLM_PLAY_CINEMATIC"] = "Opening!";
    options.unsetEnv.erase(std::remove(options.unsetEnv.begin(), options.unsetEnv.end(), "TLM_OVERLAY"), options.unsetEnv.end());
    const ChildResult run = runChild({talmoraProgram(), game(), "--menu", "--no-audio", "--size", "160x120"}, options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The demo game's logo video plays between them.
    EXPECT_NE(run.err.find("cinematic: no video/opening.roq\ncinematic legal: not a RoQ file\n"
                           "cinematic wenk: not a RoQ file\ncinematic qyv_intro: not a RoQ file\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("cinematic zk_logo\n"), std::string::npos) << run.out;
    EXPECT_EQ(count(run.out, "prof: frame "), 2u) << run.out;  // the loop runs after them
}

}  // namespace talmora_gputest
