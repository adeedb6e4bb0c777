/*
 * Checks the driving model in three layers. driveAccelerations turns DriveParams, a DriveBody's
 * velocities and a DriveCommand into linear and angular accelerations. vehicleClipVelocity bends a
 * velocity against a contact normal. driveMove runs one frame against a CollisionWorld and updates
 * the body in place. The movement tests share kBox as the body, floorMap as a floor whose top is z
 * 0, and inSolid as the overlap check. The expectations show a frame of 0.05 seconds.
 */
#include "game/vehicles/drive_move.hpp"

#include "game/collision/collision_world.hpp"
#include "support/map_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

using namespace tlm::game;
using tlm::test::CollisionMap;
using tlm::test::MapBuilder;
using tlm::test::MapVec;

namespace drive_move_test {

// A 32 x 32 x 32 body that every solid blocks.
const DriveTrace kBox{{-16, -16, 0}, {16, 16, 32}, 0x810211, -1};

// A 2048-unit square slab from z -16 to 0; since kBox's mins start at z 0, a body resting on it
// has origin z 0.
MapBuilder floorMap() {
    MapBuilder map;
    map.box({-1024, -1024, -16}, {1024, 1024, 0});
    return map;
}

// A trace from p to p only tests overlap; startSolid reports whether the box placed at p already
// intersects solid geometry.
bool inSolid(const CollisionWorld& world, const Vec3& p) {
    return world.trace(p, p, kBox.mins, kBox.maxs, kBox.contentMask, -1, false, false).startSolid;
}

// Worked from p = {500, 100, 60, 100} and a 0.05 s frame. Coasting at 50 would need -1000 to stop
// and gets -100. A sideways drift of 3 is cancelled in one frame: -3 / 0.05 = -60. Steering asks
// 1200, which reaches 60 degrees per second in one frame. The wrap case turns 20 degrees, from 170
// through 180 to -170, and asks the same. Damping asks -200 on pitch, which is held to -100, and
// 40 on roll.
TEST(DriveAccelerationsTest, FollowThrottleSteeringAndLimits) {
    struct Case {
        const char* name;
        DriveParams params;
        Vec3 localVelocity, angularVelocity;
        float headingYaw;
        DriveCommand command;
        Vec3 linear, angular;
    };
    const DriveParams p{500, 100, 60, 100};
    const Case cases[] = {
        {"full throttle from rest", p, {}, {}, 0, {127, 0, 0, 0}, {100, 0, 0}, {}},
        {"full reverse from rest", p, {}, {}, 0, {-127, 0, 0, 0}, {-100, 0, 0}, {}},
        {"coasting brakes within accel", p, {50, 0, 0}, {}, 0, {}, {-100, 0, 0}, {}},
        {"slow drift sideways is stopped", p, {0, 3, 0}, {}, 0, {}, {0, -60, 0}, {}},
        {"only climbs above maxSpeed brake", p, {0, 0, 600}, {}, 0, {}, {0, 0, -100}, {}},
        {"top speed holds", p, {500, 0, 0}, {}, 0, {127, 0, 0, 0}, {0, 0, 0}, {}},
        {"steering 90 left asks maxTurnRate at once", p, {}, {}, 0, {0, 0, 127, 90}, {}, {0, 1200, 0}},
        {"steering wraps through 180", p, {}, {}, 170, {0, 0, 127, -170}, {}, {0, 1200, 0}},
        {"steering settles on the target", p, {}, {0, 20, 0}, 89, {0, 0, 127, 90}, {}, {0, 0, 0}},
        {"turn left", p, {}, {}, 0, {0, -127, 0, 0}, {}, {0, 100, 0}},
        {"turn right", p, {}, {}, 0, {0, 127, 0, 0}, {}, {0, -100, 0}},
        {"pitch and roll rates damp", p, {}, {10, 0, -2}, 0, {}, {}, {-100, 0, 40}},
    };
    for (const Case& c : cases) {
        DriveBody body;
        body.localVelocity = c.localVelocity;
        body.angularVelocity = c.angularVelocity;
        body.heading = {0, c.headingYaw, 0};
        const DriveAccelerations a = driveAccelerations(c.params, body, c.command);
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(a.linear[k], c.linear[k], 1e-3f) << c.name << " linear " << k;
            EXPECT_NEAR(a.angular[k], c.angular[k], 1e-3f) << c.name << " angular " << k;
        }
    }
}

// Up the slope, the plain projection of (300, 0, 0) is (192, 0, 144), length 240, and the result
// is scaled back to length 300. Into the steep slope, v·n = -80 and the projection is (36, 0, 48);
// the result adds 0.8 along the normal, 1% of 80. The walls and the downward case likewise come
// out as the normal times 1% of |v·n| = 100, whichever way v points.
TEST(VehicleClipVelocityTest, ProjectsOnWalkablePlanesAndPushesOutOfOthers) {
    struct Case {
        const char* name;
        Vec3 v, n, want;
    };
    const Case cases[] = {
        {"flat ground drops the fall", {100, 0, -5}, {0, 0, 1}, {100, 0, 0}},
        {"up a slope of z 0.8", {300, 0, 0}, {-0.6f, 0, 0.8f}, {240, 0, 180}},
        {"steep velocity on a walkable plane", {0, 0, -100}, {0, 0, 1}, {0, 0, 1}},
        {"into a wall", {100, 0, 0}, {-1, 0, 0}, {-1, 0, 0}},
        {"away from a wall", {100, 0, 0}, {1, 0, 0}, {1, 0, 0}},
        {"into a steep slope", {100, 0, 0}, {-0.8f, 0, 0.6f}, {35.36f, 0, 48.48f}},
    };
    for (const Case& c : cases) {
        const Vec3 got = vehicleClipVelocity(c.v, c.n);
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.want[k], 1e-3f) << c.name << " " << k;
    }
}

// Yaw comes back in steps of 360/65536 degrees. 10.003 is 1820.99 steps and becomes 1820. 180
// stays 180 and -180 becomes 180. 180.01 is 32769 steps, which wraps to about -179.9945. Pitch 5
// and roll 3 come back as 0.
TEST(DriveMoveTest, AStillBodyKeepsItsOriginAndRequantizesItsYaw) {
    const CollisionMap map(floorMap());
    struct Case {
        float yaw, want;
    };
    const Case cases[] = {{10.003f, 1820 * 0.0054931640625f}, {180.0f, 180.0f}, {-180.0f, 180.0f},
                          {180.01f, 32769 * 0.0054931640625f - 360.0f}, {-90.0f, -90.0f}};
    for (const Case& c : cases) {
        DriveBody body;
        body.origin = {1.5f, -2.25f, 0.75f};
        body.heading = {5, c.yaw, 3};
        body.angles = body.heading;
        driveMove(map.world, body, {500, 100, 60, 100}, {}, kBox);
        EXPECT_EQ(body.origin, (Vec3{1.5f, -2.25f, 0.75f})) << c.yaw;
        EXPECT_EQ(body.angles, (Vec3{0, c.want, 0})) << c.yaw;
        EXPECT_EQ(body.velocity, Vec3{}) << c.yaw;
        EXPECT_EQ(body.heading, (Vec3{5, c.yaw, 3})) << "the heading is left as it was";
    }
}

TEST(DriveMoveTest, ThrottleAndSteeringMoveTheBodyOverTheGround) {
    const CollisionMap map(floorMap());
    DriveBody body;
    body.origin = {0, 0, 0};
    driveMove(map.world, body, {500, 100, 60, 100}, {127, 0, 0, 0}, kBox);
    // 100 units per second² for a frame: 5 units per second forward.
    EXPECT_NEAR(body.velocity[0], 5.0f, 1e-4f);
    EXPECT_NEAR(body.localVelocity[0], 5.0f, 1e-4f);
    EXPECT_NEAR(body.origin[0], 0.25f, 1e-3f);
    EXPECT_NEAR(body.origin[2], 0.0f, 0.2f);

    // Steering towards a yaw 90 degrees to the left turns at maxTurnRate from the first frame.
    body = {};
    // The fourth parameter is 10 here, yet steering still reaches 60 degrees per second in one
    // frame. 60 × 0.05 gives the 3-degree turn, and the tolerance covers about one yaw step.
    driveMove(map.world, body, {500, 100, 60, 10}, {0, 0, 127, 90}, kBox);
    EXPECT_NEAR(body.angularVelocity[1], 60.0f, 1e-4f);
    EXPECT_NEAR(body.angles[1], 3.0f, 0.006f);
}

TEST(DriveMoveTest, HalfThrottleSettlesNearAccelTimesAFrame) {
    const CollisionMap map(floorMap());
    DriveBody body;
    const DriveParams params{1000, 100, 60, 100};
    for (int i = 0; i < 100; ++i) {
        // driveMove leaves heading as it was, so the updated angles are copied into it before each
        // frame.
        body.heading = body.angles;
        driveMove(map.world, body, params, {64, 0, 0, 0}, kBox);
    }
    // t = f (v + accel × 0.05) has its fixed point at f × accel × 0.05 / (1 - f), which is
    // accel × 0.05 for f = 1/2; far below half the top speed.
    const float f = 64.0f / 127.0f;
    // f = 64/127 ≈ 0.504 gives about 5.08 units per second, against the 1000 in the first
    // parameter.
    EXPECT_NEAR(body.localVelocity[0], f * 5.0f / (1.0f - f), 0.01f);
}

// Each case overlaps solid: sunk 0.5 into the floor, or 1 unit off centre toward a wall 16.5 units
// out, so the box face at 17 cuts 0.5 in. The expected x or y steps one unit away from the wall.
TEST(DriveMoveTest, ABodyStartingInSolidTakesTheFirstFreeJitterAndSettles) {
    struct Case {
        const char* name;
        MapVec wallMins, wallMaxs;
        Vec3 origin;
        Vec3 offset;  // the jitter taken, less its height
    };
    const Case cases[] = {
        {"sunk into the floor", {0, 0, 0}, {0, 0, 0}, {0, 0, -0.5f}, {0, 0, 0}},
        {"wall at +x", {16.5f, -100, -16}, {100, 100, 100}, {1, 0, 0}, {-1, 0, 0}},
        {"wall at +y", {-100, 16.5f, -16}, {100, 100, 100}, {0, 1, 0}, {0, -1, 0}},
        {"wall at -x", {-100, -100, -16}, {-16.5f, 100, 100}, {-1, 0, 0}, {1, 0, 0}},
        {"wall at -y", {-100, -100, -16}, {100, -16.5f, 100}, {0, -1, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        MapBuilder builder = floorMap();
        // The floor-only case has a zero box, which this height check skips.
        if (c.wallMaxs[2] > c.wallMins[2]) builder.box(c.wallMins, c.wallMaxs);
        const CollisionMap map(builder);
        ASSERT_TRUE(inSolid(map.world, c.origin)) << c.name;
        DriveBody body;
        body.origin = c.origin;
        body.velocity = {0, 0, -0.001f};  // no slide: only the unstick moves the body
        driveMove(map.world, body, {}, {}, kBox);
        EXPECT_EQ(body.origin[0], c.origin[0] + c.offset[0]) << c.name;
        EXPECT_EQ(body.origin[1], c.origin[1] + c.offset[1]) << c.name;
        EXPECT_GE(body.origin[2], 0.0f) << c.name;
        EXPECT_LT(body.origin[2], 0.25f) << c.name << ": settled onto the floor";
        EXPECT_FALSE(inSolid(map.world, body.origin)) << c.name;
    }
}

// With params {1000, 0, 0, 0} and no command there is no acceleration, so the 300 units/s are only
// bent along the slope. The move is that velocity times 0.05.
TEST(DriveMoveTest, SpeedUpAWalkableSlopeIsKept) {
    MapBuilder builder = floorMap();
    // Rises 300 over 400: a normal of z 0.8.
    builder.ramp({-200, -200, 0}, {200, 200, 300});
    const CollisionMap map(builder);
    DriveBody body;
    body.origin = {0, 0, 154.2f};  // just above where the body rests on the slope
    body.velocity = {300, 0, 0};
    body.localVelocity = {300, 0, 0};
    const Vec3 start = body.origin;
    driveMove(map.world, body, {1000, 0, 0, 0}, {}, kBox);
    EXPECT_NEAR(length(body.velocity), 300.0f, 0.01f);
    EXPECT_NEAR(body.velocity[0], 240.0f, 0.01f);
    EXPECT_NEAR(body.velocity[2], 180.0f, 0.01f);
    EXPECT_NEAR(body.origin[0] - start[0], 12.0f, 0.01f);
    EXPECT_NEAR(body.origin[2] - start[2], 9.0f, 0.01f);
}

// The body front at 16 starts 24 units from the ledge face at 40. At 200 units/s with no
// acceleration, 20 frames cover 200 units. On a 24-unit ledge the body stops with its front at the
// face, origin x at most 24.
TEST(DriveMoveTest, ALedgeUpToTheStepHeightIsClimbed) {
    struct Case {
        float height;
        bool climbed;
    };
    for (const Case c : {Case{8, true}, Case{16, true}, Case{24, false}}) {
        MapBuilder builder = floorMap();
        builder.box({40, -200, 0}, {400, 200, c.height});
        const CollisionMap map(builder);
        DriveBody body;
        body.velocity = {200, 0, 0};
        for (int i = 0; i < 20; ++i) driveMove(map.world, body, {1000, 0, 0, 0}, {}, kBox);
        if (c.climbed) {
            EXPECT_GT(body.origin[0], 100.0f) << c.height;
            EXPECT_NEAR(body.origin[2], c.height, 0.25f) << c.height;
        } else {
            EXPECT_LE(body.origin[0], 24.0f) << c.height;
            EXPECT_NEAR(body.origin[2], 0.0f, 0.25f) << c.height;
        }
        EXPECT_FALSE(inSolid(map.world, body.origin)) << c.height;
    }
}

// The fixed seed makes the runs repeatable, and the four runs share one generator, so each sees a
// different sequence of commands. Steering is on one frame in four, and target yaws up to ±400 go
// past ±180. Every body vector must stay finite, and the box must stay inside the room bounds and
// out of solid.
TEST(DriveMoveTest, RandomDrivingStaysInsideAClosedRoom) {
    MapBuilder builder;
    builder.room({-256, -256, 0}, {256, 256, 200}, 16);
    builder.box({40, -40, 0}, {80, 40, 12});
    builder.box({-200, 100, 0}, {-120, 160, 60});
    builder.ramp({-100, -200, 0}, {0, -100, 30});
    const CollisionMap map(builder);
    std::mt19937 random(127);
    std::uniform_int_distribution<int32_t> stick(-127, 127);
    std::uniform_int_distribution<int32_t> steer(0, 3);
    std::uniform_real_distribution<float> yaw(-400.0f, 400.0f);
    const DriveParams params{600, 800, 120, 400};
    for (int run = 0; run < 4; ++run) {
        DriveBody body;
        body.origin = {0, 0, 0.5f};
        for (int i = 0; i < 200; ++i) {
            const DriveCommand command{stick(random), stick(random), steer(random) == 0 ? 127 : 0, yaw(random)};
            body.heading = body.angles;
            driveMove(map.world, body, params, command, kBox);
            const std::string at = "run " + std::to_string(run) + " step " + std::to_string(i);
            for (const Vec3* v : {&body.origin, &body.angles, &body.velocity, &body.localVelocity, &body.angularVelocity}) {
                for (float x : *v) ASSERT_TRUE(std::isfinite(x)) << at;
            }
            for (size_t k = 0; k < 2; ++k) {
                ASSERT_GE(body.origin[k], -240.0f) << at;
                ASSERT_LE(body.origin[k], 240.0f) << at;
            }
            ASSERT_GE(body.origin[2], -0.5f) << at;
            ASSERT_LE(body.origin[2], 168.0f) << at;
            ASSERT_FALSE(inSolid(map.world, body.origin)) << at;
        }
    }
}

}  // namespace drive_move_test
