/*
 * Drives PlayerWeapon through tables of cases and timed step sequences, checking its state and
 * outputs along the way. Each test builds weapon definitions as key/value string maps, either in a
 * WeaponRig or directly with weaponDef, then calls members directly or feeds Input values to
 * rig.step and compares each returned trace string as a whole. Every case gets a fresh rig or
 * weapon. Inside one sequence, row order matters because each step continues from the state the
 * previous one left.
 */
#include "game/weapons/player_weapon.hpp"

#include "support/weapon_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::test::WeaponKeys;
using tlm::test::WeaponRig;
using Input = PlayerWeapon::Input;

namespace player_weapon_test {

// One step of a sequence: its time, its input and the expected trace.
struct Row {
    float dt;
    Input input;
    const char* trace;
};

// Uses EXPECT rather than ASSERT, so a mismatch does not stop the run and later rows are still
// checked. Those later rows then start from whatever state the mismatched step left. The streamed
// index identifies the failing row.
void run(WeaponRig& rig, const std::vector<Row>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rig.step(rows[i].dt, rows[i].input), rows[i].trace) << "step " << i;
}

// kNone leaves every input field at its default; kFire sets only the trigger.
const Input kNone{};
const Input kFire{.fire = true};


TEST(PlayerWeaponTest, LookupsReadTheActiveDefinition) {
    WeaponRig rig;
    rig.add("gun", {{"idleAnim", "g_idle"}, {"fireAnim", "g_shot"}, {"lastShotAnim", "g_shot"}, {"emptyIdleAnim", ""},
                    {"fireTime", "0"}, {"gunModel", "gun_view"}, {"handModel", "hands"}, {"segmentedReload", "2"}});
    rig.add("frag", {{"gunModel", "frag_view"}, {"idleAnim", "f_idle"}});
    rig.add("binos", {{"gunModel", "binos_view"}});
    PlayerWeapon& w = rig.weapon;
    w.weaponDef = rig.defs["gun"];

    // time() uses the fallback only when the key is absent, so the written 0 is kept.
    EXPECT_EQ(w.time("fireTime", 0.1f), 0.0f);   // written as 0
    EXPECT_EQ(w.time("raiseTime", 0.1f), 0.1f);  // absent
    // Key lookup ignores case, both here and in defNumber on the next line.
    EXPECT_EQ(w.fieldValue("FIREANIM"), "g_shot");
    EXPECT_EQ(PlayerWeapon::defNumber(*rig.defs["gun"], "SegmentedReload"), 2.0f);
    EXPECT_EQ(PlayerWeapon::defValue(*rig.defs["frag"], "noSuchKey"), "");
    // A segmentedReload value of 2 is enough for segmented() to report true.
    EXPECT_TRUE(w.segmented());

    // The animation's key: empty names idleAnim even though a key holds an empty value;
    // of two keys with one value the earlier wins; an unknown name reads as idleAnim.
    const struct {
        const char* anim;
        const char* key;
    } keys[] = {{"", "idleAnim"}, {"g_shot", "fireAnim"}, {"g_idle", "idleAnim"}, {"other", "idleAnim"}};
    for (const auto& c : keys) {
        w.anim = c.anim;
        EXPECT_EQ(w.animKey(), c.key) << c.anim;
    }

    // With only the main weapon active, both models come from gun and gain the xmodel/ prefix.
    EXPECT_EQ(w.gunModel(), "xmodel/gun_view");
    EXPECT_EQ(w.handModel(), "xmodel/hands");
    // Once the offhand is active its definition supplies the models. frag has no handModel key, so
    // the result is empty with no prefix added.
    w.offhandDef = rig.defs["frag"];
    w.offhandActive = true;
    EXPECT_EQ(w.gunModel(), "xmodel/frag_view");
    EXPECT_EQ(w.handModel(), "");
    // animKey now reads the frag definition, where f_idle is the idleAnim value.
    w.anim = "f_idle";
    EXPECT_EQ(w.animKey(), "idleAnim");
    // The binoculars win over an active grenade.
    w.binocularDef = rig.defs["binos"];
    w.binocularsActive = true;
    EXPECT_EQ(w.gunModel(), "xmodel/binos_view");
    // field returns the raw value without the prefix and matches the key regardless of case.
    EXPECT_EQ(w.field("GunModel"), "binos_view");
}

// addOutput must keep pending sounds and events in front of the new ones, in their given order.
TEST(PlayerWeaponTest, AddOutputAppendsBehindThePendingOutputs) {
    PlayerWeapon w;
    w.sounds = {"a"};
    w.events = {{7, "gun", false, 0}};
    w.addOutput({"b", "c"}, {{15, "gun", false, 154}});
    EXPECT_EQ(w.sounds, (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_EQ(w.events.size(), 2u);
    EXPECT_EQ(w.events[1].code, 154);
}

TEST(PlayerWeaponTest, AutomaticFireShootsAgainInTheStepThatEndsTheFireTime) {
    WeaponRig rig;
    rig.add("smg", {{"clipSize", "3"}, {"startAmmo", "6"}, {"fireTime", "0.125"}, {"raiseTime", "0.25"},
                    {"idleAnim", "smg_idle"}, {"fireAnim", "smg_fire"}, {"lastShotAnim", "smg_last"},
                    {"weaponType", "bullet"}});
    rig.equip("smg");
    // raiseTime 0.25 is used up over the first two 0.125 s steps, and the second step already
    // shoots. The two 0.0625 s steps show that the next shot falls in the step that completes the
    // 0.125 s fire time, not the one after. Three shots empty the 3-round clip.
    run(rig, {
                 {0.125f, kFire, "1 0.125 0"},
                 {0.125f, kFire, "3 0.125 1"},
                 {0.125f, kFire, "3 0.125 1"},
                 {0.0625f, kFire, "3 0.0625 0"},
                 {0.0625f, kFire, "3 0.125 1"},
             });
    // The third shot is the clip's last, so lastShotAnim rather than fireAnim is left playing.
    EXPECT_EQ(rig.weapon.anim, "smg_last");
    EXPECT_EQ(rig.weapon.clip, 0);
    // The empty clip reloads by itself once the fire time ends.
    run(rig, {{0.125f, kNone, "5 2 0 {5 smg; 15 smg #151}"}});
}

TEST(PlayerWeaponTest, SemiAutomaticFiresAgainOnlyAfterARelease) {
    WeaponRig rig;
    rig.add("pistol", {{"semiAuto", "1"}, {"clipSize", "5"}, {"fireTime", "0.125"}, {"raiseTime", "0"}});
    rig.equip("pistol");
    // raiseTime 0 lets the first step shoot. Holding fire for the next two steps shoots nothing
    // while the timer runs on below zero. Only the press after the released kNone row shoots
    // again.
    run(rig, {
                 {0.125f, kFire, "3 0.125 1"},
                 {0.125f, kFire, "0 0 0"},
                 {0.125f, kFire, "0 -0.125 0"},
                 {0.125f, kNone, "0 -0.25 0"},
                 {0.125f, kFire, "3 0.125 1"},
             });
}

TEST(PlayerWeaponTest, BoltActionRechambersAndReloadsAfterTheLastRound) {
    WeaponRig rig;
    rig.add("bolt", {{"boltAction", "1"}, {"clipSize", "2"}, {"startAmmo", "4"}, {"fireTime", "0.25"},
                     {"rechamberTime", "0.5"}, {"rechamberSound", "bolt_snd"}, {"reloadEmptyTime", "1"},
                     {"reloadSound", "reload_snd"}, {"weaponType", "bullet"}, {"raiseTime", "0"}});
    rig.equip("bolt");
    // The first shot is followed by a 0.5 s rechamber, with its sound, before the next shot can
    // go. The second shot empties the 2-round clip, so no rechamber follows. The empty reload
    // (reloadEmptyTime 1) starts from idle in the next step.
    run(rig, {
                 {0.25f, kFire, "3 0.25 1"},
                 {0.25f, kFire, "4 0.5 0 [bolt_snd] {15 bolt #161}"},
                 {0.25f, kFire, "4 0.25 0"},
                 {0.25f, kFire, "3 0.25 1"},
                 // The last round leaves nothing to rechamber: idle, then the reload at once.
                 {0.25f, kNone, "5 1 0 [reload_snd] {5 bolt; 15 bolt #151}"},
                 {0.5f, kNone, "5 0.5 0 {14 bolt}"},
                 {0.5f, kNone, "0 0 0"},
             });
    // Two rounds were fired and two loaded, leaving nothing in stock.
    EXPECT_EQ(rig.weapon.clip, 2);
    EXPECT_EQ(rig.weapon.stock, 0);
}

TEST(PlayerWeaponTest, NoAutoReloadLeavesAnEmptyClipAlone) {
    WeaponRig rig;
    rig.add("gun", {{"clipSize", "2"}, {"startAmmo", "4"}, {"fireTime", "0.25"}, {"raiseTime", "0"}});
    rig.equip("gun");
    // One round is left, so the first press empties the clip.
    rig.weapon.clip = 1;
    // held keeps the no-auto-reload flag without the trigger, so the empty clip stays empty while
    // the timer runs down.
    const Input held{.noAutoReload = true};
    run(rig, {
                 {0.25f, {.fire = true, .noAutoReload = true}, "3 0.25 1"},
                 {0.25f, held, "0 0 0"},
                 {0.25f, held, "0 -0.25 0"},
                 // Pulling the trigger on the empty clip still reloads.
                 {0.25f, {.fire = true, .noAutoReload = true}, "5 2 0 {5 gun; 15 gun #150}"},
             });
}

TEST(PlayerWeaponTest, SegmentedReloadLoadsARoundPerSegmentUntilAFreshFirePress) {
    WeaponRig rig;
    rig.add("shotgun", {{"segmentedReload", "1"}, {"reloadAmmoAdd", "1"}, {"clipSize", "5"}, {"startAmmo", "5"},
                        {"reloadStartTime", "0.25"}, {"reloadTime", "0.5"}, {"reloadEndTime", "0.25"},
                        {"reloadStartSound", "rs"}, {"reloadSound", "r1"}, {"reloadEndSound", "re"},
                        {"fireTime", "0.25"}, {"raiseTime", "0"}});
    rig.equip("shotgun");
    rig.weapon.clip = 2;
    rig.weapon.stock = 4;
    // The zero-length first step settles the weapon idle, so the reload press in the next row
    // starts the 0.25 s reload start.
    run(rig, {
                 {0.0f, kNone, "0 0 0"},
                 {0.25f, {.reload = true}, "7 0.25 0 [rs] {5 shotgun; 15 shotgun #152}"},
                 {0.25f, kNone, "5 0.5 0 [r1] {15 shotgun #150}"},
                 {0.5f, kNone, "5 0.5 0 [r1] {15 shotgun #150}"},
                 {0.25f, kFire, "5 0.25 0"},
                 {0.25f, kFire, "9 0.25 0 [re] {15 shotgun #153}"},
             });
    // Two 0.5 s segments ran, each moving one round: clip 2 to 4 and stock 4 to 2. Fire held
    // during the second segment led to the reload end instead of a third segment.
    EXPECT_EQ(rig.weapon.clip, 4);
    EXPECT_EQ(rig.weapon.stock, 2);
    // Once the reload end is over, the held trigger shoots at once.
    run(rig, {{0.25f, kFire, "3 0.25 1"}});
}

TEST(PlayerWeaponTest, CanLoadMoreFollowsNoPartialReload) {
    // Each row gives the definition strings, the current clip and stock, and whether a reload may
    // start. Without noPartialReload, a reload needs room in the clip and some stock. With it, an
    // add of 0 needs an empty clip, and an add of 2 needs room for both rounds: 3+2 fits a clip of
    // 5, 4+2 does not.
    const struct {
        const char* clipSize;
        const char* noPartial;
        const char* add;
        int32_t clip, stock;
        bool more;
    } cases[] = {
        {"5", "0", "0", 2, 10, true},   {"5", "0", "0", 5, 10, false}, {"5", "0", "0", 2, 0, false},
        {"5", "1", "0", 2, 10, false},  {"5", "1", "0", 0, 10, true},  {"5", "1", "2", 3, 10, true},
        {"5", "1", "2", 4, 10, false},  {"5", "1", "7", 4, 10, true},  {"1", "1", "0", 0, 3, true},
        {"0", "0", "0", 1, 3, false},  // a clip size below 2 counts as 1
    };
    for (const auto& c : cases) {
        PlayerWeapon w;
        w.weaponDef = tlm::test::weaponDef(
            {{"clipSize", c.clipSize}, {"noPartialReload", c.noPartial}, {"reloadAmmoAdd", c.add}});
        w.weaponName = "gun";
        w.clip = c.clip;
        w.stock = c.stock;
        EXPECT_EQ(w.canLoadMore(), c.more) << c.clipSize << " " << c.noPartial << " " << c.add << " " << c.clip;
        // startReload runs on the same weapon after canLoadMore. It must agree with it, either
        // entering Reload or leaving the weapon Idle.
        EXPECT_EQ(w.startReload(), c.more);
        EXPECT_EQ(w.state, c.more ? PlayerWeapon::State::Reload : PlayerWeapon::State::Idle);
    }
}

TEST(PlayerWeaponTest, RoundsMoveBeforeTheReloadTimeEnds) {
    // The expected timer is the add time less the fire delay, with the reload time used instead
    // when the add time exceeds it. A delay that reaches or passes that time leaves 1 ms off it
    // instead. For example, 0.5 and 0.5 give 0.499, and 2, 0.25 give 1 - 0.25 = 0.75.
    const struct {
        const char* addTime;
        const char* fireDelay;
        float timer;
    } cases[] = {
        {"2", "0.25", 0.75f},            // beyond the reload time: ignored
        {"2", "", 1.0f},                  // no fire delay
        {"2", "5", 1.0f - 0.001f},        // a fire delay past the time takes 1 ms
        {"0.5", "", 0.5f},
        {"0.5", "0.25", 0.25f},
        {"0.5", "0.5", 0.5f - 0.001f},
    };
    for (const auto& c : cases) {
        WeaponRig rig;
        rig.add("gun", {{"clipSize", "4"}, {"startAmmo", "8"}, {"reloadTime", "1"}, {"reloadAddTime", c.addTime},
                        {"fireDelay", c.fireDelay}});
        rig.equip("gun");
        rig.weapon.clip = 1;
        ASSERT_TRUE(rig.weapon.startReload());
        EXPECT_FLOAT_EQ(rig.weapon.reloadAddTimer, c.timer) << c.addTime << " " << c.fireDelay;
    }
    // The rounds are in the clip while the reload still runs.
    WeaponRig rig;
    rig.add("gun", {{"clipSize", "4"}, {"startAmmo", "8"}, {"reloadTime", "1"}, {"reloadAddTime", "2"},
                    {"fireDelay", "0.25"}, {"raiseTime", "0"}});
    rig.equip("gun");
    rig.weapon.clip = 1;
    // The press starts a 1 s reload with a 0.75 s add timer. After 0.5 s more the rounds have not
    // moved yet.
    run(rig, {{0.25f, {.reload = true}, "5 1 0 {5 gun; 15 gun #150}"}, {0.5f, kNone, "5 0.5 0"}});
    EXPECT_EQ(rig.weapon.clip, 1);
    // At 0.75 s into the reload the add timer runs out, with 0.25 s of reload still to go. Three
    // rounds fill the clip from 1 to 4, and stock drops from 4 to 1.
    run(rig, {{0.25f, kNone, "5 0.25 0"}});
    EXPECT_EQ(rig.weapon.clip, 4);
    EXPECT_EQ(rig.weapon.stock, 1);
}

TEST(PlayerWeaponTest, EmptyTriggerReportsOncePerHalfSecond) {
    // Each case fires with clip and stock both empty, in 0.25 s steps. A bullet weapon reports on
    // the first step, skips the second, and reports again on the third. With clipOnly the report
    // keeps its events but drops the player_out_of_ammo sound. A grenade reports nothing.
    const struct {
        const char* type;
        const char* clipOnly;
        std::vector<const char*> traces;
    } cases[] = {
        {"bullet", "0", {"0 0.5 0 [player_out_of_ammo] {7 gun; 6}", "0 0.25 0", "0 0.5 0 [player_out_of_ammo] {7 gun; 6}"}},
        {"bullet", "1", {"0 0.5 0 {7 gun; 6}", "0 0.25 0", "0 0.5 0 {7 gun; 6}"}},
        {"grenade", "0", {"0 0 0", "0 -0.25 0", "0 -0.5 0"}},
    };
    for (const auto& c : cases) {
        WeaponRig rig;
        rig.add("gun", {{"clipSize", "3"}, {"fireTime", "0.25"}, {"raiseTime", "0"}, {"weaponType", c.type},
                        {"clipOnly", c.clipOnly}});
        rig.equip("gun");
        rig.weapon.clip = 0;
        rig.weapon.stock = 0;
        for (const char* trace : c.traces) EXPECT_EQ(rig.step(0.25f, kFire), trace) << c.type << " " << c.clipOnly;
    }
}

TEST(PlayerWeaponTest, AdsFireShootsOnlyOnceTheSightsAreUp) {
    WeaponRig rig;
    rig.add("rifle", {{"aimDownSight", "1"}, {"adsFire", "1"}, {"adsTransInTime", "0.25"}, {"fireTime", "0.125"},
                      {"clipSize", "5"}, {"raiseTime", "0"}});
    rig.equip("rifle");
    const Input aimFire{.fire = true, .ads = true};
    // The sights take 0.25 s to come up, so neither of the first two 0.125 s steps shoots. The
    // third step, with adsFraction at 1, fires one round from the 5-round clip.
    run(rig, {
                 {0.125f, aimFire, "3 0.125 0"},
                 {0.125f, aimFire, "3 0.125 0"},
                 {0.125f, aimFire, "3 0.125 1"},
             });
    EXPECT_EQ(rig.weapon.adsFraction, 1.0f);
    EXPECT_FALSE(rig.weapon.atHip);
    EXPECT_EQ(rig.weapon.clip, 4);
}

TEST(PlayerWeaponTest, EquipRaisesInHalfASecondAndASwitchAtOnce) {
    WeaponRig rig;
    rig.add("a", {{"clipSize", "5"}});
    rig.add("b", {{"clipSize", "5"}});
    // Definition a has no raiseTime key, and equipping it starts Raise with 0.5 s.
    rig.equip("a");
    EXPECT_EQ(rig.weapon.state, PlayerWeapon::State::Raise);
    EXPECT_EQ(rig.weapon.stateTime, 0.5f);
    // A request for b while idle puts a away and raises b in a single step, with both sounds. The
    // following step finds the weapon idle.
    run(rig, {
                 {0.25f, {.weapon = "a"}, "1 0.25 0"},
                 {0.25f, {.weapon = "a"}, "0 0 0"},
                 {0.25f, {.weapon = "b"}, "1 0 0 [weap_putaway, weap_raise] {15 a #155; 15 b #154; 8 b}"},
                 {0.25f, {.weapon = "b"}, "0 0 0"},
                 // A request without a definition is never switched to.
                 {0.25f, {.weapon = "nothing"}, "0 -0.25 0"},
             });
}

TEST(PlayerWeaponTest, AlternateModeSwitchAnnouncesItself) {
    WeaponRig rig;
    rig.add("a", {{"altWeapon", "a_gl"}, {"altDropTime", "0.25"}, {"altSwitchSound", "click"}, {"raiseTime", "0"}});
    rig.add("a_gl", {{"altWeapon", "a"}, {"altRaiseTime", "0.25"}});
    rig.equip("a");
    // Switching to a_gl first spends a's altDropTime of 0.25 s, with its click. It then spends
    // a_gl's altRaiseTime of 0.25 s, and that raise's trace entry carries alt.
    run(rig, {
                 {0.25f, {.weapon = "a"}, "0 0 0"},
                 {0.25f, {.weapon = "a_gl"}, "2 0.25 0 [click] {15 a #156}"},
                 {0.25f, {.weapon = "a_gl"}, "1 0.25 0 [weap_raise] {15 a_gl #154; 8 a_gl alt}"},
                 {0.25f, {.weapon = "a_gl"}, "0 0 0"},
             });
}

TEST(PlayerWeaponTest, LoweredPutsAwayAndARequestRaisesAgain) {
    WeaponRig rig;
    rig.add("a", {{"raiseTime", "0"}, {"dropTime", "0.25"}, {"putawaySound", "away"}, {"clipSize", "5"}});
    rig.equip("a");
    rig.weapon.clip = 2;
    // lowered puts the weapon away over dropTime and keeps it away while set. The first request
    // without it raises again in one step, since raiseTime is 0.
    run(rig, {
                 {0.25f, {.weapon = "a", .lowered = true}, "2 0.25 0 [away] {15 a #155}"},
                 {0.25f, {.weapon = "a", .lowered = true}, "0 0 0"},
                 {0.25f, {.weapon = "a", .lowered = true}, "0 0 0"},
                 {0.25f, {.weapon = "a"}, "1 0 0 [weap_raise] {15 a #154; 8 a}"},
             });
    EXPECT_EQ(rig.weapon.clip, 2);  // remembered while put away
    EXPECT_FALSE(rig.weapon.holstered);
}

TEST(PlayerWeaponTest, AmmunitionHooksFeedAndStoreTheCounters) {
    WeaponRig rig;
    // With the inventory hooks on, equip reads the clip from the inventory entry for a.
    rig.useInventory();
    rig.add("a", {{"raiseTime", "0"}, {"clipSize", "5"}, {"fireTime", "0.25"}});
    rig.inventory["a"] = {3, 10};
    rig.equip("a");
    EXPECT_EQ(rig.weapon.clip, 3);
    rig.inventory["a"] = {1, 4};  // changed by the world between steps
    // The shot uses the inventory's new clip of 1, not the 3 read at equip. It writes back 0 and
    // leaves the stock of 4 untouched.
    run(rig, {{0.25f, kFire, "3 0.25 1"}});
    EXPECT_EQ(rig.inventory["a"], (PlayerWeapon::Ammo{0, 4}));
    // clearWeapon empties the name and holsters the weapon, keeping the last counters for a in
    // rememberedAmmo.
    run(rig, {{0.25f, {.clearWeapon = true}, "0 0 0"}});
    EXPECT_EQ(rig.weapon.weaponName, "");
    EXPECT_TRUE(rig.weapon.holstered);
    EXPECT_EQ(rig.weapon.rememberedAmmo.at("a"), (PlayerWeapon::Ammo{0, 4}));
}

TEST(PlayerWeaponTest, SightsRules) {
    using S = PlayerWeapon::State;
    // viewAiming needs the ads button. It returns false in OffhandHold, in ReloadStart and in a
    // segmented Reload. During a plain Reload or a segmented ReloadEnd it returns true only once
    // stateTime has come down to adsReloadTransTime of 0.25: 0.25 and 0.2 pass, 0.5 does not.
    const struct {
        S state;
        const char* segmented;
        float stateTime;
        bool adsButton;
        bool aiming;
    } views[] = {
        {S::Idle, "0", 0.0f, true, true},          {S::Idle, "0", 0.0f, false, false},
        {S::OffhandHold, "0", 0.0f, true, false},  {S::ReloadStart, "0", 0.0f, true, false},
        {S::Reload, "1", 0.0f, true, false},       {S::Reload, "0", 0.5f, true, false},
        {S::Reload, "0", 0.25f, true, true},       {S::ReloadEnd, "1", 0.5f, true, false},
        {S::ReloadEnd, "1", 0.2f, true, true},     {S::Fire, "0", 0.1f, true, true},
    };
    for (const auto& c : views) {
        PlayerWeapon w;
        w.weaponDef = tlm::test::weaponDef({{"segmentedReload", c.segmented}, {"adsReloadTransTime", "0.25"}});
        w.state = c.state;
        w.stateTime = c.stateTime;
        w.adsButton = c.adsButton;
        EXPECT_EQ(w.viewAiming(), c.aiming) << static_cast<int>(c.state) << " " << c.stateTime;
    }

    // adsAllowed needs a weapon name with aimDownSight set, in Idle, Fire or Reload but not in
    // Raise, MeleeRecovery or OffhandRaise. In BinocularUp and BinocularZoomIn it needs active
    // binoculars whose definition aims instead; there the weapon's own name and aim do not matter.
    // BinocularZoomOut is refused.
    const struct {
        S state;
        const char* name;
        const char* aim;
        bool binoculars;
        const char* binocularAim;
        bool allowed;
    } allows[] = {
        {S::Idle, "gun", "1", false, "", true},           {S::Fire, "gun", "1", false, "", true},
        {S::Reload, "gun", "1", false, "", true},         {S::Raise, "gun", "1", false, "", false},
        {S::MeleeRecovery, "gun", "1", false, "", false}, {S::OffhandRaise, "gun", "1", false, "", false},
        {S::Idle, "", "1", false, "", false},             {S::Idle, "gun", "0", false, "", false},
        {S::BinocularUp, "", "0", true, "1", true},       {S::BinocularZoomIn, "gun", "1", true, "1", true},
        {S::BinocularZoomOut, "gun", "1", true, "1", false}, {S::BinocularUp, "gun", "1", true, "0", false},
        {S::BinocularUp, "gun", "1", false, "1", false},
    };
    for (const auto& c : allows) {
        PlayerWeapon w;
        w.weaponName = c.name;
        w.weaponDef = tlm::test::weaponDef({{"aimDownSight", c.aim}});
        w.binocularDef = tlm::test::weaponDef({{"aimDownSight", c.binocularAim}});
        w.binocularsActive = c.binoculars;
        w.state = c.state;
        EXPECT_EQ(w.adsAllowed(), c.allowed) << static_cast<int>(c.state) << " " << c.name;
    }
}

TEST(PlayerWeaponTest, SightsStayForTheExitDelayAndLeaveWhenHurt) {
    const struct {
        const char* reticle;
        float exitDelay;
        bool scopeExit;
        std::vector<float> fractions;  // after each step
        const char* hurtTrace;
    } cases[] = {
        {"", 0.25f, true, {1.0f, 0.75f, 0.5f}, "0 -0.75 0"},
        {"", 0.0f, true, {0.75f, 0.5f, 0.25f}, "0 -0.75 0"},
        {"none", 0.0f, true, {0.75f, 0.5f, 0.25f}, "0 -0.75 0"},
        {"scope", 0.0f, false, {0.75f, 0.5f, 0.25f}, "0 -0.75 0"},
        {"scope", 0.0f, true, {0.75f, 0.5f, 0.25f}, "0 -0.75 0 {5}"},
    };
    for (const auto& c : cases) {
        WeaponRig rig;
        rig.add("gun", {{"aimDownSight", "1"}, {"adsTransInTime", "0.25"}, {"adsTransOutTime", "0.5"},
                        {"adsOverlayReticle", c.reticle}, {"raiseTime", "0"}});
        rig.equip("gun");
        PlayerWeapon& w = rig.weapon;
        rig.step(0.0f, kNone);
        rig.step(0.25f, {.ads = true});
        ASSERT_EQ(w.adsFraction, 1.0f);
        EXPECT_FALSE(w.atHip);
        for (float f : c.fractions) {
            // adsTransOutTime is 0.5 s, so each 0.125 s step without the button drops the fraction
            // by 0.25. A 0.25 s exit delay holds it at 1 through the first step before it starts
            // falling. The weapon stays off the hip while any fraction remains.
            rig.step(0.125f, {.adsExitDelay = c.exitDelay});
            EXPECT_FLOAT_EQ(w.adsFraction, f) << c.reticle << " " << c.exitDelay;
            EXPECT_FALSE(w.atHip);
        }
        // The sights are reset fully up so the hurt step starts from the same place in every case.
        w.adsFraction = 1.0f;
        EXPECT_EQ(rig.step(0.125f, {.ads = true, .damaged = true, .scopeExitOnDamage = c.scopeExit}), c.hurtTrace)
            << c.reticle;
        // Leaving to the hip, with the extra trace entry, happens only when scopeExitOnDamage is
        // set and the reticle is neither empty nor "none".
        EXPECT_EQ(w.atHip, c.scopeExit && *c.reticle && std::string(c.reticle) != "none") << c.reticle;
    }
}

TEST(PlayerWeaponTest, KickAndRateTimesAreRangeChecked) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    // reducedKickMs is whole bullets times fireTime plus fireDelay, in milliseconds, saturated to
    // the int32 range. For example, 3 × 0.1 + 0.05 = 350, and 2.9 counts as 2, giving 200. A NaN
    // bullet count adds nothing, leaving the 50 ms delay. Infinite or huge results clamp to the
    // int32 maximum or minimum.
    const struct {
        const char* bullets;
        const char* fireTime;
        const char* fireDelay;
        int32_t ms;
    } kicks[] = {
        {"3", "0.1", "0.05", 350}, {"2.9", "0.1", "", 200},      {"1e30", "0.1", "", kMax},
        {"nan", "0.1", "0.05", 50}, {"3", "inf", "", kMax},       {"-1e30", "0.1", "", kMin},
        {"1", "0.1", "1e300", kMax},
    };
    for (const auto& c : kicks) {
        PlayerWeapon w;
        w.weaponDef = tlm::test::weaponDef(
            {{"hipGunKickReducedKickBullets", c.bullets}, {"fireTime", c.fireTime}, {"fireDelay", c.fireDelay}});
        w.startRestrictKick();
        EXPECT_EQ(w.reducedKickMs, c.ms) << c.bullets << " " << c.fireTime << " " << c.fireDelay;
    }

    // rateFor divides the animation length by the reload time, both taken in milliseconds
    // saturated to the int32 maximum: 1 s over 0.5 s gives 2. It gives 1 outside multiplayer, for
    // keys that are not timed, for a zero length, and for a time under 1 ms or NaN. An infinite
    // time gives 1000/max, and a huge or infinite length gives max/1000.
    const struct {
        bool multiplayer;
        const char* key;
        float length;
        const char* time;
        float rate;
    } rates[] = {
        {true, "reloadAnim", 1.0f, "0.5", 2.0f},
        {false, "reloadAnim", 1.0f, "0.5", 1.0f},
        {true, "fireAnim", 1.0f, "0.5", 1.0f},       // not a timed animation
        {true, "reloadAnim", 0.0f, "0.5", 1.0f},     // no such animation
        {true, "reloadAnim", 1.0f, "0.0005", 1.0f},  // under a millisecond
        {true, "reloadAnim", 1.0f, "nan", 1.0f},
        {true, "reloadAnim", 1.0f, "inf", 1000.0f / static_cast<float>(kMax)},
        {true, "reloadAnim", 1e30f, "1", static_cast<float>(kMax) / 1000.0f},
        {true, "reloadAnim", std::numeric_limits<float>::infinity(), "1", static_cast<float>(kMax) / 1000.0f},
    };
    for (const auto& c : rates) {
        WeaponRig rig;
        rig.weapon.multiplayer = c.multiplayer;
        rig.animLengths["anim"] = c.length;
        // Both reloadAnim and fireAnim name the same animation, so only the key decides whether
        // the rate applies.
        const auto def = tlm::test::weaponDef({{"reloadAnim", "anim"}, {"fireAnim", "anim"}, {"reloadTime", c.time}});
        EXPECT_FLOAT_EQ(rig.weapon.rateFor(*def, c.key), c.rate) << c.key << " " << c.length << " " << c.time;
    }
}

}  // namespace player_weapon_test
