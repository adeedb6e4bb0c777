// The local player's movement frame: substeps, movement values, events, the dead view, the
// link, the debug walk, the fall-out report and the command line's cheats.

#include "client/player_frame.hpp"
#include "player_fixture.hpp"
#include "net/game_client.hpp"
#include "support/temp_dir.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace player_frame_test {

using namespace tlm::client;
using tlm::game::Vec3;

// 0.1 s is split into six 1/60 s substeps plus a sub-microsecond remainder left by float rounding;
// substeps 0 and 4 start a new period.
TEST(MoveSubsteps, TenthOfASecondIsSixSixtiethsAndASliverWithTwoNewPeriods) {
    const MoveSubsteps plan = moveSubsteps(0.1f);
    ASSERT_EQ(plan.count, 7);
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(plan.steps[static_cast<size_t>(k)].seconds, 1.0f / 60.0f);
    EXPECT_GT(plan.steps[6].seconds, 0.0f);
    EXPECT_LT(plan.steps[6].seconds, 1e-7f);
    const bool expected[] = {true, false, false, false, true, false, false};
    for (size_t k = 0; k < 7; ++k) EXPECT_EQ(plan.steps[k].newPeriod, expected[k]) << k;
    // A zero-length frame produces no substeps at all.
    EXPECT_EQ(moveSubsteps(0.0f).count, 0);
}

TEST(MoveValues, KeysAndMouseMakeForwardAndRight) {
    struct Case {
        const char* name;
        bool forward, back, left, right, strafe, moveleft;
        int mouseForward;
        int wantForward, wantRight;
    };
    // Forward and back cancel out; mouse movement is added to the key value and clamped to 127 and
    // −128; left and right move sideways only while strafe is held, while moveleft moves sideways
    // without it.
    const Case cases[] = {
        {"forward and back cancel", true, true, false, false, false, false, 0, 0, 0},
        {"forward and mouse clamp", true, false, false, false, false, false, 100, 127, 0},
        {"back and mouse clamp low", false, true, false, false, false, false, -100, -128, 0},
        {"left turns without strafe", false, false, true, false, false, false, 0, 0, 0},
        {"left moves with strafe", false, false, true, false, true, false, 0, 0, -127},
        {"moveleft always moves", false, false, false, false, false, true, 0, 0, -127},
        {"right with strafe", false, false, false, true, true, false, 0, 0, 127},
    };
    for (const Case& c : cases) {
        tlm::game::ClientInput keys;
        keys.forward.active = c.forward;
        keys.back.active = c.back;
        keys.left.active = c.left;
        keys.right.active = c.right;
        keys.strafe.active = c.strafe;
        keys.moveleft.active = c.moveleft;
        keys.mouseForward = c.mouseForward;
        const MoveValues v = moveValues(keys, false);
        EXPECT_EQ(v.forward, c.wantForward) << c.name;
        EXPECT_EQ(v.right, c.wantRight) << c.name;
        // When movement is blocked, both values are 0 whatever the keys say.
        const MoveValues blocked = moveValues(keys, true);
        EXPECT_EQ(blocked.forward, 0) << c.name;
        EXPECT_EQ(blocked.right, 0) << c.name;
    }
    EXPECT_EQ(blockedButtons(0), 0u);
    EXPECT_EQ(blockedButtons(1), 0x200u);
    EXPECT_EQ(blockedButtons(2), 0x100u);
}

TEST(MoveEvents, AJumpOfTenAppliesTheLastFour) {
    tlm::game::PlayerState state;
    // The ten events have sequence numbers 0–9; only the last four survive to be taken, so the
    // take returns events 106–109 with parms 6–9.
    for (int k = 0; k < 10; ++k) tlm::game::addPlayerEvent(state, 100 + k, k);
    int32_t seen = 0;
    const NewMoveEvents events = takeMoveEvents(state, seen);
    ASSERT_EQ(events.count, 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(events.events[static_cast<size_t>(k)].event, 106 + k);
        EXPECT_EQ(events.events[static_cast<size_t>(k)].parm, 6 + k);
    }
    EXPECT_EQ(seen, 10);
    EXPECT_EQ(takeMoveEvents(state, seen).count, 0);
    tlm::game::addPlayerEvent(state, 7, 1);
    const NewMoveEvents one = takeMoveEvents(state, seen);
    ASSERT_EQ(one.count, 1);
    EXPECT_EQ(one.events[0].event, 7);
    // A seen count ahead of the state's sequence yields no events and is set back to the sequence,
    // 11.
    int32_t ahead = 40;  // a sequence that went back is taken as it is
    EXPECT_EQ(takeMoveEvents(state, ahead).count, 0);
    EXPECT_EQ(ahead, 11);
}

TEST(DebugForward, ForwardValueAndOptionalYawRate) {
    // The text is a forward value, optionally followed by a comma and a yaw rate in degrees per
    // second; the rate defaults to 0.
    EXPECT_FLOAT_EQ(debugForward("1,90").forward, 1.0f);
    EXPECT_FLOAT_EQ(debugForward("1,90").yawRate, 90.0f);
    EXPECT_FLOAT_EQ(debugForward("0.5").forward, 0.5f);
    EXPECT_FLOAT_EQ(debugForward("0.5").yawRate, 0.0f);
}

class PlayerFrame : public tlm::test::PlayerBox {};

TEST_F(PlayerFrame, AQuarterSecondIsCappedAndRecordedInSubsteps) {
    makeWorld();
    frame(0.25f);
    const auto& moves = app.player.moves.moves();
    // A 0.25 s frame produces the same seven substeps as 0.1 s, so the frame is capped at 0.1 s
    // before being split.
    ASSERT_EQ(moves.size(), 7u);
    for (size_t k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(moves[k].seconds, 1.0f / 60.0f);
    EXPECT_LT(moves[6].seconds, 1e-7f);
    EXPECT_EQ(moves[0].params.speed, 190);
    // Each move uses a speed of 190 and skips the player's own entity, and each substep starts
    // where the previous one ended.
    EXPECT_EQ(moves[0].params.passEntity, world().player->number);
    EXPECT_EQ(moves[1].before.origin, moves[0].after.origin);
}

TEST_F(PlayerFrame, DebugForwardWalksAndTurnsNinetyDegreesASecond) {
    makeWorld();
    app.input.view.yaw = 0.0f;
    ::setenv("TLM_DEBUG_FORWARD", "1,90", 1);
    // Ten frames of 0.1 s at 90 degrees per second turn the view to 90; the variable is removed
    // again before the checks.
    for (int k = 0; k < 10; ++k) frame(0.1f);
    ::unsetenv("TLM_DEBUG_FORWARD");
    EXPECT_NEAR(app.input.view.yaw, 90.0f, 1e-3);
    const Vec3 origin = app.player.state.origin;
    EXPECT_GT(origin[0], 20.0f);  // walked along +x first, then turned toward +y
    EXPECT_GT(origin[1], 20.0f);
    EXPECT_NEAR(origin[2], 0.0f, 0.5f);
    // The world's player follows the local state and the input block carries the move.
    const tlm::script::Value* entityOrigin = world().player->object->find("origin");
    ASSERT_TRUE(entityOrigin && entityOrigin->is<Vec3>());
    EXPECT_EQ(entityOrigin->asVector(), origin);
}

TEST_F(PlayerFrame, ThePlayerFacesAsTheMapsStartAndWalksThatWay) {
    app.input.view.yaw = 0.0f;
    // Loading the north-facing map sets the view yaw to its start's 90, so walking forward moves
    // along +y with x staying at 0.
    makeWorld("box_north");
    EXPECT_EQ(app.input.view.yaw, 90.0f);
    app.input.keys.forward.active = true;
    for (int k = 0; k < 4; ++k) frame(0.05f);
    EXPECT_GT(app.player.state.origin[1], 5.0f);
    EXPECT_NEAR(app.player.state.origin[0], 0.0f, 0.01f);
    EXPECT_EQ(world().player->object->get("angles").asVector()[1], 90.0f);
}

TEST_F(PlayerFrame, HeldForwardKeyWritesTheInputBlock) {
    makeWorld();
    app.input.keys.forward.active = true;
    frame(0.05f);
    // The held forward key is written as 127 into the world's input block, and the player picks up
    // speed.
    EXPECT_EQ(world().localInput.inputMove[0], 127);
    EXPECT_EQ(world().localInput.inputMove[1], 0);
    EXPECT_GT(std::hypot(app.player.state.velocity[0], app.player.state.velocity[1]), 0.0f);
}

TEST_F(PlayerFrame, ANetworkClientSendsOneCommandAFrameAndMovesNothingItself) {
    makeWorld();
    app.connection.client = std::make_unique<tlm::net::GameClient>();
    tlm::net::GameClient& client = *app.connection.client;
    // Once the client is primed, each frame sends exactly one command, so the sequence counts 1,
    // 2, 3; no local move runs and the origin stays put.
    client.state = tlm::net::ClientState::Primed;
    app.input.keys.forward.active = true;
    app.input.view = {30.0f, 5.0f};
    const Vec3 start = app.player.state.origin;
    for (int k = 1; k <= 3; ++k) {
        frame(0.05f);
        EXPECT_EQ(client.commandSequence, k);
    }
    ASSERT_NE(client.lastCommand(), nullptr);
    EXPECT_EQ(client.lastCommand()->forwardMove, 127);
    EXPECT_TRUE(app.player.moves.moves().empty());
    EXPECT_EQ(app.player.state.origin, start);
    // The view angles are passed to the step and come back unchanged.
    EXPECT_FLOAT_EQ(app.input.view.yaw, 30.0f);  // handed to the step and back
    EXPECT_FLOAT_EQ(app.input.view.pitch, 5.0f);
}

TEST_F(PlayerFrame, DeadSinglePlayerViewLooksDownRolledAtTheDeathYaw) {
    for (const bool worldYaw : {false, true}) {
        makeWorld();
        app.input.view = {70.0f, 10.0f};
        // When the world sets a death yaw, the dead view uses it; otherwise it keeps the view's
        // own yaw of 70.
        if (worldYaw) world().levelEnd.deathYaw = 200.0f;
        world().player->object->set("health", tlm::script::Value(0));
        frame(0.05f);
        // A dead player looks down at −15 pitch with a 40 degree roll.
        EXPECT_FLOAT_EQ(app.input.view.pitch, -15.0f);
        EXPECT_FLOAT_EQ(app.player.roll, 40.0f);
        EXPECT_FLOAT_EQ(app.input.view.yaw, worldYaw ? 200.0f : 70.0f);
        EXPECT_TRUE(app.player.flags.dead);
        // Bringing health back clears the roll and the death setup on the next frame.
        world().player->object->set("health", tlm::script::Value(100));
        frame(0.05f);
        EXPECT_FLOAT_EQ(app.player.roll, 0.0f);
        EXPECT_FALSE(app.player.death.initialised);
    }
}

TEST_F(PlayerFrame, HealthThatIsNoNumberLeavesThePlayerAlive) {
    makeWorld();
    // A health value that is not a number leaves the player alive.
    world().player->object->set("health", tlm::script::Value(std::string("none")));
    frame(0.05f);
    EXPECT_FALSE(app.player.flags.dead);
}

TEST_F(PlayerFrame, LeavingALinkSnapsToTheEntity) {
    makeWorld();
    world().motion.playerLink = tlm::game::PlayerLink{};
    frame(0.0f);
    EXPECT_TRUE(app.player.flags.linked);
    const Vec3 carried{100.0f, 50.0f, 0.0f};
    // The entity is moved while linked, so when the link ends the local origin snaps to where the
    // entity was carried.
    world().player->object->set("origin", tlm::script::Value(carried));
    world().motion.playerLink.reset();
    frame(0.0f);
    EXPECT_FALSE(app.player.flags.linked);
    EXPECT_EQ(app.player.state.origin, carried);
}

TEST_F(PlayerFrame, NothingBelowWritesTheReplayOnceAWorld) {
    tlm::test::TempDir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    // The replay is written into the working directory, so the test runs inside a temporary
    // directory and switches back before any assertion can fail.
    std::filesystem::current_path(dir.path());
    makeWorld();
    app.player.state.origin = {5000.0f, 5000.0f, 0.0f};  // outside the room
    testing::internal::CaptureStdout();
    frame(0.05f);
    frame(0.05f);
    const std::string out = testing::internal::GetCapturedStdout();
    const bool written = std::filesystem::exists(dir.path() / "pmove_replay.bin");
    std::filesystem::current_path(before);
    EXPECT_TRUE(written);
    const std::string message = "player fell out of the world; wrote pmove_replay.bin";
    ASSERT_NE(out.find(message), std::string::npos) << out;
    // Two frames outside the room produce only one report, since a second occurrence of the
    // message is expected not to exist.
    EXPECT_EQ(out.find(message, out.find(message) + 1), std::string::npos) << out;
}

TEST_F(PlayerFrame, CommandLineCheatsWaitForThePlayerThenApplyOnce) {
    app.options.god = true;
    app.options.noclip = true;
    // With no world yet, the cheats stay pending instead of being dropped.
    frame(0.05f);  // no world yet
    EXPECT_TRUE(app.player.cheatsPending);
    makeWorld();
    // Cheats apply only once sv_cheats is "1"; over two frames noclip stays on, because it is
    // toggled only once.
    world().cvars["sv_cheats"] = "1";
    testing::internal::CaptureStdout();
    frame(0.05f);
    frame(0.05f);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(app.player.cheatsPending);
    EXPECT_TRUE(world().cheats.godMode);
    EXPECT_TRUE(world().cheats.noclip);  // toggled once, not back
}

TEST_F(PlayerFrame, GodKeyCyclesGodDemigodAndOff) {
    makeWorld();
    world().cvars["sv_cheats"] = "1";
    testing::internal::CaptureStdout();
    // Three presses step through god, then demigod, then neither.
    const bool god[] = {true, false, false};
    const bool demigod[] = {false, true, false};
    for (int k = 0; k < 3; ++k) {
        app.player.godRequest = true;
        frame(0.05f);
        EXPECT_EQ(world().cheats.godMode, god[k]) << k;
        EXPECT_EQ(world().cheats.demigod, demigod[k]) << k;
    }
    testing::internal::GetCapturedStdout();
}

}  // namespace player_frame_test
