/*
 * Exercises World::spawnMapEntities on maps built in a test folder, checking which entries become
 * entities, path nodes, grenade hints, vehicle node objects or level structs, and what fields each
 * one gets. Map keys turn into typed fields, class names match exactly, each entry's position in
 * the map is kept as mapEntityIndex, and the player is made last. Errors from struct scripts or
 * from the grenade hint limit stop spawning part way, leaving what was already made and no player.
 */
#include "game/world/world.hpp"

#include "support/ai_level.hpp"
#include "support/errors.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

using namespace tlm::game;
using tlm::script::Value;
using tlm::script::Vec3;
using tlm::test::errorOf;
using tlm::test::GameFolder;
using tlm::test::MapEntity;

namespace {

// Each load writes map m afresh and replaces the world, so one test can spawn several maps in
// turn.
class SpawnTest : public ::testing::Test {
protected:
    // A world over a map of the entities, not yet spawned.
    World& load(const std::vector<MapEntity>& entities, bool mp = false) {
        folder.addEntityMap("m", entities, mp);
        world = std::make_unique<World>(folder.vfs(), "m", mp, nullptr);
        return *world;
    }
    World& spawn(const std::vector<MapEntity>& entities, bool mp = false) {
        load(entities, mp).spawnMapEntities();
        return *world;
    }
    // The spawned entities other than the player.
    std::vector<Entity*> mapEntities() const {
        std::vector<Entity*> out;
        // Keeps the order of world->entities, which is spawn order.
        for (const auto& e : world->entities)
            if (!e->isPlayer) out.push_back(e.get());
        return out;
    }

    GameFolder folder;
    std::unique_ptr<World> world;
};

TEST_F(SpawnTest, WorldspawnSetsNorthYaw) {
    // worldspawn copies northyaw into the world as text ("0" when it is empty or absent) and makes
    // no entity of its own; the wrongly cased class is ignored, so its yaw is never read.
    const std::pair<std::vector<MapEntity>, std::string> cases[] = {
        {{{{"classname", "worldspawn"}, {"northyaw", "90"}}}, "90"},
        {{{{"classname", "worldspawn"}, {"northyaw", ""}}}, "0"},
        {{{{"classname", "worldspawn"}}}, "0"},
        {{{{"classname", "Worldspawn"}, {"northyaw", "45"}}}, "0"},  // class names are exact
    };
    for (const auto& [entities, yaw] : cases) {
        spawn(entities);
        EXPECT_EQ(world->northYaw, yaw);
        EXPECT_TRUE(mapEntities().empty());
    }
}

TEST_F(SpawnTest, EveryEntityClassMakesAnEntity) {
    const char* classes[] = {
        "info_notnull",  "info_notnull_big", "info_volume",      "trigger_use",   "trigger_use_touch",
        "trigger_multiple", "trigger_radius", "trigger_disk",    "trigger_friendlychain", "trigger_hurt",
        "trigger_once",  "trigger_damage",   "trigger_lookat",   "misc_mg42",     "misc_turret",
        "corona",        "sound_blend",      "script_brushmodel", "script_model", "script_origin",
        "script_vehicle", "script_vehicle_collmap",
    };
    std::vector<MapEntity> entities;
    // targetname repeats the class, so each entity can be checked for having taken its map keys.
    for (const char* c : classes) entities.push_back({{"classname", c}, {"targetname", c}});
    // An unknown class, a class in the wrong case and a weapon item with no weapon file spawn
    // nothing.
    entities.push_back({{"classname", "info_nothing"}});
    entities.push_back({{"classname", "Script_Model"}});
    entities.push_back({{"classname", "weapon_none"}});
    spawn(entities);
    const auto made = mapEntities();
    ASSERT_EQ(made.size(), std::size(classes));
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i]->classname, classes[i]);
        // Number and map index both equal the class's position because all spawning entries come
        // first and the player is made after them.
        EXPECT_EQ(made[i]->number, static_cast<int32_t>(i));
        EXPECT_EQ(made[i]->mapEntityIndex, static_cast<int32_t>(i));
        EXPECT_TRUE(made[i]->object->get("targetname") == Value(classes[i]));
    }
}

TEST_F(SpawnTest, RunningIndexCountsEntitiesWithoutClassname) {
    // Indexes are worldspawn 0, the entry without a classname 1, info_notnull 2, the path node 3
    // and script_origin 4; entries that make no entity still take up an index.
    spawn({{{"classname", "worldspawn"}},
           {{"origin", "1 2 3"}},
           {{"classname", "info_notnull"}},
           {{"classname", "node_pathnode"}},
           {{"classname", "script_origin"}}});
    const auto made = mapEntities();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->mapEntityIndex, 2);
    EXPECT_EQ(made[1]->mapEntityIndex, 4);
    // The player comes from no map entry, so it has index -1.
    EXPECT_EQ(world->player->mapEntityIndex, -1);
}

TEST_F(SpawnTest, MapKeysBecomeTypedFields) {
    // keys.txt declares speed as float and dir as vector, overriding the type the text alone would
    // give.
    folder.add("radiant/keys.txt", "float speed\nvector dir\n");
    spawn({{{"classname", "script_model"},
            {"Health", "100"},
            {"scale", "1.5"},
            {"origin", "1 2 3"},
            {"note", "1 2"},
            {"empty", ""},
            {"targetname", "5"},
            {"speed", "7"},
            {"dir", "4"}}});
    const auto& o = *mapEntities().at(0)->object;
    // Key names are lower-cased; "100" becomes an int, "1.5" a float and "1 2 3" a vector, while
    // "1 2" and the numeric targetname stay text.
    EXPECT_TRUE(o.get("health").is<int32_t>() && o.get("health").asInt() == 100);
    EXPECT_TRUE(o.get("scale") == Value(1.5f));
    EXPECT_TRUE(o.get("origin") == Value(Vec3{1, 2, 3}));
    EXPECT_TRUE(o.get("note") == Value("1 2"));
    EXPECT_TRUE(o.get("empty") == Value(""));
    EXPECT_TRUE(o.get("targetname") == Value("5"));
    EXPECT_TRUE(o.get("speed").is<float>() && o.get("speed").asFloat() == 7.0f);
    // A declared vector given a single number fills only x.
    EXPECT_TRUE(o.get("dir") == Value(Vec3{4, 0, 0}));
}

TEST_F(SpawnTest, PlayerStartsBecomeDeathmatchSpawns) {
    spawn({{{"classname", "info_player_start"}, {"origin", "10 20 30"}, {"angles", "0 90 0"}},
           {{"classname", "info_player_start"}, {"origin", "1 1 1"}, {"angles", "0 180 0"}}});
    const auto made = mapEntities();
    ASSERT_EQ(made.size(), 2u);
    for (Entity* e : made) {
        // Each player start becomes an info_player_deathmatch entity, while the object's className
        // keeps the map class.
        EXPECT_EQ(e->classname, "info_player_deathmatch");
        EXPECT_TRUE(e->object->get("classname") == Value("info_player_deathmatch"));
        EXPECT_EQ(e->object->className, "info_player_start");
    }
    ASSERT_NE(world->player, nullptr);
    // The player takes its origin and angles from the first start.
    EXPECT_TRUE(world->player->object->get("origin") == Value(Vec3{10, 20, 30}));
    EXPECT_TRUE(world->player->object->get("angles") == Value(Vec3{0, 90, 0}));
}

TEST_F(SpawnTest, ThePlayer) {
    folder.addEntityMap("m", {{{"classname", "script_origin"}}});
    world = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
    // Set before spawning under a different case; health and maxhealth are read from it.
    world->cvars["G_Player_MaxHealth"] = "100";
    world->spawnMapEntities();
    Entity* p = world->player;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, world->entities.back().get());
    EXPECT_TRUE(p->isPlayer);
    EXPECT_EQ(p->classname, "player");
    // Number 1 because the only map entity took 0.
    EXPECT_EQ(p->number, 1);
    const auto& o = *p->object;
    EXPECT_TRUE(o.get("health") == Value(int32_t{100}));
    EXPECT_TRUE(o.get("maxhealth") == Value(int32_t{100}));
    EXPECT_TRUE(o.get("team") == Value("allies"));
    EXPECT_TRUE(o.get("threatbias") == Value(int32_t{0}));
    EXPECT_TRUE(o.get("ignoreme") == Value(int32_t{0}));
    EXPECT_TRUE(o.get("origin") == Value(Vec3{0, 0, 0}));  // no player start
    EXPECT_TRUE(o.get("angles") == Value(Vec3{0, 0, 0}));
}

TEST_F(SpawnTest, MissingMaxHealthSettingIsCreatedEmpty) {
    spawn({});
    // Reading the absent setting inserts it with empty text, which gives health 0.
    EXPECT_EQ(world->cvars.at("g_player_maxhealth"), "");
    EXPECT_TRUE(world->player->object->get("health") == Value(int32_t{0}));
}

TEST_F(SpawnTest, TriggerHurtDamageAndSwitch) {
    struct Case {
        MapEntity keys;
        Value dmg;
        bool off;
    };
    // dmg falls back to 5 when absent or when it converts to integer 0, as "0", "0.5" and "lots"
    // do; "-3" and "20" are kept as ints and "1e30" as a float. Bit 1 of spawnflags sets $hurtoff:
    // "1" and "3.0" set it, "2" and "on" do not.
    const Case cases[] = {
        {{}, Value(int32_t{5}), false},
        {{{"dmg", "0"}}, Value(int32_t{5}), false},
        {{{"dmg", "0.5"}}, Value(int32_t{5}), false},  // converts to integer 0
        {{{"dmg", "lots"}}, Value(int32_t{5}), false},
        {{{"dmg", "20"}}, Value(int32_t{20}), false},
        {{{"dmg", "1e30"}}, Value(1e30f), false},
        {{{"dmg", "-3"}, {"spawnflags", "1"}}, Value(int32_t{-3}), true},
        {{{"spawnflags", "2"}}, Value(int32_t{5}), false},
        {{{"spawnflags", "3.0"}}, Value(int32_t{5}), true},
        {{{"spawnflags", "on"}}, Value(int32_t{5}), false},
    };
    for (const Case& c : cases) {
        MapEntity keys = {{"classname", "trigger_hurt"}};
        // Appends the case keys after the classname.
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        spawn({keys});
        const auto& o = *mapEntities().at(0)->object;
        EXPECT_TRUE(o.get("dmg") == c.dmg) << o.get("dmg").toString();
        // Off means $hurtoff holds the int 1.
        EXPECT_EQ(o.get("$hurtoff").is<int32_t>() && o.get("$hurtoff").asInt() == 1, c.off);
    }
}

TEST_F(SpawnTest, ActorSpawners) {
    // Adds the AI files that actor spawning needs, with both lists empty.
    tlm::test::addAiFiles(folder, {}, {});
    spawn({{{"classname", "actor_ally_rifle"}},
           {{"classname", "actor_axis"}, {"Count", "3"}, {"spawnflags", "1"}}});
    const auto made = mapEntities();
    // The placed soldier (spawn flag 0x1 clear) spawned its actor at the end, using up its
    // default count of 1; the real spawner waits.
    ASSERT_EQ(made.size(), 3u);
    EXPECT_TRUE(made[0]->isSpawner);
    EXPECT_FALSE(made[0]->isActor);
    EXPECT_EQ(made[0]->mapEntityIndex, 0);
    EXPECT_TRUE(made[0]->object->get("count") == Value(int32_t{0}));
    // The spawner that produced its actor is freed.
    EXPECT_TRUE(made[0]->object->freed);
    EXPECT_TRUE(made[1]->object->get("count") == Value(int32_t{3}));
    EXPECT_TRUE(made[1]->object->get("spawnflags") == Value(int32_t{1}));
    EXPECT_FALSE(made[1]->object->freed);
    EXPECT_TRUE(made[2]->isActor);
    EXPECT_EQ(made[2]->classname, "actor_ally_rifle");
    // The flag for spawning map actors is cleared once spawning ends.
    EXPECT_FALSE(world->ai.spawningMapActors);
}

TEST_F(SpawnTest, MultiplayerClassesOnlyInMultiplayer) {
    const std::vector<MapEntity> entities = {{{"classname", "mp_dm_spawn"}}, {{"classname", "mp_tdm_spawn"}}};
    // The multiplayer spawn classes make entities only when the world is multiplayer.
    spawn(entities, false);
    EXPECT_TRUE(mapEntities().empty());
    spawn(entities, true);
    ASSERT_EQ(mapEntities().size(), 2u);
    EXPECT_EQ(mapEntities()[1]->classname, "mp_tdm_spawn");
}

TEST_F(SpawnTest, StructsTakeTheMapKeys) {
    // keys.txt makes radius an int, so "64.5" is stored as 64.
    folder.add("radiant/keys.txt", "int radius\n");
    spawn({{{"classname", "script_struct"}, {"targetname", "a"}, {"origin", "1 2 3"}},
           {{"classname", "script_model"}},
           {{"classname", "script_struct"}, {"targetname", "b"}, {"radius", "64.5"}}});
    // Structs make no entity; only script_model does.
    EXPECT_EQ(mapEntities().size(), 1u);
    // The structs land in the level.struct array in map order.
    const Value structs = world->vm.level->get("struct");
    ASSERT_TRUE(structs.is<tlm::script::ArrayPtr>());
    const auto& array = *structs.get<tlm::script::ArrayPtr>();
    ASSERT_EQ(array.size(), 2u);
    const auto& a = *array.entries[0].second.asObject();
    const auto& b = *array.entries[1].second.asObject();
    EXPECT_TRUE(a.get("targetname") == Value("a"));
    EXPECT_TRUE(a.get("origin") == Value(Vec3{1, 2, 3}));
    EXPECT_TRUE(b.get("targetname") == Value("b"));
    EXPECT_TRUE(b.get("radius") == Value(int32_t{64}));
}

TEST_F(SpawnTest, StructScriptThatAddsNothingLeavesKeysUnapplied) {
    // This struct script's createstruct only sets level.made, so no struct reaches level.struct,
    // yet spawning goes on to make the player.
    folder.add("codescripts/struct.gsc", "initstructs()\n{\n}\ncreatestruct()\n{\n    level.made = 1;\n}\n");
    spawn({{{"classname", "script_struct"}, {"targetname", "a"}}});
    EXPECT_TRUE(world->vm.level->get("made") == Value(int32_t{1}));
    EXPECT_TRUE(world->vm.level->get("struct").isUndefined());
    EXPECT_NE(world->player, nullptr);
}

TEST_F(SpawnTest, StructScriptErrorsPropagate) {
    // A struct script lacking createstruct fails at the first struct.
    folder.add("codescripts/struct.gsc", "initstructs()\n{\n}\n");
    load({{{"classname", "script_model"}}, {{"classname", "script_struct"}}});
    EXPECT_EQ(errorOf([&] { world->spawnMapEntities(); }), "no function createstruct in codescripts/struct.gsc");
    EXPECT_EQ(mapEntities().size(), 1u);  // what came before stays
    // Spawning stopped before the player was made.
    EXPECT_EQ(world->player, nullptr);

    folder.remove("codescripts/struct.gsc");
    // With the struct script removed, spawning fails even for a map with no entities.
    load({});
    EXPECT_NE(errorOf([&] { world->spawnMapEntities(); }), "(no error)");
}

TEST_F(SpawnTest, PathNodes) {
    // A floor under the nodes, so that they all land on it.
    const std::string entities =
        tlm::test::entityText({{{"classname", "node_pathnode"}, {"origin", "1 2 3"}, {"angles", "10 -30 5"},
                                {"targetname", "n0"}},
                               {{"classname", "node_cover_stand"}, {"spawnflags", "3"}},
                               {{"classname", "node_turret"}, {"Angles", "0 725 0"}, {"spawnflags", "1.5"}},
                               {{"classname", "node_Bogus"}, {"angles", "bad"}}});
    // A box from z -16 to 0 gives the nodes a floor at z 0.
    folder.addMap("m", tlm::test::MapBuilder().box({-64, -64, -16}, {64, 64, 0}).entities(entities).build());
    world = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
    world->spawnMapEntities();
    // Path nodes are not entities, and every node_ class, even an unknown one, becomes a path
    // node.
    EXPECT_TRUE(mapEntities().empty());
    ASSERT_EQ(world->pathNodes.size(), 4u);
    const PathNode& n0 = world->pathNodes[0];
    EXPECT_EQ(n0.classname, "node_pathnode");
    EXPECT_EQ(n0.type, 1);
    // A node with no spawnflags gets 0x8000, while n1's 3 is kept without it.
    EXPECT_EQ(n0.spawnflags, 0x8000);
    EXPECT_EQ(n0.claimOwner, nullptr);
    EXPECT_EQ(n0.overlap, (std::array<int32_t, 2>{-1, -1}));
    EXPECT_EQ(n0.turretEntity, -1);
    EXPECT_EQ(n0.object->className, "node_pathnode");
    // Only yaw is kept, wrapped into [0, 360): pitch 10 and roll 5 are dropped and -30 becomes
    // 330.
    EXPECT_TRUE(n0.object->get("angles") == Value(Vec3{0, 330, 0}));
    const Vec3 origin = n0.object->get("origin").asVector();  // dropped to the floor
    EXPECT_EQ(origin[0], 1.0f);
    EXPECT_EQ(origin[1], 2.0f);
    EXPECT_NEAR(origin[2], 0.0f, 0.2f);
    EXPECT_TRUE(n0.object->get("spawnflags") == Value(int32_t{0x8000}));
    EXPECT_TRUE(n0.object->get("type") == Value("Path"));
    // Radius defaults to 0.0.
    EXPECT_TRUE(n0.object->get("radius") == Value(0.0f));
    EXPECT_TRUE(n0.object->get("targetname") == Value("n0"));

    const PathNode& n1 = world->pathNodes[1];
    EXPECT_EQ(n1.type, 2);
    EXPECT_EQ(n1.spawnflags, 3);
    EXPECT_TRUE(n1.object->get("angles") == Value(Vec3{0, 0, 0}));
    EXPECT_TRUE(n1.object->get("type") == Value("Cover Stand"));

    const PathNode& n2 = world->pathNodes[2];
    // node_turret is type 18; its Angles key is read once lower-cased, and 725 wraps to 5.
    EXPECT_EQ(n2.type, 18);
    EXPECT_EQ(n2.spawnflags, 0x8000);  // a float "spawnflags" counts as 0
    EXPECT_TRUE(n2.object->get("angles") == Value(Vec3{0, 5, 0}));
    EXPECT_TRUE(n2.object->get("spawnflags") == Value(int32_t{0x8000}));

    const PathNode& n3 = world->pathNodes[3];
    // An unknown node class gets type 0 and an empty type name.
    EXPECT_EQ(n3.type, 0);
    EXPECT_TRUE(n3.object->get("type") == Value(""));
    EXPECT_TRUE(n3.object->get("angles") == Value(Vec3{0, 0, 0}));  // a text angle reads as yaw 0
}

TEST_F(SpawnTest, NodeTypeTable) {
    // Type numbers are the position in kNodeClasses plus one, with names matched exactly; an
    // unknown class gives 0 and an empty name.
    EXPECT_EQ(pathNodeTypeNum("node_pathnode"), 1);
    EXPECT_EQ(pathNodeTypeNum("node_turret"), 18);
    EXPECT_EQ(pathNodeTypeNum("NODE_TURRET"), 0);
    EXPECT_EQ(pathNodeTypeName("node_concealment_crouch"), "Conceal Crouch");
    EXPECT_EQ(pathNodeTypeName("node_negotiation_end"), "End");
    EXPECT_EQ(pathNodeTypeName("node_other"), "");
    for (size_t i = 0; i < kNodeClasses.size(); ++i)
        EXPECT_EQ(pathNodeTypeNum(kNodeClasses[i]), static_cast<int32_t>(i + 1));
}

TEST_F(SpawnTest, HugeAndNonFiniteYawsEndQuickly) {
    load({{{"classname", "node_pathnode"}, {"angles", "0 1e30 0"}},
          {{"classname", "node_pathnode"}, {"angles", "0 inf 0"}},
          {{"classname", "node_pathnode"}, {"angles", "0 -inf 0"}},
          {{"classname", "node_pathnode"}, {"angles", "0 nan 0"}},
          {{"classname", "node_pathnode"}, {"angles", "0 -1e38 0"}}});
    // A wrap that loops forever would hang here; give up after a generous limit.
    std::packaged_task<void()> task([&] { world->spawnMapEntities(); });
    std::future<void> done = task.get_future();
    // Detached so that a hang cannot block the test on join.
    std::thread(std::move(task)).detach();
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "spawning did not end";
        // _Exit ends the process at once, since the stuck thread still uses world and cannot be
        // stopped.
        std::_Exit(1);
    }
    // Rethrows any exception that spawning raised.
    done.get();
    ASSERT_EQ(world->pathNodes.size(), 5u);
    for (const PathNode& node : world->pathNodes) {
        const float yaw = node.object->get("angles").asVector()[1];
        // Every yaw, whether huge or not finite, ends up in [0, 360).
        EXPECT_GE(yaw, 0.0f);
        EXPECT_LT(yaw, 360.0f);
    }
    // inf and nan yaws come out as 0.
    EXPECT_EQ(world->pathNodes[1].object->get("angles").asVector()[1], 0.0f);
    EXPECT_EQ(world->pathNodes[3].object->get("angles").asVector()[1], 0.0f);
}

TEST_F(SpawnTest, GrenadeHints) {
    std::vector<MapEntity> hints;
    // 511 hints with origins plus one without fill the 512-hint limit exactly.
    for (int i = 0; i < 511; ++i)
        hints.push_back({{"classname", "info_grenade_hint"}, {"origin", std::to_string(i) + " 2 3"}});
    hints.push_back({{"classname", "info_grenade_hint"}, {"targetname", "no origin"}});

    spawn(hints);
    ASSERT_EQ(world->grenadeHints.size(), 512u);
    EXPECT_EQ(world->grenadeHints[7], (Vec3{7, 2, 3}));
    // The hint with no origin is stored as the zero vector.
    EXPECT_EQ(world->grenadeHints[511], (Vec3{0, 0, 0}));
    // Hints make no entity.
    EXPECT_TRUE(mapEntities().empty());
    EXPECT_NE(world->player, nullptr);

    std::vector<MapEntity> tooMany = {{{"classname", "script_origin"}}};
    tooMany.insert(tooMany.end(), hints.begin(), hints.end());
    // The 513th hint raises the limit error, so the script_model after it is never made.
    tooMany.push_back({{"classname", "info_grenade_hint"}});
    tooMany.push_back({{"classname", "script_model"}});
    load(tooMany);
    EXPECT_EQ(errorOf([&] { world->spawnMapEntities(); }), "MAX_GRENADE_HINTS (512) exceeded");
    // The hint list stops at the limit.
    EXPECT_EQ(world->grenadeHints.size(), 512u);
    ASSERT_EQ(mapEntities().size(), 1u);  // made before the limit
    EXPECT_EQ(mapEntities()[0]->classname, "script_origin");
    EXPECT_EQ(world->player, nullptr);
}

TEST_F(SpawnTest, VehicleNodesAreObjectsOnly) {
    // info_vehicle_node and info_vehicle_node_rotate become objects kept in vehicleNodeObjects
    // rather than entities, while info_vehicle_nodes matches neither class and makes nothing.
    spawn({{{"classname", "info_vehicle_node"}, {"targetname", "v0"}, {"speed", "20"}},
           {{"classname", "info_vehicle_node_rotate"}, {"origin", "1 2 3"}},
           {{"classname", "info_vehicle_nodes"}}});
    EXPECT_TRUE(mapEntities().empty());
    ASSERT_EQ(world->vehicleNodeObjects.size(), 2u);
    EXPECT_EQ(world->vehicleNodeObjects[0]->className, "info_vehicle_node");
    // Map keys are typed here too, so speed "20" is an int.
    EXPECT_TRUE(world->vehicleNodeObjects[0]->get("speed") == Value(int32_t{20}));
    EXPECT_TRUE(world->vehicleNodeObjects[1]->get("origin") == Value(Vec3{1, 2, 3}));
}

}  // namespace
