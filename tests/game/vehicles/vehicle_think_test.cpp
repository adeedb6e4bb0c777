/*
 * Runs vehicle thinks frame by frame on loaded levels and checks the VehicleState they leave. It
 * covers when vehicleState builds or refuses state, what the first think sets up, tread texture
 * scrolling, steering toward a path node, jolt rocking, the missing-info warning, keeping the
 * driver in the seat and dropping state once an entity is freed. Most tests fetch the state with
 * state(name), write fields directly, call frame() and read the fields back. The expected numbers
 * therefore trace the think's arithmetic one frame at a time.
 */
#include "game/vehicles/vehicle_think.hpp"

#include "game/vehicles/vehicle_info.hpp"
#include "game/vehicles/vehicle_pose.hpp"
#include "vehicle_level_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::vehicleEntity;
using tlm::test::vehicleNode;

namespace vehicle_think_test {

class VehicleThinkTest : public tlm::test::VehicleLevelTest {};

// Only an Int spawnflags with bit 1 set makes the vehicle usable. 3 has the bit and 2 lacks it.
// The float 1.0 and an unset key both give a vehicle that cannot be used.
TEST_F(VehicleThinkTest, OnlyAnIntegerSpawnflagsBitMakesAVehicleUsable) {
    loadLevel();
    struct Case {
        Value spawnflags;
        bool usable;
    };
    const Case cases[] = {{Value(1), true}, {Value(3), true}, {Value(2), false}, {Value(1.0f), false}, {Value(), false}};
    for (const Case& c : cases) {
        // Each case spawns a fresh truck, so no state carries over between cases.
        Entity* e = spawn("script_vehicle", {{"vehicletype", Value("truck")}});
        if (!c.spawnflags.isUndefined()) e->object->set("spawnflags", c.spawnflags);
        EXPECT_EQ(vehicleState(*world, of(e)).usable, c.usable) << c.spawnflags.toString();
        // The info comes from vehicletype whatever the flags are.
        EXPECT_EQ(vehicleState(*world, of(e)).info, vehicleInfo(*world, "truck"));
    }
}

// vehicleState throws a runtime_error for any value that is not a script_vehicle entity. The
// failed call leaves no state on the entity it was given.
TEST_F(VehicleThinkTest, OtherEntitiesHaveNoVehicleState) {
    loadLevel();
    const Entity* model = spawn("script_model");
    for (const auto& [value, message] : std::vector<std::pair<Value, std::string>>{
             {Value(), "not an entity"},
             {Value(1), "not an entity"},
             {of(model), "entity " + std::to_string(model->number) + " is not a script_vehicle"}}) {
        try {
            vehicleState(*world, value);
            ADD_FAILURE() << "no error for " << message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    EXPECT_EQ(model->vehicleState, nullptr);
}

TEST_F(VehicleThinkTest, ATanksFirstThinkEndsThatFramesThink) {
    loadLevel({vehicleEntity("tank", "xmodel/tank", "tank", "0 -300 0")});
    VehicleState& s = state("tank");
    // Coasting: the tank's info gives no acceleration that could brake it.
    s.velocity = s.bodyVelocity = {176, 0, 0};
    frame();
    // The first frame only starts the tank.
    EXPECT_TRUE(s.started);
    // The front wheel at (40, 20, 10) lies furthest out.
    EXPECT_NEAR(s.boundRadius, std::sqrt(40.0f * 40 + 20 * 20 + 10 * 10) + 1, 1e-4f);
    // The first think ends that frame's think, so no scroll is added until the next frame. At the
    // default scale the next frame adds 49.
    EXPECT_EQ(s.texScroll, 0);
    frame();
    EXPECT_EQ(s.texScroll, 49);

    // At scale 2 one frame adds 99, one more than twice 49.
    world->cvars["g_vehicleTexScrollScale"] = "2";
    frame();
    EXPECT_EQ(s.texScroll, 49 + 99);

    // The scroll wraps rather than overflowing.
    s.texScroll = INT32_MAX;
    frame();
    // INT32_MAX plus 99 wraps to INT32_MIN + 98.
    EXPECT_EQ(s.texScroll, INT32_MIN + 98);
}

TEST_F(VehicleThinkTest, InfosWithoutTreadsScrollNothing) {
    loadLevel({vehicleEntity("truck", "xmodel/truck", "truck", "0 -300 0")});
    VehicleState& s = state("truck");
    s.texScroll = 5;
    frame();
    frame();
    // Without treads, the think leaves the scroll at -1 whatever it held before.
    EXPECT_EQ(s.texScroll, -1);
}

TEST_F(VehicleThinkTest, SteeringFollowsTheTurnOfTheFrame) {
    // The glider file makes a plane with steerwheels set; the gliders still use the truck model.
    folder.add("vehicles/glider", "VEHICLEFILE\\type\\plane\\steerwheels\\1");
    struct Case {
        const char* name;
        float pathYaw;
        float steer;
    };
    // Each case's path runs 100 units from node a at its yaw. The ±30 cases steer ±45, not three
    // times the 10 case's 20.
    const Case cases[] = {{"g10", 10.0f, 20.0f}, {"g30", 30.0f, 45.0f}, {"gm30", -30.0f, -45.0f}};
    std::vector<tlm::test::MapEntity> entities;
    float y0 = -300;
    for (const Case& c : cases) {
        const float x = std::cos(c.pathYaw * kDegToRad) * 100, y = y0 + std::sin(c.pathYaw * kDegToRad) * 100;
        const std::string start = "0 " + std::to_string(y0) + " 50";
        entities.push_back(vehicleNode(std::string(c.name) + "a", std::string(c.name) + "b", start, "10", "1"));
        entities.push_back(vehicleNode(std::string(c.name) + "b", "", std::to_string(x) + " " + std::to_string(y) + " 50",
                                       "10", "1"));
        entities.push_back(vehicleEntity(c.name, "xmodel/truck", "glider", start));
        // Each glider starts 200 units further down y, so each case has its own start.
        y0 -= 200;
    }
    loadLevel(entities);
    // Attaching each glider to its first node puts it on its path before the single frame runs.
    for (const Case& c : cases) attach(state(c.name), node(std::string(c.name) + "a"));
    frame();
    for (const Case& c : cases) {
        // The yaw turns a fifth of the way each frame.
        EXPECT_NEAR(field(c.name, "angles")[1], c.pathYaw / 5, 0.01f) << c.name;
        EXPECT_NEAR(state(c.name).steer, c.steer, 0.02f) << c.name;
    }
}

TEST_F(VehicleThinkTest, AJoltRocksTheBodyForTwentyFrames) {
    loadLevel({vehicleEntity("truck", "xmodel/truck", "truck", "0 -300 0")});
    VehicleState& s = state("truck");
    frame();  // the first think
    s.freeSpeed = 100;
    // With freeSpeed 100 and the factor 0.5, the max speed is 50 and the accel is the given 10.
    vehicleJolt(*world, named("truck"), {2, 0, 0}, 3, 0.5f, 10);
    EXPECT_EQ(s.joltDir, (std::array<float, 2>{4, 0}));
    EXPECT_EQ(s.joltMaxSpeed, 50.0f);
    EXPECT_EQ(s.joltAccel, 10.0f);
    std::vector<float> pitch;
    for (int i = 0; i < 22; ++i) {
        frame();
        pitch.push_back(s.joltPitch);
        EXPECT_EQ(s.joltRoll, 0.0f);
    }
    // Pitch follows 4 × (1 − 0.05k) × sin(36k°), a ten-frame swing that shrinks by a twentieth
    // each frame. At k = 2 that gives 4 × 0.9 × sin 72° ≈ 3.42.
    for (size_t k = 0; k < 20; ++k) {
        const float want = 4.0f * (1.0f - 0.05f * static_cast<float>(k)) * std::sin(36.0f * static_cast<float>(k) * kDegToRad);
        EXPECT_NEAR(pitch[k], want, 1e-4f) << "frame " << k + 1;
    }
    // Frames 3, 8 and 13 land on the positive, negative and positive halves of the swing.
    EXPECT_GT(pitch[2], 0.0f);
    EXPECT_LT(pitch[7], 0.0f);
    EXPECT_GT(pitch[12], 0.0f);
    // Then the offsets keep their last values.
    EXPECT_EQ(pitch[20], pitch[19]);
    EXPECT_EQ(pitch[21], pitch[19]);

    // From the right side, the roll rocks instead.
    vehicleJolt(*world, named("truck"), {0, -1, 0}, 0.5f, 1, 0);
    EXPECT_EQ(s.joltDir, (std::array<float, 2>{0, 3}));
}

TEST_F(VehicleThinkTest, AMissingDefaultVehicleIsPrintedOnceAndTheThinkGoesOn) {
    // With false passed here, the first frame finds info for neither 'jeep' nor 'defaultvehicle'.
    loadLevel({vehicleEntity("jeep", "xmodel/truck", "jeep", "0 -300 0")}, false);
    frame();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "^3WARNING: couldn't find vehicle info for 'jeep', attempting to use 'defaultvehicle'",
                         "Cannot find vehicle info for 'defaultvehicle'"}));
    // Clearing the lines shows that the later frames print nothing, so the failure is reported
    // once.
    lines.clear();
    frame();
    frame();
    EXPECT_TRUE(lines.empty());
    VehicleState& s = state("jeep");
    // The think goes on without info: the state keeps no info and never starts.
    EXPECT_EQ(s.info, nullptr);
    EXPECT_FALSE(s.started);
}

TEST_F(VehicleThinkTest, TheDriverIsKeptInTheSeat) {
    loadLevel({vehicleEntity("truck", "xmodel/truck", "truck", "0 -300 0")});
    VehicleState& s = state("truck");
    // Owning the vehicle makes the player its driver, and the think moves him to the seat origin.
    s.owner = world->player->number;
    frame();
    frame();
    bool found = false;
    const Vec3 seat = vehicleSeatOrigin(*world, named("truck"), found);
    ASSERT_TRUE(found);
    EXPECT_EQ(world->player->object->get("origin").asVector(), seat);
}

TEST_F(VehicleThinkTest, AFreedVehicleLosesItsStateAtTheReleaseStep) {
    loadLevel({vehicleEntity("truck", "xmodel/truck", "truck", "0 -300 0")});
    state("truck");
    Entity& truck = named("truck");
    // The frame after the free drops the entity's state.
    world->freeEntity(truck);
    frame();
    EXPECT_EQ(truck.vehicleState, nullptr);
}

}  // namespace vehicle_think_test
