// The player's use of vehicles from the world's use step, a killed vehicle's driver, the
// debug run-over and rocket, and a level that lets the player drive and fire a vehicle.

#include "game/combat/combat_state.hpp"
#include "game/combat/crosshair.hpp"
#include "game/combat/debug_commands.hpp"
#include "game/move/buttons.hpp"
#include "game/vehicles/vehicle_pose.hpp"
#include "game/vehicles/vehicle_riders.hpp"
#include "game/weapons/use_targets.hpp"
#include "vehicle_script_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::vehicleEntity;

namespace vehicle_use_test {

class VehicleUseTest : public tlm::test::VehicleScriptTest {
protected:
    // The jeep's file is added before loadLevel so the entity can resolve its type. Storing its
    // value in level.jeep lets level scripts reach it.
    void SetUp() override {
        VehicleScriptTest::SetUp();
        folder.add("vehicles/jeep", "VEHICLEFILE\\type\\4 wheel\\maxspeed\\30\\accel\\10\\rotrate\\90\\rotaccel\\90"
                                    "\\turretweapon\\tank_mg\\collisiondamage\\100\\collisionspeed\\10");
        // The jeep's collision box is centred 109.7 units from the player's eye, ahead of him.
        loadLevel({vehicleEntity("jeep", "xmodel/truck", "jeep", "100 -500 0")});
        world->localInput.inputAngles = {0, 0, 0};
        player().object->set("health", 100);
        player().object->set("origin", Vec3{0, -500, 0});
        named("jeep").object->set("health", 500);
        world->vm.level->set("jeep", vehicleValue("jeep"));
    }
    Entity& player() { return *world->player; }
    // One frame with the buttons held.
    void frameHolding(uint32_t buttons) {
        world->localInput.heldButtons = buttons;
        frame();
        world->localInput.heldButtons = 0;
    }
};

TEST_F(VehicleUseTest, AVehicleIsAUseTargetWithin128UnitsWhenUsableAndStill) {
    struct Case {
        const char* what;
        float x;
        bool usable;
        float speed;
        Value health;
        bool found;
    };
    // With the box centre 109.7 from the eye at x 100, the sideways offset is about 45. At x 125
    // the distance is sqrt(125² + 45²), about 132.9, beyond 128. A speed of 1.5 rules the jeep out
    // while -1 does not, and undefined or 0.5 health rules it out too.
    const Case cases[] = {
        {"in reach", 100, true, 0, Value(500), true},     {"beyond 128", 125, true, 0, Value(500), false},
        {"not usable", 100, false, 0, Value(500), false}, {"moving", 100, true, 1.5f, Value(500), false},
        {"creeping", 100, true, -1, Value(500), true},    {"no health", 100, true, 0, Value(), false},
        {"dying", 100, true, 0, Value(0.5f), false},
    };
    Entity& jeep = named("jeep");
    VehicleState& s = state("jeep");
    for (const Case& c : cases) {
        jeep.object->set("origin", Vec3{c.x, -500, 0});
        s.usable = c.usable;
        s.speed = c.speed;
        jeep.object->set("health", c.health);
        findPlayerUseEntity(*world);
        // A found jeep becomes the use entity with hint kind 2 and the tank text. Otherwise the
        // use entity is -1.
        EXPECT_EQ(world->weapons.useEntity, c.found ? jeep.number : -1) << c.what;
        if (c.found) {
            EXPECT_EQ(world->weapons.useHint.kind, 2) << c.what;
            EXPECT_EQ(world->weapons.useHint.text, "PLATFORM_USE_TANK") << c.what;
        }
    }
    // A rider sees no candidates.
    s.usable = true;
    jeep.object->set("origin", Vec3{100, -500, 0});
    jeep.object->set("health", 500);
    // Any owner other than -1 marks the jeep as ridden.
    s.owner = 7;
    findPlayerUseEntity(*world);
    EXPECT_EQ(world->weapons.useEntity, -1) << "somebody rides it";
}

TEST_F(VehicleUseTest, TheScanMeasuresAVehicleByItsUseBounds) {
    state("jeep").usable = true;
    const std::vector<UseCandidate> found = scanUsables(*world, {0, -500, 60}, {1, 0, 0});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].entity, &named("jeep"));
    // The score is the distance to the box centre, sqrt(100² + 45²) ≈ 109.66, plus 72 times one
    // minus the cosine off the view, 100/109.66. That gives about 109.66 + 6.34 ≈ 116.0.
    EXPECT_NEAR(found[0].score, std::sqrt(100.0f * 100.0f + 45.0f * 45.0f) + 72.0f * (1.0f - 100.0f / 109.66f), 0.05f);
    state("jeep").usable = false;
    EXPECT_TRUE(scanUsables(*world, {0, -500, 60}, {1, 0, 0}).empty());
}

TEST_F(VehicleUseTest, AKilledVehicleLetsItsDriverOut) {
    named("jeep").object->set("$takedamage", 1);
    useVehicle(*world, named("jeep"), player());
    ASSERT_EQ(player().vehicle, named("jeep").number);
    // 100 damage on 500 health leaves the jeep alive. 1000 kills it, which clears both the
    // player's vehicle and the jeep's owner.
    debugDamage(*world, named("jeep"), 100);
    EXPECT_EQ(player().vehicle, named("jeep").number) << "still alive";
    debugDamage(*world, named("jeep"), 1000);
    EXPECT_EQ(player().vehicle, -1);
    EXPECT_EQ(named("jeep").vehicleState->owner, -1);
}

TEST_F(VehicleUseTest, TheCrosshairMarksAnEnemyVehicleWithinTheWeaponsRange) {
    // Off a turret the player's own weapon decides, by its lower-cased name.
    Entity& jeep = named("jeep");
    jeep.object->set("origin", Vec3{0, -300, 0});
    VehicleState& s = state("jeep");
    // Team 1 against an allies player makes the jeep an enemy.
    s.team = 1;
    player().object->set("team", "allies");
    // The jeep was just moved, so its clip is synced before the crosshair trace.
    world->syncEntityClips();
    world->localInput.playerMoveFlags = 0x20000;
    world->localInput.inputAngles = {14, 90, 0};  // down at the middle of its box
    struct Case {
        const char* weapon;
        uint32_t flags;
    };
    folder.add("weapons/sp/longsight", tlm::test::weaponFile({{"enemyCrosshairRange", "1000"}}));
    // "LongSight" finds weapons/sp/longsight, whose range of 1000 sets the enemy flag. "tank_mg"
    // gives no flags, though the jeep is still the look-at entity in both cases.
    for (const Case& c : {Case{"LongSight", kCrosshairEnemy}, Case{"tank_mg", 0u}}) {
        player().object->set("$weapon", c.weapon);
        updateCrosshairTarget(*world);
        EXPECT_EQ(world->weapons.lookAtEntity, jeep.number) << c.weapon;
        EXPECT_EQ(world->weapons.crosshairFlags, c.flags) << c.weapon;
    }
}

TEST_F(VehicleUseTest, DebugRunOverAndRocket) {
    Entity* dummy = spawn("info_dummy", {{"origin", Value(Vec3{500, 500, 0})}, {"health", Value(100)},
                                         {"$takedamage", Value(1)}});
    VehicleState& s = state("jeep");
    // The touch damages the dummy but leaves the jeep where it was, with zero velocity and zero
    // free speed.
    debugVehicleTouch(*world, named("jeep"), *dummy);
    EXPECT_LT(dummy->object->get("health").asInt(), 100) << "run over at 400 units per second";
    EXPECT_EQ(named("jeep").object->get("origin").asVector(), (Vec3{100, -500, 0}));
    EXPECT_EQ(s.velocity, (Vec3{}));
    EXPECT_EQ(s.freeSpeed, 0.0f);

    Entity* unarmed = spawn("script_vehicle", {{"vehicletype", Value("truck")}});
    state("jeep");
    vehicleState(*world, of(unarmed));
    // A truck without a turret weapon launches nothing. The jeep launches one tank_mg rocket that
    // it owns, starting at (200, 500, 40).
    debugVehicleRocket(*world, *unarmed, *dummy);
    EXPECT_TRUE(world->combat.rocketList.empty()) << "no turret weapon";
    debugVehicleRocket(*world, named("jeep"), *dummy);
    ASSERT_EQ(world->combat.rocketList.size(), 1u);
    const RocketState& r = world->combat.rockets.at(world->combat.rocketList[0]);
    EXPECT_EQ(r.motionBase, (Vec3{200, 500, 40}));
    EXPECT_EQ(r.weapon, "tank_mg");
    EXPECT_EQ(r.owner, named("jeep").number);
}

TEST_F(VehicleUseTest, APlayerDrivesAndFiresAVehicleALevelScriptOffers) {
    recordSounds();
    // The script makes the jeep usable and then answers every turret_fire with fireturret, so each
    // notify becomes a shot.
    run("level.jeep makevehicleusable();\n"
        "for (;;) { level.jeep waittill(\"turret_fire\"); level.jeep fireturret(); }");
    for (int i = 0; i < 12; ++i) frame();  // the use search starts after half a second
    ASSERT_EQ(world->weapons.useEntity, named("jeep").number);
    frameHolding(kButtonActivate);
    ASSERT_EQ(player().vehicle, named("jeep").number);
    EXPECT_EQ(world->localInput.playerMoveFlags & 0xE0000u, 0x60000u);

    // Forward for a second.
    const float startX = field("jeep", "origin")[0];
    world->localInput.inputMove = {127, 0};
    // Twenty frames at full forward input must carry the jeep more than 20 units along x.
    for (int i = 0; i < 20; ++i) frame();
    world->localInput.inputMove = {0, 0};
    EXPECT_GT(field("jeep", "origin")[0], startX + 20.0f);

    // Fire held for half a second: "turret_fire" as often as the fire time allows.
    world->outbox.fxEvents.clear();
    for (int i = 0; i < 10; ++i) frameHolding(kButtonAttack);
    const auto shots = std::count_if(world->outbox.fxEvents.begin(), world->outbox.fxEvents.end(),
                                     [](const FxEvent& fx) { return fx.name == "fx/mg_flash" && fx.tag == "tag_flash"; });
    // Ten frames held give two or three tag_flash muzzle flashes, as the fire time allows.
    EXPECT_GE(shots, 2);
    EXPECT_LE(shots, 3);
    EXPECT_EQ(lastError(), "(no error)");

    // Use again: out at "tag_detach", where it is when the use step runs.
    bool found = false;
    // The exit tag is read before the activate frame, since the player is put where the tag is
    // when the use step runs.
    const Vec3 exit = vehicleTagPosition(*world, named("jeep"), "tag_detach", found);
    ASSERT_TRUE(found);
    frameHolding(kButtonActivate);
    EXPECT_EQ(player().vehicle, -1);
    EXPECT_EQ(world->localInput.playerMoveFlags & 0xE0000u, 0u);
    const Vec3 at = player().object->get("origin").asVector();
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(at[k], exit[k], 0.01f) << k;
}

}  // namespace vehicle_use_test
