// The one-shot view's world staging: the switches read into schedules, then the simulated
// frames on a single-player box and on the demo game's deathmatch, without a GPU.

#include "../player_fixture.hpp"
#include "client/play/create_world.hpp"
#include "client/play/player_frame.hpp"
#include "client/shot/one_shot.hpp"
#include "client/shot/shot_world.hpp"
#include "client/state/client_app.hpp"
#include "game/combat/combat_state.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "support/client/client_rig.hpp"
#include "support/demo_game.hpp"
#include "support/shared_demo_game.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace shot_world_test {

using namespace tlm::client;
using tlm::test::DemoRunEnv;

// Every switch of the staging unset for the life of the record, so that the caller's
// environment cannot leak in.
struct NoSwitches {
    // As members, all ten switches stay unset for the owner's lifetime. A test that wants one
    // declares its own DemoRunEnv afterwards.
    DemoRunEnv debugItem{"TLM_DEBUG_ITEM"};
    DemoRunEnv fireVehicles{"TLM_FIRE_VEHICLES"};
    DemoRunEnv killVehicles{"TLM_KILL_VEHICLES"};
    DemoRunEnv fireTurrets{"TLM_FIRE_TURRETS"};
    DemoRunEnv responses{"TLM_SHOT_MP_RESPONSES"};
    DemoRunEnv kills{"TLM_SHOT_MP_KILL"};
    DemoRunEnv throws{"TLM_SHOT_MP_THROW"};
    DemoRunEnv follows{"TLM_SHOT_MP_FOLLOW"};
    DemoRunEnv levelCall{"TLM_SHOT_LEVEL_CALL"};
    DemoRunEnv rideTrace{"TLM_RIDE_TRACE"};
};

TEST(ShotWorldParsing, TimesSelectFramesByTruncation) {
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"0", 0},          {"1.5", 30},       {"0.049", 0},          {"-0.01", 0},
        {"-0.5", -10},     {"2", 40},         {"abc", 0},            {"nan", 0},
        {"1e30", INT32_MAX}, {"-1e30", INT32_MIN}, {"inf", INT32_MAX}, {" 0.25x", 5}};
    for (const auto& [text, frame] : cases) EXPECT_EQ(shotFrameOf(text), frame) << text;
}

TEST(ShotWorldParsing, LastFramesAreTheFinalThreeOrAll) {
    std::vector<int32_t> of40;
    for (int32_t f = 0; f < 40; ++f)
        if (shotLastFrame(f, 40)) of40.push_back(f);
    // Of 40 frames only the final three count as last. With fewer frames than that, every frame
    // does.
    EXPECT_EQ(of40, (std::vector<int32_t>{37, 38, 39}));
    EXPECT_TRUE(shotLastFrame(0, 2));
    EXPECT_TRUE(shotLastFrame(1, 2));
}

TEST(ShotWorldParsing, DebugItemNameAndSeconds) {
    struct Case {
        std::string value;
        std::string name;
        int32_t frame;
    };
    for (const Case& c : {Case{"Thompson", "Thompson", 0}, Case{"kar98k@1.5", "kar98k", 30},
                          Case{"kar98k@ 2", "kar98k", 40}, Case{"kar98k@1e30", "kar98k", INT32_MAX},
                          Case{"kar98k@nan", "kar98k", 0}, Case{"@3", "", 60}}) {
        const ShotDebugItem item = parseShotDebugItem(c.value);
        EXPECT_EQ(item.name, c.name) << c.value;
        EXPECT_EQ(item.frame, c.frame) << c.value;
    }
}

TEST(ShotWorldParsing, DebugItemSecondsThatAreNoNumberNameTheSwitch) {
    struct Case {
        std::string value;
        std::string message;
    };
    for (const Case& c : {Case{"kar98k@x", "TLM_DEBUG_ITEM: not a number: kar98k@x"},
                          Case{"kar98k@", "TLM_DEBUG_ITEM: not a number: kar98k@"},
                          Case{"a\nb@-", "TLM_DEBUG_ITEM: not a number: a\\x0Ab@-"}}) {
        try {
            parseShotDebugItem(c.value);
            ADD_FAILURE() << c.value;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(ShotWorldParsing, MenuResponsesKeepColonsInTheResponse) {
    const std::vector<ShotMenuResponse> entries =
        parseShotResponses("1:team_select:allies,0.5:-:chatmodepublic,2:m:a:b,3:toofew,,4");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].frame, 20);
    EXPECT_EQ(entries[0].menu, "team_select");
    EXPECT_EQ(entries[0].response, "allies");
    EXPECT_EQ(entries[1].menu, "-");
    EXPECT_EQ(entries[1].response, "chatmodepublic");
    EXPECT_EQ(entries[2].frame, 40);
    EXPECT_EQ(entries[2].response, "a:b");
}

TEST(ShotWorldParsing, KillsTakeTheFourthFieldAsMeansOfDeath) {
    // Entries are frame:victim:attacker[:means], so two-field "2:1" is dropped. Without a fourth
    // field the means is MOD_RIFLE_BULLET. Non-numbers read as 0, and oversized numbers clamp to
    // the int32 limits.
    const std::vector<ShotKill> kills = parseShotKills("1:2:0,0.5:3:1:MOD_MELEE,2:1,x:y:z,1:99999999999:-99999999999");
    ASSERT_EQ(kills.size(), 4u);
    EXPECT_EQ(kills[0].frame, 20);
    EXPECT_EQ(kills[0].victim, 2);
    EXPECT_EQ(kills[0].attacker, 0);
    EXPECT_EQ(kills[0].meansOfDeath, "MOD_RIFLE_BULLET");
    EXPECT_EQ(kills[1].frame, 10);
    EXPECT_EQ(kills[1].meansOfDeath, "MOD_MELEE");
    EXPECT_EQ(kills[2].frame, 0);  // no numbers read as 0
    EXPECT_EQ(kills[2].victim, 0);
    EXPECT_EQ(kills[3].victim, INT32_MAX);
    EXPECT_EQ(kills[3].attacker, INT32_MIN);
}

TEST(ShotWorldParsing, ThrowsFollowsAndTheLevelCall) {
    // Entries are frame:client[:weapon[:view]], and a single field is dropped. The client stays
    // text, so "03" keeps its zero. alongView is set only when the fourth field is "view".
    const std::vector<ShotThrow> throws = parseShotThrows("1:2,1.5:03:stick:view,2:1::view,3:1:w:other,4");
    ASSERT_EQ(throws.size(), 4u);
    EXPECT_EQ(throws[0].client, "2");
    EXPECT_EQ(throws[0].weapon, "");
    EXPECT_FALSE(throws[0].alongView);
    EXPECT_EQ(throws[1].frame, 30);
    EXPECT_EQ(throws[1].client, "03");
    EXPECT_EQ(throws[1].weapon, "stick");
    EXPECT_TRUE(throws[1].alongView);
    EXPECT_EQ(throws[2].weapon, "");
    EXPECT_TRUE(throws[2].alongView);
    EXPECT_FALSE(throws[3].alongView);

    // "3" lacks a direction and is dropped. The non-numeric "x" reads as direction 0.
    const std::vector<ShotFollow> follows = parseShotFollows("1:0,2:-1,3,4:x");
    ASSERT_EQ(follows.size(), 3u);
    EXPECT_EQ(follows[0].direction, 0);
    EXPECT_EQ(follows[1].frame, 40);
    EXPECT_EQ(follows[1].direction, -1);
    EXPECT_EQ(follows[2].direction, 0);

    // The function is taken after the last colon and the file is everything between the first and
    // last, so "a:b" survives. Fewer than three fields gives no call.
    const std::optional<ShotLevelCall> call = parseShotLevelCall("1:maps/mp/x:go");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->frame, 20);
    EXPECT_EQ(call->file, "maps/mp/x");
    EXPECT_EQ(call->function, "go");
    const std::optional<ShotLevelCall> colons = parseShotLevelCall("0:a:b:c");
    ASSERT_TRUE(colons);
    EXPECT_EQ(colons->file, "a:b");
    EXPECT_EQ(colons->function, "c");
    EXPECT_FALSE(parseShotLevelCall("1:go"));
    EXPECT_FALSE(parseShotLevelCall("go"));
}

TEST(ShotWorldParsing, PresenceSwitchesAndTheKillTime) {
    ShotWorldSwitches switches;
    EXPECT_FALSE(parseShotWorldSchedule(switches).fireTurrets);
    // Presence switches are on whenever set, even to "", "0" or "abc". A non-numeric kill time
    // reads as 0 seconds.
    switches.fireVehicles = "";
    switches.fireTurrets = "abc";
    switches.rideTrace = "0";
    switches.killVehicles = "abc";
    const ShotWorldSchedule schedule = parseShotWorldSchedule(switches);
    EXPECT_TRUE(schedule.fireVehicles);
    EXPECT_TRUE(schedule.fireTurrets);
    EXPECT_TRUE(schedule.rideTrace);
    ASSERT_TRUE(schedule.killVehiclesAfter);
    EXPECT_EQ(*schedule.killVehiclesAfter, 0.0f);
    EXPECT_FALSE(schedule.debugItem);
    EXPECT_FALSE(schedule.levelCall);
}

TEST(ShotWorldRide, TheViewTurnsWithTheBody) {
    using tlm::game::Axis;
    const Axis level{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const Axis turnedLeft{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};  // 90 degrees of yaw
    const float s = std::sqrt(0.5f);
    const Axis noseDown{{{s, 0, -s}, {0, 1, 0}, {s, 0, s}}};  // 45 degrees of pitch
    const Axis upright{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};   // the nose straight up
    struct Case {
        const char* label;
        Axis before;
        Axis now;
        bool turnYaw;
        float yaw, pitch;  // before
        float wantYaw, wantPitch;
    };
    const std::vector<Case> cases = {
        {"yaw follows", level, turnedLeft, true, 10, 5, 100, 5},
        {"yaw held", level, turnedLeft, false, 10, 5, 10, 5},
        {"pitch carried", level, noseDown, true, 0, 0, 0, 45},
        {"pitch held at 89", level, upright, false, 0, 0, 0, -89},
    };
    for (const Case& c : cases) {
        float yaw = c.yaw;
        float pitch = c.pitch;
        turnViewWithBody(c.before, c.now, c.turnYaw, pitch, yaw);
        EXPECT_NEAR(yaw, c.wantYaw, 1e-3f) << c.label;
        EXPECT_NEAR(pitch, c.wantPitch, 1e-3f) << c.label;
    }
}

// The simulated frames on the single-player box, with the view at the player start.
class ShotBox : public tlm::test::PlayerBox {
protected:
    std::string runFrames(int32_t count) {
        app.options.simFrames = count;
        shot.view.origin = {0, 0, 80};  // the player 20 units above the floor
        levelTimeAtStart = world().levelTime;
        // On an error the capture is flushed and ended before rethrowing, so stdout is restored
        // and no capture is left open for later tests.
        testing::internal::CaptureStdout();
        try {
            runShotFrames(app, shot);
        } catch (...) {
            std::fflush(stdout);
            testing::internal::GetCapturedStdout();
            throw;
        }
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    NoSwitches clean;
    OneShot shot;
    int64_t levelTimeAtStart = 0;
};

TEST_F(ShotBox, DebugItemSpawnsInFrameZeroAndReportsTwentyFramesLater) {
    makeWorld();
    tlm::game::Inventory& inventory = world().inventory(*world().player);
    inventory.owned = {"rifle"};
    inventory.primary = "rifle";
    inventory.stock["rifleammo"] = 30;
    inventory.clip["rifleclip"] = 5;
    // Far from the player, so that it is not picked up.
    world().spawnEntity("weapon_rifle")->object->set("origin", tlm::game::Vec3{400, 400, 20});
    world().player->object->set("origin", tlm::game::Vec3{0, 0, 20});
    DemoRunEnv item("TLM_DEBUG_ITEM", "Pistol");
    // 21 frames are needed so that frame 20, twenty after the spawn, runs and prints the report.
    const std::string out = runFrames(21);
    // Counts emptied, the weapons kept; the player stands on the pistol with his slots full
    // of a rifle and no pistol ammunition, so both items are left.
    EXPECT_EQ(out, "debug-item Pistol at frame 0\n"
                   "debug-item owned: rifle | slots rifle, ammo[pa]=0 ammo[rifleammo]=0 clip[rifleclip]=0 items-left 2\n");
    size_t pistols = 0;
    // Counts pistol entities that are not freed. Exactly one means the spawned item stayed on the
    // ground.
    for (const auto& e : world().entities) pistols += e->classname == "weapon_pistol" && !e->object->freed;
    EXPECT_EQ(pistols, 1u);
}

TEST_F(ShotBox, DebugItemWithoutTheReportFrameOnlySpawns) {
    makeWorld();
    DemoRunEnv item("TLM_DEBUG_ITEM", "pistol@0.5");
    const std::string out = runFrames(20);
    // 0.5 s is frame 10, and its report would fall at frame 30, past the 20 frames run.
    EXPECT_EQ(out, "debug-item pistol at frame 10\n");
}

TEST_F(ShotBox, LevelCallOfAMissingFunctionEndsTheRun) {
    makeWorld();
    // 0.1 s is frame 2, the frame that throws.
    DemoRunEnv call("TLM_SHOT_LEVEL_CALL", "0.1:maps/box:nosuch");
    try {
        runFrames(10);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("no function "), std::string::npos) << e.what();
    }
    EXPECT_EQ(world().levelTime - levelTimeAtStart, 100);  // frames 0 and 1 ran, then frame 2 threw
}

TEST_F(ShotBox, LevelCallStartsTheFunctionOnTheLevel) {
    // go() stores the level time on self when called, so the test can read when it ran.
    folder.addLevelScript("box", "main()\n{\n}\n\ngo()\n{\n    self.called = getTime();\n}\n");
    makeWorld();
    DemoRunEnv call("TLM_SHOT_LEVEL_CALL", "0.25:maps/box:go");
    const int64_t start = world().levelTime;
    runFrames(10);
    const tlm::script::Value called = world().vm.level->get("called");
    ASSERT_TRUE(called.isNumber());
    // 0.25 s is frame 5, and frames are 50 ms apart, so the stored time is start+250.
    EXPECT_EQ(called.asFloat(), static_cast<float>(start + 5 * 50)) << "called in frame 5, before its world frame";
}

TEST_F(ShotBox, WorldCommandsLandInTheirRecords) {
    makeWorld();
    world().levelTime = 4000;
    // Only gm, gmb and obj_update become messages, all stamped with the level time. fog, chat and
    // the dead screen change their own records instead, and mu_play leaves no record checked here.
    world().outbox.clientCommands = {{"gm", "plain"},          {"gmb", "loud"},          {"obj_update", "go"},
                                     {"fog", "100 900 1 1 0 0 0"}, {"h", "hello"},     {"opendeadscreen", ""},
                                     {"mu_play", "song"}};
    testing::internal::CaptureStdout();
    runShotWorldCommands(app, shot);
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(world().outbox.clientCommands.empty());
    ASSERT_EQ(shot.messages.size(), 3u);
    EXPECT_EQ(shot.messages[0].text, "plain");
    EXPECT_FALSE(shot.messages[0].bold);
    EXPECT_EQ(shot.messages[1].text, "loud");
    EXPECT_TRUE(shot.messages[1].bold);
    EXPECT_EQ(shot.messages[2].text, "^2\x14go");
    EXPECT_FALSE(shot.messages[2].bold);
    for (const ShotMsg& m : shot.messages) EXPECT_EQ(m.time, 4000);
    const tlm::game::FogSetting fog = world().fog.fogState.current(4000);
    EXPECT_TRUE(fog.on);
    EXPECT_FALSE(fog.exponential);
    EXPECT_EQ(fog.start, 100.0f);
    EXPECT_EQ(fog.end, 900.0f);
    EXPECT_EQ(app.hud.chat.head, 1);
    EXPECT_NE(app.hud.chat.lines[0].find("hello"), std::string::npos);
    EXPECT_EQ(app.hud.deathTime, 4000);
}

TEST_F(ShotBox, LevelChangeEndsTheFramesAtItsFrame) {
    struct Case {
        const char* call;
        const char* suffix;
    };
    // Each case waits 1.5 s in the level script and then changes level. The run must stop at that
    // frame, well before the 100 frames asked.
    for (const Case& c : {Case{"changelevel(\"B\");", ""}, Case{"missionsuccess(\"B\");", " (victory screen)"}}) {
        SCOPED_TRACE(c.call);
        folder.addLevelScript("box", std::string("main()\n{\n    wait 1.5;\n    ") + c.call + "\n}\n");
        makeWorld();
        // The shot state and cursor are reset, so the second case does not see the first's
        // results.
        shot = OneShot{};
        app.ui.cursorX = 0;
        const std::string out = runFrames(100);
        const int64_t end = world().levelTime;
        EXPECT_LT(end, levelTimeAtStart + 100 * 50);
        EXPECT_GE(end, levelTimeAtStart + 1500);
        const std::string line = "shot: level change to B" + std::string(c.suffix) + " at " + std::to_string(end) + " ms\n";
        ASSERT_GE(out.size(), line.size()) << out;
        EXPECT_EQ(out.substr(out.size() - line.size()), line) << "the last line of the run";
        // Only the victory-screen case moves the cursor to 320,448 and drains the outbox, so the
        // plain change skips those checks.
        if (std::string(c.suffix).empty()) continue;
        EXPECT_EQ(app.ui.cursorX, 320.0f);
        EXPECT_EQ(app.ui.cursorY, 448.0f);
        EXPECT_TRUE(world().outbox.clientCommands.empty());
    }
}

// The demo game's deathmatch: the local player joined, one bot.
class ShotMatch : public ::testing::Test {
protected:
    // Uses the one shared demo game and points the nav cache switch at its cache before mounting
    // the client.
    ShotMatch() : shared(tlm::test::sharedDemoGame()), nav("TLM_NAV_CACHE", shared.navCache.string()) {
        tlm::test::mountClient(app, shared.game);
        app.options.settingPairs = {{"developer_script", "1"}};
    }

    void create() {
        testing::internal::CaptureStdout();
        // The world is created on the demo map with the "mp/" prefix, and its start-up output is
        // discarded. It must have multiplayer state.
        app.world.world = createWorld(app, std::string("mp/") + tlm::test::kDemoMap, nullptr);
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(app.world.world->mpState);
        shot.view.origin = {-400, -400, 76};
    }

    std::string runFrames(int32_t count) {
        app.options.simFrames = count;
        testing::internal::CaptureStdout();
        runShotFrames(app, shot);
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    tlm::game::World& world() { return *app.world.world; }

    const tlm::test::SharedDemoGame& shared;
    DemoRunEnv nav;
    NoSwitches clean;
    // These members come after clean, so autojoin, one bot and no bot combat are set for the
    // fixture's lifetime.
    DemoRunEnv autojoin{"TLM_MP_AUTOJOIN", "1"};
    DemoRunEnv bots{"TLM_MP_BOTS", "1"};
    DemoRunEnv combat{"TLM_MP_BOT_COMBAT", "0"};
    ClientApp app;
    OneShot shot;
};

TEST_F(ShotMatch, KillLeavesAnObituaryWithItsLevelTime) {
    // 0.5 s is frame 10; the kill is client 1 killed by client 0.
    DemoRunEnv kill("TLM_SHOT_MP_KILL", "0.5:1:0");
    create();
    const int64_t start = world().levelTime;
    runFrames(20);
    ASSERT_EQ(shot.obituaries.size(), 1u);
    EXPECT_EQ(shot.obituaries[0].first.victim, 1);
    EXPECT_EQ(shot.obituaries[0].first.attacker, 0);
    EXPECT_EQ(shot.obituaries[0].second, start + 11 * 50);  // taken after frame 10's world frame
}

TEST_F(ShotMatch, ThrowPrintsItsLineAndAGrenadeFlies) {
    // The throw is due at frame 10, and 12 frames are run so that it happens.
    DemoRunEnv thrown("TLM_SHOT_MP_THROW", "0.5:1");
    create();
    const int32_t before = world().combat.grenadesSpawned;
    const std::string out = runFrames(12);  // the bot plays by then
    EXPECT_NE(out.find("\nshot: client 1 throws a grenade at yaw "), std::string::npos) << out;
    EXPECT_EQ(world().combat.grenadesSpawned, before + 1);
}

TEST_F(ShotMatch, FollowZeroIsSilentAndAResponseWithoutMenuRunsABinding) {
    DemoRunEnv follow("TLM_SHOT_MP_FOLLOW", "0:0");
    // A response with menu "-" runs "chatmodepublic" as a binding, which opens chat by frame 2 of
    // the 4 run.
    DemoRunEnv responses("TLM_SHOT_MP_RESPONSES", "0.1:-:chatmodepublic");
    create();
    ASSERT_FALSE(app.input.chat.open);
    const std::string out = runFrames(4);
    EXPECT_EQ(out.find("shot: follow"), std::string::npos) << out;
    EXPECT_TRUE(app.input.chat.open);
}

TEST_F(ShotMatch, FollowCycleReportsTheFollowedClient) {
    DemoRunEnv follow("TLM_SHOT_MP_FOLLOW", "0.1:1");
    // Set before create(), this overrides the fixture's autojoin value, so the local player stays
    // a spectator.
    DemoRunEnv team("TLM_MP_AUTOJOIN", "0");  // a spectator
    create();
    const std::string out = runFrames(4);
    EXPECT_NE(out.find("shot: follow cycle 1 -> "), std::string::npos) << out;
}

}  // namespace shot_world_test
