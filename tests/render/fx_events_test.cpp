// The world's effect events and tracers played through the effect system, the bolts that
// follow entity tags, the effect cache and the effect frustum.

#include "render/fx_events.hpp"

#include "game/fx/mark_debug.hpp"
#include "game/world/world.hpp"
#include "render/draw_list.hpp"
#include "support/child_process.hpp"
#include "support/client/draw_list_world.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace fx_events_test {

using namespace tlm::render;
using tlm::game::FxEvent;
using tlm::game::FxTag;
using tlm::game::Vec3;

// The seed's start value. The tracer test replays the same random sequence from it.
constexpr uint32_t kSeed = 0x89ABCDEF;

// A draw-list world with an effect system and a cache over its files.
struct Pump {
    // Supplies the world, its outbox, the draw context and the folder of effect files the pump
    // reads.
    tlm::test::DrawListWorld w;
    // The effect system draws its random numbers through a pointer to this member, so every draw
    // advances it.
    uint32_t seed = kSeed;
    tlm::game::FxSystem fx;
    EffectCache cache;

    // The loader captures this and the cache points into w's files, so a Pump must stay where it
    // was built.
    Pump() {
        fx.seed = &seed;
        cache.vfs = &w.folder.vfs();
        fx.effectLoader = [this](const std::string& name) { return loadEffect(cache, name); };
        w.context.effects = &fx;
        w.world->levelTime = 1000;
        w.context.frameAlpha = 1.0f;  // view time 1000
    }
    // One pump plays every queued event and tracer and empties the world's outbox.
    void run() { pumpEffectEvents(w.context, cache); }
    void queue(const FxEvent& event) { w.world->outbox.fxEvents.push_back(event); }
};

// Builds an event with no tag. The noDecals and decalsOnly flags turn off immediate decals or
// particles for this play only.
FxEvent plain(const std::string& name, bool noDecals = false, bool decalsOnly = false) {
    FxEvent e;
    e.name = name;
    e.entity = 5;  // an entity without a tag still plays plain
    e.noDecals = noDecals;
    e.decalsOnly = decalsOnly;
    return e;
}

// The default tolerance of 1e-3 allows for float error in tag transforms.
void expectVec(const Vec3& got, const Vec3& want, float tolerance = 1e-3f) {
    for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], tolerance) << "axis " << a;
}

// Holds one Decal element with a material list and one Particle element, so a play can show
// separately how many of each its flags let through.
constexpr const char* kDecalAndParticle = "Decal\n{\n shaders\n [\n m/a\n ]\n}\nParticle\n{\n}\n";

TEST(FxEvents, PlainEventsPlayWithTheirFlagsForThatPlayOnly) {
    struct Case {
        const char* what;
        FxEvent event;
        size_t decals;
        size_t particles;
    };
    const Case cases[] = {
        {"no flags", plain("fx/boom.efx"), 1, 1},
        {"decals only", plain("fx/boom.efx", false, true), 1, 0},
        {"no immediate decals", plain("fx/boom.efx", true, false), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pump p;
        p.w.folder.add("fx/boom.efx", kDecalAndParticle);
        p.queue(c.event);
        p.run();
        EXPECT_EQ(p.fx.decals.size(), c.decals);
        EXPECT_EQ(p.fx.particles.size(), c.particles);
        // The system-wide switches are off again after the pump, so the event's flags held only
        // for its own play.
        EXPECT_FALSE(p.fx.decalsOnly);
        EXPECT_FALSE(p.fx.noImmediateDecals);
        EXPECT_TRUE(p.w.world->outbox.fxEvents.empty());
        // Entity 5 has no tag, so nothing is registered as bolted.
        EXPECT_TRUE(p.w.context.tagRecorder.bolted.empty());
        if (c.particles == 1) EXPECT_EQ(p.fx.particles[0].spawnTime, 1000);
    }
}

TEST(FxEvents, PlaysHappenAtTheSpriteTimeOrTheViewTime) {
    struct Case {
        int64_t levelTime;
        float alpha;
        std::optional<int64_t> spriteTime;
        int64_t played;
    };
    // The expected times fit levelTime − (1 − alpha) × 50, kept at zero or above. 1000 − 25 gives
    // 975, and 20 − 50 falls below zero and plays at 0. A set spriteTime overrides both.
    for (const Case& c : {Case{1000, 0.5f, std::nullopt, 975}, Case{20, 0.0f, std::nullopt, 0},
                          Case{1000, 0.5f, int64_t{777}, 777}}) {
        Pump p;
        p.w.folder.add("fx/p.efx", "Particle\n{\n}\n");
        p.w.world->levelTime = c.levelTime;
        p.w.context.frameAlpha = c.alpha;
        p.w.context.spriteTime = c.spriteTime;
        p.queue(plain("fx/p.efx"));
        p.run();
        ASSERT_EQ(p.fx.particles.size(), 1u);
        EXPECT_EQ(p.fx.particles[0].spawnTime, c.played);
    }
}

TEST(FxEvents, NothingHappensWithoutAWorld) {
    Pump p;
    p.w.folder.add("fx/p.efx", "Particle\n{\n}\n");
    p.queue(plain("fx/p.efx"));
    tlm::game::World* world = p.w.context.world;
    // Clearing the context's world makes the pump do nothing. It plays no particle and leaves the
    // queued event in the outbox.
    p.w.context.world = nullptr;
    p.run();
    EXPECT_TRUE(p.fx.particles.empty());
    EXPECT_EQ(world->outbox.fxEvents.size(), 1u);
}

TEST(FxEvents, TracersAreQueuedAtTheViewTime) {
    Pump p;
    // Forty identical tracers, so the number kept depends only on the random draws.
    for (int i = 0; i < 40; ++i) p.w.world->outbox.tracerEvents.push_back({{0.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}});
    p.run();
    EXPECT_TRUE(p.w.world->outbox.tracerEvents.empty());
    // Replays the generator from kSeed, drawing once per tracer in order. A tracer is kept when
    // bits 17 to 31 of the state, scaled to [0, 1), fall below 0.4. Any extra or missing draw in
    // the pump would change the count.
    uint32_t s = kSeed;
    size_t expected = 0;
    for (int i = 0; i < 40; ++i) {
        s = s * 214013u + 2531011u;
        if (static_cast<float>((s >> 17) & 0x7fffu) / 32768.0f < 0.4f) ++expected;
    }
    ASSERT_EQ(p.fx.tracers.size(), expected);
    for (const auto& t : p.fx.tracers) {
        // Each kept tracer lasts 20 ms from the view time.
        EXPECT_EQ(t.startTime, 1000);  // no jitter
        EXPECT_EQ(t.endTime, 1020);
    }
}

TEST(FxEvents, BoltedEventsFollowTheirTagAndRegisterIt) {
    Pump p;
    p.w.folder.add("fx/flash.efx", "Particle\n{\n flags relative\n}\n");
    // The model's tag_flash sits 20 units ahead and 40 units up from the entity origin in the bind
    // pose, hence (120, 0, 40) for an entity at x = 100.
    tlm::game::Entity& gun = p.w.spawnModel("xmodel/character", {100.0f, 0.0f, 0.0f});
    FxEvent e;
    e.name = "fx/flash.efx";
    e.entity = gun.number;
    e.tag = "tag_flash";
    p.queue(e);
    p.run();
    // The recorder keys bolted tags by entity number, with a set of tag names for each entity.
    EXPECT_EQ(p.w.context.tagRecorder.bolted.at(gun.number), std::set<std::string>{"tag_flash"});
    ASSERT_EQ(p.fx.particles.size(), 1u);
    ASSERT_TRUE(p.fx.particles[0].bolt);
    expectVec(p.fx.particles[0].origin, {120.0f, 0.0f, 40.0f});  // the tag of the bind pose
    EXPECT_EQ(p.fx.particles[0].spawnTime, 1000);
}

TEST(FxEvents, BoltFollowsTheDrawnTagElseAsksTheWorldOncePerLevelTime) {
    Pump p;
    tlm::game::Entity& gun = p.w.spawnModel("xmodel/character", {100.0f, 0.0f, 0.0f});
    tlm::game::World* world = p.w.context.world;
    // A drawn tag counts only when its frame equals this pass counter.
    p.w.context.passCounter = 7;
    // The bolt keeps the address of the context's world pointer and of the pass counter, so it
    // sees later changes to both.
    const auto bolt = entityTagBolt(*world, &p.w.context.world, p.w.context.tagRecorder, &p.w.context.passCounter,
                                    gun.number, "tag_flash");
    FxTag tag;
    ASSERT_TRUE((*bolt)(tag));
    expectVec(tag.origin, {120.0f, 0.0f, 40.0f});
    EXPECT_TRUE(tag.hasAxes);

    // Moved within the same level time: the last answer stands.
    gun.object->set("origin", Vec3{300.0f, 0.0f, 0.0f});
    ASSERT_TRUE((*bolt)(tag));
    expectVec(tag.origin, {120.0f, 0.0f, 40.0f});

    // Drawn this pass: the drawn place, whatever the level time.
    DrawnTag drawn;
    drawn.frame = 7;
    drawn.origin = {1.0f, 2.0f, 3.0f};
    drawn.axis = {{{0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    drawn.valid = true;
    p.w.context.tagRecorder.drawn[{gun.number, "tag_flash"}] = drawn;
    ASSERT_TRUE((*bolt)(tag));
    expectVec(tag.origin, {1.0f, 2.0f, 3.0f});
    expectVec(tag.axes[0], {0.0f, 1.0f, 0.0f});

    // Drawn in an earlier pass: the world again, asked afresh once the level time moves.
    p.w.context.passCounter = 8;
    // Both conditions are needed. The pass counter no longer matches the drawn frame, and the
    // level time has moved on, so the world is asked again. It answers 300 + 20 for the moved gun.
    p.w.world->levelTime = 1050;
    ASSERT_TRUE((*bolt)(tag));
    expectVec(tag.origin, {320.0f, 0.0f, 40.0f});

    const auto missing = entityTagBolt(*world, &p.w.context.world, p.w.context.tagRecorder, &p.w.context.passCounter,
                                       gun.number, "tag_nothing");
    // An unknown tag makes the bolt return false instead of giving a position.
    EXPECT_FALSE((*missing)(tag));

    // Another world: false from every bolt made for the old one.
    p.w.context.world = nullptr;
    // The bolt compares the context's current world with the world it was made for. Restoring the
    // same world makes it work again.
    EXPECT_FALSE((*bolt)(tag));
    p.w.context.world = world;
    EXPECT_TRUE((*bolt)(tag));
}

TEST(FxEvents, MissingEffectIsAskedForOnce) {
    Pump p;
    EXPECT_EQ(loadEffect(p.cache, "fx/late.efx"), nullptr);
    p.w.folder.add("fx/late.efx", "Particle\n{\n}\n");
    // A failed lookup is remembered by name, so a file added later is not read for that name.
    EXPECT_EQ(loadEffect(p.cache, "fx/late.efx"), nullptr);
    p.w.folder.add("fx/early.efx", "Particle\n{\n}\n");
    const auto early = loadEffect(p.cache, "fx/early.efx");
    ASSERT_NE(early, nullptr);
    p.w.folder.remove("fx/early.efx");
    // A loaded effect is kept by name and returned as the same pointer even after its file is
    // gone.
    EXPECT_EQ(loadEffect(p.cache, "fx/early.efx"), early);
}

TEST(FxEvents, BrokenEffectWarnsOnceWithItsNameEscaped) {
    Pump p;
    // The braces are left unclosed, so parsing fails.
    p.w.folder.add("fx/bad.efx", "Particle\n{\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(loadEffect(p.cache, "fx/bad.efx"), nullptr);
    EXPECT_EQ(loadEffect(p.cache, "fx/bad.efx"), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("warning: effect fx/bad.efx: ", 0), 0u) << err;
    // Two failed loads of the same name write a single warning line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    setenv("TLM_MARK_DEBUG", "1", 1);
    // The switch is read once and kept, so it has to be reset after each change of the variable
    // for the change to take effect. The reset after unsetenv keeps later tests from seeing the
    // switch on.
    tlm::game::resetMarkDebugSwitch();
    p.queue(plain("fx/\x1b]0;owned\x07.efx"));
    testing::internal::CaptureStderr();
    p.run();
    unsetenv("TLM_MARK_DEBUG");
    tlm::game::resetMarkDebugSwitch();
    // Control bytes in the name are written as \x followed by two uppercase hex digits. Other
    // bytes are written as they are.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "fx event fx/\\x1B]0;owned\\x07.efx\n");
}

TEST(FxEvents, HostFilesAreReadOnlyForTheUsersOwnNames) {
    tlm::test::TempDir dir;
    tlm::test::writeFile(dir / "light.efx", "Light\n{\n}\n");
    const std::string name = "file:" + (dir / "light.efx").string();
    Pump p;
    p.queue(plain(name));
    p.run();
    // Names with the file: prefix are not read by the event pump or by loadEffect.
    EXPECT_TRUE(p.fx.particles.empty());
    EXPECT_EQ(loadEffect(p.cache, name), nullptr);

    const auto effect = loadUserEffect(p.cache, name);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->elements.at(0).type, "Light");
    // loadUserEffect reads host files and keeps the result by name, returning the same pointer the
    // second time.
    EXPECT_EQ(loadUserEffect(p.cache, name), effect);

    struct Case {
        const char* what;
        std::string name;
    };
    tlm::test::writeFile(dir / "empty.efx", "");
    for (const Case& c : {Case{"a device", "file:/dev/zero"}, Case{"a folder", "file:" + dir.path().string()},
                          Case{"missing", "file:" + (dir / "none.efx").string()},
                          Case{"empty", "file:" + (dir / "empty.efx").string()}}) {
        // Devices, folders, missing files and empty files all load as null.
        EXPECT_EQ(loadUserEffect(p.cache, c.name), nullptr) << c.what;
    }
    p.w.folder.add("fx/game.efx", "Particle\n{\n}\n");
    // loadUserEffect still finds ordinary names through the game's files.
    EXPECT_NE(loadUserEffect(p.cache, "fx/game.efx"), nullptr);
}

// The distance of the point to each of the four planes.
std::vector<float> distances(const tlm::game::FxSystem& fx, const Vec3& point) {
    std::vector<float> out;
    // This is a signed distance, positive on the side the normal points to. A point inside the
    // view has every distance ≥ 0.
    for (const auto& plane : fx.frustumPlanes) out.push_back(tlm::game::dot(plane.normal, point) - plane.dist);
    return out;
}

TEST(FxEvents, FrustumHoldsTheViewBetweenItsFourSidePlanes) {
    Camera camera;
    camera.origin = {10.0f, -20.0f, 30.0f};
    camera.yaw = 30.0f;
    camera.pitch = 10.0f;
    camera.fov = 80.0f;
    tlm::game::FxSystem fx;
    setFxFrustum(fx, camera, 4.0f / 3.0f);
    ASSERT_EQ(fx.frustumPlanes.size(), 4u);
    const Vec3 f = camera.forward(), r = camera.right(), u = tlm::game::cross(r, f);
    // th works out to tan(40°) at 4:3. The helper at takes tangents, so side and up values of ±1 ×
    // th or tv fall exactly on the side planes.
    const float tv = 0.75f * std::tan(40.0f * tlm::game::kDegToRad), th = tv * 4.0f / 3.0f;
    const auto at = [&](float side, float up) {
        return tlm::game::add(camera.origin,
                              tlm::game::add(tlm::game::scale(f, 100.0f),
                                             tlm::game::add(tlm::game::scale(r, side * 100.0f), tlm::game::scale(u, up * 100.0f))));
    };
    struct Case {
        const char* what;
        Vec3 point;
        int outside;  // the plane it is outside of, or -1
    };
    // The outside indices fix the plane order as left 0, right 1, top 2 and bottom 3. The factors
    // 0.99 and 1.01 place points just inside and just outside.
    const Case cases[] = {
        {"ahead", at(0.0f, 0.0f), -1},
        {"inside the corner", at(0.99f * th, 0.99f * tv), -1},
        {"inside the other corner", at(-0.99f * th, -0.99f * tv), -1},
        {"right of the view", at(1.01f * th, 0.0f), 1},
        {"left of the view", at(-1.01f * th, 0.0f), 0},
        {"above the view", at(0.0f, 1.01f * tv), 2},
        {"below the view", at(0.0f, -1.01f * tv), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> d = distances(fx, c.point);
        for (size_t k = 0; k < 4; ++k) {
            if (static_cast<int>(k) == c.outside) {
                EXPECT_LT(d[k], 0.0f) << k;
            } else {
                EXPECT_GE(d[k], 0.0f) << k;
            }
        }
    }
    // Every plane normal has unit length, so the distances are true distances.
    for (const auto& plane : fx.frustumPlanes) EXPECT_NEAR(tlm::game::length(plane.normal), 1.0f, 1e-5f);
}

TEST(FxEvents, StraightDownViewHasNoSideways) {
    Camera camera;
    camera.pitch = 90.0f;
    camera.yaw = 45.0f;
    tlm::game::FxSystem fx;
    // At pitch 90 the right vector is zero, as Camera.RightVector checks, so each of the four
    // normals comes out straight down whatever the yaw.
    setFxFrustum(fx, camera, 1.0f);
    ASSERT_EQ(fx.frustumPlanes.size(), 4u);
    for (const auto& plane : fx.frustumPlanes) expectVec(plane.normal, {0.0f, 0.0f, -1.0f}, 1e-6f);
}

// TLM_FX_MS is read once per run: each run in a process of its own.
TEST(FxEvents, LeadMovesOnlyBoltedPlaysEarlier) {
    struct Case {
        std::map<std::string, std::string> env;
        const char* out;
    };
    // A lead of 100 moves only the bolted play, to 1000 − 100. The expected 2147484648 is 1000 −
    // (−2147483648), so the huge negative lead comes out as the lowest 32-bit value.
    for (const Case& c : {Case{{}, "plain 1000 bolted 1000\n"}, Case{{{"TLM_FX_MS", "100"}}, "plain 1000 bolted 900\n"},
                          Case{{{"TLM_FX_MS", "-99999999999"}}, "plain 1000 bolted 2147484648\n"}}) {
        tlm::test::ChildOptions options;
        options.setEnv = c.env;
        const tlm::test::ChildResult r =
            tlm::test::runChild({std::string(TLM_TEST_BIN_DIR) + "/fx_events_lead_prog"}, options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

}  // namespace fx_events_test
