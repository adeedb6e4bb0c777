// The world's commands to the client on a box world with a real mixer: messages, music and
// ambient voices, fog, the screen fade and blur, slow motion, shock volumes and queue order.

#include "client/play/create_world.hpp"
#include "client/play/world_commands.hpp"
#include "client/state/client_app.hpp"
#include "game/world/view_time.hpp"
#include "game/world/world.hpp"
#include "support/client/client_rig.hpp"
#include "support/game_folder.hpp"
#include "support/wav_writer.hpp"
#include "ui/menu_stack.hpp"
#include "util/clock.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace world_commands_test {

using namespace tlm::client;
using tlm::game::ClientCommand;

// Checks how the client carries out the commands a box world sends it, with a real mixer and sound
// alias table behind it. The fixture mounts a small game folder, creates the world with its
// console output thrown away, and `run` appends commands to the world's outbox queue, drains it
// with runWorldCommands and returns what was printed. Each test then reads the resulting state:
// HUD messages, fog, blur, fade, level channel volumes, the time ramp, music and ambient voice
// handles checked against the mixer, the menu stack and reverb. In the table test the HUD, command
// state and level volumes are reset between cases, while the world, mixer and voice handles carry
// over.
constexpr uint64_t kSecondNs = 1000000000;

class WorldCommands : public ::testing::Test {
protected:
    // The manual clock starts at ten seconds rather than zero, and the time_slow test compares the
    // ramp's start time against clock.ns().
    WorldCommands() : clock(10 * kSecondNs) {
        folder.addEntityMap("box", {{{"classname", "worldspawn"}},
                                    {{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
        folder.addLevelScript("box", "main()\n{\n}\n");
        // One short mono tone at 48000 Hz backs every alias below; the mu_stop test's expected
        // fade rate is written in terms of 48000.
        folder.add("sound/tone.wav", tlm::test::wavFile(48000, 1, tlm::test::constantSamples(1, 4800, 1000)));
        // Two looping music aliases let the music test see the second song replace the first, and
        // "wind" gives the ambient test a looping voice.
        folder.add("soundaliases/client.csv",
                   "name,file,channel,loop\n"
                   "song_a,tone.wav,music,looping\n"
                   "song_b,tone.wav,music,looping\n"
                   "wind,tone.wav,auto,looping\n");
        // Only "victoryscreen" has a shock file, so the "missing shock" case's "nosuchshock" finds
        // nothing to load.
        folder.add("shock/victoryscreen.shock", "bcd\n");
        tlm::test::mountClient(app, folder.path());
        // Aliases are loaded before the world is created so that the commands can resolve song_a,
        // song_b and wind.
        app.sound.aliases.load(app.files.vfs, "box", false, "all_sp");
        // World creation prints to stdout; capturing and discarding it here keeps later run()
        // results limited to what the commands themselves print.
        testing::internal::CaptureStdout();
        app.world.world = createWorld(app, "box", nullptr);
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
    }

    // Runs the commands as one queue (after those the world queued) and returns what they printed.
    std::string run(const std::vector<ClientCommand>& commands) {
        std::vector<ClientCommand>& queue = app.world.world->outbox.clientCommands;
        queue.insert(queue.end(), commands.begin(), commands.end());
        testing::internal::CaptureStdout();
        // runWorldCommands empties the queue; the table test checks that after every case.
        runWorldCommands(app);
        // The flush pushes buffered output into the capture before it is read back.
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    tlm::util::ManualClock clock;
    tlm::test::GameFolder folder;
    ClientApp app;
};

TEST_F(WorldCommands, CommandsSetTheirState) {
    struct Case {
        const char* label;
        std::vector<ClientCommand> commands;
        std::string out;
        std::function<void(ClientApp&)> check;
    };
    // Each case gives a label for SCOPED_TRACE, the commands for one run, the exact stdout
    // expected and a check of the state afterwards; an empty `out` means the commands must print
    // nothing.
    const std::vector<Case> cases{
        {"gm", {{"gm", "hello"}}, "[gm] hello\n",
         [](ClientApp& a) {
             ASSERT_EQ(a.hud.messages.size(), 1u);
             EXPECT_EQ(a.hud.messages[0].text, "hello");
             EXPECT_FALSE(a.hud.messages[0].bold);
             // A plain gm message is shown for 5 s; the gmb case below expects 8 s and the bold
             // flag.
             EXPECT_EQ(a.hud.messages[0].hideAt - a.hud.messages[0].shownAt, 5 * kSecondNs);
         }},
        {"gmb", {{"gmb", "hello"}}, "[gmb] hello\n",
         [](ClientApp& a) {
             ASSERT_EQ(a.hud.messages.size(), 1u);
             EXPECT_TRUE(a.hud.messages[0].bold);
             EXPECT_EQ(a.hud.messages[0].hideAt - a.hud.messages[0].shownAt, 8 * kSecondNs);
         }},
        {"objective", {{"obj_complete", "OBJ_DONE"}}, "",
         [](ClientApp& a) {
             ASSERT_EQ(a.hud.messages.size(), 1u);
             // An objective adds a HUD message but prints nothing; its text gets a prefix ahead of
             // the string the command carried.
             EXPECT_EQ(a.hud.messages[0].text, "^2\x14OBJ_DONE");
         }},
        {"linear fog", {{"fog", "0 1000 1 0.5 0.5 0.5 2000"}}, "",
         [](ClientApp& a) {
             // A third field of 1 yields linear fog with end 1000, whereas 0.0005 in the next case
             // yields exponential fog with that value as the density.
             const tlm::game::FogSetting& to = a.world.world->fog.fogState.to;
             EXPECT_TRUE(to.on);
             EXPECT_FALSE(to.exponential);
             EXPECT_FLOAT_EQ(to.end, 1000.0f);
         }},
        {"exponential fog", {{"fog", "0 1000 0.0005 0.5 0.5 0.5 2000"}}, "",
         [](ClientApp& a) {
             const tlm::game::FogSetting& to = a.world.world->fog.fogState.to;
             EXPECT_TRUE(to.on);
             EXPECT_TRUE(to.exponential);
             EXPECT_FLOAT_EQ(to.density, 0.0005f);
         }},
        {"fog time out of range", {{"fog", "0 1000 1 0.5 0.5 0.5 0"}, {"fog", "0 2000 1 0.5 0.5 0.5 1e30"}}, "",
         [](ClientApp& a) {
             // Both fog commands run in one queue, so the second one's end of 2000 is what
             // remains; its fade time of 1e30 is held to 2147483647 ms, the largest int32.
             const tlm::game::FogState& fog = a.world.world->fog.fogState;
             EXPECT_FLOAT_EQ(fog.to.end, 2000.0f);
             EXPECT_EQ(fog.endMs - fog.startMs, 2147483647);
         }},
        {"blur priority", {{"scr_blur", "500 4 0 1"}, {"scr_blur", "500 2 0 0"}}, "",
         [](ClientApp& a) {
             // The second blur has priority 0 and does not replace the first one's priority 1, so
             // the target stays 4 over a 500 ms span, and the start is a non-zero time.
             EXPECT_FLOAT_EQ(a.commands.blur.to, 4.0f);
             EXPECT_EQ(a.commands.blur.priority, 1);
             EXPECT_EQ(a.commands.blur.end - a.commands.blur.start, 500);
             EXPECT_GE(a.commands.blur.start, 1);
         }},
        {"clear blur", {{"scr_blur", "500 4 0 1"}, {"clear_blur", ""}}, "",
         [](ClientApp& a) {
             // clear_blur resets every field, including the current amount, whatever priority was
             // active.
             EXPECT_EQ(a.commands.blur.start, 0);
             EXPECT_EQ(a.commands.blur.end, 0);
             EXPECT_EQ(a.commands.blur.priority, 0);
             EXPECT_FLOAT_EQ(a.commands.blur.current, 0.0f);
         }},
        {"fade at once", {{"scr_fade", "1 0 0"}}, "",
         [](ClientApp& a) {
             // With no delay and no duration the fade jumps straight to its target, so current
             // already reads 1.
             EXPECT_FLOAT_EQ(a.hud.fade.target, 1.0f);
             EXPECT_FLOAT_EQ(a.hud.fade.current, 1.0f);
         }},
        {"fade later", {{"scr_fade", "1 100000 500"}}, "",
         [](ClientApp& a) {
             // A delay of 100000 leaves current at 0 for now, but the target and the 500 ms
             // duration are already stored.
             EXPECT_FLOAT_EQ(a.hud.fade.target, 1.0f);
             EXPECT_FLOAT_EQ(a.hud.fade.current, 0.0f);
             EXPECT_EQ(a.hud.fade.duration, 500);
         }},
        {"missing shock", {{"setchannelvol", "1 nosuchshock 300"}}, "",
         [](ClientApp& a) { EXPECT_FALSE(a.weaponFrame.levelVolumes.active); }},
        {"shock", {{"setchannelvol", "1 victoryscreen 0"}}, "",
         [](ClientApp& a) {
             // The shock file is found, so level volumes become active; the fade field of 0 is
             // stored as 1 ms.
             EXPECT_TRUE(a.weaponFrame.levelVolumes.active);
             EXPECT_EQ(a.weaponFrame.levelVolumes.fadeMs, 1);
         }},
        {"death screen", {{"opendeadscreen", ""}}, "",
         [](ClientApp& a) { EXPECT_EQ(a.hud.deathTime, tlm::game::viewTime(a.world.world->levelTime, 0.0f)); }},
        {"victory screen", {{"openvictoryscreen", ""}}, "victory screen (next map )\n",
         [](ClientApp& a) {
             // No next map is set in this world, so the printed name is empty; opening the screen
             // moves the UI cursor to (320, 448).
             EXPECT_FLOAT_EQ(a.ui.cursorX, 320.0f);
             EXPECT_FLOAT_EQ(a.ui.cursorY, 448.0f);
         }},
        {"unknown", {{"Gm", "hello"}, {"nosuchcommand", "1 2 3"}}, "",
         [](ClientApp& a) {
             // Command names are case sensitive: "Gm" is not gm, and unknown commands are dropped
             // without printing anything or starting music.
             EXPECT_TRUE(a.hud.messages.empty());
             EXPECT_EQ(a.world.voices.handles.music, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Only these three parts of the app are reset, so a case must not rely on fog, music or
        // the death time being fresh.
        app.hud = tlm::hud::HudContext{};
        app.commands = WorldCommandState{};
        app.weaponFrame.levelVolumes = LevelChannelVolumes{};
        EXPECT_EQ(run(c.commands), c.out);
        c.check(app);
        // Every run must consume the whole queue, including unknown commands.
        EXPECT_TRUE(app.world.world->outbox.clientCommands.empty());
    }
}

// Before the commands, the ramp's scales are set to values that a duration-only time_slow must
// leave untouched.
TEST_F(WorldCommands, SlowTimeWithoutScalesKeepsTheRecords) {
    app.loop.timing.ramp.startScale = 0.3f;
    app.loop.timing.ramp.targetScale = 0.6f;
    run({{"time_slow", "500"}});
    const TimeRamp& ramp = app.loop.timing.ramp;
    // The ramp starts at the fixture clock's current time, and 500 ms becomes 500000000 ns.
    EXPECT_EQ(ramp.startNs, clock.ns());
    EXPECT_EQ(ramp.endNs - ramp.startNs, 500u * 1000000u);
    EXPECT_FLOAT_EQ(ramp.startScale, 0.3f);
    EXPECT_FLOAT_EQ(ramp.targetScale, 0.6f);
    // A negative duration gives a zero-length ramp, and the two scales given (1 and 0.1) replace
    // the earlier ones.
    run({{"time_slow", "-20 1 0.1"}});
    EXPECT_EQ(ramp.endNs, ramp.startNs);
    EXPECT_FLOAT_EQ(ramp.startScale, 1.0f);
    EXPECT_FLOAT_EQ(ramp.targetScale, 0.1f);
}

TEST_F(WorldCommands, SecondMusicStopsTheFirstAndStopFadesIt) {
    tlm::audio::Mixer& mixer = *app.sound.mixer;
    run({{"mu_play", "song_a"}});
    const int32_t first = app.world.voices.handles.music;
    ASSERT_NE(first, 0);
    run({{"mu_play", "song_b"}});
    const int32_t second = app.world.voices.handles.music;
    ASSERT_NE(second, 0);
    EXPECT_NE(second, first);
    // Starting the second song removes the first voice from the mixer at once instead of fading
    // it, and the new voice starts with no fade.
    EXPECT_FALSE(mixer.voice(first).has_value());
    ASSERT_TRUE(mixer.voice(second).has_value());
    EXPECT_FLOAT_EQ(mixer.voice(second)->fadeRate, 0.0f);

    // mu_stop clears the music handle right away but leaves the voice playing with a fade rate of
    // 1 / (2 s × 48000), set from the 2000 ms argument.
    run({{"mu_stop", "2000"}});
    EXPECT_EQ(app.world.voices.handles.music, 0);
    ASSERT_TRUE(mixer.voice(second).has_value());
    EXPECT_FLOAT_EQ(mixer.voice(second)->fadeRate, 1.0f / (2.0f * 48000.0f));

    // An unknown alias starts nothing, and the handle stays 0.
    run({{"mu_play", "no_such_alias"}});
    EXPECT_EQ(app.world.voices.handles.music, 0);
}

TEST_F(WorldCommands, AmbientStartsAndStops) {
    tlm::audio::Mixer& mixer = *app.sound.mixer;
    // The ambient handle and its alias name are both recorded so that ambient_stop can find the
    // voice.
    run({{"ambient_play", "wind 0"}});
    const int32_t wind = app.world.voices.handles.ambient;
    ASSERT_NE(wind, 0);
    EXPECT_EQ(app.world.voices.handles.ambientAlias, "wind");
    // With a fade time of 0 the wind voice leaves the mixer at once, and both the handle and the
    // alias name are cleared.
    run({{"ambient_stop", "0"}});
    EXPECT_EQ(app.world.voices.handles.ambient, 0);
    EXPECT_TRUE(app.world.voices.handles.ambientAlias.empty());
    EXPECT_FALSE(mixer.voice(wind).has_value());
}

TEST_F(WorldCommands, QueueOrderHolds) {
    // Commands in one queue run in order: play then stop leaves no music handle and no active
    // mixer voice.
    run({{"mu_play", "song_a"}, {"mu_stop", "0"}});
    EXPECT_EQ(app.world.voices.handles.music, 0);
    EXPECT_EQ(app.sound.mixer->active(), 0);
    // Stop then play in the same queue leaves the new song running.
    run({{"mu_stop", "0"}, {"mu_play", "song_a"}});
    EXPECT_NE(app.world.voices.handles.music, 0);
    // Messages print and reach the HUD in queue order, whatever their kind.
    EXPECT_EQ(run({{"gm", "one"}, {"gmb", "two"}, {"gm", "three"}}), "[gm] one\n[gmb] two\n[gm] three\n");
    ASSERT_EQ(app.hud.messages.size(), 3u);
    EXPECT_EQ(app.hud.messages[2].text, "three");
}

TEST_F(WorldCommands, ALevelScriptsPopupOpensAndClosesItsMenu) {
    folder.addEntityMap("menus", {{{"classname", "worldspawn"}},
                                  {{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
    folder.addLevelScript("menus",
                          "main()\n{\n    precachemenu(\"briefing\");\n    level thread popups();\n}\n"
                          "popups()\n{\n    wait 0.1;\n    player = getent(\"player\", \"classname\");\n"
                          "    player openmenu(\"briefing\");\n    wait 0.5;\n    player closemenu();\n}\n");
    // A minimal menu file named "briefing", so that the script's precachemenu and openmenu can
    // find it.
    folder.add("ui/scriptmenus/briefing.menu", "menuDef {\nname briefing\nrect 100 100 200 200\n}\n");
    // The menu library and stack are set up before this world is created, replacing whatever the
    // fixture had.
    app.ui.menus = std::make_unique<tlm::ui::MenuLibrary>(app.files.vfs);
    app.ui.stack = std::make_unique<tlm::ui::MenuStack>(*app.ui.menus, app.ui.env);
    testing::internal::CaptureStdout();
    app.world.world = createWorld(app, "menus", nullptr);
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();

    // The pass's world frames, then its world commands.
    const auto top = [this] { return app.ui.stack->stack.empty() ? std::string() : app.ui.stack->stack.back()->name; };
    std::vector<std::string> tops{top()};
    // Each pass runs one world frame and then drains the commands it queued; a name is recorded
    // only when the top menu changes, so the twenty frames must cover the script's 0.1 s and 0.5 s
    // waits.
    for (int frame = 0; frame < 20; ++frame) {
        app.world.world->frame(true);
        run({});
        if (tops.back() != top()) tops.push_back(top());
    }
    // The menu must open and later close, with nothing else in between.
    EXPECT_EQ(tops, (std::vector<std::string>{"", "briefing", ""}));
    // The cursor is left at x 320 after the popup.
    EXPECT_EQ(app.ui.cursorX, 320.0f);
}

TEST_F(WorldCommands, ReverbAndMasterFadeReachTheMixer) {
    // The room name is quoted in the command; snd_fade's first field becomes the mixer's master
    // fade.
    run({{"reverb", "1 \"stoneroom\" 0.8 0.4 0"}, {"snd_fade", "0.25 0"}});
    EXPECT_FLOAT_EQ(app.sound.mixer->masterFade(), 0.25f);
    const tlm::audio::EnvReverb reverb = app.sound.mixer->reverb();
    EXPECT_EQ(reverb.activeSlot, 1);
    // The quoted name is stored as the mixer's room index for that name, in slot 1, with a wet
    // target of 0.4.
    EXPECT_EQ(reverb.slots[1].room, tlm::audio::EnvReverb::roomIndex("stoneroom"));
    EXPECT_FLOAT_EQ(reverb.slots[1].wetTarget, 0.4f);
    // Deactivating slot 1 sets the active slot back to 0.
    run({{"deactivatereverb", "1 0"}});
    EXPECT_EQ(app.sound.mixer->reverb().activeSlot, 0);
}

}  // namespace world_commands_test
