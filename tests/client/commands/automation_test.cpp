// The menu upkeep of a pass on a manual clock: the exit timer, the menu-key automation and
// its forms, campaign settings into the profile and its write, and the pause.

#include "../menu_client_fixture.hpp"
#include "client/commands/automation.hpp"
#include "client/host/settings.hpp"
#include "client/menus/menu_env.hpp"
#include "support/shared_demo_game.hpp"
#include "util/clock.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace automation_test {

using namespace tlm::client;
using menu_client_fixture::MenuClient;

// Drives menuUpkeepSteps and runMenuKeyToken on a menu client fixture under a ManualClock, so each
// pass sees an exact time set in nanoseconds with setNs. Environment variables, set for a scope
// through DemoRunEnv, feed the upkeep: TLM_MENU_KEYS holds a comma-separated key script,
// TLM_MENU_KEY_MS its interval and TLM_EXIT_AFTER the exit timer's seconds. pass and token capture
// standard output. There each step prints a "menu key" line, followed by the focus, the menu count
// and the pause status. The fixture keeps the loop running so a test can see when a step or timer
// stops it.
constexpr uint64_t kMs = 1000000;
// Every time in these tests is kStart plus an offset in milliseconds times kMs, so 3000 ms after
// the start is 53000000000 ns.
constexpr uint64_t kStart = 50000 * kMs;

using tlm::test::DemoRunEnv;

class Automation : public MenuClient {
protected:
    Automation() : clock(kStart), exitAfter("TLM_EXIT_AFTER"), keyMs("TLM_MENU_KEY_MS") {
        // Steps such as quit, the exit timer and failed waits clear running, so it starts set for
        // the tests to watch.
        app.loop.running = true;
    }

    // One pass's upkeep at the clock's time; its standard output.
    std::string pass() {
        testing::internal::CaptureStdout();
        menuUpkeepSteps(app);
        // Flushes before reading the capture, so text still buffered in stdout counts as this
        // pass's output.
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    std::string token(const std::string& text) {
        testing::internal::CaptureStdout();
        // Runs one token at once, outside any script and its timing.
        runMenuKeyToken(app, text);
        return testing::internal::GetCapturedStdout();
    }

    tlm::util::ManualClock clock;
    DemoRunEnv exitAfter;
    DemoRunEnv keyMs;
};

TEST(MenuKeyInterval, ReadOnceWithAFloorOfOneMillisecond) {
    struct Case {
        const char* value;
        uint64_t ns;
    };
    // Unset gives the 2000 ms default. Zero, negative and unreadable values all become the 1 ms
    // floor. A number followed by letters, as in "100ms", is read up to the letters.
    for (const Case& c : {Case{nullptr, 2000 * kMs}, Case{"0", kMs}, Case{"-5", kMs}, Case{"abc", kMs},
                          Case{"250", 250 * kMs}, Case{"100ms", 100 * kMs}})
        EXPECT_EQ(menuKeyInterval(c.value), c.ns) << (c.value ? c.value : "unset");
}

TEST_F(Automation, StepsRunThreeSecondsInThenEveryTwo) {
    DemoRunEnv keys("TLM_MENU_KEYS", "down,down,enter");
    app.ui.stack->open("main");
    const std::string status = "  cl_paused= clock=-1\n";  // no setting, no world
    struct Step {
        uint64_t at;  // ms after the first pass
        std::string out;
    };
    // With the 2000 ms default, the first key falls due 3000 ms after the first pass and each next
    // one 2000 ms later: down at 3000, down at 5000, enter at 7000. The passes just before, at
    // 2999 and 4999, print nothing, and once the script is spent, as at 20000, nothing more runs.
    const Step steps[] = {
        {0, ""},
        {2999, ""},
        {3000, "menu key down\n  focus second, menus 1\n" + status},
        {4999, ""},
        {5000, "menu key down\n  focus first, menus 1\n" + status},
        {7000, "menu key enter\n  focus first, menus 1\n" + status},
        {20000, ""},
    };
    for (const Step& s : steps) {
        clock.setNs(kStart + s.at * kMs);
        EXPECT_EQ(pass(), s.out) << s.at;
    }
    EXPECT_TRUE(app.upkeep.menuKeyScript.empty());
}

// Each "until:" step holds the script until its state is reached, prints its line then,
// and the next step follows one interval later; a script that starts with one starts at once.
TEST_F(Automation, UntilStepsWaitForTheProgramsState) {
    // A 10 ms interval, so the step after a held wait runs 10 ms after the wait is met.
    DemoRunEnv ms("TLM_MENU_KEY_MS", "10");
    makeWorld("box");
    tlm::game::World& world = *app.world.world;
    struct Case {
        const char* script;
        std::function<void()> reach;  // brings the state about
        std::string line;             // the step's own line when it holds
    };
    // Each script holds on its until step and then quits. reach changes the one piece of state the
    // step waits for: the top menu, whose name matches in any letter case; the level time,
    // relative to where the wait began or absolute; the whole phrase in the HUD's drawn line; or
    // the browser's row count.
    const Case cases[] = {
        {"until:menu:POPUP,quit", [&] { app.ui.stack->open("popup"); }, "menu key until:menu:POPUP\n"},
        {"until:time:+150,quit", [&] { world.levelTime += 150; }, "menu key until:time:+150\n"},
        {"until:time:90000,quit", [&] { world.levelTime = 90000; }, "menu key until:time:90000\n"},
        {"until:drawn:ammo counter,quit", [&] { app.frame.hudDrawnLine = "compass, ammo counter"; },
         "menu key until:drawn:ammo counter\n"},
        {"until:servers:1,quit", [&] { app.menuData.browser.rows = {0}; }, "menu key until:servers:1\n"},
    };
    uint64_t at = kStart;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        DemoRunEnv keys("TLM_MENU_KEYS", c.script);
        // Each case resets the upkeep, menus, HUD line, level time and browser rows, so state from
        // the case before neither meets nor blocks this wait.
        app.upkeep = {};
        app.ui.stack->closeAll();
        app.frame.hudDrawnLine = "compass, ammo";
        world.levelTime = 1000;
        app.menuData.browser.rows.clear();
        app.loop.running = true;
        // Three passes 20 ms apart, each longer than the interval, stay silent because the waited
        // state is not yet reached.
        for (int pass = 0; pass < 3; ++pass) {
            at += 20 * kMs;
            clock.setNs(at);
            EXPECT_EQ(this->pass(), "") << pass;
        }
        c.reach();
        at += 20 * kMs;
        clock.setNs(at);
        const std::string out = this->pass();
        // Only the first line is compared, since the status lines after it differ from case to
        // case.
        EXPECT_EQ(out.substr(0, out.find('\n') + 1), c.line) << out;
        at += 5 * kMs;  // inside the interval
        clock.setNs(at);
        // Five ms after the wait was met, the quit is not yet due, so the loop still runs.
        EXPECT_EQ(this->pass(), "");
        EXPECT_TRUE(app.loop.running);
        at += 5 * kMs;
        clock.setNs(at);
        // At 10 ms the quit runs; rfind at position 0 checks that its line starts the output.
        EXPECT_EQ(this->pass().rfind("menu key quit\n", 0), 0u);
        EXPECT_FALSE(app.loop.running);
        EXPECT_FALSE(app.upkeep.waitFailed);
    }
}

// A wait that ends without its state fails the run loudly: its guard expires, the exit timer
// ends the run first, or it names no state.
TEST_F(Automation, AnUnmetWaitFailsTheRun) {
    struct Case {
        const char* script;
        const char* exitAfter;
        std::vector<uint64_t> passes;  // ms after the first pass; the last one fails
        std::string error;
    };
    // The first wait has a 90 s guard: passes at 5000 and 90000 ms keep the run going, and the one
    // at 90001 fails it. A state the script names but does not know fails on the very first pass,
    // so its case needs no more passes.
    const Case cases[] = {
        {"until:menu:popup,quit", nullptr, {5000, 90000, 90001}, "error: menu key until:menu:popup: not reached in 90 s\n"},
        {"down,until:time:+1,quit", "60", {5000, 8000, 10001},
         "error: menu key until:time:+1: not reached before TLM_EXIT_AFTER\n"},
        {"until:sound:x,quit", nullptr, {}, "error: menu key until:sound:x: no such state\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        DemoRunEnv keys("TLM_MENU_KEYS", c.script);
        std::optional<DemoRunEnv> exit;
        // Only cases that give a value set TLM_EXIT_AFTER, and only for the scope of that case.
        if (c.exitAfter) exit.emplace("TLM_EXIT_AFTER", c.exitAfter);
        app.upkeep = {};
        app.loop.running = true;
        clock.setNs(kStart);
        // Standard error is captured across every pass of the case, so the expected text must be
        // the whole of what was written.
        testing::internal::CaptureStderr();
        pass();
        for (const uint64_t ms : c.passes) {
            EXPECT_TRUE(app.loop.running) << ms;
            clock.setNs(kStart + ms * kMs);
            pass();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
        EXPECT_FALSE(app.loop.running);
        EXPECT_TRUE(app.upkeep.waitFailed);
        // A failed wait drops the rest of the script, so its quit never runs.
        EXPECT_TRUE(app.upkeep.menuKeyScript.empty());
    }
}

// The seconds are read at every pass: a value set, changed or removed between two passes
// counts from the next one.
TEST_F(Automation, ExitTimerReadsItsSecondsEveryPass) {
    struct Step {
        const char* value;  // none: unset
        bool running;
    };
    // One nanosecond past 10000 s. At this time "1000" and "10.5" leave the loop running and "10"
    // stops it. Removing the value lets the loop run again, and an unreadable value stops it.
    clock.setNs(10000 * kMs + 1);
    const Step steps[] = {{nullptr, true}, {"1000", true}, {"10.5", true}, {"10", false}, {nullptr, true},
                          {"abc", false}};
    for (const Step& step : steps) {
        app.loop.running = true;
        if (step.value) {
            setenv("TLM_EXIT_AFTER", step.value, 1);
        } else {
            unsetenv("TLM_EXIT_AFTER");
        }
        pass();
        EXPECT_EQ(app.loop.running, step.running) << (step.value ? step.value : "unset");
    }
}

TEST_F(Automation, ViewAndInputForms) {
    struct Case {
        const char* token;
        float yaw;
        float pitch;
    };
    app.input.view = {10.0f, 0.0f};
    // turn adds to the yaw (10 + 15 = 25), yaw sets it outright, and pitch is clamped to plus or
    // minus 89. A token with an unreadable number changes neither angle.
    const Case cases[] = {{"turn:15", 25.0f, 0.0f}, {"yaw:-90", -90.0f, 0.0f}, {"pitch:120", -90.0f, 89.0f},
                          {"pitch:-200", -90.0f, -89.0f}, {"turn:x", -90.0f, -89.0f}};
    for (const Case& c : cases) {
        token(c.token);
        EXPECT_FLOAT_EQ(app.input.view.yaw, c.yaw) << c.token;
        EXPECT_FLOAT_EQ(app.input.view.pitch, c.pitch) << c.token;
    }
    // cmd with +attack and -attack sets and clears the attack key's active state.
    token("cmd:+attack");
    EXPECT_TRUE(app.input.keys.attack.active);
    token("cmd:-attack");
    EXPECT_FALSE(app.input.keys.attack.active);
    token("shot:/tmp/frame.png");
    EXPECT_EQ(app.upkeep.pendingImagePath, "/tmp/frame.png");
    // The text after exec goes to the console, which the fixture records in console.
    token("exec:map box");
    EXPECT_EQ(console, (std::vector<std::string>{"map box"}));
    // wait does nothing, so the loop goes on; quit then stops it.
    token("wait");
    EXPECT_TRUE(app.loop.running);
    token("quit");
    EXPECT_FALSE(app.loop.running);
}

TEST_F(Automation, MenuForms) {
    token("open:popup");
    EXPECT_EQ(top(), "popup");
    token("esc");
    EXPECT_TRUE(app.ui.stack->stack.empty());
    token("open:main");
    // Set so the test can see the clicked item's action clear it.
    setSetting(app, "com_errorMessage", "bad");
    // click moves the cursor to the given x/y before clicking there, and prints the key line with
    // the status.
    const std::string out = token("click:20/15");
    EXPECT_EQ(app.ui.cursorX, 20.0f);
    EXPECT_EQ(app.ui.cursorY, 15.0f);
    EXPECT_EQ(getSetting(app, "com_errorMessage"), "");  // the item's action ran
    EXPECT_EQ(out, "menu key click:20/15\n  focus first, menus 1\n  cl_paused= clock=-1\n");
    token("set:ui_netSource=2");
    EXPECT_EQ(getSetting(app, "ui_netSource"), "2");
    token("text:");  // a named form: no enter key
    EXPECT_EQ(top(), "main");
}

TEST_F(Automation, FormsWhoseConditionFailsPressEnter) {
    app.ui.stack->open("main");
    app.ui.stack->changeFocus(app.ui.menus->find("main")->items[0].get());
    // None of these forms can act here, and an unknown token is treated the same way. Each presses
    // enter, and the focused item's action clears the error setting.
    for (const char* text : {"pause", "call:maps/box.gsc:main", "mpdamage:0:0:5", "togglemenu", "nonsense"}) {
        setSetting(app, "com_errorMessage", "bad");
        token(text);
        EXPECT_EQ(getSetting(app, "com_errorMessage"), "") << text;  // enter ran the focused item's action
    }
    // With a world but the main menu still open, pause again falls back to enter and leaves
    // cl_paused unset.
    makeWorld("box");
    setSetting(app, "com_errorMessage", "bad");
    token("pause");  // a menu is open
    EXPECT_EQ(getSetting(app, "com_errorMessage"), "");
    EXPECT_EQ(getSetting(app, "cl_paused"), "");
}

TEST_F(Automation, PauseWithAWorldAndNoMenuOpensMain) {
    makeWorld("box");
    const std::string out = token("pause");
    EXPECT_EQ(getSetting(app, "cl_paused"), "1");
    EXPECT_EQ(top(), "main");
    // The status line carries the pause and the world's current level time.
    EXPECT_NE(out.find("\n  cl_paused=1 clock=" + std::to_string(app.world.world->levelTime) + "\n"), std::string::npos) << out;
    app.ui.stack->closeAll();
    pass();  // no menu on screen: the game goes on
    EXPECT_EQ(getSetting(app, "cl_paused"), "0");
}

TEST_F(Automation, APauseSettingInTheWorldsSettingsDoesNotHoldTheGame) {
    // A save made while the game ran holds the setting; the load pauses for the pregame.
    makeWorld("box");
    // The read answers 1 although the world's map holds 0; the pass must then set the profile's
    // own value to 0.
    app.world.world->cvars["cl_paused"] = "0";
    setSetting(app.profile, "cl_paused", "1");
    EXPECT_EQ(getSetting(app, "cl_paused"), "1");
    pass();  // no menu on screen: the game goes on
    EXPECT_EQ(getSetting(app.profile, "cl_paused"), "0");
}

TEST_F(Automation, ScriptCallsRunInTheWorld) {
    makeWorld("box");
    token("call:maps/helper.gsc:mark");
    // A frame of the world runs before level.marked is checked.
    app.world.world->frame(true);
    EXPECT_TRUE(app.world.world->vm.level->get("marked").truthy());
}

TEST_F(Automation, PasswordsAreMaskedInTheKeyLine) {
    struct Case {
        const char* token;
        const char* line;
    };
    // A name containing "password" in any letter case has its value shown as ***. The split is at
    // the first '=', so a value that itself holds '=' is hidden whole. A value that merely reads
    // "password" stays visible, and the settings still get the full values.
    const Case cases[] = {{"set:g_password=secret", "menu key set:g_password=***\n"},
                          {"set:rcon_PassWord=x=y", "menu key set:rcon_PassWord=***\n"},
                          {"set:name=password", "menu key set:name=password\n"}};
    for (const Case& c : cases) {
        const std::string out = token(c.token);
        EXPECT_EQ(out.substr(0, out.find('\n') + 1), c.line);
    }
    EXPECT_EQ(getSetting(app, "g_password"), "secret");
    EXPECT_EQ(getSetting(app, "rcon_PassWord"), "x=y");
}

std::string readText(const std::filesystem::path& path) {
    // Reads the whole file as bytes, so the check sees exactly what was written.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST_F(Automation, CampaignSettingsReachTheProfileInTheSamePass) {
    makeWorld("box");
    // Cleared first, so the check shows that the pass both copied mis_03 from the world and wrote
    // the profile, leaving it clean.
    app.profile.dirty = false;
    app.world.world->cvars["mis_03"] = "1";
    pass();
    EXPECT_FALSE(app.profile.dirty);
    EXPECT_EQ(app.profile.settings.at("mis_03"), "1");
    EXPECT_NE(readText(app.profile.configPath).find("seta mis_03 \"1\""), std::string::npos);

    // With the file removed, a pass over unchanged settings must not create it again.
    std::filesystem::remove(app.profile.configPath);
    pass();  // unchanged: nothing written
    EXPECT_FALSE(std::filesystem::exists(app.profile.configPath));
}

TEST_F(Automation, AFailedProfileWriteStaysDirtyAndRetriesAfterASecond) {
    // A folder where the file goes: the write cannot put the file in place.
    const std::filesystem::path blocker = app.profile.configPath;
    // A non-empty folder sits at the config path, so the write cannot put the file in place.
    std::filesystem::create_directories(blocker / "in the way");
    setSetting(app, "sensitivity", "9");
    const std::string warning = "warning: profile not written: " + app.profile.configPath.string() + "\n";
    struct Step {
        uint64_t at;
        std::string warning;
        bool written;
    };
    // The first failure, at 0, warns. At 500 the one-second wait still holds. At 1000 the retry
    // fails again without a warning, which moves the next try to 2000.
    const Step steps[] = {{0, warning, false}, {500, "", false}, {1000, "", false}};
    for (const Step& s : steps) {
        clock.setNs(kStart + s.at * kMs);
        testing::internal::CaptureStderr();
        pass();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), s.warning) << s.at;
        EXPECT_TRUE(app.profile.dirty) << s.at;
    }
    std::filesystem::remove_all(blocker);
    clock.setNs(kStart + 1500 * kMs);
    pass();
    EXPECT_TRUE(app.profile.dirty);  // the second failure's wait
    clock.setNs(kStart + 2000 * kMs);
    pass();
    // At 2000 the retry finds the path free, writes the file and clears dirty.
    EXPECT_FALSE(app.profile.dirty);
    EXPECT_NE(readText(app.profile.configPath).find("seta sensitivity \"9\""), std::string::npos);
}

}  // namespace automation_test
