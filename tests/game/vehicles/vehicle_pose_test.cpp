/*
 * Tests the vehicle pose helpers: conversions between angles and axes, wheel bone controls placed
 * by ground traces, turret yaw and pitch applied to tag positions and posed models, tag lookup by
 * lower-case name, and the driver's seat origin. The fixture loads a truck and a tank vehicle and
 * fetches both skeletons, asserting that they exist. Tests that query tags call state() on the
 * vehicle first, and only then read positions through vehicleTagPosition or the world's tag
 * functions.
 */
#include "game/vehicles/vehicle_pose.hpp"

#include "vehicle_level_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace tlm::game;
using tlm::test::vehicleEntity;

namespace vehicle_pose_test {

// Compares each of the three components separately, labelling any failure with the name and index.
void expectNear(const Vec3& got, const Vec3& want, float tolerance, const std::string& what) {
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << what << " [" << k << "]";
}

// Compares exactly; a rotation counts as identity only when it is exactly (0, 0, 0, 1).
bool isIdentity(const tlm::assets::Quat& q) { return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1; }

TEST(VehicleAngles, AxesAndAnglesAgree) {
    // axisToAngles takes forward and left. Forward +x with left tilted up 45 degrees gives roll
    // 45.
    const Vec3 roll = axisToAngles({1, 0, 0}, {0, 0.7071068f, 0.7071068f});
    expectNear(roll, {0, 0, 45}, 1e-3f, "roll");

    Vec3 forward{}, right{}, up{};
    // At yaw 90, forward is +y and right is +x; right is the negated left axis.
    anglesToAxis({0, 90, 0}, forward, right, up);
    expectNear(forward, {0, 1, 0}, 1e-6f, "forward");
    expectNear(right, {1, 0, 0}, 1e-6f, "right");
    expectNear(up, {0, 0, 1}, 1e-6f, "up");
    anglesToAxis({20, 30, 40}, forward, right, up);
    const Axis axis = anglesAxis({20, 30, 40});
    // The second row of anglesAxis is left, so negating it reproduces right exactly (tolerance 0).
    expectNear(right, scale(axis[1], -1), 0, "right is minus left");
    expectNear(axisToAngles(forward, scale(right, -1)), {20, 30, 40}, 1e-3f, "round trip");

    // Pitch grows downwards: a straight-up vector gives pitch 270 and a straight-down vector gives
    // 90.
    expectNear(vectorToAngles({0, 0, 5}), {270, 0, 0}, 0, "up");
    expectNear(vectorToAngles({0, 0, -5}), {90, 0, 0}, 0, "down");
    expectNear(vectorToAngles({-1, -1, 0}), {0, 225, 0}, 1e-4f, "back left");
}

class VehiclePoseTest : public tlm::test::VehicleLevelTest {
protected:
    void SetUp() override {
        loadLevel({vehicleEntity("truck", "xmodel/truck", "truck", "0 -300 0"),
                   vehicleEntity("tank", "xmodel/tank", "tank", "0 -600 0")});
        truck = world->skeleton("xmodel/truck");
        tank = world->skeleton("xmodel/tank");
        ASSERT_NE(truck, nullptr);
        ASSERT_NE(tank, nullptr);
    }
    // Poses the parts' bind pose at the given origin with zero angles, and passes the wheel travel
    // and steer through.
    std::vector<tlm::assets::BoneControl> wheels(const tlm::assets::XModelParts& parts, const Vec3& origin,
                                                 float travel, float steer = 0) {
        return vehicleWheelControls(world->collision, parts, tlm::assets::bindPose(parts), origin, {0, 0, 0}, travel,
                                    steer, -1);
    }
    const tlm::assets::XModelParts* truck = nullptr;
    const tlm::assets::XModelParts* tank = nullptr;
};

// Each case expects all four truck wheels shifted by the same z. Example: resting on the floor, a
// wheel 10 above the origin drops 10 but stops 0.125 short, giving -9.875. Over the hole it drops
// the full travel of 12. Sunk 30 into the floor, it rises only by the travel, 12.
TEST_F(VehiclePoseTest, WheelsDropOntoTheGroundWithinTheirTravel) {
    struct Case {
        const char* what;
        Vec3 origin;
        float wheelShift;  // of every wheel posed at z 10 above the origin
    };
    // A trace stops 0.125 short of the surface it hits.
    const Case cases[] = {
        {"on the floor", {0, 0, 0}, -10 + 0.125f},
        {"over the hole", {350, 0, 0}, -12},
        {"sunk into the floor", {0, 0, -30}, 12},
        {"above the floor within reach", {0, 0, 0.5f}, -10.5f + 0.125f},
    };
    for (const Case& c : cases) {
        const auto controls = wheels(*truck, c.origin, 12);
        ASSERT_EQ(controls.size(), 4u) << c.what;
        for (const auto& control : controls) expectNear(control.translation, {0, 0, c.wheelShift}, 1e-3f, c.what);
    }
    // A travel of zero yields no controls, and so does a pose built from the tank's skeleton
    // applied to the truck's parts.
    EXPECT_TRUE(wheels(*truck, {}, 0).empty());
    EXPECT_TRUE(vehicleWheelControls(world->collision, *truck, tlm::assets::bindPose(*tank), {}, {}, 12, 0, -1).empty());
}

// The unsteered truck has identity rotations on every wheel. The tank, steered by 15, has six
// wheels, of which only the first two carry exactly anglesQuat(0, 15, 0).
TEST_F(VehiclePoseTest, OnlyTheFrontWheelsSteer) {
    const auto straight = wheels(*truck, {}, 12, 0);
    for (const auto& control : straight) EXPECT_TRUE(isIdentity(control.rotation));

    const auto steered = wheels(*tank, {}, 12, 15);
    ASSERT_EQ(steered.size(), 6u);
    const tlm::assets::Quat turn = tlm::assets::anglesQuat(0, 15, 0);
    for (size_t i = 0; i < steered.size(); ++i) {
        const auto& q = steered[i].rotation;
        if (i < 2) EXPECT_TRUE(q.x == turn.x && q.y == turn.y && q.z == turn.z && q.w == turn.w) << i;
        else EXPECT_TRUE(isIdentity(q)) << i;
    }
    // The wheels in tag order, the front left found by its lower-cased name.
    EXPECT_EQ(tank->bones[static_cast<size_t>(steered[0].bone)].name, "Tag_Wheel_Front_Left");
    // The last control is the middle-right wheel, so the tank's six wheel tags come in the order
    // they appear in the skeleton.
    EXPECT_EQ(tank->bones[static_cast<size_t>(steered[5].bone)].name, "tag_wheel_middle_right");
}

// The truck sits at (0, -300, 0). A turret yaw of 30 swings the barrel tag, 10 units ahead, to
// (10·cos30, 10·sin30) beside the truck. A turret pitch of -10 tilts the barrel's forward upwards,
// giving a z of sin10. tag_flash lies 50 units along that forward.
TEST_F(VehiclePoseTest, TurretControlsTurnTheTags) {
    VehicleState& s = state("truck");
    s.turretYaw = 30;
    s.turretPitch = -10;
    const Entity& e = named("truck");
    bool found = false;
    Vec3 forward{};
    const Vec3 barrel = vehicleTagPosition(*world, e, "tag_barrel", found, &forward);
    ASSERT_TRUE(found);
    const float c = std::cos(30 * kDegToRad), sn = std::sin(30 * kDegToRad);
    expectNear(barrel, {10 * c, -300 + 10 * sn, 50}, 1e-3f, "barrel");
    const float cp = std::cos(10 * kDegToRad), sp = std::sin(10 * kDegToRad);
    expectNear(forward, {c * cp, sn * cp, sp}, 1e-4f, "barrel forward");

    const Vec3 flash = vehicleTagPosition(*world, e, "tag_flash", found);
    expectNear(flash, add(barrel, scale(forward, 50)), 1e-3f, "flash");
    Vec3 position{};
    // The world's tag functions give the same flash position. The orientation call succeeds but
    // reports its axis as not filled.
    ASSERT_TRUE(world->entityTagPosition(e.number, "tag_flash", position));
    EXPECT_EQ(position, flash);
    std::array<Vec3, 3> axis{};
    bool axisFilled = true;
    ASSERT_TRUE(world->entityTagOrientation(e.number, "tag_flash", position, axis, axisFilled));
    EXPECT_FALSE(axisFilled);

    // The posed models carry the same controls.
    const auto models = world->entityModels(e);
    ASSERT_FALSE(models.empty());
    // The posed model positions carry the same turret rotation but leave out the entity origin: y
    // has no -300.
    expectNear(models[0].positions[10], {10 * c + 50 * c * cp, 10 * sn + 50 * sn * cp, 50 + 50 * sp}, 1e-3f, "model");
}

// An upper-case name is not found, and the vehicle origin (0, -300, 0) comes back. The lower-case
// wheel tag is found, and entityTagPosition does not find mixed case either.
TEST_F(VehiclePoseTest, TagNamesAreMatchedInLowerCaseOnly) {
    state("truck");
    const Entity& e = named("truck");
    bool found = true;
    EXPECT_EQ(vehicleTagPosition(*world, e, "TAG_PLAYER", found), (Vec3{0, -300, 0}));
    EXPECT_FALSE(found);
    vehicleTagPosition(*world, e, "tag_wheel_front_left", found);
    EXPECT_TRUE(found);
    Vec3 position{};
    EXPECT_FALSE(world->entityTagPosition(e.number, "Tag_Player", position));
}

// The seat lies off tag_player by about 10.42 sideways and 0.91 down, with x unchanged, where
// tag_player itself is at (-10, -300, 40).
TEST_F(VehiclePoseTest, TheSeatLeansWithItsTag) {
    state("truck");
    const Entity& e = named("truck");
    bool found = false;
    Axis axis{};
    const Vec3 tag = vehicleTagPosition(*world, e, "tag_player", found, nullptr, &axis);
    ASSERT_TRUE(found);
    expectNear(tag, {-10, -300, 40}, 1e-3f, "tag");
    const Vec3 seat = vehicleSeatOrigin(*world, e, found);
    ASSERT_TRUE(found);
    EXPECT_NEAR(std::fabs(seat[1] - tag[1]), 10.42f, 0.01f);
    EXPECT_NEAR(seat[2] - tag[2], -0.91f, 0.01f);
    EXPECT_NEAR(seat[0], tag[0], 1e-4f);

    // A model without the tag seats the driver at the origin, not found.
    Entity* bare = spawn("script_vehicle", {{"vehicletype", tlm::script::Value("truck")}, {"origin", Vec3{1, 2, 3}}});
    EXPECT_EQ(vehicleSeatOrigin(*world, *bare, found), (Vec3{1, 2, 3}));
    EXPECT_FALSE(found);
}

}  // namespace vehicle_pose_test
