/*
 * Tests the script builtins that make actors throw, pick up and set off grenades, and the
 * radius-damage builtins. Each test builds the grenade level, places throwers and soldiers, calls
 * a builtin by name through call, and then checks the spawned grenade's GrenadeState, the actor's
 * ai throw plan, and the counters in world->combat. The check builtins store a plan: a ready flag,
 * a method, a start and a target. throwgrenade later consumes that plan and clears it, so a throw
 * depends on a successful check coming before it.
 */
#include "game/combat/grenade_builtins.hpp"

#include "game/ai/actor_ai.hpp"
#include "game/combat/grenades.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "game/ai/grenade_level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace grenade_builtins_test {

class GrenadeBuiltinsTest : public tlm::test::GrenadeLevel {
protected:
    void SetUp() override { build(); }

    // Runs a builtin and returns the runtime_error message it raises, or "no error", so error
    // texts can be compared as plain strings.
    std::string errorOf(const char* name, Value self, std::vector<Value> args) {
        try {
            call(name, std::move(self), std::move(args));
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no error";
    }

    // The last entry in the grenade list is the most recently spawned grenade. Returns null when
    // the list is empty.
    Entity* newestGrenade() {
        return world->combat.grenadeList.empty() ? nullptr : world->entityByNumber(world->combat.grenadeList.back());
    }
};

TEST_F(GrenadeBuiltinsTest, ErrorTexts) {
    Entity& bare = soldier("axis", {0.0f, 0.0f, 0.0f});
    const Value player(world->player->object);
    const Value actor(bare.object);
    const Value v(Vec3{0.0f, 0.0f, 50.0f});
    struct Case {
        const char* name;
        Value self;
        std::vector<Value> args;
        const char* message;
    };
    // A player as self is rejected. One argument, or four arguments, give the usage text. A plain
    // soldier has no grenade weapon, which is why the last magicgrenademanual case fails.
    const std::vector<Case> cases = {
        {"magicgrenademanual", player, {v, v}, "MagicGrenadeManual only supports actors."},
        {"magicgrenademanual", actor, {v},
         "<actor> MagicGrenadeManual <origin> <velocity> [time To Blow (seconds)]."},
        {"magicgrenademanual", actor, {v, v, Value(1.0f), Value(1.0f)},
         "<actor> MagicGrenadeManual <origin> <velocity> [time To Blow (seconds)]."},
        {"magicgrenademanual", actor, {v, v}, "Actor [actor_axis_rifle] doesn't have a grenade weapon set."},
        {"magicgrenade", player, {v, v}, "MagicGrenade only supports actors."},
        {"magicgrenade", actor, {v}, "<actor> MagicGrenade <origin> <target position> [time to blow (seconds)]."},
        {"checkgrenadethrowpos", player, {v, Value("min energy"), v}, "not an actor"},
        {"checkgrenadethrow", player, {v, Value("min energy")}, "not an actor"},
        {"throwgrenade", player, {}, "not an actor"},
        {"pickupgrenade", Value(), {}, "not an actor"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.name, c.self, c.args), c.message) << c.name;
    // An empty string, "undefined" and "none" all count as no grenade weapon being set.
    for (const char* weapon : {"", "undefined", "none"}) {
        bare.object->set("grenadeweapon", weapon);
        EXPECT_EQ(errorOf("magicgrenademanual", actor, {v, v}),
                  "Actor [actor_axis_rifle] doesn't have a grenade weapon set.")
            << weapon;
    }
}

TEST_F(GrenadeBuiltinsTest, MagicGrenadeManualThrowsAlongTheVelocityWithTheFuse) {
    Entity& t = thrower("axis", {0.0f, 0.0f, 0.0f});
    // A fuse of 1.5 seconds becomes levelTime + 1500 ms. The velocity argument is stored unchanged
    // as motionDelta, and the thrower becomes the owner.
    call("magicgrenademanual", Value(t.object), {Value(Vec3{0, 0, 60}), Value(Vec3{100, 0, 200}), Value(1.5f)});
    Entity* g = newestGrenade();
    ASSERT_NE(g, nullptr);
    const GrenadeState& s = *grenadeStateOf(*world, *g);
    EXPECT_EQ(s.owner, t.number);
    EXPECT_EQ(s.explodeTime, world->levelTime + 1500);
    EXPECT_EQ(s.motionDelta, (Vec3{100, 0, 200}));
    // Without a fuse argument the default fuse is 5000 ms.
    call("magicgrenademanual", Value(t.object), {Value(Vec3{0, 0, 60}), Value(Vec3{100, 0, 200})});
    EXPECT_EQ(grenadeStateOf(*world, *newestGrenade())->explodeTime, world->levelTime + 5000);
}

// Seconds become milliseconds with truncation (2.0009 becomes 2000), and negative fuses are kept.
// The result is clamped to the int32 range: 1e9 seconds is 1e12 ms, which saturates at the int32
// maximum.
TEST_F(GrenadeBuiltinsTest, FusesTruncateAndClampToTheIntegerRange) {
    Entity& t = thrower("axis", {0.0f, 0.0f, 0.0f});
    const struct {
        float seconds;
        int64_t ms;
    } cases[] = {{2.0009f, 2000},
                 {-0.5f, -500},
                 {1e6f, 1000000000},
                 {1e9f, std::numeric_limits<int32_t>::max()},
                 {-1e9f, std::numeric_limits<int32_t>::min()}};
    for (const auto& c : cases) {
        call("magicgrenademanual", Value(t.object), {Value(Vec3{0, 0, 60}), Value(Vec3{}), Value(c.seconds)});
        EXPECT_EQ(grenadeStateOf(*world, *newestGrenade())->explodeTime, world->levelTime + c.ms) << c.seconds;
    }
}

TEST_F(GrenadeBuiltinsTest, MagicGrenadeWithoutAnArcPrintsAndThrowsNothing) {
    Entity& t = thrower("axis", {0.0f, 0.0f, 0.0f});
    const int32_t before = world->combat.grenadesSpawned;
    // Drains earlier output so that only the line printed by this call is compared.
    takeLines();
    // The target equals the origin, so no arc works. The call returns undefined, spawns nothing,
    // and prints the failure line.
    const Value r = call("magicgrenade", Value(t.object), {Value(Vec3{0, 0, 100}), Value(Vec3{0, 0, 100})});
    EXPECT_TRUE(r.isUndefined());
    EXPECT_EQ(world->combat.grenadesSpawned, before);
    EXPECT_EQ(takeLines(), std::vector<std::string>{
                               "MagicGrenade: None of the methods worked (probably distance or blocked)...need a good "
                               "fail safe"});
    // A target 400 units away gives a usable arc and exactly one spawn.
    call("magicgrenade", Value(t.object), {Value(Vec3{0, 0, 100}), Value(Vec3{400, 0, 1})});
    EXPECT_EQ(world->combat.grenadesSpawned, before + 1);
}

// With zero ammo, or ammo given as the string "3", both checks return undefined and leave the
// existing plan untouched: the ready flag stays set and the method stays "max time".
TEST_F(GrenadeBuiltinsTest, ChecksKeepThePlanWithoutAmmo) {
    Entity& t = thrower("axis", {-400.0f, 0.0f, 0.0f});
    Entity& enemy = soldier("allies", {400.0f, 0.0f, 1.0f});
    t.object->set("enemy", Value(enemy.object));
    t.ai.grenadeThrowReady = true;
    t.ai.grenadeThrow.method = "max time";
    for (const Value& ammo : {Value(int32_t{0}), Value("3")}) {
        t.object->set("grenadeammo", ammo);
        EXPECT_TRUE(call("checkgrenadethrow", Value(t.object), {Value(Vec3{0, 0, 64}), Value("min energy")}).isUndefined());
        EXPECT_TRUE(call("checkgrenadethrowpos", Value(t.object),
                         {Value(Vec3{0, 0, 64}), Value("min energy"), Value(Vec3{400, 0, 1})})
                        .isUndefined());
        EXPECT_TRUE(t.ai.grenadeThrowReady);
        EXPECT_EQ(t.ai.grenadeThrow.method, "max time");
    }
}

TEST_F(GrenadeBuiltinsTest, ACheckedThrowIsThrownOnceAndUsesAGrenade) {
    Entity& t = thrower("axis", {-400.0f, 0.0f, 0.0f});
    Entity& enemy = soldier("allies", {400.0f, 0.0f, 1.0f});
    t.object->set("enemy", Value(enemy.object));
    t.object->set("grenadeammo", int32_t{2});
    // With ammo 2 and an enemy set, the check returns the throw velocity and stores the plan. The
    // target is the enemy's origin, and the start is the thrower's origin plus the offset (0, 0,
    // 64).
    const Value v = call("checkgrenadethrow", Value(t.object), {Value(Vec3{0, 0, 64}), Value("min energy")});
    ASSERT_TRUE(v.is<Vec3>());
    EXPECT_TRUE(t.ai.grenadeThrowReady);
    EXPECT_TRUE(t.ai.grenadeThrowResolve);
    EXPECT_EQ(t.ai.grenadeThrow.method, "min energy");
    EXPECT_EQ(t.ai.grenadeThrow.target, (Vec3{400.0f, 0.0f, 1.0f}));
    EXPECT_EQ(t.ai.grenadeThrow.start, (Vec3{-400.0f, 0.0f, 64.0f}));

    const int32_t before = world->combat.grenadesSpawned;
    // Throwing spawns one grenade with the checked velocity and the default 5000 ms fuse. It uses
    // one grenade of ammo (2 becomes 1) and clears both the ready flag and the method.
    call("throwgrenade", Value(t.object), {});
    ASSERT_EQ(world->combat.grenadesSpawned, before + 1);
    const GrenadeState& s = *grenadeStateOf(*world, *newestGrenade());
    EXPECT_EQ(s.owner, t.number);
    EXPECT_EQ(s.motionDelta, v.asVector());
    EXPECT_EQ(s.explodeTime, world->levelTime + 5000);
    EXPECT_EQ(t.object->get("grenadeammo").asInt(), 1);
    EXPECT_FALSE(t.ai.grenadeThrowReady);
    EXPECT_EQ(t.ai.grenadeThrow.method, "");

    // After a failed check nothing is thrown, and the plan is still cleared.
    t.ai.grenadeThrow.method = "min time";
    call("throwgrenade", Value(t.object), {});
    EXPECT_EQ(world->combat.grenadesSpawned, before + 1);
    EXPECT_EQ(t.ai.grenadeThrow.method, "");
}

TEST_F(GrenadeBuiltinsTest, AHeldGrenadeInTheGrenadeStateFliesOnWithItsFuse) {
    Entity& t = thrower("axis", {0.0f, 0.0f, 0.0f});
    Entity& g = restingGrenade(world->player, {40.0f, 0.0f, 0.0f}, 4000);
    const int64_t fuse = grenadeStateOf(*world, g)->explodeTime;
    t.ai.grenade = &g;
    t.ai.grenadeThrow.velocity = {0.0f, 300.0f, 300.0f};
    // Pickup marks the player's resting grenade as held by the thrower and now owned by it, hides
    // it, and sets subState to 1. It also turns the thrower to yaw 90, which is the heading of the
    // planned velocity (0, 300, 300).
    call("pickupgrenade", Value(t.object), {});
    GrenadeState& s = *grenadeStateOf(*world, g);
    EXPECT_TRUE(s.held);
    EXPECT_EQ(s.holder, t.number);
    EXPECT_EQ(s.owner, t.number);
    EXPECT_EQ(g.object->get("$hidden").asInt(), 1);
    EXPECT_NEAR(t.object->get("angles").asVector()[1], 90.0f, 1e-3f);
    EXPECT_EQ(t.ai.subState, 1);

    // Forcing the current and requested state to the grenade state makes throwgrenade release the
    // held grenade instead of spawning a new one.
    t.ai.states[0] = t.ai.requestedStates[0] = kAiGrenade;
    t.ai.grenadeThrow.start = {0.0f, 0.0f, 80.0f};
    const int32_t before = world->combat.grenadesSpawned;
    call("throwgrenade", Value(t.object), {});
    // The held grenade flies with gravity motion from the planned start at the planned velocity,
    // keeps its original fuse, and is no longer hidden.
    EXPECT_EQ(world->combat.grenadesSpawned, before);
    EXPECT_FALSE(s.held);
    EXPECT_EQ(s.motionType, kMotionGravity);
    EXPECT_EQ(s.motionBase, (Vec3{0.0f, 0.0f, 80.0f}));
    EXPECT_EQ(s.motionDelta, (Vec3{0.0f, 300.0f, 300.0f}));
    EXPECT_EQ(s.owner, t.number);
    EXPECT_EQ(s.explodeTime, fuse);
    EXPECT_TRUE(g.object->get("$hidden").isUndefined());
}

TEST_F(GrenadeBuiltinsTest, RadiusDamageHasNoAttackerAndMaySpareThePlayer) {
    Entity& box = *world->spawnEntity("script_origin");
    box.object->set("origin", Vec3{-860.0f, -900.0f, 20.0f});
    box.object->set("health", 1000);
    // Marks the box as able to take damage, then syncs entity clips so the box is present in the
    // world when the blast runs.
    keys::kTakeDamage.set(*box.object, 1);
    world->syncEntityClips();
    // Resets the player's health to 100, fires radiusdamage 20 units from the box with the
    // arguments 200, 100 and 10, and returns the player's remaining health.
    const auto blast = [&] {
        world->player->object->set("health", 100);
        call("radiusdamage", Value(), {Value(Vec3{-880.0f, -900.0f, 20.0f}), Value(200.0f), Value(100.0f),
                                       Value(10.0f)});
        // The skip-player flag is false again once each call returns.
        EXPECT_FALSE(world->combat.radiusDamageSkipsPlayer);
        return world->player->object->get("health").asInt();
    };
    EXPECT_LT(blast(), 100);
    EXPECT_LT(box.object->get("health").asInt(), 1000);
    // radiusdamage passes no attacker, so nothing is recorded as the box's last attacker.
    EXPECT_EQ(world->combat.lastAttackers.count(box.number), 0u);

    // With the ignore setting on, radiusdamage leaves the player at full health.
    call("setplayerignoreradiusdamage", Value(), {Value(int32_t{1})});
    EXPECT_EQ(blast(), 100);
    // A grenade still hurts the player.
    world->player->object->set("health", 100);
    Entity& g = restingGrenade(nullptr, {-660.0f, -900.0f, 1.0f});
    // A grenade explosion hurts the player even while radius damage is being ignored.
    explodeGrenade(*world, g);
    EXPECT_LT(world->player->object->get("health").asInt(), 100);
    call("setplayerignoreradiusdamage", Value(), {Value(int32_t{0})});
    // Turning the setting off makes radiusdamage hurt the player again.
    EXPECT_LT(blast(), 100);
}

}  // namespace grenade_builtins_test
