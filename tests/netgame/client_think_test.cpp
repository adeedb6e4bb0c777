#include "netgame/client_fixture.hpp"

#include "game/killcam/archive.hpp"
#include "game/killcam/archive_state.hpp"
#include "game/killcam/client_events.hpp"
#include "game/killcam/killcam_state.hpp"
#include "net/netfield.hpp"
#include "support/shared_demo_game.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

using tlm::game::Vec3;
using tlm::netgame::WorldGame;

namespace client_think_test {

class ClientThinkTest : public tlm::test::ClientFixture {};

using tlm::test::DemoRunEnv;

// Every command time is clamped to 1000 ms behind and 200 ms ahead of the server.
TEST_F(ClientThinkTest, CommandTimesAreClampedToTheServersWindow) {
    join(0, "ann", {0, 0, 0});
    const int32_t now = gameOf->serverTime();
    const struct {
        int64_t sent;
        int32_t run;
    } cases[] = {
        {int64_t{now} + 5000, now + 200}, {int64_t{now} - 5000, now - 1000}, {INT_MIN, now - 1000},
        {INT_MAX, now + 200},             {int64_t{now} + 30, now + 30},     {int64_t{now} - 1000, now - 1000},
    };
    for (const auto& c : cases) {
        moveOf(0).lastCommandTime = 0;
        tlm::net::UserCmd cmd = command(0);
        cmd.serverTime = static_cast<int32_t>(c.sent);
        gameOf->clientThink(0, cmd);
        EXPECT_EQ(moveOf(0).lastCommandTime, c.run) << c.sent;
    }
}

TEST_F(ClientThinkTest, ACommandNotNewerThanTheLastIsDropped) {
    join(0, "ann", {0, 0, 0});
    gameOf->clientThink(0, command(-500));
    gameOf->clientThink(0, command(-450, 0, 1.0f));
    const Vec3 moved = originOf(0);
    const int64_t commandTime = moveOf(0).movement.commandTime;
    ASSERT_GT(moved[0], 0.0f);

    gameOf->clientThink(0, command(-450, 0, 1.0f));  // the same time again
    EXPECT_EQ(originOf(0), moved);
    EXPECT_EQ(moveOf(0).movement.commandTime, commandTime);
    EXPECT_FALSE(moveOf(0).track.points.empty());

    gameOf->clientThink(0, command(-600, 0, 1.0f));  // earlier: dropped, the track starts again
    EXPECT_EQ(originOf(0), moved);
    EXPECT_TRUE(moveOf(0).track.points.empty());
    EXPECT_EQ(moveOf(0).lastCommandTime, gameOf->serverTime() - 600);
}

// The first command runs as a 50 ms step, then each the time since the previous; the player
// ends where the movement code alone takes the same state.
TEST_F(ClientThinkTest, CommandsMoveThePlayerAsTheMovementCodeDoes) {
    join(0, "ann", {0, 0, 0});
    std::vector<tlm::net::UserCmd> commands;
    const unsigned crouch = tlm::game::kButtonCrouch;
    const unsigned buttons[] = {0, 0, tlm::game::kButtonJump, 0, crouch, crouch, crouch, crouch};
    for (int i = 0; i < 8; ++i) {
        commands.push_back(command(-800 + 33 * i + (i % 3) * 5, buttons[i], i < 6 ? 1.0f : -0.5f, 20.0f * i));
    }

    tlm::game::MpClient& before = world->mpState->clients.at(0);
    before.weaponState = -7;  // no weapon state: each command writes its own
    before.useBlockFlag = true;
    tlm::game::PlayerState alone;
    alone.origin = {0, 0, 0};
    alone.pmType = tlm::game::PmType::Normal;
    int previous = 0;
    for (const tlm::net::UserCmd& cmd : commands) {
        gameOf->clientThink(0, cmd);
        tlm::netgame::runUsercmd(world->collision, alone, cmd, previous, nullptr, playerOf(0).number, false);
        if (previous == 0) {
            EXPECT_EQ(moveOf(0).movement.commandTime, 50);
        }
        previous = cmd.serverTime;
    }
    EXPECT_EQ(moveOf(0).movement.origin, alone.origin);
    EXPECT_EQ(originOf(0), alone.origin);
    EXPECT_EQ(moveOf(0).movement.velocity, alone.velocity);
    EXPECT_EQ(playerOf(0).velocity, alone.velocity);
    EXPECT_EQ(playerOf(0).object->get("$clipheight").asFloat(), 50.0f);  // crouched since the fifth
    EXPECT_EQ(gameOf->originResets, 0);

    // The use search of the client triggers gets the command's ground flag and weapon state.
    const tlm::game::MpClient& client = world->mpState->clients.at(0);
    EXPECT_EQ(client.onGround, alone.onGround);
    EXPECT_EQ(client.weaponState, static_cast<int32_t>(gameOf->combat(0)->weapon.state));
    EXPECT_FALSE(client.useBlockFlag);
}

TEST_F(ClientThinkTest, AScriptTeleportTakesTheMovementStateAgain) {
    join(0, "ann", {0, 0, 0});
    gameOf->clientThink(0, command(-500));
    gameOf->clientThink(0, command(-450));
    EXPECT_EQ(gameOf->originResets, 0);
    const Vec3 at = originOf(0);

    playerOf(0).object->set("origin", Vec3{at[0] + 5.0f, at[1], at[2]});
    moveOf(0).movement.velocity = {100, 0, 0};  // dropped with the old state
    gameOf->clientThink(0, command(-400));
    EXPECT_EQ(gameOf->originResets, 1);
    EXPECT_NEAR(originOf(0)[0], at[0] + 5.0f, 0.01f);
    EXPECT_EQ(moveOf(0).movement.velocity[0], 0.0f);

    playerOf(0).object->set("origin", Vec3{at[0] + 5.005f, at[1], at[2]});  // within 0.01: kept
    gameOf->clientThink(0, command(-350));
    EXPECT_EQ(gameOf->originResets, 1);
}

TEST_F(ClientThinkTest, AScriptViewTurnBecomesTheDeltaOfLaterCommands) {
    join(0, "ann", {0, 0, 0});
    gameOf->clientThink(0, command(-500, 0, 0.0f, 30.0f));
    EXPECT_NEAR(playerOf(0).object->get("angles").asVector()[1], 30.0f, 0.01f);

    tlm::game::MpClient& record = mpClient(0);
    record.spawnAngles = {0, 90, 0};
    ++record.spawnAnglesSeq;
    gameOf->clientThink(0, command(-450, 0, 0.0f, 30.0f));
    EXPECT_NEAR(playerOf(0).object->get("angles").asVector()[1], 90.0f, 0.01f);
    EXPECT_NEAR(record.viewAngles[1], 90.0f, 0.01f);

    gameOf->clientThink(0, command(-400, 0, 0.0f, 40.0f));  // the client turns 10 more
    EXPECT_NEAR(playerOf(0).object->get("angles").asVector()[1], 100.0f, 0.01f);
}

TEST_F(ClientThinkTest, AFrozenClientKeepsItsStanceButCannotMove) {
    join(0, "ann", {0, 0, 0});
    mpClient(0).controlsFrozen = true;
    const unsigned buttons = tlm::game::kButtonCrouch | tlm::game::kButtonAttack | tlm::game::kButtonJump;
    for (int i = 0; i < 6; ++i) gameOf->clientThink(0, command(-500 + 50 * i, buttons, 1.0f));
    EXPECT_EQ(originOf(0)[0], 0.0f);
    EXPECT_EQ(originOf(0)[1], 0.0f);
    EXPECT_EQ(originOf(0)[2], 0.0f);
    EXPECT_EQ(mpClient(0).buttons, buttons);
}

// Of six movement events since the last command only the last four are forwarded; events
// that stay in the player's own state go to neither ring.
TEST_F(ClientThinkTest, MovementEventsForwardAtMostTheLastFour) {
    join(0, "ann", {0, 0, 0});
    gameOf->clientThink(0, command(-500));
    WorldGame::Move& move = moveOf(0);
    const int32_t ringBefore = move.eventRing.sequence;
    const uint32_t mpBefore = mpClient(0).events.sequence;

    tlm::game::PlayerState& state = move.movement;
    const int32_t codes[6] = {149, 149, 149, 141, 149, 149};
    for (int i = 0; i < 6; ++i) tlm::game::addPlayerEvent(state, codes[i], 10 + i);
    gameOf->clientThink(0, command(-450));

    EXPECT_EQ(move.playerEventsTaken, static_cast<int32_t>(state.eventSequence));
    EXPECT_EQ(move.eventRing.sequence - ringBefore, 3);  // 141 of the last four stays
    EXPECT_EQ(mpClient(0).events.sequence - mpBefore, 3u);
    std::vector<int32_t> parms;
    for (int32_t k = ringBefore; k < move.eventRing.sequence; ++k) {
        EXPECT_EQ(move.eventRing.events[static_cast<size_t>(k & 3)], 149);
        parms.push_back(move.eventRing.parms[static_cast<size_t>(k & 3)]);
    }
    EXPECT_EQ(parms, (std::vector<int32_t>{12, 14, 15}));
}

TEST_F(ClientThinkTest, ADeadOrSpectatingPlayerMovesAsSuch) {
    const struct {
        const char* session;
        int32_t health;
        tlm::game::PmType type;
    } cases[] = {
        {"playing", 100, tlm::game::PmType::Normal},   {"playing", 0, tlm::game::PmType::Dead},
        {"dead", 100, tlm::game::PmType::Dead},        {"spectator", 100, tlm::game::PmType::Spectator},
        {"intermission", 100, tlm::game::PmType::Frozen},
    };
    join(0, "ann", {0, 0, 0});
    int32_t t = -900;
    for (const auto& c : cases) {
        playerOf(0).object->set("sessionstate", c.session);
        playerOf(0).object->set("health", c.health);
        gameOf->clientThink(0, command(t += 50));
        EXPECT_EQ(moveOf(0).movement.pmType, c.type) << c.session << " " << c.health;
    }
}

TEST_F(ClientThinkTest, ASlotWithoutClientOrPlayerRunsNothing) {
    gameOf->clientThink(3, command(0));
    EXPECT_TRUE(gameOf->moves.empty());
    join(0, "ann", {0, 0, 0});
    mpClient(0).player = nullptr;
    gameOf->clientThink(0, command(0));
    EXPECT_EQ(moveOf(0).lastCommandTime, 0);
    EXPECT_EQ(gameOf->combat(3), nullptr);
    EXPECT_NE(gameOf->combat(0), nullptr);
}

TEST_F(ClientThinkTest, SubFrameMillisecondsStayInsideTheFrame) {
    EXPECT_EQ(gameOf->subFrameMs(1000), -1);  // the game steps the world itself
    gameOf->externalFrames = true;
    gameOf->frameMsec = 50;
    const struct {
        int64_t now;
        int32_t ms;
    } cases[] = {{1000, 0}, {1030, 30}, {1049, 49}, {1050, 49}, {6000, 49}, {990, 0}};
    for (const auto& c : cases) EXPECT_EQ(gameOf->subFrameMs(c.now), c.ms) << c.now;
    world->levelTime += 50;  // a new world frame starts the count again
    EXPECT_EQ(gameOf->subFrameMs(7000), 0);
    EXPECT_EQ(gameOf->subFrameMs(7020), 20);
}

// Clients that no slot plays are placed between the two noted frames, unless they respawned,
// jumped far or are the local player.
TEST_F(ClientThinkTest, SubFramePlacesInterpolateOnlyUnbrokenPaths) {
    const struct {
        bool respawn;
        float second;  // x at the second frame
        bool local;
        float expectX;
        float expectYaw;
    } cases[] = {
        {false, 40.0f, false, 20.0f, 10.0f},
        {true, 40.0f, false, 40.0f, 20.0f},
        {false, 120.0f, false, 120.0f, 20.0f},
        {false, 40.0f, true, 40.0f, 20.0f},
    };
    for (const auto& c : cases) {
        const int32_t index = tlm::game::mpConnect(*world, "bot");
        ASSERT_GE(index, 0);
        tlm::game::MpClient& record = world->mpState->clients.at(static_cast<size_t>(index));
        tlm::game::Entity& player = *record.player;
        world->mpState->localClient = c.local ? index : -1;
        player.object->set("origin", Vec3{0, 0, 0});
        player.object->set("angles", Vec3{0, 0, 0});
        world->levelTime += 50;
        gameOf->noteFrame();
        player.object->set("origin", Vec3{c.second, 0, 0});
        player.object->set("angles", Vec3{0, 20, 0});
        if (c.respawn) ++record.spawnCount;
        world->levelTime += 50;
        gameOf->noteFrame();

        gameOf->prepareSubFrame(25);
        EXPECT_EQ(gameOf->subFrameTime, gameOf->serverTime() + 25);
        const WorldGame::FramePlace& place = gameOf->subFramePlaces.at(index);
        EXPECT_FLOAT_EQ(place.origin[0], c.expectX) << c.respawn << c.second << c.local;
        EXPECT_FLOAT_EQ(place.yaw, c.expectYaw);
        tlm::game::mpDisconnect(*world, index);
    }
}

TEST_F(ClientThinkTest, SubFrameYawTurnsTheShortWay) {
    const int32_t index = tlm::game::mpConnect(*world, "bot");
    world->mpState->localClient = -1;
    tlm::game::Entity& player = *world->mpState->clients.at(static_cast<size_t>(index)).player;
    player.object->set("angles", Vec3{0, 350, 0});
    world->levelTime += 50;
    gameOf->noteFrame();
    player.object->set("angles", Vec3{0, 10, 0});
    world->levelTime += 50;
    gameOf->noteFrame();
    gameOf->prepareSubFrame(25);
    EXPECT_FLOAT_EQ(gameOf->subFramePlaces.at(index).yaw, 360.0f);
}

TEST_F(ClientThinkTest, ASlotsPlayerIsPlacedOnItsTrack) {
    join(0, "ann", {0, 0, 0});
    for (int i = 0; i < 8; ++i) gameOf->clientThink(0, command(-400 + 50 * i, 0, 1.0f));
    const Vec3 now = originOf(0);
    gameOf->prepareSubFrame(10);
    const WorldGame::FramePlace& place = gameOf->subFramePlaces.at(gameOf->clientNumber(0));
    EXPECT_LT(place.origin[0], now[0]);  // a little in the past
    EXPECT_GT(place.origin[0], 0.0f);

    // The places sent to begun clients go to the place history for lag compensation.
    const auto& entries = world->mpState->placeHistory.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().time, gameOf->subFrameTime);
    ASSERT_EQ(entries.back().places.size(), 1u);
    EXPECT_EQ(entries.back().places[0].first, gameOf->clientNumber(0));
    EXPECT_EQ(entries.back().places[0].second, place.origin);

    gameOf->playerPlain = true;
    gameOf->prepareSubFrame(10);
    gameOf->playerPlain = false;
    EXPECT_EQ(gameOf->subFramePlaces.at(gameOf->clientNumber(0)).origin, now);
}

// Each server frame gives the world a moving slot's position sampled on its track at the
// frame's end: the snapshots and the killcam archive show it; with the plain switch
// (TLM_PLAYER_PLAIN) they show the player's own origin.
TEST_F(ClientThinkTest, AFrameSendsTheMovingPlayersSampledPosition) {
    join(0, "ann", {0, 0, 0});
    join(1, "bob", {64, 256, 0});
    world->mpState->archive.enabled = true;
    for (int i = 0; i < 8; ++i) gameOf->clientThink(0, command(-400 + 50 * i, 0, 1.0f));
    const int32_t ann = gameOf->clientNumber(0);
    const Vec3 now = originOf(0);
    tlm::netgame::EvenTrack track = moveOf(0).track;
    Vec3 sampled{};
    ASSERT_TRUE(track.sample(gameOf->serverTime() + 50, sampled));
    ASSERT_GT(now[0] - sampled[0], 1.0f);  // behind the newest command

    gameOf->runFrame(50);
    ASSERT_EQ(originOf(0), now);
    EXPECT_EQ(tlm::game::mpSnapshotOrigin(*world, ann), sampled);
    const tlm::game::MpArchive& archive = world->mpState->archive;
    ASSERT_FALSE(archive.frames.empty());
    EXPECT_EQ(archive.frames.back().clients.at(static_cast<size_t>(ann)).origin, sampled);
    const tlm::net::SnapshotView view = gameOf->snapshot(1);
    const int32_t base = tlm::net::fieldNamed(tlm::net::kEntityStateFields, "pos.trBase[0]").offset;
    int shownCount = 0;
    for (const auto& [number, record] : view.entities) {
        if (number != ann) continue;
        Vec3 shown{};
        std::memcpy(shown.data(), record->data() + base, sizeof shown);
        EXPECT_EQ(shown, sampled);
        ++shownCount;
    }
    EXPECT_EQ(shownCount, 1);

    gameOf->playerPlain = true;
    gameOf->runFrame(50);
    EXPECT_EQ(tlm::game::mpSnapshotOrigin(*world, ann), now);
    EXPECT_EQ(archive.frames.back().clients.at(static_cast<size_t>(ann)).origin, now);
}

TEST_F(ClientThinkTest, SubFramesAreRefusedWhileReplayingAKillcam) {
    EXPECT_TRUE(gameOf->subFrameAllowed(2));  // no client
    tlm::game::Entity& ann = join(0, "ann", {0, 0, 0});
    tlm::game::Entity& bob = join(1, "bob", {64, 0, 0});
    EXPECT_TRUE(gameOf->subFrameAllowed(0));
    // Ann watches bob 0.5 s back through an archive that holds him.
    tlm::game::MpArchive& archive = world->mpState->archive;
    archive.enabled = true;
    for (int i = 0; i < 20; ++i) {
        tlm::game::ArchivedFrame& frame = archive.frames.emplace_back();
        frame.clients.resize(2);
        frame.clients[1].active = true;
        frame.clients[1].number = bob.number;
    }
    archive.frameCount = 20;
    ann.object->set("sessionstate", "spectator");
    ann.object->set("spectatorclient", int32_t(bob.number));
    ann.object->set("archivetime", 0.5f);
    EXPECT_FALSE(gameOf->subFrameAllowed(0));
    EXPECT_TRUE(gameOf->subFrameAllowed(1));
    ann.object->set("archivetime", int32_t{0});
    EXPECT_TRUE(gameOf->subFrameAllowed(0));
}

// The place and drop switches are read at use: set between two spawns, they count from the
// next spawn; a spawn that has had its turn keeps it.
TEST_F(ClientThinkTest, PlaceAndDropSwitchesSetBetweenSpawnsCountFromTheNextSpawn) {
    DemoRunEnv places("TLM_MP_PLACE");
    DemoRunEnv drops("TLM_MP_DROP");
    join(0, "ann", {0, 0, 0});
    testing::internal::CaptureStdout();
    gameOf->clientThink(0, command(-500));
    EXPECT_NEAR(originOf(0)[0], 0.0f, 0.01f);

    ++mpClient(0).spawnCount;  // ann spawns again
    setenv("TLM_MP_PLACE", "ann=60,0,0", 1);
    setenv("TLM_MP_DROP", "smg_mp@10,0,0", 1);
    gameOf->clientThink(0, command(-450));
    EXPECT_NEAR(originOf(0)[0], 60.0f, 0.01f);
    setenv("TLM_MP_PLACE", "ann=70,0,0", 1);
    gameOf->clientThink(0, command(-400));  // the same spawn
    EXPECT_NEAR(originOf(0)[0], 60.0f, 0.01f);

    ++mpClient(0).spawnCount;
    gameOf->clientThink(0, command(-350));
    EXPECT_NEAR(originOf(0)[0], 70.0f, 0.01f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "TLM_MP_PLACE ann at 60 0 0\nTLM_MP_DROP smg_mp at 70 0 0\nTLM_MP_PLACE ann at 70 0 0\n"
              "TLM_MP_DROP smg_mp at 80 0 0\n");
}

// The shot trace switch is read at use: set between two commands, its lines come from the
// next one; removed, they stop.
TEST_F(ClientThinkTest, TheShotTraceSwitchIsReadAtUse) {
    DemoRunEnv trace("TLM_SOAK_SHOTTRACE");
    join(0, "ann", {0, 0, 0});
    const struct {
        const char* value;  // none: unset
        int32_t ahead;
        bool traced;
    } steps[] = {{nullptr, -500, false}, {"1", -450, true}, {nullptr, -400, false}};
    for (const auto& step : steps) {
        if (step.value) {
            setenv("TLM_SOAK_SHOTTRACE", step.value, 1);
        } else {
            unsetenv("TLM_SOAK_SHOTTRACE");
        }
        testing::internal::CaptureStdout();
        gameOf->clientThink(0, command(step.ahead));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("SRVT slot=0 cmd=") != std::string::npos, step.traced) << step.ahead << ": " << out;
    }
}

// The place switch moves the player once per spawn, by name or for everyone; entries whose
// numbers do not read as three finite numbers are skipped.
TEST_F(ClientThinkTest, TestPlacesAndDropsApplyOncePerSpawn) {
    const struct {
        const char* list;
        float x;  // where "ann" starts; 0 when nothing fits
    } cases[] = {
        {"bob=10,0,0;ann=20,0,0", 20.0f},
        {"ann=nan,0,0;30,0,0", 30.0f},
        {"ann=inf,0,0;ann=1,2", 0.0f},
        {"40,0,0;ann=50,0,0", 40.0f},
    };
    DemoRunEnv noDrops("TLM_MP_DROP");
    int32_t slot = 0;
    for (const auto& c : cases) {
        DemoRunEnv places("TLM_MP_PLACE", c.list);
        join(slot, "ann", {0, 0, 0});
        testing::internal::CaptureStdout();
        gameOf->clientThink(slot, command(-500));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NEAR(originOf(slot)[0], c.x, 0.01f) << c.list;
        EXPECT_EQ(out.find("TLM_MP_PLACE") != std::string::npos, c.x != 0.0f) << out;
        gameOf->clientDisconnect(slot);
        ++slot;
    }

    DemoRunEnv places("TLM_MP_PLACE");
    DemoRunEnv drops("TLM_MP_DROP", "smg_mp@10,0,0;rifle_mp@nan,0,0;noat;rifle_mp@0,20,0");
    join(0, "ann", {0, 0, 0});
    testing::internal::CaptureStdout();
    gameOf->clientThink(0, command(-500));
    gameOf->clientThink(0, command(-450));  // the same spawn: nothing more
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "TLM_MP_DROP smg_mp at 10 0 0\nTLM_MP_DROP rifle_mp at 0 20 0\n");
    int items = 0;
    for (const auto& e : world->entities) items += e->classname.rfind("weapon_", 0) == 0 && !e->object->freed;
    EXPECT_EQ(items, 2);
}

// The movement's pending yaw turn moves into the delta angles and the view.
TEST_F(ClientThinkTest, APendingYawTurnBecomesPartOfTheDeltaAngles) {
    join(0, "ann", {0, 0, 0});
    gameOf->clientThink(0, command(-500, 0, 0.0f, 30.0f));
    moveOf(0).movement.deltaYaw = -10.0f;
    gameOf->clientThink(0, command(-450, 0, 0.0f, 30.0f));
    EXPECT_EQ(moveOf(0).movement.deltaYaw, 0.0f);
    EXPECT_EQ(moveOf(0).deltaAngles[1], 65536 - 1820);  // -10 degrees, rounded
    EXPECT_NEAR(playerOf(0).object->get("angles").asVector()[1], 20.0f, 0.01f);
    gameOf->clientThink(0, command(-400, 0, 0.0f, 30.0f));
    EXPECT_NEAR(playerOf(0).object->get("angles").asVector()[1], 20.0f, 0.01f);
}

TEST_F(ClientThinkTest, QueuedKnockbacksPushThePlayerByTheKnockbackSetting) {
    const struct {
        const char* setting;
        bool pushed;
    } cases[] = {{nullptr, true}, {"0", false}};
    int32_t slot = 0;
    for (const auto& c : cases) {
        if (c.setting) world->cvars["g_knockback"] = c.setting;
        join(slot, "ann", {0, 0, 0});
        gameOf->clientThink(slot, command(-500));
        tlm::game::KnockbackHit hit;
        hit.amount = 1000;
        hit.direction = {1, 0, 0};
        mpClient(slot).knockbacks.push_back(hit);
        gameOf->clientThink(slot, command(-450));
        EXPECT_TRUE(mpClient(slot).knockbacks.empty());
        EXPECT_EQ(originOf(slot)[0] > 1.0f, c.pushed) << originOf(slot)[0];
        gameOf->clientDisconnect(slot);
        ++slot;
    }
}

// Shots rewind to the command's time, at most 1000 ms back, never moving back unless the
// command is at the server's time; with antilag off, to the server's time.
TEST_F(ClientThinkTest, TheAntilagTimeFollowsTheCommandTimes) {
    world->levelTime += 5000;
    join(0, "ann", {0, 0, 0});
    const int32_t now = gameOf->serverTime();
    const struct {
        int32_t ahead;
        const char* antilag;
        int32_t rewind;
    } cases[] = {
        {-990, "1", now - 990}, {-600, "1", now - 600}, {-500, "0", now},
        {-400, "1", now - 400}, {0, "1", now},          {100, "1", now + 100},
    };
    for (const auto& c : cases) {
        world->cvars["g_antilag"] = c.antilag;
        gameOf->clientThink(0, command(c.ahead));
        EXPECT_EQ(gameOf->combat(0)->antilagTime, c.rewind) << c.ahead;
    }
    moveOf(0).antilagTime = now - 100;  // a later rewind is kept for an older command
    moveOf(0).lastCommandTime = 0;
    gameOf->clientThink(0, command(-300));
    EXPECT_EQ(gameOf->combat(0)->antilagTime, now - 100);
}

}  // namespace client_think_test
