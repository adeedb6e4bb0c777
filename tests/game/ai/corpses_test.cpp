/*
 * Tests how dead soldiers become corpses and how their number is kept bounded. actorBecomeCorpse
 * strips the entity's fields and puts it in the corpse slot table; when the table is full, the
 * corpse the player is least likely to notice is freed. The ai_corpseCount setting moves the limit
 * at the next frame, and freeing a corpse empties its slot. The tests also check that retiring a
 * sentient through deleteEntityScripted clears what other soldiers hold about it. restoreCorpses
 * rebuilds the table from saved slots, or else by finding the dead whose death has finished.
 */
#include "game/ai/corpses.hpp"

#include "game/ai/anim_scripts.hpp"
#include "game/ai/threat.hpp"
#include "soldier_level.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace corpses_test {

class ActorCorpsesTest : public tlm::test::SoldierLevelTest {
protected:
    void SetUp() override { level({{0, 0, 0}}); }

    // A soldier at `at` that dies and becomes a corpse at once.
    Entity* corpseAt(Vec3 at) {
        Entity* e = soldier(0, at);
        // The soldier is marked not alive before actorBecomeCorpse runs, as the other corpse tests
        // also do.
        e->ai.alive = false;
        actorBecomeCorpse(*world, *e);
        return e;
    }
    bool freed(const Entity* e) const { return e->object->freed; }
    int32_t slotOf(const Entity* e) const {
        const auto& slots = world->ai.corpseSlots.slots;
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i] == e->number) return static_cast<int32_t>(i);
        return -1;
    }
};

TEST_F(ActorCorpsesTest, ACorpseKeepsOnlyItsListedFields) {
    Entity* e = soldier(0, {10, 20, 0});
    e->object->set("script_noteworthy", "note");
    e->object->set("$custom", 3);
    e->object->set("accuracy", 0.5f);
    e->object->set("goalradius", 64.0f);
    e->ai.alive = false;
    actorBecomeCorpse(*world, *e);
    const auto& fields = e->object->fields;
    // Kept are script_noteworthy, the $-prefixed custom field, origin and classname; accuracy,
    // goalradius and team go, and the object's class becomes actor.
    EXPECT_TRUE(e->object->get("script_noteworthy") == Value("note"));
    EXPECT_TRUE(e->object->get("$custom") == Value(3));
    EXPECT_TRUE(e->object->get("origin") == Value(Vec3{10, 20, 0}));
    EXPECT_TRUE(e->object->get("classname") == Value("actor_axis_rifle"));
    EXPECT_FALSE(fields.contains("accuracy"));
    EXPECT_FALSE(fields.contains("goalradius"));
    EXPECT_FALSE(fields.contains("team"));
    EXPECT_EQ(e->object->className, "actor");
    EXPECT_TRUE(e->ai.isCorpse);
}

TEST_F(ActorCorpsesTest, TheSlotGoesToTheCorpseThePlayerIsLeastLikelyToNotice) {
    // The player stands at (0, -400) looking north.
    world->ai.corpseSlots.limit = 3;
    Entity* ahead = corpseAt({0, 0, 0});
    Entity* behind = corpseAt({0, -600, 0});
    Entity* farAhead = corpseAt({0, 400, 0});
    // With limit 3, ahead, behind and farAhead fill slots 0 to 2; next finds the table full, and
    // behind, 200 units south of the player, lies behind the viewer, so it is freed and next takes
    // slot 1.
    Entity* next = corpseAt({100, 0, 0});
    EXPECT_TRUE(freed(behind));
    EXPECT_EQ(slotOf(next), 1);
    // No corpse is behind now, and none lies 45 degrees or more off north, next at (100, 0) being
    // about 14 degrees off, so the farthest one, farAhead at 800 units, is freed for last.
    Entity* last = corpseAt({100, 100, 0});
    EXPECT_TRUE(freed(farAhead));
    EXPECT_EQ(slotOf(last), 2);
    EXPECT_FALSE(freed(ahead));
}

TEST_F(ActorCorpsesTest, ACountOfZeroStillKeepsOneCorpse) {
    world->cvars["ai_corpseCount"] = "0";
    world->frame(true);
    EXPECT_EQ(world->ai.corpseSlots.limit, 0);
    // With limit 0 the pick still returns slot 0, so the one corpse keeps a place and a frame does
    // not free it; the next corpse replaces it there.
    Entity* first = corpseAt({0, 0, 0});
    world->frame(true);
    EXPECT_FALSE(freed(first));
    EXPECT_EQ(slotOf(first), 0);
    Entity* second = corpseAt({50, 0, 0});
    EXPECT_TRUE(freed(first));
    EXPECT_EQ(slotOf(second), 0);
    world->frame(true);
    EXPECT_FALSE(freed(second));
}

TEST_F(ActorCorpsesTest, TheSettingMovesTheLimitAtTheNextFrame) {
    std::vector<Entity*> corpses;
    for (int i = 0; i < 4; ++i) corpses.push_back(corpseAt({float(i) * 50, 0, 0}));
    // The new value is read only at the next frame, which then frees the corpses in slots 2 and 3.
    world->cvars["ai_corpseCount"] = "2";
    EXPECT_FALSE(freed(corpses[3]));
    world->frame(true);
    EXPECT_EQ(world->ai.corpseSlots.limit, 2);
    EXPECT_FALSE(freed(corpses[0]));
    EXPECT_FALSE(freed(corpses[1]));
    EXPECT_TRUE(freed(corpses[2]));
    EXPECT_TRUE(freed(corpses[3]));
    EXPECT_EQ(world->ai.corpseSlots.used(), 2);
    struct Case {
        const char* setting;
        int32_t limit;
    };
    // The setting's leading number is read, with no number giving 0, and the result is clamped to
    // 0 to 64; with no setting at all the limit is 20.
    const Case cases[] = {{"5", 5}, {"100", 64}, {"-3", 0}, {"7abc", 7}, {"abc", 0}, {"99999999999", 64}};
    for (const Case& c : cases) {
        world->cvars["ai_corpseCount"] = c.setting;
        EXPECT_EQ(corpseCountDvar(*world), c.limit) << c.setting;
    }
    world->cvars.erase("ai_corpseCount");
    EXPECT_EQ(corpseCountDvar(*world), 20);
}

TEST_F(ActorCorpsesTest, FreeingACorpseEmptiesItsSlot) {
    Entity* e = corpseAt({0, 0, 0});
    ASSERT_EQ(slotOf(e), 0);
    // Deleting the corpse from script frees its object and empties slot 0.
    run("self delete();", Value(e->object));
    EXPECT_TRUE(freed(e));
    EXPECT_EQ(world->ai.corpseSlots.used(), 0);
}

TEST_F(ActorCorpsesTest, RetiringASentientClearsWhatOthersKnow) {
    Entity* dying = soldier(0, {0, 0, 0});
    Entity* other = soldier(0, {100, 0, 0});
    Entity* bystander = soldier(0, {200, 0, 0});
    // other knows and sees dying, favours it as enemy, has bumped into it, and follows and waits
    // on it; the bystander's references point at other and must survive.
    other->knownSentients[dying->object->id].sees = true;
    other->object->set("favoriteenemy", Value(dying->object));
    bystander->object->set("favoriteenemy", Value(other->object));
    other->ai.bumpedEntityNum = dying->number;
    other->ai.followed = dying;
    other->ai.waitRoot = dying;
    other->ai.waitFor = bystander;
    bystander->ai.followed = other;
    world->deleteEntityScripted(*dying);
    EXPECT_FALSE(other->knownSentients[dying->object->id].sees);
    EXPECT_FALSE(other->object->fields.contains("favoriteenemy"));
    EXPECT_TRUE(bystander->object->get("favoriteenemy") == Value(other->object));
    EXPECT_EQ(other->ai.bumpedEntityNum, kNoEntityNumber);
    EXPECT_EQ(other->ai.followed, nullptr);
    EXPECT_EQ(other->ai.waitRoot, nullptr);
    EXPECT_EQ(other->ai.waitFor, nullptr);
    EXPECT_EQ(bystander->ai.followed, other);
    EXPECT_TRUE(dying->object->get("team") == Value("dead"));
}

TEST_F(ActorCorpsesTest, RetiringASentientDropsTheEnemiesOnBothSides) {
    Entity* dying = soldier(0, {0, 0, 0});
    Entity* other = soldier(0, {100, 0, 0});
    Entity* target = soldier(0, {200, 0, 0});
    setEnemy(*world, *other, dying, false);
    setEnemy(*world, *dying, target, false);
    // dying attacks target, so target counts one attacker until dying is retired.
    ASSERT_EQ(target->attackerCount, 1);
    world->deleteEntityScripted(*dying);
    EXPECT_TRUE(other->object->get("enemy") == Value());
    EXPECT_EQ(target->attackerCount, 0);
}

TEST_F(ActorCorpsesTest, RestoreTakesTheSavedSlots) {
    Entity* dead = soldier(0, {0, 0, 0});
    Entity* alive = soldier(0, {100, 0, 0});
    dead->ai.alive = false;
    dead->object->set("targetname", "body");
    dead->object->set("accuracy", 0.5f);
    alive->object->set("targetname", "guard");
    const tlm::script::ObjectPtr kept = dead->object;
    std::array<int32_t, 64> saved{};
    saved.fill(-1);
    saved[5] = dead->number;
    saved[6] = 1999;  // no such entity
    // Restoring sets the limit to 64 until the next frame reads the absent setting and gives 20;
    // entity 1999 is skipped, so only slot 5 is used.
    restoreCorpses(*world, saved);
    EXPECT_EQ(world->ai.corpseSlots.limit, 64);
    EXPECT_EQ(slotOf(dead), 5);
    EXPECT_EQ(world->ai.corpseSlots.used(), 1);
    EXPECT_TRUE(dead->ai.isCorpse);
    // The saved corpse keeps its object but loses its non-corpse fields, targetname among them,
    // while the living soldier keeps its own.
    EXPECT_EQ(dead->object, kept);
    EXPECT_FALSE(dead->object->fields.contains("accuracy"));
    EXPECT_FALSE(dead->object->fields.contains("targetname"));
    EXPECT_TRUE(alive->object->get("targetname") == Value("guard"));
    world->frame(true);
    EXPECT_EQ(world->ai.corpseSlots.limit, 20);
}

TEST_F(ActorCorpsesTest, RestoreWithoutSlotsFindsTheFinishedDead) {
    struct Case {
        const char* name;
        int32_t health;
        int32_t state;
        bool scriptRunning;
        bool corpse;
    };
    // Only the first case is dead, in the death state and with no animation script running, and
    // only it becomes a corpse.
    const Case cases[] = {
        {"dead with its script ended", 0, kAiDeath, false, true},
        {"dead, still playing its death", 0, kAiDeath, true, false},
        {"dead but not in the death state", 0, kAiExposed, false, false},
        {"alive", 50, kAiDeath, false, false},
    };
    std::vector<Entity*> soldiers;
    for (const Case& c : cases) {
        Entity* e = soldier(0, {float(soldiers.size()) * 60, 0, 0});
        e->object->set("health", c.health);
        stack(*e, {c.state});
        // A running hold script stands for a death animation still playing.
        if (c.scriptRunning) setActorAnimScript(*world, *e, "hold", 0, 4);
        soldiers.push_back(e);
    }
    std::vector<tlm::script::ObjectPtr> objects;
    for (Entity* e : soldiers) objects.push_back(e->object);
    restoreCorpses(*world, {});
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(soldiers[i]->ai.isCorpse, cases[i].corpse) << cases[i].name;
        EXPECT_EQ(slotOf(soldiers[i]) >= 0, cases[i].corpse) << cases[i].name;
        EXPECT_EQ(objects[i]->freed, cases[i].corpse) << cases[i].name;  // a corpse gets a new object
    }
}

}  // namespace corpses_test
