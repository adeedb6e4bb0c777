/*
 * Runs playerMove over maps built with MapBuilder and checks the resulting PlayerState. The tests
 * cover acceleration and friction, step and jump-step climbing, jumps, falls and landing damage,
 * ramps, walls and ledges, footstep and foliage events, unsticking and the dead state. Most tests
 * go through Mover, whose run() repeats playerMove with the same input, usually for 50 ms each.
 * They start with one idle move so the player settles onto the floor. Some call checkJump or
 * stepSlideMove directly with a hand-filled Pml, so a single step can be checked without a full
 * move.
 */
#include "game/move/move_events.hpp"
#include "game/move/move_internal.hpp"
#include "move_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tlm::game;
using tlm::test::kWoodSurface;
using tlm::test::MapBuilder;
using tlm::test::Mover;
using tlm::test::roomMap;
using tlm::test::hasEvent;
using tlm::test::walkInput;

namespace {

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Moves until the player stands on the ground again, at most `limit` steps.
int runUntilLanded(Mover& m, const PlayerInput& input, int limit) {
    for (int i = 0; i < limit; ++i) {
        m.run(input, 1);
        if (m.state.onGround) return i + 1;
    }
    return -1;
}

// The floor material carries surface type 21, so landing, jump and step events get the wood offset
// of +21.
MapBuilder woodRoom() {
    MapBuilder map;
    return map.room({-1024, -1024, 0}, {1024, 1024, 1024}, 16, map.material("wood", 1, kWoodSurface));
}

}  // namespace

TEST(PlayerMove, StandsStillOnTheFloor) {
    Mover m(roomMap());
    // 20 moves of 50 ms add 1000 ms to commandTime.
    m.run({}, 20);
    EXPECT_TRUE(m.state.onGround);
    EXPECT_EQ(m.state.velocity, (Vec3{0, 0, 0}));
    EXPECT_NEAR(m.state.origin[2], 0.0f, 0.25f);
    EXPECT_EQ(m.state.commandTime, 1000);
}

TEST(PlayerMove, AcceleratesToRunSpeed) {
    Mover m(roomMap());
    m.run({}, 1);
    ASSERT_TRUE(m.state.onGround);
    // 0.05 s x 190 x 9, then friction of 0.05 x 100 x 5.5 before the next push.
    m.run(walkInput(1), 1);
    EXPECT_FLOAT_EQ(m.state.velocity[0], 85.5f);
    m.run(walkInput(1), 1);
    // 58 after friction plus another 85.5 gives 143.5. Friction works from a speed of at least 100
    // even when the player is slower.
    EXPECT_FLOAT_EQ(m.state.velocity[0], 143.5f);
    m.run(walkInput(1), 20);
    // After 20 more moves the speed settles at params.speed, 190.
    EXPECT_NEAR(m.horizontalSpeed(), 190.0f, 0.5f);
    EXPECT_NEAR(m.state.velocity[1], 0.0f, 1e-3f);
    EXPECT_GT(m.state.origin[0], 150.0f);
}

TEST(PlayerMove, WishSpeedByDirection) {
    struct Case {
        const char* what;
        float forward, right, yaw;
        float vx, vy;
    };
    // Backward settles at 133 (0.7 × 190) and sideways at 152 (0.8 × 190). Moving right at yaw 0
    // is toward -y.
    const Case cases[] = {
        {"forward", 1, 0, 0, 190, 0},
        {"backward", -1, 0, 0, -133, 0},
        {"right", 0, 1, 0, 0, -152},
        {"forward at yaw 90", 1, 0, 90, 0, 190},
    };
    for (const Case& c : cases) {
        Mover m(roomMap());
        m.run({}, 1);
        m.run(walkInput(c.forward, c.right, c.yaw), 40);
        EXPECT_NEAR(m.state.velocity[0], c.vx, 0.5f) << c.what;
        EXPECT_NEAR(m.state.velocity[1], c.vy, 0.5f) << c.what;
    }
}

TEST(PlayerMove, FrictionStopsASlidingPlayer) {
    Mover m(roomMap());
    m.run({}, 1);
    m.state.velocity = {300, 0, 0};
    m.run({}, 1);
    // 300 is above the stop speed, so friction removes 0.05 × 300 × 5.5 = 82.5 in one move.
    EXPECT_FLOAT_EQ(m.state.velocity[0], 300.0f - 0.05f * 300.0f * 5.5f);
    m.run({}, 20);
    // Friction brings the speed to exactly zero instead of leaving a small remainder.
    EXPECT_EQ(m.state.velocity[0], 0.0f);
}

TEST(PlayerMove, CommandTimeAndSubSteps) {
    Mover m(roomMap());
    // Seconds become whole milliseconds. Zero, tiny, negative and NaN durations give at least 1,
    // and huge or infinite ones give at most 1000. forcedStance must stay -1 throughout.
    const std::pair<float, int64_t> cases[] = {
        {0.2f, 200}, {0.0f, 1}, {0.0004f, 1}, {-1.0f, 1}, {std::numeric_limits<float>::quiet_NaN(), 1},
        {1e30f, 1000}, {std::numeric_limits<float>::infinity(), 1000},
    };
    for (const auto& [seconds, ms] : cases) {
        const int64_t before = m.state.commandTime;
        playerMove(m.world, m.state, {}, seconds, m.params);
        EXPECT_EQ(m.state.commandTime - before, ms) << seconds;
        EXPECT_EQ(m.state.forcedStance, -1);
    }
}

TEST(PlayerMove, ClimbsStepsOf18ButNot19) {
    struct Case {
        float height;
        int32_t stance;
        bool climbs;
    };
    // Standing climbs 18-unit steps but not 19-unit ones. Prone (stance 2) climbs 10 but not 18,
    // and gets 200 moves instead of 30.
    const Case cases[] = {{18, 0, true}, {19, 0, false}, {18, 2, false}, {10, 2, true}};
    for (const Case& c : cases) {
        MapBuilder map = roomMap();
        map.stairs({64, 0, 0}, 3, 48, c.height, 256);
        Mover m(map);
        m.state.stance = Stance(c.stance);
        m.state.targetViewHeight = c.stance == 2 ? 11 : 60;
        m.params.proneChecks = false;
        PlayerInput stay;
        stay.stanceRequest = Stance(c.stance);
        // One move with the stance requested settles the player in it before walking starts.
        m.run(stay, 1);
        PlayerInput walk = walkInput(1);
        walk.stanceRequest = Stance(c.stance);
        float top = 0.0f;
        float farthest = 0.0f;
        for (int i = 0; i < (c.stance == 2 ? 200 : 30); ++i) {
            m.run(walk, 1);
            top = std::max(top, m.state.origin[2]);
            farthest = std::max(farthest, m.state.origin[0]);
        }
        if (c.climbs) {
            EXPECT_NEAR(top, 3 * c.height, 0.25f) << c.height << " stance " << c.stance;
        } else {
            EXPECT_LT(top, 1.0f) << c.height << " stance " << c.stance;
            // A refused step leaves the box's 15-unit half width against the first stair face at x
            // = 64.
            EXPECT_LE(farthest, 64.0f - 15.0f) << c.height << " stance " << c.stance;
        }
        EXPECT_TRUE(finite(m.state.origin));
    }
}

TEST(PlayerMove, StepEventAndSlowdown) {
    MapBuilder map = roomMap();
    // An 8-unit box ahead. The step event 143 carries 128 plus the height change, here 136.
    map.box({64, -128, 0}, {512, 128, 8});
    Mover m(map);
    m.run({}, 1);
    bool stepped = false;
    for (int i = 0; i < 20 && !stepped; ++i) {
        const uint32_t seen = m.state.eventSequence;
        const float speed = m.horizontalSpeed();
        m.run(walkInput(1), 1);
        stepped = m.state.eventSequence != seen && hasEvent(m.state, 143, 8 + 128);
        if (stepped) {
            // 0.2 + 0.8 x (1 - 8 / 18) of the speed after acceleration.
            EXPECT_LT(m.horizontalSpeed(), speed);
        }
    }
    EXPECT_TRUE(stepped);
    // Resting on the box top: 8 plus the 0.125 clearance.
    EXPECT_NEAR(m.state.origin[2], 8.125f, 0.01f);
}

TEST(PlayerMove, JumpStepOntoA30UnitWall) {
    MapBuilder map = roomMap();
    map.box({64, -128, 0}, {512, 128, 30});
    // Starts with the box's front 0.125 short of the wall at x = 64 (48.875 + 15).
    Mover m(map, {48.875f, 0, 0});
    // Walking into the wall must not move the player forward.
    m.run(walkInput(1), 2);
    ASSERT_NEAR(m.state.origin[0], 48.875f, 0.01f);
    PlayerInput jump = walkInput(1);
    jump.jump = true;
    bool onTop = false;
    for (int i = 0; i < 12 && !onTop; ++i) {
        const float before = m.state.origin[2];
        m.run(jump, 1);
        onTop = m.state.origin[0] > 49.0f;
        // The step up is taken only from 12 units above the jump's start (18 = 30 - 12).
        if (onTop) {
            EXPECT_GE(before, 12.0f);
        }
    }
    EXPECT_TRUE(onTop);
    m.run(walkInput(1), 10);
    EXPECT_NEAR(m.state.origin[2], 30.125f, 0.01f);
    EXPECT_GT(m.state.origin[0], 64.0f);
}

TEST(PlayerMove, ShallowJumpStepDoesNotFlingBackwards) {
    // A jump step of 1.5 units on ground that drops 5: the speed factor would be
    // 0.2 + 0.8 x (1 - 5 / 1.5), below zero; it is held at 0.2.
    MapBuilder map = roomMap();
    map.box({64, -512, 0}, {128, 512, 200});
    const tlm::game::CollisionWorld world = tlm::test::collisionOf(map);
    const MoveParams params = multiplayerMoveParams();
    PlayerState s;
    s.origin = {48.875f, 0, 5.125f};
    s.velocity = {100, 100, 0};
    s.jumped = true;
    // Puts the jump's start 39 - 1.5 units below the origin, which gives the 1.5-unit jump step.
    s.jumpStartHeight = 5.125f - 39.0f + 1.5f;
    pmove::Pml pml;
    pml.frametime = 0.05f;
    pml.msec = 50;
    pml.contentsMask = params.contentsMask;
    pml.mins = params.mins;
    pml.maxs = params.maxs;
    pml.gravity = 800;
    // With a ground plane under the start, the move ends by stepping down to the floor at 0.125.
    // The event parameter 128 - 5 records the 5-unit drop.
    pml.groundPlane = true;
    pml.groundResult.fraction = 0.5f;
    pml.groundResult.normal = {0, 0, 1};
    pmove::stepSlideMove(world, s, pml, false, params);
    EXPECT_NEAR(s.origin[2], 0.125f, 0.01f);
    EXPECT_TRUE(hasEvent(s, 143, 128 - 5));
    EXPECT_GT(s.velocity[1], 0.0f);
    // velocity[1] keeps 0.2 of its 100 and stays positive.
    EXPECT_NEAR(s.velocity[1], 100.0f * 0.2f, 1.0f);
}

TEST(PlayerMove, JumpRisesToTheJumpHeight) {
    Mover m(woodRoom());
    m.run({}, 1);
    PlayerInput jump;
    jump.jump = true;
    m.run(jump, 1);
    EXPECT_TRUE(m.state.jumped);
    // Jump event 70 plus the wood surface type.
    EXPECT_TRUE(hasEvent(m.state, 70 + 21));
    EXPECT_FALSE(m.state.onGround);
    // Without a weapon's decay rate the spread drops to 0 at once; the jump adds 64.
    EXPECT_EQ(m.state.aimSpread, 64.0f);
    float top = 0.0f;
    for (int i = 0; i < 40; ++i) {
        m.run(jump, 1);
        top = std::max(top, m.state.origin[2]);
    }
    // The peak is close to jumpHeight, 39 units above the floor.
    EXPECT_NEAR(top, 39.0f, 2.0f);
    EXPECT_TRUE(m.state.onGround);
    // Holding the button does not jump again.
    EXPECT_FALSE(m.state.jumped && m.state.velocity[2] > 0.0f);
}

TEST(PlayerMove, JumpsNeedMoreThan499Milliseconds) {
    for (const int64_t gap : {499, 500}) {
        PlayerState s;
        s.onGround = true;
        s.commandTime = 10000;
        s.jumpTime = 10000 - gap;
        pmove::Pml pml;
        pml.walking = true;
        pml.gravity = 800;
        PlayerInput input;
        input.jump = true;
        // The gap between jumpTime and commandTime must exceed 499 ms. jumpHeld is set either way.
        const bool jumped = pmove::checkJump(s, pml, input, multiplayerMoveParams());
        EXPECT_EQ(jumped, gap == 500) << gap;
        EXPECT_TRUE(s.jumpHeld);
    }
}

TEST(PlayerMove, JumpRules) {
    const MoveParams params = multiplayerMoveParams();
    // The full jump speed is sqrt(2 × 39 × 800) ≈ 249.8, from jumpHeight and gravity.
    const float full = std::sqrt(2.0f * 39.0f * 800.0f);
    struct Case {
        const char* what;
        bool held, crouched, previousJump;
        int32_t pmTime;
        float speed;  // 0: no jump
    };
    // With a previous jump and 1000 ms of pmTime left, the jump energy is divided by
    // jumpSlowdownScale(1000) = 1 + 1000 × 1.5 / 1700 ≈ 1.882353. Past 1800 ms, or with pmTime
    // left by a landing without a jump, the jump is full.
    const Case cases[] = {
        {"fresh press", false, false, false, 0, full},
        {"held from the previous step", true, false, false, 0, 0},
        {"crouching", false, true, false, 0, 0},
        {"previous jump with 1000 ms left", false, false, true, 1000, std::sqrt(2.0f * 39.0f * 800.0f / 1.882353f)},
        {"previous jump past 1800 ms", false, false, true, 1900, full},
        {"landing slowdown without a jump", false, false, false, 1000, full},
    };
    for (const Case& c : cases) {
        PlayerState s;
        s.commandTime = 5000;
        s.jumpHeld = c.held;
        s.stance = c.crouched ? Stance::Crouching : Stance::Standing;
        s.targetViewHeight = c.crouched ? 40 : 60;
        s.jumped = c.previousJump;
        s.pmTime = c.pmTime;
        s.origin = {0, 0, 32};
        pmove::Pml pml;
        pml.walking = true;
        pml.gravity = 800;
        PlayerInput input;
        input.jump = true;
        const bool jumped = pmove::checkJump(s, pml, input, params);
        EXPECT_EQ(jumped, c.speed > 0.0f) << c.what;
        if (!jumped) continue;
        EXPECT_NEAR(s.velocity[2], c.speed, 0.01f) << c.what;
        // A jump clears pmTime, stamps jumpTime and jumpStartHeight, and leaves the walking state.
        EXPECT_EQ(s.pmTime, 0) << c.what;
        EXPECT_EQ(s.jumpTime, 5000) << c.what;
        EXPECT_EQ(s.jumpStartHeight, 32.0f) << c.what;
        EXPECT_FALSE(pml.walking);
    }
}

TEST(PlayerMove, LadderJumpPushesOffTheLadder) {
    PlayerState s;
    s.onLadder = true;
    // The ladder faces -x. The jump pushes 128 units/s along that normal and rises at 0.75 of a
    // full jump.
    s.ladderNormal = {-1, 0, 0};
    pmove::Pml pml;
    pml.gravity = 800;
    PlayerInput input;
    input.jump = true;
    input.yaw = 0;  // looking into the ladder, which faces -x
    ASSERT_TRUE(pmove::checkJump(s, pml, input, multiplayerMoveParams()));
    EXPECT_NEAR(s.velocity[0], -128.0f, 1e-3f);
    EXPECT_NEAR(s.velocity[1], 0.0f, 1e-3f);
    EXPECT_NEAR(s.velocity[2], std::sqrt(2.0f * 39.0f * 800.0f) * 0.75f, 1e-3f);
    EXPECT_FALSE(s.onLadder);
    EXPECT_TRUE(hasEvent(s, 91));
}

TEST(PlayerMove, FallOf300Units) {
    Mover m(woodRoom(), {0, 0, 300});
    // Falls from 300 units with no input until grounded, within at most 100 moves.
    ASSERT_GT(runUntilLanded(m, {}, 100), 0);
    EXPECT_NEAR(m.state.lastFallHeight, 300.0f, 1.0f);
    EXPECT_EQ(m.state.lastFallPercent, 19);
    EXPECT_EQ(m.state.landingCount, 1);
    EXPECT_TRUE(m.state.landingSlowdown);
    // 19 percent from 300 units gives a pmTime of 1165 and the wood landing event 116 + 21, with
    // the percent as its parameter.
    EXPECT_EQ(m.state.pmTime, 1165);
    EXPECT_TRUE(hasEvent(m.state, 116 + 21, 19));
    EXPECT_TRUE(finite(m.state.origin));
    EXPECT_TRUE(finite(m.state.velocity));
    EXPECT_EQ(m.state.velocity, (Vec3{0, 0, 0}));
    // The slowdown wears off with pmTime.
    m.run({}, 24);
    // 24 moves are 1200 ms, which is past the 1165 ms of pmTime.
    EXPECT_FALSE(m.state.landingSlowdown);
    EXPECT_EQ(m.state.pmTime, 0);
}

TEST(PlayerMove, FallWithoutPositiveGravityDoesNoDamage) {
    Mover m(roomMap(), {0, 0, 300});
    // With gravity at 0, only the set downward speed drives the fall, and the landing carries no
    // damage percent.
    m.params.gravity = 0;
    m.state.velocity = {0, 0, -1500};
    ASSERT_GT(runUntilLanded(m, {}, 100), 0);
    EXPECT_EQ(m.state.landingCount, 1);
    EXPECT_EQ(m.state.lastFallPercent, 0);
    EXPECT_FALSE(m.state.landingSlowdown);
    EXPECT_TRUE(finite(m.state.origin));
}

TEST(PlayerMove, WalksUpAShallowRampButNotASteepOne) {
    struct Case {
        float rise;
        bool walkable;
    };
    // A rise of 64 over 128 units is walkable. A rise of 256 over 128 is too steep, and the player
    // stays below 40.
    for (const Case c : {Case{64, true}, Case{256, false}}) {
        MapBuilder map = roomMap();
        map.ramp({64, -128, 0}, {192, 128, c.rise});
        map.box({192, -128, 0}, {320, 128, c.rise});
        Mover m(map);
        m.run({}, 1);
        float top = 0.0f;
        for (int i = 0; i < 30; ++i) {
            m.run(walkInput(1), 1);
            top = std::max(top, m.state.origin[2]);
            // On the ramp and on the box past it, a walkable slope keeps the player grounded on
            // every move.
            if (c.walkable && m.state.origin[0] > 64 && m.state.origin[0] < 300) {
                EXPECT_TRUE(m.state.onGround) << i;
            }
        }
        if (c.walkable) {
            // A walkable ramp ends on the box top at rise + 0.125.
            EXPECT_NEAR(top, c.rise + 0.125f, 0.01f) << c.rise;
        } else {
            EXPECT_LT(top, 40.0f) << c.rise;
        }
        EXPECT_TRUE(finite(m.state.origin));
    }
}

TEST(PlayerMove, SteepGroundIsNotWalkable) {
    MapBuilder map = roomMap();
    map.ramp({-128, -128, 0}, {0, 128, 256});
    // Starts above the middle of a steep ramp. With no walkable ground the player slides down and
    // back toward -x.
    Mover m(map, {-64, 0, 160});
    m.run({}, 1);
    EXPECT_FALSE(m.state.onGround);
    const float start = m.state.origin[2];
    m.run({}, 10);
    EXPECT_FALSE(m.state.onGround);
    EXPECT_LT(m.state.origin[2], start - 10.0f);
    EXPECT_LT(m.state.origin[0], -64.0f);
    EXPECT_TRUE(finite(m.state.origin));
}

TEST(PlayerMove, SlidesAlongAWall) {
    MapBuilder map = roomMap();
    // The wall face is at x = 100. Walking at yaw 45 must leave the player 15 units off the wall
    // and sliding along +y.
    map.box({100, -512, 0}, {132, 512, 128});
    Mover m(map);
    m.run({}, 1);
    m.run(walkInput(1, 0, 45), 40);
    EXPECT_LE(m.state.origin[0], 100.0f - 15.0f + 0.01f);
    EXPECT_GT(m.state.origin[1], 100.0f);
    EXPECT_GT(m.state.velocity[1], 100.0f);
    // The velocity into the wall is clipped to near zero.
    EXPECT_NEAR(m.state.velocity[0], 0.0f, 1.0f);
}

TEST(PlayerMove, StopsInACorner) {
    MapBuilder map = roomMap();
    // Two walls meet at (100, 100), so the player box rests at 85, 85.
    map.box({100, -512, 0}, {132, 132, 128});
    map.box({-512, 100, 0}, {132, 132, 128});
    Mover m(map);
    m.run({}, 1);
    m.run(walkInput(1, 0, 45), 60);
    // Each push into the corner is stopped; what remains is the nudge off the walls.
    for (int i = 0; i < 5; ++i) {
        m.run(walkInput(1, 0, 45), 1);
        EXPECT_NEAR(m.state.origin[0], 85.0f, 0.2f);
        EXPECT_NEAR(m.state.origin[1], 85.0f, 0.2f);
        // Pushing into the corner leaves less than 1.5 units/s.
        EXPECT_LT(m.horizontalSpeed(), 1.5f);
    }
}

TEST(PlayerMove, StaysOnTheGroundOverSmallLedges) {
    struct Case {
        float drop;
        bool stays;
    };
    for (const Case c : {Case{8, true}, Case{12, false}}) {
        MapBuilder map = roomMap();
        // A raised floor ending at x = 64 with a drop of 8 or 12 units. An 8-unit drop keeps the
        // player grounded; a 12-unit drop makes the player leave the ground.
        map.box({-512, -128, 0}, {64, 128, c.drop});
        Mover m(map, {0, 0, c.drop});
        m.run({}, 1);
        ASSERT_TRUE(m.state.onGround);
        bool left = false;
        for (int i = 0; i < 30; ++i) {
            m.run(walkInput(1), 1);
            left = left || !m.state.onGround;
        }
        EXPECT_EQ(left, !c.stays) << c.drop;
        // Both cases end on the lower floor.
        EXPECT_LT(m.state.origin[2], 0.5f);
    }
}

TEST(PlayerMove, FootstepsOnWood) {
    const MapBuilder map = woodRoom();
    Mover m(map, {-800, 0, 0});
    m.run({}, 1);
    m.run(walkInput(1), 30);
    EXPECT_GE(m.state.eventSequence, 2u);
    // Footstep event 1 plus the wood type 21.
    EXPECT_TRUE(hasEvent(m.state, 1 + 21));
    EXPECT_GT(m.state.bobCycle, -1);
    // Crouched: no footsteps.
    Mover c(map, {-800, 0, 0});
    c.state.stance = Stance::Crouching;
    c.state.targetViewHeight = 40;
    PlayerInput crouch;
    crouch.stanceRequest = Stance::Crouching;
    c.run(crouch, 1);
    PlayerInput walk = walkInput(1);
    walk.stanceRequest = Stance::Crouching;
    c.run(walk, 30);
    // No events at all are added while crouched.
    EXPECT_EQ(c.state.eventSequence, 0u);
}

TEST(PlayerMove, FoliageSounds) {
    MapBuilder map = roomMap();
    // A material with flag 0x2, placed as a 64-high box that the player walks through.
    const int leaves = map.material("foliage", 0x2);
    map.box({-256, -256, 0}, {256, 256, 64}, leaves);
    Mover m(map, {-700, 0, 0});
    m.run({}, 1);
    // After 40 moves from x = -700 the player is still outside the box, so there is no foliage
    // time or sound yet.
    m.run(walkInput(1), 40);
    EXPECT_EQ(m.state.foliageTime, 0);
    EXPECT_FALSE(hasEvent(m.state, 139));
    // Inside at full speed: one sound at once, then one more after 500 ms.
    int sounds = 0;
    int64_t last = 0;
    for (int i = 0; i < 30; ++i) {
        m.run(walkInput(1), 1);
        if (m.state.foliageTime != last) {
            EXPECT_TRUE(last == 0 || m.state.foliageTime - last > 500);
            last = m.state.foliageTime;
            ++sounds;
            EXPECT_TRUE(hasEvent(m.state, 139));
        }
    }
    // 30 moves are 1500 ms, enough for three sounds spaced more than 500 ms apart.
    EXPECT_EQ(sounds, 3);
    // Standing still resets the time after 500 ms.
    m.run({}, 15);
    // 15 idle moves are 750 ms.
    EXPECT_EQ(m.state.foliageTime, 0);
}

TEST(PlayerMove, UnsticksByTheFirstFreeOffset) {
    struct Case {
        const char* what;
        float wallMinX, wallMaxX, wallMinY, wallMaxY;
        Vec3 start;
        float dx, dy;
    };
    // The player box overlaps a wall by half a unit on one side.
    const Case cases[] = {
        {"wall at +x", 100, 132, -512, 512, {85.5f, 0, 0}, -1, 0},
        {"wall at -x", -132, -100, -512, 512, {-85.5f, 0, 0}, 1, 0},
        {"wall at +y", -512, 512, 100, 132, {0, 85.5f, 0}, 0, -1},
        {"wall at -y", -512, 512, -132, -100, {0, -85.5f, 0}, 0, 1},
    };
    // Each start overlaps a wall by 0.5. One move shifts the player 1 unit straight away from the
    // wall and onto the ground.
    for (const Case& c : cases) {
        MapBuilder map = roomMap();
        map.box({c.wallMinX, c.wallMinY, 0}, {c.wallMaxX, c.wallMaxY, 128});
        Mover m(map, c.start);
        m.run({}, 1);
        EXPECT_FLOAT_EQ(m.state.origin[0], c.start[0] + c.dx) << c.what;
        EXPECT_FLOAT_EQ(m.state.origin[1], c.start[1] + c.dy) << c.what;
        EXPECT_TRUE(m.state.onGround) << c.what;
    }
}

TEST(PlayerMove, BuriedPlayerStaysPut) {
    MapBuilder map = roomMap();
    map.box({-64, -64, 0}, {64, 64, 128});
    // Starts inside a solid box. One move must clear onGround and jumped without shifting x or y.
    Mover m(map, {0, 0, 10});
    m.state.onGround = true;
    m.state.jumped = true;
    m.run({}, 1);
    EXPECT_FALSE(m.state.onGround);
    EXPECT_FALSE(m.state.jumped);
    EXPECT_FLOAT_EQ(m.state.origin[0], 0.0f);
    EXPECT_FLOAT_EQ(m.state.origin[1], 0.0f);
}

TEST(PlayerMove, DeadPlayerSlowsAndLowersTheView) {
    Mover m(roomMap());
    m.run({}, 1);
    m.state.velocity = {100, 0, 0};
    PlayerInput dead;
    dead.dead = true;
    dead.forward = 1;
    // A dead player leaves the ground for the ladder check and takes the air move, so gravity
    // keeps a vertical part in the speed that the 20 units/s decline works on.
    float previous = 100.0f;
    // Each dead move must cut the x speed by more than 0.5.
    for (int i = 0; i < 10; ++i) {
        m.run(dead, 1);
        EXPECT_LT(m.state.velocity[0], previous - 0.5f) << i;
        previous = m.state.velocity[0];
    }
    EXPECT_LT(m.horizontalSpeed(), 1.0f);
    EXPECT_NEAR(m.state.origin[2], 0.0f, 0.25f);
    // The dead view height is 8.
    EXPECT_EQ(m.state.targetViewHeight, 8);
    EXPECT_FLOAT_EQ(m.state.currentViewHeight, 8.0f);
}
