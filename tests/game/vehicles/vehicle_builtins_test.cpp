/*
 * Drives vehicle script builtins through the VehicleScriptTest helpers: run executes script text,
 * eval returns a value, errorOf and expectErrors capture error text, and state(name) gives the
 * VehicleState behind a vehicle. The level holds a tank, a truck and a boat plus path nodes, all
 * reachable from scripts as level fields. The checks cover argument errors, mph conversion, path
 * attachment and switch nodes, flags, texts and teams, jolts, wheel surfaces, and placement from
 * animation root motion. They also cover useby, and what freevehicle leaves behind as a corpse
 * pose.
 */
#include "game/vehicles/vehicle_builtins.hpp"

#include "game/vehicles/vehicle_pose.hpp"
#include "game/world/object_keys.hpp"
#include "support/xanim_writer.hpp"
#include "vehicle_script_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::vehicleEntity;

namespace vehicle_builtins_test {

class VehicleBuiltinsTest : public tlm::test::VehicleScriptTest {
protected:
    // Vehicles and nodes a and c are stored as level fields under their names, so scripts reach
    // them as level.tank or level.node_a. node() gives an index into world->vehicles.nodes.
    void SetUp() override {
        VehicleScriptTest::SetUp();
        loadLevel({vehicleEntity("tank", "xmodel/tank", "tank", "0 -300 0"),
                   vehicleEntity("truck", "xmodel/truck", "truck", "300 -300 0"),
                   vehicleEntity("boat", "xmodel/truck", "boat", "-300 -300 0")});
        for (const char* name : {"tank", "truck", "boat"}) world->vm.level->set(name, vehicleValue(name));
        world->vm.level->set("node_a", Value(world->vehicles.nodes[static_cast<size_t>(node("a"))].object));
        world->vm.level->set("node_c", Value(world->vehicles.nodes[static_cast<size_t>(node("c"))].object));
    }
    // Animation references in level fields of their names.
    void anims(const std::vector<std::string>& names) {
        // Only references are made, so a name here needs no file; the "missing" animation relies
        // on that.
        for (const std::string& n : names) world->vm.level->set(n, Value(tlm::script::AnimRef{n}));
    }
};

// Each entry is a script, the value bound to self (empty for none) and the exact error text. The
// boat reports having no wheels even for the unknown name "nowhere", so the wheel check comes
// before the name lookup. The capitalised "Axis" is rejected.
TEST_F(VehicleBuiltinsTest, EveryErrorText) {
    Entity* trigger = spawn("trigger_multiple");
    world->vm.level->set("trigger", of(trigger));
    expectErrors({
        {"getstartorigin((0, 0, 0), (0, 0, 0), \"walk\");", {}, "type is not an animation"},
        {"getcycleoriginoffset((0, 0, 0), 5);", {}, "type is not an animation"},
        {"getstartangles((0, 0, 0), (0, 0, 0));", {}, "type is not an animation"},
        {"level.tank useby(5);", {}, "not an entity"},
        {"self useby(level.tank);", Value(5), "not an entity"},
        {"level.tank attachpath(level.trigger);", {}, "Not a vehicle node"},
        {"level.tank setswitchnode(level.node_a, level.tank);", {}, "Not a vehicle node"},
        {"level.tank setwaitnode(5);", {}, "Not a vehicle node"},
        {"level.tank startpath();", {}, "Can't start path on a vehicle that hasn't been attached"},
        {"level.tank setwaitspeed(-1);", {}, "Cannot have a negative wait speed on a vehicle"},
        {"level.tank joltbody((0, 0, 0), 1, 1.5);", {}, "Speed fraction must be between 0 and 1"},
        {"level.tank joltbody((0, 0, 0), 1, -0.5);", {}, "Speed fraction must be between 0 and 1"},
        {"level.tank joltbody((0, 0, 0), 1, 0.5, -2);", {}, "Deceleration can't be negative"},
        {"level.tank setspeed(-5, 2);", {}, "Cannot set negative speed on vehicle"},
        {"level.tank setspeed(5, -2);", {}, "Cannot set negative acceleration on vehicle"},
        {"level.tank resumespeed(-1);", {}, "Cannot set negative acceleration on vehicle"},
        {"level.tank setvehicleteam(\"Axis\");", {}, "setVehicleTeam: invalid team used must be 'axis', 'allies', or 'none'"},
        {"level.boat getwheelsurface(\"front_left\");", {}, "Vehicle type [boat] has no wheels"},
        {"level.boat getwheelsurface(\"nowhere\");", {}, "Vehicle type [boat] has no wheels"},
        {"level.truck getwheelsurface(\"middle_left\");", {}, "Vehicle has no middle wheels"},
        {"level.tank getwheelsurface(\"front\");", {}, "unknown wheel front"},
    });
    // A non-vehicle entity is named by its number in the error.
    EXPECT_EQ(errorOf("level.trigger getspeed();"), "entity " + std::to_string(trigger->number) + " is not a script_vehicle");
}

// NaN and infinity fail with the same texts as negative values. The rejected calls leave speed
// mode, target speed, acceleration, wait speed and jolt as they were.
TEST_F(VehicleBuiltinsTest, NonFiniteSpeedsFailLikeNegativeOnes) {
    // A number too large for a float is infinite; infinity minus infinity is NaN.
    world->vm.level->set("inf", Value(INFINITY));
    world->vm.level->set("nan", Value(NAN));
    const VehicleState before = state("tank");
    expectErrors({
        {"level.tank setspeed(level.nan, 2);", {}, "Cannot set negative speed on vehicle"},
        {"level.tank setspeed(level.inf, 2);", {}, "Cannot set negative speed on vehicle"},
        {"level.tank setspeed(5, level.nan);", {}, "Cannot set negative acceleration on vehicle"},
        {"level.tank setwaitspeed(level.nan);", {}, "Cannot have a negative wait speed on a vehicle"},
        {"level.tank resumespeed(level.nan);", {}, "Cannot set negative acceleration on vehicle"},
        {"level.tank joltbody((0, 0, 0), 1, level.nan);", {}, "Speed fraction must be between 0 and 1"},
        {"level.tank joltbody((0, 0, 0), 1, 0, level.nan);", {}, "Deceleration can't be negative"},
    });
    const VehicleState& s = state("tank");
    EXPECT_EQ(s.speedMode, before.speedMode);
    EXPECT_EQ(s.targetSpeed, before.targetSpeed);
    EXPECT_EQ(s.accel, before.accel);
    EXPECT_EQ(s.waitSpeed, before.waitSpeed);
    EXPECT_EQ(s.joltAmount, 0.0f);
}

// Speeds given in mph are stored at 17.6 units per second each: 10 gives 176, acceleration 2 gives
// 35.2, wait speed 5 gives 88, and resume acceleration 1 gives 17.6. getspeedmph divides back: 176
// / 17.6 = 10. setspeed sets speedMode 1 and resumespeed sets 2.
TEST_F(VehicleBuiltinsTest, ARejectedSpeedChangesNothingAndAGoodOneConvertsMph) {
    VehicleState& s = state("tank");
    run("level.tank setspeed(-5, 2);");
    EXPECT_EQ(s.speedMode, 0);
    EXPECT_EQ(s.targetSpeed, 0.0f);
    EXPECT_EQ(s.accel, 0.0f);
    run("level.tank setspeed(10, 2); level.tank setwaitspeed(5);");
    EXPECT_EQ(s.speedMode, 1);
    EXPECT_FLOAT_EQ(s.targetSpeed, 176.0f);
    EXPECT_FLOAT_EQ(s.accel, 35.2f);
    EXPECT_FLOAT_EQ(s.waitSpeed, 88.0f);
    run("level.tank resumespeed(1);");
    EXPECT_EQ(s.speedMode, 2);
    EXPECT_FLOAT_EQ(s.accel, 17.6f);
    s.speed = 176.0f;
    EXPECT_FLOAT_EQ(eval("level.tank getspeed()").asFloat(), 176.0f);
    EXPECT_NEAR(eval("level.tank getspeedmph()").asFloat(), 10.0f, 1e-4f);
}

// Attaching puts pathPos on node a at (0, 500, 50) with a path speed of 176. It moves the entity's
// x and y there but drops it below 50 onto the floor, and leaves onPath false. Only startpath sets
// onPath, with speedMode 0.
TEST_F(VehicleBuiltinsTest, StartPathNeedsAnAttachAndAttachSetsTheVehicleDownAtTheNode) {
    VehicleState& s = state("tank");
    EXPECT_EQ(errorOf("level.tank startpath();"), "Can't start path on a vehicle that hasn't been attached");
    EXPECT_FALSE(s.onPath);
    run("level.tank attachpath(level.node_a);");
    EXPECT_EQ(s.pathPos.node, node("a"));
    EXPECT_FALSE(s.onPath) << "attaching does not start";
    EXPECT_FLOAT_EQ(s.pathPos.speed, 176.0f);
    EXPECT_EQ(s.pathPos.origin, (Vec3{0, 500, 50}));
    const Vec3 origin = field("tank", "origin");
    EXPECT_EQ(origin[0], 0.0f);
    EXPECT_EQ(origin[1], 500.0f);
    EXPECT_LT(origin[2], 50.0f) << "set down on the floor";
    run("level.tank startpath();");
    EXPECT_TRUE(s.onPath);
    EXPECT_EQ(s.speedMode, 0);
}

// Switching at a toward c makes the switch segment run 200 units along +x, while savedNode keeps
// a's own next node b. A switch from a node to itself gives a zero direction and length.
TEST_F(VehicleBuiltinsTest, ASwitchNodeLeadsFromTheFirstNodeToTheSecond) {
    VehicleState& s = state("tank");
    run("level.tank setswitchnode(level.node_a, level.node_c); level.tank setwaitnode(level.node_c);");
    EXPECT_TRUE(s.pathPos.switchActive);
    EXPECT_EQ(s.pathPos.switchNode.next, node("c"));
    EXPECT_EQ(s.pathPos.switchNode.dirToNext, (Vec3{1, 0, 0}));
    EXPECT_FLOAT_EQ(s.pathPos.switchNode.distToNext, 200.0f);
    EXPECT_EQ(s.pathPos.savedNode.next, node("b"));
    EXPECT_EQ(s.waitNode, node("c"));
    run("level.tank setswitchnode(level.node_a, level.node_a);");
    EXPECT_EQ(s.pathPos.switchNode.dirToNext, (Vec3{}));
    EXPECT_EQ(s.pathPos.switchNode.distToNext, 0.0f);
}

// Each setter is flipped both ways. Teams map allies to 2, axis to 1 and none to 0. Without
// arguments, setvehiclelookattext empties the first text but keeps the second. The localized
// &"TANK_NAME" is stored as its name.
TEST_F(VehicleBuiltinsTest, SwitchesTextsAndTeams) {
    VehicleState& s = state("tank");
    run("level.tank addvehicletocompass(); level.tank makevehicleusable(); level.tank stopenginesound();"
        "level.tank setvehiclelookattext(&\"TANK_NAME\", \"second\"); level.tank setvehicleteam(\"allies\");");
    EXPECT_TRUE(s.onCompass);
    EXPECT_TRUE(s.usable);
    EXPECT_FALSE(s.engineSoundOn);
    EXPECT_EQ(s.lookAtText, "TANK_NAME");
    EXPECT_EQ(s.lookAtText2, "second");
    EXPECT_EQ(s.team, 2);
    run("level.tank removevehiclefromcompass(); level.tank makevehicleunusable(); level.tank startenginesound();"
        "level.tank setvehiclelookattext(); level.tank setvehicleteam(\"axis\");");
    EXPECT_FALSE(s.onCompass);
    EXPECT_FALSE(s.usable);
    EXPECT_TRUE(s.engineSoundOn);
    EXPECT_EQ(s.lookAtText, "");
    EXPECT_EQ(s.lookAtText2, "second") << "kept without a second argument";
    EXPECT_EQ(s.team, 1);
    run("level.tank setvehicleteam(\"none\");");
    EXPECT_EQ(s.team, 0);
}

// The jolt point (-10, 0, 0) is behind the body and gives no yaw part. The deceleration 2 is
// stored as 35.2, converted like a speed, and joltAmount starts at 1.
TEST_F(VehicleBuiltinsTest, AJoltPushesTheBodyAwayFromThePoint) {
    // The gunner type tilts its body by up to 4 degrees.
    Entity* gunner = spawn("script_vehicle", {{"vehicletype", Value("gunner")}, {"origin", Value(Vec3{0, 0, 0})},
                                              {"angles", Value(Vec3{0, 0, 0})}});
    world->vm.level->set("g", of(gunner));
    run("level.g joltbody((-10, 0, 0), 0.5, 0.25, 2);");
    const VehicleState& g = *gunner->vehicleState;
    EXPECT_EQ(g.joltAmount, 1.0f);
    EXPECT_FLOAT_EQ(g.joltDir[0], 2.0f) << "half of the body pitch, straight ahead";
    EXPECT_FLOAT_EQ(g.joltDir[1], 0.0f);
    EXPECT_FLOAT_EQ(g.joltAccel, 2.0f * 17.6f);
}

// The six slots follow the order front_left, front_right, back_left, back_right, middle_left,
// middle_right, as the cases read them back. The truck's last two slots are not read, since it has
// no middle wheels. Slot values 23 and 99 both read back as "default".
TEST_F(VehicleBuiltinsTest, WheelSurfacesByName) {
    VehicleState& tank = state("tank");
    VehicleState& truck = state("truck");
    tank.wheelSurfaces = {5, 6, 7, 8, 13, 23};
    truck.wheelSurfaces = {0, 22, 1, 99, 0, 0};
    struct Case {
        const char* vehicle;
        const char* wheel;
        const char* surface;
    };
    const Case cases[] = {{"tank", "front_left", "concrete"}, {"tank", "front_right", "dirt"},
                          {"tank", "back_left", "flesh"},     {"tank", "back_right", "foliage"},
                          {"tank", "middle_left", "metal"},   {"tank", "middle_right", "default"},
                          {"truck", "front_left", "none"},    {"truck", "front_right", "asphalt"},
                          {"truck", "back_left", "bark"},     {"truck", "back_right", "default"}};
    for (const Case& c : cases)
        EXPECT_EQ(eval(std::string("level.") + c.vehicle + " getwheelsurface(\"" + c.wheel + "\")").toString(),
                  c.surface)
            << c.vehicle << " " << c.wheel;
}

// Without delta motion, or without a file, placement is unchanged. The start origin is the given
// origin and the cycle offset is zero. The start angles are the given angles, compared after a
// round trip through an axis, and the (9, 9, 9) origin has no effect on them.
TEST_F(VehicleBuiltinsTest, AnAnimationWithoutDeltaMotionLeavesThePlacementAlone) {
    tlm::test::XAnimFile still;
    still.frameCount = 4;
    folder.add("xanim/still", tlm::test::writeXAnim(still));
    const Vec3 angles{10, 30, 5};
    world->vm.level->set("a", Value(angles));
    anims({"still", "missing"});
    for (const char* anim : {"level.still", "level.missing"}) {
        const std::string a(anim);
        EXPECT_EQ(eval("getstartorigin((1, 2, 3), level.a, " + a + ")").asVector(), (Vec3{1, 2, 3})) << a;
        EXPECT_EQ(eval("getcycleoriginoffset(level.a, " + a + ")").asVector(), (Vec3{})) << a;
        const Axis axis = anglesAxis(angles);
        expectNear(eval("getstartangles((9, 9, 9), level.a, " + a + ")").asVector(), axisToAngles(axis[0], axis[1]),
                   anim);
    }
}

TEST_F(VehicleBuiltinsTest, StartAndCycleOfADeltaAnimation) {
    // Five frames 10 units apart along x, looping: the cycle ends on the extra frame.
    folder.add("xanim/roll", tlm::test::rootMotionXAnim(5, true, 10.0f, true));
    folder.add("xanim/once", tlm::test::rootMotionXAnim(5, false, 10.0f));
    anims({"roll", "once"});
    // Looping spans the extra frame: 5 × 10 = 50, turned by yaw 90 into +y. The one-shot spans 4
    // steps, 40, and its root starts at 0, so its start origin is the given one.
    expectNear(eval("getcycleoriginoffset((0, 90, 0), level.roll)").asVector(), {0, 50, 0}, "looping");
    expectNear(eval("getcycleoriginoffset((0, 0, 0), level.once)").asVector(), {40, 0, 0}, "once");
    expectNear(eval("getstartorigin((1, 2, 3), (0, 90, 0), level.once)").asVector(), {1, 2, 3}, "starts at 0");
    // The roll animation's root starts unturned.
    expectNear(eval("getstartangles((0, 0, 0), (0, 45, 0), level.roll)").asVector(), {0, 45, 0}, "start yaw");
}

TEST_F(VehicleBuiltinsTest, StartAnglesTurnByTheFirstRootYaw) {
    tlm::test::XAnimFile file;
    file.frameCount = 2;
    file.flags = 2;
    // About z by 90 degrees: z = sin 45.
    file.deltaRot.keys = {{0, 0, 23170}, {0, 0, 23170}};
    file.deltaTrans.keys = {{5, 0, 0}, {5, 0, 0}};
    folder.add("xanim/turned", tlm::test::writeXAnim(file));
    anims({"turned"});
    // The root yaw of 90 adds to the given yaw of 10, giving 100.
    expectNear(eval("getstartangles((0, 0, 0), (0, 10, 0), level.turned)").asVector(), {0, 100, 0}, "turned");
    // The first translation (5, 0, 0) turned by the given yaw of 90 lands at (0, 5, 0).
    expectNear(eval("getstartorigin((0, 0, 0), (0, 90, 0), level.turned)").asVector(), {0, 5, 0}, "origin");
}

// With zero frames the cycle offset is zero despite a translation key, and no script error is
// raised.
TEST_F(VehicleBuiltinsTest, AnEmptyAnimationCyclesToNothing) {
    tlm::test::XAnimFile file;
    file.frameCount = 0;
    file.flags = 2;
    file.deltaTrans.keys = {{3, 0, 0}};
    folder.add("xanim/empty", tlm::test::writeXAnim(file));
    anims({"empty"});
    EXPECT_EQ(eval("getcycleoriginoffset((0, 0, 0), level.empty)").asVector(), (Vec3{}));
    EXPECT_EQ(lastErrorMessage(), "(no error)");
}

// Each useby on a trigger_hurt flips kHurtOff, reading 1, 0, 1 over three uses, and notifies
// "trigger" on the trigger each time. The hook keeps only events on the trigger's own object. The
// shared vector lets the test read what the copied lambda recorded.
TEST_F(VehicleBuiltinsTest, UseByOnTriggers) {
    Entity* hurt = spawn("trigger_hurt");
    world->vm.level->set("hurt", of(hurt));
    world->vm.level->set("player", playerValue());
    auto seen = std::make_shared<std::vector<std::string>>();
    world->vm.notifyHook = [seen, hurt](const tlm::script::ObjectPtr& o, const std::string& event,
                                        const std::vector<Value>&) {
        if (o == hurt->object) seen->push_back(event);
    };
    std::vector<std::string> flips;
    for (int i = 0; i < 3; ++i) {
        run("level.hurt useby(level.player);");
        flips.push_back(keys::kHurtOff.value(*hurt->object).toString());
    }
    EXPECT_EQ(flips, (std::vector<std::string>{"1", "0", "1"}));
    EXPECT_EQ(*seen, (std::vector<std::string>{"trigger", "trigger", "trigger"}));
}

// A freed vehicle only sends the trigger notify. The player is not put in it (vehicle stays -1),
// and no VehicleState is created.
TEST_F(VehicleBuiltinsTest, UseByOnAFreedVehicleOnlyTriggers) {
    Entity& tank = named("tank");
    world->vm.level->set("player", playerValue());
    auto seen = recordNotifies("tank");
    tank.object->freed = true;
    run("level.tank useby(level.player);");
    EXPECT_EQ(*seen, (std::vector<std::string>{"trigger"}));
    EXPECT_EQ(world->player->vehicle, -1);
    EXPECT_EQ(tank.vehicleState, nullptr) << "no state made for a freed vehicle";
}

// freevehicle stops the idle sound and then the spin sound by their handles, drops the
// VehicleState, and renames both the entity and its object to script_vehicle_corpse. It also
// zeroes health and takedamage and notifies death once. The corpse pose keeps the turret pitch and
// yaw and takes the jolt pitch and roll as body pitch and roll. Afterwards getvehicleowner no
// longer treats the entity as a script_vehicle.
TEST_F(VehicleBuiltinsTest, FreeVehicleLeavesAWreck) {
    recordSounds();
    VehicleState& s = state("tank");
    s.turretPitch = -5;
    s.turretYaw = 40;
    s.joltPitch = 2;
    s.joltRoll = -1;
    s.idleSoundHandle = 7;
    s.spinSoundHandle = 9;
    Entity& tank = named("tank");
    auto seen = recordNotifies("tank");
    run("level.tank freevehicle();");
    EXPECT_EQ(takeSounds(), (std::vector<std::string>{"stop 7", "stop 9"}));
    EXPECT_EQ(tank.vehicleState, nullptr);
    EXPECT_EQ(tank.classname, "script_vehicle_corpse");
    EXPECT_EQ(tank.object->get("classname").toString(), "script_vehicle_corpse");
    EXPECT_EQ(tank.object->get("health").asInt(), 0);
    EXPECT_EQ(keys::kTakeDamage.get(*tank.object), 0);
    EXPECT_TRUE(tank.object->get("$collmap").isUndefined()) << "the tank model has no collision map";
    EXPECT_EQ(*seen, (std::vector<std::string>{"death"}));
    const auto pose = corpseVehicle(tank);
    ASSERT_TRUE(pose);
    EXPECT_EQ(pose->turretPitch, -5.0f);
    EXPECT_EQ(pose->turretYaw, 40.0f);
    EXPECT_EQ(pose->bodyPitch, 2.0f);
    EXPECT_EQ(pose->bodyRoll, -1.0f);
    EXPECT_EQ(pose->travel, 0.0f);
    EXPECT_EQ(errorOf("level.tank getvehicleowner();"),
              "entity " + std::to_string(tank.number) + " is not a script_vehicle");

    // The wreck still poses its turret for tag lookups.
    bool found = false;
    Vec3 forward{};
    vehicleTagPosition(*world, tank, "tag_barrel", found, &forward);
    ASSERT_TRUE(found);
    // The barrel's forward yaw matches the saved turret yaw of 40.
    EXPECT_NEAR(vectorToAngles(forward)[1], 40.0f, 0.05f);
}

// The truck's collision map "*1" survives the wreck, and a steer of 12 is saved both as steer and
// as travel.
TEST_F(VehicleBuiltinsTest, AWreckedTruckKeepsItsCollisionMap) {
    state("truck").steer = 12;
    run("level.truck freevehicle();");
    const Entity& truck = named("truck");
    EXPECT_EQ(keys::kCollmap.get(*truck.object), "*1");
    const auto pose = corpseVehicle(truck);
    ASSERT_TRUE(pose);
    EXPECT_EQ(pose->steer, 12.0f);
    EXPECT_EQ(pose->travel, 12.0f);
}

// A missing steer reads as 0 and an integer turret pitch is accepted, but clearing the turret yaw
// leaves no pose. A vehicle that was never freed has no pose, even after its live state is fetched
// with state().
TEST_F(VehicleBuiltinsTest, CorpsePoseNeedsTheTurretAnglesOnly) {
    run("level.tank freevehicle();");
    Entity& tank = named("tank");
    keys::kCorpseSteer.clear(*tank.object);
    ASSERT_TRUE(corpseVehicle(tank));
    EXPECT_EQ(corpseVehicle(tank)->steer, 0.0f);
    tank.object->set("$corpseTurretPitch", Value(3));
    EXPECT_EQ(corpseVehicle(tank)->turretPitch, 3.0f) << "an integer counts";
    keys::kCorpseTurretYaw.clear(*tank.object);
    EXPECT_FALSE(corpseVehicle(tank));
    EXPECT_FALSE(corpseVehicle(named("truck"))) << "a vehicle that was never freed";
    state("truck");
    EXPECT_FALSE(corpseVehicle(named("truck")));
}

// getvehicleowner returns the entity whose number is in owner. A fresh state, or a number with no
// entity such as 4000, gives undefined.
TEST_F(VehicleBuiltinsTest, OwnerIsTheRidingEntity) {
    VehicleState& s = state("tank");
    EXPECT_TRUE(eval("level.tank getvehicleowner()").isUndefined());
    s.owner = world->player->number;
    EXPECT_EQ(eval("level.tank getvehicleowner()").asObject(), world->player->object);
    s.owner = 4000;
    EXPECT_TRUE(eval("level.tank getvehicleowner()").isUndefined());
}

}  // namespace vehicle_builtins_test
