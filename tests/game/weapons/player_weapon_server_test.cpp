/*
 * Checks the parts of PlayerWeapon used to follow an authoritative server. applyServer moves the
 * local weapon into a reported state and time. A plain copy must give an independent weapon that
 * steps exactly like the one it came from. armBolt sets up a bolt-action gun for the applyServer
 * tests, while stockRig and randomInput feed a randomized 120-step replay per seed across many
 * kinds of weapon.
 */
#include "game/weapons/player_weapon.hpp"

#include "support/weapon_rig.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::test::WeaponRig;
using State = PlayerWeapon::State;

namespace player_weapon_server_test {

// Bolt action with a 0.5 rechamber and separate fire and last-shot animations, so the fire cases
// can tell which one was chosen. raiseTime 0 lets the equip settle in the single zero step.
void armBolt(WeaponRig& rig) {
    rig.add("bolt", {{"boltAction", "1"}, {"clipSize", "5"}, {"startAmmo", "10"}, {"fireTime", "0.25"},
                     {"rechamberTime", "0.5"}, {"rechamberAnim", "b_bolt"}, {"rechamberSound", "bolt_snd"},
                     {"reloadTime", "1"}, {"fireAnim", "b_fire"}, {"lastShotAnim", "b_last"}, {"raiseTime", "0"}});
    rig.equip("bolt");
    rig.step(0.0f, {});
}

// Weapons of every kind: bolt action with sights, alternate mode, segmented reload, two
// grenades and binoculars.
void stockRig(WeaponRig& rig) {
    rig.add("rifle", {{"clipSize", "5"}, {"startAmmo", "20"}, {"fireTime", "0.1"}, {"boltAction", "1"},
                      {"rechamberTime", "0.3"}, {"rechamberBoltTime", "0.2"}, {"reloadTime", "1.2"},
                      {"reloadAddTime", "0.8"}, {"aimDownSight", "1"}, {"adsFire", "1"}, {"adsTransInTime", "0.2"},
                      {"adsOverlayReticle", "scope"}, {"meleeDamage", "20"}, {"meleeTime", "0.6"},
                      {"meleeDelay", "0.2"}, {"altWeapon", "rifle_gl"}, {"quickDropTime", "0.15"},
                      {"quickRaiseTime", "0.15"}, {"idleAnim", "r_idle"}, {"reloadAnim", "r_reload"},
                      {"raiseAnim", "r_raise"}, {"dropTime", "0.2"}, {"hipGunKickReducedKickBullets", "2"}});
    rig.add("rifle_gl", {{"clipSize", "1"}, {"startAmmo", "3"}, {"weaponType", "projectile"}, {"altWeapon", "rifle"},
                         {"altRaiseTime", "0.3"}, {"reloadTime", "0.9"}});
    rig.add("smg", {{"clipSize", "30"}, {"startAmmo", "90"}, {"fireTime", "0.07"}, {"segmentedReload", "1"},
                    {"reloadAmmoAdd", "4"}, {"reloadStartTime", "0.3"}, {"reloadStartAddTime", "0.1"},
                    {"reloadStartAdd", "2"}, {"reloadTime", "0.4"}, {"reloadEndTime", "0.2"}, {"semiAuto", "1"},
                    {"aimDownSight", "1"}, {"raiseTime", "0.4"}});
    rig.add("frag", {{"weaponType", "grenade"}, {"offhandClass", "Frag Grenade"}, {"holdFireTime", "0.3"},
                     {"fireTime", "0.2"}, {"fuseTime", "0.9"}});
    rig.add("smoke", {{"weaponType", "grenade"}, {"offhandClass", "Smoke Grenade"}, {"holdFireTime", "0.2"},
                      {"fireTime", "0.2"}, {"fuseTime", "2"}, {"cookOffHold", "1"}});
    rig.add("binos", {{"aimDownSight", "1"}, {"adsTransInTime", "0.2"}, {"adsTransOutTime", "0.1"}});
    rig.offhands = {{"Frag Grenade", "frag"}, {"Smoke Grenade", "smoke"}};
    rig.binoculars = "binos";
    // Animation lengths the rig reports for the rifle's reload and raise animations.
    rig.animLengths = {{"r_reload", 2.0f}, {"r_raise", 0.7f}};
}

// A random input; the requested weapon changes now and then.
PlayerWeapon::Input randomInput(std::mt19937& rng, std::string& request) {
    // flag(n) is true with a chance of one in n. It draws from the shared generator, so a seed
    // fixes the whole input sequence.
    const auto flag = [&](int oneIn) { return std::uniform_int_distribution<int>(0, oneIn - 1)(rng) == 0; };
    // rifle appears three times so requests lean toward it; the empty string and nothing are
    // requests as well.
    static const char* const kRequests[] = {"", "rifle", "rifle", "rifle", "smg", "rifle_gl", "nothing"};
    PlayerWeapon::Input in;
    in.fire = flag(2);
    in.reload = flag(8);
    in.ads = flag(3);
    in.melee = flag(10);
    in.fragGrenade = flag(12);
    in.smokeGrenade = flag(16);
    // The request persists through the reference and changes with a chance of one in twelve, so
    // most steps repeat the previous request.
    if (flag(12)) request = kRequests[std::uniform_int_distribution<int>(0, 6)(rng)];
    in.weapon = request;
    in.noAutoReload = flag(10);
    in.lowered = flag(25);
    in.binoculars = flag(8);
    in.binocularAttack = flag(4);
    in.offhandBlocked = flag(20);
    in.fireKeepsBinoculars = flag(2);
    in.binocularToggle = flag(3);
    // Either no ADS exit delay or 0.1.
    in.adsExitDelay = flag(3) ? 0.1f : 0.0f;
    in.clearWeapon = flag(60);
    in.damaged = flag(15);
    in.scopeExitOnDamage = flag(2);
    return in;
}


TEST(PlayerWeaponServerTest, ApplyServerFollowsOnlyTheReconciledStates) {
    WeaponRig rig;
    armBolt(rig);
    PlayerWeapon& w = rig.weapon;

    // Same state: only the time moves, and the reload and brass timers with it.
    w.clip = 3;
    // Clip 3 of 5 gives startReload room, so it returns true. Its sounds and events are then
    // cleared so that only applyServer's are checked.
    ASSERT_TRUE(w.startReload());
    w.brassTimer = 0.25f;
    w.sounds.clear();
    w.events.clear();
    EXPECT_TRUE(w.applyServer(State::Reload, 0.75f));
    EXPECT_EQ(w.stateTime, 0.75f);
    EXPECT_FLOAT_EQ(w.reloadAddTimer, 0.75f);  // 1 - 0.25
    EXPECT_FLOAT_EQ(w.brassTimer, 0.001f);      // never below 1 ms
    EXPECT_TRUE(w.sounds.empty() && w.events.empty());

    // A drop or melee on either side leaves the weapon alone.
    const std::string before = tlm::test::weaponDump(w);
    EXPECT_FALSE(w.applyServer(State::Drop, 0.1f));
    EXPECT_FALSE(w.applyServer(State::Melee, 0.1f));
    EXPECT_EQ(tlm::test::weaponDump(w), before);
    // The same holds when the local side is in Melee: the server's Idle is refused and the state
    // is kept.
    w.state = State::Melee;
    EXPECT_FALSE(w.applyServer(State::Idle, 0.1f));
    EXPECT_EQ(w.state, State::Melee);

    // Empty hands follow nothing.
    PlayerWeapon empty;
    EXPECT_FALSE(empty.applyServer(State::Idle, 0.0f));
}

TEST(PlayerWeaponServerTest, ApplyServerEntersTheServersState) {
    // Each row starts from a local state with the trigger ready and a rechamber pending, applies a
    // server state at time 0.2, and checks the result, trace and animation. The reload-full row
    // returns false because clip 5 already fills clipSize 5.
    const struct {
        const char* name;
        State local;
        State server;
        int32_t clip;
        bool result;
        const char* trace;  // state, time, then the outputs
        const char* anim;
    } cases[] = {
        {"fire", State::Idle, State::Fire, 3, true, "3 0.2 0", "b_fire"},
        {"fire last", State::Idle, State::Fire, 0, true, "3 0.2 0", "b_last"},
        {"rechamber", State::Fire, State::Rechamber, 3, true, "4 0.2 0 [bolt_snd] {15 bolt #161}", "b_bolt"},
        {"reload", State::Idle, State::Reload, 3, true, "5 0.2 0 {5 bolt; 15 bolt #150}", ""},
        {"reload full", State::Idle, State::Reload, 5, false, "0 0 0", ""},
        {"idle", State::Reload, State::Idle, 3, true, "0 0.2 0", ""},
    };
    for (const auto& c : cases) {
        WeaponRig rig;
        armBolt(rig);
        PlayerWeapon& w = rig.weapon;
        w.state = c.local;
        w.stateTime = 0.0f;
        w.clip = c.clip;
        w.triggerReady = true;
        w.rechamberPending = true;
        EXPECT_EQ(w.applyServer(c.server, 0.2f), c.result) << c.name;
        EXPECT_EQ(rig.drain(0), c.trace) << c.name;
        EXPECT_EQ(w.clip, c.clip) << c.name;  // no round is taken
        if (*c.anim) EXPECT_EQ(w.anim, c.anim) << c.name;
        // Entering Fire spends the trigger and marks rechamber and brass as pending, as a local
        // shot would, but takes no round.
        if (c.server == State::Fire) {
            EXPECT_FALSE(w.triggerReady) << c.name;
            EXPECT_TRUE(w.rechamberPending && w.brassPending) << c.name;
        }
    }

    // Back to idle from a reload: a clip that the inventory refilled readies the trigger.
    WeaponRig rig;
    // With the rig's inventory in use, the bolt entry holds the clip and the stock. Changing it to
    // 5 and 5 during the reload is what the return to Idle reads back, so the clip becomes 5 and
    // the trigger is readied.
    rig.useInventory();
    armBolt(rig);
    PlayerWeapon& w = rig.weapon;
    rig.inventory["bolt"] = {1, 9};
    w.clip = 1;
    ASSERT_TRUE(w.startReload());
    w.triggerReady = false;
    w.reloadStop = true;
    rig.inventory["bolt"] = {5, 5};
    EXPECT_TRUE(w.applyServer(State::Idle, 0.0f));
    EXPECT_TRUE(w.triggerReady);
    EXPECT_FALSE(w.reloadAddPending || w.reloadStop || w.rechamberPending);
    EXPECT_EQ(w.clip, 5);
}

TEST(PlayerWeaponServerTest, CopyStepsLikeTheOriginal) {
    static const float kSteps[] = {0.016f, 0.05f, 0.066f, 0.1f};
    // 150 seeds. Even seeds run multiplayer, seeds not divisible by 3 cook frags, and every fourth
    // seed starts with empty hands and no request.
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        std::mt19937 rng(seed);
        WeaponRig rig;
        stockRig(rig);
        PlayerWeapon& original = rig.weapon;
        original.multiplayer = seed % 2 == 0;
        original.cookFragGrenades = seed % 3 != 0;
        if (seed % 4 != 0) original.equip("rifle", rig.defs.at("rifle"));

        const int steps = 120;
        // The copy is taken at a random step, so it can land in the middle of any state or timer.
        const int copyAt = std::uniform_int_distribution<int>(0, steps - 1)(rng);
        std::vector<PlayerWeapon::Input> inputs;
        std::vector<float> dts;
        std::string request = seed % 4 != 0 ? "rifle" : "";
        for (int i = 0; i < steps; ++i) {
            inputs.push_back(randomInput(rng, request));
            dts.push_back(kSteps[std::uniform_int_distribution<int>(0, 3)(rng)]);
        }

        // Only the original runs the steps before the copy.
        for (int i = 0; i < copyAt; ++i) original.update(dts[i], inputs[i]);
        // A plain copy. From here on, both weapons must return the same value and give the same
        // dump on every step, so a field left out of the copy, or state the two share, shows up as
        // a mismatch.
        PlayerWeapon copy = original;
        for (int i = copyAt; i < steps; ++i) {
            const int32_t a = original.update(dts[i], inputs[i]);
            const int32_t b = copy.update(dts[i], inputs[i]);
            ASSERT_EQ(a, b) << "seed " << seed << " step " << i;
            ASSERT_EQ(tlm::test::weaponDump(original), tlm::test::weaponDump(copy)) << "seed " << seed << " step " << i;
        }
    }
}

}  // namespace player_weapon_server_test
