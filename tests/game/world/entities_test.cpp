/*
 * Exercises World's entity bookkeeping on an empty map. Spawning fills a script object with
 * default fields and appends an Entity to world->entities. Numbers come from nextEntityNumber, and
 * lookups lead from a script value or a number back to the Entity. Freeing marks the object freed
 * and queues it in the VM but keeps the Entity in the list, so later lookups still find it.
 * Scripted deletion also stops looping sounds through hooks.stopSound, clears those sound fields
 * and sends the death notify.
 */
#include "game/world/world.hpp"

#include "support/game_folder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::script::Vec3;
using tlm::test::GameFolder;

namespace {

class EntitiesTest : public ::testing::Test {
protected:
    // The level function waitdeath blocks on the entity's death notify and then sets level.woke,
    // which lets a test see whether deletion sent the notify.
    EntitiesTest() {
        folder.addEntityMap("m", {});
        folder.addLevelScript("m",
                              "waitdeath(e)\n{\n    e waittill(\"death\");\n    level.woke = 1;\n}\n");
        world = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
    }

    GameFolder folder;
    std::unique_ptr<World> world;
};

TEST_F(EntitiesTest, SpawnedEntityFields) {
    Entity* e = world->spawnEntity("script_model");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->classname, "script_model");
    EXPECT_EQ(e->object->className, "script_model");
    EXPECT_EQ(e->mapEntityIndex, -1);
    EXPECT_FALSE(e->isPlayer || e->isSpawner || e->isActor);
    EXPECT_TRUE(e->object->get("classname") == Value("script_model"));
    EXPECT_TRUE(e->object->get("origin") == Value(Vec3{0, 0, 0}));
    EXPECT_TRUE(e->object->get("angles") == Value(Vec3{0, 0, 0}));
    // Besides classname, origin and angles, these five integer fields start at 0, which makes the
    // eight fields counted below.
    for (const char* field : {"spawnflags", "count", "health", "dmg", "maxhealth"}) {
        EXPECT_TRUE(e->object->get(field).is<int32_t>()) << field;
        EXPECT_EQ(e->object->get(field).asInt(), 0) << field;
    }
    EXPECT_EQ(e->object->fields.size(), 8u);
    EXPECT_EQ(world->entities.size(), 1u);
    EXPECT_EQ(world->entities.back().get(), e);
}

TEST_F(EntitiesTest, OnlyScriptVehicleTakesDamage) {
    // Only the exact classname, matched with case, gets $takedamage 1. A longer name or a
    // different case leaves the field undefined.
    const std::pair<const char*, bool> cases[] = {
        {"script_vehicle", true}, {"script_vehicle_collmap", false}, {"Script_Vehicle", false}, {"script_model", false}};
    for (const auto& [classname, takes] : cases) {
        Entity* e = world->spawnEntity(classname);
        const Value v = e->object->get("$takedamage");
        EXPECT_EQ(v.is<int32_t>() && v.asInt() == 1, takes) << classname;
        EXPECT_EQ(v.isUndefined(), !takes) << classname;
    }
}

TEST_F(EntitiesTest, NumbersRiseAndAreNeverReused) {
    Entity* first = world->spawnEntity("a");
    Entity* second = world->spawnEntity("b");
    EXPECT_EQ(first->number, 0);
    EXPECT_EQ(second->number, 1);
    // Number 0 is not handed out again after the free; the counter keeps rising.
    world->freeEntity(*first);
    EXPECT_EQ(world->spawnEntity("c")->number, 2);
    EXPECT_EQ(world->nextEntityNumber, 3);
}

TEST_F(EntitiesTest, NumbersSkipTheWorldAndNothing) {
    // Starting at 2045, the numbers 2046 and 2047 are skipped, giving 2045, 2048 and 2049. A
    // counter that already holds 2047 also moves on to 2048.
    world->nextEntityNumber = 2045;
    std::vector<int32_t> numbers;
    for (int i = 0; i < 3; ++i) numbers.push_back(world->spawnEntity("x")->number);
    EXPECT_EQ(numbers, (std::vector<int32_t>{2045, 2048, 2049}));
    world->nextEntityNumber = 2047;  // as a restored counter might hold
    EXPECT_EQ(world->spawnEntity("x")->number, 2048);
}

TEST_F(EntitiesTest, Lookups) {
    Entity* a = world->spawnEntity("a");
    Entity* b = world->spawnEntity("b");
    EXPECT_EQ(world->entityOf(Value(a->object)), a);
    EXPECT_EQ(world->entityOf(Value(b->object)), b);
    // A script object of the same class that was never spawned as an entity maps to no entity, and
    // so do non-object values.
    EXPECT_EQ(world->entityOf(Value(world->vm.newObject("a"))), nullptr);
    EXPECT_EQ(world->entityOf(Value(int32_t{0})), nullptr);
    EXPECT_EQ(world->entityOf(Value()), nullptr);
    EXPECT_EQ(world->entityByNumber(1), b);
    EXPECT_EQ(world->entityByNumber(2), nullptr);
    EXPECT_EQ(world->entityByNumber(-1), nullptr);

    // Freeing leaves the Entity in world->entities, so both lookups still return it.
    world->freeEntity(*a);
    EXPECT_TRUE(a->object->freed);
    EXPECT_EQ(world->entityOf(Value(a->object)), a);  // freed entities are still found
    EXPECT_EQ(world->entityByNumber(0), a);
}

TEST_F(EntitiesTest, NumbersFindTheFirstEntityGivenThemAmongManyFreed) {
    // Keeps every third entity. Index i gets number i up to 2045 and number i + 2 from 2046 on, so
    // index 2999 holds 3001. Two thirds of the list end up freed.
    for (int i = 0; i < 3000; ++i) {
        Entity* e = world->spawnEntity("script_model");
        if (i % 3 != 0) world->freeEntity(*e);
    }
    // With the counter set back, the new entity at index 3000 repeats number 100. Index 100, which
    // is freed because 100 % 3 is 1, already holds that number, and entityByNumber must still
    // answer with that earlier entity.
    world->nextEntityNumber = 100;  // a restored counter that repeats numbers
    Entity* repeated = world->spawnEntity("script_origin");
    ASSERT_EQ(repeated->number, 100);

    // The answer of a walk of the whole list from the front.
    for (int32_t number = -2; number <= 3003; ++number) {
        Entity* walked = nullptr;
        for (const auto& e : world->entities) {
            if (e->number != number) continue;
            walked = e.get();
            break;
        }
        ASSERT_EQ(world->entityByNumber(number), walked) << number;
    }
    EXPECT_EQ(world->entityByNumber(100), world->entities[100].get());
    EXPECT_EQ(world->entityByNumber(2046), nullptr);
    EXPECT_EQ(world->entityByNumber(2047), nullptr);
    EXPECT_EQ(world->entityByNumber(3001), world->entities[2999].get());
    EXPECT_TRUE(world->entityByNumber(3001)->object->freed);
}

TEST_F(EntitiesTest, FreeingTwiceQueuesTheObjectOnce) {
    Entity* e = world->spawnEntity("a");
    world->freeEntity(*e);
    // The second free adds nothing to the VM queue, and the Entity itself stays in the list.
    world->freeEntity(*e);
    EXPECT_EQ(world->vm.freedObjects.size(), 1u);
    EXPECT_EQ(world->entities.size(), 1u);
}

TEST_F(EntitiesTest, ScriptedDeletionStopsSoundsAndNotifiesDeath) {
    Entity* e = world->spawnEntity("script_origin");
    // The loop sound handle and the blend handle are stopped. The alias is a string and is only
    // cleared.
    e->object->set("$loopsound", int32_t{7});
    e->object->set("$loopalias", "wind");
    e->object->set("$blendhandle", 9.75f);
    std::vector<int32_t> stopped;
    world->hooks.stopSound = [&](int32_t handle) { stopped.push_back(handle); };
    world->vm.start("maps/m", "waitdeath", {Value(e->object)}, Value());

    // Handles are stopped in the order loop sound, then blend handle, and the float 9.75 reaches
    // the hook as 9. The waiting thread only runs once drainReady is called.
    world->deleteEntityScripted(*e);
    world->vm.drainReady();
    EXPECT_EQ(stopped, (std::vector<int32_t>{7, 9}));
    EXPECT_TRUE(world->vm.level->get("woke") == Value(int32_t{1}));
    EXPECT_TRUE(e->object->freed);
    for (const char* field : {"$loopsound", "$loopalias", "$blendhandle"})
        EXPECT_TRUE(e->object->get(field).isUndefined()) << field;
}

TEST_F(EntitiesTest, ScriptedDeletionClearsNonNumericSoundFields) {
    Entity* e = world->spawnEntity("script_origin");
    // A string $loopsound is cleared without any stop call, so only the blend handle reaches the
    // hook.
    e->object->set("$loopsound", "seven");
    e->object->set("$blendhandle", 1e30f);  // clamped, not undefined behaviour
    std::vector<int32_t> stopped;
    world->hooks.stopSound = [&](int32_t handle) { stopped.push_back(handle); };
    world->deleteEntityScripted(*e);
    EXPECT_EQ(stopped, (std::vector<int32_t>{INT32_MAX}));
    EXPECT_TRUE(e->object->get("$loopsound").isUndefined());
}

TEST_F(EntitiesTest, ScriptedDeletionWithoutStopSoundHookFails) {
    Entity* e = world->spawnEntity("script_origin");
    // With no hook, deletion fails only when there is a sound handle to stop.
    world->hooks.stopSound = nullptr;
    Entity* quiet = world->spawnEntity("script_origin");
    world->deleteEntityScripted(*quiet);  // nothing to stop: no call, no error
    EXPECT_TRUE(quiet->object->freed);
    e->object->set("$loopsound", int32_t{3});
    EXPECT_THROW(world->deleteEntityScripted(*e), std::exception);
}

TEST_F(EntitiesTest, ReleasingFreedStateKeepsIdentity) {
    Entity* e = world->spawnEntity("script_model");
    e->animTree = "tree";
    e->attachments = {{"xmodel/hat", "j_head"}};
    world->freeEntity(*e);
    // Releasing twice does no harm. Release drops the animation tree and the attachments but
    // leaves the number, the classname and the script object in place.
    world->releaseFreedEntityState(*e);
    world->releaseFreedEntityState(*e);
    EXPECT_TRUE(e->animTree.empty());
    EXPECT_TRUE(e->attachments.empty());
    EXPECT_EQ(e->number, 0);
    EXPECT_EQ(e->classname, "script_model");
    EXPECT_NE(e->object, nullptr);
}

}  // namespace
