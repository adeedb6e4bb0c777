/*
 * Runs vehicles through whole frames and checks what the drive code does to them. The tests cover
 * wheels settling on the floor, free fall over a hole, body pitch following the wheel heights, the
 * wheel tags a tank model needs, the driver's input becoming motion, and the engine blend fading
 * out. Each test loads vehicle entities, calls frame() to run their thinks, and reads the script
 * fields "origin" and "angles" along with VehicleState values. Anything set between frames, such
 * as an owner or the local input, is used by the next frame.
 */
#include "game/vehicles/vehicle_drive.hpp"

#include "game/vehicles/vehicle_nodes.hpp"
#include "vehicle_level_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::test::vehicleEntity;

namespace vehicle_drive_test {

// Point traces stop an eighth of a unit short of the floor.
constexpr float kGround = 0.125f;

class VehicleDriveTest : public tlm::test::VehicleLevelTest {
protected:
    void addJeep() {
        // Jeep info with nonzero speed, acceleration and turn rates, so the drive tests can see
        // motion. The trucks never use it.
        folder.add("vehicles/jeep",
                   "VEHICLEFILE\\type\\4 wheel\\maxspeed\\30\\accel\\10\\rotrate\\90\\rotaccel\\180\\suspensiontravel\\12");
    }
    void place(const std::string& name, const Vec3& origin) { named(name).object->set("origin", origin); }
};

TEST_F(VehicleDriveTest, FlatGroundKeepsTheBodyLevelAndAPathVehicleOnItsWheels) {
    loadLevel({vehicleEntity("truck", "xmodel/truck", "truck", "0 -300 50"),
               vehicleEntity("ontrack", "xmodel/truck", "truck", "0 500 50")});
    frame();  // the first thinks land the wheels at once
    // The truck is spawned at z 50 and lands at kGround in this one frame.
    EXPECT_EQ(field("truck", "origin"), (Vec3{0, -300, kGround}));
    EXPECT_EQ(field("truck", "angles"), (Vec3{0, 0, 0}));
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(state("truck").wheelHeight[k], kGround) << k;
        EXPECT_EQ(state("truck").wheelDropSpeed[k], 0.0f) << k;
    }

    // Attaching the vehicle to path node "a" moves it along the path but leaves the body on the
    // ground.
    attach(state("ontrack"), node("a"));
    for (int i = 0; i < 3; ++i) {
        frame();
        // The path runs at z 50; the body sits on the plane of its wheel contacts.
        EXPECT_NEAR(field("ontrack", "origin")[2], kGround, 1e-4f) << i;
        EXPECT_GT(field("ontrack", "origin")[0], 0.0f) << i;
        EXPECT_EQ(field("ontrack", "angles")[0], 0.0f) << i;
        EXPECT_EQ(field("ontrack", "angles")[2], 0.0f) << i;
    }
}

TEST_F(VehicleDriveTest, OverAHoleEachWheelFallsFasterEveryFrame) {
    loadLevel({vehicleEntity("truck", "xmodel/truck", "truck", "0 -300 0")});
    frame();
    // Moving the truck after the first frame leaves all four wheels with nothing under them.
    place("truck", {350, 0, 0});  // all four wheels over the hole
    VehicleState& s = state("truck");
    float height = kGround;
    for (int i = 1; i <= 4; ++i) {
        frame();
        // Each frame adds 40 units of fall speed per wheel, and the height falls by 2·i. Over
        // frames 1 to 4 the height goes from 0.125 to -1.875, -5.875, -11.875 and -19.875.
        height -= 2.0f * static_cast<float>(i);
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(s.wheelHeight[k], height, 1e-4f) << "frame " << i << " wheel " << k;
            EXPECT_EQ(s.wheelDropSpeed[k], -40.0f * static_cast<float>(i)) << "frame " << i << " wheel " << k;
        }
        EXPECT_NEAR(field("truck", "origin")[2], height, 1e-4f) << i;
    }
}

TEST_F(VehicleDriveTest, TheBodyTiltsAThirdOfTheRestEachFrameAndNeverPast60) {
    loadLevel({vehicleEntity("ledge", "xmodel/truck", "truck", "200 0 0"),
               vehicleEntity("slope", "xmodel/truck", "truck", "650 650 280")});
    frame();
    // Only the front wheels lose the floor, so the pitch builds from the difference between front
    // and back wheel heights.
    place("ledge", {320, 0, 0});  // the front wheels over the hole
    struct Tilt {
        const char* name;
        float pitch = 0.0f;
        bool reached = false;
    };
    Tilt tilts[] = {{"ledge"}, {"slope"}};  // the second on a slope of 80 degrees
    // The slope vehicle already has a pitch after the first frame, so tracking starts from that
    // value rather than 0.
    tilts[1].pitch = field("slope", "angles")[0];
    for (int i = 0; i < 30; ++i) {
        frame();
        for (Tilt& t : tilts) {
            const VehicleState& s = state(t.name);
            // The level of the wheels, front and back 80 units apart.
            const float level = -std::atan2(s.wheelHeight[0] - s.wheelHeight[2], 80.0f) * kRadToDeg;
            // Each frame the pitch moves 0.3 of the remaining gap, is quantized, and is clamped to
            // ±60. For example, going from pitch 0 toward a level of 80 gives 24.
            const float want = std::clamp(quantizeAngle(t.pitch + 0.3f * (level - t.pitch)), -60.0f, 60.0f);
            const float got = field(t.name, "angles")[0];
            EXPECT_NEAR(got, want, 0.02f) << t.name << " frame " << i;
            EXPECT_LE(std::fabs(got), 60.0f) << t.name << " frame " << i;
            EXPECT_NEAR(field(t.name, "angles")[2], 0.0f, 0.01f) << t.name << " frame " << i;
            // Both vehicles must hit the 60-degree limit exactly at least once within the 30
            // frames.
            t.reached = t.reached || std::fabs(got) == 60.0f;
            t.pitch = got;
        }
    }
    for (const Tilt& t : tilts) EXPECT_TRUE(t.reached) << t.name;
}

TEST_F(VehicleDriveTest, OnlyATankNeedsTheMiddleWheels) {
    loadLevel({vehicleEntity("halftrack", "xmodel/halftrack", "halftrack", "0 -300 50"),
               vehicleEntity("four", "xmodel/halftrack", "truck", "200 -300 50")});
    frame();
    // The halftrack type lacks the middle wheel tag. It warns and is not aligned, so it stays at z
    // 50, while the same model with truck info lands.
    const std::string needs = "Script vehicle [xmodel/halftrack] needs [tag_wheel_middle_right]";
    EXPECT_EQ(lines, std::vector<std::string>{needs});
    EXPECT_EQ(field("halftrack", "origin"), (Vec3{0, -300, 50})) << "unaligned";
    EXPECT_EQ(field("four", "origin"), (Vec3{200, -300, kGround}));
    lines.clear();
    frame();
    // The warning repeats on every frame instead of being reported once.
    EXPECT_EQ(lines, std::vector<std::string>{needs}) << "on every call";
}

TEST_F(VehicleDriveTest, TheDriversInputBecomesTheDriveCommand) {
    addJeep();
    loadLevel({vehicleEntity("jeep", "xmodel/truck", "jeep", "0 -300 0")});
    frame();
    struct Case {
        const char* name;
        bool frozen;
        uint32_t flagsBefore;
        uint32_t buttons;
        bool absoluteLink;
        bool moves;
        bool turnsToView;
        uint32_t flagsAfter;
    };
    // Frozen controls, move flag 0x80000 held beforehand, or an absolute player link each stop the
    // motion. Button 0x400 makes the jeep turn to the view yaw of 90 and leaves both flag bits
    // clear. Every other case ends with 0x40000 set, plus 0x80000 if it was set before.
    const Case cases[] = {
        {"driving", false, 0, 0, false, true, false, 0x40000},
        {"frozen controls", true, 0, 0, false, false, false, 0x40000},
        {"input held back", false, 0x80000, 0, false, false, false, 0xC0000},
        {"absolute player link", false, 0, 0, true, false, false, 0x40000},
        {"turn to the view", false, 0, 0x400, false, true, true, 0},
    };
    VehicleState& s = state("jeep");
    for (const Case& c : cases) {
        // The pose, velocities, owner, input and link are reset on every pass, so no case inherits
        // motion or a link from the one before.
        place("jeep", {0, -300, 0});
        named("jeep").object->set("angles", Vec3{0, 0, 0});
        s.velocity = s.bodyVelocity = s.angularVelocity = {};
        s.owner = world->player->number;
        world->localInput.inputMove = {127, 0};
        world->localInput.inputAngles = {0, 90, 0};
        world->localInput.heldButtons = c.buttons;
        world->localInput.playerMoveFlags = c.flagsBefore;
        world->ui.controlsFrozen = c.frozen;
        world->motion.playerLink.reset();
        if (c.absoluteLink) {
            PlayerLink link;
            link.parent = named("jeep").number;
            link.absolute = true;
            world->motion.playerLink = link;
        }
        frame();
        EXPECT_EQ(length(s.velocity) > 1.0f, c.moves) << c.name;
        EXPECT_EQ(field("jeep", "angles")[1] > 1.0f, c.turnsToView) << c.name;
        EXPECT_EQ(world->localInput.playerMoveFlags & 0xC0000u, c.flagsAfter) << c.name;
    }
}

TEST_F(VehicleDriveTest, ReleasingTheThrottleFadesTheEngineOverFiveFrames) {
    addJeep();
    loadLevel({vehicleEntity("jeep", "xmodel/truck", "jeep", "0 -300 0")});
    frame();
    VehicleState& s = state("jeep");
    s.owner = world->player->number;
    world->localInput.inputMove = {127, 0};
    // Five frames of full throttle bring the engine blend to 1 and the idle blend to 0.
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(s.engineBlend, 1.0f);
    EXPECT_EQ(s.idleBlend, 0.0f);
    EXPECT_GT(s.freeSpeed, 0.0f);
    world->localInput.inputMove = {0, 0};
    for (int i = 1; i <= 5; ++i) {
        frame();
        // After release the engine blend drops by 0.2 each frame while the idle blend rises by the
        // same step, reaching 0 and 1 on the fifth frame.
        EXPECT_NEAR(s.engineBlend, 1.0f - 0.2f * static_cast<float>(i), 1e-6f) << i;
        EXPECT_NEAR(s.idleBlend, 0.2f * static_cast<float>(i), 1e-6f) << i;
    }
}

}  // namespace vehicle_drive_test
