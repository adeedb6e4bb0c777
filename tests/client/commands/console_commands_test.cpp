// The client's console over a run's state: settings, requests, binds and their "cfg" events,
// configuration files, nesting limits, fades, restarts and the log folder's address.

#include "client/commands/console_commands.hpp"
#include "client/play/create_world.hpp"
#include "client/play/level_load.hpp"
#include "client/state/client_app.hpp"
#include "game/save/save_state.hpp"
#include "log/events.hpp"
#include "net/game_client.hpp"
#include "support/client/client_rig.hpp"
#include "support/game_folder.hpp"
#include "support/shared_demo_game.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace console_commands_test {

using namespace tlm::client;

// Runs console text through runConsoleCommand against a client app mounted over a temporary game
// folder. The folder holds bind files, a file that executes itself, a multiplayer defaults file
// and a one-spawn map with an empty level script. run captures both output streams of each
// command. events turns event logging on around one run to collect its "cfg" lines, and the
// destructor turns logging off so no test leaves it on. Most tests read back settings and requests
// from app.profile and app.level. The ConsoleLogs tests use a ClientApp of their own, without the
// fixture.
class Console : public ::testing::Test {
protected:
    Console() {
        // The first line ends in CR LF, and the carriage return must not reach the bound command.
        folder.add("binds.cfg", "bind x +attack\r\nbind y +melee\n");
        // A // comment holding a ';': the text after the ';' still runs.
        folder.add("note.cfg", "bind x y // note; set after 1\n");
        // Executes itself, to reach the nesting limit.
        folder.add("self.cfg", "exec self.cfg\n");
        folder.add("default_mp.cfg", "set ran 1\n");
        folder.addEntityMap("box", {{{"classname", "worldspawn"}},
                                    {{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
        folder.addLevelScript("box", "main()\n{\n}\n");
        tlm::test::mountClient(app, folder.path());
        // The profile's default keys, which an exec of the defaults applies after the file.
        app.input.profileKeys.defaultText = "bind q +forward\n";
        app.loop.running = true;
        // Cleared so a test can see which commands mark the window to be presented again.
        app.window.presentDirty = false;
        tlm::log::setEventWindowForTest(0);
    }
    ~Console() override { tlm::log::setEventsEnabled(false); }

    // Runs the text; standard output and error as they were written.
    void run(const std::string& text) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        runConsoleCommand(app, text);
        std::fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }
    std::string setting(const std::string& name) { return getSetting(app.profile, name); }
    // The "cfg" event lines of a run with events on.
    std::string events(const std::string& text) {
        tlm::log::setEventsEnabled(true);
        run(text);
        tlm::log::setEventsEnabled(false);
        return out;
    }

    tlm::test::GameFolder folder;
    ClientApp app;
    std::string out;
    std::string err;
};

TEST_F(Console, SettingCommands) {
    struct Case {
        const char* text;
        const char* name;
        const char* value;
    };
    app.profile.settings["src"] = "from src";
    // set takes every word after the name as the value. A ';' splits the text even inside quotes,
    // leaving d as x. setfromdvar copies another setting, and the difficulty commands set
    // g_gameskill from 0 to 3.
    for (const Case& c : {Case{"set a b c", "a", "b c"}, Case{"set a", "a", ""}, Case{"seta b 1; sets c 2", "c", "2"},
                          Case{"SET d \"x;y\"", "d", "x"}, Case{"setfromdvar e src", "e", "from src"},
                          Case{"difficultyeasy", "g_gameskill", "0"}, Case{"difficultymedium", "g_gameskill", "1"},
                          Case{"difficultyhard", "g_gameskill", "2"}, Case{"difficultyfu", "g_gameskill", "3"}}) {
        run(c.text);
        EXPECT_EQ(setting(c.name), c.value) << c.text;
        EXPECT_EQ(out + err, "") << c.text;
    }
    // b was set by the seta in the third case.
    EXPECT_EQ(setting("b"), "1");
}

// With a world the console reads settings as the menus do, the world's first in any letter
// case, and a value it sets goes into both maps.
TEST_F(Console, SettingsReadTheWorldFirstAndGoIntoBothMaps) {
    app.world.world = createWorld(app, "box", nullptr);
    tlm::game::World& world = *app.world.world;
    world.cvars["src"] = "from the world";
    app.profile.settings["src"] = "from the profile";
    app.profile.settings["g_gameskill"] = "0";
    world.cvars["g_gameskill"] = "0";
    // SRC is found in the world, while E and fresh are read back from the world under another
    // letter case, so names there match in any case.
    run("setfromdvar e SRC; set Fresh 2; difficultyhard");
    EXPECT_EQ(out + err, "");
    EXPECT_EQ(setting("e"), "from the world");
    EXPECT_EQ(world.cvars["E"], "from the world");
    EXPECT_EQ(setting("Fresh"), "2");
    EXPECT_EQ(world.cvars["fresh"], "2");
    EXPECT_EQ(world.cvars["g_gameskill"], "2");
    EXPECT_EQ(setting("g_gameskill"), "2");
}

TEST_F(Console, LevelRequests) {
    struct Case {
        const char* text;
        bool multiplayer;
        const char* map;  // null: none requested
    };
    // In multiplayer a bare map name gets "mp/" in front, and one that already has it keeps it;
    // spmap and spdevmap never add it. After a wait the map is deferred, and without a level
    // nextlevel and fast_restart request nothing.
    for (const Case& c : {Case{"map x", true, "mp/x"}, Case{"map mp/x", true, "mp/x"}, Case{"devmap x", true, "mp/x"},
                          Case{"map x", false, "x"}, Case{"spmap x", true, "x"}, Case{"spdevmap x", false, "x"},
                          Case{"wait; map x", false, nullptr}, Case{"nextlevel", false, nullptr},
                          Case{"fast_restart", false, nullptr}}) {
        app.level.pendingLevelChange.reset();
        app.level.pendingConsoleText.clear();
        // Set before each run, so the test can see each map request clear it.
        app.level.persistentChange = true;
        app.ui.multiplayer = c.multiplayer;
        run(c.text);
        ASSERT_EQ(app.level.pendingLevelChange.has_value(), c.map != nullptr) << c.text;
        if (!c.map) continue;
        EXPECT_EQ(app.level.pendingLevelChange->map, c.map) << c.text;
        EXPECT_FALSE(app.level.pendingLevelChange->restart) << c.text;
        EXPECT_FALSE(app.level.persistentChange) << c.text;
    }
}

TEST_F(Console, WaitDefersTheRestOfTheText) {
    run("set a 1; wait; map x; set b 2");
    // The text after the wait is kept with its leading space, and b stays unset.
    EXPECT_EQ(app.level.pendingConsoleText, " map x; set b 2");
    EXPECT_EQ(setting("a"), "1");
    EXPECT_EQ(setting("b"), "");
    // A wait with nothing after it leaves no text pending.
    run("set c 3; wait");
    EXPECT_EQ(app.level.pendingConsoleText, "");
}

TEST_F(Console, LoadsAndRestartsWithoutALevel) {
    run("loadgame");
    EXPECT_EQ(out, "You must specify a savegame to load\n");
    EXPECT_FALSE(app.level.pendingLoad);
    run("loadgame s1");
    EXPECT_EQ(app.level.pendingLoad, std::optional<std::string>("s1"));

    tlm::test::clearRequests(app.level);
    // With neither a last save nor a current map, loadgame_continue requests nothing. With a map
    // it restarts that map, and with sv_lastSaveGame it loads that save and marks the load to
    // continue on failure.
    run("loadgame_continue");  // no save, no map
    EXPECT_FALSE(app.level.pendingLoad);
    EXPECT_FALSE(app.level.pendingLevelChange);
    app.level.currentMap = "box";
    run("loadgame_continue");
    ASSERT_TRUE(app.level.pendingLevelChange);
    EXPECT_EQ(app.level.pendingLevelChange->map, "box");
    EXPECT_TRUE(app.level.pendingLevelChange->restart);
    app.profile.settings["sv_lastSaveGame"] = "s2";
    run("loadgame_continue");
    EXPECT_EQ(app.level.pendingLoad, std::optional<std::string>("s2"));
    EXPECT_TRUE(app.level.continueOnFailure);
    // After fast_restart, the pending change's restart flag is clear.
    run("fast_restart");
    EXPECT_FALSE(app.level.pendingLevelChange->restart);

    run("snd_restart");
    // Without a world, snd_restart only prints its message, while vid_restart marks the window to
    // be presented again.
    EXPECT_EQ(out, "snd_restart: no subsystem restart in talmora\n");
    EXPECT_FALSE(app.window.presentDirty);
    run("vid_restart");
    EXPECT_EQ(out, "");
    EXPECT_TRUE(app.window.presentDirty);

    app.level.disconnectRequested = true;
    run("disconnect");  // without a world it clears the request
    EXPECT_FALSE(app.level.disconnectRequested);
    run("quit");
    EXPECT_FALSE(app.loop.running);
}

TEST_F(Console, RestartsAndNextLevelWithALevel) {
    testing::internal::CaptureStdout();
    // The level load's output is captured and dropped, so later checks see only the commands'
    // output.
    app.world.world = createWorld(app, "box", nullptr);
    finishLevelLoad(app);
    testing::internal::GetCapturedStdout();
    tlm::game::World& world = *app.world.world;
    run("vid_restart; snd_restart");
    // With a level, each restart queues an internal save under its own name instead of marking the
    // window.
    ASSERT_EQ(world.saves.pendingSaves.size(), 2u);
    EXPECT_EQ(world.saves.pendingSaves[0].name, "internal/vid_restart");
    EXPECT_EQ(world.saves.pendingSaves[1].name, "internal/snd_restart");
    EXPECT_EQ(world.saves.pendingSaves[0].flags, 4);
    EXPECT_FALSE(app.window.presentDirty);

    // nextlevel takes its map and persistence from the world's level-end change.
    world.levelEnd.levelChange.map = "next";
    world.levelEnd.levelChange.persistent = true;
    run("nextlevel");
    ASSERT_TRUE(app.level.pendingLevelChange);
    EXPECT_EQ(app.level.pendingLevelChange->map, "next");
    EXPECT_TRUE(app.level.persistentChange);
    run("disconnect");
    EXPECT_TRUE(app.level.disconnectRequested);
    run("vid_restart");  // a disconnect under way: no save
    EXPECT_EQ(world.saves.pendingSaves.size(), 2u);
}

TEST_F(Console, ServerCommandsNeedAGameClient) {
    // Without a game client, say and cmd are dropped silently.
    run("say hello; cmd mr 1 2");
    EXPECT_EQ(out + err, "");
    app.connection.client = std::make_unique<tlm::net::GameClient>();
    run("say hello there; say_team go; say; cmd mr 1 2; cmd");
    const auto& queued = app.connection.client->reliableCommands;
    const int32_t count = app.connection.client->reliableSequence;
    std::vector<std::string> sent;
    // Commands are read back from sequence 1 to the current one, each at index sequence & 127. A
    // bare say sends "say " and a bare cmd sends an empty command.
    for (int32_t i = 1; i <= count; ++i) sent.push_back(queued[size_t(i & 127)]);
    EXPECT_EQ(sent, (std::vector<std::string>{"say hello there", "say_team go", "say ", "mr 1 2", ""}));
}

TEST_F(Console, BindEventsCountTheBindings) {
    struct Case {
        const char* text;
        const char* events;
    };
    // A bind logs an event only when the bind count changes, while an unbind logs one even when it
    // does not. Each event gives the counts before and after, and every case marks the profile
    // dirty.
    for (const Case& c : {Case{"bind x +attack", "[ev] cfg bind x: binds 0 -> 1\n"},
                          Case{"bind x +melee", ""},  // same count: no event
                          Case{"unbind nothing", "[ev] cfg unbind nothing: binds 1 -> 1\n"},
                          Case{"unbindall", "[ev] cfg unbindall: binds 1 -> 0\n"}}) {
        EXPECT_EQ(events(c.text), c.events) << c.text;
        EXPECT_TRUE(app.profile.dirty) << c.text;
        app.profile.dirty = false;
    }
}

TEST_F(Console, ExecRunsAFileAsOneText) {
    // The whole file runs as one text, so its two binds give a single event, 0 -> 2. A missing
    // file still logs, marked "(not found)", and exec with no name logs nothing.
    EXPECT_EQ(events("exec binds.cfg"), "[ev] cfg exec binds.cfg: binds 0 -> 2\n");
    EXPECT_EQ(app.input.keys.commandFromKey("x"), "+attack");
    EXPECT_EQ(events("exec missing.cfg"), "[ev] cfg exec missing.cfg (not found): binds 2 -> 2\n");
    EXPECT_EQ(events("exec"), "");
    // A ';' ends a comment: the rest runs as a command of its own.
    run("exec note.cfg");
    EXPECT_EQ(setting("after"), "1");
    EXPECT_EQ(app.input.keys.commandFromKey("x"), "y");
}

TEST_F(Console, ExecOfTheDefaultsAppliesTheProfileKeysAfterTheFile) {
    // Running default_mp.cfg applies the profile's default keys after the file, so z loses its
    // bind and q gets +forward.
    run("bind z +zoom; exec default_mp.cfg");
    EXPECT_EQ(setting("ran"), "1");
    EXPECT_EQ(app.input.keys.commandFromKey("z"), "");
    EXPECT_EQ(app.input.keys.commandFromKey("q"), "+forward");
    app.profile.dirty = false;
    run("bind z +zoom; exec default.cfg");  // missing: the bindings stay
    EXPECT_EQ(app.input.keys.commandFromKey("z"), "+zoom");
}

TEST_F(Console, SelfRunningTextStopsWithOneLine) {
    // The text stops at the limit, so the set after it never runs and a single error line is
    // printed.
    run("exec self.cfg; set after 1");
    EXPECT_EQ(err, "console: nested too deeply: exec self.cfg\n");
    EXPECT_EQ(setting("after"), "");
    app.profile.settings["loop"] = "set n 1; vstr loop";
    // vstr runs a setting's value, and this one runs itself. The set before the recursion takes
    // effect before the limit stops it.
    run("vstr loop");
    EXPECT_EQ(err, "console: nested too deeply: vstr loop\n");
    EXPECT_EQ(setting("n"), "1");
    run("set later 1");  // the limit holds only for the text that reached it
    EXPECT_EQ(setting("later"), "1");
    // Both counters are back at zero once the text is done.
    EXPECT_EQ(app.console.nesting, 0);
    EXPECT_EQ(app.console.execDepth, 0);
}

TEST_F(Console, FadeWithoutALevelStartsAtZero) {
    // fade takes a colour, an alpha from 0 to 255 and seconds. Alpha 255 gives a target of 1.0 and
    // 2 s a 2000 ms duration; with no level the start is 0.
    run("fade 0 0 0 255 2");
    EXPECT_FLOAT_EQ(app.hud.fade.target, 1.0f);
    EXPECT_EQ(app.hud.fade.start, 0);
    EXPECT_EQ(app.hud.fade.duration, 2000);
    EXPECT_EQ(app.hud.fade.current, 0.0f);
    // A duration of 0 moves current to the target at once: 51/255 = 0.2.
    run("fade 0 0 0 51 0 extra");
    EXPECT_FLOAT_EQ(app.hud.fade.current, 0.2f);
    // With too few arguments the fade stays as it was, its target still 0.2.
    run("fade 0 0 255");
    EXPECT_FLOAT_EQ(app.hud.fade.target, 0.2f);
    run("fade 0 0 0 255 99999999");  // held within the clock's range
    EXPECT_GT(app.hud.fade.duration, 0);
}

TEST_F(Console, EmptyAndUnknownCommandsAreSilent) {
    // Unknown commands, openmenu and a bare connect print nothing. A line that starts with // is a
    // comment, so a stays unset.
    for (const char* text : {"", ";;", "   ", "nosuch thing", "openmenu main", "connect", "// set a 1"}) {
        run(text);
        EXPECT_EQ(out + err, "") << text;
    }
    EXPECT_EQ(setting("a"), "");
}

TEST(ConsoleLogs, FolderAddressesArePercentEncoded) {
    // Space, '#', '%' and '?' become %20, %23, %25 and %3F. Letters, digits, '/', '.', '_' and '~'
    // stay as they are, and each byte of a UTF-8 character is encoded in upper-case hex.
    EXPECT_EQ(folderUrl(" #%?"), "file://%20%23%25%3F");
    EXPECT_EQ(folderUrl("/home/a b/logs_1.x~"), "file:///home/a%20b/logs_1.x~");
    EXPECT_EQ(folderUrl("/x/\xc3\xa9"), "file:///x/%C3%A9");
}

TEST(ConsoleLogs, WithoutADesktopTheFolderIsOnlyPrinted) {
    const std::string folder = ::testing::TempDir() + "console logs";
    tlm::test::DemoRunEnv logs("TLM_LOG_DIR", folder);
    const char* display = std::getenv("DISPLAY");
    // DISPLAY is kept to be restored after the run. With it and WAYLAND_DISPLAY unset,
    // desktopPresent reports no desktop.
    const std::optional<std::string> kept = display ? std::optional<std::string>(display) : std::nullopt;
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ClientApp app;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    runConsoleCommand(app, "tlm_openlogs");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    if (kept) ::setenv("DISPLAY", kept->c_str(), 1);
    EXPECT_FALSE(desktopPresent());
    EXPECT_EQ(out, "log folder: " + folder + "\n");
    EXPECT_EQ(err, "");
    // The command creates the log folder even when it only prints the folder's path.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

}  // namespace console_commands_test
