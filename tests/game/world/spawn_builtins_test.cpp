/*
 * Runs the spawn and spawnvehicle builtins through eval and inspects the entity each returns, then
 * loads maps with weapon items to see which of them spawn. spawn copies its class, origin and
 * spawnflags arguments as given and requires a radius and height only for the exact class
 * trigger_radius. spawnvehicle fills the vehicle fields, and a map weapon item spawns only when a
 * weapon file exists for the map's mode.
 */
#include "general_script.hpp"

#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tlm::game;
using tlm::script::Value;
using tlm::script::Vec3;

namespace spawn_builtins_test {

class SpawnBuiltinsTest : public tlm::test::GeneralScriptTest {
protected:
    // The entity whose object level.r holds.
    Entity* spawned(const std::string& expr) {
        const Value v = eval(expr);
        // Fails the expectation and returns null when the value names no entity, so callers assert
        // before dereferencing.
        EXPECT_EQ(lastError(), "(no error)") << expr;
        Entity* e = world->entityOf(v);
        EXPECT_NE(e, nullptr) << expr;
        return e;
    }
    static Value field(const Entity* e, const char* name) { return e->object->get(name); }
};

TEST_F(SpawnBuiltinsTest, SpawnMakesAnEntityOfTheClass) {
    Entity* origin = spawned("spawn(\"script_origin\")");
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->classname, "script_origin");
    EXPECT_TRUE(field(origin, "classname") == Value("script_origin"));
    EXPECT_TRUE(field(origin, "origin") == Value(Vec3{0, 0, 0}));
    EXPECT_TRUE(field(origin, "spawnflags") == Value(0));

    Entity* model = spawned("spawn(\"script_model\", (10, 0, 0), 1)");
    ASSERT_TRUE(model);
    EXPECT_TRUE(field(model, "origin") == Value(Vec3{10, 0, 0}));
    EXPECT_TRUE(field(model, "spawnflags") == Value(1));
    // Entity numbers grow with spawn order.
    EXPECT_GT(model->number, origin->number);

    // Copies whatever kind is given; undefined keeps the defaults.
    Entity* odd = spawned("spawn(5, \"here\", undefined)");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->classname, "5");
    EXPECT_TRUE(field(odd, "origin") == Value("here"));
    EXPECT_TRUE(field(odd, "spawnflags") == Value(0));

    // Weapon classes are plain entities until weapon items exist.
    Entity* item = spawned("spawn(\"WEAPON_mp44\")");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->classname, "WEAPON_mp44");
}

TEST_F(SpawnBuiltinsTest, TriggerRadiusNeedsItsCylinder) {
    // Integer radius and height arguments are stored as floats.
    Entity* trigger = spawned("spawn(\"trigger_radius\", (0, 0, 0), 0, 128, 64)");
    ASSERT_TRUE(trigger);
    EXPECT_TRUE(field(trigger, "radius") == Value(128.0f));
    EXPECT_TRUE(field(trigger, "radius").is<float>());
    EXPECT_TRUE(field(trigger, "height") == Value(64.0f));
    EXPECT_TRUE(field(trigger, "height").is<float>());

    const std::string usage = "USAGE: spawn( \"trigger_radius\", <origin>, <spawnflags>, <radius>, <height> )";
    // Pins the exact length of the usage text that errorOf must match.
    EXPECT_EQ(usage.size(), 76u);
    const size_t before = world->entities.size();
    EXPECT_EQ(errorOf("spawn(\"trigger_radius\", (1, 2, 3), 4, 128);"), usage);
    ASSERT_EQ(world->entities.size(), before + 1);  // the half-made entity stays
    const Entity* half = world->entities.back().get();
    EXPECT_EQ(half->classname, "trigger_radius");
    EXPECT_TRUE(field(half, "origin") == Value(Vec3{1, 2, 3}));
    EXPECT_TRUE(field(half, "spawnflags") == Value(4));
    // The error comes after origin and spawnflags are set but before radius and height.
    EXPECT_TRUE(field(half, "radius").isUndefined());
    EXPECT_TRUE(field(half, "height").isUndefined());

    EXPECT_EQ(errorOf("spawn(\"trigger_radius\", (0, 0, 0), 0, \"wide\", 64);"), "type string is not a float");
    // Another case of the name is no trigger_radius.
    EXPECT_EQ(errorOf("spawn(\"Trigger_Radius\");"), "(no error)");
}

TEST_F(SpawnBuiltinsTest, SpawnVehicle) {
    // The arguments are model, targetname and vehicle type, then an optional origin and angles;
    // the vehicle starts with health 0 and $takedamage 1.
    Entity* tank = spawned("spawnvehicle(\"xmodel/tank\", \"tank1\", \"panzer\")");
    ASSERT_TRUE(tank);
    EXPECT_EQ(tank->classname, "script_vehicle");
    EXPECT_TRUE(field(tank, "model") == Value("xmodel/tank"));
    EXPECT_TRUE(field(tank, "targetname") == Value("tank1"));
    EXPECT_TRUE(field(tank, "vehicletype") == Value("panzer"));
    EXPECT_TRUE(field(tank, "origin") == Value(Vec3{0, 0, 0}));
    EXPECT_TRUE(field(tank, "health") == Value(0));
    EXPECT_TRUE(field(tank, "$takedamage") == Value(1));

    Entity* placed = spawned("spawnvehicle(\"m\", undefined, \"t\", (1, 2, 3), (0, 90, 0))");
    ASSERT_TRUE(placed);
    // An undefined targetname leaves the field unset.
    EXPECT_TRUE(field(placed, "targetname").isUndefined());
    EXPECT_TRUE(field(placed, "origin") == Value(Vec3{1, 2, 3}));
    EXPECT_TRUE(field(placed, "angles") == Value(Vec3{0, 90, 0}));

    Entity* bare = spawned("spawnvehicle(\"m\", \"n\", \"t\", 5, \"x\")");
    ASSERT_TRUE(bare);
    // Non-vector origin and angles fall back to the zero vector.
    EXPECT_TRUE(field(bare, "origin") == Value(Vec3{0, 0, 0}));
    EXPECT_TRUE(field(bare, "angles") == Value(Vec3{0, 0, 0}));
}

class MapWeaponItemsTest : public tlm::test::LevelFixture {};

TEST_F(MapWeaponItemsTest, AWeaponItemNeedsADefinition) {
    // kar98k has a definition only for single player and mp44 only for multiplayer.
    folder.add("weapons/sp/kar98k", tlm::test::weaponFile({{"clipsize", "5"}}));
    folder.add("weapons/mp/mp44", tlm::test::weaponFile({{"clipsize", "30"}}));
    for (bool mp : {false, true}) {
        // weapon_ghost has no file, Weapon_kar98k fails the case-exact prefix and weapon_ names no
        // weapon, so none of these spawns in either mode.
        load({{{"classname", "weapon_kar98k"}, {"origin", "1 2 3"}, {"count", "2"}},
              {{"classname", "weapon_ghost"}},
              {{"classname", "weapon_mp44"}},
              {{"classname", "Weapon_kar98k"}},
              {{"classname", "weapon_"}},
              {{"classname", "script_origin"}}},
             mp)
            .spawnMapEntities();
        const Entity* kar = first("weapon_kar98k");
        const Entity* mp44 = first("weapon_mp44");
        EXPECT_EQ(first("weapon_ghost"), nullptr);
        EXPECT_EQ(first("Weapon_kar98k"), nullptr);
        EXPECT_EQ(first("weapon_"), nullptr);
        // mapEntityIndex counts every map entry, spawned or not, so script_origin keeps index 5.
        EXPECT_EQ(first("script_origin")->mapEntityIndex, 5);
        if (mp) {
            EXPECT_EQ(kar, nullptr);
            ASSERT_NE(mp44, nullptr);
            EXPECT_EQ(mp44->mapEntityIndex, 2);
        } else {
            EXPECT_EQ(mp44, nullptr);
            ASSERT_NE(kar, nullptr);
            EXPECT_EQ(kar->mapEntityIndex, 0);
            EXPECT_TRUE(kar->object->get("origin") == Value(Vec3{1, 2, 3}));
            // The keys of a weapon item become typed fields like those of any map entity.
            EXPECT_TRUE(kar->object->get("count") == Value(2));
        }
    }
}

}  // namespace spawn_builtins_test
