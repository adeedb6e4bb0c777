/*
 * Checks climbing: attaching to a ladder, climbing up and down with the view, holding still, and
 * jumping off. The ladder is a box in the room map whose material carries the ladder flag and a
 * metal surface type. Each test runs Mover moves, then checks onLadder, ladderNormal, velocity and
 * the events the moves produced.
 */
#include "move_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tlm::game;
using tlm::test::MapBuilder;
using tlm::test::Mover;
using tlm::test::roomMap;
using tlm::test::hasEvent;
using tlm::test::walkInput;

namespace {

// kLadder is the surface flag that makes a face climbable; kMetal puts type 5 in the bits from 20
// up, matching the climb sound event 1 + 5 checked below.
constexpr uint32_t kLadder = 0x8;
constexpr uint32_t kMetal = 5u << 20;

// A ladder face at x = 20 facing -x, 300 high.
MapBuilder ladderMap(uint32_t surface = kLadder | kMetal) {
    // Passing a surface without kLadder gives a plain wall of the same shape; the box spans x 20
    // to 40 and rises 300 from the floor.
    MapBuilder map = roomMap();
    const int mat = map.material("ladder", 1, surface);
    map.box({20, -32, 0}, {40, 32, 300}, mat);
    return map;
}

// Right against the ladder.
constexpr Vec3 kAtLadder = {4.875f, 0, 0.125f};

}  // namespace

// Only walking into the ladder from a distance attaches; each other case removes one condition:
// input toward it, the ladder flag, time since the jump, stance or no landing slowdown.
TEST(Ladder, Attaching) {
    struct Case {
        const char* what;
        Vec3 start;
        float forward;
        uint32_t surface;
        int32_t stance;
        int64_t sinceJump;
        bool slowdown;
        bool attaches;
    };
    const Case cases[] = {
        {"walking into it", {-100, 0, 0.125f}, 1, kLadder, 0, 100000, false, true},
        {"standing at it without input", kAtLadder, 0, kLadder, 0, 100000, false, false},
        {"backing away", kAtLadder, -1, kLadder, 0, 100000, false, false},
        {"a plain wall", kAtLadder, 1, kMetal, 0, 100000, false, false},
        {"just jumped", kAtLadder, 1, kLadder, 0, 100, false, false},
        {"prone", kAtLadder, 1, kLadder, 2, 100000, false, false},
        {"landing slowdown", kAtLadder, 1, kLadder, 0, 100000, true, false},
    };
    for (const Case& c : cases) {
        Mover m(ladderMap(c.surface), c.start);
        m.params.proneChecks = false;
        m.state.stance = Stance(c.stance);
        m.state.targetViewHeight = c.stance == 2 ? 11 : 60;
        m.state.commandTime = 1000000;
        // With commandTime at one million, jumpTime can be set 100 ms back (a recent jump) or
        // 100000 back without going below zero.
        m.state.jumpTime = m.state.commandTime - c.sinceJump;
        if (c.slowdown) {
            // A running pmTime with landingSlowdown marks the slowdown after a landing.
            m.state.pmTime = 2000;
            m.state.landingSlowdown = true;
        }
        PlayerInput in = walkInput(c.forward);
        in.stanceRequest = Stance(c.stance);
        bool attached = false;
        for (int i = 0; i < 40 && !attached; ++i) {
            m.run(in, 1);
            attached = m.state.onLadder;
            // Cases that start at the ladder get exactly two moves, so standing there without
            // input cannot attach by chance later.
            if (c.start[0] == kAtLadder[0] && i == 1) break;
        }
        EXPECT_EQ(attached, c.attaches) << c.what;
        if (attached) {
            // The ladder face looks toward -x, back at the player, so its normal is -1 on x.
            EXPECT_FLOAT_EQ(m.state.ladderNormal[0], -1.0f) << c.what;
        }
    }
}

TEST(Ladder, ClimbsUpAndDownWithTheView) {
    Mover m(ladderMap(), kAtLadder);
    // Two moves attach the player before the climb is measured.
    m.run(walkInput(1), 2);
    ASSERT_TRUE(m.state.onLadder);
    m.run(walkInput(1), 40);
    EXPECT_TRUE(m.state.onLadder);
    EXPECT_GT(m.state.origin[2], 80.0f);
    EXPECT_NEAR(m.state.velocity[2], 59.375f, 0.5f);  // 0.625 x 190 x 0.5
    // The climb stays against the ladder and does not drift along x.
    EXPECT_NEAR(m.state.origin[0], kAtLadder[0], 0.5f);
    EXPECT_TRUE(hasEvent(m.state, 1 + 5)) << "climbing sound of the metal surface";
    const float high = m.state.origin[2];

    PlayerInput down = walkInput(1);
    down.pitch = 60;  // looking down climbs down
    m.run(down, 10);
    EXPECT_LT(m.state.origin[2], high - 20.0f);
    EXPECT_LT(m.state.velocity[2], -50.0f);
    EXPECT_TRUE(m.state.onLadder);

    // Letting go of the input stops the climb and keeps the player on the ladder.
    m.run({}, 10);
    EXPECT_TRUE(m.state.onLadder);
    EXPECT_NEAR(m.state.velocity[2], 0.0f, 1e-3f);
    const float hold = m.state.origin[2];
    m.run({}, 10);
    // Two rounds of ten idle moves show the stop holds: no upward speed, and the height stays
    // within half a unit.
    EXPECT_NEAR(m.state.origin[2], hold, 0.5f);
}

// The jump drops the ladder, raises event 91 and mirrors the forward push off the ladder into -x
// while going up.
TEST(Ladder, JumpPushesAwayFromTheLadder) {
    Mover m(ladderMap(), kAtLadder);
    m.run(walkInput(1), 2);
    m.run(walkInput(1), 20);
    ASSERT_TRUE(m.state.onLadder);
    PlayerInput jump = walkInput(1);
    jump.jump = true;
    m.run(jump, 1);
    EXPECT_FALSE(m.state.onLadder);
    EXPECT_TRUE(hasEvent(m.state, 91));
    EXPECT_LT(m.state.velocity[0], -100.0f);  // mirrored off the ladder
    EXPECT_GT(m.state.velocity[2], 100.0f);
    m.run(jump, 4);
    EXPECT_FALSE(m.state.onLadder);
    // Four more moves carry the player back past x = 0, away from the ladder at 4.875.
    EXPECT_LT(m.state.origin[0], 0.0f);
}
