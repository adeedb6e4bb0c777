/*
 * Tests cloneplayer, which turns a player into a playercorpse object. The corpse gets a body slot
 * in a ring of eight with a flip value, a think time from the delay argument, the player's look
 * and a trajectory built from the player's velocity, a height picked from the view height, and a
 * death animation on the multiplayer tree. The fixture starts a playing match at level time 50000,
 * and clone() runs the script call on Bob, client 1, so each test reads the corpse's keys straight
 * off the returned object.
 */
#include "game/mp/corpses.hpp"

#include "game/mp/mp_fixture.hpp"
#include "game/world/object_keys.hpp"
#include "support/player_anim_files.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
namespace script = tlm::script;

namespace corpses_test {

class CorpsesTest : public tlm::test::MpFixture {
protected:
    void SetUp() override {
        // Level time 50000 is the base that the born and think times are measured against.
        startPlaying();
        world->levelTime = 50000;
    }

    // cloneplayer on Bob with the delay text; the corpse's object.
    script::Object& clone(const std::string& delay = "0") {
        // The delay is pasted into the script text, so a case can pass a negative number, a float
        // or a quoted string.
        const Value corpse = eval("self cloneplayer(" + delay + ")", playerOf(1));
        EXPECT_TRUE(corpse.is<script::ObjectPtr>()) << lastError();
        return *corpse.asObject();
    }

    // Searches the live entities linearly for the one that owns this object, and throws if the
    // corpse has none.
    Entity& entityOf(const script::Object& o) {
        for (Entity* e : world->entityIndex.live) {
            if (e->object.get() == &o) return *e;
        }
        throw std::runtime_error("no entity for the corpse");
    }
};

TEST_F(CorpsesTest, SlotsFlipEveryEightAndTheNinthRetiresTheFirst) {
    struct Case {
        int32_t corpse;  // from 1
        int32_t slot;
        int32_t flip;
    };
    // The slot is (n - 1) mod 8. The flip is 2 on the first pass through the eight slots, 0 on the
    // second and 2 again on the third.
    const Case cases[] = {{1, 0, 2}, {2, 1, 2}, {8, 7, 2}, {9, 0, 0}, {16, 7, 0}, {17, 0, 2}};
    std::vector<script::Object*> made;
    for (int32_t n = 1; n <= 17; ++n) {
        made.push_back(&clone());
        for (const Case& c : cases) {
            if (c.corpse != n) continue;
            EXPECT_EQ(keys::kBodySlot.get(*made.back()), c.slot) << n;
            EXPECT_EQ(keys::kBodyFlip.get(*made.back()), c.flip) << n;
        }
        // Corpse 9 takes slot 0 again and frees only corpse 1. Corpse 2 lives until slot 1 is
        // reused.
        if (n == 8) EXPECT_FALSE(made[0]->freed);
        if (n == 9) EXPECT_TRUE(made[0]->freed);
        if (n == 9) EXPECT_FALSE(made[1]->freed);
    }
    EXPECT_TRUE(made[8]->freed);  // the seventeenth retired the ninth
    // The counter counts every clone and is never wrapped. The slot comes from the counter mod 8.
    EXPECT_EQ(world->mpState->bodySlotCount, 17);
    EXPECT_EQ(made[0]->get("classname"), Value(std::string("playercorpse")));
    EXPECT_EQ(keys::kBodyClient.get(*made[0]), 1);
}

TEST_F(CorpsesTest, ThinkTimeFromTheDelay) {
    struct Case {
        const char* delay;
        int32_t think;
    };
    // 1200 adds 1200 ms. A negative delay and a quoted string both leave the think time at now.
    // 250.9 is cut down to 250, giving 50250.
    const Case cases[] = {{"1200", 51200}, {"-5", 50000}, {"\"1200\"", 50000}, {"250.9", 50250}};
    for (const Case& c : cases) {
        script::Object& o = clone(c.delay);
        EXPECT_EQ(keys::kBodyBorn.get(o), 50000) << c.delay;
        EXPECT_EQ(keys::kBodyThink.get(o), c.think) << c.delay;
    }
    // Here 100 ms before the int32 limit plus 1200 would overflow, and the think time stops at the
    // limit.
    world->levelTime = std::numeric_limits<int32_t>::max() - 100;
    EXPECT_EQ(keys::kBodyThink.get(clone("1200")), std::numeric_limits<int32_t>::max());
}

TEST_F(CorpsesTest, CopiesOfThePlayerAndTheTrajectory) {
    Entity& bob = playerEntity(1);
    bob.object->set("origin", Vec3{10, 20, 30});
    bob.object->set("angles", Vec3{0, 45, 0});
    bob.object->set("model", "xmodel/bob");
    bob.velocity = {120, -200, 30};
    bob.attachments = {{"xmodel/helmet", "j_head"}};
    script::Object& o = clone();
    EXPECT_EQ(o.get("origin"), Value(Vec3{10, 20, 30}));
    EXPECT_EQ(o.get("angles"), Value(Vec3{0, 45, 0}));
    EXPECT_EQ(o.get("model"), Value(std::string("xmodel/bob")));
    // The trajectory starts now at the corpse's origin with duration 0. Positive x and y velocity
    // are capped, and negative parts and z pass through. Under the default cvar x goes from 120 to
    // 80, while y at -200 stays.
    EXPECT_EQ(keys::kTrType.get(o), 5);
    EXPECT_EQ(o.get("$trtime"), Value(50000.0f));
    EXPECT_EQ(keys::kTrDuration.get(o), 0);
    EXPECT_EQ(keys::kTrBase.get(o), Value(Vec3{10, 20, 30}));
    EXPECT_EQ(keys::kTrDelta.get(o), (Vec3{80, -200, 30}));
    EXPECT_EQ(entityOf(o).attachments, bob.attachments);

    // Raising the cap to 100 clips y from 150 to 100. The -500 in x and the -900 in z are kept.
    world->cvars["g_clonePlayerMaxVelocity"] = "100";
    bob.velocity = {-500, 150, -900};
    bob.object->set("model", Value());
    script::Object& second = clone();
    EXPECT_EQ(keys::kTrDelta.get(second), (Vec3{-500, 100, -900}));
    EXPECT_TRUE(second.get("model").isUndefined());
}

TEST_F(CorpsesTest, BodyHeightFromTheViewHeight) {
    struct Case {
        int32_t viewHeight;
        float height;
    };
    // Only view heights 11 and 40 have heights of their own, 30 and 50. Any other value, even 12,
    // gives 70.
    for (const Case& c : {Case{11, 30}, Case{40, 50}, Case{60, 70}, Case{12, 70}}) {
        client(1).animInput.movement.viewHeight = c.viewHeight;
        EXPECT_EQ(keys::kBodyHeight.get(clone()), c.height) << c.viewHeight;
    }
}

// A corpse is retired by the slot it holds in $bodyslot when its slot comes around, not by the
// slot it was given. A float 2.0 counts as slot 2.
TEST_F(CorpsesTest, ARenumberedCorpseIsRetiredByItsNewSlot) {
    script::Object& first = clone();     // slot 0
    first.set("$bodyslot", int32_t{5});
    script::Object& second = clone();    // slot 1
    second.set("$bodyslot", 2.0f);
    clone();                             // slot 2 retires the second
    EXPECT_TRUE(second.freed);
    // Setting the counter to 8 makes the next clone take slot 0, which no longer retires the first
    // corpse because it now says 5. Setting it to 13 gives 13 mod 8 = 5, which does retire it.
    world->mpState->bodySlotCount = 8;   // slot 0 again
    clone();
    EXPECT_FALSE(first.freed);
    world->mpState->bodySlotCount = 13;  // slot 5
    clone();
    EXPECT_TRUE(first.freed);
}

TEST_F(CorpsesTest, DeathAnimationOnTheMultiplayerTree) {
    tlm::test::addPlayerAnimFiles(folder);
    struct Case {
        const char* deathAnim;
        bool played;
    };
    // A known animation is set as the goal with weight 1 on the multiplayer tree. An empty name or
    // an unknown one leaves no $deathanim and no animation state.
    for (const Case& c : {Case{"death_a", true}, Case{"", false}, Case{"no_such_anim", false}}) {
        client(1).anim.deathAnim = c.deathAnim;
        script::Object& o = clone();
        const Entity& corpse = entityOf(o);
        if (!c.played) {
            EXPECT_TRUE(o.get("$deathanim").isUndefined()) << c.deathAnim;
            EXPECT_EQ(corpse.animState, nullptr) << c.deathAnim;
            continue;
        }
        const int node = world->animLibrary.tree("multiplayer")->find(c.deathAnim);
        ASSERT_GE(node, 0);
        EXPECT_EQ(keys::kDeathAnim.get(o), node);
        ASSERT_NE(corpse.animState, nullptr);
        EXPECT_EQ(corpse.animTree, "multiplayer");
        EXPECT_EQ(corpse.animState->nodes.at(static_cast<size_t>(node)).goalWeight, 1.0f);
    }
}

TEST_F(CorpsesTest, OnlyAPlayerCanBeCloned) {
    // With self undefined the call fails with the entity -1 error, and no slot is used up.
    EXPECT_EQ(errorOf("self cloneplayer(0);", Value()), "entity -1 is not a player");
    EXPECT_EQ(world->mpState->bodySlotCount, 0);
}

}  // namespace corpses_test
