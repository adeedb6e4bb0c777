/*
 * Tests threat scoring, the enemy choice built on it, and setEnemy's counts, notifies and
 * call-outs to teammates. Each case spawns fresh soldiers, writes the actor's SentientInfo about a
 * target by hand, and sets the script fields that threatOf and selectEnemy read. At the end of
 * each case both objects are marked freed. Times are given as "ms ago" relative to kStart, the
 * level time that build() sets.
 */
#include "game/ai/threat.hpp"

#include "game/ai/perception.hpp"
#include "sight_level.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace threat_test {

class ThreatTest : public tlm::test::SightLevel {
protected:
    void SetUp() override { build(tlm::test::aiRoom()); }

    // Resolves the actor's script "enemy" field to its entity, which is null when it is unset.
    Entity* enemyOf(const Entity& actor) { return world->entityOf(actor.object->get("enemy")); }
};

TEST_F(ThreatTest, ThreatTerms) {
    struct Case {
        const char* name;
        float distance;
        bool sees;
        int64_t knownAgo;  // -1: never
        bool isEnemy;
        int32_t attackers;
        Value bias;
        int32_t threat;
    };
    // The expected values, with a target seen at 2000 away scoring 1000: knowledge under 5 s old
    // gives 500, and a hidden enemy gives 750 under 10 s and 100 after that. Each other attacker
    // takes 100, with a floor of 600. A distance of 0 gives 6000 and 1000 gives 2250. A float bias
    // counts as truncated, -2.9 becoming -2, a text bias counts for nothing, and the total is
    // clamped to -2147483647..2147483647.
    const Case cases[] = {
        {"seen", 2000, true, 0, false, 0, 0, 1000},
        {"known lately", 2000, false, 4999, false, 0, 0, 500},
        {"known long ago", 2000, false, 5000, false, 0, 0, 0},
        {"enemy seen", 2000, true, 0, true, 1, 0, 2000},
        {"enemy hidden lately", 2000, false, 9999, true, 1, 0, 750},
        {"enemy hidden long ago", 2000, false, 10000, true, 1, 0, 100},
        {"bias", 2000, true, 0, false, 0, 7, 1007},
        {"float bias", 2000, true, 0, false, 0, -2.9f, 998},
        {"text bias", 2000, true, 0, false, 0, "50", 1000},
        {"two other attackers", 2000, true, 0, false, 2, 0, 800},
        {"four others: the floor", 2000, true, 0, false, 4, 0, 600},
        {"six others: still the floor", 2000, true, 0, false, 6, 0, 600},
        {"the enemy's own count", 2000, true, 0, true, 5, 0, 1600},
        {"distance 0", 0, true, 0, false, 0, 0, 6000},
        {"distance 1000", 1000, true, 0, false, 0, 0, 2250},
        {"distance 1999.5", 1999.5f, true, 0, false, 0, 0, 1000},
        {"a bias past the top", 2000, true, 0, false, 0, std::numeric_limits<int32_t>::max(), 2147483647},
        {"a bias past the bottom", 2000, false, -1, false, 0, std::numeric_limits<int32_t>::min(), -2147483647},
    };
    for (const Case& c : cases) {
        Entity& actor = soldier("axis", {0, 0, 0});
        Entity& t = soldier("allies", {c.distance, 0, 0});
        SentientInfo& info = sentientRecord(actor, t);
        info.sees = c.sees;
        // A knownAgo of -1 leaves lastKnownTime at 0.
        info.lastKnownTime = c.knownAgo < 0 ? 0 : kStart - c.knownAgo;
        info.knownPosition = {c.distance, 0, 0};
        t.attackerCount = c.attackers;
        t.object->set("threatbias", c.bias);
        if (c.isEnemy) actor.object->set("enemy", t.object);
        EXPECT_EQ(threatOf(*world, actor, t), c.threat) << c.name;
        actor.object->freed = t.object->freed = true;
    }
}

TEST_F(ThreatTest, AHiddenEnemyIsJudgedByTheNodeGraph) {
    // Nodes 0 and 1 see each other, 0 and 2 do not.
    world->pathGraph.positions = {{0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}};
    world->pathGraph.visibility = std::string(1, '\x02');
    struct Case {
        const char* name;
        Vec3 enemyAt;
        Vec3 knownAt;
        int64_t knownAgo;
        int32_t threat;  // every enemy 1000 away: 1250 of it
    };
    // In "no node within 192", the nearest node to (600, 800) is (0, 1000), about 632 away. Moving
    // 64 from where the target was known scores like the nodes not seeing each other.
    const Case cases[] = {
        {"nodes see each other", {1000, 0, 0}, {1000, 0, 0}, 20000, 500 + 1000 + 1250},
        {"nodes do not", {0, 1000, 0}, {0, 1000, 0}, 9999, 250 + 500 + 1250},
        {"nodes do not, long ago", {0, 1000, 0}, {0, 1000, 0}, 10000, 100 + 1250},
        {"moved 64 from where known", {1000, 0, 0}, {1000, 64, 0}, 100, 250 + 500 + 1250},
        {"no node within 192", {600, 800, 0}, {600, 800, 0}, 100, 250 + 500 + 1250},
    };
    for (const Case& c : cases) {
        Entity& actor = soldier("axis", {0, 0, 0});
        Entity& t = soldier("allies", c.enemyAt);
        SentientInfo& info = sentientRecord(actor, t);
        info.lastKnownTime = kStart - c.knownAgo;
        info.knownPosition = c.knownAt;
        t.attackerCount = 1;
        actor.object->set("enemy", t.object);
        EXPECT_EQ(threatOf(*world, actor, t), c.threat) << c.name;
        actor.object->freed = t.object->freed = true;
    }

    // One node for both: recent, also without a visibility table.
    world->pathGraph.visibility.clear();
    Entity& actor = soldier("axis", {0, 0, 0});
    Entity& t = soldier("allies", {100, 0, 0});
    // lastKnownTime 1 is 9999 ms before kStart.
    sentientRecord(actor, t).lastKnownTime = 1;
    sentientRecord(actor, t).knownPosition = {100, 0, 0};
    t.attackerCount = 1;
    actor.object->set("enemy", t.object);
    EXPECT_EQ(threatOf(*world, actor, t), 500 + 1000 + 4513);
}

TEST_F(ThreatTest, APacifistAnswersOnlyARecentAttacker) {
    struct Case {
        const char* name;
        Value wait;
        int64_t attackedAgo;  // -1: never
        bool threat;
    };
    // pacifistwait is in seconds, so 20 allows attacks under 20000 ms old. A wait of 0, or one
    // that is not a number, never counts.
    const Case cases[] = {
        {"never attacked", 20.0f, -1, false},
        {"attacked lately", 20.0f, 19999, true},
        {"attacked 20 s ago", 20.0f, 20000, false},
        {"wait 0", 0, 0, false},
        {"a huge wait", 1e30f, 100000, true},
        {"a wait that is no number", "x", 0, false},
    };
    for (const Case& c : cases) {
        Entity& actor = soldier("axis", {0, 0, 0});
        Entity& t = soldier("allies", {2000, 0, 0});
        actor.object->set("pacifist", 1);
        actor.object->set("pacifistwait", c.wait);
        SentientInfo& info = sentientRecord(actor, t);
        info.sees = true;
        info.attackedTime = c.attackedAgo < 0 ? 0 : kStart - c.attackedAgo;
        // A seen target at 2000 away scores 1000 once the attack counts, and kNoThreat otherwise.
        EXPECT_EQ(threatOf(*world, actor, t), c.threat ? 1000 : kNoThreat) << c.name;
        actor.object->freed = t.object->freed = true;
    }
}

class EnemyChoiceTest : public ThreatTest {
protected:
    // A candidate the actor knows, seen `seenAgo` ms ago (-1: only heard of now).
    Entity& known(Entity& actor, Vec3 at, int64_t seenAgo) {
        Entity& t = soldier("allies", at);
        SentientInfo& info = sentientRecord(actor, t);
        info.lastKnownTime = kStart;
        info.knownPosition = at;
        // A candidate that was only heard of keeps its lastSeenTime untouched, and `sees` is true
        // only for seenAgo 0.
        if (seenAgo >= 0) info.lastSeenTime = kStart - seenAgo;
        info.sees = seenAgo == 0;
        return t;
    }
};

TEST_F(EnemyChoiceTest, TheFavouriteWinsOnceEligible) {
    Entity& actor = soldier("axis", {0, 0, 0});
    Entity& near = known(actor, {100, 0, 0}, 0);
    // Seen 4999 ms ago, the favourite is still eligible; at 5000 ms it is not.
    Entity& favourite = known(actor, {1900, 0, 0}, 4999);
    actor.object->set("favoriteenemy", favourite.object);
    selectEnemy(*world, actor);
    EXPECT_EQ(enemyOf(actor), &favourite);
    sentientRecord(actor, favourite).lastSeenTime = kStart - 5000;
    selectEnemy(*world, actor);
    EXPECT_EQ(enemyOf(actor), &near) << "not seen for 5 s";
}

TEST_F(EnemyChoiceTest, SeenBeatsHeardThenThreatThenOrder) {
    Entity& actor = soldier("axis", {0, 0, 0});
    Entity& heard = known(actor, {50, 0, 0}, -1);
    Entity& seenFar = known(actor, {1900, 0, 0}, 4999);
    selectEnemy(*world, actor);
    EXPECT_EQ(enemyOf(actor), &seenFar) << "heard of only, however near";
    // The heard target gains no attacker, which shows it was never chosen.
    EXPECT_EQ(heard.attackerCount, 0);

    Entity& other = soldier("axis", {0, 0, 0});
    Entity& first = known(other, {0, 300, 0}, 0);
    Entity& second = known(other, {0, -300, 0}, 0);
    selectEnemy(*world, other);
    EXPECT_EQ(enemyOf(other), &first) << "a tie keeps the entity order";
    // A bias of 1000 only matches the 1000 that the current enemy gets, so the tie keeps it.
    second.object->set("threatbias", 1000);
    selectEnemy(*world, other);
    EXPECT_EQ(enemyOf(other), &first) << "the current enemy's 1000 keeps it on a tie";
    // A bias of 1001 beats that tie.
    second.object->set("threatbias", 1001);
    selectEnemy(*world, other);
    EXPECT_EQ(enemyOf(other), &second);
    // ignoreme removes the candidate, and $notarget removes the last one, leaving no enemy.
    second.object->set("ignoreme", 1);
    selectEnemy(*world, other);
    EXPECT_EQ(enemyOf(other), &first);
    first.object->set("$notarget", 1);
    selectEnemy(*world, other);
    EXPECT_EQ(enemyOf(other), nullptr);
}

TEST_F(EnemyChoiceTest, AGunnerTakesTheHeardButNotTheIgnored) {
    Entity& actor = soldier("axis", {0, 0, 0});
    // With a turret in use, a target that was only heard of becomes eligible.
    actor.usedTurret = world->vm.newObject("misc_turret");
    Entity& ignored = known(actor, {100, 0, 0}, 0);
    Entity& heard = known(actor, {1000, 0, 0}, -1);
    // ignoreUntil excludes a target while it is after the level time. Equal to it no longer
    // excludes.
    sentientRecord(actor, ignored).ignoreUntil = kStart + 1;
    selectEnemy(*world, actor);
    EXPECT_EQ(enemyOf(actor), &heard);
    sentientRecord(actor, ignored).ignoreUntil = kStart;
    selectEnemy(*world, actor);
    EXPECT_EQ(enemyOf(actor), &ignored);
}

TEST_F(EnemyChoiceTest, APacifistWithNoWaitStaysPacific) {
    Entity& actor = soldier("axis", {0, 0, 0});
    actor.object->set("pacifist", 1);
    // With a wait of 0, even an attack made this moment draws no enemy.
    actor.object->set("pacifistwait", 0);
    Entity& attacker = known(actor, {100, 0, 0}, 0);
    sentientRecord(actor, attacker).attackedTime = kStart;
    selectEnemy(*world, actor);
    EXPECT_EQ(enemyOf(actor), nullptr);
    actor.object->set("pacifistwait", 1.5f);
    selectEnemy(*world, actor);
    EXPECT_EQ(enemyOf(actor), &attacker);
}

TEST_F(EnemyChoiceTest, ANeutralSoldierKeepsAScriptsEnemy) {
    // A neutral soldier's selectEnemy keeps the enemy that the script set.
    Entity& actor = soldier("neutral", {0, 0, 0});
    Entity& target = soldier("axis", {100, 0, 0});
    actor.object->set("enemy", target.object);
    selectEnemy(*world, actor);
    EXPECT_EQ(enemyOf(actor), &target);
}

class SetEnemyTest : public ThreatTest {
protected:
    void SetUp() override {
        ThreatTest::SetUp();
        // The script prints "enemy" for each "enemy" notify on the actor, so notifies() can count
        // them.
        folder.add("maps/enemy.gsc",
                   "main()\n{\n    for (;;)\n    {\n        self waittill(\"enemy\");\n        println(\"enemy\");\n    }\n}\n");
        actor = &soldier("axis", {0, 0, 0});
        // A teammate on the same team, for checking call-outs.
        mate = &soldier("axis", {500, 0, 0});
        e1 = &soldier("allies", {0, 300, 0});
        e2 = &soldier("allies", {0, -300, 0});
        world->vm.start("maps/enemy.gsc", "main", {}, Value(actor->object));
        // Discards the setup output so that notifies() counts only what the test makes.
        takeLines();
    }
    int notifies() {
        // Runs the threads that are ready, so the prints from pending notifies appear before they
        // are counted.
        world->vm.drainReady();
        int n = 0;
        for (const std::string& line : takeLines()) n += line == "enemy" ? 1 : 0;
        return n;
    }
    // The teammate's knowledge of `e`, as the call-out copies it.
    int64_t mateKnows(const Entity& e) {
        const SentientInfo* info = findSentientRecord(*mate, e);
        return info ? info->lastKnownTime : -1;
    }

    Entity* actor = nullptr;
    Entity* mate = nullptr;
    Entity* e1 = nullptr;
    Entity* e2 = nullptr;
};

TEST_F(SetEnemyTest, CountsNotifyAndSightPosition) {
    sentientRecord(*actor, *e1) = {true, kStart, kStart, 0, kStart, 0, {0, 300, 0}, 0, {}};
    // Choosing an enemy adds an attacker to it and schedules a call-out 1000 ms later.
    setEnemy(*world, *actor, e1, true);
    EXPECT_EQ(e1->attackerCount, 1);
    EXPECT_EQ(actor->enemyCallTime, kStart + 1000);
    EXPECT_EQ(notifies(), 1);
    // The sight position is the known position raised by 64.
    EXPECT_EQ(actor->object->get("lastenemysightpos").asVector(), (Vec3{0, 300, 64}));
    setEnemy(*world, *actor, e1, true);
    EXPECT_EQ(notifies(), 0) << "the same enemy again";
    EXPECT_EQ(e1->attackerCount, 1);
    // Switching with false raises no notify, moves the attacker count, and clears the sight
    // position.
    setEnemy(*world, *actor, e2, false);
    EXPECT_EQ(notifies(), 0);
    EXPECT_EQ(e1->attackerCount, 0);
    EXPECT_EQ(e2->attackerCount, 1);
    EXPECT_TRUE(actor->object->get("lastenemysightpos").isUndefined()) << "e2 not seen";
    // Clearing the enemy notifies, drops the count and cancels the call-out.
    setEnemy(*world, *actor, nullptr, true);
    EXPECT_EQ(notifies(), 1);
    EXPECT_EQ(e2->attackerCount, 0);
    EXPECT_EQ(actor->enemyCallTime, 0);
    EXPECT_TRUE(actor->object->get("enemy").isUndefined());
}

TEST_F(SetEnemyTest, CallOutOneSecondAfterTheChoice) {
    sentientRecord(*actor, *e1).lastKnownTime = kStart - 10;
    sentientRecord(*actor, *e1).knownPosition = {0, 290, 0};
    setEnemy(*world, *actor, e1, true);
    advance(999);
    setEnemy(*world, *actor, e1, true);
    EXPECT_EQ(mateKnows(*e1), -1) << "999 ms is too early";
    advance(1);
    // At 1000 ms the teammate receives the actor's known time and position, and the call-out is
    // cleared.
    setEnemy(*world, *actor, e1, true);
    EXPECT_EQ(mateKnows(*e1), kStart - 10);
    EXPECT_EQ(actor->enemyCallTime, 0);
    EXPECT_EQ(findSentientRecord(*mate, *e1)->knownPosition, (Vec3{0, 290, 0}));
}

TEST_F(SetEnemyTest, ANewEnemyCallsTheOldOneOutAtOnce) {
    sentientRecord(*actor, *e1).lastKnownTime = kStart - 10;
    setEnemy(*world, *actor, e1, true);
    advance(500);
    // The old enemy is called out at once, and the new one is scheduled 1000 ms after now, which
    // is kStart + 1500.
    setEnemy(*world, *actor, e2, true);
    EXPECT_EQ(mateKnows(*e1), kStart - 10);
    EXPECT_EQ(actor->enemyCallTime, kStart + 1500);
}

}  // namespace threat_test
