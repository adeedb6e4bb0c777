/*
 * Tests how a loaded world starts a level: prepareStart derives skill settings, player health and
 * level names from cvars, start runs the level script's main and then the first frame, and
 * spawnMapEntities drops path nodes onto the floor. Each test builds its own map and entities
 * through load, then reads cvars, path node objects and printed warnings. A start whose main is
 * missing throws and leaves the level still starting with no frame counted.
 */
#include "level_fixture.hpp"

#include "support/errors.hpp"

#include <optional>

using namespace tlm::game;
using tlm::script::Value;
using tlm::script::Vec3;
using tlm::test::LevelFixture;
using tlm::test::MapBuilder;
using tlm::test::MapEntity;

namespace {

class LevelStartTest : public LevelFixture {
protected:
    std::string cvar(const std::string& name) const {
        auto it = world->cvars.find(std::string_view(name));
        return it == world->cvars.end() ? "<none>" : it->second;
    }
    // at() makes a bad node index throw rather than read past the vector.
    Vec3 nodeOrigin(size_t i) const { return world->pathNodes.at(i).object->get("origin").asVector(); }
};

TEST_F(LevelStartTest, SkillSelectsHealthAndInvulnerability) {
    struct Case {
        std::optional<std::string> skill;
        const char* health;
        const char* invulnerable;
    };
    // Skill 0 gives 500 health and 4000 invulnerable time, 1 gives 275 and 1000, 2 gives 165 and
    // 100, 3 gives 115 and 100. 7 acts as 3, -1 and "abc" act as 0, and a missing skill acts as 1
    // and is written back as "1".
    const Case cases[] = {
        {"0", "500", "4000"}, {"1", "275", "1000"}, {"2", "165", "100"}, {"3", "115", "100"},
        {"7", "115", "100"},  {"-1", "500", "4000"}, {std::nullopt, "275", "1000"}, {"abc", "500", "4000"},
    };
    for (const Case& c : cases) {
        load({});
        // Set under a mixed-case name, the skill is read back as g_gameskill with its text
        // unchanged, "abc" included.
        if (c.skill) world->cvars["G_GameSkill"] = *c.skill;
        // The 9999 shows prepareStart overwrites player_healthEasy with 500 whatever it held.
        world->cvars["player_healthEasy"] = "9999";
        world->prepareStart();
        EXPECT_EQ(cvar("g_player_maxhealth"), c.health) << c.skill.value_or("missing");
        EXPECT_EQ(cvar("player_deathInvulnerableTime"), c.invulnerable);
        EXPECT_EQ(cvar("g_gameskill"), c.skill.value_or("1"));
        EXPECT_EQ(cvar("player_healthEasy"), "500");
        EXPECT_EQ(world->player->object->get("health"), Value(std::stoi(c.health)));
        EXPECT_EQ(world->player->object->get("maxhealth"), Value(std::stoi(c.health)));
        EXPECT_EQ(cvar("mapname"), "m");
        EXPECT_EQ(world->vm.level->get("script"), Value("m"));
    }
}

TEST_F(LevelStartTest, CorpseCountIsCreatedOnlyWhenMissing) {
    load({});
    // prepareStart overwrites mapname with the loaded map's name.
    world->cvars["mapname"] = "other";
    world->prepareStart();
    // ai_corpseCount is created as 20 only when absent; a set value of 100 is kept.
    EXPECT_EQ(cvar("ai_corpseCount"), "20");
    EXPECT_EQ(cvar("mapname"), "m");

    load({});
    world->cvars["ai_corpseCount"] = "100";
    world->prepareStart();
    EXPECT_EQ(cvar("ai_corpseCount"), "100");
}

TEST_F(LevelStartTest, LevelMainRunsBeforeTheFirstFrame) {
    load({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
    folder.addLevelScript("m",
                          "main()\n{\n"
                          "    println(\"main \" + level.script);\n"
                          "    level.made = spawnstruct();\n"
                          "    level thread tick();\n"
                          "}\n"
                          "tick()\n{\n"
                          "    for (;;)\n    {\n        wait 0.05;\n        println(\"tick \" + gettime());\n    }\n}\n");
    world->start();
    // start runs main, whose thread then prints at 50, and one frame, leaving levelTime 50 and
    // frameCount 1.
    EXPECT_EQ(world->levelTime, 50);
    EXPECT_EQ(world->frameState.frameStartTime, 50);
    EXPECT_EQ(world->frameState.frameCount, 1);
    EXPECT_FALSE(world->frameState.levelStarting);
    EXPECT_TRUE(world->vm.level->get("made").is<tlm::script::ObjectPtr>());
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"main m", "tick 50"}));

    // Each frame adds 50 ms and one count: 50 + 3 × 50 = 200 and count 4, with one tick line per
    // frame.
    for (int i = 0; i < 3; ++i) world->frame(true);
    EXPECT_EQ(world->levelTime, 200);
    EXPECT_EQ(world->frameState.frameCount, 4);
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"tick 100", "tick 150", "tick 200"}));
}

TEST_F(LevelStartTest, MissingMainPropagatesAndLeavesTheLevelStarting) {
    load({});
    folder.addLevelScript("m", "other()\n{\n}\n");
    EXPECT_EQ(tlm::test::errorOf([&] { world->start(); }), "no function main in maps/m.gsc");
    EXPECT_TRUE(world->frameState.levelStarting);
    EXPECT_EQ(world->frameState.frameCount, 0);
}

// A floor whose top is at z 0 over x, y in -512..512, a wall, and a low ceiling.
MapBuilder dropMap() {
    MapBuilder map;
    map.box({-512, -512, -16}, {512, 512, 0});
    // The wall spans x 200..264 and z 0..128, enclosing the third node.
    map.box({200, -64, 0}, {264, 64, 128});   // wall
    map.box({-264, -64, 50}, {-200, 64, 60}); // ceiling 50 above the floor
    return map;
}

TEST_F(LevelStartTest, PathNodesDropToTheFloorOrAreReported) {
    load(dropMap(), {
                        {{"classname", "node_pathnode"}, {"origin", "0 0 10"}},
                        {{"classname", "node_cover_stand"}, {"origin", "0 0 300"}},
                        {{"classname", "node_pathnode"}, {"origin", "232 0 40"}},
                        {{"classname", "node_pathnode"}, {"origin", "-232 0 5"}},
                        {{"classname", "node_pathnode"}, {"origin", "600 0 10"}},
                    });
    world->spawnMapEntities();
    // Traces stop just short of a surface.
    EXPECT_NEAR(nodeOrigin(0)[2], 0.0f, 0.2f);
    // Only the node that dropped keeps a nonzero type and its "Path" label.
    EXPECT_NE(world->pathNodes[0].type, 0);
    EXPECT_EQ(world->pathNodes[0].object->get("type"), Value("Path"));

    for (size_t i : {1, 2, 3, 4}) {
        // Nodes 1 to 4 become type 0 and "BAD NODE": node 2 lies in the wall, node 3 under the
        // ceiling, node 4 past the floor's 512 edge, and node 1 300 above the floor.
        EXPECT_EQ(world->pathNodes[i].type, 0) << i;
        EXPECT_EQ(world->pathNodes[i].object->get("type"), Value("BAD NODE"));
    }
    // A node reported as floating keeps its origin.
    EXPECT_EQ(nodeOrigin(1), (Vec3{0, 0, 300}));
    EXPECT_EQ(takeLines(), (std::vector<std::string>{
                               "^3WARNING: Pathnode (Cover Stand) at (0 0 300) is floating",
                               "^3WARNING: Pathnode (Path) at (232 0 40) is in solid",
                               "^3WARNING: Pathnode (Path) at (-232 0 5) is in solid",
                               "^3WARNING: Pathnode (Path) at (600 0 10) is floating",
                           }));
}

TEST_F(LevelStartTest, NodeDropsHitOnlyBlockingBrushModels) {
    MapBuilder map;
    map.box({-512, -512, -16}, {512, 512, 0});
    map.beginModel();
    map.box({-32, -32, 0}, {32, 32, 20});
    map.endModel();
    load(map, {
                  {{"classname", "script_brushmodel"}, {"model", "*1"}, {"origin", "0 0 0"}},
                  {{"classname", "script_brushmodel"}, {"model", "*1"}, {"origin", "200 0 0"}, {"spawnflags", "1"}},
                  {{"classname", "script_model"}, {"origin", "-200 0 0"}},
                  {{"classname", "node_pathnode"}, {"origin", "0 0 40"}},
                  {{"classname", "node_pathnode"}, {"origin", "200 0 40"}},
              });
    world->spawnMapEntities();
    // The node over the brush model without spawnflags lands on its top at 20, while the node over
    // the copy with spawnflags 1 falls through to the floor.
    EXPECT_NEAR(nodeOrigin(0)[2], 20.0f, 0.2f);
    EXPECT_NEAR(nodeOrigin(1)[2], 0.0f, 0.2f);
    EXPECT_TRUE(takeLines().empty());
    // The full clip set is back afterwards: both brush models (the player is not alive).
    EXPECT_EQ(world->collision.entityClips().size(), 2u);
}

}  // namespace
