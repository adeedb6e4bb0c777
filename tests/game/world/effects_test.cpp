/*
 * Checks the script effect builtins through a level script fixture. loadfx hands out ids, playfx
 * and playfxontag turn an id into a queued event in world->outbox, and playloopedfx stores loops
 * that World::frame replays. Each test runs script text through run() and then reads the world's
 * effect tables, its asset list and its outbox directly. Bad ids, empty names and wrong argument
 * kinds mostly drop the call without a word, while a few type mismatches raise script errors that
 * lastError() and failedWith() report.
 */
#include "level_script.hpp"
#include "support/model_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::script::Vec3;

namespace {

class EffectsTest : public tlm::test::LevelScriptTest {
protected:
    // Loads three effects so that every test shares the same ids: 0 is fx/fire, 1 is fx/smoke and
    // 2 has an empty name, which later calls treat as nothing to play.
    void loadEffects() {
        run("level.fx0 = loadfx(\"fx/fire\"); level.fx1 = loadfx(\"fx/smoke\"); level.fx2 = loadfx(\"\");");
        ASSERT_EQ(lastError(), "(no error)");
    }
};

TEST_F(EffectsTest, LoadGivesTheNextIdEveryTime) {
    // A repeated name still gets a fresh id, so c is 2 rather than 0. The used-asset list keeps
    // each non-empty name only once, in the order it was first loaded. Loading on its own queues
    // no event.
    run("level.a = loadfx(\"fx/a\"); level.b = loadfx(\"fx/b\"); level.c = loadfx(\"fx/a\"); level.d = loadfx(\"\");");
    EXPECT_TRUE(world->vm.level->get("a") == Value(int32_t{0}));
    EXPECT_TRUE(world->vm.level->get("b") == Value(int32_t{1}));
    EXPECT_TRUE(world->vm.level->get("c") == Value(int32_t{2}));
    EXPECT_TRUE(world->vm.level->get("d") == Value(int32_t{3}));
    EXPECT_EQ(world->effects.fxNames, (std::vector<std::string>{"fx/a", "fx/b", "fx/a", ""}));
    EXPECT_EQ(world->effects.nextFxId, 4);
    EXPECT_EQ(world->assetLists.usedAssets["loadfx"].names, (std::vector<std::string>{"fx/a", "fx/b"}));
    EXPECT_TRUE(world->outbox.fxEvents.empty());
}

TEST_F(EffectsTest, PlayResolvesTheIdOrDoesNothing) {
    loadEffects();
    struct Case {
        const char* call;
        const char* name;  // null: no event
        Vec3 direction;
    };
    // The id is truncated toward zero, so 1.9 plays id 1 and -0.5 plays id 0. The ids -1, 3 (past
    // the three loaded) and 2 (the empty name) play nothing. A missing or non-vector direction
    // becomes (0, 0, 1), while a vector direction is kept unscaled, as (0, 0, 5) shows. A string
    // id, an undefined id, or a missing or non-vector origin drops the call without an error.
    const Case cases[] = {
        {"playfx(1.9, (1, 2, 3));", "fx/smoke", {0, 0, 1}},
        {"playfx(0, (1, 2, 3), (0, 0, 5));", "fx/fire", {0, 0, 5}},
        {"playfx(0, (1, 2, 3), \"up\");", "fx/fire", {0, 0, 1}},
        {"playfx(-0.5, (1, 2, 3));", "fx/fire", {0, 0, 1}},
        {"playfx(-1, (1, 2, 3));", nullptr, {}},
        {"playfx(3, (1, 2, 3));", nullptr, {}},
        {"playfx(2, (1, 2, 3));", nullptr, {}},
        {"playfx(\"0\", (1, 2, 3));", nullptr, {}},
        {"playfx(undefined, (1, 2, 3));", nullptr, {}},
        {"playfx(0, \"here\");", nullptr, {}},
        {"playfx(0);", nullptr, {}},
    };
    for (const Case& c : cases) {
        // Cleared before each case so that every call's events are counted on their own.
        world->outbox.fxEvents.clear();
        run(c.call);
        EXPECT_EQ(lastError(), "(no error)") << c.call;
        if (!c.name) {
            EXPECT_TRUE(world->outbox.fxEvents.empty()) << c.call;
            continue;
        }
        ASSERT_EQ(world->outbox.fxEvents.size(), 1u) << c.call;
        const World::FxEvent& e = world->outbox.fxEvents[0];
        EXPECT_EQ(e.name, c.name) << c.call;
        EXPECT_EQ(e.origin, (Vec3{1, 2, 3})) << c.call;
        EXPECT_EQ(e.direction, c.direction) << c.call;
        // playfx ties the event to no entity and no tag, and sets neither decal flag.
        EXPECT_EQ(e.entity, -1);
        EXPECT_EQ(e.tag, "");
        EXPECT_FALSE(e.noDecals || e.decalsOnly);
    }
}

TEST_F(EffectsTest, PlayOnTagFollowsTheEntity) {
    loadEffects();
    Entity* gun = world->spawnEntity("script_model");
    gun->object->set("origin", Vec3{4, 5, 6});
    world->vm.level->set("gun", Value(gun->object));
    // Only the first call queues an event. The empty-named id 2, the id 7 that was never loaded,
    // and the level object given in place of an entity are each skipped without an error. The tag
    // is stored in lower case, and because the entity has no model the effect starts at its
    // origin.
    run("playfxontag(level.fx1, level.gun, \"TAG_Flash\");"
        "playfxontag(level.fx2, level.gun, \"tag_flash\");"
        "playfxontag(7, level.gun, \"tag_flash\");"
        "playfxontag(level.fx0, level, \"tag_flash\");");
    EXPECT_EQ(lastError(), "(no error)");
    ASSERT_EQ(world->outbox.fxEvents.size(), 1u);
    const World::FxEvent& e = world->outbox.fxEvents[0];
    EXPECT_EQ(e.name, "fx/smoke");
    EXPECT_EQ(e.origin, (Vec3{4, 5, 6}));
    EXPECT_EQ(e.direction, (Vec3{0, 0, 1}));
    EXPECT_EQ(e.entity, gun->number);
    EXPECT_EQ(e.tag, "tag_flash");

    // A non-vector origin is a script error, and the failed call adds no event.
    gun->object->set("origin", int32_t{5});
    run("playfxontag(level.fx0, level.gun, \"tag_flash\");");
    EXPECT_TRUE(failedWith("type int is not a vector")) << lastError();
    EXPECT_EQ(world->outbox.fxEvents.size(), 1u);
}

TEST_F(EffectsTest, PlayOnTagStartsAtTheTagsBone) {
    loadEffects();
    // rifle: tag_weapon > tag_flash (30 0 0)
    tlm::test::addTestModel(folder, "rifle", {{"tag_weapon"}, {"tag_flash", 0, {30, 0, 0}}});
    Entity* gun = world->spawnEntity("script_model");
    gun->object->set("model", Value("xmodel/rifle"));
    gun->object->set("origin", Vec3{4, 5, 6});
    gun->object->set("angles", Vec3{0, 90, 0});
    world->vm.level->set("gun", Value(gun->object));
    // TAG_Flash finds the bone regardless of case. tag_none names no bone, so its effect falls
    // back to the entity origin while the tag is still recorded as given.
    run("playfxontag(level.fx1, level.gun, \"TAG_Flash\"); playfxontag(level.fx0, level.gun, \"tag_none\");");
    EXPECT_EQ(lastError(), "(no error)");
    ASSERT_EQ(world->outbox.fxEvents.size(), 2u);
    // Turned 90 degrees left, the muzzle lies 30 units along +y.
    EXPECT_NEAR(world->outbox.fxEvents[0].origin[0], 4.0f, 1e-4f);
    EXPECT_NEAR(world->outbox.fxEvents[0].origin[1], 35.0f, 1e-4f);
    EXPECT_NEAR(world->outbox.fxEvents[0].origin[2], 6.0f, 1e-4f);
    EXPECT_EQ(world->outbox.fxEvents[0].tag, "tag_flash");
    EXPECT_EQ(world->outbox.fxEvents[1].origin, (Vec3{4, 5, 6}));
    EXPECT_EQ(world->outbox.fxEvents[1].tag, "tag_none");
}

TEST_F(EffectsTest, LoopedEffectsRepeatFromTheNextFrame) {
    loadEffects();
    // Loops take their first due time from the level time at the moment of the call, which is 1000
    // here.
    world->levelTime = 1000;
    // Interval 0 is raised to 0.05, while 0.125 is kept as it is. The call with a string origin,
    // the unknown id 9 and the empty-named id 2 store nothing. Adding a loop queues no event.
    run("playloopedfx(level.fx0, 0, (1, 1, 1)); playloopedfx(level.fx1, 0.125, (2, 2, 2));"
        "playloopedfx(level.fx0, 1, \"here\"); playloopedfx(9, 1, (3, 3, 3)); playloopedfx(level.fx2, 1, (3, 3, 3));");
    EXPECT_EQ(lastError(), "(no error)");
    ASSERT_EQ(world->effects.loopedFx.size(), 2u);
    EXPECT_EQ(world->effects.loopedFx[0].fxId, 0);
    EXPECT_EQ(world->effects.loopedFx[0].interval, 0.05f);
    EXPECT_EQ(world->effects.loopedFx[0].origin, (Vec3{1, 1, 1}));
    EXPECT_EQ(world->effects.loopedFx[0].nextDue, 1000);
    EXPECT_EQ(world->effects.loopedFx[1].fxId, 1);
    EXPECT_EQ(world->effects.loopedFx[1].interval, 0.125f);
    EXPECT_TRUE(world->outbox.fxEvents.empty());

    // A non-numeric interval is a script error and leaves the two existing loops unchanged.
    run("playloopedfx(level.fx1, \"often\", (2, 2, 2));");
    EXPECT_TRUE(failedWith("type string is not a float")) << lastError();
    EXPECT_EQ(world->effects.loopedFx.size(), 2u);

    std::vector<size_t> perFrame;
    // Each frame(true) call moves the clock 50 forward, as the times in the comment below show.
    // The 0.125 loop fires at 1050 and is next due 125 later, at 1175, so the frames at 1100 and
    // 1150 pass it by.
    for (int i = 0; i < 4; ++i) {
        world->outbox.fxEvents.clear();
        world->frame(true);
        perFrame.push_back(world->outbox.fxEvents.size());
    }
    // 1050: both; 1100, 1150: the fast one; 1200: both again (due at 1175).
    EXPECT_EQ(perFrame, (std::vector<size_t>{2, 1, 1, 2}));
}

}  // namespace
