// What the combat code asks of vehicles: damage filters, the riding player's shield, the
// turret weapon as "damageweapon", bullets and their tracers, blast boxes, "isturretready",
// "setstablemissile" and compass markers.

#include "game/combat/bullets.hpp"
#include "game/combat/crosshair.hpp"
#include "game/combat/damage.hpp"
#include "game/combat/explosions.hpp"
#include "support/weapon_writer.hpp"
#include "vehicle_level_test.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::vehicleEntity;

namespace vehicle_combat_test {

class VehicleCombatTest : public tlm::test::VehicleLevelTest {
protected:
    // Adds a tank info that accepts grenade damage and names Flak_Gun as its turret weapon, an
    // artillery info with no turret, and a rifle-bullet weapon. Both vehicles start at 1000
    // health, so every accepted 10-point hit shows.
    void SetUp() override {
        folder.add("vehicles/armored", "VEHICLEFILE\\type\\tank\\grenadedamage\\1\\turretweapon\\Flak_Gun");
        folder.add("vehicles/gun", "VEHICLEFILE\\type\\artillery");
        folder.add("weapons/sp/flak", tlm::test::weaponFile({{"riflebullet", "1"}, {"enemyCrosshairRange", "1000"}}));
        loadLevel({vehicleEntity("armored", "xmodel/tank", "armored", "0 -300 0"),
                   vehicleEntity("gun", "xmodel/truck", "gun", "0 300 0"),
                   vehicleEntity("truck", "xmodel/truck", "truck", "500 0 0")});
        for (const char* name : {"armored", "gun"}) named(name).object->set("health", 1000);
    }
    int32_t health(Entity& e) const { return e.object->get("health").asInt(); }
    void hit(Entity& target, Entity* attacker, const char* mod, int32_t flags = 0) {
        // Always deals 10 damage along +x. Only the target, attacker, means of death and flags
        // vary.
        damage(*world, target, attacker, 10, {1, 0, 0}, {}, mod, "none", flags, nullptr);
    }
};

TEST_F(VehicleCombatTest, VehiclesIgnoreTheDamageTheirInfoRefuses) {
    Entity& armored = named("armored");
    state("armored");
    // The armored info sets no bulletdamage key, so rifle and melee hits leave health at 1000.
    // Grenade splash and explosive hits each take the full 10.
    hit(armored, nullptr, "MOD_RIFLE_BULLET");
    hit(armored, nullptr, "MOD_MELEE");
    EXPECT_EQ(health(armored), 1000);
    hit(armored, nullptr, "MOD_GRENADE_SPLASH");
    EXPECT_EQ(health(armored), 990);
    hit(armored, nullptr, "MOD_EXPLOSIVE");
    EXPECT_EQ(health(armored), 980);
}

TEST_F(VehicleCombatTest, APlayerRidingAVehicleIsShieldedButNotOnArtillery) {
    Entity& player = *world->player;
    player.object->set("health", 100);
    state("armored");
    state("gun");
    struct Case {
        const char* vehicle;
        uint32_t flags;
        int32_t taken;
    };
    // Only the first case is shielded: armored with move flags 0x20000 alone. Adding 0x80000,
    // clearing the flags, or riding the artillery "gun" lets all 10 through.
    const Case cases[] = {
        {"armored", 0x20000, 0}, {"armored", 0x20000 | 0x80000, 10}, {"armored", 0, 10}, {"gun", 0x20000, 10}};
    for (const Case& c : cases) {
        // Health is never reset between cases, so each case measures the drop from its own
        // starting value.
        player.vehicle = named(c.vehicle).number;
        world->localInput.playerMoveFlags = c.flags;
        const int32_t before = health(player);
        hit(player, nullptr, "MOD_RIFLE_BULLET");
        EXPECT_EQ(before - health(player), c.taken) << c.vehicle << " " << c.flags;
    }
}

TEST_F(VehicleCombatTest, AVehicleNamesItsTurretWeaponAsTheDamageWeapon) {
    Entity* actor = spawn("actor_test", {{"health", Value(100)}, {"origin", Value(Vec3{0, 0, 0})}});
    actor->isActor = true;
    state("armored");
    state("gun");
    hit(*actor, &named("armored"), "MOD_RIFLE_BULLET");
    // The info's turret weapon "Flak_Gun" comes back lowercased. The artillery has no turret
    // weapon and gives "none".
    EXPECT_EQ(actor->object->get("damageweapon").toString(), "flak_gun");
    hit(*actor, &named("gun"), "MOD_RIFLE_BULLET");
    EXPECT_EQ(actor->object->get("damageweapon").toString(), "none");
}

TEST_F(VehicleCombatTest, VehicleBulletsFireTheNamedWeaponWithoutATracer) {
    // A box that takes damage, in the way.
    Entity* box = spawn("script_brushmodel", {{"model", Value("*1")}, {"origin", Value(Vec3{200, -300, 0})},
                                              {"$takedamage", Value(1)}, {"health", Value(100)}});
    world->syncEntityClips();
    std::vector<std::string> mods;
    // Records argument 4 of every damage notify on the box. The expectations show it holds the
    // means of death.
    world->vm.notifyHook = [&](const tlm::script::ObjectPtr& o, const std::string& event, const std::vector<Value>& args) {
        if (o == box->object && event == "damage") mods.push_back(args.at(4).toString());
    };
    Entity& armored = named("armored");
    state("armored");
    for (const char* weapon : {"flak", ""})
        fireBullet(*world, armored, {0, -300, 20}, {400, -300, 20}, 5, &armored, weapon, 0, 1, nullptr);
    EXPECT_EQ(mods, (std::vector<std::string>{"MOD_RIFLE_BULLET", "MOD_PISTOL_BULLET"}));
    EXPECT_TRUE(world->outbox.tracerEvents.empty());

    // Any other shooter leaves a tracer.
    Entity* model = spawn("script_model", {{"origin", Value(Vec3{0, -300, 0})}});
    // The same shot from a script_model adds exactly one tracer event.
    fireBullet(*world, *model, {0, -300, 20}, {400, -300, 20}, 5, model, "", 0, 1, nullptr);
    EXPECT_EQ(world->outbox.tracerEvents.size(), 1u);
}

TEST_F(VehicleCombatTest, ABlastMeasuresAVehicleByItsCollisionMap) {
    Entity& truck = named("truck");
    Vec3 mins{}, maxs{};
    EXPECT_FALSE(brushAbsBounds(*world, truck, mins, maxs));  // no state yet: its model is no brush model
    state("truck");
    // Once it has a state, the truck at (500, 0, 0) is measured by its collision map: x 460..540,
    // y -20..20, z 0..30, within 0.2.
    ASSERT_TRUE(brushAbsBounds(*world, truck, mins, maxs));
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(mins[k], (Vec3{460, -20, 0})[k], 0.2f) << k;
        EXPECT_NEAR(maxs[k], (Vec3{540, 20, 30})[k], 0.2f) << k;
    }
}

TEST_F(VehicleCombatTest, TheCrosshairNamesAVehicleAndMarksAnEnemyOneForADriver) {
    // The player at (0, -500, 0) looks down along +y at the truck's collision box.
    named("armored").object->set("origin", Vec3{0, 600, 0});
    Entity& truck = named("truck");
    truck.object->set("origin", Vec3{0, -300, 0});
    VehicleState& s = state("truck");
    s.lookAtText = "Truck";
    s.lookAtText2 = "Allied";
    s.team = 1;
    Entity& player = *world->player;
    player.object->set("health", 100);
    player.object->set("$weapon", "FLAK");
    world->localInput.inputAngles = {14, 90, 0};
    // Syncing rebuilds the truck's clip at its new origin before the crosshair trace.
    world->syncEntityClips();
    struct Case {
        uint32_t moveFlags;
        const char* team;
        uint32_t flags;
    };
    // The name and subname come from the state in every case. The enemy flag is set only with move
    // flags 0x20000 while the player's team is "allies" and the truck's team is 1.
    for (const Case& c : {Case{0, "allies", 0}, Case{0x20000, "allies", kCrosshairEnemy}, Case{0x20000, "axis", 0}}) {
        world->localInput.playerMoveFlags = c.moveFlags;
        player.object->set("team", c.team);
        updateCrosshairTarget(*world);
        EXPECT_EQ(world->weapons.lookAtEntity, truck.number) << c.moveFlags << c.team;
        EXPECT_EQ(world->weapons.crosshairName, "Truck");
        EXPECT_EQ(world->weapons.crosshairSubName, "Allied");
        EXPECT_EQ(world->weapons.crosshairFlags, c.flags) << c.moveFlags << c.team;
    }
}

TEST_F(VehicleCombatTest, TurretReadinessNeedsADriver) {
    VehicleState& s = state("armored");
    world->vm.level->set("v", of(&named("armored")));
    // A vehicle with no owner is refused. A non-vehicle is refused with its own number, taken from
    // the last spawned entity.
    EXPECT_EQ(errorOf("level.v isturretready();"), "Must be called on a player controlled vehicle");
    EXPECT_EQ(errorOf("level.p = spawn(\"script_model\", (0, 0, 0)); level.p isturretready();"),
              "entity " + std::to_string(world->entities.back()->number) + " is not a script_vehicle");
    // Once the player owns the vehicle, a pending fireTime of 50 reads as not ready and 0 reads as
    // ready.
    s.owner = world->player->number;
    s.fireTime = 50;
    EXPECT_EQ(eval("level.v isturretready()").asInt(), 0);
    s.fireTime = 0;
    EXPECT_EQ(eval("level.v isturretready()").asInt(), 1);

    run("level.v setstablemissile(1);");
    EXPECT_EQ(lastError(), "(no error)");
}

TEST_F(VehicleCombatTest, VehiclesOnTheCompassGiveMarkers) {
    state("armored").onCompass = true;
    state("gun");
    named("armored").object->set("angles", Vec3{0, 30, 0});
    // "gun" has a state but is not on the compass, so only armored gives a marker. The marker
    // carries armored's origin and its yaw from angles[1], with pingUntil 0.
    const std::vector<CompassMarker> markers = compassVehicles(*world);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].origin, (Vec3{0, -300, 0}));
    EXPECT_EQ(markers[0].yaw, 30.0f);
    EXPECT_EQ(markers[0].pingUntil, 0);
}

}  // namespace vehicle_combat_test
