// The local player on a turret: usability, mount, aim, fire, release, view clamp, rebind and
// the use step's turret branches.

#include "game/combat/crosshair.hpp"
#include "game/turrets/player_turret.hpp"
#include "game/weapons/use_targets.hpp"
#include "turret_level.hpp"

#include <cmath>

namespace tlm::test {
namespace {

using game::Vec3;

// start loads a level with the single turret "gun" and the player at (-60, 0, 0), applying any
// weapon key overrides given.
class PlayerTurretTest : public TurretLevelTest {
protected:
    void start(const WeaponKeys& changes = {}) {
        loadLevel({turretEntity("gun")}, changes, "-60 0 0");
        gun = &named("gun");
    }
    game::TurretState& t() { return *gun->turret; }
    game::PlayerTurretUse& use() { return world->turrets.player; }
    Vec3 playerOrigin() const { return world->player->object->get("origin").asVector(); }
    game::Entity* gun = nullptr;
};

// Each case puts the player 100 units from the turret, at the given angle from its +x facing. Use
// is allowed only from behind within 45 degrees, with no fuse running and with the player on the
// ground. A cleared usable flag or a turret already in use also refuses.
TEST_F(PlayerTurretTest, UsableFromBehindWithinTheArc) {
    start();
    struct Case {
        float degrees;  // direction from the player to the turret
        int32_t fuse;
        bool onGround;
        bool usable;
    };
    const std::vector<Case> cases = {
        {0, 0, true, true},        {44.5f, 0, true, true},   {-44.5f, 0, true, true},
        {46, 0, true, false},      {180, 0, true, false},    {0, 1200, true, false},
        {0, 0, false, false},
    };
    for (const Case& c : cases) {
        const float r = c.degrees * game::kDegToRad;
        // For example, 0 degrees gives (-100, 0, 0), straight behind the gun. 180 degrees gives
        // (100, 0, 0), in front of it.
        const Vec3 at{-100 * std::cos(r), -100 * std::sin(r), 0};
        EXPECT_EQ(game::turretUsableBy(*world, *gun, at, c.fuse, c.onGround), c.usable) << c.degrees;
    }
    t().flags &= ~game::kTurretUsable;
    EXPECT_FALSE(game::turretUsableBy(*world, *gun, {-100, 0, 0}, 0, true));
    t().flags |= game::kTurretUsable;
    t().inUse = true;
    EXPECT_FALSE(game::turretUsableBy(*world, *gun, {-100, 0, 0}, 0, true));
}

// Input angles of pitch 50 and yaw -60 clamp to 20 and -45 on mount. The table shows pitch held to
// -10..20 and yaw held to -45..45.
TEST_F(PlayerTurretTest, MountClampsTheViewIntoTheArcs) {
    start();
    world->localInput.inputAngles = {50, -60, 0};
    const auto notes = recordNotifies(*gun);
    game::playerUseTurret(*world, *gun);
    EXPECT_EQ(*notes, (std::vector<std::string>{"turretownerchange"}));
    EXPECT_EQ(use().turretFlags, game::kPlayerTurretProne);
    EXPECT_EQ(t().pitch, 20.0f);
    EXPECT_EQ(t().yaw, -45.0f);
    EXPECT_TRUE(t().inUse);
    EXPECT_EQ(t().userOrigin, (Vec3{-60, 0, 0}));
    struct Case {
        float pitch, yaw;
        float pitchOut, yawOut;
    };
    for (const Case& c : {Case{30, 0, 20, 0}, Case{-30, 0, -10, 0}, Case{15, 50, 15, 45}, Case{0, -90, 0, -45}}) {
        float pitch = c.pitch, yaw = c.yaw;
        game::clampPlayerView(*world, pitch, yaw);
        EXPECT_FLOAT_EQ(pitch, c.pitchOut) << c.pitch;
        EXPECT_FLOAT_EQ(yaw, c.yawOut) << c.yaw;
    }
    // A yaw range across -180/180.
    use().viewClamp = {0, 170, 90, 20};
    for (const auto& [in, out] : {std::pair{-160.0f, -170.0f}, std::pair{-175.0f, -175.0f}}) {
        float pitch = 0, yaw = in;
        game::clampPlayerView(*world, pitch, yaw);
        EXPECT_FLOAT_EQ(yaw, out) << in;
    }
}

// With fireTime 0.12, a held attack shoots on one think and then waits two. turretFire is 2 on a
// shooting think and 1 on the others, and seven thinks give three shots.
TEST_F(PlayerTurretTest, HeldAttackFiresOncePerFireTime) {
    start({{"fireTime", "0.12"}});
    game::playerUseTurret(*world, *gun);
    world->localInput.heldButtons = 0x1;
    std::vector<int32_t> fire;
    for (int i = 0; i < 7; ++i) {
        game::thinkPlayerTurret(*world);
        fire.push_back(use().turretFire);
    }
    EXPECT_EQ(fire, (std::vector<int32_t>{2, 1, 1, 2, 1, 1, 2}));
    EXPECT_EQ(t().fireCount, 3);
    // The player sits 34 units behind the barrel.
    EXPECT_NEAR(playerOrigin()[0], -34.0f, 1e-3f);
}

// At levelTime 1000, facing the gun with zero angles, the use step first only finds the gun and
// shows the use hint. A held use button then mounts the player. While mounted, playerEye returns
// the turret eye and the active weapon is the turret's.
TEST_F(PlayerTurretTest, UseFindsMountsAndReleasesTheTurret) {
    start();
    world->levelTime = 1000;
    world->localInput.inputAngles = {0, 0, 0};
    game::runPlayerUse(*world);
    EXPECT_EQ(world->weapons.useEntity, gun->number);
    EXPECT_EQ(world->weapons.useHint.weapon, "mg42");
    EXPECT_EQ(world->weapons.useHint.text, "PLATFORM_USEMG");

    world->localInput.heldButtons = 0x20;
    game::runPlayerUse(*world);
    EXPECT_TRUE(use().onTurret());
    EXPECT_EQ(use().turretFire, 1);
    EXPECT_EQ(world->weapons.useHint.text, "PLATFORM_DROPMG");
    Vec3 eye{};
    ASSERT_TRUE(game::playerTurretEye(*world, eye));
    EXPECT_EQ(game::playerEye(*world), eye);
    EXPECT_EQ(game::playerTurretWeapon(*world), "mg42");

    // A step with no button held sits between the mounting press and the releasing press.
    world->localInput.heldButtons = 0;
    game::runPlayerUse(*world);
    world->localInput.inputStance = game::Stance::Prone;
    world->localInput.heldButtons = 0x20;
    // Releasing puts the player back at (-60, 0, 1) and queues that position as a return with
    // stance 0, even though the input stance was prone.
    game::runPlayerUse(*world);  // the press releases in the same step
    EXPECT_FALSE(use().onTurret());
    EXPECT_EQ(use().turretUse, 0);
    EXPECT_FALSE(t().inUse);
    EXPECT_EQ(playerOrigin(), (Vec3{-60, 0, 1}));
    EXPECT_TRUE(world->outbox.playerReturn.pending);
    EXPECT_EQ(world->outbox.playerReturn.position, (Vec3{-60, 0, 1}));
    EXPECT_EQ(world->outbox.playerReturn.stance, 0);
    EXPECT_EQ(game::playerTurretWeapon(*world), "");
}

// A think with the player's health at 0 takes the player off the turret and frees it.
TEST_F(PlayerTurretTest, DeathReleasesTheTurret) {
    start();
    game::playerUseTurret(*world, *gun);
    world->player->object->set("health", 0);
    game::thinkPlayerTurret(*world);
    EXPECT_FALSE(use().onTurret());
    EXPECT_FALSE(t().inUse);
}

// Clearing the entity, clamp and fire value leaves only the turret's own state behind.
// rebindPlayerTurret rebuilds the same clamp and a fire value of 1 from that state without
// notifying. Once the turret is no longer in use, a rebind drops the player's turret use.
TEST_F(PlayerTurretTest, RebindAfterALoad) {
    start();
    game::playerUseTurret(*world, *gun);
    const auto clamp = use().viewClamp;
    use().turretEntity.reset();
    use().viewClamp = {};
    use().turretFire = 0;
    const auto notes = recordNotifies(*gun);
    game::rebindPlayerTurret(*world);
    EXPECT_EQ(use().turretEntity, gun->object);
    EXPECT_EQ(use().viewClamp, clamp);
    EXPECT_EQ(use().turretFire, 1);
    EXPECT_TRUE(notes->empty());

    t().inUse = false;
    game::rebindPlayerTurret(*world);
    EXPECT_EQ(use().turretEntity, nullptr);
    EXPECT_FALSE(use().onTurret());
    EXPECT_EQ(use().turretUse, 0);
}

// playerTurretEyeAt computes the eye for pitch 0 and yaw 90, which lies at (0, -30) in x and y,
// and restores the turret's own pitch and yaw afterwards. playerTurretAnglesFor clamps the request
// (40, 100) to (20, 45).
TEST_F(PlayerTurretTest, EyeAtOtherAnglesRestoresTheAim) {
    start();
    game::playerUseTurret(*world, *gun);
    const float pitch = t().pitch, yaw = t().yaw;
    Vec3 eye{};
    ASSERT_TRUE(game::playerTurretEyeAt(*world, 0, 90, eye));
    EXPECT_NEAR(eye[0], 0.0f, 1e-3f);
    EXPECT_NEAR(eye[1], -30.0f, 1e-3f);
    EXPECT_EQ(t().pitch, pitch);
    EXPECT_EQ(t().yaw, yaw);
    float p = 0, y = 0;
    ASSERT_TRUE(game::playerTurretAnglesFor(*world, {40, 100, 0}, p, y));
    EXPECT_EQ(p, 20.0f);
    EXPECT_EQ(y, 45.0f);
}

}  // namespace
}  // namespace tlm::test
