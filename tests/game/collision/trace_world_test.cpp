#include "game/collision/collision_data.hpp"

#include "assets/d3dbsp.hpp"
#include "support/map_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace tlm::game;
using tlm::test::MapBorder;
using tlm::test::MapBuilder;

namespace trace_world_test {

using Loaded = tlm::test::CollisionMap;

constexpr Vec3 kPoint{0, 0, 0};
constexpr uint32_t kSolid = 1;

// A wall: x from 64 to 96, y and z from -64 to 64.
MapBuilder wallMap() {
    MapBuilder map;
    map.box({64, -64, -64}, {96, 64, 64});
    return map;
}

TEST(TraceWorld, EmptyWorldHitsNothing) {
    CollisionWorld world;
    TraceResult r = world.traceWorld({0, 0, 0}, {10, 0, 0}, {-1, -1, -1}, {1, 1, 1}, ~0u);
    EXPECT_EQ(r.fraction, 1.0f);
    EXPECT_EQ(r.endPos, (Vec3{10, 0, 0}));
    EXPECT_EQ(r.material, -1);
    EXPECT_EQ(r.entity, -1);
    EXPECT_FALSE(r.startSolid);
    EXPECT_EQ(world.traceWorld({5, 5, 5}, {5, 5, 5}, kPoint, kPoint, ~0u).fraction, 1.0f);
}

TEST(TraceWorld, RaysStopAnEighthShortOfAFace) {
    Loaded map(wallMap());
    struct Case {
        float startX, endX;
        float fraction;  // worked out from the distances to the face at x = 64
    };
    const Case cases[] = {
        {0, 63.875f, 1.0f},                      // ends 0.125 in front: not a hit
        {0, 63.9f, 63.875f / 63.9f},             // d1 = 64, d2 = 0.1: (64 - 0.125) / (64 - 0.1)
        {0, 64, 63.875f / 64},                   // ends on the face
        {0, 128, 63.875f / 128},                 // through the wall
        {63.95f, 80, 0.0f},                      // starts 0.05 in front: 0, never negative
    };
    for (const Case& c : cases) {
        TraceResult r = map.world.traceWorld({c.startX, 0, 0}, {c.endX, 0, 0}, kPoint, kPoint, kSolid);
        EXPECT_FLOAT_EQ(r.fraction, c.fraction) << c.startX << " -> " << c.endX;
        if (c.fraction < 1) {
            EXPECT_EQ(r.normal, (Vec3{-1, 0, 0}));
            EXPECT_EQ(r.contents, 1u);
            EXPECT_EQ(r.material, 0);
            EXPECT_FALSE(r.startSolid);
            EXPECT_FLOAT_EQ(r.endPos[0], c.startX + (c.endX - c.startX) * c.fraction);
        }
    }
}

TEST(TraceWorld, StartSolidAndAllSolid) {
    Loaded map(wallMap());
    // Starts inside and leaves through the face at x = 64: start solid only.
    TraceResult out = map.world.traceWorld({80, 0, 0}, {0, 0, 0}, kPoint, kPoint, kSolid);
    EXPECT_TRUE(out.startSolid);
    EXPECT_FALSE(out.allSolid);
    EXPECT_EQ(out.fraction, 1.0f);
    EXPECT_EQ(out.contents, 1u);
    // Stays inside.
    TraceResult in = map.world.traceWorld({70, 0, 0}, {90, 10, 0}, kPoint, kPoint, kSolid);
    EXPECT_TRUE(in.startSolid);
    EXPECT_TRUE(in.allSolid);
    EXPECT_EQ(in.fraction, 0.0f);
    EXPECT_EQ(in.endPos, (Vec3{70, 0, 0}));
}

TEST(TraceWorld, CapsuleAndSphereAgainstBrushes) {
    Loaded map(wallMap());
    struct Case {
        const char* what;
        Vec3 mins, maxs;
        Vec3 start, end;
        float fraction;
    };
    const Case cases[] = {
        // Player box: r = 16 on x, so the face is met at x = 64 - 16 - 0.125.
        {"player box", {-16, -16, 0}, {16, 16, 72}, {0, 0, -36}, {100, 0, -36}, (64 - 16 - 0.125f) / 100},
        // Wider than tall: a sphere of radius e.z = 8 on x too, not 32.
        {"flat box", {-32, -32, -8}, {32, 32, 8}, {0, 0, 0}, {100, 0, 0}, (64 - 8 - 0.125f) / 100},
        // Down onto the top face at z = 64 with r + h = 36 below the centre.
        {"box from above", {-16, -16, -36}, {16, 16, 36}, {80, 0, 200}, {80, 0, 0}, (200 - 64 - 36 - 0.125f) / 200},
        // The y extent is not used against brushes: 40 wide on y, r = 16.
        {"wide on y", {-16, -40, -16}, {16, 40, 16}, {80, -200, 0}, {80, 0, 0}, (200 - 64 - 16 - 0.125f) / 200},
    };
    for (const Case& c : cases) {
        TraceResult r = map.world.traceWorld(c.start, c.end, c.mins, c.maxs, kSolid);
        EXPECT_FLOAT_EQ(r.fraction, c.fraction) << c.what;
    }
}

TEST(TraceWorld, SlopedSideIsPushedOutByTheCapsule) {
    MapBuilder builder;
    builder.ramp({0, -64, 0}, {64, 64, 64});  // top plane through (0, 0) and (64, 64) in x, z
    Loaded map(builder);
    const float n = std::sqrt(0.5f);
    // A ray straight down at x = 32 meets the slope at z = 32: d1 = (100 - 32) n.
    TraceResult ray = map.world.traceWorld({32, 0, 100}, {32, 0, -100}, kPoint, kPoint, kSolid);
    EXPECT_NEAR(ray.fraction, ((100 - 32) * n - 0.125f) / (200 * n), 1e-6);
    EXPECT_NEAR(ray.normal[0], -n, 1e-6);
    EXPECT_NEAR(ray.normal[2], n, 1e-6);
    // A capsule r = 16, h = 20: the plane moves out by 16 + 20 n.
    TraceResult box = map.world.traceWorld({32, 0, 100}, {32, 0, -100}, {-16, -16, -36}, {16, 16, 36}, kSolid);
    float push = 16 + 20 * n;
    EXPECT_NEAR(box.fraction, ((100 - 32) * n - push - 0.125f) / (200 * n), 1e-5);
}

TEST(TraceWorld, EqualFractionsKeepTheFirstBrushTested) {
    for (bool reversed : {false, true}) {
        MapBuilder builder;
        int a = builder.material("test/a", 1, 0x10);
        int b = builder.material("test/b", 1, 0x20);
        if (reversed) builder.box({64, 0, -64}, {96, 64, 64}, b);
        builder.box({64, -64, -64}, {96, 0, 64}, a);
        if (!reversed) builder.box({64, 0, -64}, {96, 64, 64}, b);
        Loaded map(builder);
        // Along y = 0 both brushes are entered at the same fraction.
        TraceResult r = map.world.traceWorld({0, 0, 0}, {100, 0, 0}, kPoint, kPoint, kSolid);
        EXPECT_FLOAT_EQ(r.fraction, 63.875f / 100);
        EXPECT_EQ(r.material, reversed ? b : a);
        EXPECT_EQ(r.surfaceFlags, reversed ? 0x20u : 0x10u);
    }
}

TEST(TraceWorld, PositionTests) {
    MapBuilder builder = wallMap();
    int water = builder.material("test/water", 0x20);
    builder.box({-200, -200, -200}, {-100, -100, -100}, water);
    Loaded map(builder);
    struct Case {
        const char* what;
        Vec3 at;
        uint32_t mask;
        bool solid;
    };
    const Case cases[] = {
        {"touching the face", {48, 0, 0}, kSolid, true},  // 48 + 16 = 64
        {"just clear", {47.9f, 0, 0}, kSolid, false},
        {"inside", {80, 0, 0}, kSolid, true},
        {"mask meets nothing", {80, 0, 0}, 0x40, false},
        {"other contents", {-150, -150, -150}, 0x20, true},
        {"other contents masked out", {-150, -150, -150}, kSolid, false},
    };
    for (const Case& c : cases) {
        TraceResult r = map.world.traceWorld(c.at, c.at, {-16, -16, -16}, {16, 16, 16}, c.mask);
        EXPECT_EQ(r.allSolid, c.solid) << c.what;
        EXPECT_EQ(r.startSolid, c.solid) << c.what;
        EXPECT_EQ(r.fraction, c.solid ? 0.0f : 1.0f) << c.what;
        EXPECT_EQ(r.endPos, c.at) << c.what;
    }
}

TEST(TraceWorld, StraddlingBrushIsFound) {
    MapBuilder builder;
    builder.leafSize(8).box({1000, 0, 0}, {1010, 10, 10});  // the root split sets it apart
    int cross = builder.material("test/cross", 1);
    builder.box({0, 0, 0}, {10, 10, 10}).box({2, 0, 0}, {8, 10, 10});
    builder.box({60, 0, 0}, {70, 10, 10}).box({64, 0, 0}, {68, 10, 10});
    builder.box({5, 0, 20}, {65, 10, 30}, cross);
    Loaded map(builder);
    const CollisionWorld::Data* d = map.world.data();
    bool straddles = false;
    for (const LeafBrushNode& n : d->leafBrushNodes) straddles = straddles || n.brushCount == -1;
    ASSERT_TRUE(straddles);
    TraceResult r = map.world.traceWorld({35, 5, 100}, {35, 5, 0}, kPoint, kPoint, kSolid);
    EXPECT_FLOAT_EQ(r.fraction, (100 - 30 - 0.125f) / 100);
    EXPECT_EQ(r.material, cross);
}

namespace {

// A flat floor of 4 x 4 cells of 64 at z = 0 from (0, 0), material "test/ground".
MapBuilder floorMap(int& ground) {
    MapBuilder map;
    ground = map.material("test/ground", 1, 0x300000);
    map.terrain({0, 0, 0}, 4, 4, 64, std::vector<float>(25, 0.0f), ground);
    return map;
}

}  // namespace

TEST(TerrainTrace, RaysHitTheFrontOnly) {
    int ground = 0;
    Loaded map(floorMap(ground));
    TraceResult down = map.world.traceWorld({100, 100, 100}, {100, 100, -100}, kPoint, kPoint, kSolid);
    EXPECT_FLOAT_EQ(down.fraction, (100 - 0.125f) / 200);
    EXPECT_EQ(down.normal, (Vec3{0, 0, 1}));
    EXPECT_EQ(down.material, ground);
    EXPECT_EQ(down.surfaceFlags, 0x300000u);
    EXPECT_EQ(down.contents, 1u);
    // From behind the triangles it passes.
    EXPECT_EQ(map.world.traceWorld({100, 100, -100}, {100, 100, 100}, kPoint, kPoint, kSolid).fraction, 1.0f);
    // Off the patch it misses.
    EXPECT_EQ(map.world.traceWorld({300, 100, 100}, {300, 100, -100}, kPoint, kPoint, kSolid).fraction, 1.0f);
}

TEST(TerrainTrace, CapsuleFaceTests) {
    int ground = 0;
    Loaded map(floorMap(ground));
    const Vec3 mins{-15, -15, -35}, maxs{15, 15, 35};  // r = 15, h = 20
    // The bottom sphere (centre z - 20) meets the floor at 15.125: centre z = 35.125.
    TraceResult fall = map.world.traceWorld({100, 100, 135.125f}, {100, 100, 35.125f - 100}, mins, maxs, kSolid);
    EXPECT_FLOAT_EQ(fall.fraction, 0.5f);
    EXPECT_EQ(fall.normal, (Vec3{0, 0, 1}));
    EXPECT_FALSE(fall.startSolid);
    // The bottom sphere starts 0.1 deep (d1 = r - 0.1) and moves down: start solid at 0.
    TraceResult deep = map.world.traceWorld({100, 100, 34.9f}, {100, 100, 0}, mins, maxs, kSolid);
    EXPECT_EQ(deep.fraction, 0.0f);
    EXPECT_TRUE(deep.startSolid);
    EXPECT_FALSE(deep.allSolid);
    // The same start moving along the floor: not approaching, nothing hit.
    TraceResult slide = map.world.traceWorld({100, 100, 34.9f}, {150, 100, 34.9f}, mins, maxs, kSolid);
    EXPECT_EQ(slide.fraction, 1.0f);
    EXPECT_FALSE(slide.startSolid);
}

TEST(TerrainTrace, WalkableTriangleKeepsItsNormalAtAnEdge) {
    int ground = 0;
    Loaded map(floorMap(ground));
    // A sphere of 16 beside the patch's edge at x = 0, 12 units out: it meets the edge line
    // when the centre is sqrt(16.125^2 - 12^2) above it, where the edge's normal has z < 0.7.
    const float lift = std::sqrt(16.125f * 16.125f - 144.0f);
    TraceResult down = map.world.traceWorld({-12, 100, 100}, {-12, 100, -100}, {-16, -16, -16}, {16, 16, 16}, kSolid);
    EXPECT_NEAR(down.fraction, (100 - lift) / 200, 1e-5);
    EXPECT_EQ(down.normal, (Vec3{0, 0, 1}));
    // Below the floor's plane and sinking slowly, the edge's normal points down: it stays.
    TraceResult side = map.world.traceWorld({-40, 100, -5}, {40, 100, -6}, {-16, -16, -16}, {16, 16, 16}, kSolid);
    // (-40 + 80 t)^2 + (5 + t)^2 = 16.125^2, the smaller root.
    double a = 6401, b = -6390, c = 1625 - 16.125 * 16.125;
    double t = (-b - std::sqrt(b * b - 4 * a * c)) / (2 * a);
    EXPECT_NEAR(side.fraction, t, 1e-5);
    EXPECT_NEAR(side.normal[0], (-40 + 80 * t) / 16.125, 1e-4);
    EXPECT_NEAR(side.normal[2], (-5 - t) / 16.125, 1e-4);
}

TEST(TerrainTrace, BordersStopTheCapsuleSideOnly) {
    MapBuilder builder;
    // Two small triangles at opposite corners so that the tree's box holds the border, a
    // wall along x = 0 facing -x for y from -50 to 50, height 0 everywhere.
    MapBorder wall{-1, 0, 0, 0, 0, -50, 100};
    builder.partitionSize(2).triangles({{-1, -50, -40}, {1, -50, -40}, {0, -49, -40}, {-1, 49, 40}, {1, 49, 40}, {0, 50, 40}},
                                       {{0, 1, 2}, {3, 4, 5}}, 0, {wall});
    Loaded map(builder);
    // Capsule r = 8, h = 16: the side meets the wall at x = -8.125.
    TraceResult capsule = map.world.traceWorld({-40, 0, 0}, {40, 0, 0}, {-8, -8, -24}, {8, 8, 24}, kSolid);
    EXPECT_FLOAT_EQ(capsule.fraction, 31.875f / 80);
    EXPECT_EQ(capsule.normal, (Vec3{-1, 0, 0}));
    // Outside the wall's height band: |z - 0| > h.
    EXPECT_EQ(map.world.traceWorld({-40, 0, 17}, {40, 0, 17}, {-8, -8, -24}, {8, 8, 24}, kSolid).fraction, 1.0f);
    // A sphere (h = 0) never tests borders.
    EXPECT_EQ(map.world.traceWorld({-40, 0, 0}, {40, 0, 0}, {-8, -8, -8}, {8, 8, 8}, kSolid).fraction, 1.0f);
}

TEST(TerrainTrace, PositionTestAndStamps) {
    int ground = 0;
    Loaded map(floorMap(ground));
    TraceResult in = map.world.traceWorld({100, 100, 10}, {100, 100, 10}, {-16, -16, -16}, {16, 16, 16}, kSolid);
    EXPECT_TRUE(in.allSolid);
    EXPECT_EQ(in.material, ground);
    EXPECT_EQ(in.surfaceFlags, 0x300000u);
    TraceResult clear = map.world.traceWorld({100, 100, 17}, {100, 100, 17}, {-16, -16, -16}, {16, 16, 16}, kSolid);
    EXPECT_FALSE(clear.allSolid);
    EXPECT_EQ(clear.material, -1);

    // Every partition is tested once per query and again by the next one.
    const CollisionWorld::Data* d = map.world.data();
    for (int i = 0; i < 2; ++i) {
        TraceResult r = map.world.traceWorld({0, 0, 100}, {256, 256, -100}, {-4, -4, -4}, {4, 4, 4}, kSolid);
        EXPECT_LT(r.fraction, 1.0f);
        EXPECT_NE(std::count(d->partitionStamps.begin(), d->partitionStamps.end(), d->traceCounter), 0);
    }
}

}  // namespace trace_world_test
