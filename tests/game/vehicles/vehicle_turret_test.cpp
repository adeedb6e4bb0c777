/*
 * Tests the vehicle turret's per-frame think: turning toward a point or entity target at the
 * vehicle file's rate, stopping at its arc limits, the on-target and visible-target notifies,
 * firing while the driver holds the trigger, and aiming where the driver's view meets the world.
 * The fixture registers two vehicle files that differ only in their arcs. Each test loads a level
 * with one gun vehicle, gives it health and runs one frame, then writes a target straight into its
 * VehicleState and starts recording notifies. Every later frame() advances the turret, and the
 * tests check its yaw, turning flag and notify counts frame by frame.
 */
#include "game/vehicles/vehicle_turret.hpp"

#include "game/vehicles/vehicle_pose.hpp"
#include "game/world/object_keys.hpp"
#include "vehicle_level_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::vehicleEntity;

namespace vehicle_turret_test {

class VehicleTurretTest : public tlm::test::VehicleLevelTest {
protected:
    // "gun" turns at 60 degrees a second and sweeps 180 degrees each way and 90 up and down.
    // "narrowgun" turns at the same rate but reaches only 10 degrees left or right and 5 up or
    // down, so its yaw stops at 10.
    void SetUp() override {
        folder.add("vehicles/gun",
                   "VEHICLEFILE\\type\\4 wheel\\turretrotrate\\60\\turrethorizspanleft\\180\\turrethorizspanright\\180"
                   "\\turretvertspanup\\90\\turretvertspandown\\90");
        folder.add("vehicles/narrowgun",
                   "VEHICLEFILE\\type\\4 wheel\\turretrotrate\\60\\turrethorizspanleft\\10\\turrethorizspanright\\10"
                   "\\turretvertspanup\\5\\turretvertspandown\\5");
    }
    // A gun with health, after its first think.
    VehicleState& ready(const std::string& name) {
        // Health is set before the frame, so the first think already runs on a vehicle with
        // health. The returned reference is the same state that later frames keep updating.
        named(name).object->set("health", 100);
        VehicleState& s = state(name);
        frame();
        return s;
    }
    // The tag lookup reports a missing tag only through EXPECT_TRUE, which fails the test without
    // stopping it, and the position is returned either way.
    Vec3 barrel(const std::string& name) {
        bool found = false;
        const Vec3 at = vehicleTagPosition(*world, named(name), "tag_barrel", found);
        EXPECT_TRUE(found);
        return at;
    }
    // Aims at a far point `yaw` degrees to the left of the body, level with the barrel.
    void aimAtYaw(const std::string& name, float yaw) {
        VehicleState& s = state(name);
        s.turretTargetActive = true;
        // The flat unit vector at the given yaw is scaled by 100000, so the barrel's own offset
        // barely moves the angle to the point, and z equal to the barrel's makes the wanted pitch
        // 0. For yaw 7 the offset is about (99255, 12187, 0).
        s.turretTargetPoint = add(barrel(name), scale({std::cos(yaw * kDegToRad), std::sin(yaw * kDegToRad), 0}, 100000));
    }
    // Notifies raised on the entity's object, by event, from now on.
    std::shared_ptr<std::vector<std::string>> notifies(const std::string& name) { return recordNotifies(name); }
    // Counts exact matches only, so an event that was never raised gives 0.
    static int count(const std::vector<std::string>& seen, const std::string& event) {
        return static_cast<int>(std::count(seen.begin(), seen.end(), event));
    }
};

// At 3 degrees a frame the yaw reads 3, then 6, then lands on 7 with the last degree. In that
// landing frame turning already reads false. turret_on_target is first raised one frame later and
// then once in each frame the turret stays on target.
TEST_F(VehicleTurretTest, TurnsAtItsRateAndLandsOnTheTarget) {
    loadLevel({vehicleEntity("gun", "xmodel/truck", "gun", "0 -300 0")});
    VehicleState& s = ready("gun");
    aimAtYaw("gun", 7);
    auto seen = notifies("gun");
    const float yaws[] = {3, 6, 7, 7, 7};
    const bool turning[] = {true, true, false, false, false};
    const int onTarget[] = {0, 0, 0, 1, 2};
    for (size_t i = 0; i < 5; ++i) {
        frame();
        EXPECT_NEAR(s.turretYaw, yaws[i], 0.01f) << i;
        EXPECT_NEAR(s.turretPitch, 0.0f, 0.01f) << i;
        EXPECT_EQ(s.turretTurning, turning[i]) << i;
        // The object's turret-angles key carries pitch then yaw, with roll 0, after every frame.
        EXPECT_EQ(keys::kTurretAngles.get(*named("gun").object), (Vec3{s.turretPitch, s.turretYaw, 0})) << i;
        EXPECT_EQ(count(*seen, "turret_on_target"), onTarget[i]) << i;
    }
    EXPECT_EQ(count(*seen, "turret_on_vistarget"), 0) << "a point target is never seen";
}

// The 10 degree left arc caps the yaw: 3, 6, 9, then 10 instead of 12. From then on the turret
// stops turning and never reports on target, because 45 degrees is never reached.
TEST_F(VehicleTurretTest, ATargetOutsideTheArcsLeavesTheTurretAtTheLimit) {
    loadLevel({vehicleEntity("gun", "xmodel/truck", "narrowgun", "0 -300 0")});
    VehicleState& s = ready("gun");
    aimAtYaw("gun", 45);
    auto seen = notifies("gun");
    const float yaws[] = {3, 6, 9, 10, 10, 10};
    const bool turning[] = {true, true, true, false, false, false};
    for (size_t i = 0; i < 6; ++i) {
        frame();
        EXPECT_NEAR(s.turretYaw, yaws[i], 0.01f) << i;
        EXPECT_EQ(s.turretTurning, turning[i]) << i;
    }
    EXPECT_EQ(count(*seen, "turret_on_target"), 0);
}

TEST_F(VehicleTurretTest, AnEntityTargetIsSeenOnlyOverAClearLine) {
    struct Case {
        const char* name;
        Vec3 origin;
        int onTarget;
        int seen;
    };
    // The low target needs a frame of turning first.
    const Case cases[] = {{"in the open", {900, -300, 50}, 5, 5}, {"under the floor", {900, -300, -8}, 4, 0}};
    // The level is reloaded for each case so no target state carries over. The target sits 900
    // units straight ahead along the gun's x. At 50 above the floor both notifies come in all five
    // frames. At 8 below it, turret_on_vistarget never comes.
    for (const Case& c : cases) {
        loadLevel({vehicleEntity("gun", "xmodel/truck", "gun", "0 -300 0")});
        VehicleState& s = ready("gun");
        Entity* target = spawn("script_origin", {{"origin", Value(c.origin)}});
        s.turretTargetActive = true;
        s.turretTargetEntity = target->object;
        auto seen = notifies("gun");
        for (int i = 0; i < 5; ++i) frame();
        EXPECT_EQ(count(*seen, "turret_on_target"), c.onTarget) << c.name;
        EXPECT_EQ(count(*seen, "turret_on_vistarget"), c.seen) << c.name;

        // A freed target stops the turret.
        world->freeEntity(*target);
        // Cleared after the free so only the next frame's notifies count. An empty list shows that
        // a freed target raises neither event.
        seen->clear();
        frame();
        EXPECT_TRUE(seen->empty()) << c.name;
    }
}

TEST_F(VehicleTurretTest, AHeldTriggerFiresAsOftenAsTheFireTimeAllows) {
    struct Case {
        const char* name;
        bool frozen;
        bool absoluteLink;
        std::vector<int> fired;
    };
    // Only the free case fires. Each turret_fire makes the hook set a fire time of 200, and the
    // next shot comes five frames later: frames 1, 6, 11 and 16, four shots in 20 frames.
    const Case cases[] = {
        {"free to fire", false, false, {1, 6, 11, 16}},
        {"frozen controls", true, false, {}},
        {"absolute player link", false, true, {}},
    };
    for (const Case& c : cases) {
        loadLevel({vehicleEntity("gun", "xmodel/truck", "gun", "0 -300 0")});
        VehicleState& s = ready("gun");
        // Owning the gun makes the player its driver, so the held button 1 and the view yaw of 30
        // reach the turret.
        s.owner = world->player->number;
        world->localInput.heldButtons = 1;
        world->localInput.inputAngles = {0, 30, 0};
        world->ui.controlsFrozen = c.frozen;
        std::vector<int> fired;
        int frameNumber = 0;
        const tlm::script::ObjectPtr gun = named("gun").object;
        // The level script answers each notify with a fire time of 0.2 s.
        world->vm.notifyHook = [&](const tlm::script::ObjectPtr& o, const std::string& event,
                                   const std::vector<Value>&) {
            if (o != gun || event != "turret_fire") return;
            fired.push_back(frameNumber);
            s.fireTime = 200;
        };
        for (frameNumber = 1; frameNumber <= 20; ++frameNumber) {
            // The absolute link is assigned again before every frame, so each think sees the
            // player linked to the gun.
            if (c.absoluteLink) {
                PlayerLink link;
                link.parent = named("gun").number;
                link.absolute = true;
                world->motion.playerLink = link;
            }
            frame();
        }
        EXPECT_EQ(fired, c.fired) << c.name;
        // The turret follows the driver's view either way.
        EXPECT_NEAR(s.turretYaw, 30.0f, 0.01f) << c.name;
        // The hook captures locals of this loop body by reference, so it has to be cleared before
        // they go out of scope and the next case reloads the level.
        world->vm.notifyHook = nullptr;
    }
}

TEST_F(VehicleTurretTest, TheDriverAimsWhereHisViewMeetsTheWorld) {
    struct Case {
        const char* name;
        Vec3 view;
        bool sky;
    };
    // View angles are pitch, yaw, roll. Pitch -30 at yaw 45 looks up at open sky, and pitch 45 at
    // yaw 0 looks down at the floor.
    const Case cases[] = {{"at the sky", {-30, 45, 0}, true}, {"at the floor", {45, 0, 0}, false}};
    for (const Case& c : cases) {
        loadLevel({vehicleEntity("gun", "xmodel/truck", "gun", "0 -300 0")});
        VehicleState& s = ready("gun");
        s.owner = world->player->number;
        world->localInput.inputAngles = c.view;
        frame();  // seats the driver
        frame();
        const Vec3 eye = add(world->player->object->get("origin").asVector(), {0, 0, 60});
        const float p = c.view[0] * kDegToRad, y = c.view[1] * kDegToRad;
        // Negative pitch points up. For (-30, 45) the direction is about (0.612, 0.612, 0.5).
        const Vec3 dir{std::cos(y) * std::cos(p), std::sin(y) * std::cos(p), -std::sin(p)};
        if (c.sky) {
            // When nothing is hit, the aim point is the eye plus 10240 units along the view.
            const Vec3 want = add(eye, scale(dir, 10240));
            for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(s.aimPoint[k], want[k], 0.01f) << c.name << " " << k;
        } else {
            // At 45 degrees down along +x the horizontal run equals the drop, so the aim point's x
            // past the eye matches the eye's height above the floor hit.
            EXPECT_NEAR(s.aimPoint[2], 0.0f, 0.2f) << c.name;
            EXPECT_NEAR(s.aimPoint[0] - eye[0], eye[2] - s.aimPoint[2], 0.3f) << c.name << ": along the view";
        }
        EXPECT_EQ(s.turretTargetPoint, s.aimPoint) << c.name;
        EXPECT_TRUE(s.turretTargetActive) << c.name;
        EXPECT_FALSE(s.muzzleBlocked) << c.name;
    }
}

// The halftrack model has no tag_flash. While the player drives it, the other vehicle, attached to
// node "a", keeps moving along +x every frame.
TEST_F(VehicleTurretTest, AModelWithoutAFlashTagIsReportedOnceAndTheFrameGoesOn) {
    loadLevel({vehicleEntity("nogun", "xmodel/halftrack", "gun", "0 -300 0"),
               vehicleEntity("other", "xmodel/truck", "gun", "0 500 50")});
    VehicleState& s = ready("nogun");
    s.owner = world->player->number;
    attach(state("other"), node("a"));
    // Cleared after setup so only output from the four frames is checked.
    lines.clear();
    float x = field("other", "origin")[0];
    for (int i = 0; i < 4; ++i) {
        frame();
        EXPECT_GT(field("other", "origin")[0], x) << "a later entity still thinks, frame " << i;
        x = field("other", "origin")[0];
    }
    // One line in total, although the missing tag is met in each of the four frames.
    EXPECT_EQ(lines, std::vector<std::string>{"Player vehicle has no tag_flash"});
}

}  // namespace vehicle_turret_test
