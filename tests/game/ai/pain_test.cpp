/*
 * Tests how a soldier takes a hit: the death timeline that ends with a corpse under a new script
 * object, pain states and their scripts, the team broadcast of the attacker, and armour that
 * delays death in a scripted state. Each test starts a level with one soldier named "guard" and
 * reads the printed lines through takeLines. Some tests change the fixture's deathScript or
 * painWait fields and call start() again to rebuild the level with them.
 */
#include "game/ai/pain.hpp"

#include "game/ai/anim_scripts.hpp"
#include "game/movers/scripted_anim.hpp"
#include "soldier_level.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using Lines = std::vector<std::string>;

namespace pain_test {

class PainTest : public tlm::test::SoldierLevelTest {
protected:
    void SetUp() override { start(); }
    // A new level with one soldier, named "guard".
    void start() {
        // Once its pain ends the soldier fights on, quietly.
        folder.add("animscripts/combat.gsc", "main()\n{\n    for (;;)\n        wait 1;\n}\n");
        level({{0, 0, 0}});
        actor = soldier(0, {0, 0, 0});
        ASSERT_NE(actor, nullptr);
        actor->object->set("targetname", "guard");
        // Drops the lines printed while the level started.
        takeLines();
    }
    bool hasLastAttacker() const { return world->combat.lastAttackers.contains(actor->number); }

    Entity* actor = nullptr;
};

TEST_F(PainTest, DeathRunsItsTimelineAndEndsAsACorpse) {
    const tlm::script::ObjectPtr soldierObject = actor->object;
    world->vm.level->set("soldier", Value(soldierObject));
    hit(*actor, 150);
    EXPECT_FALSE(actor->ai.alive);
    // The targetname is cleared at the hit, before any frame runs.
    EXPECT_TRUE(actor->object->get("targetname").isUndefined());
    world->frame(true);
    const int64_t start = actor->ai.baseStateTime;
    ASSERT_EQ(actor->ai.currentState(), kAiDeath);
    EXPECT_EQ(start, world->levelTime);
    EXPECT_EQ(actor->ai.subState, 200);
    EXPECT_EQ(takeLines(), (Lines{"death start"}));

    struct Step {
        int64_t since;
        int32_t contents, subState;
    };
    // At 500 ms the contents value is set. At 800 ms the sub-state steps from 200 to 201. The
    // soldier is not yet a corpse at any of these times.
    const Step steps[] = {{450, 0, 200}, {500, 0x04002000, 200}, {750, 0x04002000, 200}, {800, 0x04002000, 201}};
    for (const Step& s : steps) {
        while (world->levelTime < start + s.since) world->frame(true);
        EXPECT_EQ(actor->ai.contents, s.contents) << s.since;
        EXPECT_EQ(actor->ai.subState, s.subState) << s.since;
        EXPECT_FALSE(actor->ai.isCorpse) << s.since;
    }
    EXPECT_TRUE(actor->object->get("team") == Value("dead"));

    // The corpse's "death" goes to the soldier's object, which is then freed.
    std::vector<std::string> deaths;
    // Records every "death" notify: which object got it, how many arguments, and whether the
    // object was already freed.
    world->vm.notifyHook = [&](const tlm::script::ObjectPtr& object, const std::string& event,
                               const std::vector<Value>& args) {
        if (event == "death") deaths.push_back((object == soldierObject ? "soldier " : "other ") +
                                               std::to_string(args.size()) + (object->freed ? " freed" : ""));
    };
    while (world->levelTime < start + 950) world->frame(true);
    EXPECT_FALSE(actor->ai.isCorpse);
    takeLines();
    world->frame(true);
    EXPECT_TRUE(actor->ai.isCorpse);
    EXPECT_EQ(takeLines(), (Lines{"death end"}));
    // The soldier's own object got one "death" with no arguments, before it was freed.
    EXPECT_EQ(deaths, (Lines{"soldier 0"}));
    EXPECT_EQ(world->ai.corpseSlots.slots[0], actor->number);
    EXPECT_EQ(world->ai.corpseSlots.used(), 1);

    // The corpse lives on under a new object; the soldier's old object is freed.
    EXPECT_TRUE(soldierObject->freed);
    EXPECT_NE(actor->object, soldierObject);
    EXPECT_FALSE(actor->object->freed);
    EXPECT_EQ(world->entityOf(Value(actor->object)), actor);
    EXPECT_EQ(world->entityOf(Value(soldierObject)), nullptr);
    // level.soldier referred to the freed object, so it reads as undefined.
    EXPECT_TRUE(eval("isdefined(level.soldier)") == Value(0));
    EXPECT_TRUE(eval("getent(\"guard\", \"targetname\")").isUndefined());
    // The new object and its animation state survive later frames, and the entity stays in the
    // live index.
    frames(2);
    EXPECT_FALSE(actor->object->freed);
    const auto& live = world->entityIndex.live;
    EXPECT_NE(std::find(live.begin(), live.end(), actor), live.end());
    EXPECT_NE(actor->animState, nullptr);
}

TEST_F(PainTest, ADeathScriptThatCannotStartStillLeavesACorpse) {
    // Cannot be parsed, so the death script never starts.
    deathScript = "main(\n";
    start();
    hit(*actor, 150);
    frames(2);
    EXPECT_TRUE(actor->ai.isCorpse);
    EXPECT_EQ(world->ai.corpseSlots.used(), 1);
}

TEST_F(PainTest, PainIsRefusedWhileScripted) {
    stack(*actor, {kAiExposed, kAiScripted});
    setActorAnimScript(*world, *actor, "hold", 0, 4);
    world->vm.drainReady();
    takeLines();
    // The scripted state refuses pain: no state request, the anim script is unchanged and nothing
    // is printed.
    hit(*actor, 10);
    world->vm.drainReady();
    EXPECT_TRUE(actor->ai.requests.empty());
    EXPECT_EQ(actor->animScript, "hold");
    EXPECT_FALSE(actorAnimScriptDone(*world, *actor));
    EXPECT_EQ(takeLines(), Lines{});
}

TEST_F(PainTest, PainPlaysItsScriptAndTellsTheTeamOncePerHit) {
    world->vm.level->set("soldier", Value(actor->object));
    world->vm.level->set("pains", 0);
    run("for (;;) { level.soldier waittill(\"pain\"); level.pains++; }");
    hit(*actor, 10);
    EXPECT_TRUE(hasLastAttacker());
    world->frame(true);
    const int64_t start = actor->ai.painTime;
    EXPECT_EQ(start, world->levelTime);
    EXPECT_EQ(actor->ai.currentState(), kAiPain);
    EXPECT_EQ(takeLines(), (Lines{"pain start"}));
    // Told at 500 ms into the pain; a script of 0.3 s ends it first.
    while (actor->ai.currentState() == kAiPain) world->frame(true);
    // The pain script of 0.3 s ends the state before the 500 ms broadcast. Leaving pain still
    // clears the attacker.
    EXPECT_FALSE(hasLastAttacker());
    EXPECT_EQ(world->levelTime, start + 300);
    EXPECT_EQ(takeLines(), (Lines{"pain end"}));
    EXPECT_TRUE(world->vm.level->get("pains") == Value(6));

}

TEST_F(PainTest, TheBroadcastTellsATeammateWhoHitTheSoldier) {
    Entity* mate = soldier(0, {100, 0, 0});
    ASSERT_NE(mate, nullptr);
    const uint64_t player = world->player->object->id;
    hit(*actor, 10);
    // Moves the time on so that attackedTime can be told apart from the hit time.
    world->levelTime += 50;
    painBroadcast(*world, *actor);
    ASSERT_TRUE(mate->knownSentients.contains(player));
    EXPECT_EQ(mate->knownSentients[player].attackedTime, world->levelTime);
    // Told once per hit: a second broadcast has no attacker left to tell of.
    const int64_t told = world->levelTime;
    world->levelTime += 50;
    painBroadcast(*world, *actor);
    // The first broadcast used up the attacker, so the teammate's time stays as it was.
    EXPECT_EQ(mate->knownSentients[player].attackedTime, told);
}

TEST_F(PainTest, ALongPainTellsTheTeamAfterHalfASecond) {
    // A long pain wait, so the state outlasts the 500 ms mark.
    painWait = "2";
    start();
    hit(*actor, 10);
    world->frame(true);
    const int64_t again = actor->ai.painTime;
    while (world->levelTime < again + 450) world->frame(true);
    EXPECT_TRUE(hasLastAttacker());
    // The next frame passes 450 ms and tells the team, which clears the attacker.
    world->frame(true);
    EXPECT_FALSE(hasLastAttacker());
}

TEST_F(PainTest, SuspendedPainHasToldTheTeamAlready) {
    hit(*actor, 10);
    world->frame(true);
    ASSERT_EQ(actor->ai.currentState(), kAiPain);
    EXPECT_TRUE(hasLastAttacker());
    // The grenade state cannot start yet: pain is suspended and resumed within the frame.
    ASSERT_TRUE(aiPushState(*world, *actor, kAiGrenade));
    world->frame(true);
    EXPECT_EQ(actor->ai.currentState(), kAiPain);
    EXPECT_FALSE(hasLastAttacker());
}

TEST_F(PainTest, AKillFinishesPainFirst) {
    struct Case {
        const char* name;
        bool inPain;
        bool lastAttackerAfter;
    };
    const Case cases[] = {{"killed in pain", true, false}, {"killed unhurt", false, true}};
    for (const Case& c : cases) {
        Entity* e = soldier(0, {200, 0, 0});
        ASSERT_NE(e, nullptr) << c.name;
        if (c.inPain) {
            hit(*e, 10);
            world->frame(true);
            ASSERT_EQ(e->ai.currentState(), kAiPain) << c.name;
        }
        // A killing blow finishes an ongoing pain first, which tells the team and clears the
        // attacker. An unhurt soldier keeps its attacker.
        hit(*e, 500);
        EXPECT_EQ(world->combat.lastAttackers.contains(e->number), c.lastAttackerAfter) << c.name;
        EXPECT_EQ(e->ai.stateTop, 0) << c.name;
        EXPECT_EQ(e->ai.requestedStates[0], kAiDeath) << c.name;
        // Removes the soldier so that the next case hits a fresh one.
        world->deleteEntityScripted(*e);
    }
}

TEST_F(PainTest, ArmourKeepsAScriptedSoldierAliveUntilTheStateEnds) {
    stack(*actor, {kAiExposed, kAiScripted});
    actor->object->set("health", 30);
    world->vm.level->set("soldier", Value(actor->object));
    world->player->object->set("team", "allies");
    run("level.soldier waittill(\"damage_armor\", amount); println(\"armour \" + amount);");
    run("level.soldier waittill(\"damage\", amount); println(\"damage \" + amount);");
    // With 30 health, 29 is taken as damage, which leaves 1. The other 71 of the 100 goes to
    // armour.
    hit(*actor, 100);
    world->vm.drainReady();
    Lines told = takeLines();
    // Sorted, since the two waiting threads may print in either order.
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (Lines{"armour 71", "damage 29"}));
    EXPECT_TRUE(actor->object->get("health") == Value(1));
    EXPECT_TRUE(actor->ai.delayedDeath);
    EXPECT_TRUE(actor->ai.delayedDeathHitMarker);  // the player's hit on an enemy
    EXPECT_TRUE(actor->ai.alive);

    // At 1 health only the armour is told.
    run("level.soldier waittill(\"damage\"); println(\"damage again\");");
    // The armour waiter has already finished, and "damage" is not sent at 1 health, so nothing
    // prints.
    hit(*actor, 5);
    world->vm.drainReady();
    EXPECT_EQ(takeLines(), Lines{});
    EXPECT_TRUE(actor->object->get("health") == Value(1));

    // May it die, the hit kills. The scripted state lasts while its animation plays.
    startScriptedAnim(*world, *actor, actor->object->get("origin").asVector(), {}, 1, 0, "", false);
    world->frame(true);
    EXPECT_TRUE(actor->ai.alive);
    // Once the state is popped, the delayed death goes through on the next frame: the kill marker
    // is set and the hit marker flag is cleared.
    aiPopState(*world, *actor);
    world->frame(true);
    EXPECT_FALSE(actor->ai.alive);
    EXPECT_EQ(actor->ai.requestedStates[0], kAiDeath);
    EXPECT_EQ(world->combat.killMarkerTime, world->levelTime);
    EXPECT_FALSE(actor->ai.delayedDeathHitMarker);
}

}  // namespace pain_test
