// The life of a level on two single-player boxes "a" and "b" (a's level script moves on to b)
// and on the demo game's deathmatch: the two-pass change, the carried player, a missing map,
// a disconnect, saves written and loaded, fast restarts, rotation and the load screen.

#include "client/commands/menu_script.hpp"
#include "client/menus/menu_env.hpp"
#include "client/play/create_world.hpp"
#include "client/play/level_lifecycle.hpp"
#include "client/state/client_app.hpp"
#include "game/mp/mp_state.hpp"
#include "game/save/save_file.hpp"
#include "game/world/world.hpp"
#include "support/client/client_rig.hpp"
#include "support/demo_game.hpp"
#include "support/game_folder.hpp"
#include "support/save_files.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_writer.hpp"
#include "ui/mp_helpers.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace level_lifecycle_test {

using namespace tlm::client;
using tlm::test::DemoRunEnv;

// True when `text` occurs anywhere in `out`; an empty `text` always counts as found.
bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

// Counts every occurrence, overlapping ones too, because each search resumes one past the last
// hit: "aa" in "aaa" gives 2.
size_t count(const std::string& out, const std::string& text) {
    size_t n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
}

// A run's state with menus over a game folder; `pass` runs the lifecycle with output captured.
class LevelRig : public ::testing::Test {
protected:
    // Mounts the folder, then builds a menu library from source text instead of menu files, so
    // tests can see which menus the lifecycle opens by name. The order matters: the library reads
    // `app.files.vfs` set up by the mount, and the stack takes both the parsed library and the env
    // that `installMenuEnv` filled in.
    void mountWithMenus(const std::filesystem::path& folder) {
        tlm::test::mountClient(app, folder);
        installMenuEnv(app);
        app.ui.menus = std::make_unique<tlm::ui::MenuLibrary>(app.files.vfs);
        std::string menus;
        // One empty full-screen menuDef per name; only the names matter to `openMenus`.
        for (const char* name : {"main", "briefing", "pregame", "connect", "createserver", "tlm_createserver_ext",
                                 "tlm_createserver_extbutton", "settings_game"})
            menus += std::string("menuDef {\nname ") + name + "\nrect 0 0 640 480\n}\n";
        app.ui.menus->parseSource(menus, "ui/test.menu");
        app.ui.stack = std::make_unique<tlm::ui::MenuStack>(*app.ui.menus, app.ui.env);
        // Saves go to this fixture's temporary folder, which is where `writeSave` puts files and
        // where `SavesAreWrittenAndRemembered` expects the paths.
        app.ui.saveFolder = saves.path();
        // Console lines the lifecycle queues are recorded here instead of run, so a test can
        // compare them.
        app.level.runConsole = [this](const std::string& text) { console.push_back(text); };
    }

    // Builds the world with its output captured and thrown away, then records the map as current.
    void start(const std::string& map) {
        capture([&] { app.world.world = createWorld(app, map, nullptr); });
        app.level.currentMap = map;
    }

    // Runs `f` with stdout captured and returns what it printed; the flush makes sure C stdio
    // output still in the buffer is included.
    template <class F>
    std::string capture(F f) {
        testing::internal::CaptureStdout();
        f();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // One lifecycle pass. Its result goes to `*built` only when a pointer is given. In the tests
    // it is false on the teardown pass of a change and true on the pass that builds the next
    // world.
    std::string pass(bool* built = nullptr) {
        return capture([&] {
            const bool b = runLevelLifecycle(app);
            if (built) *built = b;
        });
    }

    // World frames until the level time has moved on by `ms`.
    void runFrames(int ms) {
        // One world frame per 50 ms asked for: 1100 gives frames at t = 0, 50, …, 1050, which is
        // 22 frames.
        for (int t = 0; t < ms; t += 50) app.world.world->frame(true);
    }

    // Names in the stack's own order, so tests compare whole vectors, not just membership.
    std::vector<std::string> openMenus() const {
        std::vector<std::string> names;
        for (const tlm::ui::Menu* menu : app.ui.stack->stack) names.push_back(menu->name);
        return names;
    }

    // Declared before `app`, so the folder is created before the app and removed only after the
    // app is destroyed.
    tlm::test::TempDir saves;
    std::vector<std::string> console;
    ClientApp app;
};

// Two maps, "a" and "b", each a worldspawn with one player start. A's script waits for "go" and
// then changes level to `level.next`, using `level.keep` as the second argument. B has a title
// string, and a looping "hum" alias is available for sound tests.
class TwoBoxes : public LevelRig {
protected:
    TwoBoxes() {
        const std::vector<tlm::test::MapEntity> box{{{"classname", "worldspawn"}},
                                                    {{"classname", "info_player_start"}, {"origin", "0 0 0"}}};
        folder.addEntityMap("a", box);
        folder.addEntityMap("b", box);
        // The `waittill` keeps the change from happening until `askFor` notifies "go", so each
        // test chooses its own target map and whether the player is kept.
        folder.addLevelScript("a", "main()\n{\n    level waittill(\"go\");\n    changelevel(level.next, level.keep);\n}\n");
        folder.addLevelScript("b", "main()\n{\n    level.started = 1;\n}\n");
        // After the change this row becomes the HUD alias "$str_title" = "The B"; `LevelStrings`
        // below shows the key rules.
        folder.add("maps/b.csv", "STR_TITLE,The B\r\n");
        // One second of mono 48 kHz samples; "hum" loops it, which gives the disconnect test a
        // voice to stop.
        folder.add("sound/tone.wav", tlm::test::wavFile(48000, 1, tlm::test::constantSamples(1, 48000, 1000)));
        folder.add("soundaliases/client.csv", "name,file,channel,loop\nhum,tone.wav,auto,looping\n");
        mountWithMenus(folder.path());
        app.sound.aliases.load(app.files.vfs, "a", false, "all_sp");
        // Started last, because the world needs the mounted folder and the menus above.
        start("a");
    }

    // A's script asks for the map once the level is told to go.
    void askFor(const std::string& map, bool persistent) {
        // Sets the two level fields the script reads, wakes its `waittill`, then runs 22 frames so
        // the script's `changelevel` takes effect before the first `pass`.
        tlm::game::World& world = *app.world.world;
        world.vm.level->set("next", tlm::script::Value(map));
        // Passed as an int (1 or 0), the same form the script hands to `changelevel`.
        world.vm.level->set("keep", tlm::script::Value(int32_t{persistent ? 1 : 0}));
        world.vm.notify(world.vm.level, "go", {});
        runFrames(1100);
    }

    // A save of map "a" with a body of its own, written where the lifecycle reads it.
    void writeSave(const std::string& name) {
        // Builds a save file for map "a": the body is compressed at level 1, the header records
        // both the body length and the compressed length, and the compressed bytes follow the
        // header.
        const std::vector<uint8_t> body = tlm::test::saveBody(tlm::game::kSaveBodyVersion, "state");
        // `compressBound` gives the worst-case size. `compress2` writes the real size back into
        // `size`, and the resize then trims the buffer to it.
        uLongf size = compressBound(static_cast<uLong>(body.size()));
        std::vector<uint8_t> compressed(size);
        compress2(compressed.data(), &size, body.data(), static_cast<uLong>(body.size()), 1);
        compressed.resize(size);
        tlm::ui::SaveHeaderFields fields;
        fields.mapName = "a";
        fields.name = name;
        fields.bodyLength = static_cast<uint32_t>(body.size());
        fields.compressedLength = static_cast<uint32_t>(compressed.size());
        std::vector<uint8_t> bytes = tlm::ui::buildSaveHeader(fields);
        bytes.insert(bytes.end(), compressed.begin(), compressed.end());
        const std::filesystem::path path = saves.path() / (name + ".svg");
        // Creating the parent folder lets names with a subfolder be written too.
        std::filesystem::create_directories(path.parent_path());
        tlm::test::writeFile(path, std::string(bytes.begin(), bytes.end()));
    }

    tlm::test::GameFolder folder;
};

// The change takes two passes. The first tears down "a", sets phase 1, shows the briefing and
// already loads b's strings, but does not yet print "changing level". The second builds "b",
// carries the rifle because the change is persistent, and leaves b paused behind the pregame menu.
TEST_F(TwoBoxes, ChangeTakesTwoPassesAndCarriesTheInventory) {
    tlm::game::World& a = *app.world.world;
    a.inventory(*a.player).owned.insert("rifle");
    askFor("b", true);

    bool built = true;
    std::string out = pass(&built);
    EXPECT_FALSE(built);
    EXPECT_FALSE(app.world.world);
    EXPECT_EQ(app.level.levelChangePhase, 1);
    EXPECT_EQ(openMenus(), std::vector<std::string>{"briefing"});
    EXPECT_TRUE(has(out, "[reset] client state (level change): ")) << out;
    EXPECT_FALSE(has(out, "changing level")) << out;
    EXPECT_EQ(app.hud.materialAliases.at("$str_title"), "The B");

    out = pass(&built);
    EXPECT_TRUE(built);
    EXPECT_TRUE(has(out, "changing level to b (persistent)\n")) << out;
    EXPECT_TRUE(has(out, "player weapons: rifle\n")) << out;
    ASSERT_TRUE(app.world.world);
    EXPECT_EQ(app.world.world->mapName, "b");
    EXPECT_EQ(app.level.currentMap, "b");
    EXPECT_TRUE(app.world.world->inventory(*app.world.world->player).owned.count("rifle"));
    EXPECT_FALSE(app.level.pendingLevelChange);
    EXPECT_EQ(app.level.levelChangePhase, 0);
    EXPECT_EQ(openMenus(), std::vector<std::string>{"pregame"});
    EXPECT_EQ(getSetting(app.profile, "cl_paused"), "1");
    EXPECT_FALSE(app.sound.mixer->loading());
}

// Without persistence the new player's weapon list is empty, even though "a" had the rifle.
TEST_F(TwoBoxes, PlainChangeCarriesNothing) {
    tlm::game::World& a = *app.world.world;
    a.inventory(*a.player).owned.insert("rifle");
    askFor("b", false);
    pass();
    const std::string out = pass();
    EXPECT_TRUE(has(out, "changing level to b\n")) << out;
    EXPECT_TRUE(has(out, "player weapons:\n")) << out;
}

// A map that does not exist fails on the second pass. The world and current map are cleared and a
// MENU_ERROR dialog waits over the main menu. The third pass shows the dialog, and later passes
// print nothing.
TEST_F(TwoBoxes, MissingMapLeavesTheClientInTheMainMenu) {
    askFor("nosuchmap", false);
    pass();
    bool built = true;
    const std::string out = pass(&built);
    EXPECT_FALSE(built);
    EXPECT_TRUE(has(out, "ERROR: ")) << out;
    EXPECT_TRUE(has(out, "nosuchmap")) << out;
    EXPECT_FALSE(app.world.world);
    EXPECT_TRUE(app.level.currentMap.empty());
    EXPECT_FALSE(app.level.pendingLevelChange);
    ASSERT_TRUE(app.connection.pendingDialog);
    EXPECT_EQ(app.connection.pendingDialog->title, "MENU_ERROR");
    EXPECT_TRUE(has(app.connection.pendingDialog->message, "nosuchmap"));
    EXPECT_EQ(openMenus(), std::vector<std::string>{"main"});
    EXPECT_FALSE(app.sound.mixer->loading());
    const std::string shown = pass(&built);  // the world is gone: the dialog shows
    // `rfind(x, 0) == 0` checks that the output starts with the dialog line.
    EXPECT_EQ(shown.rfind("error dialog: MENU_ERROR: ", 0), 0u) << shown;
    EXPECT_FALSE(app.connection.pendingDialog);
    EXPECT_FALSE(app.ui.multiplayer);
    EXPECT_EQ(pass(&built), "");  // the client runs on without a world
    EXPECT_FALSE(built);
}

// The line reports 1 voice, the looping hum. The music handle 7 is still set back to 0, and the
// main menu replaces the level.
TEST_F(TwoBoxes, DisconnectStopsTheVoicesAndOpensMain) {
    ASSERT_NE(app.sound.mixer->play("hum"), 0);
    app.world.voices.handles.music = 7;
    app.level.disconnectRequested = true;
    const std::string out = pass();
    EXPECT_EQ(out, "[reset] client state (disconnect): 1 voice(s) stopped\n");
    EXPECT_FALSE(app.world.world);
    EXPECT_TRUE(app.level.currentMap.empty());
    EXPECT_EQ(app.sound.mixer->active(), 0);
    EXPECT_EQ(app.world.voices.handles.music, 0);
    EXPECT_EQ(openMenus(), std::vector<std::string>{"main"});
    EXPECT_FALSE(app.level.disconnectRequested);
}

// Each record below is moved away from its resting value, then `resetClientState` must put every
// one back: the turret becomes -1, the indicator `kEmptyIndicator`, the time scale 1, the HUD fade
// 0 and the mixer's master fade 1.
TEST_F(TwoBoxes, ResetReturnsTheLevelRecords) {
    app.hud.fade.current = 1.0f;
    app.commands.blur.priority = 3;
    app.loop.timing.timeScale = 0.2f;
    app.loop.timing.ramp.startNs = 5;
    app.hud.deathTime = 900;
    app.weaponFrame.levelVolumes.active = true;
    app.player.lastEventSequence = 4;
    app.player.prediction.turret.turret = 12;
    app.player.prediction.turret.predictedShots = {100, 150};
    app.player.prediction.weaponName = "m1garand_mp";
    app.player.prediction.selection.switchPending = true;
    app.worldOutputs.indicators[2].start = 10;
    setSetting(app.profile, "cl_paused", "1");
    setSetting(app.profile, "cl_bypassMouseInput", "1");
    app.sound.mixer->fade(0.0f, 0);
    capture([&] { resetClientState(app, "test"); });
    EXPECT_FLOAT_EQ(app.hud.fade.current, 0.0f);
    EXPECT_EQ(app.commands.blur.priority, 0);
    EXPECT_FLOAT_EQ(app.loop.timing.timeScale, 1.0f);
    EXPECT_EQ(app.loop.timing.ramp.startNs, 0u);
    EXPECT_EQ(app.hud.deathTime, 0);
    EXPECT_FALSE(app.weaponFrame.levelVolumes.active);
    EXPECT_EQ(app.player.lastEventSequence, 0);
    EXPECT_EQ(app.player.prediction.turret.turret, -1);
    EXPECT_TRUE(app.player.prediction.turret.predictedShots.empty());
    EXPECT_EQ(app.player.prediction.weaponName, "");
    EXPECT_FALSE(app.player.prediction.selection.switchPending);
    EXPECT_EQ(app.worldOutputs.indicators[2].start, kEmptyIndicator);
    EXPECT_EQ(getSetting(app.profile, "cl_paused"), "0");
    EXPECT_EQ(getSetting(app.profile, "cl_bypassMouseInput"), "0");
    EXPECT_FLOAT_EQ(app.sound.mixer->masterFade(), 1.0f);
}

// Each case queues one finished save and drains it with `writeFinishedSaves`. Only "s1" becomes
// the last save. The internal restart saves are written but keep "s1" and queue their console
// line. Names with ".." or a leading "/" are rejected by name, and "blocked/x" fails on the file
// in the way.
TEST_F(TwoBoxes, SavesAreWrittenAndRemembered) {
    tlm::game::World& world = *app.world.world;
    struct Case {
        const char* name;
        std::string line;
        bool failed;
        std::string lastSave;
        std::vector<std::string> console;
    };
    const std::string folderText = saves.path().string();
    const std::vector<Case> cases{
        {"s1", "saved " + folderText + "/s1.svg\n", false, "s1", {}},
        {"internal/vid_restart",
         "saved " + folderText + "/internal/vid_restart.svg\nGame saved for vid_restart\n", false, "s1",
         {"disconnect;vid_restart;loadgame internal/vid_restart"}},
        {"internal/snd_restart",
         "saved " + folderText + "/internal/snd_restart.svg\nGame saved for snd_restart\n", false, "s1",
         {"disconnect;snd_restart;loadgame internal/snd_restart"}},
        {"../x", "save failed: bad save name: ../x\n", true, "s1", {}},
        {"/x", "save failed: bad save name: /x\n", true, "s1", {}},
        {"blocked/x", "save failed: " + folderText + "/blocked/x.svg\n", true, "s1", {}},
    };
    // Must exist before the loop: a plain file named "blocked" where the "blocked/x" case needs a
    // folder.
    tlm::test::writeFile(saves.path() / "blocked", "a file where a folder would go");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console.clear();
        tlm::game::SaveFile file;
        file.name = c.name;
        file.bytes = {1, 2, 3};
        // Each case adds exactly one entry, and the queue is checked empty afterwards, so no case
        // sees a leftover from the one before.
        world.saves.finishedSaves.push_back(std::move(file));
        EXPECT_EQ(capture([&] { writeFinishedSaves(app); }), c.line);
        EXPECT_TRUE(world.saves.finishedSaves.empty());
        EXPECT_EQ(world.saves.lastSaveFailed, c.failed);
        EXPECT_EQ(getSetting(app.profile, "sv_lastSaveGame"), c.lastSave);
        EXPECT_EQ(world.cvars["sv_lastSaveGame"], c.lastSave);
        EXPECT_EQ(console, c.console);
    }
    EXPECT_EQ(tlm::test::readFile(saves.path() / "s1.svg"), std::string("\x01\x02\x03"));
    // The "../x" case did not write outside the save folder.
    EXPECT_FALSE(std::filesystem::exists(saves.path().parent_path() / "x.svg"));
    EXPECT_TRUE(app.profile.dirty);
}

// With the last save present, a reload request loads it in a single pass: no briefing, no menus,
// not paused, and no "mission failed".
TEST_F(TwoBoxes, RestoreOfTheLastSaveLoadsInOnePass) {
    writeSave("quick");
    setSetting(app.profile, "sv_lastSaveGame", "quick");
    app.world.world->requestReload(app.world.world->levelTime);
    bool built = false;
    const std::string out = pass(&built);
    EXPECT_TRUE(built);
    EXPECT_TRUE(has(out, "loading save quick: a\n")) << out;
    EXPECT_FALSE(has(out, "mission failed")) << out;
    ASSERT_TRUE(app.world.world);
    EXPECT_EQ(app.level.levelChangePhase, 0);
    EXPECT_FALSE(app.level.loadingSave);
    EXPECT_TRUE(openMenus().empty());
    EXPECT_EQ(getSetting(app.profile, "cl_paused"), "0");
}

// The last save "gone" does not exist, so the reload falls back to restarting the map over the
// same two passes as a level change.
TEST_F(TwoBoxes, MissionFailureWithoutASaveRestarts) {
    setSetting(app.profile, "sv_lastSaveGame", "gone");
    app.world.world->requestReload(app.world.world->levelTime);
    pass();
    EXPECT_EQ(openMenus(), std::vector<std::string>{"briefing"});
    const std::string out = pass();
    EXPECT_TRUE(has(out, "mission failed, restarting a\n")) << out;
    EXPECT_EQ(app.level.currentMap, "a");
}

// With `continueOnFailure` set, a missing save becomes a restart request for the running map
// instead of a dialog, and both load fields are cleared.
TEST_F(TwoBoxes, MissingSaveDuringAContinueRestartsTheMap) {
    app.level.pendingLoad = "gone";  // as "loadgame_continue" sets it with a map running
    app.level.continueOnFailure = true;
    const std::string out = capture([&] { readPendingLoad(app); });
    EXPECT_EQ(out, (saves.path() / "gone.svg").string() + ": Can't find savegame gone\n" +
                       "loadgame_continue: no usable save, restarting a\n");
    ASSERT_TRUE(app.level.pendingLevelChange);
    EXPECT_EQ(app.level.pendingLevelChange->map, "a");
    EXPECT_TRUE(app.level.pendingLevelChange->restart);
    EXPECT_FALSE(app.level.pendingLoad);
    EXPECT_FALSE(app.level.continueOnFailure);
    EXPECT_FALSE(app.connection.pendingDialog);
}

// Without the continue flag, each bad load gives a single-player MENU_ERROR dialog with the exact
// message and requests a disconnect. The dialog and the disconnect flag are cleared at the start
// of each case so every case starts clean.
TEST_F(TwoBoxes, MissingSaveFromTheMenusShowsTheErrorAndLeaves) {
    struct Case {
        const char* name;
        const char* error;
    };
    for (const Case& c : {Case{"gone", "Can't find savegame gone"}, Case{"a.b", "bad save name: a.b"},
                          Case{"a//b", "bad save name: a//b"}}) {
        SCOPED_TRACE(c.name);
        app.connection.pendingDialog.reset();
        app.level.disconnectRequested = false;
        app.level.pendingLoad = c.name;
        const std::string out = capture([&] { readPendingLoad(app); });
        EXPECT_TRUE(has(out, std::string("ERROR: ") + c.error)) << out;
        ASSERT_TRUE(app.connection.pendingDialog);
        EXPECT_EQ(app.connection.pendingDialog->title, "MENU_ERROR");
        EXPECT_EQ(app.connection.pendingDialog->message, c.error);
        EXPECT_TRUE(app.level.disconnectRequested);
        EXPECT_FALSE(app.level.pendingLevelChange);
        EXPECT_FALSE(app.connection.pendingDialog->multiplayer);
        EXPECT_TRUE(app.connection.pendingDialog->pending);
    }
}

// The dialog waits while the world still runs and is shown on the next pass, after the world is
// gone.
TEST_F(TwoBoxes, AFailedLoadIsShownOnceTheWorldIsGone) {
    app.level.pendingLoad = "gone";
    pass();
    ASSERT_TRUE(app.connection.pendingDialog);  // the world still runs
    const std::string out = pass();
    EXPECT_FALSE(app.world.world);
    EXPECT_TRUE(has(out, "error dialog: MENU_ERROR: Can't find savegame gone\n")) << out;
    EXPECT_FALSE(app.connection.pendingDialog);
    EXPECT_FALSE(app.ui.multiplayer);  // a single-player failure keeps the menus
    EXPECT_FALSE(app.menuData.modeRequest.pending);
}

TEST_F(TwoBoxes, LoadScreenOfAMultiplayerMap) {
    ::unsetenv("TLM_MP_GAMETYPE");
    struct Case {
        bool multiplayerMenus;
        const char* gametype;  // the setting
        const char* used;
        std::vector<std::string> menus;
    };
    // An empty gametype setting with single-player menus falls back to "dm" with no menu open;
    // "tdm" with multiplayer menus opens "connect". The expected text comes from
    // `mpLoadScreenText` over the same files, so no strings are hard-coded.
    for (const Case& c : {Case{false, "", "dm", {}}, Case{true, "tdm", "tdm", {"connect"}}}) {
        SCOPED_TRACE(c.used);
        start("a");
        app.ui.multiplayer = c.multiplayerMenus;
        setSetting(app.profile, "g_gametype", c.gametype);
        requestLevelChange(app, "mp/duel");
        pass();
        EXPECT_EQ(openMenus(), c.menus);
        ASSERT_TRUE(app.level.mpLoadScreen);
        const tlm::ui::MpLoadScreenText want = tlm::ui::mpLoadScreenText(app.files.vfs, c.used, "duel");
        EXPECT_EQ(app.level.mpLoadScreen->gametype, want.gametype);
        EXPECT_EQ(app.level.mpLoadScreen->map, want.map);
        // Clearing the level record after each case keeps the first case's pending change and load
        // screen out of the second.
        app.level = ClientLevel{};
    }
}

TEST_F(TwoBoxes, CreateServerExtrasCloseWithoutTheirMenu) {
    struct Case {
        std::vector<std::string> open;
        std::vector<std::string> left;
    };
    // The extras stay while they sit directly over createserver. With createserver missing, both
    // close. With settings_game on top, only tlm_createserver_ext closes.
    const Case cases[] = {
        {{"createserver", "tlm_createserver_ext", "tlm_createserver_extbutton"},
         {"createserver", "tlm_createserver_ext", "tlm_createserver_extbutton"}},
        {{"tlm_createserver_ext", "tlm_createserver_extbutton"}, {}},
        {{"createserver", "tlm_createserver_ext", "settings_game"}, {"createserver", "settings_game"}},
    };
    app.ui.multiplayer = true;
    for (const Case& c : cases) {
        app.ui.stack->closeAll();
        for (const std::string& name : c.open) app.ui.stack->open(name);
        closeCreateServerExtras(app);
        EXPECT_EQ(openMenus(), c.left);
    }
}

// The recording lambda turns the flags into text, so "outro skippable" means skippable, no
// letterbox and no loop. The cinematic plays on the teardown pass and not again on the building
// pass.
TEST_F(TwoBoxes, EndCinematicPlaysAtTheTeardown) {
    std::vector<std::string> played;
    app.window.playCinematic = [&played](const std::string& name, bool skippable, bool letterbox, bool loop) {
        played.push_back(name + (skippable ? " skippable" : "") + (letterbox ? " letterbox" : "") + (loop ? " loop" : ""));
        return true;
    };
    askFor("b", false);
    app.world.world->levelEnd.cinematic = "outro";
    pass();
    EXPECT_EQ(played, std::vector<std::string>{"outro skippable"});
    pass();
    EXPECT_EQ(played.size(), 1u);
}

TEST_F(TwoBoxes, UnresolvableConnectAddressShowsTheDialog) {
    // Port 99999 is outside the 16-bit range, so the lookup fails on its first poll and returns to
    // idle.
    app.net.lookup.start("127.0.0.1:99999", 28960, 0);
    testing::internal::CaptureStderr();
    pollConnectLookup(app, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: bad address 127.0.0.1:99999\n");
    ASSERT_TRUE(app.connection.pendingDialog);
    EXPECT_EQ(app.connection.pendingDialog->title, "MENU_ERROR");
    // The literal is split so the `\x14` escape ends there; otherwise the following "E" would be
    // read as another hex digit.
    EXPECT_EQ(app.connection.pendingDialog->message, "\x14" "EXE_BADSERVERADDRESS");
    EXPECT_TRUE(app.connection.pendingDialog->multiplayer);
    EXPECT_EQ(app.net.lookup.state, tlm::net::Resolver::kIdle);

    // The newline in the host is printed as `\x0A`, which keeps the error on one line of stderr.
    app.net.lookup.start("host\nerror: forged", 28960, 0);
    testing::internal::CaptureStderr();
    pollConnectLookup(app, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: bad address host\\x0Aerror: forged\n");
}

// Keys are lowercased and given a "$" prefix. Values lose trailing spaces and CR. Lines with no
// comma or an empty key are skipped. Only the first comma splits ("X,a,b " gives "a,b"), a later
// duplicate key replaces the earlier one ("NAME" wins over "Name"), "last," keeps an empty value,
// and entries already in the table stay.
TEST(LevelStrings, TableFromTheLines) {
    std::map<std::string, std::string> table{{"$old", "gone"}};
    parseLevelStrings("Name,first  \r\nplain line\n,skipped\nNAME,second\r\nX,a,b \n\nlast,", table);
    const std::map<std::string, std::string> want{{"$old", "gone"}, {"$name", "second"}, {"$x", "a,b"}, {"$last", ""}};
    EXPECT_EQ(table, want);
}

// A missing CSV prints the warning and clears the whole table, including entries from before.
TEST(LevelStrings, MissingFileWarnsAndEmpties) {
    tlm::fs::Vfs vfs;
    std::map<std::string, std::string> table{{"$old", "gone"}};
    testing::internal::CaptureStdout();
    loadLevelStrings(vfs, "nowhere", table);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: Could not find 'maps/nowhere.csv'.\n");
    EXPECT_TRUE(table.empty());
}

// The demo game's deathmatch with the local player.
class DemoLevel : public LevelRig {
protected:
    // `nav` sets TLM_NAV_CACHE to the shared demo game's cache while the fixture lives. It is
    // initialised after `shared`, matching the order the members are declared.
    DemoLevel() : shared(tlm::test::sharedDemoGame()), nav("TLM_NAV_CACHE", shared.navCache.string()) {
        mountWithMenus(shared.game);
        start(std::string("mp/") + tlm::test::kDemoMap);
    }

    const tlm::test::SharedDemoGame& shared;
    DemoRunEnv nav;
};

// The first pass only records the fresh world's restart count. A changed count is printed once,
// and the same count is not printed again.
TEST_F(DemoLevel, FastRestartIsReportedOncePerCount) {
    EXPECT_EQ(pass(), "");  // a fresh world is only recorded
    app.world.world->mpState->restartCount = 1;
    EXPECT_EQ(pass(), "fast restart 1 of mp/mp_demo\n");
    EXPECT_EQ(pass(), "");
}

// Stderr is captured only so it stays out of the test log. Leaving a match turns the multiplayer
// menus on and stores ui_multiplayer = 1.
TEST_F(DemoLevel, LeavingAMatchLoadsTheMultiplayerMenus) {
    app.level.disconnectRequested = true;
    testing::internal::CaptureStderr();
    const std::string out = pass();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(out, "[reset] client state (disconnect)")) << out;
    EXPECT_FALSE(app.world.world);
    EXPECT_TRUE(app.ui.multiplayer);
    EXPECT_FALSE(app.menuData.modeRequest.pending);
    EXPECT_EQ(getSetting(app.profile, "ui_multiplayer"), "1");
}

// An ended match rotates back to the demo map once per world, so the second call prints nothing.
// After the level record is cleared, a rotation naming a missing map prints the error and queues
// no change.
TEST_F(DemoLevel, RotationRestartsOrFindsNoMap) {
    app.world.world->mpState->levelEnded = true;
    std::string out = capture([&] { rotateMap(app); });
    ASSERT_TRUE(app.level.pendingLevelChange) << out;
    EXPECT_EQ(app.level.pendingLevelChange->map, "mp/mp_demo");
    out = capture([&] { rotateMap(app); });
    EXPECT_EQ(out, "");  // once per world

    app.level = ClientLevel{};
    setSetting(app.profile, "sv_mapRotation", "map mp_nothere");
    out = capture([&] { rotateMap(app); });
    EXPECT_TRUE(has(out, "Can't find map mp_nothere\n")) << out;
    EXPECT_FALSE(app.level.pendingLevelChange);
}

}  // namespace level_lifecycle_test
