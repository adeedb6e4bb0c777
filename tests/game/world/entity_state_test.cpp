/*
 * Covers the script builtins that change or query entity state, running statements through the
 * GeneralScriptTest fixture with a chosen self. These are delete, hide and show, the enemy and
 * aim-assist markers, makefakeai, getorigin on brush models, and the isalive, isplayer, isai and
 * issentient checks. Most builtins store their state as fields prefixed with $ on the script
 * object, which the tests read back directly. Errors are compared as exact message text through
 * errorOf(), where "(no error)" means the statement ran without error.
 */
#include "general_script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::script::Vec3;

namespace {

class EntityStateTest : public tlm::test::GeneralScriptTest {};

TEST_F(EntityStateTest, DeleteFreesWithDeathNotifyButNotThePlayer) {
    Entity* e = spawn("script_origin", {{"$loopsound", 7}});
    std::vector<int32_t> stopped;
    world->hooks.stopSound = [&](int32_t handle) { stopped.push_back(handle); };
    // The thread waits on death. delete sends the notify and stops loop sound 7, and drainReady
    // then lets the waiting thread set level.died.
    run("self waittill(\"death\"); level.died = 1;", of(e));
    EXPECT_EQ(errorOf("self delete();", of(e)), "(no error)");
    world->vm.drainReady();
    EXPECT_TRUE(e->object->freed);
    EXPECT_TRUE(world->vm.level->get("died") == Value(1));
    EXPECT_EQ(stopped, std::vector<int32_t>{7});

    // The player and every non-entity self are refused, each with its own message, and the player
    // object stays unfreed.
    EXPECT_EQ(errorOf("self delete();", playerValue()), "cannot delete the player");
    EXPECT_FALSE(world->player->object->freed);
    EXPECT_EQ(errorOf("level delete();"), "delete on a non-entity");
    EXPECT_EQ(errorOf("self delete();", Value(4)), "delete on a non-entity");
}

TEST_F(EntityStateTest, MarkerFields) {
    Entity* e = spawn("script_model", {{"enemy", Value(world->player->object)}});
    const Value structValue = Value(world->vm.newObject("struct"));
    struct Case {
        const char* statement;
        Value self;
        const char* field;
        Value expected;
    };
    // hide and show work on any object, whether or not it is an entity, and show removes $hidden
    // rather than storing 0. The aim-assist markers are written only on entities.
    const Case cases[] = {
        {"self hide();", of(e), "$hidden", Value(1)},
        {"self show();", of(e), "$hidden", Value()},
        {"self hide();", structValue, "$hidden", Value(1)},
        {"self clearenemy();", of(e), "enemy", Value()},
        {"self enableaimassist();", of(e), "$aimassist", Value(1)},
        {"self disableaimassist();", of(e), "$aimassist", Value(0)},
        // A struct is no entity: aim assist leaves it alone.
        {"self enableaimassist();", structValue, "$aimassist", Value()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf(c.statement, c.self), "(no error)") << c.statement;
        EXPECT_TRUE(c.self.asObject()->get(c.field) == c.expected) << c.statement;
    }
    // With a non-object self these three do nothing and raise no error, unlike hide and show
    // below.
    for (const char* statement : {"self clearenemy();", "self enableaimassist();", "self disableaimassist();"})
        EXPECT_EQ(errorOf(statement, Value(2)), "(no error)") << statement;
    EXPECT_EQ(errorOf("self hide();", Value(2)), "type int is not an object");
    EXPECT_EQ(errorOf("self show();"), "type undefined is not an object");
}

TEST_F(EntityStateTest, MakeFakeAi) {
    Entity* model = spawn("script_model");
    // The contents before the call, so the test can check that makefakeai only adds 0x8000 to
    // them.
    const uint32_t before = world->entityContents(*model);
    EXPECT_EQ(errorOf("self makefakeai();", of(model)), "(no error)");
    const tlm::script::Object& o = *model->object;
    // The fake AI box is 30 wide and 72 tall, with its floor at the origin.
    EXPECT_TRUE(o.get("$fakeai_mins") == Value(Vec3{-15, -15, 0}));
    EXPECT_TRUE(o.get("$fakeai_maxs") == Value(Vec3{15, 15, 72}));
    EXPECT_TRUE(o.get("$fakeai") == Value(1));
    const Value contents = o.get("$contents");
    ASSERT_TRUE(contents.is<int32_t>());
    EXPECT_EQ(static_cast<uint32_t>(contents.asInt()), before | 0x8000u);
    // Once set, the contents are the entity's own and keep the bit.
    EXPECT_EQ(world->entityContents(*model), static_cast<uint32_t>(contents.asInt()));

    // A struct that calls itself a script model gets the loose contents.
    const tlm::script::ObjectPtr loose = world->vm.newObject("struct");
    loose->set("classname", "script_model");
    EXPECT_EQ(errorOf("self makefakeai();", Value(loose)), "(no error)");
    // With no entity behind it, the struct's contents start from 0x2080 rather than from
    // entityContents.
    EXPECT_TRUE(loose->get("$contents") == Value(0x2080 | 0x8000));

    Entity* origin = spawn("script_origin");
    // The classname check rejects other entities and leaves them unmarked.
    EXPECT_EQ(errorOf("self makefakeai();", of(origin)), "makeFakeAI must be applied to a script_model");
    EXPECT_TRUE(origin->object->get("$fakeai").isUndefined());
    EXPECT_EQ(errorOf("self makefakeai();", Value(1)), "type int is not an object");
}

TEST_F(EntityStateTest, GetOriginOfBrushModelsIsTheirCentre) {
    // Index 3 is the only model with a real box here, running from (0, 0, 0) to (64, 32, 16), so
    // its centre is (32, 16, 8).
    world->modelBounds.assign(4, {Vec3{-1000, -1000, -1000}, Vec3{1000, 1000, 1000}});
    world->modelBounds[3] = {Vec3{0, 0, 0}, Vec3{64, 32, 16}};
    struct Case {
        Value model;
        Vec3 angles;
        Value expected;
    };
    const Vec3 origin{100, 0, 0};
    // With zero angles the centre offset is added, so (100, 0, 0) plus (32, 16, 8) gives (132, 16,
    // 8). A non-zero yaw keeps only the height offset of 8, and any pitch or roll returns the
    // origin unchanged. A name that is not '*' followed by an index from 1 to 3 also gives back
    // the origin.
    const Case cases[] = {
        {Value("*3"), {0, 0, 0}, Value(Vec3{132, 16, 8})},
        {Value("*3"), {0, 90, 0}, Value(Vec3{100, 0, 8})},
        {Value("*3"), {10, 0, 0}, Value(Vec3{100, 0, 0})},
        {Value("*3"), {0, 0, -5}, Value(Vec3{100, 0, 0})},
        {Value("*3x"), {0, 0, 0}, Value(Vec3{132, 16, 8})},  // leading digits, as atoi
        {Value("*0"), {0, 0, 0}, Value(origin)},              // the world is no brush model
        {Value("*4"), {0, 0, 0}, Value(origin)},              // past the map's models
        {Value("*"), {0, 0, 0}, Value(origin)},
        {Value("xmodel/crate"), {0, 0, 0}, Value(origin)},
        {Value(3), {0, 0, 0}, Value(origin)},
    };
    for (const Case& c : cases) {
        Entity* e = spawn("script_brushmodel", {{"origin", origin}, {"angles", c.angles}, {"model", c.model}});
        EXPECT_TRUE(eval("self getorigin()", of(e)) == c.expected) << c.model.toString() << " " << c.angles[0];
    }
    // Without a vector origin the centre is taken from (0, 0, 0); without a brush model the
    // field comes back as stored.
    Entity* e = spawn("script_brushmodel", {{"origin", "x"}, {"model", "*3"}});
    EXPECT_TRUE(eval("self getorigin()", of(e)) == Value(Vec3{32, 16, 8}));
    EXPECT_TRUE(eval("self getorigin()", Value(world->vm.newObject("struct"))).isUndefined());
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_EQ(errorOf("self getorigin();", Value(1.5f)), "type float is not an object");
}

TEST_F(EntityStateTest, LifeAndKindQuestions) {
    Entity* actor = spawn("actor", {{"health", 100}});
    actor->isActor = true;
    Entity* spawner = spawn("actor_axis_rifleman", {{"health", 100}});
    spawner->isSpawner = true;
    const auto withHealth = [&](Value health) { return of(spawn("script_model", {{"health", health}})); };
    Entity* freed = spawn("script_model", {{"health", 5}});
    world->freeEntity(*freed);
    const Value structValue = Value(world->vm.newObject("actor"));

    struct Case {
        Value v;
        int alive, isPlayer, isAi, isSentient;
    };
    // A spawner with health counts as alive but not as AI or sentient. Only the entity flagged
    // isActor is AI, and only the player and that actor are sentient. Health must be above zero,
    // with 0.5 read as not alive, and the freed entity with health 5 is not alive.
    const Case cases[] = {
        {playerValue(), 1, 1, 0, 1},
        {of(actor), 1, 0, 1, 1},
        {of(spawner), 1, 0, 0, 0},
        {withHealth(Value(0)), 0, 0, 0, 0},
        {withHealth(Value(0.5f)), 0, 0, 0, 0},
        {withHealth(Value(1)), 1, 0, 0, 0},
        {withHealth(Value(-3)), 0, 0, 0, 0},
        {withHealth(Value()), 0, 0, 0, 0},
        {of(freed), 0, 0, 0, 0},
        {structValue, 0, 0, 0, 0},  // an object of class "actor" that is no entity
        {Value(1), 0, 0, 0, 0},
        {Value(), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        world->vm.level->set("v", c.v);
        EXPECT_TRUE(eval("isalive(level.v)") == Value(c.alive)) << c.v.toString();
        EXPECT_TRUE(eval("isplayer(level.v)") == Value(c.isPlayer)) << c.v.toString();
        EXPECT_TRUE(eval("isai(level.v)") == Value(c.isAi)) << c.v.toString();
        EXPECT_TRUE(eval("issentient(level.v)") == Value(c.isSentient)) << c.v.toString();
    }
    // The last case leaves level.v undefined, which isalive answers without an error. A string
    // health, by contrast, is an error rather than false.
    EXPECT_EQ(errorOf("isalive(level.v);"), "(no error)");
    world->vm.level->set("v", withHealth(Value("100")));
    EXPECT_EQ(errorOf("isalive(level.v);"), "type string is not an int");
}

}  // namespace
