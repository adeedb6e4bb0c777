/*
 * Checks how World turns entities into collision clips and how it picks their contents. The
 * fixture builds a map with one inline model and a player start, then spawns the map entities.
 * Tests spawn or change an entity and call clipOf. clipOf runs syncEntityClips again before each
 * lookup, so each answer reflects the entity's fields as they stand at that moment. Each test then
 * checks the clip's box, contents, model and flags, or that the entity has no clip at all.
 */
#include "../world/level_fixture.hpp"

using namespace tlm::game;
using tlm::script::Value;
using tlm::script::Vec3;
using tlm::test::LevelFixture;
using tlm::test::MapBuilder;

namespace {

// Fixture that gives each test a loaded level plus helpers to spawn entities and look up their
// clips.
class WorldClipsTest : public LevelFixture {
protected:
    // A world with inline model 1 (contents 1) and a living level player at the origin.
    World& make(bool mp = false) {
        // beginModel and endModel wrap the box, so the 16 by 16 by 16 box becomes inline model 1
        // instead of world brushes.
        MapBuilder map;
        map.beginModel();
        map.box({-8, -8, 0}, {8, 8, 16});
        map.endModel();
        load(map, {{{"classname", "info_player_start"}, {"origin", "0 0 0"}}}, mp);
        // Set before spawnMapEntities so the value is in place while the map's entities spawn.
        world->cvars["g_player_maxhealth"] = "100";
        world->spawnMapEntities();
        return *world;
    }
    // Spawns an entity and sets its origin, which defaults to the world origin. Callers then set
    // whatever flags and fields the case needs.
    Entity& add(const std::string& classname, Vec3 origin = {0, 0, 0}) {
        Entity& e = *world->spawnEntity(classname);
        e.object->set("origin", origin);
        return e;
    }
    // Resyncs every entity clip, then scans for this entity's number. Returns nullptr when the
    // entity currently has no clip, which the tests use to show that a clip was removed.
    const EntityClip* clipOf(const Entity& e) {
        world->syncEntityClips();
        for (const EntityClip& c : world->collision.entityClips())
            if (c.entity == e.number) return &c;
        return nullptr;
    }
};

// A live actor gets a 30 by 30 by 72 box at its origin, standing on its origin, with contents
// 0x4000, no model (0) and no owner (-1).
TEST_F(WorldClipsTest, LivingCharactersGetBoxes) {
    make();
    Entity& actor = add("actor_axis", {1, 2, 3});
    actor.isActor = true;
    actor.object->set("health", 100);
    const EntityClip* c = clipOf(actor);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->origin, (Vec3{1, 2, 3}));
    EXPECT_EQ(c->mins, (Vec3{-15, -15, 0}));
    EXPECT_EQ(c->maxs, (Vec3{15, 15, 72}));
    EXPECT_EQ(c->contents, 0x4000u);
    EXPECT_TRUE(c->characterClip);
    EXPECT_EQ(c->model, 0);
    EXPECT_EQ(c->owner, -1);

    // A float $contents overrides the default and is cut to an integer: 7.9 becomes 7.
    actor.object->set("$contents", 7.9f);
    EXPECT_EQ(clipOf(actor)->contents, 7u);
    // Health 0 with no death state drops the clip. An origin that is not a vector also drops it,
    // even at full health.
    actor.object->set("health", 0);
    EXPECT_FALSE(clipOf(actor));
    actor.object->set("health", 100);
    actor.object->set("origin", Value("far"));
    EXPECT_FALSE(clipOf(actor));

    // A spawner gets no clip even when it has health.
    Entity& spawner = add("actor_axis");
    spawner.isSpawner = true;
    spawner.object->set("health", 100);
    EXPECT_FALSE(clipOf(spawner));
}

// With health 0 but kAiDeath on top of the AI state stack (stateTop 0), the actor keeps its box
// instead of losing it as in the test above.
TEST_F(WorldClipsTest, DyingAndDeadSoldiersKeepABox) {
    make();
    Entity& actor = add("actor_axis", {1, 2, 3});
    actor.isActor = true;
    actor.object->set("health", 0);
    actor.ai.states[0] = kAiDeath;
    actor.ai.stateTop = 0;
    // Dying: the living box, then the dying contents once the AI set them.
    const EntityClip* c = clipOf(actor);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->contents, 0x4000u);
    EXPECT_EQ(c->maxs, (Vec3{15, 15, 72}));
    EXPECT_TRUE(c->characterClip);
    // Nonzero AI contents replace the default 0x4000 while the character flag stays set.
    actor.ai.contents = 0x4002000;
    ASSERT_TRUE(clipOf(actor));
    EXPECT_EQ(clipOf(actor)->contents, 0x4002000u);
    EXPECT_TRUE(clipOf(actor)->characterClip);
    // A corpse: the same box with the corpse contents, no character.
    actor.ai.isCorpse = true;
    c = clipOf(actor);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->origin, (Vec3{1, 2, 3}));
    EXPECT_EQ(c->mins, (Vec3{-15, -15, 0}));
    EXPECT_EQ(c->maxs, (Vec3{15, 15, 72}));
    EXPECT_EQ(c->contents, 0x4000000u);
    EXPECT_FALSE(c->characterClip);
    actor.object->set("origin", Value("far"));
    EXPECT_FALSE(clipOf(actor));
}

// The local player's top height follows the input stance: 70 standing and 30 prone. Its
// $clipheight of 40 is not used. Contents are 0x2000000 and, in single player, it is not a
// character clip.
TEST_F(WorldClipsTest, PlayerBoxFollowsTheStance) {
    make();
    Entity& p = *world->player;
    p.object->set("$clipheight", 40);
    const EntityClip* c = clipOf(p);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->maxs[2], 70.0f);
    EXPECT_EQ(c->contents, 0x2000000u);
    EXPECT_FALSE(c->characterClip);
    world->localInput.inputStance = Stance::Prone;
    EXPECT_EQ(clipOf(p)->maxs[2], 30.0f);

    // A non-local player takes its height from $clipheight. A value that is not a number gives 30.
    Entity& other = add("player");
    other.isPlayer = true;
    other.object->set("health", 50);
    other.object->set("$clipheight", 40);
    EXPECT_EQ(clipOf(other)->maxs[2], 40.0f);
    other.object->set("$clipheight", "tall");
    EXPECT_EQ(clipOf(other)->maxs[2], 30.0f);
}

// In multiplayer the player becomes a character clip only once it has a non-empty model name.
TEST_F(WorldClipsTest, MultiplayerPlayerWithAModelIsACharacter) {
    make(true);
    Entity& p = *world->player;
    EXPECT_FALSE(clipOf(p)->characterClip);
    p.object->set("model", "");
    EXPECT_FALSE(clipOf(p)->characterClip);
    p.object->set("model", "body");
    EXPECT_TRUE(clipOf(p)->characterClip);
}

// A brush model named "*1" clips with inline model 1, its own origin and angles, and the model's
// contents 1. Either $contents 0 or $notsolid removes the clip.
TEST_F(WorldClipsTest, ScriptEntitiesAndCollisionMaps) {
    make();
    Entity& brush = add("script_brushmodel", {5, 0, 0});
    brush.object->set("model", "*1");
    brush.object->set("angles", Vec3{0, 90, 0});
    const EntityClip* c = clipOf(brush);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->model, 1);
    EXPECT_EQ(c->origin, (Vec3{5, 0, 0}));
    EXPECT_EQ(c->angles, (Vec3{0, 90, 0}));
    EXPECT_EQ(c->contents, 1u);
    brush.object->set("$contents", 0);
    EXPECT_FALSE(clipOf(brush));
    brush.object->set("$contents", Value());
    brush.object->set("$notsolid", 1);
    EXPECT_FALSE(clipOf(brush));

    // trigger_lookat uses contents 0x20000000. A model string of "*" with no number gives no clip.
    Entity& lookat = add("trigger_lookat");
    lookat.object->set("model", "*1");
    EXPECT_EQ(clipOf(lookat)->contents, 0x20000000u);
    lookat.object->set("model", "*");
    EXPECT_FALSE(clipOf(lookat));

    // A script_model has no clip until $fakeai is set. It then takes its box from $fakeai_mins and
    // $fakeai_maxs, with contents 0x2080.
    Entity& model = add("script_model", {1, 1, 1});
    EXPECT_FALSE(clipOf(model));
    model.object->set("$fakeai", 1);
    model.object->set("$fakeai_mins", Vec3{-4, -4, 0});
    model.object->set("$fakeai_maxs", Vec3{4, 4, 60});
    c = clipOf(model);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->maxs, (Vec3{4, 4, 60}));
    EXPECT_EQ(c->contents, 0x2080u);

    // A $collmap number makes a collision map clip on that inline model with contents 0x800000.
    // Spawnflags 1 adds 0x200000, giving 0xA00000. A freed entity has no clip.
    Entity& corpse = add("script_vehicle_corpse");
    corpse.object->set("$collmap", "*1");
    c = clipOf(corpse);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->collmapClip);
    EXPECT_EQ(c->model, 1);
    EXPECT_EQ(c->contents, 0x800000u);
    corpse.object->set("spawnflags", 1.0f);
    EXPECT_EQ(clipOf(corpse)->contents, 0xA00000u);
    world->freeEntity(corpse);
    EXPECT_FALSE(clipOf(corpse));
}

// Table of classname, optional field and value, and the contents entityContents must return. A
// huge $contents such as 1e20 is held to 0x7FFFFFFF. A $collmap of "*2" still gives 0x800000 even
// though the map builds only model 1.
TEST_F(WorldClipsTest, EntityContents) {
    make();
    struct Case {
        const char* classname;
        const char* field;
        Value value;
        uint32_t contents;
    };
    const Case cases[] = {
        {"script_brushmodel", "", Value(), 0x1},
        {"script_model", "", Value(), 0x2080},
        {"script_model", "$notsolid", Value(1), 0},
        {"script_model", "$contents", Value(3), 3},
        {"script_model", "$contents", Value(1e20f), 0x7FFFFFFF},
        {"script_origin", "", Value(), 0},
        {"script_vehicle_corpse", "", Value(), 0x2080},
        {"script_vehicle_corpse", "spawnflags", Value(1), 0x202080},
        {"script_vehicle_corpse", "$collmap", Value("*2"), 0x800000},
        {"script_vehicle_corpse", "$collmap", Value("*"), 0x2080},
    };
    for (const Case& c : cases) {
        Entity& e = add(c.classname);
        // An empty field name leaves the entity as spawned.
        if (*c.field) e.object->set(c.field, c.value);
        EXPECT_EQ(world->entityContents(e), c.contents) << c.classname << " " << c.field;
    }
    // script_origin counts as a script mover; script_vehicle does not.
    EXPECT_TRUE(World::isScriptMover(add("script_origin")));
    EXPECT_FALSE(World::isScriptMover(add("script_vehicle")));
}

}  // namespace
