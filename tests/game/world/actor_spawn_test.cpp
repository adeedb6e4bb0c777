/*
 * Covers spawning actors from spawner entities in a small AI room level. level adds the AI type
 * files, a player start and the given spawners, loads the map and spawns its entities. After that,
 * placed spawners have already made their actors, and script-driven ones are triggered with
 * dospawn or stalingradspawn. Tests then check the new actor's fields, the prints collected by
 * takeLines, the spawner's count, $lastspawn and freed flag, and the world-wide limit on live
 * actors.
 */
#include "general_script.hpp"

#include "support/ai_level.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::script::Vec3;
using tlm::test::actorSpawner;
using tlm::test::MapEntity;
using Lines = std::vector<std::string>;

namespace actor_spawn_test {

class ActorSpawnTest : public tlm::test::GeneralScriptTest {
protected:
    // Left empty so that the base fixture's SetUp does not run; each test builds its own world
    // through level or by hand.
    void SetUp() override {}
    // A started room level with the spawners (entity numbers from 0 in order).
    void level(std::vector<MapEntity> entities) {
        tlm::test::addAiFiles(folder, {"axis_rifle", "ally_medic", "civilian"}, {});
        entities.push_back({{"classname", "info_player_start"}, {"origin", "0 -400 0"}});
        load(tlm::test::aiRoom(), entities);
        world->cvars["g_player_maxhealth"] = "100";
        world->spawnMapEntities();
    }
    std::vector<Entity*> actors() const {
        std::vector<Entity*> out;
        // Freed objects can remain in world->entities, so they are skipped to count only live
        // actors.
        for (const auto& e : world->entities)
            if (e->isActor && !e->object->freed) out.push_back(e.get());
        return out;
    }
    Entity* spawner(int32_t number) const { return world->entityByNumber(number); }
    // The new actor steps off the spawn point, which another spawn there would telefrag.
    Value doSpawn(int32_t number, const std::string& args = "") {
        const Value made = eval("self dospawn(" + args + ")", of(spawner(number)));
        if (Entity* actor = world->entityOf(made)) actor->object->set("origin", Vec3{0, 0, 1000});
        return made;
    }
};

TEST_F(ActorSpawnTest, PlacedSoldiersSpawnAtLevelStart) {
    // The spawner built with false makes its actor at level start, while the one built with true
    // waits for a script, so only one actor exists.
    level({actorSpawner("actor_axis_rifle", {100, 0, 50}, false, {{"targetname", "guard"}, {"angles", "0 90 0"}}),
           actorSpawner("actor_ally_medic", {0, 100, 0}, true)});
    const auto made = actors();
    ASSERT_EQ(made.size(), 1u);
    const Entity& a = *made[0];
    const tlm::script::Object& o = *a.object;
    EXPECT_EQ(o.className, "actor");
    EXPECT_EQ(a.classname, "actor_axis_rifle");
    EXPECT_TRUE(o.get("team") == Value("axis"));
    EXPECT_TRUE(o.get("targetname") == Value("guard"));
    const Vec3 origin = o.get("origin").asVector();  // dropped to the floor
    EXPECT_EQ(origin[0], 100.0f);
    EXPECT_NEAR(origin[2], 0.0f, 0.2f);
    EXPECT_TRUE(o.get("$goalpos") == o.get("origin"));
    EXPECT_TRUE(o.get("$spawnflags") == Value(0));
    EXPECT_TRUE(o.get("count") == Value(0));  // spawnEntity's default, not copied
    EXPECT_TRUE(o.get("health") == Value(100));
    EXPECT_TRUE(o.get("movemode") == Value("stop"));
    EXPECT_TRUE(o.get("anim_pose") == Value("stand"));
    EXPECT_EQ(a.animTree, "generic_human");
    EXPECT_NEAR(a.ai.faceAngles[1], 90.0f, 0.01f);
    EXPECT_EQ(a.ai.subState, 100);
    EXPECT_TRUE(spawner(0)->object->freed);  // its one spawn is used
    EXPECT_EQ(takeLines(), (Lines{"aitype axis_rifle", "init actor_axis_rifle"}));

    // Actors think in the entity pass.
    world->frame(true);
    EXPECT_EQ(a.ai.lastThinkTime, world->levelTime);
    EXPECT_EQ(a.ai.lastPerceptionTime, world->levelTime);
}

TEST_F(ActorSpawnTest, TeamAndTypeScriptComeFromTheClass) {
    struct Case {
        const char* classname;
        const char* team;
        Lines lines;
    };
    const Case cases[] = {
        {"actor_axis_rifle", "axis", {"aitype axis_rifle", "init actor_axis_rifle"}},
        {"actor_ally_medic", "allies", {"aitype ally_medic", "init actor_ally_medic"}},
        {"actor_civilian", "neutral", {"aitype civilian", "init actor_civilian"}},
        {"actor_axisman", "axis", {"aitype aitype/axisman.gsc: script not found: aitype/axisman.gsc", "init actor_axisman"}},
    };
    std::vector<MapEntity> entities;
    for (const Case& c : cases) entities.push_back(actorSpawner(c.classname, {0, 0, 0}, true));
    level(entities);
    // takeLines first discards earlier prints, so each case compares only its own spawn's lines.
    // actor_axisman has no aitype file, so its line reports the missing script, yet its team still
    // comes from the class name.
    for (size_t i = 0; i < std::size(cases); ++i) {
        takeLines();
        const Value actor = doSpawn(static_cast<int32_t>(i));
        ASSERT_TRUE(actor.is<tlm::script::ObjectPtr>()) << cases[i].classname;
        EXPECT_TRUE(actor.asObject()->get("team") == Value(cases[i].team));
        EXPECT_EQ(takeLines(), cases[i].lines);
    }
}

TEST_F(ActorSpawnTest, CountsLimitSpawns) {
    level({actorSpawner("actor_axis_rifle", {0, 0, 0}, true, {{"count", "0"}}),
           actorSpawner("actor_axis_rifle", {0, 100, 0}, true, {{"count", "2"}}),
           actorSpawner("actor_axis_rifle", {0, 200, 0}, true)});
    // Spawner 2 is given a float count, and the steps expect it to stay 2.0 across spawns; spawner
    // 1's count from the map drops from 2 to 0 and then refuses.
    spawner(2)->object->set("count", 2.0f);
    takeLines();
    EXPECT_TRUE(doSpawn(0).isUndefined());
    EXPECT_TRUE(takeLines().empty());  // silently
    struct Step {
        int32_t spawner;
        bool made;
        Value countAfter;
    };
    const Step steps[] = {{1, true, 1}, {1, true, 0}, {1, false, 0}, {2, true, 2.0f}, {2, true, 2.0f}};
    for (const Step& s : steps) {
        // Level time advances before each step because a spawner makes at most one actor per level
        // time.
        world->levelTime += 50;
        EXPECT_EQ(doSpawn(s.spawner).is<tlm::script::ObjectPtr>(), s.made) << s.spawner;
        EXPECT_TRUE(spawner(s.spawner)->object->get("count") == s.countAfter) << s.spawner;
        // No spawner here is freed, even once its count reaches 0.
        EXPECT_FALSE(spawner(s.spawner)->object->freed);
    }
}

TEST_F(ActorSpawnTest, DisabledSpawningStopsScriptsButNotTheMap) {
    folder.add("animtrees/generic_human.atr", "root\n{\n    stand_idle\n}\n");
    tlm::test::addAiFiles(folder, {}, {});
    folder.addMap("m", tlm::test::aiRoom()
                           .entities(tlm::test::entityText({actorSpawner("actor_axis_a", {0, 0, 0}, false),
                                                            actorSpawner("actor_axis_b", {0, 100, 0}, true)}))
                           .build());
    // The world is built by hand instead of through level so that ai_disableSpawn is set before
    // the map entities spawn. The placed spawner still makes its actor, but the script spawn is
    // refused with a print.
    world = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
    world->hooks.print = [this](const std::string& text) { lines.push_back(text); };
    world->cvars["developer_script"] = "1";
    world->cvars["ai_disableSpawn"] = "1";
    world->spawnMapEntities();
    EXPECT_EQ(actors().size(), 1u);
    takeLines();
    EXPECT_TRUE(doSpawn(1).isUndefined());
    EXPECT_EQ(takeLines(), (Lines{"Attempted spawn prevented by ai_disableSpawn."}));
}

TEST_F(ActorSpawnTest, TargetNames) {
    level({actorSpawner("actor_axis_rifle", {0, 0, 0}, true, {{"targetname", "reserve"}, {"count", "9"}})});
    // The thread waits on the spawner's spawned notify and prints once.
    run("self waittill(\"spawned\", actor); println(\"spawned \" + actor.classname);", of(spawner(0)));
    struct Case {
        const char* args;
        Value name;
    };
    // With no name argument the actor gets no targetname, not the spawner's reserve; with a second
    // argument it has none either.
    const Case cases[] = {{"", Value()}, {"\"squad1\"", "squad1"}, {"\"squad1\", 1", Value()}};
    for (const Case& c : cases) {
        world->levelTime += 50;
        const Value actor = doSpawn(0, c.args);
        ASSERT_TRUE(actor.is<tlm::script::ObjectPtr>()) << c.args;
        EXPECT_TRUE(actor.asObject()->get("targetname") == c.name) << c.args;
        EXPECT_TRUE(spawner(0)->object->get("$lastspawn") == Value(static_cast<int32_t>(world->levelTime)));
    }
    world->vm.drainReady();
    // Three spawns notified spawned, but the waiting thread ends after its first wake, so the line
    // appears once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "spawned actor_axis_rifle"), 1);
    // One actor per level time.
    EXPECT_TRUE(doSpawn(0).isUndefined());
    // With $lastspawn set to the coming level time, reaching that time is still refused; 50 more
    // lets stalingradspawn make an actor.
    spawner(0)->object->set("$lastspawn", static_cast<int32_t>(world->levelTime + 100));
    world->levelTime += 100;
    EXPECT_TRUE(doSpawn(0).isUndefined());
    world->levelTime += 50;
    EXPECT_TRUE(eval("self stalingradspawn()", of(spawner(0))).is<tlm::script::ObjectPtr>());
    EXPECT_EQ(errorOf("self dospawn();", playerValue()), "dospawn can only be called on actor spawners");
    EXPECT_EQ(errorOf("self stalingradspawn();", Value(7)), "dospawn can only be called on actor spawners");
}

TEST_F(ActorSpawnTest, ASpawnerInSolidIsReported) {
    level({actorSpawner("actor_axis_rifle", {0, 0, -8}, true), actorSpawner("actor_axis_rifle", {50, 0, 40}, true)});
    const Lines printed = takeLines();
    // The spawner at z -8 is reported once and moved to z -7, while the one at z 40 is dropped to
    // the floor.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), "^3Spawner at (0 0 -8) is in solid"), 1);
    EXPECT_TRUE(spawner(0)->object->get("origin") == Value(Vec3{0, 0, -7}));
    EXPECT_NEAR(spawner(1)->object->get("origin").asVector()[2], 0.0f, 0.2f);
}

TEST_F(ActorSpawnTest, TheActorLimit) {
    level({actorSpawner("actor_axis_rifle", {0, 0, 0}, true, {{"count", "99"}, {"targetname", "wave\x1b"}}),
           actorSpawner("actor_axis_rifle", {0, 100, 0}, true, {{"spawnflags", "3"}})});
    // 32 spawns fill the actor limit. The next spawn fails, and its print writes the targetname's
    // control byte as \x1B.
    for (int i = 0; i < 32; ++i) {
        world->levelTime += 50;
        ASSERT_TRUE(doSpawn(0).is<tlm::script::ObjectPtr>()) << i;
    }
    takeLines();
    world->levelTime += 50;
    EXPECT_TRUE(doSpawn(0).isUndefined());
    EXPECT_EQ(takeLines(), (Lines{"^3couldn't spawn from wave\\x1B because there are no free actors"}));
    EXPECT_TRUE(doSpawn(1).isUndefined());  // nothing can be freed yet
    actors()[3]->ai.isCorpse = true;  // a corpse does not count
    world->levelTime += 50;
    EXPECT_TRUE(doSpawn(0).is<tlm::script::ObjectPtr>());
}

TEST_F(ActorSpawnTest, SpawnAllActorsPassesTheLimit) {
    std::vector<MapEntity> entities;
    for (int i = 0; i < 40; ++i)
        entities.push_back(actorSpawner("actor_axis_rifle", {float(i * 20 - 400), 0, 0}, true));
    level(entities);
    // The return value counts the actors made, and making them past the limit of 32 leaves
    // actorLimitOff set.
    EXPECT_EQ(world->spawnAllActors(), 40);
    EXPECT_EQ(actors().size(), 40u);
    EXPECT_TRUE(world->ai.actorLimitOff);
}

TEST_F(ActorSpawnTest, TooManyPlacedSoldiersFreeTheirSpawners) {
    std::vector<MapEntity> entities;
    for (int i = 0; i < 34; ++i) entities.push_back(actorSpawner("actor_axis_rifle", {float(i * 20 - 400), 0, 0}, false));
    level(entities);
    // Of 34 placed spawners only 32 make actors; the rest are freed, and no no-free-actors warning
    // is printed for them.
    EXPECT_EQ(actors().size(), 32u);
    EXPECT_TRUE(spawner(33)->object->freed);
    for (const std::string& line : takeLines()) EXPECT_EQ(line.find("no free actors"), std::string::npos);
}

TEST_F(ActorSpawnTest, TheCensusCountsActorsByState) {
    level({actorSpawner("actor_axis_rifle", {0, 0, 0}, false), actorSpawner("actor_axis_rifle", {0, 50, 0}, false)});
    // The census prints only while TLM_AI_DEBUG is set.
    setenv("TLM_AI_DEBUG", "1", 1);
    actors()[1]->path.count = 2;
    world->levelTime = 25000;
    takeLines();
    world->debugActorCounts();
    // 25000 ms shows as 25s. The two actors differ only in path count, so they form two groups of
    // one, and the second is tagged path.
    EXPECT_EQ(takeLines(), (Lines{"AI 25s: [st1/100 (done)]x1 [st1/100 (done) path]x1"}));
    world->levelTime = 25050;
    // 25050 prints nothing, and after the variable is unset neither does 30000.
    world->debugActorCounts();
    EXPECT_TRUE(takeLines().empty());
    unsetenv("TLM_AI_DEBUG");
    world->levelTime = 30000;
    world->debugActorCounts();
    EXPECT_TRUE(takeLines().empty());
}

}  // namespace actor_spawn_test
