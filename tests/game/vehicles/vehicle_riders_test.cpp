/*
 * Tests getting players and other entities into and out of vehicles, and the queries made about a
 * riding player. useVehicle toggles: a player not riding enters, while a rider exits, even when
 * the use is on another vehicle. linkPlayerToVehicle and unlinkPlayerFromVehicle check before they
 * change anything. The fixture loads four vehicles and calls state() on each so that every entity
 * has a vehicleState. The player's health is set to 100, which keeps the think from taking the
 * player out.
 */
#include "game/vehicles/vehicle_riders.hpp"

#include "game/movers/movers_state.hpp"
#include "game/vehicles/vehicle_pose.hpp"
#include "vehicle_script_test.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::vehicleEntity;

namespace vehicle_riders_test {

class VehicleRidersTest : public tlm::test::VehicleScriptTest {
protected:
    void SetUp() override {
        VehicleScriptTest::SetUp();
        // "seattank" is a tank-type vehicle file used by the seat model, which has neither barrel
        // nor tag_detach.
        folder.add("vehicles/seattank", "VEHICLEFILE\\type\\tank\\turretweapon\\tank_cannon");
        loadLevel({vehicleEntity("truck", "xmodel/truck", "truck", "300 -300 0"),
                   vehicleEntity("tank", "xmodel/tank", "gunner", "-300 -300 0"),
                   vehicleEntity("seat", "xmodel/seat", "seattank", "0 300 0"),
                   vehicleEntity("bare", "xmodel/nothing", "boat", "600 300 0")});
        for (const char* name : {"truck", "tank", "seat", "bare"}) state(name);
        player().object->set("health", 100);
    }
    Entity& player() { return *world->player; }
    // Runs useVehicle on the named vehicle for the given user.
    void use(const std::string& vehicle, Entity& user) { useVehicle(*world, named(vehicle), user); }
};

// Entering clears the 0x80000 move flag and sets 0x60000 while keeping 0x1. Exiting leaves only
// 0x1. The player is linked to tag_player without fullFrame, and seated at vehicleSeatOrigin.
TEST_F(VehicleRidersTest, APlayerGetsInAndOutByUse) {
    Entity& truck = named("truck");
    auto seen = recordNotifies("truck");
    world->localInput.playerMoveFlags = 0x80000 | 0x1;
    use("truck", player());
    EXPECT_EQ(player().vehicle, truck.number);
    EXPECT_EQ(truck.vehicleState->owner, player().number);
    EXPECT_EQ(world->localInput.playerMoveFlags, 0x60000u | 0x1);
    const Link& link = world->motion.links.at(player().number);
    EXPECT_EQ(link.parent, truck.number);
    EXPECT_EQ(link.tag, "tag_player");
    EXPECT_FALSE(link.fullFrame);
    bool found = false;
    expectNear(player().object->get("origin").asVector(), vehicleSeatOrigin(*world, truck, found), "seated");
    EXPECT_TRUE(found);
    // The barrel points along the body: the player looks that way.
    expectNear(player().object->get("angles").asVector(), {0, 0, 0}, "view");

    // The exit view takes the input pitch and yaw but drops the roll: (10, 200, 5) becomes (10,
    // 200, 0).
    world->localInput.inputAngles = {10, 200, 5};
    use("truck", player());
    EXPECT_EQ(player().vehicle, -1);
    EXPECT_EQ(truck.vehicleState->owner, -1);
    EXPECT_EQ(world->localInput.playerMoveFlags, 0x1u);
    EXPECT_FALSE(world->motion.links.contains(player().number));
    // The exit puts the player on the truck's tag_detach, 60 units along -y from its origin (300,
    // -300, 0). Each use raises one "trigger" on the vehicle.
    expectNear(player().object->get("origin").asVector(), {300, -360, 0}, "at tag_detach");
    EXPECT_EQ(player().object->get("angles").asVector(), (Vec3{10, 200, 0}));
    EXPECT_EQ(*seen, (std::vector<std::string>{"trigger", "trigger"}));
}

// A non-player user raises only "trigger": no owner, no link and no movement.
TEST_F(VehicleRidersTest, ANonPlayerUserOnlyTriggers) {
    Entity* soldier = spawn("actor_axis", {{"origin", Value(Vec3{1, 2, 3})}});
    auto seen = recordNotifies("truck");
    use("truck", *soldier);
    EXPECT_EQ(*seen, (std::vector<std::string>{"trigger"}));
    EXPECT_EQ(named("truck").vehicleState->owner, -1);
    EXPECT_EQ(soldier->vehicle, -1);
    EXPECT_EQ(soldier->object->get("origin").asVector(), (Vec3{1, 2, 3}));
    EXPECT_TRUE(world->motion.links.empty());
}

// The second use only takes the player out of the truck, onto its tag_detach. The tank is not
// entered.
TEST_F(VehicleRidersTest, UsingAnotherVehicleGetsOutOfTheOneRidden) {
    use("truck", player());
    use("tank", player());
    EXPECT_EQ(player().vehicle, -1);
    EXPECT_EQ(named("tank").vehicleState->owner, -1);
    EXPECT_EQ(named("truck").vehicleState->owner, -1);
    expectNear(player().object->get("origin").asVector(), {300, -360, 0}, "at the truck's tag_detach");
}

// With no barrel, the view takes the body's pitch and yaw with the roll zeroed. The tank is used
// twice: the first use leaves the seat, and the second enters the tank, whose barrel is pitched
// -90 and gives a view pitch of 270.
TEST_F(VehicleRidersTest, TheViewFollowsTheBarrelOrTheBody) {
    named("seat").object->set("angles", Vec3{5, 30, 7});
    use("seat", player());
    EXPECT_EQ(player().object->get("angles").asVector(), (Vec3{5, 30, 0})) << "no barrel: the body's angles";

    named("tank").vehicleState->turretPitch = -90.0f;
    use("tank", player());  // out of the seat first
    use("tank", player());
    expectNear(player().object->get("angles").asVector(), {270, 0, 0}, "a barrel straight up");
}

// Entering clears the active flag and the target entity, but leaves the stored point and offset as
// they were.
TEST_F(VehicleRidersTest, TheEnteringPlayerStopsBeingTheTurretTarget) {
    VehicleState& s = *named("tank").vehicleState;
    s.turretTargetActive = true;
    s.turretTargetEntity = player().object;
    s.turretTargetPoint = {1, 2, 3};
    s.turretTargetOffset = {0, 0, 40};
    use("tank", player());
    EXPECT_FALSE(s.turretTargetActive);
    EXPECT_EQ(s.turretTargetEntity, nullptr);
    EXPECT_EQ(s.turretTargetPoint, (Vec3{1, 2, 3}));
    EXPECT_EQ(s.turretTargetOffset, (Vec3{0, 0, 40}));
}

// The first use enters the seat. The log is cleared after it, so only the exit's single warning is
// compared, and the player lands on the vehicle origin.
TEST_F(VehicleRidersTest, LeavingWithoutAnExitTagWarnsOnceAndUsesTheOrigin) {
    use("seat", player());
    lines.clear();
    use("seat", player());
    EXPECT_EQ(lines, (std::vector<std::string>{"VEH_UnlinkPlayer: Warning - no [tag_detach] on vehicle"}));
    EXPECT_EQ(player().object->get("origin").asVector(), (Vec3{0, 300, 0}));
}

// A fresh remote player is spawned for each case and marked as a player so that it can ride. Its
// exit keeps its own pitch and yaw with the roll zeroed. Undefined angles give the zero vector.
// The local move flags stay untouched.
TEST_F(VehicleRidersTest, ARemoteRiderKeepsItsOwnAngles) {
    struct Case {
        const char* what;
        Value angles;
        Vec3 after;
    };
    const Case cases[] = {{"angles", Value(Vec3{20, 70, 9}), {20, 70, 0}}, {"none", Value(), {0, 0, 0}}};
    for (const Case& c : cases) {
        Entity* remote = spawn("remote_player");
        remote->isPlayer = true;
        use("truck", *remote);
        ASSERT_EQ(remote->vehicle, named("truck").number) << c.what;
        EXPECT_EQ(world->localInput.playerMoveFlags, 0u) << "the local flags are not his";
        remote->object->set("angles", c.angles);
        use("truck", *remote);
        EXPECT_EQ(remote->object->get("angles").asVector(), c.after) << c.what;
    }
}

// The cases run in order, and the first leaves the player owning the truck, which the second case
// relies on. After each error, nothing has changed: the truck still belongs to the player, the
// tank has no owner and the other player rides nothing.
TEST_F(VehicleRidersTest, LinkAndUnlinkCheckBeforeChanging) {
    Entity* other = spawn("remote_player");
    other->isPlayer = true;
    struct Case {
        const char* message;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"VEH_LinkPlayer: Player is already using a vehicle",
         [&] {
             use("truck", player());
             linkPlayerToVehicle(*world, named("tank"), player());
         }},
        {"VEH_LinkPlayer: Vehicle already has an owner", [&] { linkPlayerToVehicle(*world, named("truck"), *other); }},
        {"VEH_LinkPlayer: Trying to use vehicle without a bone [tag_player]",
         [&] { linkPlayerToVehicle(*world, named("bare"), *other); }},
        {"VEH_UnlinkPlayer: Player is not using a vehicle",
         [&] { unlinkPlayerFromVehicle(*world, named("truck"), *other); }},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no error: " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(other->vehicle, -1) << c.message;
        EXPECT_EQ(named("truck").vehicleState->owner, player().number) << c.message;
        EXPECT_EQ(named("tank").vehicleState->owner, -1) << c.message;
    }
}

// The truck's collision-map bounds span 40 by 20 around its origin (300, -300, 0). Turning it by
// yaw 90 swaps them to 20 by 40.
TEST_F(VehicleRidersTest, UseBoundsTurnWithTheVehicle) {
    Entity& truck = named("truck");
    Vec3 mins{}, maxs{};
    ASSERT_TRUE(vehicleUseBounds(*world, truck, mins, maxs));
    expectNear(mins, {260, -320, 0}, "collision map");
    expectNear(maxs, {340, -280, 30}, "collision map");
    truck.object->set("angles", Vec3{0, 90, 0});
    ASSERT_TRUE(vehicleUseBounds(*world, truck, mins, maxs));
    expectNear(mins, {280, -340, 0}, "turned");
    expectNear(maxs, {320, -260, 30}, "turned");
    // The tank has no collision map: its model's bounds.
    ASSERT_TRUE(vehicleUseBounds(*world, named("tank"), mins, maxs));
    expectNear(mins, {-350, -330, 0}, "model bounds");
    expectNear(maxs, {-250, -270, 60}, "model bounds");
    // The 7s mark the outputs, so the check can show that a failed call leaves them untouched.
    mins = maxs = {7, 7, 7};
    EXPECT_FALSE(vehicleUseBounds(*world, named("bare"), mins, maxs));
    EXPECT_EQ(mins, (Vec3{7, 7, 7}));
}

// Not riding, and riding the "4 wheel" truck, both give false. The seat (tank type, no barrel)
// gives a turret yaw equal to its body yaw of 25. The tank gives body 10 and turret 10 + 30 = 40.
TEST_F(VehicleRidersTest, HudYawsOnlyForATank) {
    float body = -1, turret = -1;
    bool barrel = true;
    EXPECT_FALSE(playerVehicleHudYaws(*world, body, turret, barrel)) << "riding nothing";
    use("truck", player());
    EXPECT_FALSE(playerVehicleHudYaws(*world, body, turret, barrel)) << "a 4 wheel vehicle";
    use("truck", player());

    named("seat").object->set("angles", Vec3{0, 25, 0});
    use("seat", player());
    ASSERT_TRUE(playerVehicleHudYaws(*world, body, turret, barrel));
    EXPECT_EQ(body, 25.0f);
    EXPECT_EQ(turret, 25.0f);
    EXPECT_FALSE(barrel);
    use("seat", player());

    named("tank").object->set("angles", Vec3{0, 10, 0});
    named("tank").vehicleState->turretYaw = 30.0f;
    use("tank", player());
    ASSERT_TRUE(playerVehicleHudYaws(*world, body, turret, barrel));
    EXPECT_EQ(body, 10.0f);
    EXPECT_NEAR(turret, 40.0f, 0.01f);
    EXPECT_TRUE(barrel);

    // The weapon answers without the riding bit; the yaws do not.
    world->localInput.playerMoveFlags = 0;
    // "Tank_MG" comes from the gunner vehicle file even with every move flag cleared, while the
    // yaws need the riding flags.
    EXPECT_EQ(playerVehicleTurretWeapon(*world), "Tank_MG");
    EXPECT_FALSE(playerVehicleHudYaws(*world, body, turret, barrel));
}

TEST_F(VehicleRidersTest, TheViewOfTheRidingPlayer) {
    Axis axis{};
    Vec3 seat{}, up{}, eye{};
    // Both queries fail before the player rides anything.
    EXPECT_FALSE(playerVehicleBodyAxis(*world, axis));
    EXPECT_FALSE(playerVehicleSeat(*world, seat, up, eye));
    Entity& truck = named("truck");
    truck.object->set("angles", Vec3{0, 90, 0});
    use("truck", player());
    ASSERT_TRUE(playerVehicleBodyAxis(*world, axis));
    // At yaw 90 the body's forward is +y and left is -x.
    expectNear(axis[0], {0, 1, 0}, "forward");
    expectNear(axis[1], {-1, 0, 0}, "left");
    expectNear(axis[2], {0, 0, 1}, "up");
    ASSERT_TRUE(playerVehicleSeat(*world, seat, up, eye));
    bool found = false;
    expectNear(seat, vehicleTagPosition(*world, truck, "tag_player", found), "seat");
    // The eye is 60 above the player's origin. The seat's up has z = cos10 because the seat tag is
    // rolled by 10 degrees.
    expectNear(eye, add(player().object->get("origin").asVector(), Vec3{0, 0, 60}), "eye");
    EXPECT_NEAR(up[2], std::cos(10.0f * kDegToRad), 1e-3f) << "the seat is rolled by 10 degrees";
}

// The script method freevehicle runs without error and takes the rider out the way a use does:
// flags cleared, link removed, player on tag_detach.
TEST_F(VehicleRidersTest, FreeVehicleTakesTheRiderOutFirst) {
    use("truck", player());
    world->vm.level->set("truck", vehicleValue("truck"));
    run("level.truck freevehicle();");
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_EQ(player().vehicle, -1);
    EXPECT_EQ(world->localInput.playerMoveFlags, 0u);
    EXPECT_FALSE(world->motion.links.contains(player().number));
    expectNear(player().object->get("origin").asVector(), {300, -360, 0}, "at tag_detach");
}

// A frame with health 100 keeps the rider in. The first frame after health drops to 0 takes the
// player out and clears the owner.
TEST_F(VehicleRidersTest, ADriverWithoutHealthIsTakenOutByTheThink) {
    use("truck", player());
    frame();
    EXPECT_EQ(player().vehicle, named("truck").number);
    player().object->set("health", 0);
    frame();
    EXPECT_EQ(player().vehicle, -1);
    EXPECT_EQ(named("truck").vehicleState->owner, -1);
}

// The two tanks are spawned after the level, so the one spawned last would otherwise come later.
// Once the player rides it, its idle blend sound is logged before the first tank's.
TEST_F(VehicleRidersTest, TheRiddenVehicleThinksFirst) {
    recordSounds();
    // Two tanks with engine sounds; the player rides the one spawned last.
    Entity* first = spawn("script_vehicle", {{"model", Value("xmodel/tank")}, {"vehicletype", Value("gunner")},
                                             {"origin", Value(Vec3{0, -600, 0})}, {"health", Value(100)}});
    Entity* last = spawn("script_vehicle", {{"model", Value("xmodel/tank")}, {"vehicletype", Value("gunner")},
                                            {"origin", Value(Vec3{400, -600, 0})}, {"health", Value(100)}});
    for (Entity* e : {first, last}) vehicleState(*world, of(e)).usable = true;
    frame();
    useVehicle(*world, *last, player());
    takeSounds();
    frame();
    // The blend sound keys are 2 × entity number + 4096, which tells the two tanks' logged sounds
    // apart.
    const std::string firstKey = "key " + std::to_string(2 * first->number + 4096);
    const std::string lastKey = "key " + std::to_string(2 * last->number + 4096);
    std::vector<std::string> idle;
    for (const std::string& line : takeSounds()) {
        // Keeps only lines that start with "blend idle_lo", and reads the key from the text after
        // "key".
        if (line.rfind("blend idle_lo", 0) != 0) continue;
        const std::string key = line.substr(line.find("key"));
        if (key == firstKey || key == lastKey) idle.push_back(key);
    }
    EXPECT_EQ(idle, (std::vector<std::string>{lastKey, firstKey}));
}

}  // namespace vehicle_riders_test
