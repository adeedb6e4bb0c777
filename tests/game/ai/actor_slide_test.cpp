/*
 * Tests the actor slide mover by driving game::moveBlock through a SlideTracer over hand-built
 * solids, and checks the small helper rules it relies on. Each Room owns a tracer and an
 * ActorSlide; move() writes the frame's delta and runs one moveBlock with the tracer's trace
 * function, so the slide's origin, velocity, ground and touch fields carry over from one call to
 * the next. Walls, slopes, stairs, steep ledges, the kind switch, falling, touches, overlap with
 * the player and being stuck are each checked on their own. The last test runs random moves in a
 * compiled BSP room to check that the actor never leaves it or ends in solid.
 */
#include "game/ai/actor_slide.hpp"

#include "assets/d3dbsp.hpp"
#include "game/ai/actor_move.hpp"
#include "game/collision/collision_world.hpp"
#include "slide_tracer.hpp"
#include "support/map_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

namespace actor_slide_test {

using namespace tlm;
using namespace tlm::test;

using game::ActorSlide;
using game::Vec3;

constexpr float kFloorZ = 0.125f;  // resting height over a floor at z = 0

// Solid slab whose top face is the plane z = 0; kFloorZ sits 0.125 above it.
SlideSolid floorSolid() { return boxSolid({-4096, -4096, -64}, {4096, 4096, 0}); }

// A walking actor standing on the world at x, y.
ActorSlide walker(float x = 0, float y = 0, float z = kFloorZ) {
    ActorSlide s;
    s.origin = {x, y, z};
    s.gravity = 800;
    s.frameTime = 0.05f;
    s.frameMsec = game::slideFrameMsec(s.frameTime);
    s.contentMask = 0x02820011;
    s.groundEntityNum = game::kSlideWorld;
    s.kind = 1;
    return s;
}

// tracer.slide points at this Room's own slide, so a copied or moved Room would trace for the
// wrong slide; each test constructs its Room in place.
struct Room {
    SlideTracer tracer;
    ActorSlide slide;
    explicit Room(std::vector<SlideSolid> solids, ActorSlide s = walker()) : slide(s) {
        tracer.solids = std::move(solids);
        tracer.slide = &slide;
    }
    // Returns moveBlock's result, which is false when the first trace starts in solid (see
    // StuckInSolidAtTheFirstTraceFails).
    bool move(const Vec3& delta) {
        slide.delta = delta;
        return game::moveBlock(slide, tracer.fn());
    }
};

// The wall face is at x = 100 and the walker starts at x = 50. Stopping at 85 - 0.125 leaves the
// origin 15 plus the 0.125 gap short of the face, with blockPush pointing back along -x.
TEST(ActorSlide, WallAtRightAnglesStopsTheMoveIntoIt) {
    Room room({floorSolid(), boxSolid({100, -512, 0}, {200, 512, 256})}, walker(50));
    ASSERT_TRUE(room.move({100, 0, 0}));
    const ActorSlide& s = room.slide;
    EXPECT_NEAR(s.origin[0], 85 - 0.125f, 0.01f);
    EXPECT_NEAR(s.origin[2], kFloorZ, 0.01f);
    EXPECT_LE(s.velocity[0], 0.01f);
    EXPECT_EQ(s.blockerNum, game::kSlideWorld);
    EXPECT_FLOAT_EQ(s.blockPush[0], -1);
    EXPECT_FLOAT_EQ(s.blockPush[1], 0);
    EXPECT_TRUE(s.hitSomething);
    EXPECT_FALSE(s.blockedInSolid);
    EXPECT_EQ(s.touchCount, 0);  // the world is never a touch
}

// Each move of 10 lasts one 0.05 s frame, so the speed on the slope should stay 10 / 0.05 = 200.
TEST(ActorSlide, SlopeUpAndDownKeepsTheSpeedAndTheGround) {
    // Solid below z = 0.75 x: normal z 0.8. The box rests 9 / 0.8 over the plane at its centre.
    const SlideSolid slope = halfSpace({-0.6f, 0, 0.8f}, {0, 0, 0});
    // 9 / 0.8 + 0.125 / 0.8 = 11.40625: both the offset and the 0.125 gap are measured along the
    // normal and scaled by 1 / 0.8 to get a height.
    const float rest = 9.0f / 0.8f + 0.125f / 0.8f;
    Room up({slope}, walker(0, 0, rest));
    ASSERT_TRUE(up.move({10, 0, 0}));
    EXPECT_NEAR(game::length(up.slide.velocity), 200, 0.5f);
    // Clipping (10, 0, 0) into this plane, as clipVelocity does for (100, 0, 0), gives (8, 0, 6).
    // That is still 10 long, so x reaches about 8.
    EXPECT_GT(up.slide.origin[0], 7.9f);
    EXPECT_NEAR(up.slide.origin[2], rest + 0.75f * up.slide.origin[0], 0.2f);
    EXPECT_TRUE(up.slide.walking);
    EXPECT_TRUE(up.slide.supported);
    EXPECT_NEAR(up.slide.supportNormalZ, 0.8f, 1e-4f);

    Room down({slope}, walker(0, 0, rest));
    // Five frames of -10 give at most x = -50. The test only asks for better than -35, but it asks
    // that the walker stays on the slope and grounded on every frame.
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_TRUE(down.move({-10, 0, 0}));
        EXPECT_NEAR(down.slide.origin[2], rest + 0.75f * down.slide.origin[0], 0.3f) << frame;
        EXPECT_EQ(down.slide.groundEntityNum, game::kSlideWorld) << frame;
    }
    EXPECT_LT(down.slide.origin[0], -35.0f);
}

// height is the step's top; climbs is the expected outcome with the step height that shortStep
// chooses.
struct StairCase {
    float height;
    bool shortStep;
    bool climbs;
};

TEST(ActorSlide, StairsUpToTheStepHeightAreClimbed) {
    // The step height is 18, or 10 with shortStep, so 16, 18 and 10 are climbed and 19 and 11 are
    // not.
    const StairCase cases[] = {{16, false, true}, {18, false, true}, {19, false, false},
                               {10, true, true},  {11, true, false}};
    for (const StairCase& c : cases) {
        Room room({floorSolid(), boxSolid({40, -512, 0}, {400, 512, c.height})});
        room.slide.shortStep = c.shortStep;
        ASSERT_TRUE(room.move({40, 0, 0})) << c.height;
        const ActorSlide& s = room.slide;
        if (c.climbs) {
            EXPECT_NEAR(s.origin[2], c.height + 0.125f, 0.01f) << c.height;
            EXPECT_NEAR(s.origin[0], 40, 0.01f) << c.height;
        } else {
            EXPECT_NEAR(s.origin[2], kFloorZ, 0.01f) << c.height;
            // A refused step stops at the step face at x = 40, so x ends near 40 - 15 - 0.125.
            EXPECT_LT(s.origin[0], 25.0f) << c.height;
            EXPECT_EQ(s.blockerNum, game::kSlideWorld) << c.height;
        }
        EXPECT_FLOAT_EQ(s.stepHeight, c.shortStep ? 10.0f : 18.0f);
    }
}

TEST(ActorSlide, StepOntoASteepLedgeTopIsUndone) {
    // A face 10 high whose top rises with normal z 0.28 from x = 40.
    SlideSolid ledge;
    // These four planes bound x >= 40, z >= -64 and |y| <= 512. The fifth plane, added next, caps
    // the top at z = 10 where x = 40 and rises steeply with x.
    ledge.planes = {{{-1, 0, 0}, -40}, {{0, 0, -1}, 64}, {{0, 1, 0}, 512}, {{0, -1, 0}, 512}};
    const Vec3 n = game::normalized({-0.96f, 0, 0.28f});
    ledge.planes.push_back({n, game::dot(n, {40, 0, 10})});
    Room room({floorSolid(), ledge});
    ASSERT_TRUE(room.move({40, 0, 0}));
    // The normal's z of 0.28 is too steep to stand on, so the step onto the top is taken back: z
    // stays near the floor and x stops before the face.
    EXPECT_LT(room.slide.origin[2], 1.0f);
    EXPECT_LT(room.slide.origin[0], 25.0f + 0.01f);
}

TEST(ActorSlide, KindThreeIgnoresWallsAndKindFourGravityAndGround) {
    // With kind 3 the move goes straight through the wall at x 20..30 and does no traces at all.
    Room noclip({floorSolid(), boxSolid({20, -512, 0}, {30, 512, 256})});
    noclip.slide.kind = 3;
    ASSERT_TRUE(noclip.move({60, 0, 0}));
    EXPECT_EQ(noclip.slide.origin, (Vec3{60, 0, kFloorZ}));
    EXPECT_EQ(noclip.tracer.calls, 0);

    // With kind 4 and no ground, z rises by the full 10 and the vertical speed is 10 / 0.05 = 200,
    // so gravity is not applied.
    Room fly({floorSolid()}, walker(0, 0, 100));
    fly.slide.kind = 4;
    fly.slide.groundEntityNum = game::kSlideNoEntity;
    ASSERT_TRUE(fly.move({0, 0, 10}));
    EXPECT_NEAR(fly.slide.origin[2], 110, 1e-4f);
    EXPECT_FLOAT_EQ(fly.slide.velocity[2], 200);
    EXPECT_EQ(fly.slide.groundEntityNum, game::kSlideNoEntity);
    EXPECT_FALSE(fly.slide.walking);
}

// With a zero delta on the world, the call clears the velocity without tracing and leaves the
// other state alone.
TEST(ActorSlide, ZeroDeltaOnTheWorldTracesNothing) {
    Room room({floorSolid()});
    room.slide.velocity = {30, 40, 0};
    room.slide.supported = true;
    ASSERT_TRUE(room.move({0, 0, 0}));
    EXPECT_EQ(room.tracer.calls, 0);
    EXPECT_EQ(room.slide.velocity, (Vec3{}));
    EXPECT_TRUE(room.slide.supported);  // nothing else changes
}

TEST(ActorSlide, FallingWithoutGroundPicksUpSpeed) {
    Room room({floorSolid()}, walker(0, 0, 200));
    room.slide.groundEntityNum = game::kSlideNoEntity;
    ASSERT_TRUE(room.move({0, 0, 0}));
    EXPECT_FALSE(room.slide.walking);
    // The speed after one frame is 800 * 0.05 = 40. The drop is 0.5 * 800 * 0.05² = 1, which gives
    // z = 199.
    EXPECT_FLOAT_EQ(room.slide.velocity[2], -40);  // one frame of 800 units/s²
    EXPECT_NEAR(room.slide.origin[2], 199, 1e-3f);
}

// addTouch skips the world and any number already listed, and it stops at 32 entries.
TEST(ActorSlide, TouchesSkipTheWorldAndRepeatsAndStopAt32) {
    ActorSlide s;
    game::addTouch(s, game::kSlideWorld);
    EXPECT_EQ(s.touchCount, 0);
    game::addTouch(s, 5);
    game::addTouch(s, 5);
    EXPECT_EQ(s.touchCount, 1);
    // Slot 0 holds 5, so 100..130 fill slots 1..31 and 131..139 are dropped.
    for (uint16_t n = 100; n < 140; ++n) game::addTouch(s, n);
    ASSERT_EQ(s.touchCount, 32);
    EXPECT_EQ(s.touches[0], 5);
    EXPECT_EQ(s.touches[31], 130);
}

TEST(ActorSlide, EntitiesHitByTheMoveAreTouchedOnce) {
    // Entity 7 is a wall across +x and entity 9 is a wall across +y, so the diagonal move hits
    // both.
    Room room({floorSolid(), boxSolid({40, -512, 0}, {60, 512, 256}, 7), boxSolid({-512, 40, 0}, {512, 60, 256}, 9)});
    ASSERT_TRUE(room.move({40, 40, 0}));
    ASSERT_EQ(room.slide.touchCount, 2);
    // The sum 7 + 9 = 16 checks that both were touched, in either order. The blocker is then the
    // one touched first.
    EXPECT_EQ(room.slide.touches[0] + room.slide.touches[1], 16);
    EXPECT_EQ(room.slide.blockerNum, 7 == room.slide.touches[0] ? 7 : 9);
}

TEST(ActorSlide, StartingInsideThePlayerWalksOutOfTheOverlap) {
    // A player body of entity number 0 overlaps the walker at its start.
    const SlideSolid player = boxSolid({-10, -16, 0}, {22, 16, 72}, 0, game::kPlayerBodyContents);
    Room room({floorSolid(), player});
    ASSERT_TRUE(room.move({-40, 0, 0}));
    EXPECT_NEAR(room.slide.origin[0], -40, 0.01f);
    // The player-body bits are taken out of the mask, so the full -40 move is made while the
    // player is still recorded as a touch.
    EXPECT_EQ(room.slide.contentMask & game::kPlayerBodyContents, 0u);
    ASSERT_GE(room.slide.touchCount, 1);
    EXPECT_EQ(room.slide.touches[0], 0);
    EXPECT_TRUE(room.slide.walking);
}

TEST(ActorSlide, StuckInSolidAtTheFirstTraceFails) {
    // The box encloses the start point. The move fails and leaves the origin where it was.
    Room room({floorSolid(), boxSolid({-64, -64, -64}, {64, 64, 256})});
    const Vec3 start = room.slide.origin;
    EXPECT_FALSE(room.move({10, 0, 0}));
    EXPECT_EQ(room.slide.origin, start);
}

TEST(ActorSlide, ClipVelocityPutsWalkableMovesIntoThePlane) {
    Vec3 out;
    // This normal has z 0.8, which counts as walkable. The result (80, 0, 60) lies in the plane
    // and keeps the input length of 100.
    game::clipVelocity({100, 0, 0}, {-0.6f, 0, 0.8f}, out, 1.001f);
    EXPECT_FLOAT_EQ(out[0], 80);
    EXPECT_FLOAT_EQ(out[2], 60);
    game::clipVelocity({100, 0, 0}, {-1, 0, 0}, out, 1.001f);
    // Into a wall the component along the normal is scaled by 1.001: 100 - 100 * 1.001 = -0.1.
    EXPECT_NEAR(out[0], -0.1f, 1e-4f);
    game::clipVelocity({-100, 0, 0}, {-1, 0, 0}, out, 1.001f);  // leaving the plane
    // When the move already leaves the plane, the 1.001 divides instead: -100 + 100 / 1.001.
    EXPECT_NEAR(out[0], -100 + 100 / 1.001f, 1e-3f);
}

TEST(ActorSlide, SidestepDeltaPicksTheSideOfThePath) {
    struct Case {
        game::Vec2 toPath;
        int32_t bits;
        int32_t side;
        game::Vec2 delta;
    };
    // The path runs along +x; the block pushes back along -x.
    const Case cases[] = {
        {{0, 10}, 0, 8, {0, 10}},          // path to the left of the block point: side 8
        {{0, -10}, 0, 16, {0, -10}},       // to the right: side 16
        {{0, 10}, 0x10, 8, {5, 3.3f}},     // flipping back: a third blended in
        {{0, -10}, 0x8, 16, {5, -3.3f}},
    };
    for (const Case& c : cases) {
        game::Vec2 delta = {5, 0};
        // The arguments are the delta (changed in place), the direction to the path, the block
        // push, the segment direction, 10, and the side bits. The return value is the chosen side,
        // 8 or 16.
        EXPECT_EQ(game::sidestepDelta(delta, c.toPath, {-1, 0}, {1, 0}, 10, c.bits), c.side);
        EXPECT_NEAR(delta[0], c.delta[0], 1e-4f);
        EXPECT_NEAR(delta[1], c.delta[1], 1e-4f);
    }
}

TEST(ActorSlide, SidestepAttemptsStepAroundAnAcceptedBlocker) {
    // Entity 12 stands ahead across the walker's line, and the path point (0, 40) is on the +y
    // side.
    Room room({floorSolid(), boxSolid({30, -16, 0}, {62, 16, 72}, 12)});
    room.slide.delta = {20, 0, 0};
    game::SidestepInput input;
    input.pathPoint = {0, 40};
    input.segmentDir = {1, 0};
    input.allowed = true;
    int asked = 0;
    // The callback accepts entity 12 and no entity. asked counts how many times the attempts
    // consult it.
    input.blockerOk = [&](int32_t n) {
        ++asked;
        return n == 12 || n == game::kSlideNoEntity;
    };
    // All three rooms start from walker()'s origin, so this start serves for each of them.
    const Vec3 start = room.slide.origin;
    const game::SidestepResult r = game::sidestepAttempts(room.slide, start, input, room.tracer.fn());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.side, 8);
    EXPECT_EQ(r.blocker, 12);
    EXPECT_GT(room.slide.origin[1], 5.0f);  // stepped towards the path's side
    EXPECT_GE(asked, 2);

    Room refused({floorSolid(), boxSolid({30, -16, 0}, {62, 16, 72}, 12)});
    refused.slide.delta = {20, 0, 0};
    // With every blocker refused there is still status 2, but no side is chosen and the walker
    // does not move sideways.
    input.blockerOk = [](int32_t) { return false; };
    const game::SidestepResult none = game::sidestepAttempts(refused.slide, start, input, refused.tracer.fn());
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.side, 0);
    EXPECT_EQ(refused.slide.origin[1], 0);

    Room open({floorSolid()});
    open.slide.delta = {20, 0, 0};
    const game::SidestepResult free = game::sidestepAttempts(open.slide, start, input, open.tracer.fn());
    // With nothing in the way the attempt reports status 1 and no blocker.
    EXPECT_EQ(free.status, 1);
    EXPECT_EQ(free.blocker, game::kSlideNoEntity);
}

TEST(ActorSlide, SmallRules) {
    // stuckNudge caps at 8 and passes small values through. Everything from -18 to 0 gives 0, and
    // -19 gives -8.
    EXPECT_EQ(game::stuckNudge(20), 8);
    EXPECT_EQ(game::stuckNudge(5), 5);
    EXPECT_EQ(game::stuckNudge(0), 0);
    EXPECT_EQ(game::stuckNudge(-18), 0);
    EXPECT_EQ(game::stuckNudge(-19), -8);
    EXPECT_TRUE(game::nearestReplaces(4, 4));
    EXPECT_FALSE(game::nearestReplaces(3, 4));
    // The limit is inclusive: 0.005 * 40000 = 200 is in range and 201 is not.
    EXPECT_TRUE(game::negotiationInRange(0.005f * 40000, 40000));
    EXPECT_FALSE(game::negotiationInRange(0.005f * 40000 + 1, 40000));
    EXPECT_FLOAT_EQ(game::stopSoonScale(500, 0), 0.1f * 1.9f);
    EXPECT_FLOAT_EQ(game::stopSoonScale(50, 0.5f), 2.0f);
    // pathDirectBudget never goes below 64.
    EXPECT_FLOAT_EQ(game::pathDirectBudget(10), 64);
    EXPECT_FLOAT_EQ(game::pathDirectBudget(100), 100);
    EXPECT_TRUE(game::pathSteepUnlifted(5, 1, 10, 10));
    EXPECT_FALSE(game::pathSteepUnlifted(4, 1, 10, 10));
    EXPECT_FALSE(game::pathSteepUnlifted(5, 1, 10.5f, 10));
    // A move of 2 out of a 10-long delta counts as short and 3 does not; with all zeros it does
    // not count.
    EXPECT_TRUE(game::sidestepShort({2, 0, 0}, {0, 0, 0}, {10, 0, 0}));
    EXPECT_FALSE(game::sidestepShort({3, 0, 0}, {0, 0, 0}, {10, 0, 0}));
    EXPECT_FALSE(game::sidestepShort({0, 0, 0}, {0, 0, 0}, {0, 0, 0}));
    EXPECT_FLOAT_EQ(game::actorHitYaw(1, 0), 180);
    EXPECT_FLOAT_EQ(game::actorHitYaw(0, -1), 90);
    EXPECT_FLOAT_EQ(game::actorHitYaw(0, 0), 0);
}

TEST(ActorSlide, SidestepFlipKeepsOtherBits) {
    // Bits 0x1 and 0x2 are kept through every flip. Setting side 8 or 16 clears the other side's
    // bit, and side 0 clears both.
    int32_t bits = 0x3;
    EXPECT_FALSE(game::sidestepFlip(bits, 8));
    EXPECT_EQ(bits, 0xB);
    // The call returns true only when it switches from the other side: 8 to 16 here. Repeating 16
    // returns false.
    EXPECT_TRUE(game::sidestepFlip(bits, 16));
    EXPECT_EQ(bits, 0x13);
    EXPECT_FALSE(game::sidestepFlip(bits, 16));
    EXPECT_FALSE(game::sidestepFlip(bits, 0));
    EXPECT_EQ(bits, 0x3);
}

TEST(ActorSlide, PathSidestepOkNeedsEveryCondition) {
    // Each failing case differs from the first passing case in one argument only.
    EXPECT_TRUE(game::pathSidestepOk(4, 5, 0, 1, 2, 0, 10, true));
    EXPECT_TRUE(game::pathSidestepOk(4, 4, 0, 1, 2, 0, 10, false));
    EXPECT_FALSE(game::pathSidestepOk(4, 4, 0, 1, 2, 0, 10, true));
    EXPECT_FALSE(game::pathSidestepOk(4, 5, 0, 1, 2, 0, 0.001f, true));
    EXPECT_FALSE(game::pathSidestepOk(4, 5, 3, 1, 2, 0, 10, true));
    EXPECT_FALSE(game::pathSidestepOk(4, 5, 0, -1, 2, 0, 10, true));
    EXPECT_FALSE(game::pathSidestepOk(4, 5, 0, 1, -1, 0, 10, true));
    EXPECT_FALSE(game::pathSidestepOk(4, 5, 0, 1, 2, 0x20, 10, true));
}

TEST(ActorSlide, SwitchIsOffOnlyForAValueBeginningWithZero) {
    // The variable's value is saved and then put back at the end, so other tests in the process
    // see it unchanged.
    const char* saved = std::getenv("TLM_ACTOR_SLIDE");
    const std::string keep = saved ? saved : "";
    struct Case {
        const char* value;
        bool on;
    };
    // Only values that start with '0' turn the switch off. Unset or empty leaves it on.
    const Case cases[] = {{"0", false}, {"00", false}, {"0x", false}, {"", true}, {"1", true}, {nullptr, true}};
    for (const Case& c : cases) {
        if (c.value) setenv("TLM_ACTOR_SLIDE", c.value, 1);
        else unsetenv("TLM_ACTOR_SLIDE");
        // The switch is cached after its first read, so it must be reset before each case.
        game::resetActorSlideSwitch();
        EXPECT_EQ(game::actorSlideEnabled(), c.on) << (c.value ? c.value : "unset");
        setenv("TLM_ACTOR_SLIDE", "0", 1);  // read once: a later change is not seen
        EXPECT_EQ(game::actorSlideEnabled(), c.on);
    }
    if (saved) setenv("TLM_ACTOR_SLIDE", keep.c_str(), 1);
    else unsetenv("TLM_ACTOR_SLIDE");
    game::resetActorSlideSwitch();
}

TEST(ActorSlide, RandomMovesInAClosedRoomStayInside) {
    MapBuilder map;
    // The room's inside spans ±256 with 16-thick walls. It contains an 18-high block that can be
    // stepped onto and a pillar reaching z 200.
    map.room({-256, -256, 0}, {256, 256, 256}, 16, 0);
    map.box({-64, -64, 0}, {64, 64, 18});  // a block to step onto
    map.box({100, -40, 0}, {140, 40, 200});
    const game::CollisionWorld world(assets::D3dBsp(map.build()));
    ActorSlide s = walker(-150, -150);
    const game::SlideTraceFn trace = game::slideTraceOver(world, s, -1);
    // The fixed seed makes the 400 random frames the same on every run.
    std::mt19937 rng(114);
    std::uniform_real_distribution<float> d(-40, 40);
    for (int frame = 0; frame < 400; ++frame) {
        s.delta = {d(rng), d(rng), 0};
        game::moveBlock(s, trace);
        // The margin is 14.9, just under the 15 half-width the wall test implies. The ceiling
        // check allows a 72-high body under the 256 ceiling.
        ASSERT_GT(s.origin[0], -256 + 14.9f) << frame;
        ASSERT_LT(s.origin[0], 256 - 14.9f) << frame;
        ASSERT_GT(s.origin[1], -256 + 14.9f) << frame;
        ASSERT_LT(s.origin[1], 256 - 14.9f) << frame;
        ASSERT_GE(s.origin[2], 0.0f) << frame;
        ASSERT_LT(s.origin[2], 256 - 72) << frame;
        // A zero-length trace at the origin shows whether the actor ended a frame inside solid.
        ASSERT_FALSE(trace(s.origin.data(), s.origin.data()).startSolid) << frame;
    }
}

}  // namespace actor_slide_test
