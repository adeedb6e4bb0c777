/*
 * Checks the bot movement functions (unstick, watchdog, off-graph check, stall measurement,
 * movement input and movement step) against a small fixture world. Each test sets
 * `world->levelTime` itself and builds a fresh `BotMoveFrame` with `frameOf` before each call, so
 * elapsed time comes only from those assignments. The tests read the results from the bot's fields
 * and stats, from the shared bot system (`linkFailures`, stalls, the search counter) and from the
 * player entity and client. The whole-phase tests follow the engine's frame order: advance time by
 * 50 ms, reset the per-frame search budget, build the frame, then run the phase.
 */
#include "game/bots/bot_move.hpp"

#include "game/bots/bot_walk_fixture.hpp"
#include "game/killcam/client_events.hpp"
#include "game/move/move_events.hpp"
#include "game/mp/mp_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::test::BotWalkFixture;
using tlm::test::corridorGraph;
using tlm::test::lineGraph;
using tlm::test::MapBuilder;

namespace bot_move_test {

namespace script = tlm::script;

// Fixture with a helper that runs the movement phase as a series of simulated 50 ms frames.
class BotMoveTest : public BotWalkFixture {
protected:
    // The walking phases after the weapon step, every 50 ms up to and including `until`;
    // the time the frame ended early, or -1.
    int64_t runMovePhases(MpBot& bot, int64_t until, bool engaged, std::array<float, 2> move = {}) {
        // Time advances before each phase, so starting from 0 with `until` 20050 the phases run at
        // 50, 100, …, 20050, which is 401 frames.
        while (world->levelTime < until) {
            world->levelTime += 50;
            // The per-frame path search budget is reset each simulated frame, as the frame loop
            // does, so every phase may start a search.
            world->botSystem->pathSearchesThisFrame = 0;
            BotMoveFrame frame = frameOf(bot, engaged);
            frame.move = move;
            // A false return means the phase ended the bot's frame early; the time of that frame
            // is reported to the caller.
            if (!mpBotMovePhase(*world, bot, frame)) return world->levelTime;
        }
        return -1;
    }
};

// `botMoveInput` turns a world-space move direction into forward/right axes relative to the yaw.
// The larger axis is scaled to 1 and a near-zero wish gives nothing. Worked case: {0.6, 0.8} at
// yaw 45 gives forward 0.99 and left 0.141, and scaling by 1/0.99 yields {1, -0.142857}.
TEST(BotMoveInputTest, AxesSeenFromTheYaw) {
    struct Case {
        std::array<float, 2> move;
        float yaw;
        std::array<float, 2> axes;
    };
    // World +y at yaw 0 is the bot's left, so it appears as a right axis of -1. {0.5, 0.5} is
    // scaled up to {1, -1}, and 0.00005 falls under the dead zone.
    const Case cases[] = {
        {{1, 0}, 0, {1, 0}},         {{1, 0}, 90, {0, 1}},       {{0, 1}, 0, {0, -1}},
        {{0.5f, 0.5f}, 0, {1, -1}},  {{-1, 0}, 180, {1, 0}},     {{0, 0}, 30, {0, 0}},
        {{0.00005f, 0}, 0, {0, 0}},  {{0.6f, 0.8f}, 45, {1, -0.142857f}},
    };
    for (const Case& c : cases) {
        const std::array<float, 2> axes = botMoveInput(c.move, c.yaw);
        // The tolerance covers the trigonometry of the yaw rotation.
        EXPECT_NEAR(axes[0], c.axes[0], 1e-4f) << c.move[0] << "," << c.move[1] << " yaw " << c.yaw;
        EXPECT_NEAR(axes[1], c.axes[1], 1e-4f) << c.move[0] << "," << c.move[1] << " yaw " << c.yaw;
    }
}

// Unstick checks run once a second while a move is wished and the bot has not progressed. The
// first check only jumps. The second jumps and starts a side step until 1200 ms later (3200). The
// third gives up the link to node 1, clears the path and resets the count, with a 600 ms hold
// (3600).
TEST_F(BotMoveTest, ABotAgainstAWallJumpsThenSideStepsThenGivesUpItsLink) {
    startWalk(floorMap());
    setGraph(lineGraph({{0, 0, 0}, {80, 0, 0}}));
    MpBot& bot = addBot(1, {20, 0, 0});
    bot.path = {0, 1};
    bot.pathIndex = 1;
    // Only the unstick step runs, so the origin never changes and every check sees no progress.
    auto check = [&](int64_t now) {
        world->levelTime = now;
        BotMoveFrame frame = frameOf(bot);
        frame.move = {1, 0};
        mpBotUnstick(*world, bot, frame);
        return frame;
    };
    // At 950 no check is due yet.
    BotMoveFrame frame = check(950);
    EXPECT_EQ(bot.stuck, 0);
    frame = check(1000);
    EXPECT_EQ(bot.stuck, 1);
    EXPECT_TRUE(frame.jumpWish);
    EXPECT_EQ(bot.unstickUntil, 0) << "the first check only jumps";

    // Seeding the combat random makes the side-step direction reproducible.
    world->combat.random.state = 12345;
    frame = check(2000);
    EXPECT_EQ(bot.stuck, 2);
    EXPECT_TRUE(frame.jumpWish);
    EXPECT_TRUE(bot.unstickToggle);
    EXPECT_EQ(bot.unstickUntil, 3200);
    // The side-step direction is a unit vector.
    EXPECT_NEAR(std::hypot(bot.unstickDir[0], bot.unstickDir[1]), 1.0f, 1e-5f);
    // The side step replaces the path's direction and crouches.
    frame = check(2500);
    EXPECT_EQ(frame.move, bot.unstickDir);
    EXPECT_EQ(mpBotMovementInput(*world, bot, frame).stanceRequest, Stance::Crouching);

    frame = check(3000);
    EXPECT_EQ(bot.stuck, 0);
    EXPECT_TRUE(frame.jumpWish);
    EXPECT_TRUE(bot.path.empty());
    EXPECT_EQ(world->botSystem->linkFailures.at(1), 1);
    EXPECT_FALSE(bot.unstickToggle);
    EXPECT_EQ(bot.unstickUntil, 3600);
}

// With the count at 2 and the toggle already set, this check gives up. Because the bot has not
// left the path's first node, there is no link to blame, so node 0 is marked bad and no link
// failure is recorded.
TEST_F(BotMoveTest, AStuckBotAtItsFirstNodeMarksItBad) {
    startWalk(floorMap());
    setGraph(lineGraph({{0, 0, 0}, {80, 0, 0}}));
    MpBot& bot = addBot(1, {20, 0, 0});
    bot.path = {0, 1};
    bot.stuck = 2;
    bot.unstickToggle = true;
    world->levelTime = 1000;
    BotMoveFrame frame = frameOf(bot);
    frame.move = {1, 0};
    mpBotUnstick(*world, bot, frame);
    EXPECT_EQ(bot.badNodes, std::vector<int32_t>{0});
    EXPECT_TRUE(bot.path.empty());
    EXPECT_TRUE(world->botSystem->linkFailures.empty());
}

// Three rules: moving away from `progressOrigin` (0 to 30 here) resets the count and moves the
// reference point; wishing no movement leaves the count alone; an engaged bot is never counted as
// stuck.
TEST_F(BotMoveTest, ProgressOrStandingStillIsNotStuck) {
    startWalk(floorMap());
    setGraph(lineGraph({{0, 0, 0}, {80, 0, 0}}));
    MpBot& bot = addBot(1, {0, 0, 0});
    bot.stuck = 1;
    world->levelTime = 1000;
    bot.ps.origin = {30, 0, 0};
    BotMoveFrame frame = frameOf(bot);
    frame.move = {1, 0};
    mpBotUnstick(*world, bot, frame);
    EXPECT_EQ(bot.stuck, 0);
    EXPECT_EQ(bot.progressOrigin, (Vec3{30, 0, 0}));
    bot.stuck = 1;
    world->levelTime = 2000;
    frame = frameOf(bot);
    mpBotUnstick(*world, bot, frame);
    EXPECT_EQ(bot.stuck, 1) << "no movement wished: neither stuck nor freed";
    world->levelTime = 3000;
    frame = frameOf(bot, true);
    frame.move = {1, 0};
    mpBotUnstick(*world, bot, frame);
    EXPECT_EQ(bot.stuck, 0) << "a fighting bot is never stuck";
}

// The graph's nodes lie 1000 units away, so no path forms. The watchdog first fires at 20050 and
// only marks the bot unreachable. The next fire must come more than 20 s later, so 40050 passes
// and 40100 ends the frame by killing the bot.
TEST_F(BotMoveTest, TheIsolatedBotKillsItselfAtTheSecondWatchdogCheck) {
    startWalk(floorMap());
    setGraph(lineGraph({{1000, 0, 0}, {1040, 0, 0}}));
    MpBot& bot = addBot(1, {0, 0, 0});
    EXPECT_EQ(runMovePhases(bot, 20050, false), -1);
    EXPECT_EQ(bot.stats[kStatWatchdogFires], 1);
    EXPECT_EQ(bot.unreachable, 1);
    EXPECT_EQ(runMovePhases(bot, 40050, false), -1) << "20 s after the first check is not yet over";
    // The suicide ends the frame early, so the helper reports that frame's time.
    EXPECT_EQ(runMovePhases(bot, 60000, false), 40100);
    EXPECT_EQ(bot.stats[kStatCutOffSuicides], 1);
    EXPECT_EQ(playerEntity(1).object->get("health").asInt(), 0);
    // The no-progress span covers both watchdog intervals.
    EXPECT_GE(bot.stats[kStatLongestNoProgressMs], 40000);
}

// A minute of engaged frames leaves every watchdog-related stat at zero and the bot alive.
TEST_F(BotMoveTest, AMinuteOfFightingInPlaceNeverWakesTheWatchdog) {
    startWalk(floorMap());
    setGraph(lineGraph({{1000, 0, 0}, {1040, 0, 0}}));
    MpBot& bot = addBot(1, {0, 0, 0});
    EXPECT_EQ(runMovePhases(bot, 60000, true), -1);
    EXPECT_EQ(bot.stats[kStatWatchdogFires], 0);
    EXPECT_EQ(bot.stats[kStatOffGraphRepaths], 0);
    EXPECT_EQ(bot.stats[kStatLongestNoProgressMs], 0);
    EXPECT_EQ(playerEntity(1).object->get("health").asInt(), 100);
}

// The path has run off its end (index 3 of 3). When the watchdog fires it finds node 0 only 10
// units away and reachable. It replaces the path with the single node, resets the index and sets
// the next search 3000 ms after the fire (20050 + 3000 = 23050).
TEST_F(BotMoveTest, TheWatchdogWandersOnAOneNodePath) {
    startWalk(floorMap());
    setGraph(lineGraph({{10, 0, 0}}));
    MpBot& bot = addBot(1, {0, 0, 0});
    bot.path = {0, 0, 0};
    bot.pathIndex = 3;
    EXPECT_EQ(runMovePhases(bot, 20050, false), -1);
    EXPECT_EQ(bot.stats[kStatWatchdogFires], 1);
    EXPECT_EQ(bot.unreachable, 0) << "a node near and in reach";
    EXPECT_EQ(bot.path, std::vector<int32_t>{0});
    EXPECT_EQ(bot.pathIndex, 0u);
    EXPECT_EQ(bot.repathTime, 23050);
}

// With `TLM_BOT_STUCKDBG` set, a firing watchdog writes one STUCK line to stderr. The line gives
// position, stance, ground state, velocity, move with two decimals, path index and length, enemy,
// visibility, objective and traversal flags, followed by nodes of the path.
TEST_F(BotMoveTest, TheStuckDebugLineDescribesTheBot) {
    startWalk(floorMap());
    setGraph(corridorGraph({0, 0, 0}, 6, 100.0f));
    MpBot& bot = addBot(1, {0, 0, 0});
    bot.path = {0, 1, 2, 3, 4, 5};
    bot.pathIndex = 2;
    // The last watch lies more than 20 s back, so this single call fires.
    bot.watchTime = -20001;
    bot.goalSet = true;  // an objective: no wander path afterwards
    // The variable is removed right after the capture so later tests run without the debug output.
    setenv("TLM_BOT_STUCKDBG", "1", 1);
    testing::internal::CaptureStderr();
    BotMoveFrame frame = frameOf(bot);
    frame.objective.valid = true;
    frame.move = {0.5f, -0.25f};
    EXPECT_TRUE(mpBotWatchdog(*world, bot, frame));
    const std::string text = testing::internal::GetCapturedStderr();
    unsetenv("TLM_BOT_STUCKDBG");
    // The listed nodes start one before the path index (node 1 for index 2) and stop after four.
    EXPECT_EQ(text,
              "STUCK bot 1 at 0 0 0 stance 0 ground 1 vel 0 0 0 move 0.50 -0.25 path 2/6 enemy -1 vis 0 obj 1 trav 0"
              " n(100 0 0) n(200 0 0) n(300 0 0) n(400 0 0)\n");
    // With a goal set, the watchdog leaves the bot without a wander path.
    EXPECT_TRUE(bot.path.empty());
}

// The bot stands 500 units from every node. After 3000 ms off the graph its path is dropped and
// counted. The drop restarts the timer, so 50 ms later a fresh path survives.
TEST_F(BotMoveTest, TheOffGraphCheckDropsThePathAfterThreeSeconds) {
    startWalk(floorMap());
    setGraph(lineGraph({{500, 0, 0}, {540, 0, 0}}));
    MpBot& bot = addBot(1, {0, 0, 0});
    // The path is restored on every check so each one can be seen dropping it.
    auto check = [&](int64_t now) {
        world->levelTime = now;
        bot.path = {0, 1};
        bot.pathIndex = 0;
        BotMoveFrame frame = frameOf(bot);
        mpBotOffGraphCheck(*world, bot, frame);
    };
    check(2999);
    EXPECT_FALSE(bot.path.empty());
    check(3000);
    EXPECT_TRUE(bot.path.empty());
    EXPECT_EQ(bot.stats[kStatOffGraphRepaths], 1);
    check(3050);
    EXPECT_FALSE(bot.path.empty());
    // Near a node the timer follows; an unreachable mark clears within 24 of one.
    bot.ps.origin = {510, 0, 0};
    bot.unreachable = 1;
    check(9000);
    EXPECT_EQ(bot.onGraphTime, 9000);
    EXPECT_EQ(bot.unreachable, 0);
}

// A stall is recorded only when it lasts more than 1000 ms. Ending a stall always clears
// `stallStart`, whether or not it was stored.
TEST_F(BotMoveTest, StallsOverOneSecondAreRecorded) {
    startWalk(floorMap());
    struct Case {
        int64_t duration;
        bool recorded;
    };
    // Each case uses a fresh bot, but the stall list in the world is shared, so the count is
    // compared with its size before the end call.
    for (const Case c : {Case{1000, false}, Case{1001, true}}) {
        MpBot bot;
        bot.client = 1;
        bot.ps.origin = {5, 6, 7};
        world->levelTime = 100;
        // The start call's moved distance (1.5) is what the record keeps. The end call passes 0.
        mpBotMeasureStall(*world, bot, true, 1.5f, {1, 0});
        world->levelTime = 100 + c.duration;
        const size_t before = mpBotStalls(*world).size();
        mpBotMeasureStall(*world, bot, false, 0.0f, {1, 0});
        ASSERT_EQ(mpBotStalls(*world).size(), before + (c.recorded ? 1 : 0)) << c.duration;
        EXPECT_EQ(bot.stallStart, -1);
        if (!c.recorded) continue;
        const BotStall& s = mpBotStalls(*world).back();
        EXPECT_EQ(s.client, 1);
        EXPECT_EQ(s.durationMs, 1001);
        EXPECT_EQ(s.origin, (Vec3{5, 6, 7}));
        EXPECT_FLOAT_EQ(s.moved, 1.5f);
    }
    EXPECT_EQ(mpBotWalkMs(*world), 100);
}

// After a second of stalling, the stall is analysed: the link it lies on, the distance from the
// link's start and whether something blocks the way ahead. Nearness to another player is judged
// when the stall ends. The wall at x 40–56 stands in front of the bot walking +x.
TEST_F(BotMoveTest, AStallIsAnalysedAfterOneSecond) {
    MapBuilder map = floorMap();
    map.box({40, -64, 0}, {56, 64, 128});
    startWalk(std::move(map));
    setGraph(lineGraph({{0, 0, 0}, {80, 0, 0}}));
    nav().links[0][0].kind = kNavClimb;
    MpBot& bot = addBot(1, {20, 0, 0});
    Entity& near = occupy(2, "playing");
    near.object->set("origin", script::Value(Vec3{20, 40, 0}));
    bot.path = {0, 1};
    bot.pathIndex = 1;
    // Three stalled calls 500 ms apart. The one at 1000 reaches the one-second mark and runs the
    // analysis.
    for (int64_t t : {0, 500, 1000}) {
        world->levelTime = t;
        mpBotMeasureStall(*world, bot, true, 0.5f, {1, 0});
    }
    EXPECT_TRUE(bot.stall.analysed);
    EXPECT_EQ(bot.stall.fromNode, 0);
    EXPECT_EQ(bot.stall.toNode, 1);
    EXPECT_FLOAT_EQ(bot.stall.fromDist, 20.0f);
    EXPECT_EQ(bot.stall.linkKind, kNavClimb);
    EXPECT_TRUE(bot.stall.blocked);
    // Moving more than 48 away ends it and starts the next.
    world->levelTime = 1500;
    // Moving from (20, 0) to (20, -60) is 60 units, more than 48, so the stall ends and a new one
    // starts at this call.
    bot.ps.origin = {20, -60, 0};
    mpBotMeasureStall(*world, bot, true, 60.0f, {0, -1});
    ASSERT_EQ(mpBotStalls(*world).size(), 1u);
    const BotStall& s = mpBotStalls(*world).back();
    EXPECT_EQ(s.durationMs, 1500);
    // The three earlier calls each moved 0.5, which adds up to 1.5. The 60 of this call belongs to
    // the next stall.
    EXPECT_FLOAT_EQ(s.moved, 1.5f);
    EXPECT_FALSE(s.nearPlayer) << "the other player is 100 units away when it ends";
    EXPECT_TRUE(s.analysed);
    EXPECT_EQ(bot.stallStart, 1500);
    EXPECT_FALSE(bot.stall.analysed);
    EXPECT_FLOAT_EQ(bot.stallMoved, 60.0f);
    // The second stall, started at 1500, is analysed at 2600 and ended by the non-stalled call at
    // 3000, 1500 ms long. Moving -y, nothing blocks it.
    for (int64_t t : {2600, 3000}) {
        world->levelTime = t;
        mpBotMeasureStall(*world, bot, t == 2600, 0.0f, {0, -1});
    }
    EXPECT_FALSE(mpBotStalls(*world).back().blocked) << "nothing ahead of the second";
    EXPECT_TRUE(mpBotStalls(*world).back().analysed);
    // The other player moves 30 units from the bot, so the third stall ends near it.
    near.object->set("origin", script::Value(Vec3{20, -30, 0}));
    for (int64_t t : {4000, 5100}) {
        world->levelTime = t;
        mpBotMeasureStall(*world, bot, t == 4000, 0.0f, {0, -1});
    }
    EXPECT_TRUE(mpBotStalls(*world).back().nearPlayer);
}

// The list is filled to one below `kMaxBotStalls`. The first 2000 ms stall fills it and the second
// is discarded.
TEST_F(BotMoveTest, NoStallIsStoredPastTheCap) {
    startWalk(floorMap());
    MpBot& bot = addBot(1, {0, 0, 0});
    world->botSystem->stalls.resize(kMaxBotStalls - 1);
    for (size_t expected : {kMaxBotStalls, kMaxBotStalls}) {
        world->levelTime += 100;
        mpBotMeasureStall(*world, bot, true, 0.0f, {1, 0});
        world->levelTime += 2000;
        mpBotMeasureStall(*world, bot, false, 0.0f, {1, 0});
        EXPECT_EQ(mpBotStalls(*world).size(), expected);
    }
}

// The player state keeps the last four events in a ring indexed by sequence % 4, so with the
// sequence at 10 only 6 to 9 remain. Sequence 9 is a step event and is not forwarded, so the
// client's event ring receives three.
TEST_F(BotMoveTest, MovementEventsOlderThanFourAreSkipped) {
    startWalk(floorMap());
    MpBot& bot = addBot(1, {0, 0, 0});
    bot.ps.eventSequence = 10;
    for (uint32_t seq = 6; seq < 10; ++seq) bot.ps.events[seq % 4] = kEventProneAimCancelled;
    bot.ps.events[1] = kEventStep;  // sequence 9 stays in the player's own state
    bot.lastEvent = 0;
    world->levelTime = 50;
    BotMoveFrame frame = frameOf(bot);
    // The movement input comes from the same frame, as the move phase pairs them.
    mpBotMoveStep(*world, bot, frame, mpBotMovementInput(*world, bot, frame));
    ASSERT_EQ(bot.ps.eventSequence, 10u) << "standing still adds no event";
    EXPECT_EQ(bot.lastEvent, 10);
    const MpEventRing* ring = mpClientEvents(*world, 1);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->sequence, 3u) << "sequences 6, 7 and 8";
    // Nothing new: nothing more is sent.
    mpBotMoveStep(*world, bot, frame, mpBotMovementInput(*world, bot, frame));
    EXPECT_EQ(ring->sequence, 3u);
}

// Ten 50 ms steps facing +y with a forward wish. A queued knockback along x is applied once and
// removed. Afterwards origin, angles and velocity are written to the player entity, and the
// client's animation input is filled from the step.
TEST_F(BotMoveTest, TheMovementStepWritesBackToTheEntityAndTheClient) {
    startWalk(floorMap());
    MpBot& bot = addBot(1, {0, 0, 0});
    bot.yaw = 90.0f;
    client(1).knockbacks.push_back({200, {1, 0, 0}, false, false});
    for (int i = 0; i < 10; ++i) {
        world->levelTime += 50;
        BotMoveFrame frame = frameOf(bot);
        frame.move = {0, 1};
        mpBotMoveStep(*world, bot, frame, mpBotMovementInput(*world, bot, frame));
    }
    Entity& player = playerEntity(1);
    EXPECT_GT(bot.ps.origin[1], 50.0f);
    EXPECT_GT(bot.ps.origin[0], 1.0f) << "the knockback pushed it along x";
    EXPECT_TRUE(client(1).knockbacks.empty());
    EXPECT_EQ(player.object->get("origin").asVector(), bot.ps.origin);
    // The entity's angles carry only the yaw, as (0, yaw, 0).
    EXPECT_EQ(player.object->get("angles").asVector(), (Vec3{0, 90, 0}));
    EXPECT_EQ(player.velocity, bot.ps.velocity);
    const MpAnimInput& anim = client(1).animInput;
    EXPECT_TRUE(anim.valid);
    EXPECT_FLOAT_EQ(anim.movement.forward, 1.0f);
    EXPECT_NEAR(anim.movement.right, 0.0f, 1e-5f);
    // The animation speed is the horizontal speed of the velocity.
    EXPECT_NEAR(anim.movement.speed, std::hypot(bot.ps.velocity[0], bot.ps.velocity[1]), 1e-3f);
    EXPECT_EQ(anim.movement.viewHeight, 60);
    // The ten 50 ms steps count as at least 500 ms of walking.
    EXPECT_GE(mpBotWalkMs(*world), 500);
}

// A jump wish presses jump for one frame and is consumed. If the bot jumped on the frame before,
// the press is skipped and the wish is put back for the next frame. No jump happens while
// crouching, and a crouch wish requests the crouching stance.
TEST_F(BotMoveTest, JumpsArePressedOnceAndWishesCarryOver) {
    startWalk(floorMap());
    MpBot& bot = addBot(1, {0, 0, 0});
    BotMoveFrame frame = frameOf(bot);
    frame.jumpWish = true;
    EXPECT_TRUE(mpBotMovementInput(*world, bot, frame).jump);
    EXPECT_TRUE(bot.jumped);
    EXPECT_FALSE(bot.jumpWish);
    // Jumped the frame before: not pressed, wished again for the next frame.
    EXPECT_FALSE(mpBotMovementInput(*world, bot, frame).jump);
    EXPECT_FALSE(bot.jumped);
    EXPECT_TRUE(bot.jumpWish);
    // Never while crouching.
    bot.jumpWish = false;
    frame.stance = 1;
    EXPECT_FALSE(mpBotMovementInput(*world, bot, frame).jump);
    frame.stance = 0;
    frame.crouchWish = true;
    frame.jumpWish = false;
    const PlayerInput input = mpBotMovementInput(*world, bot, frame);
    EXPECT_EQ(input.stanceRequest, Stance::Crouching);
}

// While a link is under way, its kind and yaw drive the input: a forward push, a jump on the
// link's first frame, a standing stance and no aim-down-sights. The view turns at the skill's
// rate. Worked case: yaw goes from 10 toward 90 by 7, giving 17, and pitch goes from 0 to -7.
TEST_F(BotMoveTest, ALinkUnderWayDrivesTheInputAndTurnsTheView) {
    startWalk(floorMap());
    MpBot& bot = addBot(1, {0, 0, 0});
    bot.skill = 0;  // turns 7 degrees a frame
    bot.traverseStart = 50;
    world->levelTime = 50;
    BotMoveFrame frame = frameOf(bot);
    frame.onLink = true;
    frame.link = {1, 100.0f, kNavJump, 90.0f};
    frame.stance = 1;
    frame.adsWanted = true;
    frame.startYaw = 10.0f;
    frame.startPitch = 0.0f;
    const PlayerInput input = mpBotMovementInput(*world, bot, frame);
    EXPECT_TRUE(input.jump) << "a jump link starts with a jump";
    EXPECT_FLOAT_EQ(input.forward, 1.0f);
    EXPECT_FLOAT_EQ(bot.yaw, 17.0f);
    EXPECT_FLOAT_EQ(bot.pitch, -7.0f);
    EXPECT_FLOAT_EQ(input.yaw, 17.0f);
    EXPECT_EQ(input.stanceRequest, Stance::Standing);
    EXPECT_FALSE(input.adsButton);
    EXPECT_TRUE(bot.jumped);
}

// The nodes lead around a wall at x 300–316. The yaw is turned to the heading each frame so the
// move wish points forward. Reaching the goal takes well under 200 frames, with the 400-frame cap
// only guarding the loop.
TEST_F(BotMoveTest, ABotWalksItsPathToTheGoal) {
    MapBuilder map = floorMap();
    map.box({300, -200, 0}, {316, 100, 128});  // a wall to walk around
    startWalk(std::move(map));
    std::vector<Vec3> nodes;
    for (float x = 0; x <= 240; x += 48) nodes.push_back({x, 0, 0});
    nodes.push_back({260, 160, 0});
    nodes.push_back({360, 160, 0});
    nodes.push_back({420, 60, 0});
    nodes.push_back({480, 0, 0});
    setGraph(lineGraph(nodes));
    MpBot& bot = addBot(1, {0, 0, 0});
    bot.goalSet = true;
    bot.goalOrigin = {480, 0, 0};
    int frames = 0;
    while (!bot.goalReached && frames < 400) {
        world->levelTime += 50;
        world->botSystem->pathSearchesThisFrame = 0;
        BotMoveFrame frame = frameOf(bot);
        mpBotPathPhase(*world, bot, frame);
        // `frame.move` is a world-space direction, and `atan2` in degrees gives the yaw that faces
        // it.
        bot.yaw = std::atan2(frame.move[1], frame.move[0]) / kDegToRad;
        ASSERT_TRUE(mpBotMovePhase(*world, bot, frame));
        ++frames;
    }
    EXPECT_TRUE(bot.goalReached) << mpBotDescribe(*world, 1);
    EXPECT_LT(frames, 200);
    EXPECT_EQ(bot.stats[kStatWatchdogFires], 0);
    EXPECT_LT(distance(bot.ps.origin, {480, 0, 0}), 64.0f);
}

}  // namespace bot_move_test
