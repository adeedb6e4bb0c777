/*
 * Tests the end of a level: changelevel, missionsuccess, cinematic and missionfailed record a
 * change in world->levelEnd and queue client commands, and takeDueLevelChange hands the change out
 * once levelTime reaches its due time. A dead player takes a second path: runDeathScreen opens the
 * death screen after deathScreenDue and, a continue delay later, turns the change into a restart
 * of the map that loads the last save. Times are milliseconds, and a set realTime makes the death
 * screen count on that clock instead.
 */
#include "level_script.hpp"

#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::Commands;

namespace {

class LevelChangeTest : public tlm::test::LevelScriptTest {
protected:
    void killPlayer() { world->player->object->set("health", int32_t{0}); }
    // Ends frames the way the frame does, up to `time`.
    void runDeathScreenUntil(int64_t time) {
        // Each step adds 50 ms before running, so from 2000 to 3700 the runs fall at 2050, 2100,
        // up to 3700.
        while (world->levelTime < time) {
            world->levelTime += 50;
            world->runDeathScreen();
        }
    }
};

TEST_F(LevelChangeTest, ChangeLevelIsDueAfterTheExitFade) {
    world->levelTime = 10000;
    run("changelevel(\"next_map\", true, 2.5);");
    EXPECT_EQ(lastError(), "(no error)");
    // The 2.5 s exit time becomes 2500 ms; the change is due at levelTime + exitTime + 1000, here
    // 13500, where the screen fade (10250 + 3250) and the 3500 ms sound fade both end.
    EXPECT_EQ(world->levelEnd.exitTime, 2500);
    EXPECT_EQ(takeCommands(), (Commands{{"scr_fade", "1 10250 3250"}, {"snd_fade", "0 3500"}}));

    world->levelTime = 13450;
    EXPECT_FALSE(world->takeDueLevelChange());
    world->levelTime = 13500;
    const auto change = world->takeDueLevelChange();
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->pending);
    EXPECT_FALSE(change->restart);
    EXPECT_EQ(change->map, "next_map");
    EXPECT_TRUE(change->persistent);
    EXPECT_EQ(change->dueTime, 13500);
    EXPECT_FALSE(change->loadLastSave);
    EXPECT_FALSE(change->victoryScreen);
    // Taking the change consumes it, so a second take at the same time gives nothing.
    EXPECT_FALSE(world->takeDueLevelChange());
    EXPECT_TRUE(takeCommands().empty());

    // Without an exit time the last one set stays.
    world->levelTime = 20000;
    run("changelevel(\"again\");");
    // The 2500 ms exit time is reused: 20000 + 2500 + 1000 = 23500, and with no second argument
    // the change is not persistent.
    EXPECT_EQ(world->levelEnd.levelChange.dueTime, 23500);
    EXPECT_FALSE(world->levelEnd.levelChange.persistent);
}

TEST_F(LevelChangeTest, MissionSuccessShowsTheVictoryScreen) {
    world->levelTime = 5000;
    run("missionsuccess(\"m2\");");
    // Due at 5000 + 1000 = 6000, where the 750 ms fade that starts at 5250 ends.
    EXPECT_EQ(takeCommands(), (Commands{{"scr_fade", "1 5250 750"}, {"setchannelvol", "1 victoryscreen 1000"}}));
    world->levelTime = 6000;
    const auto change = world->takeDueLevelChange();
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->victoryScreen);
    // Handing out a victory change clears victoryPending and queues openvictoryscreen.
    EXPECT_FALSE(world->levelEnd.victoryPending);
    EXPECT_EQ(takeCommands(), (Commands{{"openvictoryscreen", ""}}));
    EXPECT_EQ(lines.back(), "openvictoryscreen at 6000 ms, next map m2");

    run("missionsuccess(\"m2\", 0, 1);");
    EXPECT_TRUE(failedWith("missionsuccess: too many parameters"));
}

TEST_F(LevelChangeTest, CinematicReplacesTheVictoryScreen) {
    run("cinematic(\"outro\", 1); missionsuccess(\"m3\");");
    EXPECT_EQ(world->levelEnd.cinematic, "outro");
    // The cinematic's 1 becomes 1000 ms of exit time, and the change it makes carries no victory
    // screen.
    EXPECT_EQ(world->levelEnd.exitTime, 1000);
    world->levelTime = world->levelEnd.levelChange.dueTime;
    const auto change = world->takeDueLevelChange();
    ASSERT_TRUE(change);
    EXPECT_FALSE(change->victoryScreen);
    for (const auto& command : takeCommands()) EXPECT_NE(command.first, "openvictoryscreen");

    run("cinematic(\"x\", -0.5);");
    EXPECT_TRUE(failedWith("cinematic: negative timeout"));
}

TEST_F(LevelChangeTest, RequestsThatDoNothingOrFail) {
    const std::string longName(70, 'n');
    run("changelevel(\"" + longName + "\");");
    // Map names are cut to 63 characters.
    EXPECT_EQ(world->levelEnd.levelChange.map, std::string(63, 'n'));

    run("changelevel(\"m\", 0, -1);");
    EXPECT_TRUE(failedWith("exitTime cannot be negative"));

    // Huge exit times are held in range instead of wrapping.
    world->vm.level->set("big", 1e30f);
    run("changelevel(\"m\", 0, level.big);");
    EXPECT_EQ(world->levelEnd.exitTime, INT32_MAX);
    // The due time adds INT32_MAX and 1000 as int64_t, beyond the int32 range.
    EXPECT_EQ(world->levelEnd.levelChange.dueTime, world->levelTime + int64_t{INT32_MAX} + 1000);

    // Resetting the change and draining commands leaves only what the dead player's requests
    // produce.
    world->levelEnd.levelChange = {};
    takeCommands();
    killPlayer();
    run("changelevel(\"m\"); missionsuccess(\"m\");");
    EXPECT_FALSE(world->levelEnd.levelChange.pending);
    EXPECT_TRUE(takeCommands().empty());
}

TEST_F(LevelChangeTest, MissionFailedTurnsTheChangeIntoAReload) {
    world->levelTime = 1000;
    // Exit time 2000, so the change is due at 1000 + 2000 + 1000 = 4000.
    run("changelevel(\"next\", 1, 2);");
    takeCommands();
    world->levelTime = 1500;
    run("missionfailed();");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("missionfailed at 1500 ms from < ", 0) == 0;
    }));
    EXPECT_TRUE(world->levelEnd.deathScreenOpen);
    // continueTime is 1500 + 3000; the change becomes a non-persistent restart of the current map
    // "m" with loadLastSave, but keeps the 4000 due time of the earlier changelevel.
    EXPECT_EQ(world->levelEnd.continueTime, 4500);
    EXPECT_TRUE(world->levelEnd.levelChange.pending);
    EXPECT_TRUE(world->levelEnd.levelChange.restart);
    EXPECT_EQ(world->levelEnd.levelChange.map, "m");
    EXPECT_FALSE(world->levelEnd.levelChange.persistent);
    EXPECT_EQ(world->levelEnd.levelChange.dueTime, 4000);
    EXPECT_TRUE(world->levelEnd.levelChange.loadLastSave);
    EXPECT_EQ(takeCommands(), (Commands{{"snd_fade", "0 3000"},
                                        {"clear_blur", ""},
                                        {"scr_blur", "3000 32.000000 1 2"},
                                        {"time_slow", "3000 1.000000 0.100000"}}));
    EXPECT_EQ(lines.back(), "death screen at 1500 ms, loadgame_continue in 3000 ms");

    // Once the death screen is open nothing new is accepted, and a second failure leaves
    // the reload alone.
    run("changelevel(\"other\"); cinematic(\"c\"); missionfailed();");
    EXPECT_EQ(world->levelEnd.levelChange.map, "m");
    EXPECT_EQ(world->levelEnd.cinematic, "");
    EXPECT_TRUE(takeCommands().empty());
}

TEST_F(LevelChangeTest, DeathScreenDelayFromSettings) {
    const std::pair<const char*, const char*> cases[] = {{"-5", "0"}, {"1500", "1500"}, {"abc", "0"}};
    for (const auto& [setting, delay] : cases) {
        // SetUp runs again so each case starts from a new world with no commands queued.
        SetUp();
        // Negative or non-numeric delays read as 0, and the delay sets the fade, blur and
        // time-slow lengths alike.
        world->cvars["g_deathDelay"] = setting;
        world->cvars["ui_deadquote"] = "";
        world->openDeathScreen();
        // The second open queues nothing more.
        world->openDeathScreen();
        EXPECT_EQ(takeCommands(), (Commands{{"snd_fade", std::string("0 ") + delay},
                                            {"clear_blur", ""},
                                            {"scr_blur", std::string(delay) + " 32.000000 1 2"},
                                            {"time_slow", std::string(delay) + " 1.000000 0.100000"},
                                            {"opendeadscreen", ""}}))
            << setting;
    }
}

TEST_F(LevelChangeTest, DeathOpensTheScreenAndThenReloads) {
    world->levelTime = 2000;
    killPlayer();
    world->levelEnd.deathScreenDue = 2000 + 1700;
    runDeathScreenUntil(3700);
    EXPECT_FALSE(world->levelEnd.deathScreenOpen);
    // The screen opens on the step after the due time, at 3750 rather than 3700, so continueTime
    // is 3750 + 3000.
    runDeathScreenUntil(3750);
    EXPECT_TRUE(world->levelEnd.deathScreenOpen);
    EXPECT_EQ(world->levelEnd.continueTime, 6750);

    runDeathScreenUntil(6700);
    EXPECT_FALSE(world->levelEnd.levelChange.pending);
    runDeathScreenUntil(6750);
    // Reaching continueTime makes the reload, due at that moment, and resets continueTime to -1.
    EXPECT_EQ(world->levelEnd.continueTime, -1);
    const auto change = world->takeDueLevelChange();
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->restart);
    EXPECT_TRUE(change->loadLastSave);
    EXPECT_EQ(change->map, "m");
    EXPECT_EQ(change->dueTime, 6750);
}

TEST_F(LevelChangeTest, DeathScreenRunsOnWallClockWhenGiven) {
    world->levelEnd.realTime = 100000;
    world->openDeathScreen();
    // With realTime set the continue time is 100000 + 3000 on that clock, whatever levelTime is.
    EXPECT_EQ(world->levelEnd.continueTime, 103000);
    world->levelTime = 50000;
    world->runDeathScreen();
    EXPECT_FALSE(world->levelEnd.levelChange.pending);
    world->levelEnd.realTime = 103000;
    world->runDeathScreen();
    EXPECT_TRUE(world->levelEnd.levelChange.pending);
    // The change is stamped with the current levelTime, not the wall clock.
    EXPECT_EQ(world->levelEnd.levelChange.dueTime, 50000);
}

TEST_F(LevelChangeTest, CarriedPlayerState) {
    tlm::script::Object& p = *world->player->object;
    p.set("$weapon", "rifle");
    p.set("health", 42.9f);
    p.set("maxhealth", int32_t{100});
    world->inventory(*world->player).owned.insert("rifle");
    world->levelEnd.deathYaw = 90.0f;
    auto carried = world->carriedPlayerState();
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->inventory.owned.count("rifle"), 1u);
    EXPECT_EQ(carried->weapon, "rifle");
    // Float health 42.9 is truncated to 42.
    EXPECT_EQ(carried->health, 42);
    EXPECT_EQ(carried->maxHealth, 100);
    EXPECT_EQ(carried->deathYaw, 90.0f);

    p.set("health", "full");
    p.set("$weapon", int32_t{3});
    carried = world->carriedPlayerState();
    // Text health leaves health empty, and a non-string weapon becomes "".
    EXPECT_FALSE(carried->health);
    EXPECT_EQ(carried->weapon, "");

    world->player = nullptr;
    EXPECT_FALSE(world->carriedPlayerState());
}

TEST_F(LevelChangeTest, TheFrameRunsTheDeathScreen) {
    killPlayer();
    world->levelEnd.deathScreenDue = world->levelTime + 1700;
    const int64_t due = world->levelEnd.deathScreenDue;
    while (!world->levelEnd.deathScreenOpen) world->frame(true);
    // Each frame(true) adds 50 ms, so the frame path also opens the screen one step after due.
    EXPECT_EQ(world->levelTime, due + 50);
    const int64_t opened = world->levelTime;
    while (!world->levelEnd.levelChange.pending) world->frame(true);
    EXPECT_EQ(world->levelTime, opened + 3000);
    EXPECT_TRUE(world->levelEnd.levelChange.restart);
    EXPECT_EQ(world->levelEnd.levelChange.dueTime, opened + 3000);
}

}  // namespace
