/*
 * Checks mpViewStateOf, which copies a PlayerWeapon and a PlayerState into the MpViewState that
 * killcam blends. The weapon supplies the names, state, animation and ADS fraction. The player
 * state supplies bob, velocity, heights, lean, spread, mantle and ladder hints.
 */
#include "game/killcam/view_state.hpp"
#include "game/move/player_move.hpp"
#include "game/weapons/player_weapon.hpp"

#include "support/weapon_rig.hpp"

#include <gtest/gtest.h>

using namespace tlm::game;

// The playing animation "k_reload" is looked up in the weapon definition and comes back as its key
// "reloadAnim". animTime 0.5 at rate 1.5 becomes 750. The Reload state is 5 and the crouching
// target height is 40. mantleA and mantleB take the transition and the timer.
TEST(WeaponViewStateTest, TakesTheWeaponAndTheMovement) {
    PlayerWeapon w;
    w.weaponName = "kar98k";
    w.weaponDef = tlm::test::weaponDef({{"idleAnim", "k_idle"}, {"reloadAnim", "k_reload"}});
    w.state = PlayerWeapon::State::Reload;
    w.anim = "k_reload";
    w.animTime = 0.5f;
    w.animRate = 1.5f;
    w.animHold = true;
    w.adsFraction = 0.25f;
    PlayerState ps;
    ps.bobCycle = 300;
    ps.velocity = {1.0f, 2.0f, -3.0f};
    ps.targetViewHeight = kCrouchingViewHeight;
    ps.currentViewHeight = 44.5f;
    ps.leanFraction = -0.5f;
    ps.aimSpread = 12.0f;
    ps.mantling = true;
    ps.mantleTimer = 250;
    ps.mantleTransition = 3;
    ps.onGround = true;
    ps.onLadder = true;

    const MpViewState v = mpViewStateOf(w, ps);
    EXPECT_EQ(v.weapon, "kar98k");
    EXPECT_EQ(v.viewWeapon, "kar98k");
    EXPECT_EQ(v.weaponState, 5);
    EXPECT_EQ(v.animKey, "reloadAnim");
    EXPECT_EQ(v.animTime, 750);
    EXPECT_EQ(v.adsFraction, 0.25f);
    EXPECT_TRUE(v.held);
    EXPECT_EQ(v.bobCycle, 300);
    EXPECT_EQ(v.velocity, ps.velocity);
    EXPECT_EQ(v.targetViewHeight, 40);
    EXPECT_EQ(v.viewHeight, 44.5f);
    EXPECT_EQ(v.lean, -0.5f);
    EXPECT_EQ(v.spread, 12.0f);
    EXPECT_EQ(v.mantling, 1);
    EXPECT_EQ(v.mantleA, 3.0f);
    EXPECT_EQ(v.mantleB, 250.0f);
    // On the ground: no ladder hints whatever the vertical speed.
    EXPECT_EQ(v.verticalDir, 0);
    EXPECT_FALSE(v.recentJump);
}

// The view weapon is the offhand name only when the offhand is active and the name is not empty;
// otherwise it is the main weapon.
TEST(WeaponViewStateTest, ViewWeaponAndLadderHints) {
    const struct {
        bool offhandActive;
        const char* offhand;
        const char* viewWeapon;
    } weapons[] = {{true, "frag", "frag"}, {true, "", "gun"}, {false, "frag", "gun"}};
    for (const auto& c : weapons) {
        PlayerWeapon w;
        w.weaponName = "gun";
        w.offhandActive = c.offhandActive;
        w.offhandName = c.offhand;
        EXPECT_EQ(mpViewStateOf(w, PlayerState{}).viewWeapon, c.viewWeapon) << c.offhand;
    }

    // On a ladder off the ground, a Normal player gets -1 when falling and 1 otherwise. recentJump
    // holds while commandTime - jumpTime is below 300, so 299 counts and 300 does not. ViewOnly
    // gives neither hint.
    const struct {
        PmType type;
        float vz;
        int64_t sinceJump;
        int32_t dir;
        bool recentJump;
    } ladders[] = {
        {PmType::Normal, -1.0f, 299, -1, true},
        {PmType::Normal, 0.0f, 300, 1, false},
        {PmType::Normal, 5.0f, 10, 1, true},
        {PmType::ViewOnly, -1.0f, 10, 0, false},
    };
    for (const auto& c : ladders) {
        PlayerState ps;
        ps.pmType = c.type;
        ps.onLadder = true;
        ps.velocity = {0.0f, 0.0f, c.vz};
        ps.commandTime = 5000;
        ps.jumpTime = 5000 - c.sinceJump;
        const MpViewState v = mpViewStateOf(PlayerWeapon{}, ps);
        EXPECT_EQ(v.verticalDir, c.dir) << c.vz << " " << c.sinceJump;
        EXPECT_EQ(v.recentJump, c.recentJump) << c.vz << " " << c.sinceJump;
        // A default PlayerWeapon reports idleAnim.
        EXPECT_EQ(v.animKey, "idleAnim");
    }
}
