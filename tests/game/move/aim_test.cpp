/*
 * Drives the aiming parts of the player move code: lean, aiming down the sights, breath holding
 * and hip spread. Mover runs a number of moves of one input on a state inside a room map,
 * optionally with a frame time. Single-step cases call updateAds, breathOnFire, updateAimSpread
 * and the spread helpers on a bare PlayerState.
 */
#include "game/move/move_internal.hpp"
#include "move_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tlm::game;
using tlm::test::MapBuilder;
using tlm::test::Mover;
using tlm::test::roomMap;
using tlm::test::kOnFloor;
using tlm::test::makeProne;

namespace {

PlayerInput leanInput(bool left, bool right) {
    PlayerInput in;
    in.leanLeft = left;
    in.leanRight = right;
    return in;
}

// Presses and allows ADS, with a weapon state for the cases that depend on it.
PlayerInput aimInput(int32_t weaponState = 0) {
    PlayerInput in;
    in.adsButton = true;
    in.adsAllowed = true;
    in.weaponState = weaponState;
    return in;
}

}  // namespace

TEST(Lean, TakesTheTimesOfTheLeanAndTheReturn) {
    Mover m(roomMap(), kOnFloor);
    m.run({}, 1);
    // 35 ms moves: 0.05 out and 0.0625 back per move.
    m.run(leanInput(false, true), 9, 0.035f);
    // Nine moves reach 0.45, just short of the 0.5 limit that the tenth move reaches.
    EXPECT_LT(m.state.leanFraction, 0.49f);
    m.run(leanInput(false, true), 1, 0.035f);
    EXPECT_FLOAT_EQ(m.state.leanFraction, 0.5f);
    m.run({}, 7, 0.035f);
    // Returning at 0.0625 a move gives 0.5 - 7 × 0.0625 = 0.0625, and the eighth move lands on 0.
    EXPECT_FLOAT_EQ(m.state.leanFraction, 0.0625f);
    m.run({}, 1, 0.035f);
    EXPECT_EQ(m.state.leanFraction, 0.0f);
    // Leaning left is negative; at the default move length, 20 moves reach the -0.5 limit.
    m.run(leanInput(true, false), 20);
    EXPECT_FLOAT_EQ(m.state.leanFraction, -0.5f);
    m.run(leanInput(true, true), 20);  // both: no lean
    EXPECT_EQ(m.state.leanFraction, 0.0f);
}

// Standing leans to 0.5 and prone only to 0.25. noLean, frozen, or starting 400 units above the
// floor keeps the lean at 0.
TEST(Lean, WhenAllowed) {
    struct Case {
        const char* what;
        float height;
        bool noLean;
        bool frozen;
        bool prone;
        float fraction;
    };
    const Case cases[] = {{"standing", 0, false, false, false, 0.5f},
                          {"prone", 0, false, false, true, 0.25f},
                          {"not allowed", 0, true, false, false, 0},
                          {"frozen", 0, false, true, false, 0},
                          {"in the air", 400, false, false, false, 0}};
    for (const Case& c : cases) {
        Mover m(roomMap(), {0, 0, 0.125f + c.height});
        m.params.proneChecks = false;
        PlayerInput in = leanInput(false, true);
        in.noLean = c.noLean;
        in.frozen = c.frozen;
        if (c.prone) {
            makeProne(m.state);
            in.stanceRequest = Stance::Prone;
        }
        m.run(in, 8);
        EXPECT_FLOAT_EQ(m.state.leanFraction, c.fraction) << c.what;
    }
}

// The box on the right stops the right lean between 0.2 and 0.4, while the open left side still
// reaches -0.5.
TEST(Lean, WallLimitsTheLean) {
    MapBuilder map = roomMap();
    map.box({-100, -60, 0}, {100, -16, 128});  // just right of a player looking along +x
    Mover m(map, kOnFloor);
    m.run(leanInput(false, true), 10);
    EXPECT_GT(m.state.leanFraction, 0.2f);
    EXPECT_LT(m.state.leanFraction, 0.4f);
    m.run(leanInput(true, false), 20);  // nothing on the left
    EXPECT_FLOAT_EQ(m.state.leanFraction, -0.5f);
}

// A full lean of 0.5 moves 15 units sideways with a 12 degree roll, split as 15 cos(roll) along
// the side and -15 sin(roll) in height. A lean of 0.25 moves 8.75 units with 7 degrees. Yaw 90
// with a right lean points along +x, and yaw 0 with a left lean along +y.
TEST(Lean, Offset) {
    EXPECT_EQ(leanOffset(0, 90), (Vec3{0, 0, 0}));
    const float roll = 12.0f * 3.14159265f / 180.0f;
    struct Case {
        float fraction, yaw;
        Vec3 offset;
    };
    const Case cases[] = {{0.5f, 90, {15 * std::cos(roll), 0, -15 * std::sin(roll)}},
                          {-0.5f, 0, {0, 15 * std::cos(roll), -15 * std::sin(roll)}},
                          {0.25f, 180, {0, 8.75f * std::cos(7 * 3.14159265f / 180), -8.75f * std::sin(7 * 3.14159265f / 180)}}};
    for (const Case& c : cases) {
        const Vec3 v = leanOffset(c.fraction, c.yaw);
        EXPECT_NEAR(v[0], c.offset[0], 1e-4f) << c.fraction << " " << c.yaw;
        EXPECT_NEAR(v[1], c.offset[1], 1e-4f) << c.fraction << " " << c.yaw;
        EXPECT_NEAR(v[2], c.offset[2], 1e-4f) << c.fraction << " " << c.yaw;
    }
}

// Stance 2 is prone. Standing aims and stays slow, except with weapon state 7. Prone latches on
// the first press even while moving, and stays latched when held and still, but a held button
// while moving does not aim. In every case adsHeld ends equal to the button.
TEST(Aim, DownTheSights) {
    struct Case {
        const char* what;
        int32_t stance;
        bool held;
        float forward;
        PlayerInput input;
        bool active, slow, latch;
    };
    PlayerInput notAllowed = aimInput();
    notAllowed.adsAllowed = false;
    const Case cases[] = {
        {"standing", 0, false, 0, aimInput(0), true, true, false},
        {"standing, weapon state 7", 0, false, 0, aimInput(7), true, false, false},
        {"not allowed", 0, false, 0, notAllowed, false, false, false},
        {"prone, first press", 2, false, 1, aimInput(), true, false, true},
        {"prone, held and still", 2, true, 0, aimInput(), true, false, true},
        {"prone, held and moving", 2, true, 1, aimInput(), false, false, false},
    };
    for (const Case& c : cases) {
        PlayerState s;
        s.stance = Stance(c.stance);
        s.adsHeld = c.held;
        // adsSlow starts true so that the cases which clear it show.
        s.adsSlow = true;
        pmove::updateAds(s, c.input, c.forward, 0);
        EXPECT_EQ(s.adsActive, c.active) << c.what;
        EXPECT_EQ(s.adsSlow, c.slow) << c.what;
        EXPECT_EQ(s.proneAdsLatch, c.latch) << c.what;
        EXPECT_EQ(s.adsHeld, c.input.adsButton) << c.what;
    }
}

// Crawling forward while latched in prone aim drops the latch and raises one event, 149, stored at
// eventSequence & 3 in a four-slot ring.
TEST(Aim, MovingProneCancelsAimingAndAimingHoldsStill) {
    Mover m(roomMap(), kOnFloor);
    m.params.proneChecks = false;
    m.state.stance = Stance::Prone;
    m.state.targetViewHeight = 11;
    PlayerInput aim = aimInput();
    aim.stanceRequest = Stance::Prone;
    m.run(aim, 2);
    ASSERT_TRUE(m.state.proneAdsLatch);
    ASSERT_TRUE(m.state.adsActive);
    PlayerInput crawl = aim;
    crawl.forward = 1;
    const uint32_t events = m.state.eventSequence;
    m.run(crawl, 1);
    EXPECT_EQ(m.state.eventSequence, events + 1);
    EXPECT_EQ(m.state.events[events & 3], 149);
    EXPECT_FALSE(m.state.proneAdsLatch);
    // A weapon in state 3 keeps the aim, and the latched player does not move.
    Mover k(roomMap(), kOnFloor);
    k.params.proneChecks = false;
    k.state.stance = Stance::Prone;
    k.state.targetViewHeight = 11;
    aim.weaponState = 3;
    k.run(aim, 2);
    crawl.weaponState = 3;
    k.run(crawl, 5);
    EXPECT_TRUE(k.state.proneAdsLatch);
    // Zero velocity after five crawl moves shows that the latch holds the player still.
    EXPECT_EQ(k.state.velocity, (Vec3{0, 0, 0}));
}

// Each move is 50 ms, and while holding, the timer counts held time: 90 moves reach 4500. The 91st
// move ends holding and sets the timer to 5500, after which it falls 50 a move, to 5000, then 50,
// then 0. Holding begins again only once the timer is at 0. breathScale is near 0 while holding
// fully aimed and jumps above 3.8 after the hold ends.
TEST(Breath, HoldsForTheHoldTimeThenRecovers) {
    Mover m(roomMap(), kOnFloor);
    PlayerInput in;
    in.adsFraction = 1;
    in.breathAllowed = true;
    in.breathButton = true;
    for (int i = 1; i <= 90; ++i) {
        m.run(in, 1);
        ASSERT_TRUE(m.state.holdingBreath) << i;
        ASSERT_EQ(m.state.breathTimer, 50 * i);
    }
    EXPECT_NEAR(m.state.breathScale, 0.0f, 1e-3f);  // fully aimed and holding: no sway
    m.run(in, 1);
    EXPECT_FALSE(m.state.holdingBreath);
    EXPECT_EQ(m.state.breathTimer, 5500);
    m.run(in, 10);
    EXPECT_EQ(m.state.breathTimer, 5000);
    EXPECT_GT(m.state.breathScale, 3.8f);
    m.run(in, 99);
    EXPECT_EQ(m.state.breathTimer, 50);
    EXPECT_GT(m.state.breathScale, 1.0f);
    EXPECT_LT(m.state.breathScale, 1.2f);  // it follows the target at 6 per second
    m.run(in, 1);
    EXPECT_FALSE(m.state.holdingBreath);
    EXPECT_EQ(m.state.breathTimer, 0);
    m.run(in, 1);  // recovered: holding starts again
    EXPECT_TRUE(m.state.holdingBreath);
    EXPECT_EQ(m.state.breathTimer, 50);
}

// With a hold time of 0, a held breath ends at once, the timer drops to 0 and breathScale is 1.
// Aiming only halfway also ends holding, but the timer just falls by one move, from 300 to 250.
TEST(Breath, WithoutHoldTimeOrAim) {
    Mover m(roomMap(), kOnFloor);
    m.params.breath.holdTime = 0;
    m.state.breathTimer = 300;
    m.state.holdingBreath = true;
    PlayerInput in;
    in.adsFraction = 1;
    in.breathAllowed = true;
    in.breathButton = true;
    m.run(in, 1);
    EXPECT_FALSE(m.state.holdingBreath);
    EXPECT_EQ(m.state.breathTimer, 0);
    EXPECT_EQ(m.state.breathScale, 1.0f);

    Mover h(roomMap(), kOnFloor);
    h.state.breathTimer = 300;
    h.state.holdingBreath = true;
    in.adsFraction = 0.5f;  // not fully aimed
    h.run(in, 1);
    EXPECT_FALSE(h.state.holdingBreath);
    EXPECT_EQ(h.state.breathTimer, 250);
}

// A shot while holding, fully aimed and allowed, ends the hold and adds 500 to the timer, up to
// 4500. So 1000 becomes 1500 and 4400 becomes 4500, while 5000, already above the cap, is left
// alone. Below full aim, or when not allowed, nothing changes.
TEST(Breath, ShotsUseBreath) {
    const BreathParams breath{4.5f, 1.0f, 0.5f, 4.5f};
    struct Case {
        int32_t timer;
        float ads;
        bool allowed;
        int32_t after;
        bool holding;
    };
    const Case cases[] = {{1000, 1, true, 1500, false},
                          {4400, 1, true, 4500, false},
                          {5000, 1, true, 5000, false},
                          {1000, 0.9f, true, 1000, true},
                          {1000, 1, false, 1000, true}};
    for (const Case& c : cases) {
        PlayerState s;
        s.breathTimer = c.timer;
        s.holdingBreath = true;
        breathOnFire(s, breath, c.ads, c.allowed);
        EXPECT_EQ(s.breathTimer, c.after) << c.timer << " " << c.ads;
        EXPECT_EQ(s.holdingBreath, c.holding) << c.timer << " " << c.ads;
    }
}

// The range is set at heights 60, 40 and 11 and blends linearly between them. 25.5 is halfway from
// 11 to 40, giving min 2 and max 7. 50 is halfway from 40 to 60, giving 2.5 and 9.
TEST(Spread, RangeByViewHeight) {
    const HipSpread spread{2, 3, 1, 10, 8, 6, 1, 0.1f};
    struct Case {
        float height, min, max;
    };
    const Case cases[] = {{60, 2, 10}, {40, 3, 8}, {11, 1, 6}, {25.5f, 2, 7}, {50, 2.5f, 9}};
    for (const Case& c : cases) {
        const SpreadRange r = hipSpreadRange(spread, c.height);
        EXPECT_FLOAT_EQ(r.min, c.min) << c.height;
        EXPECT_FLOAT_EQ(r.max, c.max) << c.height;
    }
    // At height 60, aimSpread 255 picks the max and 0 the min. Fully aimed, 127.5 gives 5.25, and
    // at height 11 an aimSpread of 0 gives 0.5.
    EXPECT_FLOAT_EQ(fireSpreadDegrees(spread, 60, 255, 0, 0.5f), 10);
    EXPECT_FLOAT_EQ(fireSpreadDegrees(spread, 60, 0, 0, 0.5f), 2);
    EXPECT_FLOAT_EQ(fireSpreadDegrees(spread, 60, 127.5f, 1, 0.5f), 5.25f);
    EXPECT_FLOAT_EQ(fireSpreadDegrees(spread, 11, 0, 1, 0.5f), 0.5f);

    PlayerState s;
    s.aimSpread = 100;
    addFireSpread(s, spread, 0);
    // Unaimed, a shot adds 25.5, that is 0.1 × 255.
    EXPECT_FLOAT_EQ(s.aimSpread, 125.5f);
    addFireSpread(s, spread, 1);  // fully aimed: no growth
    EXPECT_FLOAT_EQ(s.aimSpread, 125.5f);
    s.aimSpread = 250;
    addFireSpread(s, spread, 0.5f);
    // Growth stops at 255 even when the weapon is partly aimed.
    EXPECT_FLOAT_EQ(s.aimSpread, 255);
}

// Each case starts at 100 and runs one 0.05 s step, with changes written in units of 255. Standing
// decays by 2 × 0.05 × 255 = 25.5, and crouched and prone scale that by 0.5 and 0.2. In the air it
// grows by (0.128 - 0.05) × 255. A 10 degree turn exactly cancels the decay unless fully aimed.
// Moving at speed 100 grows by (0.15 - 0.1) × 255, while speed 10 only decays.
TEST(Spread, DecaysAndGrowsEachStep) {
    struct Case {
        const char* what;
        bool onGround;
        int32_t stance;
        float pitchTurn;
        float forward;
        float speed;
        float ads;
        float change;  // of aimSpread
    };
    const Case cases[] = {
        {"standing still", true, 0, 0, 0, 0, 0, -25.5f},
        {"crouched", true, 1, 0, 0, 0, 0, -12.75f},
        {"prone", true, 2, 0, 0, 0, 0, -5.1f},
        {"in the air", false, 0, 0, 0, 0, 0, (0.128f - 0.05f) * 255},
        {"turning 10 degrees", true, 0, 10, 0, 0, 0, 0},
        {"turning while fully aimed", true, 0, 10, 0, 0, 1, -25.5f},
        {"moving fast", true, 0, 0, 1, 100, 0, (0.15f - 0.1f) * 255},
        {"moving slowly", true, 0, 0, 1, 10, 0, -25.5f},
    };
    MoveParams params = multiplayerMoveParams();
    params.hipSpreadDecayRate = 2;
    params.hipSpreadDuckedDecay = 0.5f;
    params.hipSpreadProneDecay = 0.2f;
    params.hipSpreadTurnAdd = 1;
    params.hipSpreadMoveAdd = 3;
    for (const Case& c : cases) {
        PlayerState s;
        s.aimSpread = 100;
        s.onGround = c.onGround;
        s.stance = Stance(c.stance);
        s.turnSpreadValid = true;
        s.lastPitch = 355;
        s.velocity = {c.speed, 0, 0};
        PlayerInput in;
        in.pitch = 355 + c.pitchTurn;
        in.adsFraction = c.ads;
        pmove::Pml pml;
        pml.frametime = 0.05f;
        pmove::updateAimSpread(s, in, pml, params, c.forward, 0);
        EXPECT_NEAR(s.aimSpread, 100 + c.change, 1e-3f) << c.what;
    }
}
