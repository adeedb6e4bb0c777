// Turret aiming: angles to a point, which point of a sentient, targets, convergence, the
// firing state, turning and the drop pitch.

#include "game/turrets/turret_aim.hpp"
#include "support/ai_soldiers.hpp"
#include "turret_level.hpp"

#include <cmath>

namespace tlm::test {
namespace {

using game::Vec3;

// Besides "gun" at the origin, the level holds three more turrets. "sunk" is 6 units below the
// floor line, "air" is 600 up and "walled" is near other geometry. Their default drop pitches
// differ by placement.
class TurretAimTest : public TurretLevelTest {
protected:
    void SetUp() override {
        loadLevel({turretEntity("gun"), turretEntity("sunk", "0 200 -6"), turretEntity("air", "0 500 600"),
                   turretEntity("walled", "-270 -300 0")});
        gun = &named("gun");
        // The muzzle is at (40, 0, 20).
    }
    game::TurretState& t() { return *gun->turret; }
    game::Entity* gun = nullptr;
};

// Compares the three components one by one, so a failure names the component that is off.
void expectNear(const Vec3& a, const Vec3& b, float tolerance = 1e-3f) {
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

// The angles start at (1, 1, 1) to show they are written even when the call returns false. A point
// straight above the muzzle gives pitch -90, which is rejected until topArc reaches -90. Turning
// the gun to yaw 90 moves the muzzle, so the same point is no longer within reach.
TEST_F(TurretAimTest, StraightAboveTheMuzzle) {
    Vec3 angles{1, 1, 1};
    EXPECT_FALSE(game::turretAnglesTo(*world, *gun, {40, 0, 100}, angles));
    expectNear(angles, {-90, 0, 0});
    t().topArc = -90.0f;
    EXPECT_TRUE(game::turretAnglesTo(*world, *gun, {40, 0, 100}, angles));
    gun->object->set("angles", Vec3{0, 90, 0});
    EXPECT_FALSE(game::turretAnglesTo(*world, *gun, {40, 0, 100}, angles));  // now the muzzle is elsewhere
}

TEST_F(TurretAimTest, EyeOrFootByTheFiringState) {
    game::Entity& target = placeSoldier(*world, "allies", {200, 0, 0});
    t().topArc = -30.0f;
    const Vec3 eye{200, 0, 64};
    struct Case {
        int32_t fireState;
        Vec3 point;
    };
    for (const Case& c : {Case{1, eye}, Case{0, {200, 0, 2}}, Case{2, {200, 0, 2}}}) {
        t().fireState = c.fireState;
        Vec3 point{}, angles{};
        ASSERT_TRUE(game::turretAimSentient(*world, *gun, target, point, angles));
        expectNear(point, c.point);
        const Vec3 d = game::sub(c.point, {40, 0, 20});
        EXPECT_NEAR(angles[0], -std::atan2(d[2], d[0]) * game::kRadToDeg, 1e-3f) << c.fireState;
    }
    // Neither within the pitch arcs: the level point.
    t().topArc = -1.0f;
    t().bottomArc = 1.0f;
    Vec3 point{}, angles{};
    ASSERT_TRUE(game::turretAimSentient(*world, *gun, target, point, angles));
    expectNear(point, {200, 0, 20});
    EXPECT_EQ(angles[0], 0.0f);
}

// A squared range of 40000 rejects a target whose squared distance is exactly 40000. That value is
// 200 squared, the distance between the two origins. The sight blocker between them lets the
// target count as seen at visibility 0.2 but not at 0.19.
TEST_F(TurretAimTest, RangeAndVisibility) {
    game::Entity& target = placeSoldier(*world, "allies", {200, 0, 0});
    float d2 = 0.0f;
    t().maxRangeSq = 40000.0f;
    EXPECT_FALSE(game::turretTargetValid(*world, *gun, target, &d2));
    t().maxRangeSq = std::numeric_limits<float>::max();
    ASSERT_TRUE(game::turretTargetValid(*world, *gun, target, &d2));
    EXPECT_EQ(d2, 40000.0f);
    for (const auto& [visibility, valid] : {std::pair{0.2f, true}, std::pair{0.19f, false}}) {
        world->combat.fxSightBlockers = {{{120, 0, 11}, 100.0f, visibility}};
        EXPECT_EQ(game::turretTargetValid(*world, *gun, target, nullptr), valid) << visibility;
    }
}

// initTurret runs anew for each soldier so every case starts without an offset chosen. A target
// facing 90 draws the first aim 63 units to +y, and one facing 270 draws it 63 units to -y. The
// convergence offset points the same way, dipping by 2.
TEST_F(TurretAimTest, FirstEngageAimsBesideTheTargetOnItsFacingSide) {
    for (const auto& [facing, side] : {std::pair{90.0f, 63.0f}, std::pair{270.0f, -63.0f}}) {
        game::Entity& target = placeSoldier(*world, "allies", {200, 0, 0}, facing);
        game::initTurret(*world, *gun, "mg42");
        ASSERT_TRUE(game::turretEngageSentient(*world, *gun, target, true, -1));
        expectNear(t().aimPoint, {200, side, 0});
        expectNear(t().convergenceOffset, game::normalized({0, side, -2}));
        EXPECT_TRUE(t().flags & game::kTurretOffsetChosen);
        world->freeEntity(target);
    }
}

// With no convergence time the first aim goes straight to the foot point (200, 0, 2). The turret
// stays idle until the turn catches up; 250 ms later it fires. Each engage sends one
// turretstatechange.
TEST_F(TurretAimTest, NoConvergenceTimeAimsStraightAway) {
    game::Entity& target = placeSoldier(*world, "allies", {200, 0, 0});
    t().yawConvergenceTime = 0.0f;
    auto notes = recordNotifies(*gun);
    ASSERT_TRUE(game::turretEngageSentient(*world, *gun, target, true, -1));
    expectNear(t().aimPoint, {200, 0, 2});
    EXPECT_EQ(t().fireState, game::kTurretIdle);  // the goal is 6.4 degrees down
    world->levelTime += 250;
    ASSERT_TRUE(game::turretEngageSentient(*world, *gun, target, true, -1));
    EXPECT_EQ(t().fireState, game::kTurretFiring);
    EXPECT_EQ(*notes, (std::vector<std::string>{"turretstatechange", "turretstatechange"}));
}

// targetSince is set so that timeLeft ms of the one-second convergence remain, with the goal yaw
// at 10. With 51 ms left, one turn moves 200·50/51·0.05, about 9.80 degrees. At 50 ms or less, or
// past the time, it reaches 10 in one turn. With 1000 ms left it moves only 0.5.
TEST_F(TurretAimTest, ConvergingTurnSpeedsUpWhenTimeRunsShort) {
    struct Case {
        int64_t timeLeft;
        float yawAfter;
    };
    for (const Case& c : {Case{51, 200.0f * 50.0f / 51.0f * 0.05f}, Case{50, 10.0f}, Case{-5, 10.0f},
                          Case{1000, 0.5f}}) {
        t().yaw = 0.0f;
        t().pitch = 0.0f;
        t().goalAngles = {0, 10, 0};
        t().yawConvergenceTime = 1.0f;
        t().targetSince = world->levelTime - 1000 + c.timeLeft;
        game::turretTurn(*world, *gun, true);
        EXPECT_NEAR(t().yaw, c.yawAfter, 1e-3f) << c.timeLeft;
    }
    // After the turn, the script-visible $turretangles holds the turret's current yaw.
    EXPECT_EQ(gun->object->get("$turretangles"), script::Value(Vec3{0, t().yaw, 0}));
}

// The settle moves the pitch 18 degrees, from 0 to 18. The goal of 40 is within the drop pitch of
// 100, so the settle bit is cleared, and the next turn reaches 28. In the second part the goal of
// 80 is beyond the drop pitch of 30: the pitch steps from 28 to 46, and dropOffset records 46 − 30
// = 16.
TEST_F(TurretAimTest, DropSettleStepsEighteenDegrees) {
    t().flags |= game::kTurretDropSettle | game::kTurretDropActive;
    t().dropPitch = 100.0f;
    t().goalAngles = {40, 0, 0};
    EXPECT_FALSE(game::turretTurn(*world, *gun, true));
    EXPECT_EQ(t().pitch, 18.0f);
    EXPECT_FALSE(t().flags & game::kTurretDropSettle);  // not beyond the drop limit
    game::turretTurn(*world, *gun, false);
    EXPECT_EQ(t().pitch, 28.0f);
    // Beyond the limit the barrel shows the difference.
    t().flags |= game::kTurretDropSettle;
    t().dropPitch = 30.0f;
    t().goalAngles = {80, 0, 0};
    game::turretTurn(*world, *gun, false);
    EXPECT_EQ(t().pitch, 46.0f);
    EXPECT_EQ(t().dropOffset, 16.0f);
}

// restoreDefaultDropPitch gives -30 for the sunk turret, -90 for the one high in the air and 0 for
// the one near the wall.
TEST_F(TurretAimTest, DefaultDropPitchWhereTheButtMeetsSomething) {
    struct Case {
        const char* name;
        float expected;
    };
    for (const Case& c : {Case{"sunk", -30.0f}, Case{"air", -90.0f}, Case{"walled", 0.0f}}) {
        game::Entity& e = named(c.name);
        game::restoreDefaultDropPitch(*world, e);
        EXPECT_EQ(e.turret->defaultDropPitch, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace tlm::test
