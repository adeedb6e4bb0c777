/*
 * Exercises the exposed-state helpers on a GrenadeLevel: the sub-state switch among combat,
 * noncombat and path following, the muzzle position read from a model's tag_flash, and
 * line-of-fire traces that pass other teams but stop at team mates and solid boxes. It also covers
 * the fog sight limit, the TLM_CANSHOOT_LOG switch, the enemy eye trace and the canshoot and shoot
 * builtins. Actors made by gunner carry a model with tag_flash and can aim, while plain soldiers
 * lack it and drive the failure paths. After spawning or moving entities the tests sync entity
 * clips before tracing, and rows that spawn per case free their entities afterwards.
 */
#include "game/ai/exposed.hpp"

#include "game/ai/actor_ai.hpp"
#include "game/ai/perception.hpp"
#include "game/ai/sentient_info.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "grenade_level.hpp"
#include "support/model_files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace exposed_test {

class ExposedTest : public tlm::test::GrenadeLevel {
protected:
    void SetUp() override {
        build();
        // The muzzle 20 ahead of the body and 50 up.
        tlm::test::addTestModel(folder, "rifleman", {{"tag_origin"}, {"tag_flash", 0, {20, 0, 50}}});
    }

    // A soldier given the rifleman model, so it has a tag_flash to aim from; a bare soldier has
    // none.
    Entity& gunner(const std::string& team, Vec3 at) {
        Entity& e = soldier(team, at);
        e.object->set("model", "xmodel/rifleman");
        return e;
    }
};

TEST_F(ExposedTest, SubStates) {
    Entity& enemy = soldier("allies", {400.0f, 0.0f, 0.0f});
    struct Case {
        const char* name;
        int32_t from;
        bool enemy;
        bool tagFlash;
        int32_t pathPoints;
        bool waits;
        int32_t to;
    };
    // From 100 with no enemy the actor drops to 101, and 101 returns to 100 once it sees one; from
    // 102 it keeps following its path while it only sees the enemy, and falls back to 100 on a
    // clear shot from tag_flash, an ended path or a set wait root.
    const Case cases[] = {
        {"no enemy", 100, false, true, 0, false, 101},
        {"noncombat seeing", 101, true, true, 0, false, 100},
        {"path follow, only seeing", 102, true, false, 3, false, 102},
        {"path follow, clear shot", 102, true, true, 3, false, 100},
        {"path follow, path ended", 102, true, false, 0, false, 100},
        {"path follow, waiting", 102, true, false, 3, true, 100},
        {"combat stays", 100, true, false, 0, false, 100},
    };
    for (const Case& c : cases) {
        Entity& a = c.tagFlash ? gunner("axis", {0.0f, 0.0f, 0.0f}) : soldier("axis", {0.0f, 0.0f, 0.0f});
        if (c.enemy) seeEnemy(a, enemy);
        a.ai.subState = c.from;
        a.path.count = c.pathPoints;
        a.ai.waitRoot = c.waits ? &enemy : nullptr;
        // Synced each row so the checks work with the actor just spawned.
        world->syncEntityClips();
        exposedSubstate(*world, a);
        EXPECT_EQ(a.ai.subState, c.to) << c.name;
        a.ai.waitRoot = nullptr;
        // Freed so the next row's actor is the only axis soldier at the origin.
        world->freeEntity(a);
    }
}

TEST_F(ExposedTest, MuzzleIsCachedPerLevelTime) {
    Entity& a = gunner("axis", {100.0f, 0.0f, 0.0f});
    Vec3 m{};
    // At (100, 0, 0) the tag offset puts the muzzle at x 120, z 50.
    ASSERT_TRUE(muzzlePosition(*world, a, m));
    EXPECT_NEAR(m[0], 120.0f, 1e-3f);
    EXPECT_NEAR(m[2], 50.0f, 1e-3f);
    // Moving the actor within the same level time leaves the first result in place, so the muzzle
    // still reads x 120.
    a.object->set("origin", Vec3{0.0f, 0.0f, 0.0f});
    ASSERT_TRUE(muzzlePosition(*world, a, m));
    EXPECT_NEAR(m[0], 120.0f, 1e-3f) << "same level time";
    // Once 50 ms pass the cached value no longer applies and the muzzle follows the actor to x 20.
    advance(50);
    ASSERT_TRUE(muzzlePosition(*world, a, m));
    EXPECT_NEAR(m[0], 20.0f, 1e-3f);
    Entity& bare = soldier("axis", {0.0f, 0.0f, 0.0f});
    // With no model there is no tag_flash and no muzzle.
    EXPECT_FALSE(muzzlePosition(*world, bare, m));
}

TEST_F(ExposedTest, AShotReachesThroughOtherTeamsOnly) {
    Entity& a = gunner("axis", {0.0f, 0.0f, 0.0f});
    struct Case {
        const char* name;
        const char* team;  // who stands in the line of fire; nullptr nobody
        bool model;        // a solid box instead
        bool ok;
    };
    const Case cases[] = {
        {"clear", nullptr, false, true},
        {"an enemy", "allies", false, true},
        {"a neutral", "neutral", false, true},
        {"a team mate", "axis", false, false},
        {"a crate", nullptr, true, false},
    };
    const Vec3 from{20.0f, 0.0f, 50.0f};
    const Vec3 to{600.0f, 0.0f, 50.0f};
    // The line runs along x at height 50 and every blocker stands at x 300, squarely across it.
    for (const Case& c : cases) {
        Entity* other = nullptr;
        if (c.team) other = &soldier(c.team, {300.0f, 0.0f, 0.0f});
        if (c.model) {
            other = world->spawnEntity("script_model");
            other->object->set("origin", Vec3{300.0f, 0.0f, 0.0f});
            // The fake-AI box, 32 by 32 by 72, with contents 1 is what lets the script model block
            // the trace.
            keys::kFakeAi.set(*other->object, true);
            keys::kFakeAiMins.set(*other->object, Vec3{-16.0f, -16.0f, 0.0f});
            keys::kFakeAiMaxs.set(*other->object, Vec3{16.0f, 16.0f, 72.0f});
            keys::kContents.set(*other->object, 1);
        }
        world->syncEntityClips();
        EXPECT_EQ(muzzleTraceOk(*world, a, from, to), c.ok) << c.name;
        // Freed so each row starts with a clear line.
        if (other) world->freeEntity(*other);
    }
}

TEST_F(ExposedTest, NoShotBeyondTheSightLimitAndNoLogLine) {
    Entity& a = gunner("axis", {0.0f, 0.0f, 0.0f});
    ::setenv("TLM_CANSHOOT_LOG", "-1", 1);
    // The switch is reread only after a reset, so each change of the variable is followed by one;
    // -1 logs every actor.
    resetCanShootLogSwitch();
    // A squared limit of 10000 puts the sight limit at 100 units, so 101 is beyond it and 99
    // within.
    world->fog.fogSightLimitSq = 100.0f * 100.0f;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(muzzleTraceOk(*world, a, {0.0f, 0.0f, 50.0f}, {101.0f, 0.0f, 50.0f}));
    EXPECT_TRUE(muzzleTraceOk(*world, a, {0.0f, 0.0f, 50.0f}, {99.0f, 0.0f, 50.0f}));
    const std::string out = testing::internal::GetCapturedStdout();
    ::unsetenv("TLM_CANSHOOT_LOG");
    resetCanShootLogSwitch();
    // Only the trace within the limit prints; the one beyond it fails without a line.
    EXPECT_EQ(out, "[canshoot 10000ms] #" + std::to_string(a.number) +
                       " muzzle (0 0 50) target (99 0 50) fraction 1.000 hit -1 contents 0x0 -> 1\n");
}

TEST_F(ExposedTest, TheLogSwitchPicksActors) {
    Entity& a = gunner("axis", {0.0f, 0.0f, 0.0f});
    struct Case {
        std::string value;
        bool logs;
    };
    const std::vector<Case> cases = {
        {"-1", true}, {std::to_string(a.number), true}, {std::to_string(a.number + 1), false}, {"text", a.number == 0}};
    for (const Case& c : cases) {
        ::setenv("TLM_CANSHOOT_LOG", c.value.c_str(), 1);
        resetCanShootLogSwitch();
        testing::internal::CaptureStdout();
        muzzleTraceOk(*world, a, {0.0f, 0.0f, 50.0f}, {99.0f, 0.0f, 50.0f});
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(!out.empty(), c.logs) << c.value;
    }
    ::unsetenv("TLM_CANSHOOT_LOG");
    // Reset again so the cleared variable leaves no cached switch for later tests.
    resetCanShootLogSwitch();
}

TEST_F(ExposedTest, EnemyEyeTraceAimsBelowTheEye) {
    Entity& a = gunner("axis", {0.0f, 0.0f, 0.0f});
    // Without an enemy there is nothing to trace to.
    EXPECT_FALSE(enemyEyeTraceOk(*world, a)) << "no enemy";
    Entity& enemy = soldier("allies", {400.0f, 0.0f, 0.0f});
    a.object->set("enemy", Value(enemy.object));
    world->syncEntityClips();
    EXPECT_TRUE(enemyEyeTraceOk(*world, a));
    Entity& mate = soldier("axis", {200.0f, 0.0f, 0.0f});
    world->syncEntityClips();
    // A team mate between the actor and the enemy blocks the trace, as it does for muzzleTraceOk.
    EXPECT_FALSE(enemyEyeTraceOk(*world, a));
    world->freeEntity(mate);
    Entity& bare = soldier("axis", {0.0f, 100.0f, 0.0f});
    bare.object->set("enemy", Value(enemy.object));
    world->syncEntityClips();
    EXPECT_FALSE(enemyEyeTraceOk(*world, bare)) << "no tag_flash";
}

TEST_F(ExposedTest, CanShootBuiltin) {
    Entity& a = gunner("axis", {0.0f, 0.0f, 0.0f});
    Entity& bare = soldier("axis", {0.0f, 300.0f, 0.0f});
    // Returns the builtin's error message, or "no error" when the call succeeds.
    const auto errorOf = [&](Value self) {
        try {
            call("canshoot", std::move(self), {Value(Vec3{600.0f, 0.0f, 50.0f})});
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    // The player is not an actor, and an actor without tag_flash gets its entity number in the
    // error.
    EXPECT_EQ(errorOf(Value(world->player->object)), "not an actor");
    EXPECT_EQ(errorOf(Value(bare.object)), "Couldn't find tag_flash in entity " + std::to_string(bare.number));
    EXPECT_EQ(call("canshoot", Value(a.object), {Value(Vec3{600.0f, 0.0f, 50.0f})}), Value(int32_t{1}));
    // A team mate at x 300 stands in the line to (600, 0, 50), so the answer turns to 0.
    soldier("axis", {300.0f, 0.0f, 0.0f});
    world->syncEntityClips();
    EXPECT_EQ(call("canshoot", Value(a.object), {Value(Vec3{600.0f, 0.0f, 50.0f})}), Value(int32_t{0}));
    // Lifted clear over the team mate by the offset.
    EXPECT_EQ(call("canshoot", Value(a.object), {Value(Vec3{600.0f, 0.0f, 150.0f}), Value(Vec3{0.0f, 0.0f, 100.0f})}),
              Value(int32_t{1}));
}

TEST_F(ExposedTest, ShootRollsOnlyAtTheEnemy) {
    Entity& a = gunner("axis", {0.0f, 0.0f, 0.0f});
    Entity& enemy = soldier("allies", {400.0f, 0.0f, 0.0f});
    a.object->set("enemy", Value(enemy.object));
    world->syncEntityClips();
    // Counts weapon_fired notifies in level.fired, so the test can tell a shot that fired from one
    // that did not.
    runScript("for (;;) { self waittill(\"weapon_fired\"); level.fired++; }", Value(a.object));
    world->vm.level->set("fired", int32_t{0});
    // The draws each shot takes from the world's Mersenne Twister.
    const auto draws = [&](const std::vector<Value>& args) {
        // Copies are stepped instead of the world's generator, so measuring leaves the world's
        // sequence untouched.
        tlm::script::MersenneTwister before = world->combat.rng;
        call("shoot", Value(a.object), args);
        // Lets the waittill thread run so level.fired is current before the next check.
        world->vm.drainReady();
        // Finds n by stepping a copy of the old state n times and comparing its next value with
        // the current state's next value; -1 means no match within 8 draws.
        for (int n = 0; n <= 8; ++n) {
            tlm::script::MersenneTwister probe = before;
            for (int i = 0; i < n; ++i) probe.next();
            tlm::script::MersenneTwister now = world->combat.rng;
            if (probe.next() == now.next()) return n;
        }
        return -1;
    };
    // Shooting at an explicit point takes no draws.
    EXPECT_EQ(draws({Value(1.0f), Value(Vec3{400.0f, 0.0f, 40.0f})}), 0) << "at a point";
    a.object->set("accuracy", 1.0f);
    // A sure hit takes three draws and a sure miss four, so accuracy changes the number of rolls,
    // not only their outcome.
    EXPECT_EQ(draws({}), 3) << "a sure hit";
    a.object->set("accuracy", 0.0f);
    EXPECT_EQ(draws({}), 4) << "a sure miss";
    // Each of the three shots so far notified weapon_fired.
    EXPECT_EQ(world->vm.level->get("fired"), Value(int32_t{3}));
    a.object->set("enemy", Value());
    EXPECT_EQ(draws({}), 0) << "no enemy, no point";
    // With no enemy and no point nothing fires, so the count stays at 3.
    EXPECT_EQ(world->vm.level->get("fired"), Value(int32_t{3}));
}

}  // namespace exposed_test
