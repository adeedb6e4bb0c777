// The player's screenshots of a drawn frame on the GPU: PNG and JPEG files under the user
// folder, the failure line when no file can be made, and a frame that is not drawn. Then the
// HUD of the real program's frames on the demo game (TLM_HUD_DRAWN names the pieces each pass
// drew): single player, a local match, a client joined to tlmserver (and its net trace), the
// options menu's keys, the chat line, a masked password field, the level's subtitles, and typed
// menu text in the language's code page.

#include "client/app/shutdown.hpp"
#include "client/host/host_hooks.hpp"
#include "client/state/client_app.hpp"
#include "client/view/frame.hpp"
#include "net/address.hpp"
#include "net/game_client.hpp"
#include "platform/gpu_resources.hpp"
#include "render/renderer.hpp"
#include "render/scene.hpp"
#include "support/child_process.hpp"
#include "support/client/client_rig.hpp"
#include "support/client/gpu_fixture.hpp"
#include "support/demo_game.hpp"
#include "support/demo_game_sp.hpp"
#include "support/game_folder.hpp"
#include "support/png_check.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace frame_gputest {

class Screenshot : public ::testing::Test {
protected:
    Screenshot() {
        tlm::test::mountClient(app, folder.path());
        app.platform.gpu = tlm::test::sharedGpuDevice();
        app.window.scene = tlm::render::emptyScene(app.platform.gpu);
        app.window.sceneBuilt = true;
        app.window.renderer.init(app.platform.gpu, tlm::platform::TextureFormat::Rgba8, 1);
        app.window.rendererBuilt = true;
        app.profile.userFolder = user.path();
        app.hud.switches.noHud = true;
    }
    ~Screenshot() override {
        tlm::platform::releaseRenderTarget(app.frame.target);
        tlm::render::releaseScene(app.platform.gpu, app.window.scene);
        app.window.sceneBuilt = false;
        app.window.renderer.release();
        app.window.rendererBuilt = false;
        app.platform.gpu = {};
    }

    // One frame of 64 x 48 with its standard output.
    std::string frame(bool drawable) {
        testing::internal::CaptureStdout();
        tlm::client::drawFrame(app, 64, 48, drawable);
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    std::filesystem::path shots() const { return user.path() / "screenshots"; }

    tlm::test::GameFolder folder;
    tlm::test::TempDir user;
    tlm::client::ClientApp app;
};

TEST_F(Screenshot, PngAndJpegAreTheFirstShotNames) {
    struct Case {
        int request;
        const char* name;
    };
    for (const Case c : {Case{2, "shot0000.png"}, Case{1, "shot0000.jpg"}, Case{2, "shot0001.png"}}) {
        app.input.screenshotRequest = c.request;
        const std::filesystem::path path = shots() / c.name;
        EXPECT_EQ(frame(true), "Wrote " + path.string() + "\n");
        EXPECT_EQ(app.input.screenshotRequest, 0);
        const auto check = tlm::test::runPngCheck(path, {"--size", "64x48", "--mode", c.request == 1 ? "RGB" : "RGBA"});
        EXPECT_EQ(check.exitCode, 0) << c.name << "\n" << check.err;
    }
}

TEST_F(Screenshot, FailureLineWhenNoFileCanBeMade) {
    std::ofstream(user.path() / "screenshots") << "a file in the folder's place";
    for (const int request : {1, 2}) {
        app.input.screenshotRequest = request;
        EXPECT_EQ(frame(true), "ScreenShot: Couldn't create a file\n") << request;
        EXPECT_EQ(app.input.screenshotRequest, 0);
    }
    std::ifstream in(user.path() / "screenshots");
    std::string first;
    in >> first;
    EXPECT_EQ(first, "a");
}

TEST_F(Screenshot, AFrameNotDrawnWritesNothingAndTheRequestsWait) {
    app.input.screenshotRequest = 2;
    app.upkeep.pendingImagePath = (user.path() / "pending.png").string();
    EXPECT_EQ(frame(false), "");
    EXPECT_EQ(app.input.screenshotRequest, 2);
    EXPECT_FALSE(std::filesystem::exists(shots() / "shot0000.png"));
    EXPECT_FALSE(app.frame.target);
    // The next drawn frame writes both.
    const std::string out = frame(true);
    EXPECT_NE(out.find("wrote " + (user.path() / "pending.png").string() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Wrote " + (shots() / "shot0000.png").string() + "\n"), std::string::npos) << out;
    EXPECT_TRUE(app.upkeep.pendingImagePath.empty());
    EXPECT_EQ(app.frame.target.width, 64);
}

// The pieces the program's HUD drew between two places of its output: those of the "hud
// drawn: " line in force at `from` (one is printed at each change) and of the lines up to `to`.
std::set<std::string> drawnBetween(const std::string& out, size_t from, size_t to) {
    std::set<std::string> pieces;
    if (from == std::string::npos) return pieces;
    const std::string mark = "hud drawn: ";
    const size_t before = from == 0 ? std::string::npos : out.rfind("\n" + mark, from);
    if (before != std::string::npos) from = before + 1;
    std::istringstream in(out.substr(from, to == std::string::npos ? std::string::npos : to - from));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(mark, 0) != 0) continue;
        std::istringstream list(line.substr(mark.size()));
        for (std::string piece; std::getline(list, piece, ',');) pieces.insert(piece.substr(piece[0] == ' ' ? 1 : 0));
    }
    return pieces;
}

// The pieces drawn after the menu key's line up to the next menu key's line.
std::set<std::string> drawnAfterKey(const std::string& out, const std::string& key) {
    const size_t at = out.find("menu key " + key + "\n");
    if (at == std::string::npos) return {};
    return drawnBetween(out, at, out.find("menu key ", at + 1));
}

std::string joined(const std::set<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += "[" + piece + "] ";
    return text;
}

class HudProgram : public ::testing::Test {
protected:
    // A new user on the shared demo game, without a display; the menu keys play `keys` one a
    // pass, their "until:" steps waiting for the program's state, and the last of them quits.
    tlm::test::ChildOptions user(const std::string& keys) const {
        tlm::test::ChildOptions options;
        options.setEnv["XDG_DATA_HOME"] = (root.path() / "data").string();
        options.setEnv["XDG_STATE_HOME"] = (root.path() / "state").string();
        options.setEnv["TLM_SAVE_DIR"] = (root.path() / "saves").string();
        options.setEnv["SDL_VIDEODRIVER"] = "offscreen";
        options.setEnv["SDL_AUDIODRIVER"] = "dummy";
        options.setEnv["TLM_SKIP_INTRO"] = "1";
        options.setEnv["TLM_NAV_CACHE"] = tlm::test::sharedDemoGame().navCache.string();
        options.setEnv["TLM_HUD_DRAWN"] = "1";
        options.setEnv["TLM_MENU_KEYS"] = keys;
        options.setEnv["TLM_MENU_KEY_MS"] = "1";
        options.setEnv["TLM_EXIT_AFTER"] = "150";  // only guards the run: "quit" ends it
        options.setEnv["LP_NUM_THREADS"] = "0";
        options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "TLM_LOG", "TLM_OVERLAY", "TLM_PROF"};
        options.timeout = std::chrono::seconds(180);
        return options;
    }

    tlm::test::ChildResult play(const std::vector<std::string>& args, const tlm::test::ChildOptions& options,
                                const std::string& size = "320x240") const {
        std::vector<std::string> argv{std::string(TLM_TEST_BIN_DIR) + "/../../talmora",
                                      tlm::test::privateDemoGame(root.path()).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--size", size});
        return tlm::test::runChild(argv, options);
    }

    // The program joined to a tlmserver of the demo game with one bot, playing `keys` with the
    // extra environment; the server is told to quit through its remote console afterwards.
    tlm::test::ChildResult playOnServer(const std::string& keys, const std::map<std::string, std::string>& env,
                                        const std::string& size = "320x240", int* portOut = nullptr) const {
        const tlm::test::SharedDemoGame& shared = tlm::test::sharedDemoGame();
        const std::string secret = "hud-secret";
        tlm::test::ChildOptions serverOptions;
        serverOptions.setEnv["XDG_STATE_HOME"] = (root.path() / "server").string();
        serverOptions.setEnv["TLM_NAV_CACHE"] = shared.navCache.string();
        serverOptions.unsetEnv.push_back("TLM_LOG");
        tlm::test::RunningChild server({std::string(TLM_TEST_BIN_DIR) + "/../../tlmserver", shared.game.string(),
                                        tlm::test::kDemoMap, "dm", "--port", "0", "--bots", "1", "--maxclients", "4",
                                        "--seconds", "170", "--no-console", "--cvar", "rcon_password=" + secret},
                                       serverOptions);
        const std::string ready = "tlmserver: mp_demo dm on UDP ";
        const size_t at = server.waitForLine(ready, std::chrono::seconds(60));
        if (at == std::string::npos) {
            ADD_FAILURE() << server.out() << server.err();
            return {};
        }
        const int port = std::atoi(server.out().c_str() + at + ready.size());
        if (portOut) *portOut = port;

        tlm::test::ChildOptions options = user(keys);
        options.setEnv["TLM_MP_AUTOJOIN"] = "1";
        options.setEnv["TLM_MP_WEAPON"] = "thompson_mp";
        for (const auto& [name, value] : env) options.setEnv[name] = value;
        tlm::test::ChildResult run = play({"--connect", "127.0.0.1:" + std::to_string(port)}, options, size);

        tlm::net::GameClient rcon;
        if (rcon.connect(tlm::net::NetAddress{tlm::net::kLoopbackIp, uint16_t(port)}, tlm::client::clockMs()))
            rcon.sendOob("rcon " + secret + " quit");
        const tlm::test::ChildResult served = server.finish(std::chrono::seconds(60));
        EXPECT_EQ(served.exitCode, 0) << served.out << served.err;
        return run;
    }

    tlm::test::TempDir root;
};

// Single player: the compass, the rifle's name and ammunition counter and the crosshair;
// walking north up to the door brings the use hint with the door's text, and the scores key
// the objectives list.
TEST_F(HudProgram, SinglePlayerDrawsTheWeaponCompassUseHintAndObjectives) {
    tlm::test::ChildOptions options =
        user("until:menu:pregame,esc,until:time:+2000,yaw:90,cmd:+forward,until:drawn:use hint,cmd:-forward,"
             "cmd:+attack,until:time:+300,cmd:-attack,cmd:+scores,until:time:+300,cmd:-scores,quit");
    options.setEnv["TLM_HINT_LOG"] = "1";
    const tlm::test::ChildResult run = play({tlm::test::kSpDemoMap}, options);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::set<std::string> started =
        drawnBetween(run.out, run.out.find("menu key esc\n"), run.out.find("menu key cmd:+forward\n"));
    for (const char* piece : {"compass", "weapon name", "crosshair"})
        EXPECT_EQ(started.count(piece), 1u) << piece << ": " << joined(started);
    // Walking takes the player into the door's use trigger, where the door stops him.
    const std::set<std::string> atDoor = drawnAfterKey(run.out, "cmd:-forward");
    EXPECT_EQ(atDoor.count("use hint"), 1u) << joined(atDoor);
    EXPECT_NE((run.out + run.err).find(" hint 2 weapon '' text 'SP_DEMO_OPEN_DOOR'"), std::string::npos) << run.err;
    EXPECT_EQ(atDoor.count("objectives"), 0u) << joined(atDoor);
    const std::set<std::string> firing = drawnAfterKey(run.out, "cmd:+attack");
    EXPECT_EQ(firing.count("ammo counter"), 1u) << joined(firing);
    const std::set<std::string> scores = drawnAfterKey(run.out, "cmd:+scores");
    EXPECT_EQ(scores.count("objectives"), 1u) << joined(scores);
    const std::set<std::string> all = drawnBetween(run.out, 0, std::string::npos);
    EXPECT_EQ(all.count("scoreboard"), 0u) << joined(all);
    EXPECT_EQ(all.count("low health"), 0u) << joined(all);
}

// A local match with the pulse's start above full health: the compass, the gun's counter,
// the crosshair and the low-health pulse; the scores key brings the board with every player.
TEST_F(HudProgram, ALocalMatchDrawsTheWeaponCompassPulseAndScoreboard) {
    tlm::test::ChildOptions options = user(
        "until:drawn:compass,set:hud_healthOverlay_pulseStart=2,until:time:+2000,cmd:+scores,until:time:+300,cmd:-scores,"
        "quit");
    options.setEnv["TLM_MP_AUTOJOIN"] = "1";
    options.setEnv["TLM_MP_WEAPON"] = "thompson_mp";
    options.setEnv["TLM_MP_BOTS"] = "2";
    const tlm::test::ChildResult run = play({"mp/mp_demo"}, options);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::set<std::string> playing =
        drawnBetween(run.out, run.out.find("menu key set:"), run.out.find("menu key cmd:+scores\n"));
    for (const char* piece : {"compass", "ammo counter", "crosshair", "low health"})
        EXPECT_EQ(playing.count(piece), 1u) << piece << ": " << joined(playing);
    EXPECT_EQ(playing.count("scoreboard"), 0u) << joined(playing);
    const std::set<std::string> scores = drawnAfterKey(run.out, "cmd:+scores");
    EXPECT_EQ(scores.count("scoreboard"), 1u) << joined(scores);
    EXPECT_EQ(scores.count("scores of 3"), 1u) << joined(scores);
}

// A client joined to tlmserver: the board holds the server's answer to "score" while the key
// is held, its footer names the server and its address, its headings stand apart, and the
// low-health pulse stays hidden for a networked player.
TEST_F(HudProgram, ANetworkClientDrawsTheServersScoresAndNoPulse) {
    const std::string board = (root.path() / "board.png").string();
    int port = 0;
    const tlm::test::ChildResult run = playOnServer(
        "until:drawn:compass,set:hud_healthOverlay_pulseStart=2,until:time:+2000,cmd:+scores,until:drawn:scores of 2,"
        "shot:" + board + ",cmd:-scores,quit",
        {}, "640x480", &port);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.err.find("disconnected:"), std::string::npos) << run.err;
    const std::set<std::string> scores = drawnBetween(run.out, run.out.find("menu key cmd:+scores\n"),
                                                      run.out.find("menu key cmd:-scores\n"));
    EXPECT_EQ(scores.count("scoreboard"), 1u) << joined(scores);
    EXPECT_EQ(scores.count("scores of 2"), 1u) << joined(scores);
    EXPECT_EQ(scores.count("scores footer Talmora demo | 127.0.0.1:" + std::to_string(port)), 1u) << joined(scores);
    const std::set<std::string> all = drawnBetween(run.out, 0, std::string::npos);
    for (const char* piece : {"compass", "crosshair"}) EXPECT_EQ(all.count(piece), 1u) << piece << ": " << joined(all);
    EXPECT_EQ(all.count("low health"), 0u) << joined(all);
    // The header row at 640x480: "Score" ends at x 396 and "Deaths" starts at 403; between
    // them only the board's dark frame, and both headings brighter than it.
    const tlm::test::ChildResult header = tlm::test::runPngCheck(
        board, {"--size", "640x480", "--rect", "398,56,4,10:25,25,30:35", "--differ", "370,56,24,10:398,56,4,10:25",
                "--differ", "405,56,38,10:398,56,4,10:25"});
    EXPECT_EQ(header.exitCode, 0) << header.err;
}

// A client joined to tlmserver traces the bot it draws with the time the client shows and the
// pass's time stamp: each "nettrace" line carries the "us" of its pass's frame trace and a
// "t" within a millisecond of that pass's client clock.
TEST_F(HudProgram, ANetworkClientsNetTraceCarriesTheClientClockAndThePassTime) {
    const tlm::test::ChildResult run =
        playOnServer("until:drawn:compass,until:time:+2000,quit", {{"TLM_NET_TRACE", "1"}, {"TLM_FRAME_TRACE", "1"}});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    long long passUs = -1, clock = 0;
    int traced = 0, paired = 0;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        unsigned long long us = 0;
        long long now = 0, t = 0, rt = 0;
        if (std::sscanf(line.c_str(), "frametrace us=%llu now=%lld clock=%lld", &us, &now, &clock) == 3) {
            passUs = static_cast<long long>(us);
            continue;
        }
        if (line.rfind("nettrace ", 0) != 0) continue;
        ASSERT_EQ(std::sscanf(line.c_str(), "nettrace rt=%lld t=%lld", &rt, &t), 2) << line;
        const size_t at = line.find(" us=");
        ASSERT_NE(at, std::string::npos) << line;
        us = std::strtoull(line.c_str() + at + 4, nullptr, 10);
        ++traced;
        EXPECT_GT(t, 0) << line;
        EXPECT_GT(us, 0u) << line;
        if (static_cast<long long>(us) != passUs) continue;  // a pass whose world came after the network step
        ++paired;
        EXPECT_LE(std::llabs(t - clock), 1) << line;
    }
    EXPECT_GT(traced, 0) << run.out;
    EXPECT_GT(paired, traced / 2) << run.out;
}

// The options menu names the demo's keys, and a key bound through the menu.
TEST_F(HudProgram, TheOptionsMenuShowsTheBoundKeys) {
    const tlm::test::ChildResult run =
        play({"--menu"}, user("until:menu:main,open:options,wait,click:200/250,bindkey:X,wait,quit"));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::set<std::string> shown = drawnAfterKey(run.out, "wait");
    // Every bind of the demo's configuration has its row, the chat keys too.
    for (const char* row : {"key +forward W", "key +gostand SPACE", "key chatmodepublic T", "key chatmodeteam Y",
                            "key screenshotJpeg F12"})
        EXPECT_EQ(shown.count(row), 1u) << row << ": " << joined(shown);
    const std::set<std::string> rebound = drawnAfterKey(run.out, "bindkey:X");
    bool named = false;
    for (const std::string& piece : rebound) named = named || (piece.rfind("key +forward ", 0) == 0 && piece.find('X') != std::string::npos);
    EXPECT_TRUE(named) << joined(rebound);
}

// A chat line typed through the menu keys in a local match shows in the chat field.
TEST_F(HudProgram, AChatLineTypedThroughTheMenuKeysShows) {
    // The command opens the chat line in the next pass; the field shows it empty ("typed ").
    tlm::test::ChildOptions options =
        user("until:drawn:compass,cmd:chatmodepublic,until:drawn:typed ,text:hello there,wait,quit");
    options.setEnv["TLM_MP_AUTOJOIN"] = "1";
    options.setEnv["TLM_MP_WEAPON"] = "thompson_mp";
    options.setEnv["TLM_MP_BOTS"] = "0";
    const tlm::test::ChildResult run = play({"mp/mp_demo"}, options);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::set<std::string> opened = drawnAfterKey(run.out, "cmd:chatmodepublic");
    EXPECT_EQ(opened.count("typed "), 1u) << joined(opened);
    const std::set<std::string> typed = drawnAfterKey(run.out, "text:hello there");
    EXPECT_EQ(typed.count("typed hello there"), 1u) << joined(typed);
    EXPECT_EQ(typed.count("chat"), 1u) << joined(typed);
}

// A password typed into the server browser's password field is drawn, but named masked, and
// the menu keys' own lines mask what was typed into it.
TEST_F(HudProgram, APasswordFieldIsNamedMasked) {
    const tlm::test::ChildResult run =
        play({"--menu"},
             user("until:menu:main,enter,wait,wait,open:join,until:menu:join,click:400/434,text:hunter2,until:drawn:edit password ***,quit"));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::set<std::string> before = drawnAfterKey(run.out, "open:join");
    EXPECT_EQ(before.count("edit password "), 1u) << joined(before);
    const std::set<std::string> typed = drawnBetween(run.out, run.out.find("menu key text:***\n"), std::string::npos);
    EXPECT_EQ(typed.count("edit password ***"), 1u) << joined(typed);
    EXPECT_EQ(run.out.find("hunter2"), std::string::npos) << run.out;
}

// The maximum of "subtitles of N" over the drawn lines from `from` on; 0 when none names it.
int subtitleListPeak(const std::string& out, size_t from) {
    int peak = 0;
    const std::string mark = "subtitles of ";
    for (size_t at = out.find(mark, from); at != std::string::npos; at = out.find(mark, at + 1))
        peak = std::max(peak, std::atoi(out.c_str() + at + mark.size()));
    return peak;
}

// Where the first "hud drawn: " line after `from` that names no subtitle begins; npos when none.
size_t drawnWithoutSubtitles(const std::string& out, size_t from) {
    const std::string mark = "\nhud drawn: ";
    for (size_t at = out.find(mark, from); at != std::string::npos; at = out.find(mark, at + 1)) {
        const size_t end = out.find('\n', at + 1);
        if (end == std::string::npos) return std::string::npos;
        if (out.substr(at, end - at).find("subtitle") == std::string::npos) return at + 1;
    }
    return std::string::npos;
}

// The program's clock (ms) at each play of the alias, from the start trace's line that follows
// the play, which the subtitle is queued right after.
std::vector<int64_t> playTimes(const std::string& out, const std::string& alias) {
    std::vector<int64_t> times;
    const std::regex play("\\[start-trace\\] real \\d+ ms, level \\d+ ms: sound " + alias +
                          "\n\\[start-trace\\] real (\\d+) ms, level \\d+ ms:   -> handle [1-9]");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), play); it != std::sregex_iterator(); ++it)
        times.push_back(std::stoll((*it)[1].str()));
    return times;
}

// The most plays that lie within `windowMs` of a later (or the same) play: the longest list a
// pass right after a play can hold when each line stays that long.
int playsWithin(const std::vector<int64_t>& times, int64_t windowMs) {
    int most = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        int count = 0;
        for (size_t j = 0; j <= i; ++j) count += times[j] >= times[i] - windowMs;
        most = std::max(most, count);
    }
    return most;
}

// The level's radio line, twenty times a quarter second apart: its subtitle is drawn, named
// with the line, the client's list holds only the lines still within their minimum time, and
// the subtitle goes once the last line has had its time.
TEST_F(HudProgram, RadioSubtitlesShowAndExpireWithoutPilingUp) {
    tlm::test::ChildOptions options = user("until:menu:pregame,esc,call:maps/sp_demo:radioChecks");
    options.setEnv["TLM_START_TRACE"] = "1";
    tlm::test::RunningChild child({std::string(TLM_TEST_BIN_DIR) + "/../../talmora",
                                   tlm::test::privateDemoGame(root.path()).string(), tlm::test::kSpDemoMap, "--size",
                                   "320x240", "--cvar", "developer_script=1"},
                                  options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    };
    const size_t done = child.waitForLine("sp_demo: radio checks done", left());
    size_t gone = std::string::npos;
    while (done != std::string::npos && gone == std::string::npos && left().count() > 0 && child.pump(200))
        gone = drawnWithoutSubtitles(child.out(), done);
    child.signal(SIGTERM);
    const tlm::test::ChildResult run = child.finish(std::chrono::seconds(60));
    ASSERT_NE(done, std::string::npos) << run.out << run.err;
    ASSERT_NE(gone, std::string::npos) << run.out.substr(done);

    const std::set<std::string> shown = drawnBetween(run.out, run.out.find("menu key call:"), done);
    EXPECT_EQ(shown.count("subtitle Radio check. Hold the yard."), 1u) << joined(shown);
    EXPECT_EQ(shown.count("subtitles"), 1u) << joined(shown);
    // Each line stays its three seconds (cg_subtitleMinTime) on the program's clock: at a quarter
    // second apart about twelve at once, fewer where a busy machine spaced the plays out. The
    // peak is what the plays' own times give for three seconds: never more, and no less than
    // for two and a half (the rest of the pass after a play).
    const std::vector<int64_t> plays = playTimes(run.out, "sp_radio_check");
    ASSERT_EQ(plays.size(), 20u) << run.out;
    const int peak = subtitleListPeak(run.out, 0);
    EXPECT_LE(peak, playsWithin(plays, 3001));
    EXPECT_GE(peak, playsWithin(plays, 2500));
    EXPECT_LE(peak, 13);
    EXPECT_EQ(subtitleListPeak(run.out, gone), 0) << "a subtitle after the last one expired";
}

// The demo game as a game of another language: the same packs, the localized ones under the
// language's names.
std::filesystem::path demoGameIn(const std::filesystem::path& folder, const std::string& language) {
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(tlm::test::sharedDemoGame().game)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("localized_english_", 0) == 0) name = "localized_" + language + name.substr(17);
        std::filesystem::create_symlink(entry.path(), folder / name);
    }
    return folder;
}

// A name typed into the options menu's edit field (emptied first: it shows the profile's
// name) is stored in the language's code page: the field shows the stored bytes.
TEST_F(HudProgram, TypedMenuTextIsStoredInTheLanguagesCodePage) {
    struct Case {
        const char* language;
        const char* typed;
        const char* stored;
    };
    for (const Case c : {Case{"polish", "\xc5\xbc\xc3\xb3\xc5\x82w", "\xbf\xf3\xb3w"},
                         Case{"russian", "\xd0\xbc\xd0\xb8\xd1\x80", "\xec\xe8\xf0"}}) {
        SCOPED_TRACE(c.language);
        const std::filesystem::path game = demoGameIn(root.path() / c.language, c.language);
        tlm::test::ChildOptions options =
            user(std::string("until:menu:main,set:name=,open:options,click:200/212,text:") + c.typed + ",enter,quit");
        options.setEnv["XDG_DATA_HOME"] = (root.path() / c.language / "data").string();
        const tlm::test::ChildResult run = tlm::test::runChild(
            {std::string(TLM_TEST_BIN_DIR) + "/../../talmora", game.string(), "--menu", "--size", "320x240"}, options);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const std::set<std::string> typed = drawnAfterKey(run.out, std::string("text:") + c.typed);
        EXPECT_EQ(typed.count(std::string("edit name ") + c.stored), 1u) << joined(typed);
    }
}

}  // namespace frame_gputest
