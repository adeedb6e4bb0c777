/*
 * Tests the trigger_damage rules, first as pure functions checked against tables and then on live
 * entities. `triggerDamageFires` decides whether a hit fires a trigger, and `triggerDiskContact`
 * tests a box against a disk. The `DamageTriggersTest` fixture builds a room with three named
 * trigger_damage entities and one trigger_hurt. A notify hook records each script event as "name
 * event", so the tests can compare the order of "damage" and "trigger" events. These events come
 * from explosions, bullet segments and direct use calls.
 */
#include "game/combat/damage_triggers.hpp"

#include "game/combat/damage.hpp"
#include "game/combat/bullet_room.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace damage_triggers_test {

TEST(TriggerDamageRuleTest, RefusalFlagsAndThresholds) {
    // Fields are fed to `triggerDamageFires` in declaration order; `fires` is the expected result.
    struct Case {
        int32_t threshold, accumulate, flags, amount, mod, health;
        bool fires;
    };
    // Threshold cases: at threshold 50, a hit of 49 fails and 50 fires; a threshold of 0 or below
    // fires on any hit. In the accumulate rows, health is 32000 less all damage so far including
    // this hit: 60 gives 31940 and does not fire, while 60 plus 40 gives 31900 and fires. Each
    // flag bit refuses some `mod` values and allows others. For example, 0x10 refuses 4 and 6 but
    // allows 3 and 5.
    const std::vector<Case> cases = {
        {50, 0, 0, 49, 1, 32000, false},     {50, 0, 0, 50, 1, 32000, true},
        {0, 0, 0, 1, 0, 32000, true},        {-5, 0, 0, 1, 0, 32000, true},
        {0, 100, 0, 60, 14, 31940, false},   {0, 100, 0, 40, 14, 31900, true},
        {0, 0, 0x10, 10, 4, 32000, false},   {0, 0, 0x10, 10, 6, 32000, false},
        {0, 0, 0x10, 10, 3, 32000, true},    {0, 0, 0x10, 10, 5, 32000, true},
        {0, 0, 0x100, 10, 11, 32000, false}, {0, 0, 0x100, 10, 9, 32000, false},
        {0, 0, 0x100, 10, 0, 32000, false},  {0, 0, 0x100, 10, 14, 32000, true},
        {0, 0, 0x1, 10, 1, 32000, false},    {0, 0, 0x2, 10, 2, 32000, false},
        {0, 0, 0x4, 10, 5, 32000, false},    {0, 0, 0x8, 10, 14, 32000, false},
        {0, 0, 0x20, 10, 7, 32000, false},   {0, 0, 0x20, 10, 8, 32000, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(triggerDamageFires(c.threshold, c.accumulate, c.flags, c.amount, c.mod, c.health), c.fires)
            << c.threshold << " " << c.accumulate << " " << c.flags << " " << c.amount << " " << c.mod;
    }
}

// The box spans x 95..105 and y -5..5, and the disk sits at the origin, so the nearest box point
// is 95 away.
TEST(TriggerDamageRuleTest, DiskContactReachesByRadius) {
    // A 10 by 10 box centred 100 units from the disk's centre.
    EXPECT_FALSE(triggerDiskContact(95, 105, -5, 5, 0, 0, 50));
    EXPECT_TRUE(triggerDiskContact(95, 105, -5, 5, 0, 0, 200));
    // Contact needs a radius strictly greater than 95, which is why 95.1 reaches and 95.0 does
    // not.
    EXPECT_TRUE(triggerDiskContact(95, 105, -5, 5, 0, 0, 95.1f));
    EXPECT_FALSE(triggerDiskContact(95, 105, -5, 5, 0, 0, 95.0f));
}

class DamageTriggersTest : public tlm::test::BulletRoom {
protected:
    void SetUp() override {
        // "acc" needs 100 accumulated damage and a threshold of "7.9". "once" has wait -1, and
        // "stays" keeps the defaults.
        build({{{"classname", "trigger_damage"}, {"model", "*1"}, {"origin", "0 300 0"}, {"accumulate", "100"},
                {"threshold", "7.9"}, {"targetname", "acc"}},
               {{"classname", "trigger_damage"}, {"model", "*1"}, {"origin", "0 -300 0"}, {"wait", "-1"},
                {"targetname", "once"}},
               {{"classname", "trigger_damage"}, {"model", "*1"}, {"origin", "300 0 0"}, {"targetname", "stays"}},
               {{"classname", "trigger_hurt"}, {"model", "*1"}, {"origin", "-900 0 0"}, {"dmg", "10"}}});
        // Only trigger_damage entities are indexed by targetname; the trigger_hurt gets no name
        // and its events are not recorded.
        for (const auto& e : world->entities) {
            if (e->classname == "trigger_damage") named[e->object->get("targetname").toString()] = e.get();
        }
        // Notifications on objects other than the named triggers are dropped, so `events` holds
        // only trigger_damage activity in call order.
        world->vm.notifyHook = [this](const tlm::script::ObjectPtr& o, const std::string& event,
                                      const std::vector<Value>&) {
            for (const auto& [name, e] : named) {
                if (e->object == o) events.push_back(name + " " + event);
            }
        };
    }

    // Sends the hit through the general `damage` path with no attacker, so the tests see the
    // trigger's own reaction.
    void explode(Entity* trigger, int32_t amount, const std::string& mod = "MOD_GRENADE_SPLASH") {
        damage(*world, *trigger, nullptr, amount, {0, 0, 1}, {0, 0, 0}, mod, "none", 1, nullptr);
    }

    std::map<std::string, Entity*> named;
    std::vector<std::string> events;
};

TEST_F(DamageTriggersTest, SpawnSetsTheFieldsFromTheMapKeys) {
    const tlm::script::Object& acc = *named.at("acc")->object;
    // The threshold "7.9" is stored truncated to 7.
    EXPECT_EQ(acc.get("$tdthreshold").asInt(), 7);
    EXPECT_EQ(acc.get("$tdaccumulate").asInt(), 100);
    EXPECT_EQ(acc.get("health").asInt(), 32000);
    EXPECT_EQ(acc.get("$takedamage").asInt(), 1);
    // `$tdremove` is only set when wait is -1, as "once" shows below.
    EXPECT_TRUE(acc.get("$tdremove").isUndefined());
    EXPECT_EQ(named.at("once")->object->get("$tdremove").asInt(), 1);
}

TEST_F(DamageTriggersTest, AccumulationFillsThroughDamageAndFiresOnce) {
    Entity* acc = named.at("acc");
    // 60 of the 100 needed produces a damage event but no trigger, and health drops by 60.
    explode(acc, 60);
    EXPECT_EQ(events, (std::vector<std::string>{"acc damage"}));
    EXPECT_EQ(acc->object->get("health").asInt(), 31940);
    explode(acc, 40);
    // The next 40 completes the 100, fires the trigger and restores health to 32000, ready to
    // accumulate again.
    EXPECT_EQ(events, (std::vector<std::string>{"acc damage", "acc damage", "acc trigger"}));
    EXPECT_EQ(acc->object->get("health").asInt(), 32000);
}

TEST_F(DamageTriggersTest, SegmentsFireFullAccumulatorsOnlyAndRemovalFollowsWait) {
    Entity* acc = named.at("acc");
    // A refused hit still fills the accumulator, then a bullet's segment fires it.
    acc->object->set("spawnflags", 0x10);
    // Spawnflag 0x10 makes this hit refused, yet health still drops by 100, filling the
    // accumulator.
    explode(acc, 100);
    events.clear();
    // This segment runs through y 300 where "acc" sits, and it fires the already full accumulator.
    triggerDamageSegment(*world, nullptr, {0, 200, 30}, {0, 400, 30}, 10, 1, false);
    EXPECT_EQ(events, (std::vector<std::string>{"acc damage", "acc trigger"}));

    // A grenade passes a trigger that does not take grenade touches.
    events.clear();
    triggerDamageSegment(*world, nullptr, {0, -400, 30}, {0, -200, 30}, 10, 3, true);
    EXPECT_TRUE(events.empty());
    // From inside to inside still counts; "wait" -1 frees the trigger after firing.
    triggerDamageSegment(*world, nullptr, {0, -301, 30}, {0, -299, 30}, 10, 1, false);
    EXPECT_EQ(events, (std::vector<std::string>{"once damage", "once trigger"}));
    EXPECT_TRUE(named.at("once")->object->freed);
    // Hitting "stays" twice fires it twice because it has no wait of -1.
    triggerDamageSegment(*world, nullptr, {300, -50, 30}, {300, 50, 30}, 10, 1, false);
    triggerDamageSegment(*world, nullptr, {300, -50, 30}, {300, 50, 30}, 10, 1, false);
    EXPECT_FALSE(named.at("stays")->object->freed);
    EXPECT_EQ(std::count(events.begin(), events.end(), "stays trigger"), 2);
}

TEST_F(DamageTriggersTest, HurtTriggersDamageThePlayer) {
    ASSERT_NE(world->player, nullptr);
    world->player->object->set("health", 100);
    world->runTriggers();
    // `runTriggers` applies the trigger_hurt's dmg of 10 to the player.
    EXPECT_EQ(world->player->object->get("health").asInt(), 90);
}

TEST_F(DamageTriggersTest, UseFollowsThresholdAndAccumulation) {
    Entity* acc = named.at("acc");
    acc->object->set("spawnflags", 0x100);
    // With spawnflag 0x100, MOD_FALLING is refused, yet the 100 still fills "acc".
    explode(acc, 100, "MOD_FALLING");  // refused, but it fills the accumulator
    EXPECT_EQ(acc->object->get("health").asInt(), 31900);
    triggerDamageUse(*world, *acc);
    // Use fires the full accumulator and resets health; "acc" survives because its wait is not -1.
    EXPECT_EQ(acc->object->get("health").asInt(), 32000);
    EXPECT_FALSE(acc->object->freed);
    Entity* once = named.at("once");
    triggerDamageUse(*world, *once);
    EXPECT_TRUE(once->object->freed);
}

}  // namespace damage_triggers_test
