// The HUD after the ways a level changes, through the talmora program headless: the frames
// the capture writes show the ammo panel after the change as they showed it after the run's
// first load (its text drawn with the HUD's font, not with the map's textures), and a client
// that chose his team and weapon in the menus of a dedicated server gets them again after
// the server's map rotation and plays on. A change whose run has no earlier level compares
// with a fresh local match's panel.

#include "net/udp.hpp"
#include "support/child_process.hpp"
#include "support/demo_game.hpp"
#include "support/png_check.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace level_change_hud_gputest {

using namespace std::chrono_literals;
using tlm::test::ChildOptions;
using tlm::test::RunningChild;
using tlm::test::TempDir;

std::string buildDir() { return std::string(TLM_TEST_BIN_DIR) + "/../.."; }

// The ammo panel of a 320 x 240 frame (the window's size: a capture at a smaller scale draws
// the frame again at its own size, so a larger window would only cost a second drawing).
constexpr const char* kAmmoPanel = "240,208,76,28";
constexpr const char* kCapture = "capture t=";
constexpr const char* kAmmoDrawn = "ammo counter";
// Frames captured after the panel's first frame of a level: the reference is taken this many
// frames on, once the panel has faded in and the server's counts have come.
constexpr int kFramesAfter = 4;
// The frames after a change compared with it: the first that has the same panel passes (a
// frame may still await the counts); text drawn with the map's textures matches in none.
constexpr int kFramesCompared = 8;

// A fresh user without a display whose levels start without the click-to-continue menu.
ChildOptions headless(const std::filesystem::path& root) {
    const std::filesystem::path pref = root / "data" / "Talmora" / "Talmora";
    tlm::test::writeFile(pref / "players" / "default" / "config.cfg", "seta ui_autoContinue \"1\"\n");
    ChildOptions options;
    options.setEnv["XDG_DATA_HOME"] = (root / "data").string();
    options.setEnv["XDG_STATE_HOME"] = (root / "state").string();
    options.setEnv["TLM_SAVE_DIR"] = (root / "saves").string();
    options.setEnv["SDL_VIDEODRIVER"] = "offscreen";
    options.setEnv["SDL_AUDIODRIVER"] = "dummy";
    options.setEnv["TLM_SKIP_INTRO"] = "1";
    options.setEnv["TLM_NAV_CACHE"] = tlm::test::sharedDemoGame().navCache.string();
    options.setEnv["TLM_HUD_DRAWN"] = "1";
    options.setEnv["TLM_CAPTURE"] = (root / "frames").string() + ",1,1";
    options.setEnv["TLM_EXIT_AFTER"] = "170";  // only guards the run
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "TLM_LOG", "TLM_OVERLAY", "TLM_PROF", "TLM_MENU_KEYS",
                        "TLM_MP_AUTOJOIN", "TLM_MP_BOTS", "TLM_MP_WEAPON"};
    options.timeout = std::chrono::seconds(200);
    return options;
}

size_t npos() { return std::string::npos; }

// Where `text` first stands in `out` at or after `from`; npos when nowhere.
size_t find(const std::string& out, const std::string& text, size_t from) {
    return from == std::string::npos ? std::string::npos : out.find(text, from);
}

// Reads the child's output until `done` says yes or the time is up.
template <typename Done>
bool pumpUntil(RunningChild& child, std::chrono::steady_clock::time_point deadline, Done done) {
    while (!done(child.out())) {
        if (std::chrono::steady_clock::now() >= deadline || !child.pump(200)) return done(child.out());
    }
    return true;
}

// The capture's frame `framesAfter` frames after the first line holding the ammo panel at
// or after `from`: the capture numbers its frames from 1, one "capture t=" line each.
std::filesystem::path panelFrame(const std::string& out, size_t from, const std::filesystem::path& frames,
                                 int framesAfter = kFramesAfter) {
    const size_t drawn = find(out, kAmmoDrawn, from);
    if (drawn == std::string::npos) return {};
    int count = 0;
    for (size_t at = out.find(kCapture); at != std::string::npos && at < drawn; at = out.find(kCapture, at + 1))
        ++count;
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05d.png", count + framesAfter);
    return frames / name;
}

// The run played until each of `lines` was printed in order, the level after the last one
// drew its ammo panel and the frames after that were captured; then stopped as a quit.
// Returns the output.
std::string playThrough(const std::vector<std::string>& argv, const ChildOptions& options,
                        const std::vector<std::string>& lines, int compared = kFramesCompared) {
    RunningChild child(argv, options);
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    size_t at = 0;
    for (const std::string& line : lines) {
        if (!pumpUntil(child, deadline, [&](const std::string& out) { return find(out, line, at) != npos(); })) break;
        at = child.out().find(line, at);
    }
    const auto capturedAfter = [&](const std::string& out) {
        size_t mark = find(out, kAmmoDrawn, at);
        for (int i = 0; i <= kFramesAfter + compared && mark != std::string::npos; ++i)
            mark = find(out, kCapture, mark + 1);
        return mark != std::string::npos;
    };
    if (at != std::string::npos && pumpUntil(child, deadline, capturedAfter)) child.signal(SIGTERM);
    const tlm::test::ChildResult run = child.finish(options.timeout);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
}

// Some frame of the panel's first frames after `changed` shows it as `reference` does.
void expectPanelAs(const std::filesystem::path& reference, const std::string& out, size_t changed,
                   const std::filesystem::path& frames, int compared = kFramesCompared) {
    std::vector<tlm::test::PngCheck> checks;
    for (int k = 1; k <= kFramesAfter + compared; ++k) {
        const std::filesystem::path after = panelFrame(out, changed, frames, k);
        ASSERT_FALSE(after.empty()) << out;
        checks.push_back({after, {"--size", "320x240", "--alike", reference.string() + ":" + kAmmoPanel + ":12"}});
    }
    std::string failures;
    for (const tlm::test::ChildResult& checked : tlm::test::runPngChecks(checks)) {
        if (checked.exitCode == 0) return;
        failures += checked.err;
    }
    ADD_FAILURE() << "no frame after the change has the panel of " << reference.string() << ":\n" << failures;
}

// The last line of the level change in `out`; the panel after it is the same as after the
// run's first load.
void expectPanelAsFirstLoaded(const std::string& out, const std::string& change, const std::filesystem::path& frames,
                              int compared = kFramesCompared) {
    const std::filesystem::path first = panelFrame(out, 0, frames);
    const size_t changed = out.rfind(change);
    ASSERT_NE(changed, std::string::npos) << out;
    ASSERT_FALSE(first.empty()) << out;
    ASSERT_LT(out.find(kCapture), changed) << out;  // the first load was captured
    expectPanelAs(first, out, changed, frames, compared);
}

// Menu keys that close sp_demo's pregame menu and hold until the level has played a second
// with its ammo panel drawn: the first load's frames are captured before the change.
constexpr const char* kPlayedAWhile = "until:menu:pregame,esc,until:drawn:ammo counter,until:time:+1000";

TEST(LevelChangeHud, AfterASaveLoad) {
    TempDir root;
    const std::filesystem::path game = root / "game";
    tlm::test::writeDemoGame(game);
    ChildOptions options = headless(root.path());
    // The README's load of the level's own start save, once the level has played a while with
    // its panel drawn.
    options.setEnv["TLM_MENU_KEYS"] = std::string(kPlayedAWhile) + ",exec:loadgame autosave/sp_demo";
    options.setEnv["TLM_MENU_KEY_MS"] = "1";
    const std::string out =
        playThrough({buildDir() + "/talmora", game.string(), "sp_demo", "--size", "320x240"}, options,
                    {"saved ", "loading save autosave/sp_demo: sp_demo\n", "player weapons: sp_rifle\n"});
    expectPanelAsFirstLoaded(out, "loading save autosave/sp_demo", root / "frames");
}

// The player dies: the death screen, then the level's last save loads in one pass. The view
// may come back from the death screen's dark over more frames than a plain load's.
constexpr int kDeathFramesCompared = 40;
TEST(LevelChangeHud, AfterThePlayersDeath) {
    TempDir root;
    const std::filesystem::path game = root / "game";
    tlm::test::writeDemoGame(game);
    tlm::test::writeFile(root / "overlay" / "maps" / "test_death.gsc",
                         "kill()\n{\n    player = getent(\"player\", \"classname\");\n"
                         "    player dodamage(player.health + 100000, player.origin);\n}\n");
    ChildOptions options = headless(root.path());
    std::erase(options.unsetEnv, std::string("TLM_OVERLAY"));
    options.setEnv["TLM_OVERLAY"] = (root / "overlay").string();
    options.setEnv["TLM_MENU_KEYS"] = std::string(kPlayedAWhile) + ",call:maps/test_death:kill";
    options.setEnv["TLM_MENU_KEY_MS"] = "1";
    // The death screen's wait is the game's setting; a second of it is the same screen.
    const std::string out = playThrough({buildDir() + "/talmora", game.string(), "sp_demo", "--size", "320x240",
                                         "--cvar", "g_deathDelay=1000"},
                                        options,
                                        {"saved ", "player killed at ", "loading save autosave/sp_demo: sp_demo\n",
                                         "player weapons: sp_rifle\n"},
                                        kDeathFramesCompared);
    expectPanelAsFirstLoaded(out, "loading save autosave/sp_demo", root / "frames", kDeathFramesCompared);
}

TEST(LevelChangeHud, AfterALocalMatchRestartsAtItsScoreLimit) {
    TempDir root;
    ChildOptions options = headless(root.path());
    options.setEnv["TLM_MP_AUTOJOIN"] = "1";
    options.setEnv["TLM_MP_WEAPON"] = "thompson_mp";
    options.setEnv["TLM_MP_BOTS"] = "5";
    const std::string out = playThrough({buildDir() + "/talmora", tlm::test::privateDemoGame(root.path()).string(),
                                         "mp/mp_demo", "--size", "320x240", "--cvar", "scr_dm_scorelimit=1",
                                         "--cvar", "scr_dm_intermission=1"},
                                        options, {"map_rotate...\n", "changing level to mp/mp_demo\n"});
    expectPanelAsFirstLoaded(out, "changing level to mp/mp_demo", root / "frames");
}

// A UDP port no one holds now.
uint16_t freePort() {
    tlm::net::UdpSocket probe;
    if (!probe.open(0, 0)) return 0;
    return probe.localPort();
}

// The game mode's stored folder: the shared demo game.
void storeGameFolder(const std::filesystem::path& root) {
    tlm::test::writeFile(root / "data" / "Talmora" / "Talmora" / "settings.cfg",
                         "mainPath=" + tlm::test::sharedDemoGame().game.string() + "\n");
}

// A dedicated server of the demo match on `port` that takes console commands; stopped with
// the guard.
class DemoServer {
public:
    DemoServer(uint16_t port, const std::vector<std::string>& extra) {
        ChildOptions options;
        options.setEnv["TLM_NAV_CACHE"] = tlm::test::sharedDemoGame().navCache.string();
        options.unsetEnv = {"TLM_LOG"};
        options.keepInput = true;
        std::vector<std::string> argv = {buildDir() + "/tlmserver", tlm::test::sharedDemoGame().game.string(),
                                         "mp_demo", "dm", "--port", std::to_string(port)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        child_.emplace(argv, options);
        started = child_->waitForLine("tlmserver: mp_demo dm on UDP " + std::to_string(port), 120s) != npos();
    }
    ~DemoServer() { stop(); }
    // Reads the server's output past the lines earlier calls found until it holds each of
    // `lines` in order.
    bool printed(const std::vector<std::string>& lines, std::chrono::seconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (const std::string& line : lines) {
            if (!pumpUntil(*child_, deadline, [&](const std::string& out) { return find(out, line, at_) != npos(); }))
                return false;
            at_ = child_->out().find(line, at_) + line.size();
        }
        return true;
    }
    // Runs a line on the server's console.
    bool command(const std::string& line) { return child_->send(line + "\n"); }
    // Stops the server as a quit; the run's exit code (a leak fails it).
    int stop() {
        if (!child_->exited()) child_->signal(SIGTERM);
        const tlm::test::ChildResult run = child_->finish(60s);
        if (run.exitCode != 0) std::fprintf(stderr, "%s", run.err.c_str());
        return run.exitCode;
    }
    const std::string& out() const { return child_->out(); }
    bool started = false;

private:
    std::optional<RunningChild> child_;
    size_t at_ = 0;
};

// The panel of a fresh local match with the Thompson, the picture the joins must show.
class LevelChangeHudMatch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        freshRoot_ = new TempDir;
        ChildOptions options = headless(freshRoot_->path());
        options.setEnv["TLM_MP_AUTOJOIN"] = "1";
        options.setEnv["TLM_MP_WEAPON"] = "thompson_mp";
        options.setEnv["TLM_MP_BOTS"] = "0";
        const std::string out = playThrough({buildDir() + "/talmora", tlm::test::privateDemoGame(freshRoot_->path()).string(),
                                             "mp/mp_demo", "--size", "320x240"},
                                            options, {"loaded mp/mp_demo"});
        fresh_ = new std::filesystem::path(panelFrame(out, 0, freshRoot_->path() / "frames"));
    }
    static void TearDownTestSuite() {
        delete fresh_;
        delete freshRoot_;
    }

    // The panel after the last `change` line of `out` is the fresh match's.
    void expectPanelAsFresh(const std::string& out, const std::string& change) const {
        ASSERT_FALSE(fresh_->empty());
        const size_t changed = out.rfind(change);
        ASSERT_NE(changed, std::string::npos) << out;
        expectPanelAs(*fresh_, out, changed, root / "frames");
    }

    TempDir root;
    static TempDir* freshRoot_;
    static std::filesystem::path* fresh_;
};

TempDir* LevelChangeHudMatch::freshRoot_ = nullptr;
std::filesystem::path* LevelChangeHudMatch::fresh_ = nullptr;

// Menu keys that answer the team menu with Allies and the weapon menu with the Thompson:
// both buttons sit at the same place of their panels.
std::string pickAlliesAndThompson() {
    return "until:menu:team_select,click:320/194,until:menu:weapon_american,click:320/194";
}

TEST_F(LevelChangeHudMatch, AfterStartNewServer) {
    storeGameFolder(root.path());
    ChildOptions options = headless(root.path());
    // Multiplayer, then Start New Server below Join Server and the setup's Start; then the team
    // and the weapon. Multiplayer's menus load at the start of the next pass, before its step;
    // the setup opens from theirs only.
    options.setEnv["TLM_MENU_KEYS"] =
        "until:menu:main,enter,down,enter,until:menu:createserver,click:500/396," + pickAlliesAndThompson();
    options.setEnv["TLM_MENU_KEY_MS"] = "1";
    const std::string out = playThrough({buildDir() + "/talmora", "--size", "320x240"}, options,
                                        {"start server: dm, mp_demo", "changing level to mp/mp_demo\n"});
    expectPanelAsFresh(out, "changing level to mp/mp_demo");
}

TEST_F(LevelChangeHudMatch, AfterAReconnect) {
    const uint16_t port = freePort();
    DemoServer server(port, {"--bots", "0"});
    ASSERT_TRUE(server.started) << server.out();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    storeGameFolder(root.path());
    ChildOptions options = headless(root.path());
    options.setEnv["TLM_MP_AUTOJOIN"] = "1";
    options.setEnv["TLM_MP_WEAPON"] = "thompson_mp";
    // Disconnects once the match has played a second with the panel drawn, connects again from
    // the menus.
    options.setEnv["TLM_MENU_KEYS"] =
        "until:drawn:ammo counter,until:time:+1000,exec:disconnect,until:menu:main,exec:connect " + address;
    options.setEnv["TLM_MENU_KEY_MS"] = "1";
    const std::string out =
        playThrough({buildDir() + "/talmora", "--connect", address, "--size", "320x240"}, options,
                    {"connected as client ", "[reset] client state (disconnect)",
                     "joining " + address + "\n", "changing level to mp/mp_demo\n"});
    expectPanelAsFresh(out, "joining " + address);
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(LevelChangeHudMatch, AfterABrowserJoin) {
    const uint16_t port = freePort();
    DemoServer server(port, {"--bots", "0"});
    ASSERT_TRUE(server.started) << server.out();
    storeGameFolder(root.path());
    ChildOptions options = headless(root.path());
    options.setEnv["TLM_LAN_EXTRA"] = "127.0.0.1:" + std::to_string(port);
    options.setEnv["TLM_MP_AUTOJOIN"] = "1";
    options.setEnv["TLM_MP_WEAPON"] = "thompson_mp";
    // Multiplayer, Join Server (the browser lists the server), its Join. Multiplayer's menus
    // load at the start of the next pass, before its step; the browser opens from theirs only.
    options.setEnv["TLM_MENU_KEYS"] = "until:menu:main,enter,enter,until:menu:join,until:servers:1,click:515/398";
    options.setEnv["TLM_MENU_KEY_MS"] = "1";
    const std::string out = playThrough({buildDir() + "/talmora", "--size", "320x240"}, options,
                                        {"joining 127.0.0.1:" + std::to_string(port) + "\n",
                                         "changing level to mp/mp_demo\n"});
    expectPanelAsFresh(out, "changing level to mp/mp_demo");
    EXPECT_EQ(server.stop(), 0);
}

// The player picks Allies and the M1 Garand in the menus; once he has spawned the server's
// console rotates to the next map, a new match made from the server's own settings, where the
// menus ask him again and he spawns after his pick.
TEST(DedicatedRotation, APlayerWhoChoseInTheMenusPicksAgainOnTheNextMap) {
    const uint16_t port = freePort();
    DemoServer server(port, {"--bots", "0"});
    ASSERT_TRUE(server.started) << server.out();
    TempDir root;
    storeGameFolder(root.path());
    ChildOptions options = headless(root.path());
    // Allies and the Garand, on each map.
    const std::string pick = "until:menu:team_select,click:320/194,until:menu:weapon_american,click:320/234";
    options.setEnv["TLM_MENU_KEYS"] = pick + "," + pick;
    options.setEnv["TLM_MENU_KEY_MS"] = "1";
    RunningChild client({buildDir() + "/talmora", "--connect", "127.0.0.1:" + std::to_string(port), "--size",
                         "320x240"},
                        options);
    const bool spawned = server.printed({"dm: player spawned"}, 150s);
    const bool again = spawned && server.command("map_rotate") &&
                       server.printed({"map_rotate...", "dm: player connected", "dm: player chose m1garand_mp",
                                       "dm: player spawned"},
                                      150s);
    client.signal(SIGTERM);
    const tlm::test::ChildResult run = client.finish(60s);
    EXPECT_TRUE(spawned) << server.out();
    EXPECT_TRUE(again) << server.out();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("new gamestate, map mp_demo\n"), std::string::npos) << run.out;
    EXPECT_EQ(server.stop(), 0);
}

}  // namespace level_change_hud_gputest
