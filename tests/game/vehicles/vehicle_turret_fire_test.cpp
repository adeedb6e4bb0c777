/*
 * Exercises the turret script calls on a level of nine vehicles with differing weapons and tags.
 * It covers the health and setup errors, setting and clearing a target, and fireturret's rockets,
 * bullets, muzzle flashes, sounds, recoil and fire time. Each vehicle is stored on level under its
 * own name so scripts can call level.<name>. Rockets are read back from the combat state's rocket
 * list in firing order, so tests pass the list size taken before a call to see only that call's
 * shots. Sounds come from the recorded log and flashes from the outbox's fx events.
 */
#include "game/vehicles/vehicle_turret_fire.hpp"

#include "game/combat/combat_state.hpp"
#include "game/vehicles/vehicle_pose.hpp"
#include "vehicle_script_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::vehicleEntity;

namespace vehicle_turret_fire_test {

class VehicleTurretFireTest : public tlm::test::VehicleScriptTest {
protected:
    void SetUp() override {
        VehicleScriptTest::SetUp();
        loadLevel({vehicleEntity("mg", "xmodel/truck", "gunner", "0 -300 0"),
                   vehicleEntity("cannon", "xmodel/truck", "launcher", "0 300 0"),
                   vehicleEntity("quad", "xmodel/quad", "quad", "300 300 0"),
                   vehicleEntity("quadnoflash", "xmodel/quadnoflash", "quad", "600 300 0"),
                   vehicleEntity("quiet", "xmodel/truck", "quiet", "-300 300 0"),
                   vehicleEntity("unarmed", "xmodel/truck", "truck", "-300 -300 0"),
                   vehicleEntity("knife", "xmodel/truck", "melee", "-600 -300 0"),
                   vehicleEntity("nobarrel", "xmodel/seat", "launcher", "-600 300 0"),
                   vehicleEntity("noflash", "xmodel/halftrack", "launcher", "600 -300 0")});
        for (const char* name : {"mg", "cannon", "quad", "quadnoflash", "quiet", "unarmed", "knife", "nobarrel",
                                 "noflash"}) {
            // Health 100 is needed first: the target calls and fireturret fail without health.
            named(name).object->set("health", 100);
            world->vm.level->set(name, vehicleValue(name));
        }
        recordSounds();
    }
    // The rockets fired since `from`, by where they start and where they head.
    struct Shot {
        Vec3 start;
        Vec3 direction;
    };
    // Looks rockets up with at(), so a listed id missing from the rocket map throws
    // std::out_of_range.
    std::vector<Shot> rockets(size_t from = 0) const {
        std::vector<Shot> out;
        for (size_t i = from; i < world->combat.rocketList.size(); ++i) {
            const RocketState& r = world->combat.rockets.at(world->combat.rocketList[i]);
            out.push_back({r.motionBase, normalized(r.motionDelta)});
        }
        return out;
    }
    Vec3 tag(const std::string& vehicle, const char* name) {
        bool found = false;
        const Vec3 at = vehicleTagPosition(*world, named(vehicle), name, found);
        // A missing tag is recorded as a test failure rather than stopping the test.
        EXPECT_TRUE(found) << name;
        return at;
    }
};

TEST_F(VehicleTurretFireTest, Errors) {
    named("quiet").object->set("health", 0);
    // A string health counts as no health, just as 0 does.
    named("knife").object->set("health", Value("lots"));
    expectErrors({
        {"level.quiet setturrettargetvec((0, 0, 0));", {}, "Vehicle must have health to control the turret"},
        {"level.quiet setturrettargetent(level.mg);", {}, "Vehicle must have health to control the turret"},
        {"level.quiet fireturret();", {}, "Vehicle must have health to control the turret"},
        {"level.knife fireturret();", {}, "Vehicle must have health to control the turret"},
        {"level.mg setturrettargetent(5);", {}, "not an entity"},
        {"level.unarmed fireturret();", {}, "No weapon specified for [xmodel/truck]"},
        {"level.nobarrel fireturret();", {}, "No tag_barrel for [xmodel/seat]"},
        {"level.noflash fireturret();", {}, "No tag_flash for [xmodel/halftrack]"},
    });
    // With health back, the knife passes the health check and fails on its melee weapon instead.
    named("knife").object->set("health", 100);
    EXPECT_EQ(errorOf("level.knife fireturret();"), "Vehicles only support bullet and projectile weapons");
    // None of the failing calls fires a rocket.
    EXPECT_TRUE(rockets().empty());
}

TEST_F(VehicleTurretFireTest, TargetsAreSetAndClearedEvenWithoutHealth) {
    VehicleState& s = state("mg");
    run("level.mg setturrettargetent(level.cannon, \"abc\");");
    EXPECT_TRUE(s.turretTargetActive);
    EXPECT_EQ(s.turretTargetEntity, named("cannon").object);
    EXPECT_EQ(s.turretTargetOffset, (Vec3{})) << "a non-vector offset is none";
    run("level.mg setturrettargetent(level.cannon, (1, 2, 3));");
    EXPECT_EQ(s.turretTargetOffset, (Vec3{1, 2, 3}));
    // Targeting a point drops the entity target and its offset.
    run("level.mg setturrettargetvec((5, 6, 7));");
    EXPECT_EQ(s.turretTargetEntity, nullptr);
    EXPECT_EQ(s.turretTargetPoint, (Vec3{5, 6, 7}));
    EXPECT_EQ(s.turretTargetOffset, (Vec3{}));
    named("mg").object->set("health", 0);
    // clearturrettarget needs no health: at 0 it still runs without error and zeroes the point.
    run("level.mg clearturrettarget();");
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_FALSE(s.turretTargetActive);
    EXPECT_EQ(s.turretTargetPoint, (Vec3{}));
}

TEST_F(VehicleTurretFireTest, ACannonFiresARocketFromItsMuzzleWithFlashSoundAndRecoil) {
    VehicleState& s = state("cannon");
    // The muzzle is read before firing so the rocket start and the flash origin can be compared
    // with it.
    const Vec3 muzzle = tag("cannon", "tag_flash");
    run("level.cannon fireturret();");
    ASSERT_EQ(lastError(), "(no error)");
    const std::vector<Shot> shots = rockets();
    ASSERT_EQ(shots.size(), 1u);
    expectNear(shots[0].start, muzzle, "start");
    expectNear(shots[0].direction, {1, 0, 0}, "direction");
    EXPECT_EQ(world->combat.rockets.at(world->combat.rocketList[0]).weapon, "tank_cannon");
    // Firing sets recoil with jolt amount 1 and fire time 66 from the cannon's info.
    EXPECT_EQ(s.joltAmount, 1.0f);
    EXPECT_EQ(s.fireTime, 66);
    EXPECT_EQ(takeSounds(), (std::vector<std::string>{"play cannon_fire"}));
    ASSERT_EQ(world->outbox.fxEvents.size(), 1u);
    const FxEvent& fx = world->outbox.fxEvents[0];
    EXPECT_EQ(fx.name, "fx/cannon_flash");
    EXPECT_EQ(fx.tag, "tag_flash");
    EXPECT_EQ(fx.entity, named("cannon").number);
    expectNear(fx.origin, muzzle, "flash");
    expectNear(fx.direction, {1, 0, 0}, "flash direction");

    // Fire time is no gate for a script.
    run("level.cannon fireturret();");
    EXPECT_EQ(rockets().size(), 2u);
}

TEST_F(VehicleTurretFireTest, ABlockedMuzzleFiresFromOneBarrelLengthBack) {
    state("cannon").muzzleBlocked = true;
    const float barrelLength = length(sub(tag("cannon", "tag_flash"), tag("cannon", "tag_barrel")));
    run("level.cannon fireturret();");
    ASSERT_EQ(rockets().size(), 1u);
    // A blocked muzzle moves the start one barrel length, the tag_barrel to tag_flash distance,
    // back along the firing direction +x.
    expectNear(rockets()[0].start, sub(tag("cannon", "tag_flash"), Vec3{barrelLength, 0, 0}), "start");
}

TEST_F(VehicleTurretFireTest, ADriversAimLeansTheShotByAtMostTenDegrees) {
    struct Case {
        float aimYaw;
        float aimPitch;
        float yaw;
        float pitch;
    };
    // Pitch is positive downwards.
    const Case cases[] = {{30, 0, 10, 0}, {-5, 0, 355, 0}, {0, 30, 0, 10}, {0, -4, 0, 356}, {45, -45, 10, 350}};
    VehicleState& s = state("cannon");
    s.owner = world->player->number;
    const Vec3 muzzle = tag("cannon", "tag_flash");
    for (const Case& c : cases) {
        // The aim point lies 1000 units out from the muzzle along the aim angles. The shot's yaw
        // and pitch each stay within 10 degrees of straight ahead and come back in 0–360, so -5
        // reads 355 and a clamped -10 reads 350.
        s.aimPoint = add(muzzle, scale(anglesAxis({c.aimPitch, c.aimYaw, 0})[0], 1000.0f));
        const size_t before = world->combat.rocketList.size();
        run("level.cannon fireturret();");
        ASSERT_EQ(rockets(before).size(), 1u);
        const Vec3 angles = vectorToAngles(rockets(before)[0].direction);
        EXPECT_NEAR(angles[1], c.yaw, 0.01f) << c.aimYaw << " " << c.aimPitch;
        EXPECT_NEAR(angles[0], c.pitch, 0.01f) << c.aimYaw << " " << c.aimPitch;
    }
}

TEST_F(VehicleTurretFireTest, AQuadBarrelAlternatesItsPairsAndNeverLeans) {
    VehicleState& s = state("quad");
    s.owner = world->player->number;
    // The aim point lies far off the vehicle's +x heading, yet every quad shot still flies along
    // +x.
    s.aimPoint = {300, 1300, 50};
    const std::vector<const char*> order = {"tag_flash", "tag_flash_11", "tag_flash_2", "tag_flash_22"};
    for (int call = 0; call < 2; ++call) {
        const size_t before = world->combat.rocketList.size();
        world->outbox.fxEvents.clear();
        run("level.quad fireturret();");
        const std::vector<Shot> shots = rockets(before);
        ASSERT_EQ(shots.size(), 2u);
        ASSERT_EQ(world->outbox.fxEvents.size(), 2u);
        for (size_t b = 0; b < 2; ++b) {
            // Each call fires one pair and flips the toggle: call 0 uses tag_flash and
            // tag_flash_11, call 1 uses tag_flash_2 and tag_flash_22.
            const char* muzzle = order[2 * static_cast<size_t>(call) + b];
            expectNear(shots[b].start, tag("quad", muzzle), muzzle);
            expectNear(shots[b].direction, {1, 0, 0}, muzzle);
            EXPECT_EQ(world->outbox.fxEvents[b].tag, muzzle);
        }
        EXPECT_EQ(takeSounds(), (std::vector<std::string>{"play cannon_fire", "play cannon_fire"}));
    }
    // Two calls flip the toggle twice, back to false.
    EXPECT_FALSE(s.quadToggle);
}

TEST_F(VehicleTurretFireTest, WithoutTagFlashTheShotFollowsTheVehicleAngles) {
    VehicleState& s = state("quadnoflash");
    named("quadnoflash").object->set("angles", Vec3{-10, 90, 25});
    // The first pair needs "tag_flash" as a muzzle.
    EXPECT_EQ(errorOf("level.quadnoflash fireturret();"), "No tag_flash for [xmodel/quadnoflash]");
    // The failed call leaves the toggle unflipped.
    EXPECT_FALSE(s.quadToggle);
    // Starting on the second pair keeps clear of the missing tag_flash. Both shots then follow the
    // vehicle's pitch -10 (350) and yaw 90 but drop its roll of 25.
    s.quadToggle = true;
    const size_t before = world->combat.rocketList.size();
    run("level.quadnoflash fireturret();");
    ASSERT_EQ(rockets(before).size(), 2u);
    for (const Shot& shot : rockets(before)) expectNear(vectorToAngles(shot.direction), {350, 90, 0}, "no roll");
}

TEST_F(VehicleTurretFireTest, AMachineGunFiresABulletAndSetsItsFireTime) {
    // A box that takes damage, 200 units ahead of the muzzle.
    Entity* box = spawn("script_brushmodel", {{"model", Value("*1")}, {"origin", Value(Vec3{260, -300, 35})},
                                              {"$takedamage", Value(1)}, {"health", Value(100)}});
    // The clips are synced after the spawn so the bullet can hit the new box.
    world->syncEntityClips();
    run("level.mg fireturret();");
    ASSERT_EQ(lastError(), "(no error)");
    // The hit takes 40 of the box's 100 health, and the machine gun's info sets fire time 150.
    EXPECT_EQ(box->object->get("health").asInt(), 60);
    EXPECT_EQ(state("mg").fireTime, 150);
    // A bullet weapon fires no rocket and sends no tracer event.
    EXPECT_TRUE(rockets().empty());
    EXPECT_TRUE(world->outbox.tracerEvents.empty());
    const std::vector<std::string> log = takeSounds();
    EXPECT_EQ(std::count(log.begin(), log.end(), "play mg_fire"), 1) << "the shot's fire sound plays once";
}

TEST_F(VehicleTurretFireTest, EmptyFlashAndSoundKeysGiveNeither) {
    VehicleState& s = state("quiet");
    // The preset fire time shows the call leaves it alone when the info has no fire time key.
    s.fireTime = 77;
    run("level.quiet fireturret();");
    ASSERT_EQ(lastError(), "(no error)");
    // The quiet info's flash and sound keys are empty, so no play line is logged and no flash goes
    // on tag_flash.
    for (const std::string& line : takeSounds()) EXPECT_EQ(line.find("play"), std::string::npos) << line;
    for (const FxEvent& fx : world->outbox.fxEvents) EXPECT_NE(fx.tag, "tag_flash") << fx.name;
    EXPECT_EQ(s.fireTime, 77) << "no fire time key";
}

}  // namespace vehicle_turret_fire_test
