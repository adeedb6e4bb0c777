/*
 * Tests locationalTrace, which traces a line through the world and, given a hit-priority table,
 * through the hit boxes of posed actors and the collision triangles of script models. The fixture
 * writes a body model whose skeleton places a torso and a head box with hit classes 4 and 2, and a
 * crate with one triangle, then spawns them at set origins and yaws. Each case checks the hit
 * fraction, end point, entity, normal, surface flags, contents and reported location, and that the
 * pass entity and fake-AI models are ignored. CanSeeTest separately checks that canSee between two
 * entities depends on their heights, poses and a wall between them.
 */
#include "game/combat/locational_trace.hpp"

#include "game/combat/damage.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "support/map_builder.hpp"
#include "support/model_files.hpp"

#include <gtest/gtest.h>

#include <memory>

using namespace tlm::game;
using tlm::script::Value;

namespace locational_trace_test {

// Every content bit set, so no contents are filtered out.
constexpr uint32_t kMask = 0xFFFFFFFFu;

// A body whose torso box (16 x 16 x 20) sits 40 above its origin and whose head box (10 on
// each side) 60 above it; and a crate with one collision triangle across its local x = 0
// plane, facing -x, 100 wide and high.
class LocationalTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.addEntityMap("m", {});
        tlm::test::XModelFile model;
        model.slots[0].name = "body_lod0";
        model.mins = {-16, -16, 0};
        model.maxs = {16, 16, 72};
        model.materialLists.push_back({});
        // Bone 0 has an empty box; bones 1 and 2 are the torso (half-size 8, 10 high each way) and
        // the head (half-size 5).
        model.boneBoxes = {{{0, 0, 0}, {0, 0, 0}}, {{-8, -8, -10}, {8, 8, 10}}, {{-5, -5, -5}, {5, 5, 5}}};
        folder.add("xmodel/body", tlm::test::writeXModel(model));
        tlm::test::XModelPartsFile parts;
        parts.rootCount = 1;
        parts.names = {"tag_origin", "torso", "head"};
        // The torso hangs 40 above the root and the head 20 above the torso, so the head's centre
        // is 60 above the origin.
        parts.children = {{0, {0, 0, 40}, {}}, {1, {0, 0, 20}, {}}};
        // Hit classes per bone: 0 for tag_origin, 4 for the torso and 2 for the head; these are
        // the locations the traces report.
        parts.hitClasses = {0, 4, 2};
        folder.add("xmodelparts/body_lod0", tlm::test::writeXModelParts(parts));

        // Inside the triangle: y + z at most 50, y and z at least -25.
        const std::array<float, 12> tri = {-1, 0, 0, 0, 0, 0.01f, 0, -0.25f, 0, 0, 0.01f, -0.25f};
        tlm::test::XModelFile crate;
        crate.slots[0].name = "crate_lod0";
        crate.mins = {-1, -50, -50};
        crate.maxs = {1, 50, 50};
        crate.materialLists.push_back({});
        // The crate's one collision surface carries surface flags 0x300000, which the hit must
        // copy into the trace result.
        crate.collSurfs = {{{tri}, {-1, -50, -50}, {1, 50, 50}, 0, 0x1, 0x300000}};
        crate.boneBoxes = {{{0, 0, 0}, {0, 0, 0}}};
        folder.add("xmodel/crate", tlm::test::writeXModel(crate));
        folder.add("xmodelparts/crate_lod0", tlm::test::testSkeleton({{"tag_origin"}}));
        world = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
    }

    Entity* body(const Vec3& origin, float yaw) {
        Entity* e = world->spawnEntity("actor_test");
        e->isActor = true;
        e->object->set("health", 100);
        e->object->set("model", "xmodel/body");
        e->object->set("origin", origin);
        e->object->set("angles", Vec3{0, yaw, 0});
        // Clip shapes are refreshed after the model and pose are set, so traces see the new body.
        world->syncEntityClips();
        return e;
    }

    Entity* crate(const Vec3& origin, float yaw) {
        Entity* e = world->spawnEntity("script_model");
        e->object->set("model", "xmodel/crate");
        e->object->set("origin", origin);
        e->object->set("angles", Vec3{0, yaw, 0});
        return e;
    }

    tlm::test::GameFolder folder;
    std::unique_ptr<World> world;
};

// Every entry is 2 except entry 0, which is 0; passed as the table that turns on hit-box tracing.
HitPriorities bodyPriorities() {
    HitPriorities p{};
    p.fill(2);
    p[0] = 0;
    return p;
}

}  // namespace locational_trace_test

using locational_trace_test::bodyPriorities;
using locational_trace_test::kMask;
using locational_trace_test::LocationalTraceTest;

// Traces along +y through a body turned 90 degrees, at several heights, with and without a table.
TEST_F(LocationalTraceTest, APosedBodyByHeightAndTable) {
    const Entity* b = body({100, 0, 0}, 90);
    const HitPriorities table = bodyPriorities();
    const struct {
        const char* what;
        float height;
        const HitPriorities* table;
        bool modelHit;
        int32_t location;
        float fraction;
    } cases[] = {
        {"head", 60, &table, true, 2, 195 / 400.0f},
        {"torso", 40, &table, true, 4, 192 / 400.0f},
        {"above the head", 67, &table, false, 0, 1},
        {"without a table the clip, short of it as traces stop", 40, nullptr, false, 0, 184.875f / 400},
    };
    for (const auto& c : cases) {
        int32_t location = -1;
        const TraceResult r =
            locationalTrace(*world, {100, -200, c.height}, {100, 200, c.height}, kMask, nullptr, c.table, location);
        EXPECT_EQ(r.modelHit, c.modelHit) << c.what;
        EXPECT_EQ(location, c.location) << c.what;
        EXPECT_NEAR(r.fraction, c.fraction, 1e-5f) << c.what;
        EXPECT_NEAR(r.endPos[1], -200 + 400 * c.fraction, 1e-3f) << c.what;
        if (c.fraction < 1) EXPECT_EQ(r.entity, b->number) << c.what;
        if (c.modelHit) {
            EXPECT_NEAR(r.normal[1], -1, 1e-5f) << c.what;
            EXPECT_EQ(r.surfaceFlags, 0u) << c.what;
            EXPECT_EQ(r.contents, world->entityContents(*b)) << c.what;
        }
    }
    // The shooter's own body is passed by.
    int32_t location = -1;
    const TraceResult own = locationalTrace(*world, {100, -200, 60}, {100, 200, 60}, kMask, b, &table, location);
    EXPECT_EQ(own.fraction, 1.0f);
    EXPECT_EQ(location, 0);
}

// The crate at x 200 turned 180 degrees puts its triangle in the x 200 plane facing +x, toward a
// trace coming from x 300.
TEST_F(LocationalTraceTest, CollisionSurfacesOfScriptModels) {
    Entity* c = crate({200, 0, 0}, 180);
    int32_t location = -1;
    TraceResult r = locationalTrace(*world, {300, 0, 10}, {100, 0, 10}, kMask, nullptr, nullptr, location);
    EXPECT_TRUE(r.modelHit);
    EXPECT_EQ(r.entity, c->number);
    // The hit ends 0.125 before the plane: (100 - 0.125) / 200.
    EXPECT_NEAR(r.fraction, (100 - 0.125f) / 200, 1e-5f);
    EXPECT_NEAR(r.normal[0], 1, 1e-5f);
    EXPECT_EQ(r.surfaceFlags, 0x300000u);
    EXPECT_EQ(r.contents, world->entityContents(*c));
    // A collision-surface hit reports no material and location 0.
    EXPECT_EQ(r.material, -1);
    EXPECT_EQ(location, 0);

    // From behind the triangle, past its edges, as the pass entity, as a fake AI: nothing.
    const struct {
        const char* what;
        Vec3 start, end;
        const Entity* pass;
        bool fakeAi;
    } misses[] = {
        {"from behind", {100, 0, 10}, {300, 0, 10}, nullptr, false},
        {"past an edge", {300, 0, 60}, {100, 0, 60}, nullptr, false},
        {"the pass entity", {300, 0, 10}, {100, 0, 10}, c, false},
        {"a fake AI", {300, 0, 10}, {100, 0, 10}, nullptr, true},
    };
    for (const auto& m : misses) {
        // Sets the crate's fake-AI flag only for the last case and clears it for the others.
        keys::kFakeAi.set(*c->object, m.fakeAi);
        r = locationalTrace(*world, m.start, m.end, kMask, m.pass, nullptr, location);
        EXPECT_FALSE(r.modelHit) << m.what;
        EXPECT_EQ(r.fraction, 1.0f) << m.what;
    }
}

// Both passes run; the result keeps whichever hit is nearer along the shot.
TEST_F(LocationalTraceTest, TheNearerPassKeepsTheHit) {
    // The crate stands in front of the body along the shot: its surface is hit first; with
    // the crate behind, the body's torso is.
    body({100, 0, 0}, 0);
    Entity* c = crate({100, -100, 0}, 90);
    const HitPriorities table = bodyPriorities();
    int32_t location = -1;
    // At height 35 the trace is inside the torso box, which spans 30 to 50.
    TraceResult r = locationalTrace(*world, {100, -200, 35}, {100, 200, 35}, kMask, nullptr, &table, location);
    EXPECT_EQ(r.entity, c->number);
    // The crate turned 90 degrees at y -100 is met first, 0.125 short of its plane.
    EXPECT_NEAR(r.fraction, (100 - 0.125f) / 400, 1e-5f);
    EXPECT_EQ(location, 0);
    c->object->set("origin", Vec3{100, 100, 0});
    r = locationalTrace(*world, {100, -200, 35}, {100, 200, 35}, kMask, nullptr, &table, location);
    EXPECT_NE(r.entity, c->number);
    // With the crate moved to y 100, behind the body, the torso's location 4 is reported.
    EXPECT_EQ(location, 4);
}

namespace locational_trace_test {

// A wall from x 90 to 110, 100 high, between the eyes of two entities at x 0 and 200.
class CanSeeTest : public ::testing::Test {
protected:
    // A box from x 90 to 110 and z -10 to 100 stands between entities spawned at x 0 and 200.
    void SetUp() override {
        folder.addMap("m", tlm::test::MapBuilder().box({90, -500, -10}, {110, 500, 100}).build());
        world = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
    }
    Entity* at(const Vec3& origin) {
        Entity* e = world->spawnEntity("script_model");
        e->object->set("origin", origin);
        return e;
    }
    tlm::test::GameFolder folder;
    std::unique_ptr<World> world;
};

}  // namespace locational_trace_test

using locational_trace_test::CanSeeTest;

// Standing at 0 neither sees the other, at 50 both do; crouching at 50 or lying prone at 30 keeps
// the eyes behind the wall. Each pair is checked in both directions.
TEST_F(CanSeeTest, EyesOverOrThroughAWall) {
    const struct {
        float height;
        const char* pose;
        bool sees;
    } cases[] = {{0, nullptr, false}, {50, nullptr, true}, {50, "crouch", false}, {30, "prone", false}};
    for (const auto& c : cases) {
        Entity* a = at({0, 0, c.height});
        Entity* b = at({200, 0, c.height});
        if (c.pose) {
            a->object->set("anim_pose", c.pose);
            b->object->set("anim_pose", c.pose);
        }
        EXPECT_EQ(canSee(*world, *a, *b), c.sees) << c.height << " " << (c.pose ? c.pose : "stand");
        EXPECT_EQ(canSee(*world, *b, *a), c.sees) << c.height;
    }
}
