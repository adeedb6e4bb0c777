/*
 * Tests which triggers fire on the player during a world frame, how stance shapes the player's
 * box, and World's contact and submodel-bounds queries. spawned() builds a map whose inline model
 * 1 is a 64-unit cube, adds a player start at the origin, spawns the entities and starts the watch
 * thread on each trigger_ entity. Each thread prints its trigger's class name when the player sets
 * it off. run() steps frames and collects each frame's printed names, so every test compares lists
 * of trigger classes per frame.
 */
#include "level_fixture.hpp"

#include <algorithm>

using namespace tlm::game;
using tlm::script::Value;
using tlm::script::Vec3;
using tlm::test::LevelFixture;
using tlm::test::MapBuilder;
using tlm::test::MapEntity;

namespace {

// watch() loops forever on the trigger notify and prints only when the activator is level.player.
const char* const kWatchScript =
    "main()\n{\n}\n"
    "watch()\n{\n    for (;;)\n    {\n        self waittill(\"trigger\", who);\n"
    "        if (who == level.player)\n            println(self.classname);\n    }\n}\n";

class TriggersTest : public LevelFixture {
protected:
    // A map with inline model 1, a 64-unit cube around the origin, the entities and a player
    // at the origin; each trigger's "trigger" notifies by the player are printed.
    World& spawned(const std::vector<MapEntity>& entities) {
        MapBuilder map;
        map.beginModel();
        map.box({-32, -32, 0}, {32, 32, 64});
        map.endModel();
        std::vector<MapEntity> all = entities;
        all.push_back({{"classname", "info_player_start"}, {"origin", "0 0 0"}});
        load(map, all);
        folder.addLevelScript("m", kWatchScript);
        world->cvars["g_player_maxhealth"] = "100";
        world->spawnMapEntities();
        world->vm.level->set("player", Value(world->player->object));
        for (const auto& e : world->entities) {
            // rfind from position 0 can only match at the start, so this is a prefix test for
            // trigger_.
            if (e->classname.rfind("trigger_", 0) == 0) world->vm.start("maps/m.gsc", "watch", {}, Value(e->object));
        }
        return *world;
    }
    // The trigger class names printed in each of `frames` frames.
    std::vector<std::vector<std::string>> run(int frames) {
        std::vector<std::vector<std::string>> out;
        for (int i = 0; i < frames; ++i) {
            world->frame(true);
            std::vector<std::string> names = takeLines();
            std::sort(names.begin(), names.end());  // woken threads run in the machine's order
            out.push_back(names);
        }
        return out;
    }
    using Frames = std::vector<std::vector<std::string>>;
};

TEST_F(TriggersTest, MultipleFiresEveryFrameAndOnceFiresOnce) {
    spawned({{{"classname", "trigger_multiple"}, {"model", "*1"}},
             {{"classname", "trigger_once"}, {"model", "*1"}},
             {{"classname", "trigger_multiple"}, {"model", "*1"}, {"origin", "500 0 0"}}});
    Entity* once = first("trigger_once");
    EXPECT_EQ(run(3), (Frames{{"trigger_multiple", "trigger_once"}, {"trigger_multiple"}, {"trigger_multiple"}}));
    // The trigger_once frees its object after its first fire.
    EXPECT_TRUE(once->object->freed);
}

TEST_F(TriggersTest, PlayerSkipsFlaggedDisabledAndNonPlayerTriggers) {
    // Spawnflags 8 on trigger_multiple, the use, use_touch, lookat and damage classes, and
    // trigger_disk are all expected to stay silent on player contact, though the disk covers the
    // origin. Only trigger_radius fires, and only while its $disabled field is 0.
    spawned({{{"classname", "trigger_multiple"}, {"model", "*1"}, {"spawnflags", "8"}},
             {{"classname", "trigger_use"}, {"model", "*1"}},
             {{"classname", "trigger_use_touch"}, {"model", "*1"}},
             {{"classname", "trigger_lookat"}, {"model", "*1"}},
             {{"classname", "trigger_damage"}, {"model", "*1"}},
             {{"classname", "trigger_disk"}, {"radius", "100"}},
             {{"classname", "trigger_radius"}, {"radius", "100"}, {"height", "50"}}});
    first("trigger_radius")->object->set("$disabled", 1);
    EXPECT_EQ(run(1), (Frames{{}}));
    first("trigger_radius")->object->set("$disabled", 0);
    EXPECT_EQ(run(1), (Frames{{"trigger_radius"}}));
}

TEST_F(TriggersTest, NoclipUfoAndDeathStopTriggers) {
    spawned({{{"classname", "trigger_multiple"}, {"model", "*1"}}});
    world->cheats.noclip = true;
    EXPECT_EQ(run(1), (Frames{{}}));
    world->cheats.noclip = false;
    world->cheats.ufo = true;
    EXPECT_EQ(run(1), (Frames{{}}));
    world->cheats.ufo = false;
    // Health 0 counts as dead; the later value of 5 shows that any positive health is enough.
    world->player->object->set("health", 0);
    EXPECT_EQ(run(1), (Frames{{}}));
    world->player->object->set("health", 5);
    EXPECT_EQ(run(1), (Frames{{"trigger_multiple"}}));
}

TEST_F(TriggersTest, HurtTriggerRates) {
    struct Case {
        const char* spawnflags;
        Frames frames;  // 25 frames: 50 .. 1250 ms
    };
    const std::vector<std::string> hit{"trigger_hurt"};
    Frames every(25, hit);
    Frames slow(25, std::vector<std::string>{});
    // Frame i lands at 50 + 50*i ms, so index 20 is 1050 ms, the first frame a full 1000 ms after
    // the hit at 50 ms.
    slow[0] = hit;   // 50
    slow[20] = hit;  // 1050
    Frames once(25, std::vector<std::string>{});
    once[0] = hit;
    // Spawnflags 0 hurts every frame, 16 once a second, 32 only once, and 1 not at all within
    // these 25 frames.
    const Case cases[] = {{"0", every}, {"16", slow}, {"32", once}, {"1", Frames(25, std::vector<std::string>{})}};
    for (const Case& c : cases) {
        // spawned() loads a fresh world on each call, so the cases share no health or trigger
        // state.
        spawned({{{"classname", "trigger_hurt"}, {"model", "*1"}, {"spawnflags", c.spawnflags}}});
        // Each hit deals the trigger's 5 damage: enough health to outlive every hit.
        world->player->object->set("health", 1000);
        EXPECT_EQ(run(25), c.frames) << c.spawnflags;
        const int32_t hits = static_cast<int32_t>(std::count(c.frames.begin(), c.frames.end(), hit));
        EXPECT_EQ(world->player->object->get("health"), Value(1000 - 5 * hits)) << c.spawnflags;
        Entity* hurt = first("trigger_hurt");
        if (std::string(c.spawnflags) == "32") {
            EXPECT_EQ(hurt->object->get("$hurtoff"), Value(1));
        }
        if (std::string(c.spawnflags) == "16") {
            // The next hurt is due 1000 ms after the last one, which landed at 1050 ms.
            EXPECT_EQ(hurt->object->get("$hurtnext"), Value(2050));
        }
    }
}

TEST_F(TriggersTest, StanceSetsThePlayerBoxHeight) {
    // A cylinder whose bottom is 60 above the player's feet.
    spawned({{{"classname", "trigger_radius"}, {"origin", "0 0 60"}, {"radius", "10"}, {"height", "10"}}});
    // Standing, the player's box reaches above the cylinder's bottom at z 60.
    EXPECT_EQ(run(1), (Frames{{"trigger_radius"}}));
    world->localInput.inputStance = Stance::Crouching;
    // The crouching box is too short to reach z 60.
    EXPECT_EQ(run(1), (Frames{{}}));
    world->localInput.inputStance = Stance::Standing;
    world->player->object->set("origin", Vec3{0, 0, 15});
    world->localInput.inputStance = Stance::Prone;  // 15 + 30 = 45
    EXPECT_EQ(run(1), (Frames{{}}));
}

TEST_F(TriggersTest, ContactShapes) {
    spawned({{{"classname", "trigger_radius"}, {"radius", "100"}, {"height", "50"}},
             {{"classname", "trigger_disk"}, {"radius", "100"}},
             {{"classname", "trigger_multiple"}, {"model", "*1"}, {"origin", "0 0 0"}, {"angles", "0 45 0"}},
             {{"classname", "trigger_multiple"}, {"model", "x1"}},
             {{"classname", "trigger_multiple"}, {"model", "*"}}});
    const Entity& radius = *first("trigger_radius");
    const Entity& disk = *first("trigger_disk");
    // box(x, z, h) is a 30 by 30 footprint centred on (x, 0), running from height z up to z + h.
    auto box = [](float x, float z, float h) {
        return std::pair<Vec3, Vec3>{{x - 15, -15, z}, {x + 15, 15, z + h}};
    };
    struct Case {
        const Entity& trigger;
        std::pair<Vec3, Vec3> box;
        bool contact;
    };
    // The radius trigger spans radius 100 and z 0 to 50. At x 110 the box's near edge is at 95,
    // inside; at 115.5 it is at 100.5, outside. A box whose bottom sits exactly at 50, or whose
    // top sits exactly at 0, only touches an end and does not count, while one unit of overlap
    // does. The disk ignores height entirely.
    const Case cases[] = {
        {radius, box(110, 0, 70), true},    {radius, box(115.5f, 0, 70), false}, {radius, box(0, 50, 70), false},
        {radius, box(0, 49, 70), true},     {radius, box(0, -70, 70), false},    {radius, box(0, -69, 70), true},
        {disk, box(110, 5000, 10), true},   {disk, box(116, 0, 70), false},      {disk, box(0, -9000, 1), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(world->triggerContact(c.trigger, c.box.first, c.box.second), c.contact)
            << c.trigger.classname << " " << c.box.first[0] << " " << c.box.first[2];

    std::vector<const Entity*> models;
    // The indices below take the trigger_multiple entities in spawn order: the turned cube, then
    // model x1, then model *.
    for (const auto& e : world->entities)
        if (e->classname == "trigger_multiple") models.push_back(e.get());
    // The cube turned by 45 degrees reaches 45 units along x.
    EXPECT_TRUE(world->triggerContact(*models[0], {40, -1, 10}, {42, 1, 12}));
    EXPECT_FALSE(world->triggerContact(*models[0], {47, -1, 10}, {49, 1, 12}));
    // Neither x1 nor a bare * names an inline model, so these triggers have no shape to touch.
    EXPECT_FALSE(world->triggerContact(*models[1], {-1, -1, 1}, {1, 1, 2}));
    EXPECT_FALSE(world->triggerContact(*models[2], {-1, -1, 1}, {1, 1, 2}));
}

TEST_F(TriggersTest, SubmodelBounds) {
    MapBuilder map;
    for (int i = 1; i <= 3; ++i) {
        map.beginModel();
        map.box({float(i), 0, 0}, {float(i) + 1, 2, 3});
        map.endModel();
    }
    load(map, {});
    Vec3 mins{9, 9, 9};
    Vec3 maxs{9, 9, 9};
    // These names are rejected: no leading *, no number, model 0, model 4 beyond the three built,
    // a negative number and an empty name. Each rejection leaves mins as it was.
    for (const char* name : {"1", "*", "*0", "*4", "*-1", ""}) {
        EXPECT_FALSE(world->submodelBounds(name, mins, maxs)) << name;
        EXPECT_EQ(mins, (Vec3{9, 9, 9}));
    }
    ASSERT_TRUE(world->submodelBounds("*3", mins, maxs));
    // Model 3 was built with i = 3: x 3 to 4, y 0 to 2, z 0 to 3.
    EXPECT_EQ(mins, (Vec3{3, 0, 0}));
    EXPECT_EQ(maxs, (Vec3{4, 2, 3}));
}

}  // namespace
