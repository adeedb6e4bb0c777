/*
 * Drives PlayerWeapon through scripted input sequences with the test WeaponRig and compares each
 * step's trace string against an expected one. arm() builds a gun with sights and melee, a frag
 * grenade bound to the Frag Grenade offhand class, and binoculars, then equips the gun and settles
 * it. The tests cover grenade pulls, holds, cooking and throws; the cooking predicate; melee
 * timing and its overlap with reload; and the binocular raise, lower and interrupt paths. Each
 * trace starts with the state and the time, and sound aliases appear in square brackets with
 * further outputs in braces.
 */
#include "game/weapons/player_weapon.hpp"

#include "support/weapon_rig.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using tlm::test::WeaponKeys;
using tlm::test::WeaponRig;
using Input = PlayerWeapon::Input;

namespace player_weapon_actions_test {

// One step of a scripted run: the elapsed time, the input held during it, and the trace that step
// must produce.
struct Row {
    float dt;
    Input input;
    const char* trace;
};

// Checks every row even after a mismatch, and tags each failure with the label and step index so
// the failing case can be found in a table.
void run(WeaponRig& rig, const std::vector<Row>& rows, const std::string& label = {}) {
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rig.step(rows[i].dt, rows[i].input), rows[i].trace) << label << " step " << i;
    }
}

// Shared inputs: nothing pressed, the frag button alone, and the binocular button alone.
const Input kNone{};
const Input kFrag{.fragGrenade = true};
const Input kBinoculars{.binoculars = true};

// A rifle with sights, a frag grenade and binoculars; the rifle is equipped and up.
void arm(WeaponRig& rig, const WeaponKeys& more = {}) {
    // raiseTime 0 lets the equip finish at once. The 0.25 transition times match the 0.25 steps
    // the tests use, so each transition spans a whole number of steps.
    WeaponKeys gun = {{"clipSize", "5"},         {"startAmmo", "10"},      {"raiseTime", "0"},
                      {"reloadTime", "1"},       {"aimDownSight", "1"},    {"adsTransInTime", "0.25"},
                      {"adsTransOutTime", "0.25"}, {"quickDropTime", "0.25"}, {"quickRaiseTime", "0.25"},
                      {"meleeDamage", "10"}};
    // Extra keys from a test are appended after these defaults.
    gun.insert(gun.end(), more.begin(), more.end());
    rig.add("gun", gun);
    rig.add("frag", {{"weaponType", "grenade"}, {"offhandClass", "Frag Grenade"}, {"holdFireTime", "0.25"},
                     {"fireTime", "0.25"}, {"fuseTime", "3"}, {"pullbackSound", "pin"}, {"fireSound", "throw"}});
    rig.add("binos", {{"weaponType", "binoculars"}, {"aimDownSight", "1"}, {"adsTransInTime", "0.25"},
                      {"adsTransOutTime", "0.25"}, {"idleAnim", "b_idle"}, {"gunModel", "binos"}});
    // Binds the offhand class to the frag weapon; clearing this map leaves the grenade buttons
    // with nothing to throw.
    rig.offhands["Frag Grenade"] = "frag";
    rig.binoculars = "binos";
    rig.equip("gun");
    // A zero-length step settles the freshly equipped gun into its resting trace.
    EXPECT_EQ(rig.step(0.0f, kNone), "0 0 0");
}


TEST(PlayerWeaponActionsTest, GrenadeIsPulledHeldAndThrownOnRelease) {
    WeaponRig rig;
    arm(rig);
    // Fuse 3, with pull and hold each 0.25. The button is held for four steps and released on the
    // fifth, which plays throw and emits the frag output.
    run(rig, {
                 {0.25f, kFrag, "12 0.25 0"},
                 {0.25f, kFrag, "13 0.25 0 [pin]"},
                 {0.25f, kFrag, "14 0 0"},
                 {0.25f, kFrag, "14 -0.25 0"},
                 {0.25f, kNone, "15 0.25 0 [throw] {2 frag}"},
             });
    EXPECT_FLOAT_EQ(rig.weapon.fuseLeft, 2.5f);  // cooked for two steps, handed to the throw
    run(rig, {{0.25f, kNone, "16 0.25 0"}, {0.25f, kNone, "0 0 0"}});
    EXPECT_FLOAT_EQ(rig.weapon.fuseLeft, 2.5f);  // no longer burning once thrown
    EXPECT_FALSE(rig.weapon.offhandActive);
}

TEST(PlayerWeaponActionsTest, GrenadeReleasedDuringThePullThrowsOnceReady) {
    WeaponRig rig;
    arm(rig);
    // Letting go right after the pull does not cancel the throw: the grenade is thrown on the
    // fourth step, skipping the extra held step of the test above.
    run(rig, {
                 {0.25f, kFrag, "12 0.25 0"},
                 {0.25f, kNone, "13 0.25 0 [pin]"},
                 {0.25f, kNone, "14 0 0"},
                 {0.25f, kNone, "15 0.25 0 [throw] {2 frag}"},
             });
}

TEST(PlayerWeaponActionsTest, GrenadeButtonsWithoutAGrenadeOrWhileBlocked) {
    WeaponRig rig;
    arm(rig);
    // With no offhand bound, each grenade button gives one output naming the class it asked for,
    // and the gun's state does not move.
    rig.offhands.clear();
    run(rig, {{0.25f, kFrag, "0 -0.25 0 {4 Frag Grenade}"}, {0.25f, {.smokeGrenade = true}, "0 -0.5 0 {4 Smoke Grenade}"}},
        "none owned");

    // A press made while blocked is ignored until the button has been released and pressed again.
    WeaponRig blocked;
    arm(blocked);
    run(blocked, {
                     {0.25f, {.fragGrenade = true, .offhandBlocked = true}, "0 -0.25 0"},
                     {0.25f, kFrag, "0 -0.5 0"},  // still held since the block: ignored
                     {0.25f, kNone, "0 -0.75 0"},
                     {0.25f, kFrag, "12 0.25 0"},
                 },
        "blocked");
}

TEST(PlayerWeaponActionsTest, CookedGrenadeGoesOffInTheHandOnce) {
    WeaponRig rig;
    arm(rig);
    // Fuse 0.5 is short enough to run out while the button is still held.
    rig.add("frag", {{"weaponType", "grenade"}, {"offhandClass", "Frag Grenade"}, {"holdFireTime", "0.25"},
                     {"fireTime", "0.25"}, {"fuseTime", "0.5"}});
    // The in-hand output comes on the fifth step only, not again on the sixth, and the release
    // still throws.
    run(rig, {
                 {0.25f, kFrag, "12 0.25 0"},
                 {0.25f, kFrag, "13 0.25 0"},
                 {0.25f, kFrag, "14 0 0"},
                 {0.25f, kFrag, "14 -0.25 0"},
                 {0.25f, kFrag, "14 -0.5 0 {3 frag}"},
                 {0.25f, kFrag, "14 -0.75 0"},
                 {0.25f, kNone, "15 0.25 0 {2 frag}"},
             });
}

TEST(PlayerWeaponActionsTest, CookingNeedsAGrenadeThatCooks) {
    // Cooking needs an active offhand of weaponType grenade plus either the exact class Frag
    // Grenade with cookFragGrenades on, or cookOffHold set. The lower-case class fails, and so
    // does the smoke type.
    const struct {
        bool active;
        const char* type;
        const char* offhandClass;
        const char* cookOffHold;
        bool cookFrag;
        bool cooks;
    } cases[] = {
        {true, "grenade", "Frag Grenade", "", true, true},    {true, "grenade", "Frag Grenade", "", false, false},
        {true, "grenade", "Smoke Grenade", "", true, false},  {true, "grenade", "Smoke Grenade", "1", false, true},
        {true, "grenade", "frag grenade", "", true, false},   {true, "smoke", "Frag Grenade", "1", true, false},
        {false, "grenade", "Frag Grenade", "1", true, false},
    };
    for (const auto& c : cases) {
        PlayerWeapon w;
        w.offhandActive = c.active;
        w.cookFragGrenades = c.cookFrag;
        // Only the offhand definition and two flags are set, so cooking() is judged on them alone.
        w.offhandDef = tlm::test::weaponDef(
            {{"weaponType", c.type}, {"offhandClass", c.offhandClass}, {"cookOffHold", c.cookOffHold}});
        EXPECT_EQ(w.cooking(), c.cooks) << c.type << " " << c.offhandClass << " " << c.cookOffHold << " " << c.cookFrag;
    }
}

TEST(PlayerWeaponActionsTest, MeleeWithAndWithoutADelay) {
    // With meleeDelay 0.25, the swing and the hit output come a step apart. With no delay, both
    // outputs come in the first step; holding the button swings only once, and a release then a
    // fresh press swings again.
    const struct {
        const char* delay;
        std::vector<Row> rows;
    } cases[] = {
        {"0.25",
         {{0.25f, {.melee = true}, "10 0.5 0 [swish] {0 gun}"},
          {0.25f, {.melee = true}, "11 0.25 0 {1 gun}"},
          {0.25f, kNone, "0 0 0"}}},
        {"",
         {{0.25f, {.melee = true}, "11 0.5 0 [swish] {0 gun; 1 gun}"},
          {0.25f, {.melee = true}, "11 0.25 0"},
          {0.25f, {.melee = true}, "0 0 0"},
          {0.25f, {.melee = true}, "0 -0.25 0"},  // held: no second swing
          {0.25f, kNone, "0 -0.5 0"},
          {0.25f, {.melee = true}, "11 0.5 0 [swish] {0 gun; 1 gun}"}}},
    };
    for (const auto& c : cases) {
        WeaponRig rig;
        arm(rig, {{"meleeTime", "0.5"}, {"meleeDelay", c.delay}, {"meleeAnim", "g_melee"}, {"meleeSwipeSound", "swish"}});
        run(rig, c.rows, c.delay);
    }
}

TEST(PlayerWeaponActionsTest, MeleeInterruptsAReloadThatStillLoads) {
    WeaponRig rig;
    arm(rig, {{"meleeTime", "0.25"}});
    rig.weapon.clip = 1;
    // With clip 1 the reload starts, and melee interrupts it a step later. The clip stays 1 while
    // the melee runs, then the reload still loads, moving four rounds so the clip reaches 5 and
    // the stock 1.
    run(rig, {
                 {0.25f, {.reload = true}, "5 1 0 {5 gun; 15 gun #150}"},
                 {0.25f, {.melee = true}, "11 0.75 0 {0 gun; 1 gun}"},
                 {0.5f, kNone, "11 0.25 0"},
             });
    EXPECT_EQ(rig.weapon.clip, 1);
    run(rig, {{0.25f, kNone, "0 0 0"}});
    EXPECT_EQ(rig.weapon.clip, 5);
    EXPECT_EQ(rig.weapon.stock, 1);
}

TEST(PlayerWeaponActionsTest, BinocularsFromEmptyHandsComeUpAtOnce) {
    WeaponRig rig;
    arm(rig);
    PlayerWeapon& w = rig.weapon;
    // Clearing weaponName leaves empty hands, so no weapon has to drop before the binoculars come
    // up.
    w.weaponName.clear();
    // Raised in the first step and up in the second; the release lowers them over two steps back
    // to rest.
    run(rig, {
                 {0.25f, kBinoculars, "19 0.25 0 {9}"},
                 {0.25f, kBinoculars, "20 0 0"},
                 {0.25f, kNone, "21 0.25 0 {13}"},
                 {0.25f, kNone, "22 0.001 0 {10}"},
                 {0.25f, kNone, "0 0 0"},
             });
    EXPECT_FALSE(w.binocularsActive);
}

TEST(PlayerWeaponActionsTest, BinocularsFromTheSightsZoomOutDropThenZoomIn) {
    WeaponRig rig;
    arm(rig);
    const Input aim{.ads = true};
    const Input aimBinoculars{.ads = true, .binoculars = true};
    // Two 0.125 steps finish the 0.25 sight transition. The binoculars then zoom out of the
    // sights, drop the gun and come up.
    run(rig, {
                 {0.125f, aim, "0 -0.125 0"},
                 {0.125f, aim, "0 -0.25 0"},
                 {0.25f, aimBinoculars, "17 0 0 {5}"},
                 {0.25f, aimBinoculars, "18 0.25 0"},
                 {0.25f, aimBinoculars, "19 0.25 0 {9}"},
             });
    // While up, the view model and idle animation come from the binos definition: gunModel binos
    // gives xmodel/binos, and idleAnim gives b_idle.
    EXPECT_EQ(rig.weapon.gunModel(), "xmodel/binos");
    EXPECT_EQ(rig.weapon.animKey(), "idleAnim");
    EXPECT_EQ(rig.weapon.anim, "b_idle");
}

TEST(PlayerWeaponActionsTest, BinocularsReleasedWhileTheWeaponGoesDownRaiseItAgain) {
    WeaponRig rig;
    arm(rig);
    // Letting go while the gun is still going down reverses it, and the gun rises back to rest.
    run(rig, {
                 {0.25f, kBinoculars, "18 0.25 0"},
                 {0.25f, kNone, "22 0.25 0 {10}"},
                 {0.25f, kNone, "0 0 0"},
             });
    // Toggle mode: a press raises, the next press lowers.
    WeaponRig toggle;
    arm(toggle);
    // In toggle mode the binocular flag counts as a press. A step with only binocularToggle counts
    // as no press, and the binoculars keep coming up.
    const Input press{.binoculars = true, .binocularToggle = true};
    const Input up{.binocularToggle = true};
    run(toggle, {
                    {0.25f, press, "18 0.25 0"},
                    {0.25f, up, "19 0.25 0 {9}"},
                    {0.25f, press, "21 0.25 0 {13}"},
                },
        "toggle");
}

TEST(PlayerWeaponActionsTest, BinocularsUpAnswerEachInput) {
    const Input held = kBinoculars;
    // Fire drops the binoculars unless fireKeepsBinoculars is set. binocularAttack gives one
    // output that does not repeat while held and another when it is let go. A weapon request or
    // damage returns the trace to 0 0 0 at once.
    const struct {
        const char* name;
        std::vector<Row> rows;
    } cases[] = {
        {"reload", {{0.25f, {.reload = true, .binoculars = true}, "5 1 0 {5; 10; 5 gun; 15 gun #150}"}}},
        {"melee", {{0.25f, {.melee = true, .binoculars = true}, "11 0 0 {5; 10; 0 gun; 1 gun}"}}},
        {"grenade", {{0.25f, {.fragGrenade = true, .binoculars = true}, "12 0.25 0 {5; 10}"}}},
        {"fire", {{0.25f, {.fire = true, .binoculars = true}, "0 0.001 0 {5; 10}"}, {0.25f, {.fire = true}, "3 0.1 1"}}},
        {"fire kept", {{0.25f, {.fire = true, .binoculars = true, .fireKeepsBinoculars = true}, "20 -0.25 0"}}},
        {"attack",
         {{0.25f, {.binoculars = true, .binocularAttack = true}, "20 -0.25 0 {11}"},
          {0.25f, {.binoculars = true, .binocularAttack = true}, "20 -0.5 0"},
          {0.25f, held, "20 -0.75 0 {12}"}}},
        {"new request", {{0.25f, {.weapon = "nothing", .binoculars = true}, "0 0 0 {5; 10}"}}},
        {"damaged", {{0.25f, {.binoculars = true, .damaged = true}, "0 0 0 {5; 10}"}}},
    };
    for (const auto& c : cases) {
        WeaponRig rig;
        arm(rig);
        rig.weapon.clip = 1;
        // Each case first brings the binoculars fully up over three held steps and then feeds its
        // own input; clip 1 leaves room for the reload case.
        run(rig, {{0.25f, held, "18 0.25 0"}, {0.25f, held, "19 0.25 0 {9}"}, {0.25f, held, "20 0 0"}}, c.name);
        run(rig, c.rows, c.name);
    }
}

}  // namespace player_weapon_actions_test
