/*
 * Checks the finishplayerdamage and suicide builtins on multiplayer players. finish builds one
 * call with set means, weapon, point and hit location, then drains ready threads so the "damage"
 * watcher records "hurt" and "killed" lines for takeCalls. The tests cover ignored damage, god and
 * demigod modes, the health floor, the killed arguments, the timer from cvars with saturation,
 * knockback flags, and the feedback direction and yaw for remote and local players. SetUp starts
 * play before each test, and several tests keep hitting the same client so that state carries over
 * between calls.
 */
#include "game/mp/script_damage.hpp"

#include "game/combat/damage.hpp"
#include "game/mp/mp_fixture.hpp"
#include "game/world/object_keys.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace script_damage_test {

using Calls = std::vector<std::string>;

class ScriptDamageTest : public tlm::test::MpFixture {
protected:
    void SetUp() override { startPlaying(); }

    // finishplayerdamage on the slot's player with the damage, flags and direction texts.
    void finish(size_t slot, const std::string& damage, const std::string& flags = "0",
                const std::string& direction = "(1, 0, 0)") {
        // The argument order is inflictor, attacker, damage, flags, means, weapon, point,
        // direction and location. The killedargs checks read the damage at index 2, the weapon at
        // 4, the direction at 5 and the location at 6.
        run("self finishplayerdamage(undefined, level.attacker, " + damage + ", " + flags +
                ", \"MOD_RIFLE_BULLET\", \"kar\", (0, 0, 0), " + direction + ", \"torso_upper\");",
            playerOf(slot));
        world->vm.drainReady();  // the watcher of "damage" records
    }

    Value health(size_t slot) { return playerEntity(slot).object->get("health"); }
};

// None of these cases changes health, adds a knockback, starts the timer, makes a callback or
// raises an error: a float below 1, damage given as text, a dead or spectating player, or zero
// health.
TEST_F(ScriptDamageTest, WhatTakesNothing) {
    struct Case {
        const char* what;
        const char* damage;
        const char* sessionstate;
        int32_t health;
    };
    const Case cases[] = {
        {"float below 1", "0.9", "playing", 100}, {"text", "\"10\"", "playing", 100},
        {"dead", "10", "dead", 100},            {"spectator", "10", "spectator", 100},
        {"no health", "10", "playing", 0},
    };
    for (const Case& c : cases) {
        playerEntity(1).object->set("sessionstate", c.sessionstate);
        playerEntity(1).object->set("health", c.health);
        finish(1, c.damage);
        EXPECT_EQ(health(1), Value(c.health)) << c.what;
        EXPECT_TRUE(client(1).knockbacks.empty()) << c.what;
        EXPECT_EQ(client(1).damageTimer, 0) << c.what;
        EXPECT_TRUE(takeCalls().empty()) << c.what;
    }
    EXPECT_EQ(lastError(), "(no error)");
}

TEST_F(ScriptDamageTest, GodModesAndTheDamageDealt) {
    struct Case {
        const char* what;
        bool god;
        bool demigod;
        int32_t damage;
        int32_t health;  // after
        Calls calls;
    };
    // Knockback is recorded with the full requested damage even in god mode. With demigod, 150
    // damage on 100 health leaves 1 health and reports the 99 actually taken.
    const Case cases[] = {
        {"god mode", true, false, 50, 100, {}},
        {"demigod, deadly", false, true, 150, 1, {"hurt Bob 99"}},
        {"demigod, not deadly", false, true, 50, 50, {"hurt Bob 50"}},
        {"plain", false, false, 30, 70, {"hurt Bob 30"}},
    };
    for (const Case& c : cases) {
        keys::kGodMode.set(*playerEntity(1).object, c.god);
        keys::kDemigod.set(*playerEntity(1).object, c.demigod);
        playerEntity(1).object->set("health", int32_t{100});
        client(1).knockbacks.clear();
        finish(1, std::to_string(c.damage));
        EXPECT_EQ(health(1), Value(c.health)) << c.what;
        EXPECT_EQ(takeCalls(), c.calls) << c.what;
        ASSERT_EQ(client(1).knockbacks.size(), 1u) << c.what;
        EXPECT_EQ(client(1).knockbacks[0].amount, c.damage) << c.what;
        EXPECT_TRUE(client(1).knockbacks[0].strong) << c.what;
        EXPECT_FALSE(client(1).knockbacks[0].verticalDamping) << c.what;
    }
}

TEST_F(ScriptDamageTest, DeadlyDamageFloorsHealthAndKillsOnce) {
    struct Case {
        int32_t damage;
        int32_t health;
    };
    // From 30 health, 1000 damage gives -970, while 2000 would give -1970 and is floored at -999.
    // killed is called before hurt, and hurt reports the full damage.
    for (const Case& c : {Case{1000, -970}, Case{2000, -999}}) {
        playerEntity(1).object->set("health", int32_t{30});
        finish(1, std::to_string(c.damage));
        EXPECT_EQ(health(1), Value(c.health));
        EXPECT_EQ(takeCalls(), (Calls{"killed Bob MOD_RIFLE_BULLET", "hurt Bob " + std::to_string(c.damage)}));
        EXPECT_EQ(argOf("killedargs", 2), Value(c.damage));
        EXPECT_EQ(argOf("killedargs", 4), Value(std::string("kar")));
        EXPECT_EQ(argOf("killedargs", 5), Value(Vec3{1, 0, 0}));
        EXPECT_EQ(argOf("killedargs", 6), Value(std::string("torso_upper")));
        EXPECT_EQ(argOf("killedargs", 0), attackerValue(*world, nullptr));  // no inflictor
    }
}

TEST_F(ScriptDamageTest, TheDamageTimerIsCappedAndCannotOverflow) {
    finish(1, "10");
    // Ten points under the default cvars give 750. Twenty points, 2 at a time, show 100 per point,
    // so the default cap is below 1000.
    EXPECT_EQ(client(1).damageTimer, 750);
    EXPECT_EQ(client(1).damageTimerStart, 750);
    client(1).damageTimer = 0;
    world->cvars["player_dmgtimer_maxTime"] = "100000";
    finish(1, "2");
    EXPECT_EQ(client(1).damageTimer, 200);
    finish(1, "3");
    // The timer adds to what remains, so 200 + 3 × 100 gives 500.
    EXPECT_EQ(client(1).damageTimer, 500);
    world->cvars["player_dmgtimer_timePerPoint"] = "100000000";
    world->cvars["player_dmgtimer_maxTime"] = "10000000000";
    // 50 × 100000000 is beyond the int32 range, and the timer and its start saturate at the
    // maximum instead of wrapping.
    finish(1, "50");
    EXPECT_EQ(client(1).damageTimer, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(client(1).damageTimerStart, std::numeric_limits<int32_t>::max());
}

TEST_F(ScriptDamageTest, FlagsWithBit4StopTheKnockback) {
    struct Case {
        const char* flags;
        bool knockback;
    };
    // Bit value 4 is set in 4, 5, 6, 7 and 12 but not in 2. The float 4.5 counts as 4, while the
    // string "4" counts as no flags. Health still drops by 10 in every case.
    const Case cases[] = {{"4", false}, {"5", false}, {"6", false}, {"7", false},
                          {"12", false}, {"2", true}, {"4.5", false}, {"\"4\"", true}};
    for (const Case& c : cases) {
        playerEntity(1).object->set("health", int32_t{100});
        client(1).knockbacks.clear();
        finish(1, "10", c.flags);
        EXPECT_EQ(client(1).knockbacks.size(), c.knockback ? 1u : 0u) << c.flags;
        EXPECT_EQ(health(1), Value(int32_t{90})) << c.flags;
    }
}

TEST_F(ScriptDamageTest, RemoteFeedbackDirections) {
    // For a remote client, a non-zero direction is stored. A zero or undefined direction keeps the
    // previous one and sets the no-direction flag.
    finish(1, "5", "0", "(0, 0, -1)");
    EXPECT_EQ(client(1).damageFeedbackDir, (Vec3{0, 0, -1}));
    EXPECT_FALSE(client(1).damageFeedbackNoDir);
    finish(1, "5", "0", "(0, 0, 0)");
    EXPECT_EQ(client(1).damageFeedbackDir, (Vec3{0, 0, -1}));
    EXPECT_TRUE(client(1).damageFeedbackNoDir);
    finish(1, "5", "0", "(3, 0, 0)");
    EXPECT_EQ(client(1).damageFeedbackDir, (Vec3{3, 0, 0}));
    EXPECT_FALSE(client(1).damageFeedbackNoDir);
    finish(1, "5", "0", "undefined");
    EXPECT_EQ(client(1).damageFeedbackDir, (Vec3{3, 0, 0}));
    EXPECT_TRUE(client(1).damageFeedbackNoDir);
    // Four hits of 5 add up to 20.
    EXPECT_EQ(client(1).damageFeedback, 20);
    EXPECT_EQ(client(1).knockbacks.back().direction, (Vec3{}));
    EXPECT_EQ(world->combat.damageFeedbackAmount, 0);  // the local player's stays untouched
}

TEST_F(ScriptDamageTest, TheLocalPlayerFeedsTheWorld) {
    playerEntity(0).object->set("origin", Vec3{7, 8, 9});
    // For the local player, a zero direction is replaced by the player's origin and flagged as
    // coming from the origin. The amounts add up, 5 + 6 giving 11, and knockbacks go to the
    // world's outbox instead of the client.
    finish(0, "5", "0", "(0, 0, 0)");
    EXPECT_EQ(world->combat.damageFeedbackAmount, 5);
    EXPECT_EQ(world->combat.damageFeedbackDirection, (Vec3{7, 8, 9}));
    EXPECT_TRUE(world->combat.damageFeedbackFromOrigin);
    finish(0, "6", "0", "(0, 0, 2)");
    EXPECT_EQ(world->combat.damageFeedbackAmount, 11);
    EXPECT_EQ(world->combat.damageFeedbackDirection, (Vec3{0, 0, 2}));
    EXPECT_FALSE(world->combat.damageFeedbackFromOrigin);
    EXPECT_EQ(world->outbox.knockbackHits.size(), 2u);
    EXPECT_TRUE(client(0).knockbacks.empty());
    EXPECT_EQ(client(0).damageFeedback, 0);
}

TEST_F(ScriptDamageTest, DamageYawIsRelativeToTheView) {
    struct Case {
        const char* direction;
        Vec3 angles;
        float yaw;
    };
    // The yaw is the direction's yaw minus the view yaw. For example, 90 - (-90) gives -180, and 0
    // - 45.7 gives a whole -45. An undefined direction counts as yaw 0.
    const Case cases[] = {
        {"(0, 1, 0)", {0, -90, 0}, -180},    {"(1, 0, 0)", {0, 45.7f, 0}, -45},
        {"(-1, -1, 0)", {0, 0, 0}, -135},    {"undefined", {0, 30, 0}, -30},
    };
    for (const Case& c : cases) {
        playerEntity(1).object->set("angles", c.angles);
        finish(1, "1", "0", c.direction);
        EXPECT_EQ(client(1).damageYaw, c.yaw) << c.direction;
    }
}

TEST_F(ScriptDamageTest, SuicideAndBadSelves) {
    // Suicide on zero health does nothing. Otherwise it sets health to 0 and kills with self as
    // both inflictor and attacker, 100000 damage and location "none".
    playerEntity(1).object->set("health", int32_t{0});
    run("self suicide();", playerOf(1));
    EXPECT_TRUE(takeCalls().empty());
    playerEntity(1).object->set("health", int32_t{40});
    run("self suicide();", playerOf(1));
    EXPECT_EQ(health(1), Value(int32_t{0}));
    EXPECT_EQ(takeCalls(), Calls{"killed Bob MOD_SUICIDE"});
    EXPECT_EQ(argOf("killedargs", 0), playerOf(1));
    EXPECT_EQ(argOf("killedargs", 1), playerOf(1));
    EXPECT_EQ(argOf("killedargs", 2), Value(int32_t{100000}));
    EXPECT_EQ(argOf("killedargs", 6), Value(std::string("none")));

    expectErrors({
        {"self suicide();", Value(), "entity -1 is not a player"},
        {"self finishplayerdamage(undefined, undefined, 10, 0, \"MOD_UNKNOWN\");", Value(), "entity -1 is not a player"},
    });
    playerEntity(2).object->set("health", "lots");
    // The health type check fails before any knockback is added.
    EXPECT_EQ(errorOf("self finishplayerdamage(undefined, undefined, 10, 0, \"MOD_UNKNOWN\");", playerOf(2)),
              "type string is not an int");
    EXPECT_TRUE(client(2).knockbacks.empty());
}

}  // namespace script_damage_test
