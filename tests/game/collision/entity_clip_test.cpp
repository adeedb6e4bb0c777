#include "game/collision/collision_world.hpp"

#include "assets/d3dbsp.hpp"
#include "support/map_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::test::MapBuilder;

namespace {

using Loaded = tlm::test::CollisionMap;

constexpr Vec3 kPoint{0, 0, 0};
constexpr uint32_t kAll = 0xFFFFFFFFu;
constexpr Vec3 kActorMins{-15, -15, 0}, kActorMaxs{15, 15, 70};

// A wall at x 64..96, inline model 1: a slab x 0..32, y -4..4, z 0..64 in its own frame.
MapBuilder clipMap() {
    MapBuilder map;
    map.box({64, -64, -64}, {96, 64, 64});
    map.beginModel();
    map.box({0, -4, 0}, {32, 4, 64});
    map.endModel();
    return map;
}

EntityClip box(int32_t entity, Vec3 origin, uint32_t contents = 0x4000, int32_t owner = -1) {
    EntityClip c;
    c.entity = entity;
    c.owner = owner;
    c.origin = origin;
    c.mins = kActorMins;
    c.maxs = kActorMaxs;
    c.contents = contents;
    return c;
}

EntityClip model(int32_t entity, int32_t index, Vec3 origin, Vec3 angles) {
    EntityClip c;
    c.entity = entity;
    c.model = index;
    c.origin = origin;
    c.angles = angles;
    c.contents = 1;
    return c;
}

}  // namespace

TEST(EntityClips, PlayerBoxIntoAnActor) {
    Loaded map(clipMap());
    EntityClip actor = box(12, {0, 100, 0});
    actor.characterClip = true;
    map.world.setEntityClips({actor});
    // Capsules r = 15, h = 20 both: the sides meet at 0.35 of the way (centres 30 apart),
    // backed off by 0.125 units: 0.125 * 100 / (100 * 200).
    TraceResult r = map.world.trace({0, 0, 0}, {0, 200, 0}, kActorMins, kActorMaxs, kAll, -1, false, false);
    EXPECT_FLOAT_EQ(r.fraction, 0.349375f);
    EXPECT_EQ(r.entity, 12);
    EXPECT_EQ(r.contents, 0x4000u);
    EXPECT_EQ(r.material, -1);
    EXPECT_EQ(r.surfaceFlags, 0u);
    EXPECT_EQ(r.normal, (Vec3{0, -1, 0}));
    EXPECT_FLOAT_EQ(r.endPos[1], 200 * 0.349375f);
    // Characters skipped, or a mask without the actor's bit: nothing hit.
    EXPECT_EQ(map.world.trace({0, 0, 0}, {0, 200, 0}, kActorMins, kActorMaxs, kAll, -1, true, false).fraction, 1.0f);
    EXPECT_EQ(map.world.trace({0, 0, 0}, {0, 200, 0}, kActorMins, kActorMaxs, 1, -1, false, false).fraction, 1.0f);
}

TEST(EntityClips, FallingOntoABoxTopSphere) {
    Loaded map(clipMap());
    // Top sphere of the box at z 55, radius 15: reached after 130 of 200 units, less 0.125.
    TraceResult r = map.world.traceBox({0, 0, 0}, kActorMins, kActorMaxs, 0x4000, {0, 0, 200}, {0, 0, 0}, kPoint,
                                       kPoint, kAll);
    EXPECT_FLOAT_EQ(r.fraction, 0.65f - 0.000625f);
    EXPECT_EQ(r.normal, (Vec3{0, 0, 1}));
    EXPECT_EQ(r.contents, 0x4000u);
}

TEST(EntityClips, PassEntityAndOwners) {
    Loaded map(clipMap());
    // Along y at x = 0: entity 5's clip (owned by 7) at y 100, entity 7's at y 150, 9's at 190.
    map.world.setEntityClips({box(5, {0, 100, 0}, 0x4000, 7), box(7, {0, 150, 0}), box(9, {0, 190, 0})});
    struct Case {
        int32_t pass;
        int32_t hit;
    };
    const Case cases[] = {{-1, 5}, {5, 9}, {7, 9}, {9, 5}, {42, 5}};
    for (const Case& c : cases) {
        TraceResult r = map.world.trace({0, 0, 35}, {0, 250, 35}, kPoint, kPoint, kAll, c.pass, false, false);
        EXPECT_EQ(r.entity, c.hit) << "pass " << c.pass;
    }
    EXPECT_EQ(map.world.ownerOf(5), 7);
    EXPECT_EQ(map.world.ownerOf(7), -1);
    EXPECT_EQ(map.world.ownerOf(-1), -1);
    EXPECT_EQ(map.world.ownerOf(100), -1);

    const EntityClip owned = box(5, {0, 0, 0}, 0x4000, 7);
    EXPECT_TRUE(CollisionWorld::skipClip(owned, 0x1, -1, -1));    // contents miss the mask
    EXPECT_FALSE(CollisionWorld::skipClip(owned, 0x4000, -1, 5));  // no pass entity: no skip by number
    EXPECT_TRUE(CollisionWorld::skipClip(owned, 0x4000, 5, -1));
    EXPECT_TRUE(CollisionWorld::skipClip(owned, 0x4000, 7, -1));
    EXPECT_TRUE(CollisionWorld::skipClip(owned, 0x4000, 3, 5));
    EXPECT_FALSE(CollisionWorld::skipClip(owned, 0x4000, 3, 7));
}

TEST(EntityClips, TiesKeepTheWorldThenTheEarlierClip) {
    Loaded map(clipMap());
    // A ray from x 0 to 128 meets the wall at 63.875 / 128; a box clip whose side touches
    // x = 64 is met at (80 - 16 - 0.125) / 128, the same float.
    EntityClip flush = box(3, {80, 0, -35});
    flush.mins = {-16, -16, -16};
    flush.maxs = {16, 16, 16};
    map.world.setEntityClips({flush});
    TraceResult r = map.world.trace({0, 0, -35}, {128, 0, -35}, kPoint, kPoint, kAll, -1, false, false);
    EXPECT_EQ(r.fraction, 63.875f / 128);
    EXPECT_EQ(r.entity, -1);
    EXPECT_EQ(r.material, 0);

    map.world.setEntityClips({box(3, {0, 100, 0}), box(4, {0, 100, 0})});
    EXPECT_EQ(map.world.trace({0, 0, 35}, {0, 200, 35}, kPoint, kPoint, kAll, -1, false, false).entity, 3);
}

TEST(EntityClips, WorldHitAtZeroTestsNoClips) {
    Loaded map(clipMap());
    map.world.setEntityClips({box(3, {40, 0, -35})});
    // The player box starts touching the wall (x 47.95 + 16 within 0.125 of 64) and inside the
    // clip, which is nearer: the wall is reported.
    TraceResult r = map.world.trace({47.95f, 0, -35}, {60, 0, -35}, {-16, -16, -16}, {16, 16, 16}, kAll, -1, false,
                                    false);
    EXPECT_EQ(r.fraction, 0.0f);
    EXPECT_EQ(r.entity, -1);
    EXPECT_EQ(r.contents, 1u);
    EXPECT_FALSE(r.startSolid);
}

TEST(EntityClips, PositionTestsAgainstBoxes) {
    Loaded map(clipMap());
    map.world.setEntityClips({box(3, {-200, 0, 0})});
    TraceResult in = map.world.trace({-200, 10, 20}, {-200, 10, 20}, {-4, -4, -4}, {4, 4, 4}, kAll, -1, false, false);
    EXPECT_TRUE(in.allSolid);
    EXPECT_TRUE(in.startSolid);
    EXPECT_EQ(in.fraction, 0.0f);
    EXPECT_EQ(in.contents, 0u);  // a box's position test leaves the contents
    EXPECT_EQ(in.entity, 3);
    // The clip's contents miss the mask: never tested.
    TraceResult masked = map.world.trace({-200, 10, 20}, {-200, 10, 20}, {-4, -4, -4}, {4, 4, 4}, 1, -1, false, false);
    EXPECT_FALSE(masked.allSolid);
    EXPECT_EQ(masked.entity, -1);
    EXPECT_EQ(map.world.traceBox({0, 0, 0}, kActorMins, kActorMaxs, 0x4000, {0, 0, 20}, {0, 0, 20}, kPoint, kPoint, 1)
                  .allSolid,
              false);
}

TEST(EntityClips, RotatedModelIsHitWhereItsBrushesAre) {
    Loaded map(clipMap());
    // Yaw 90: the slab's x runs along world y (0..32), its y across world x (196..204).
    map.world.setEntityClips({model(20, 1, {200, 0, 0}, {0, 90, 0})});
    TraceResult r = map.world.trace({150, 16, 32}, {250, 16, 32}, kPoint, kPoint, kAll, -1, false, false);
    EXPECT_NEAR(r.fraction, (196 - 0.125f - 150) / 100, 1e-5);
    EXPECT_EQ(r.entity, 20);
    EXPECT_NEAR(r.normal[0], -1.0f, 1e-6);
    EXPECT_NEAR(r.normal[1], 0.0f, 1e-6);
    EXPECT_EQ(r.material, 0);

    // Unturned, the slab lies at x 200..232, y -4..4: the same ray misses it.
    map.world.setEntityClips({model(20, 1, {200, 0, 0}, {0, 0, 0})});
    EXPECT_EQ(map.world.trace({150, 16, 32}, {250, 16, 32}, kPoint, kPoint, kAll, -1, false, false).fraction, 1.0f);
    TraceResult unturned = map.world.trace({150, 0, 32}, {250, 0, 32}, kPoint, kPoint, kAll, -1, false, false);
    EXPECT_FLOAT_EQ(unturned.fraction, (200 - 0.125f - 150) / 100);
    EXPECT_EQ(unturned.normal, (Vec3{-1, 0, 0}));

    // Position test inside the placed model, and bad model numbers.
    EXPECT_TRUE(map.world.traceModel(1, {200, 0, 0}, {0, 90, 0}, {200, 16, 32}, {200, 16, 32}, kPoint, kPoint, kAll)
                    .allSolid);
    for (int32_t bad : {0, -1, 2})
        EXPECT_EQ(map.world.traceModel(bad, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {10, 0, 0}, kPoint, kPoint, kAll).fraction,
                  1.0f);
}

TEST(EntityClips, ListAndModelQueries) {
    Loaded map(clipMap());
    EXPECT_EQ(map.world.modelContents(1), 1u);
    EXPECT_EQ(map.world.modelContents(0), 0u);
    EXPECT_EQ(map.world.modelContents(2), 0u);
    map.world.setEntityClips({box(1, {0, 0, 0}), box(2, {0, 0, 0})});
    ASSERT_EQ(map.world.entityClips().size(), 2u);
    EXPECT_EQ(map.world.entityClips()[1].entity, 2);

    CollisionWorld empty;
    empty.setEntityClips({box(1, {0, 0, 0})});
    EXPECT_TRUE(empty.entityClips().empty());
    EXPECT_EQ(empty.modelContents(1), 0u);
    EXPECT_EQ(empty.ownerOf(1), -1);
    EXPECT_EQ(empty.trace({0, 0, 0}, {1, 0, 0}, kPoint, kPoint, kAll, -1, false, false).fraction, 1.0f);
    EXPECT_FALSE(empty.sightBlocked({0, 0, 0}, {1, 0, 0}, kPoint, kPoint, kAll, -1, -1));
}

TEST(SightTraces, BrushesWithoutBackOff) {
    Loaded map(clipMap());
    struct Case {
        float startX, endX;
        bool blocked;
    };
    const Case cases[] = {
        {0, 64, false},     // ends on the face: trace stops at 63.875 / 64, sight is clear
        {0, 63.95f, false},
        {0, 64.01f, true},  // just inside
        {80, 0, true},      // starts inside
        {100, 200, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map.world.sightBlocked({c.startX, 0, 0}, {c.endX, 0, 0}, kPoint, kPoint, kAll, -1, -1), c.blocked)
            << c.startX << " -> " << c.endX;
    EXPECT_FLOAT_EQ(map.world.traceWorld({0, 0, 0}, {64, 0, 0}, kPoint, kPoint, kAll).fraction, 63.875f / 64);
    // A box sight test: the wall grown by the box's 16.
    EXPECT_FALSE(map.world.sightBlocked({0, 0, 0}, {48, 0, 0}, {-16, -16, -16}, {16, 16, 16}, kAll, -1, -1));
    EXPECT_TRUE(map.world.sightBlocked({0, 0, 0}, {48.5f, 0, 0}, {-16, -16, -16}, {16, 16, 16}, kAll, -1, -1));
    EXPECT_FALSE(map.world.sightBlocked({0, 0, 0}, {64.01f, 0, 0}, kPoint, kPoint, 0x4000, -1, -1));
}

TEST(SightTraces, BoxClipsBlockWithinAnEighth) {
    Loaded map(clipMap());
    map.world.setEntityClips({box(3, {100, 200, 0})});
    // Clear of the wall. The clip's side is met at x = 85; the sight back-off is 0.125 units as in the trace.
    struct Case {
        Vec3 start, end;
        bool blocked;
    };
    const Case cases[] = {
        {{0, 200, 35}, {75, 200, 35}, false},    // ends 10 short
        {{0, 200, 35}, {84.8f, 200, 35}, false}, // ends 0.2 short
        {{0, 200, 35}, {84.95f, 200, 35}, true}, // ends within 0.125
        {{0, 200, 35}, {120, 200, 35}, true},
        {{100, 200, 200}, {100, 200, 80}, false},  // 10 above the top sphere (top of box at 70)
        {{100, 200, 200}, {100, 200, 70.05f}, true},
        {{100, 230, 35}, {100, 260, 35}, false}, // moving away
        {{100, 200, 35}, {100, 200, 35.5f}, true},  // starts inside
        // Rising through the side at z 35: the side test's discriminant takes the whole
        // move's squared length (20000), not the horizontal one, and misses.
        {{0, 200, -50}, {100, 200, 50}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map.world.sightBlocked(c.start, c.end, kPoint, kPoint, kAll, -1, -1), c.blocked)
            << c.end[0] << " " << c.end[2];
    // The trace of the same rising line hits the side.
    EXPECT_LT(map.world.trace({0, 200, -50}, {100, 200, 50}, kPoint, kPoint, kAll, -1, false, false).fraction, 1.0f);
}

TEST(SightTraces, SkipRulesAndFlags) {
    Loaded map(clipMap());
    // Entity 5 is an actor owned by 7; entity 9's clip is owned by 5.
    map.world.setEntityClips({box(5, {0, 100, 0}, 0x4000, 7), box(9, {0, 150, 0}, 0x4000, 5)});
    auto blocked = [&](int32_t a, int32_t b) {
        return map.world.sightBlocked({0, 0, 35}, {0, 250, 35}, kPoint, kPoint, kAll, a, b);
    };
    EXPECT_TRUE(blocked(-1, -1));
    EXPECT_FALSE(blocked(5, -1));  // its own clip and the clip it owns
    EXPECT_FALSE(blocked(-1, 5));
    EXPECT_TRUE(blocked(7, -1));   // the owner's number skips only 5's clip
    EXPECT_TRUE(blocked(9, -1));
    EXPECT_FALSE(blocked(7, 9));

    // Clip flags are not consulted; contents are.
    EntityClip collmap = model(30, 1, {0, 200, 0}, {0, 0, 0});
    collmap.contents = 0x800000;
    collmap.collmapClip = true;
    collmap.characterClip = true;
    map.world.setEntityClips({collmap});
    EXPECT_TRUE(map.world.sightBlocked({16, 150, 32}, {16, 250, 32}, kPoint, kPoint, kAll, -1, -1));
    EXPECT_FALSE(map.world.sightBlocked({16, 150, 32}, {16, 250, 32}, kPoint, kPoint, 0x1, -1, -1));
    EXPECT_EQ(map.world.trace({16, 150, 32}, {16, 250, 32}, kPoint, kPoint, kAll, -1, false, true).fraction, 1.0f);
}

TEST(SightTraces, TerrainKeepsTheTraceInflation) {
    MapBuilder builder;
    builder.terrain({0, 0, 0}, 2, 2, 64, std::vector<float>(9, 0.0f));
    Loaded map(builder);
    const Vec3 mins{-16, -16, -16}, maxs{16, 16, 16};
    // Sinking towards the floor: the sphere ends 0.05 above it (blocked) or 0.2 above.
    EXPECT_TRUE(map.world.sightBlocked({10, 64, 40}, {110, 64, 16.05f}, mins, maxs, kAll, -1, -1));
    EXPECT_FALSE(map.world.sightBlocked({10, 64, 40}, {110, 64, 16.2f}, mins, maxs, kAll, -1, -1));
    EXPECT_TRUE(map.world.sightBlocked({64, 64, 40}, {64, 64, -40}, kPoint, kPoint, kAll, -1, -1));
    EXPECT_FALSE(map.world.sightBlocked({64, 64, -40}, {64, 64, 40}, kPoint, kPoint, kAll, -1, -1));
}
