/*
 * Checks the script lookup builtins that search the world's entities, path nodes and vehicle nodes
 * by key and value. It also covers the spawner team lists, the living-AI list, the compass flag
 * and entity numbers. A fixture subclass adds helpers that create spawners, actors and the two
 * node kinds directly in world state. Each test then compares the objects a script expression
 * returns, in order, or the error text it raises.
 */
#include "general_script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Object;
using tlm::script::ObjectPtr;
using tlm::script::Value;

namespace {

using Objects = std::vector<const Object*>;

class QueriesTest : public tlm::test::GeneralScriptTest {
protected:
    // Spawns an entity and marks it as a spawner, so team queries pick it up.
    Entity* spawner(const std::string& classname) {
        Entity* e = spawn(classname);
        e->isSpawner = true;
        return e;
    }
    // Path nodes are plain objects appended to world->pathNodes, not entities.
    ObjectPtr pathNode(const std::string& targetname) {
        PathNode node;
        node.object = world->vm.newObject("node_pathnode");
        node.object->set("targetname", targetname);
        world->pathNodes.push_back(node);
        return node.object;
    }
    // Vehicle nodes are kept in their own object list, in the order they were added.
    ObjectPtr vehicleNode(const std::string& targetname) {
        ObjectPtr o = world->vm.newObject("info_vehicle_node");
        o->set("targetname", targetname);
        world->vehicleNodeObjects.push_back(o);
        return o;
    }
    // Creates an entity with team and health fields and marks it as an actor for getaiarray.
    Entity* actor(const std::string& team, int32_t health) {
        Entity* e = spawn("actor", {{"team", team}, {"health", health}});
        e->isActor = true;
        return e;
    }
};

TEST_F(QueriesTest, GetEntMatchesTheLowerCasedKeyAndTheExactValue) {
    Entity* door = spawn("script_brushmodel", {{"targetname", "door1"}});
    spawn("script_brushmodel", {{"targetname", "Door1"}});
    Entity* five = spawn("script_origin", {{"targetname", "n"}, {"count", 5}});
    Entity* fiveFloat = spawn("script_origin", {{"targetname", "f"}, {"count", 5.0f}});
    spawn("script_origin", {{"targetname", "s"}, {"count", "5"}});
    Entity* freed = spawn("script_origin", {{"targetname", "gone"}});
    world->freeEntity(*freed);

    struct Case {
        const char* expr;
        Value expected;
    };
    // The key is lower-cased, so "TargetName" still matches, but the value must match exactly, so
    // "DOOR1" finds nothing. A freed entity is not found, and an extra third argument is ignored.
    const Case cases[] = {
        {"getent(\"door1\", \"TargetName\")", of(door)},
        {"getent(\"DOOR1\", \"targetname\")", Value()},
        {"getent(\"gone\", \"targetname\")", Value()},
        {"getent(\"door1\", \"targetname\", \"extra\")", of(door)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(eval(c.expr) == c.expected) << c.expr;
        EXPECT_EQ(lastError(), "(no error)") << c.expr;
    }
    // An integer value matches integer and float fields, not the string "5".
    EXPECT_EQ(objectsOf(eval("getentarray(5, \"count\")")), (Objects{five->object.get(), fiveFloat->object.get()}));
}

TEST_F(QueriesTest, GetEntArrayListsLiveEntitiesInCreationOrder) {
    Entity* a = spawn("script_origin", {{"script_noteworthy", "x"}});
    Entity* b = spawn("script_model");
    Entity* c = spawn("script_origin", {{"script_noteworthy", "x"}});
    // After freeing b, the expected list is every unfreed entity in world->entities order.
    world->freeEntity(*b);

    Objects all;
    for (const auto& e : world->entities)
        if (!e->object->freed) all.push_back(e->object.get());
    EXPECT_EQ(objectsOf(eval("getentarray()")), all);
    EXPECT_EQ(objectsOf(eval("getentarray(\"x\", \"Script_Noteworthy\")")), (Objects{a->object.get(), c->object.get()}));
    EXPECT_EQ(objectsOf(eval("getentarray(\"none\", \"targetname\")")), Objects{});
}

TEST_F(QueriesTest, LookupErrors) {
    spawn("script_origin");
    spawn("script_origin");
    pathNode("p");
    pathNode("p");
    // getentarray with an undefined value reports the no-argument message even though a key is
    // given.
    const std::pair<const char*, const char*> cases[] = {
        {"getent(\"x\");", "getent/getentarray need a key"},
        {"getent(\"x\", undefined);", "getent/getentarray need a key"},
        {"getentarray(\"x\");", "getent/getentarray need a key"},
        {"getentarray(undefined, \"targetname\");", "getentarray without arguments is not supported"},
        // Every entity without a targetname matches undefined.
        {"getent(undefined, \"targetname\");", "getent used with more than one entity matching undefined"},
        {"getent(\"script_origin\", \"classname\");", "getent used with more than one entity matching script_origin"},
        {"getnode(\"p\", \"targetname\");", "getnode used with more than one node matching p"},
    };
    for (const auto& [statement, message] : cases) EXPECT_EQ(errorOf(statement), message) << statement;
}

TEST_F(QueriesTest, PathAndVehicleNodes) {
    const ObjectPtr p1 = pathNode("a");
    const ObjectPtr p2 = pathNode("b");
    const ObjectPtr p3 = pathNode("b");
    const ObjectPtr v1 = vehicleNode("path");
    const ObjectPtr v2 = vehicleNode("path");
    const ObjectPtr v3 = vehicleNode("other");

    EXPECT_TRUE(eval("getnode(\"a\", \"TARGETNAME\")") == Value(p1));
    EXPECT_TRUE(eval("getnode(\"c\", \"targetname\")").isUndefined());
    EXPECT_EQ(objectsOf(eval("getnodearray(\"b\", \"targetname\")")), (Objects{p2.get(), p3.get()}));
    EXPECT_EQ(objectsOf(eval("getallnodes()")), (Objects{p1.get(), p2.get(), p3.get()}));
    // Several vehicle nodes give the first in map order.
    EXPECT_TRUE(eval("getvehiclenode(\"path\", \"targetname\")") == Value(v1));
    EXPECT_TRUE(eval("getvehiclenode(\"none\", \"targetname\")").isUndefined());
    EXPECT_EQ(objectsOf(eval("getvehiclenodearray(\"path\", \"targetname\")")), (Objects{v1.get(), v2.get()}));
    EXPECT_EQ(objectsOf(eval("getallvehiclenodes()")), (Objects{v1.get(), v2.get(), v3.get()}));
    // Node searches take an undefined key by its text form.
    p1->set("undefined", 7);
    EXPECT_TRUE(eval("getnode(7)") == Value(p1));
}

TEST_F(QueriesTest, SpawnersByTeam) {
    Entity* ally = spawner("actor_ally_rifleman");
    Entity* axis = spawner("actor_axis_officer");
    Entity* neutral = spawner("actor_civilian");
    Entity* freed = spawner("actor_ally_medic");
    world->freeEntity(*freed);
    spawn("actor_ally_not_a_spawner");
    spawner("actor_ally");  // shorter than the prefix

    // Four spawners count: the freed spawner and the entity that is not a spawner are left out.
    EXPECT_EQ(objectsOf(eval("getspawnerarray()")).size(), 4u);
    // Only ally counts as allies. "actor_ally" is not counted even though its classname starts
    // that way.
    EXPECT_EQ(objectsOf(eval("getspawnerteamarray(\"allies\")")), Objects{ally->object.get()});

    EXPECT_EQ(errorOf("self setspawnerteam(\"allies\");", of(axis)), "(no error)");
    // The team is stored in $spawnerteam, which then overrides the classname for both team lists.
    EXPECT_TRUE(axis->object->get("$spawnerteam") == Value("allies"));
    EXPECT_EQ(objectsOf(eval("getspawnerteamarray(\"allies\")")), (Objects{ally->object.get(), axis->object.get()}));
    errorOf("self setspawnerteam(\"axis\");", of(ally));
    EXPECT_EQ(objectsOf(eval("getspawnerteamarray(\"allies\")")), Objects{axis->object.get()});
    EXPECT_EQ(objectsOf(eval("getspawnerteamarray(\"axis\")")), Objects{ally->object.get()});

    // Any other text selects unset spawners by the neutral prefix, set ones by exact text.
    spawner("actor_neutral_priest");
    // The unset neutral-prefixed priest matches. actor_civilian has no team field yet, so it is
    // not counted.
    EXPECT_EQ(objectsOf(eval("getspawnerteamarray(\"Allies\")")).size(), 1u);
    neutral->object->set("$spawnerteam", "Allies");
    EXPECT_EQ(objectsOf(eval("getspawnerteamarray(\"Allies\")")).size(), 2u);
}

TEST_F(QueriesTest, SetSpawnerTeamErrors) {
    Entity* s = spawner("actor_axis_x");
    const Value notSpawner = of(spawn("script_model"));
    // Team names are case-sensitive, a missing argument is shown as 'undefined', and a non-spawner
    // or undefined self is refused. None of these set the field.
    expectErrors({
        {"self setspawnerteam(\"Axis\");", of(s), "unknown team 'Axis', should be axis, allies, or neutral"},
        {"self setspawnerteam();", of(s), "unknown team 'undefined', should be axis, allies, or neutral"},
        {"self setspawnerteam(\"axis\");", notSpawner, "setspawnerteam can only be applied to AI spawners"},
        {"self setspawnerteam(\"axis\");", Value(), "setspawnerteam can only be applied to AI spawners"},
    });
    EXPECT_TRUE(s->object->get("$spawnerteam").isUndefined());
}

TEST_F(QueriesTest, AiArrayListsLivingActorsOfATeam) {
    Entity* axis = actor("axis", 100);
    Entity* ally = actor("allies", 1);
    actor("axis", 0);
    Entity* freed = actor("axis", 50);
    world->freeEntity(*freed);
    spawner("actor_axis_x")->object->set("health", 100);

    // Only actors that are live and have health above 0 are listed. The health-0 actor, the freed
    // actor and the spawner that is not an actor are left out.
    EXPECT_EQ(objectsOf(eval("getaiarray()")), (Objects{axis->object.get(), ally->object.get()}));
    EXPECT_EQ(objectsOf(eval("getaiarray(\"axis\")")), Objects{axis->object.get()});
    // An undefined team gives the same list as no argument.
    EXPECT_EQ(objectsOf(eval("getaiarray(undefined)")).size(), 2u);
    EXPECT_EQ(objectsOf(eval("getaiarray(\"neutral\")")), Objects{});
}

TEST_F(QueriesTest, CompassFriendliesAndEntityNumbers) {
    const std::pair<const char*, bool> cases[] = {
        {"drawcompassfriendlies();", false}, {"drawcompassfriendlies(1);", true}, {"drawcompassfriendlies(0);", false},
        {"drawcompassfriendlies(\"yes\");", true}, {"drawcompassfriendlies(undefined);", false},
    };
    // The flag starts on. A call with no argument or an undefined value turns it off, and any
    // truthy value turns it on.
    EXPECT_TRUE(world->ui.drawCompassFriendlies);
    for (const auto& [statement, on] : cases) {
        run(statement);
        EXPECT_EQ(world->ui.drawCompassFriendlies, on) << statement;
    }

    Entity* e = spawn("script_origin");
    EXPECT_TRUE(eval("self getentitynumber()", of(e)) == Value(e->number));
    EXPECT_TRUE(eval("self getentnum()", playerValue()) == Value(world->player->number));
    // Each alias names itself in its error when self is not an entity.
    EXPECT_EQ(errorOf("s = spawnstruct(); s getentnum();"), "getentnum on a non-entity");
    EXPECT_EQ(errorOf("level getentitynumber();"), "getentitynumber on a non-entity");
}

}  // namespace
