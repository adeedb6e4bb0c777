/*
 * Checks the flight movement modes: pm types 2 and 3, the spectator glide, the view-only types 1
 * and 5, and the splitting of one long move into sub-steps. Most tests build a Mover in the room
 * map, either with flyer or directly, set its state, and run inputs for a number of moves through
 * Mover::run. They then check velocity, origin, stance and view heights. The last test calls
 * playerMove once with a chosen duration, so the splitting happens inside that call.
 */
#include "move_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tlm::game;
using tlm::test::makeProne;
using tlm::test::Mover;
using tlm::test::roomMap;
using tlm::test::walkInput;

namespace {

// Euclidean length, so a speed can be checked apart from its direction.
float speedOf(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The default height of 500 keeps the mover well clear of the room's floor; the pm type is given
// as a plain number and cast.
Mover flyer(int32_t pmType, Vec3 origin = {0, 0, 500}) {
    Mover m(roomMap(), origin);
    m.state.pmType = PmType(pmType);
    return m;
}

}  // namespace

// Ten moves at velocity 100 give x = 50, so the ten moves span half a second, 0.05 s each; the
// 0.05 in the noclip drop below is that move length.
TEST(Flight, UfoDriftsAndNoclipSlowsWithoutInput) {
    Mover ufo = flyer(3);
    ufo.state.velocity = {100, 0, 0};
    ufo.run({}, 10);
    EXPECT_FLOAT_EQ(ufo.state.velocity[0], 100.0f);
    EXPECT_NEAR(ufo.state.origin[0], 50.0f, 1e-3f);
    EXPECT_FLOAT_EQ(ufo.state.origin[2], 500.0f);  // no gravity

    Mover noclip = flyer(2);
    noclip.state.velocity = {100, 0, 0};
    noclip.run({}, 1);
    // A drop of 0.05 x 100 x 5.5 x 1.5.
    EXPECT_NEAR(noclip.state.velocity[0], 58.75f, 1e-3f);
    // The check is exact, so within three more moves friction must bring the velocity to zero
    // itself and not only shrink it toward zero.
    noclip.run({}, 3);
    EXPECT_EQ(noclip.state.velocity, (Vec3{0, 0, 0}));
}

// After 30 moves each case must be at full speed; pm type 3 reaches 1140, twice the 570 of pm type
// 2.
TEST(Flight, FullSpeedsAndDirections) {
    struct Case {
        const char* what;
        int32_t pmType;
        PlayerInput input;
        Vec3 direction;
        float speed;
    };
    // Forward at yaw 90 points along +y; the strafe case below at yaw 0 goes right, which is -y.
    PlayerInput forward = walkInput(1, 0, 90);
    PlayerInput lookDown = forward;
    // Pitch 90 looks straight down: noclip follows the view to -z, while pm type 3 keeps level and
    // still goes along +y.
    lookDown.pitch = 90;
    PlayerInput up;
    // In these modes lean-right is the rise input, as the "noclip up" case expects.
    up.leanRight = true;
    PlayerInput strafe = walkInput(0, 1, 0);
    const Case cases[] = {
        {"noclip forward", 2, forward, {0, 1, 0}, 570},
        {"ufo forward", 3, forward, {0, 1, 0}, 1140},
        {"noclip looking down", 2, lookDown, {0, 0, -1}, 570},
        {"ufo looking down stays level", 3, lookDown, {0, 1, 0}, 1140},
        {"noclip up", 2, up, {0, 0, 1}, 570},
        {"ufo right", 3, strafe, {0, -1, 0}, 1140},
    };
    for (const Case& c : cases) {
        Mover m = flyer(c.pmType);
        m.run(c.input, 30);
        EXPECT_NEAR(speedOf(m.state.velocity), c.speed, 0.5f) << c.what;
        for (size_t i = 0; i < 3; ++i) {
            // The speed already matched, so dividing by it turns the velocity into a unit
            // direction to compare.
            EXPECT_NEAR(m.state.velocity[i] / c.speed, c.direction[i], 1e-3f) << c.what;
        }
    }
}

// Starting at x = 900, twenty forward moves carry noclip past the wall; the move also clears the
// ladder, latches ladderLatch and sets the standing target view height.
TEST(Flight, NoclipPassesThroughWalls) {
    Mover m = flyer(2, {900, 0, 500});
    m.state.onLadder = true;
    m.run(walkInput(1), 20);
    EXPECT_GT(m.state.origin[0], 1100.0f);  // the room's wall is at 1024
    EXPECT_FALSE(m.state.onLadder);
    EXPECT_TRUE(m.state.ladderLatch);
    EXPECT_EQ(m.state.targetViewHeight, 60);
}

// spectatorFly on the normal pm type glides at 800 units per second, turns a prone player back to
// standing and still collides with the room.
TEST(Flight, SpectatorGlidesAndCollides) {
    Mover m(roomMap(), {900, 0, 500});
    m.params.spectatorFly = true;
    makeProne(m.state);
    m.run(walkInput(-1, 0, 0), 20);
    // 400 x 2 units per second, standing view.
    EXPECT_NEAR(speedOf(m.state.velocity), 800.0f, 0.5f);
    EXPECT_LT(m.state.velocity[0], 0.0f);
    EXPECT_EQ(m.state.stance, Stance::Standing);
    EXPECT_FLOAT_EQ(m.state.currentViewHeight, 60.0f);
    // At 800 units per second, 40 moves would pass x = 1024 many times over, so stopping short
    // shows the wall blocked it; the height stays at 500 because there is no gravity.
    m.run(walkInput(1, 0, 0), 40);
    EXPECT_LT(m.state.origin[0], 1024.0f);  // the wall stops it
    EXPECT_FLOAT_EQ(m.state.origin[2], 500.0f);

    PlayerInput rise;
    rise.leanRight = true;
    m.run(rise, 20);
    EXPECT_GT(m.state.velocity[2], 0.0f);
    EXPECT_GT(m.state.origin[2], 500.0f);
}

// Types 1 and 5 hold origin and velocity, yet still take the crouch request, giving a view height
// of 40.
TEST(Flight, ViewOnlyHoldsThePlayer) {
    for (const int32_t type : {1, 5}) {
        Mover m(roomMap(), {0, 0, 300});
        m.state.pmType = PmType(type);
        m.state.velocity = {50, 0, -100};
        m.state.onLadder = true;
        PlayerInput in = walkInput(1);
        in.stanceRequest = Stance::Crouching;
        m.run(in, 10);
        EXPECT_EQ(m.state.origin, (Vec3{0, 0, 300})) << type;
        EXPECT_EQ(m.state.velocity, (Vec3{0, 0, 0})) << type;
        EXPECT_TRUE(m.state.ladderLatch);
        EXPECT_EQ(m.state.stance, Stance::Crouching) << type;
        EXPECT_FLOAT_EQ(m.state.currentViewHeight, 40.0f) << type;

        PlayerInput dead;
        dead.dead = true;
        m.run(dead, 1);
        EXPECT_EQ(m.state.targetViewHeight, 8);
        // One dead move at 0.05 s drops the view by 180 × 0.05 = 9, from 40 to 31.
        EXPECT_FLOAT_EQ(m.state.currentViewHeight, 31.0f);  // 180 units per second
        m.run(dead, 5);
        // Five more moves would drop 45, which passes the target, so the view is held at 8.
        EXPECT_FLOAT_EQ(m.state.currentViewHeight, 8.0f);
    }
}

TEST(StepOrder, MovesInSubStepsOfAtMost66Milliseconds) {
    // The glide's friction is per sub-step: a 200 ms move is 66, 66, 66 and 2 ms.
    struct Case {
        float seconds;
        float remaining;
    };
    // The expected factors fit 1 − 5 × t for each sub-step of t seconds: 66 ms gives 0.67, 1 ms
    // gives 0.995 and 2 ms gives 0.99; 0.067 s becomes 66 + 1 ms.
    const Case cases[] = {{0.2f, 0.67f * 0.67f * 0.67f * 0.99f}, {0.066f, 0.67f}, {0.067f, 0.67f * 0.995f}};
    for (const Case& c : cases) {
        Mover m(roomMap(), {0, 0, 500});
        m.params.spectatorFly = true;
        m.state.velocity = {100, 0, 0};
        playerMove(m.world, m.state, {}, c.seconds, m.params);
        EXPECT_NEAR(m.state.velocity[0], 100.0f * c.remaining, 1e-3f) << c.seconds;
    }
}
