// The local player's movement frame: substeps, movement values, events, the dead view, the
// link, the debug walk, the fall-out report and the command line's cheats; then the passes of
// the loop over the demo level: the machine gun used, aimed, drawn, fired and left, a truck
// ride that turns the view, and the dead camera of a listen server.

#include "../player_fixture.hpp"
#include "client/host/host_hooks.hpp"
#include "client/play/player_frame.hpp"
#include "client/play/world_outputs.hpp"
#include "client/view/frame.hpp"
#include "game/combat/debug_commands.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/spectate.hpp"
#include "game/turrets/player_turret.hpp"
#include "game/turrets/turret_aim.hpp"
#include "game/turrets/turret_state.hpp"
#include "game/vehicles/vehicle_riders.hpp"
#include "game/vehicles/vehicles_state.hpp"
#include "game/weapons/view_motion.hpp"
#include "game/weapons/view_recoil.hpp"
#include "net/game_client.hpp"
#include "render/draw_list.hpp"
#include "support/client/memory_models.hpp"
#include "support/demo_game.hpp"
#include "support/temp_dir.hpp"
#include "support/vehicle_level.hpp"
#include "util/clock.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace player_frame_test {

using namespace tlm::client;
using tlm::game::Vec3;

// Six full 1/60 s steps fit in 0.1 s, and the float remainder becomes a seventh step under 1e-7 s.
// Only steps 0 and 4 start a new period, and zero seconds plans no steps at all.
TEST(MoveSubsteps, TenthOfASecondIsSixSixtiethsAndASliverWithTwoNewPeriods) {
    const MoveSubsteps plan = moveSubsteps(0.1f);
    ASSERT_EQ(plan.count, 7);
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(plan.steps[static_cast<size_t>(k)].seconds, 1.0f / 60.0f);
    EXPECT_GT(plan.steps[6].seconds, 0.0f);
    EXPECT_LT(plan.steps[6].seconds, 1e-7f);
    const bool expected[] = {true, false, false, false, true, false, false};
    for (size_t k = 0; k < 7; ++k) EXPECT_EQ(plan.steps[k].newPeriod, expected[k]) << k;
    EXPECT_EQ(moveSubsteps(0.0f).count, 0);
}

// Each key alone is worth 127, and mouseForward adds on top before the sum is clamped to
// -128..127: 127 plus 100 gives 127, and -127 minus 100 gives -128. Left and right move sideways
// only while strafe is held, moveleft moves regardless, and a blocked move zeroes both values.
TEST(MoveValues, KeysAndMouseMakeForwardAndRight) {
    struct Case {
        const char* name;
        bool forward, back, left, right, strafe, moveleft;
        int mouseForward;
        int wantForward, wantRight;
    };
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
        const MoveValues blocked = moveValues(keys, true);
        EXPECT_EQ(blocked.forward, 0) << c.name;
        EXPECT_EQ(blocked.right, 0) << c.name;
    }
    // The masks as the test pins them: nothing for state 0, 0x200 for 1 and 0x100 for 2.
    EXPECT_EQ(blockedButtons(0), 0u);
    EXPECT_EQ(blockedButtons(1), 0x200u);
    EXPECT_EQ(blockedButtons(2), 0x100u);
}

// Ten events added at once with seen at 0 return only the last four, events 106 to 109 with parms
// 6 to 9. Seen moves to 10, so a second call returns none.
TEST(MoveEvents, AJumpOfTenAppliesTheLastFour) {
    tlm::game::PlayerState state;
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
    int32_t ahead = 40;  // a sequence that went back is taken as it is
    // A seen count above the state's own returns nothing and is reset to the state's count, here
    // 11.
    EXPECT_EQ(takeMoveEvents(state, ahead).count, 0);
    EXPECT_EQ(ahead, 11);
}

// The text is the forward value, optionally followed by a comma and a yaw rate in degrees per
// second; without the comma the rate is 0.
TEST(DebugForward, ForwardValueAndOptionalYawRate) {
    EXPECT_FLOAT_EQ(debugForward("1,90").forward, 1.0f);
    EXPECT_FLOAT_EQ(debugForward("1,90").yawRate, 90.0f);
    EXPECT_FLOAT_EQ(debugForward("0.5").forward, 0.5f);
    EXPECT_FLOAT_EQ(debugForward("0.5").yawRate, 0.0f);
}

class PlayerFrame : public tlm::test::PlayerBox {};

// A 0.25 s frame records the same seven moves that a 0.1 s plan has, so the frame time is capped
// at 0.1 s before it is split. Moves use speed 190 and pass through the player's own entity, and
// the second move starts where the first ended.
TEST_F(PlayerFrame, AQuarterSecondIsCappedAndRecordedInSubsteps) {
    makeWorld();
    frame(0.25f);
    const auto& moves = app.player.moves.moves();
    ASSERT_EQ(moves.size(), 7u);
    for (size_t k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(moves[k].seconds, 1.0f / 60.0f);
    EXPECT_LT(moves[6].seconds, 1e-7f);
    EXPECT_EQ(moves[0].params.speed, 190);
    EXPECT_EQ(moves[0].params.passEntity, world().player->number);
    EXPECT_EQ(moves[1].before.origin, moves[0].after.origin);
}

// Ten frames of 0.1 s at 90 degrees a second turn the view exactly 90 degrees. The variable is
// cleared straight after so that later frames walk normally.
TEST_F(PlayerFrame, DebugForwardWalksAndTurnsNinetyDegreesASecond) {
    makeWorld();
    app.input.view.yaw = 0.0f;
    ::setenv("TLM_DEBUG_FORWARD", "1,90", 1);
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

// Making the "box_north" world sets the yaw to 90 from its start point. The forward key then moves
// along +y with x held at 0, and the entity's angles follow.
TEST_F(PlayerFrame, ThePlayerFacesAsTheMapsStartAndWalksThatWay) {
    app.input.view.yaw = 0.0f;
    makeWorld("box_north");
    EXPECT_EQ(app.input.view.yaw, 90.0f);
    app.input.keys.forward.active = true;
    for (int k = 0; k < 4; ++k) frame(0.05f);
    EXPECT_GT(app.player.state.origin[1], 5.0f);
    EXPECT_NEAR(app.player.state.origin[0], 0.0f, 0.01f);
    EXPECT_EQ(world().player->object->get("angles").asVector()[1], 90.0f);
}

// One frame with only forward held writes 127 forward and 0 sideways into the world's input block
// and gives the player horizontal speed.
TEST_F(PlayerFrame, HeldForwardKeyWritesTheInputBlock) {
    makeWorld();
    app.input.keys.forward.active = true;
    frame(0.05f);
    EXPECT_EQ(world().localInput.inputMove[0], 127);
    EXPECT_EQ(world().localInput.inputMove[1], 0);
    EXPECT_GT(std::hypot(app.player.state.velocity[0], app.player.state.velocity[1]), 0.0f);
}

// With the client Primed, each frame sends exactly one command, numbered 1, 2 and 3. The local
// player records no moves and keeps its origin, and the view angles come back unchanged.
TEST_F(PlayerFrame, ANetworkClientSendsOneCommandAFrameAndMovesNothingItself) {
    makeWorld();
    app.connection.client = std::make_unique<tlm::net::GameClient>();
    tlm::net::GameClient& client = *app.connection.client;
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
    EXPECT_FLOAT_EQ(app.input.view.yaw, 30.0f);  // handed to the step and back
    EXPECT_FLOAT_EQ(app.input.view.pitch, 5.0f);
}

// The case runs once without and once with a world death yaw. The dead view pitches to -15 with a
// roll of 40 either way, and it keeps the player's yaw of 70 unless the world sets 200. Health of
// 100 clears the roll and the death state.
TEST_F(PlayerFrame, DeadSinglePlayerViewLooksDownRolledAtTheDeathYaw) {
    for (const bool worldYaw : {false, true}) {
        makeWorld();
        app.input.view = {70.0f, 10.0f};
        if (worldYaw) world().levelEnd.deathYaw = 200.0f;
        world().player->object->set("health", tlm::script::Value(0));
        frame(0.05f);
        EXPECT_FLOAT_EQ(app.input.view.pitch, -15.0f);
        EXPECT_FLOAT_EQ(app.player.roll, 40.0f);
        EXPECT_FLOAT_EQ(app.input.view.yaw, worldYaw ? 200.0f : 70.0f);
        EXPECT_TRUE(app.player.flags.dead);
        world().player->object->set("health", tlm::script::Value(100));
        frame(0.05f);
        EXPECT_FLOAT_EQ(app.player.roll, 0.0f);
        EXPECT_FALSE(app.player.death.initialised);
    }
}

// Health only counts when it is a number: the string "none" is not taken as zero.
TEST_F(PlayerFrame, HealthThatIsNoNumberLeavesThePlayerAlive) {
    makeWorld();
    world().player->object->set("health", tlm::script::Value(std::string("none")));
    frame(0.05f);
    EXPECT_FALSE(app.player.flags.dead);
}

// A zero-length frame is enough to enter and to leave the link. On leaving, the local state takes
// the entity's origin, here (100, 50, 0).
TEST_F(PlayerFrame, LeavingALinkSnapsToTheEntity) {
    makeWorld();
    world().motion.playerLink = tlm::game::PlayerLink{};
    frame(0.0f);
    EXPECT_TRUE(app.player.flags.linked);
    const Vec3 carried{100.0f, 50.0f, 0.0f};
    world().player->object->set("origin", tlm::script::Value(carried));
    world().motion.playerLink.reset();
    frame(0.0f);
    EXPECT_FALSE(app.player.flags.linked);
    EXPECT_EQ(app.player.state.origin, carried);
}

TEST_F(PlayerFrame, NothingBelowWritesTheReplayOnceAWorld) {
    tlm::test::TempDir dir;
    // The replay file goes into the working directory, so the test moves into a temp directory and
    // moves back before any assertion could return early.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    makeWorld();
    // The player is placed outside the room for two frames; the message and the file must come
    // only once per world.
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
    EXPECT_EQ(out.find(message, out.find(message) + 1), std::string::npos) << out;
}

// Cheats asked for on the command line stay pending while there is no world. They apply once a
// world exists with sv_cheats set to "1". Noclip is a toggle, and it is still on after the second
// frame.
TEST_F(PlayerFrame, CommandLineCheatsWaitForThePlayerThenApplyOnce) {
    app.options.god = true;
    app.options.noclip = true;
    frame(0.05f);  // no world yet
    EXPECT_TRUE(app.player.cheatsPending);
    makeWorld();
    world().cvars["sv_cheats"] = "1";
    testing::internal::CaptureStdout();
    frame(0.05f);
    frame(0.05f);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(app.player.cheatsPending);
    EXPECT_TRUE(world().cheats.godMode);
    EXPECT_TRUE(world().cheats.noclip);  // toggled once, not back
}

// Three requests step from god mode to demigod and then to neither.
TEST_F(PlayerFrame, GodKeyCyclesGodDemigodAndOff) {
    makeWorld();
    world().cvars["sv_cheats"] = "1";
    testing::internal::CaptureStdout();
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

// A body turned 30 degrees in yaw turns the view yaw by 30 only when turnYaw is set. A body pitch
// of -10 moves the view pitch from 5 to -5, and 85 plus 4.5 is clamped to 89.
TEST(VehicleView, TheBodysTurnTurnsTheViewAndTheYawOnlyWhenDriving) {
    const tlm::game::Axis straight = tlm::game::anglesAxis({0.0f, 0.0f, 0.0f});
    const tlm::game::Axis turned = tlm::game::anglesAxis({0.0f, 30.0f, 0.0f});
    const tlm::game::Axis tilted = tlm::game::anglesAxis({-10.0f, 0.0f, 0.0f});
    struct Case {
        const char* what;
        tlm::game::Axis now;
        bool turnYaw;
        float wantPitch, wantYaw;
    };
    const Case cases[] = {
        {"a turn while driving", turned, true, 5.0f, 30.0f},
        {"a turn as a passenger keeps the yaw", turned, false, 5.0f, 0.0f},
        {"the nose lifts the view", tilted, true, -5.0f, 0.0f},
        {"no turn", straight, true, 5.0f, 0.0f},
    };
    for (const Case& c : cases) {
        float pitch = 5.0f, yaw = 0.0f;
        turnViewWithBody(straight, c.now, c.turnYaw, pitch, yaw);
        EXPECT_NEAR(pitch, c.wantPitch, 0.05f) << c.what;
        EXPECT_NEAR(yaw, c.wantYaw, 0.05f) << c.what;
    }
    float pitch = 85.0f, yaw = 0.0f;
    turnViewWithBody(straight, tlm::game::anglesAxis({4.5f, 0.0f, 0.0f}), true, pitch, yaw);
    EXPECT_FLOAT_EQ(pitch, 89.0f) << "clamped";

    // Half way from straight to a quarter turn: a square axis at 45 degrees.
    const tlm::game::Axis half = blendAxis(straight, tlm::game::anglesAxis({0.0f, 90.0f, 0.0f}), 0.5f);
    EXPECT_NEAR(half[0][0], std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(half[0][1], std::sqrt(0.5f), 1e-5f);
    // The blended axes stay perpendicular, and up stays up.
    EXPECT_NEAR(tlm::game::dot(half[0], half[1]), 0.0f, 1e-5f);
    EXPECT_NEAR(half[2][2], 1.0f, 1e-5f);
}

// The loop's passes over a level of a game folder, under a manual clock: the local player's
// frame, the world frames and what the client does with their results.
class LoopPasses : public ::testing::Test {
protected:
    // Nanoseconds in a millisecond, for the manual clock.
    static constexpr uint64_t kMs = 1000000;

    // The clock starts at 1000 ms rather than at zero.
    LoopPasses() : clock(1000 * kMs) {}

    // Mounts the game and starts the frame clock at the current time, so the first pass measures
    // only its own advance. The level loads with its console output captured and thrown away.
    void start(const std::filesystem::path& game, const std::string& map) {
        tlm::test::mountClient(app, game);
        app.loop.timing.frameClockNs = clock.ns();
        app.loop.running = true;
        testing::internal::CaptureStdout();
        app.world.world = createWorld(app, map, nullptr);
        finishLevelLoad(app);
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
    }

    // One pass of the loop in order. The clock advances, and the delta is taken from the last
    // frame's end. The local player runs before the world frame, and then the world's outputs are
    // applied. Last, the end time becomes the start of the next delta, so by default each pass is
    // 50 ms.
    void pass(uint64_t ms = 50) {
        clock.advanceMs(ms);
        app.loop.eventEndNs = clock.ns();
        app.loop.timing.dt = frameDelta(app.loop.eventEndNs, app.loop.timing.frameClockNs);
        runLocalPlayer(app);
        advanceWorld(app);
        applyWorldOutputs(app);
        app.loop.timing.frameClockNs = app.loop.eventEndNs;
    }

    // Passes with the use key held for one of them.
    void pressUse() {
        // The key is down for exactly one pass and up for the two that follow.
        app.input.keys.activate.active = true;
        pass();
        app.input.keys.activate.active = false;
        pass();
        pass();
    }

    tlm::game::World& world() { return *app.world.world; }

    // Returns the first live entity whose targetname matches, skipping empty slots and freed
    // objects, or nullptr if none matches.
    tlm::game::Entity* named(const std::string& targetname) {
        for (const auto& e : world().entities)
            if (e && e->object && !e->object->freed && e->object->get("targetname").toString() == targetname)
                return e.get();
        return nullptr;
    }

    tlm::util::ManualClock clock;
    ClientApp app;
};

class LoopOverDemo : public LoopPasses {
protected:
    // The demo game is written once for the whole suite into a temp directory, which
    // TearDownTestSuite deletes.
    static void SetUpTestSuite() {
        home_ = new tlm::test::TempDir;
        tlm::test::writeDemoGame(home_->path() / "game");
    }
    static void TearDownTestSuite() {
        delete home_;
        home_ = nullptr;
    }
    static tlm::test::TempDir* home_;
};

tlm::test::TempDir* LoopOverDemo::home_ = nullptr;

// Maps an angle into -180..180 so that yaw differences ignore whole turns: 350 - 270 gives 80, and
// 230 - 270 gives -40.
float wrap180(float a) { return std::remainder(a, 360.0f); }

TEST_F(LoopOverDemo, ThePlayerUsesTheMachineGunAimsDrawsAndFiresItAndIsPutBack) {
    start(home_->path() / "game", "sp_demo");
    pass();
    // The gunner on the gun dies; the player walks up behind the gun and looks at it.
    tlm::game::Entity* gun = named("yard_mg");
    ASSERT_NE(gun, nullptr);
    ASSERT_TRUE(gun->turret);
    testing::internal::CaptureStdout();
    // A huge hit kills the gunner, and ten passes let the gun come free; the output of the death
    // is captured and dropped.
    tlm::game::debugDamage(world(), *named("gunner"), 100000);
    for (int k = 0; k < 10; ++k) pass();
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(gun->turret->inUse);
    // The player starts at a larger y than the gun, facing yaw 270, and walks toward it for eight
    // passes. He then crouches over ten passes, and the crouched origin is where he must stand
    // again after leaving the gun.
    app.player.state.origin = {160.0f, 620.0f, 0.0f};
    app.input.view = {270.0f, 20.0f};
    app.input.keys.forward.active = true;
    for (int k = 0; k < 8; ++k) pass();
    app.input.keys.forward.active = false;
    pass();
    const Vec3 mounted = app.player.state.origin;
    EXPECT_LT(mounted[1], 600.0f) << "walked towards the gun";
    app.input.keys.stanceToggle = 1;
    for (int k = 0; k < 10; ++k) pass();
    const Vec3 crouched = app.player.state.origin;

    // Using the gun mounts the player. The next pass sets the client's turret flag and the turret
    // field of view.
    pressUse();
    ASSERT_TRUE(world().turrets.player.onTurret());
    pass();
    EXPECT_TRUE(app.player.flags.onTurret);
    EXPECT_FLOAT_EQ(app.weaponFrame.fieldOfView, tlm::game::playerViewFov(80.0f, true));

    // The view is held within the arcs: 80 degrees either side, 30 up and down.
    app.input.view = {270.0f + 90.0f, 50.0f};
    pass();
    EXPECT_NEAR(wrap180(app.input.view.yaw - 270.0f), 80.0f, 1e-3f);
    EXPECT_NEAR(app.input.view.pitch, 30.0f, 1e-3f);
    app.input.view = {270.0f - 20.0f, -10.0f};
    pass();
    EXPECT_NEAR(wrap180(app.input.view.yaw - 270.0f), -20.0f, 1e-3f);
    EXPECT_NEAR(app.input.view.pitch, -10.0f, 1e-3f);
    ASSERT_TRUE(app.player.turretView.valid);
    EXPECT_NEAR(app.player.turretView.yaw, -20.0f, 1e-3f);
    EXPECT_NEAR(app.player.turretView.pitch, -10.0f, 1e-3f);
    // The eye is the gun's "tag_player", behind and above the pivot 40 over the gun's origin.
    const Vec3 pivot{160.0f, 520.0f, 40.0f};
    const Vec3 eye = app.player.eye;
    // hypot(30, 20) is about 36.1, the distance from the pivot to the eye.
    EXPECT_NEAR(std::hypot(eye[0] - pivot[0], eye[1] - pivot[1], eye[2] - pivot[2]), std::hypot(30.0f, 20.0f), 0.5f);

    // The view turns: before the next world frame the gun is drawn posed along the new aim,
    // its flash tag where the gun's own tags put it at that aim.
    app.input.view = {270.0f - 40.0f, 10.0f};
    // Only the local player runs here. turretView moves to -40 while the world's gun stays at -20
    // until the next world frame.
    runLocalPlayer(app);
    ASSERT_TRUE(app.player.turretView.valid);
    EXPECT_NEAR(app.player.turretView.yaw, -40.0f, 1e-3f);
    EXPECT_NEAR(gun->turret->yaw, -20.0f, 1e-3f) << "the world has not aimed the gun yet";
    tlm::test::MemoryModels memory;
    app.frame.draw.models = memory.services();
    // Drawn without a GPU: the fight's effects would ask for textures, so none are played.
    app.frame.draw.effectEvents = [] {};
    tlm::render::Camera camera;
    camera.origin = app.player.eye;
    camera.yaw = app.input.view.yaw;
    camera.pitch = app.input.view.pitch;
    // The flash tag must be drawn 40 from the pivot, at the point the gun's own tags give for the
    // new aim.
    frameDrawList(app, camera);
    const auto flash = app.frame.draw.tagRecorder.drawn.find({gun->number, "tag_flash"});
    ASSERT_NE(flash, app.frame.draw.tagRecorder.drawn.end());
    const auto& at = flash->second.origin;
    EXPECT_NEAR(std::hypot(at[0] - pivot[0], at[1] - pivot[1], at[2] - pivot[2]), 40.0f, 0.5f);
    // The world's gun is posed by hand to turretView so that turretTag gives the expected flash
    // point.
    gun->turret->pitch = app.player.turretView.pitch;
    gun->turret->yaw = app.player.turretView.yaw;
    Vec3 want{};
    ASSERT_TRUE(tlm::game::turretTag(world(), *gun, "tag_flash", want));
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(at[k], want[k], 0.05f) << k;
    pass();

    // The idle gun draws no jitter.
    const uint32_t idleSeed = app.frame.viewEffects.jitterSeed;
    for (int k = 0; k < 3; ++k) {
        pass();
        ASSERT_EQ(world().turrets.player.turretFire, 1);
        frameViewOffsets(app, world().levelTime);
    }
    EXPECT_EQ(app.frame.viewEffects.jitterSeed, idleSeed);

    // Holding fire fires the gun, not the player's weapon; the gun's jitter shakes the view in
    // the frames it fired and only in those.
    const int32_t impacts = world().combat.impactCount;
    int fired = 0;
    int held = 0;
    app.input.keys.attack.active = true;
    // The view offsets are computed twice from the same saved effects and earthquakes: once as
    // drawn, and once with the fire state forced to 1. The difference must equal turretViewJitter
    // drawn from the saved seed, which also advances the seed as the drawn frame did. In frames
    // without a shot the difference is zero.
    for (int k = 0; k < 10; ++k) {
        pass();
        const bool shot = world().turrets.player.turretFire == 2;
        fired += shot ? 1 : 0;
        held += shot ? 0 : 1;
        // The frame as drawn, then the same frame as if the gun had not fired.
        const ViewEffectState before = app.frame.viewEffects;
        const auto quakes = world().outbox.earthquakes;
        const ViewOffsets drawn = frameViewOffsets(app, world().levelTime);
        const ViewEffectState after = app.frame.viewEffects;
        // The saved state is restored so that the unshaken run starts where the drawn one did.
        // Afterwards the drawn result is put back.
        app.frame.viewEffects = before;
        world().outbox.earthquakes = quakes;
        const int32_t fire = world().turrets.player.turretFire;
        world().turrets.player.turretFire = 1;
        const ViewOffsets unshaken = frameViewOffsets(app, world().levelTime);
        world().turrets.player.turretFire = fire;
        app.frame.viewEffects = after;
        uint32_t seed = before.jitterSeed;
        const tlm::game::ViewAngles2 jitter = shot ? tlm::game::turretViewJitter(2.0f, 1.5f, seed)
                                                   : tlm::game::ViewAngles2{};
        EXPECT_EQ(after.jitterSeed, seed) << k;
        EXPECT_NEAR(drawn.pitch - unshaken.pitch, jitter.pitch, 1e-4f) << k;
        EXPECT_NEAR(drawn.yaw - unshaken.yaw, jitter.yaw, 1e-4f) << k;
        if (shot) EXPECT_NE(jitter.pitch, 0.0f) << k;
    }
    app.input.keys.attack.active = false;
    pass();
    EXPECT_GT(fired, 0);
    EXPECT_GT(held, 0) << "the gun's fire time leaves frames between its shots";
    EXPECT_GT(world().combat.impactCount, impacts);
    // The player's own weapon fired no shot while he was on the gun.
    EXPECT_EQ(app.weaponFrame.shots, 0);

    // Used again, the gun lets go and the player stands where he mounted, crouched again.
    app.input.keys.stanceToggle = 0;
    pressUse();
    EXPECT_FALSE(world().turrets.player.onTurret());
    EXPECT_FALSE(app.player.flags.onTurret);
    EXPECT_FALSE(world().outbox.playerReturn.pending);
    EXPECT_EQ(app.input.keys.stanceToggle, 1);
    EXPECT_NEAR(app.player.state.origin[0], crouched[0], 0.5f);
    EXPECT_NEAR(app.player.state.origin[1], crouched[1], 0.5f);
    EXPECT_NEAR(app.player.state.origin[2], crouched[2], 1.5f);
    const tlm::script::Value* origin = world().player->object->find("origin");
    ASSERT_TRUE(origin && origin->is<Vec3>());
    EXPECT_NEAR(origin->asVector()[1], crouched[1], 0.5f);
}

TEST_F(LoopOverDemo, TheDeadCameraOfAListenServerLooksFromBehind) {
    start(home_->path() / "game", "mp/mp_demo");
    testing::internal::CaptureStdout();
    // Auto join puts the local client in the match; five passes spawn the player, and their output
    // is dropped.
    tlm::game::mpAutoJoin(world(), world().mpState->localClient, "thompson_mp", "");
    for (int k = 0; k < 5; ++k) pass();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(hasMpLocalPlayer(world()));
    ASSERT_NE(world().player, nullptr);
    ASSERT_EQ(tlm::game::mpSessionState(world(), world().mpState->localClient), tlm::game::kSessionPlaying);
    pass();
    // Died facing a way whose back is clear.
    const tlm::game::PlayerState& s = app.player.state;
    const Vec3 eye{s.origin[0], s.origin[1], s.origin[2] + s.currentViewHeight};
    float yaw = -1.0f;
    // Searches eight yaws, 45 degrees apart, for one where a small camera box travels 130 back and
    // 8 up from the eye unhindered. 130 leaves room beyond the 120 the camera uses.
    for (int k = 0; k < 8 && yaw < 0.0f; ++k) {
        const float candidate = static_cast<float>(k) * 45.0f * tlm::game::kDegToRad;
        const Vec3 back{eye[0] - 130.0f * std::cos(candidate), eye[1] - 130.0f * std::sin(candidate), eye[2] + 8.0f};
        if (traceCameraHull(&world(), eye, back, {-4, -4, -4}, {4, 4, 4}).fraction == 1.0f) yaw = candidate;
    }
    ASSERT_GE(yaw, 0.0f) << "no clear way back from the spawn";
    world().player->object->set("health", tlm::script::Value(0));
    world().levelEnd.deathYaw = yaw * tlm::game::kRadToDeg;
    app.input.view.pitch = 0.0f;
    // One 0.05 s player frame, run directly rather than as a full pass.
    runPlayerFrame(app, 0.05f, 0.05f);
    ASSERT_TRUE(app.player.flags.dead);
    // 120 behind the eye along the death yaw, 8 up, looking at a point 512 ahead.
    EXPECT_NEAR(wrap180(app.input.view.yaw - yaw * tlm::game::kRadToDeg), 0.0f, 1e-3f);
    EXPECT_NEAR(app.player.eye[0], s.origin[0] - 120.0f * std::cos(yaw), 0.5f);
    EXPECT_NEAR(app.player.eye[1], s.origin[1] - 120.0f * std::sin(yaw), 0.5f);
    EXPECT_NEAR(app.player.eye[2], s.origin[2] + s.currentViewHeight + 8.0f, 0.5f);
    // 632 is 120 behind plus 512 ahead, so the pitch is atan2(8, 632), about 0.73 degrees.
    EXPECT_NEAR(app.input.view.pitch, std::atan2(8.0f, 632.0f) * tlm::game::kRadToDeg, 0.05f);
    EXPECT_FLOAT_EQ(app.player.roll, 0.0f);
}

// The vehicle level with a truck the player rides, stopped at (0, 0, 0).
class TruckRide : public LoopPasses {
protected:
    // Builds a folder with the vehicle files, the vehicle level with a truck added at the origin
    // and an empty level script. It then starts the level and runs one pass so that each test
    // begins with a loaded world.
    void SetUp() override {
        tlm::test::addVehicleFiles(folder);
        std::vector<tlm::test::MapEntity> entities = tlm::test::vehicleLevelEntities();
        entities.push_back(tlm::test::vehicleEntity("truck", "xmodel/truck", "truck", "0 0 0"));
        folder.addMap("ride", tlm::test::vehicleLevelMap().entities(tlm::test::entityText(entities)).build());
        folder.addLevelScript("ride", "main()\n{\n}\n");
        start(folder.path(), "ride");
        pass();
    }
    tlm::test::GameFolder folder;
};

TEST_F(TruckRide, TheViewTurnsWithTheTruck) {
    tlm::game::Entity* truck = named("truck");
    ASSERT_NE(truck, nullptr);
    // After linking, two passes put the client in the vehicle with the driving flag in the input
    // block.
    tlm::game::linkPlayerToVehicle(world(), *truck, *world().player);
    app.input.view = {10.0f, 5.0f};
    pass();
    pass();
    ASSERT_TRUE(app.player.flags.inVehicle);
    ASSERT_NE(world().localInput.playerMoveFlags & tlm::game::kMoveFlagDriving, 0u);
    const float before = app.input.view.yaw;
    EXPECT_NEAR(before, 10.0f, 0.5f) << "a truck that stands still leaves the view";
    // The truck's yaw is set to 30. Within four passes the view yaw follows by 30 while the pitch
    // stays near 5, and the loop has recorded a body axis.
    truck->object->set("angles", tlm::script::Value(Vec3{0.0f, 30.0f, 0.0f}));
    for (int k = 0; k < 4; ++k) pass();
    EXPECT_NEAR(wrap180(app.input.view.yaw - before), 30.0f, 1.0f);
    EXPECT_NEAR(app.input.view.pitch, 5.0f, 0.5f);
    ASSERT_TRUE(app.loop.history.vehicleBodyAxis);
}

}  // namespace player_frame_test
