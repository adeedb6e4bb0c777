/*
 * Checks the server side of networked weapons. A client's commands reach NetCombat through
 * clientThink, which steps the PlayerWeapon and records its events in a four-slot ring indexed by
 * an 8-bit sequence. The command step then takes those events into the player's move event ring.
 * The fixture joins a client in slot 0 and moves the server's level time on with each command, and
 * eventsSince reads the combat ring back. The last tests cover the ammunition and definition hooks
 * that wire binds, how weaponMoveOf turns a weapon's state and definition into movement values,
 * and how weaponStep cuts a command's time into slices.
 */
#include "netgame/net_weapon.hpp"

#include "game/weapons/weapon_cache.hpp"
#include "netgame/client_fixture.hpp"
#include "support/weapon_rig.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

using tlm::game::PlayerWeapon;
using tlm::netgame::NetCombat;
using State = PlayerWeapon::State;

namespace net_weapon_test {

// Fixture for one armed client in slot 0. `t` is the time handed to every command built here, and
// the looping tests reset it to -900 after calling SetUp again.
class NetWeaponTest : public tlm::test::ClientFixture {
protected:
    // Joins slot 0 with the weapons and runs a first, idle command that raises the first.
    NetCombat& armed(const std::vector<std::string>& weapons = {"smg_mp"}) {
        // Joins slot 0 at the origin with `weapons` as its inventory.
        join(0, "ann", {0, 0, 0}, weapons);
        gameOf->clientThink(0, command(t));
        // The combat that the join created for slot 0, read back after the first command has
        // equipped the weapon.
        return *gameOf->combat(0);
    }
    // The next command, 50 ms after the last unless `step` says otherwise; the server's
    // time moves on with the commands.
    void next(unsigned buttons, int32_t step = 50, int weapon = 0) {
        // Moving levelTime on before clientThink gives the command `step` ms of weapon time. For
        // example, 100 ms runs as the 66 and 34 ms slices checked in the automatic-fire test.
        world->levelTime += step;
        gameOf->clientThink(0, command(t, buttons, 0.0f, 0.0f, weapon));
    }
    // The combat's events from `from` to its sequence, as (code, parameter).
    static std::vector<std::pair<int32_t, int32_t>> eventsSince(const NetCombat& c, int32_t from) {
        std::vector<std::pair<int32_t, int32_t>> out;
        // Walks the sequence modulo 256 and reads slot k & 3, so from 254 to 1 it visits 254, 255
        // and 0. A span must hold at most four events for each one to still be in its own slot.
        for (int32_t k = from; k != c.eventSequence; k = (k + 1) & 0xFF) {
            out.emplace_back(c.eventTypes[static_cast<size_t>(k & 3)], c.eventParms[static_cast<size_t>(k & 3)]);
        }
        return out;
    }
    // The weapon announcements sent to slot 0, taken.
    std::vector<std::string> announcements() {
        std::vector<std::string> out;
        for (const auto& [slot, text] : sent) {
            // rfind with position 0 is a prefix test, so only texts starting with "a " are kept.
            if (slot == 0 && text.rfind("a ", 0) == 0) out.push_back(text);
        }
        // Clearing `sent` makes each call return only what arrived since the previous call.
        sent.clear();
        return out;
    }
    // The number weaponNumber gives "smg_mp"; event parameters and announcements carry this number
    // rather than the name.
    int smgNumber() { return tlm::netgame::weaponNumber(gameOf->weapons, "smg_mp"); }

    int32_t t = -900;
};

TEST_F(NetWeaponTest, TheScriptWeaponIsEquippedWithTheInventorysAmmunition) {
    NetCombat& combat = armed();
    EXPECT_EQ(combat.weapon.weaponName, "smg_mp");
    // A full clip of 30 and a stock of 60, both taken from the inventory.
    EXPECT_EQ(combat.weapon.clip, 30);
    EXPECT_EQ(combat.weapon.stock, 60);
    EXPECT_EQ(combat.wantedWeapon, "smg_mp");
    EXPECT_TRUE(combat.announcedWeapon.empty());  // taken by the command step
    // The announcement is "a " followed by the weapon's number.
    EXPECT_EQ(announcements(), (std::vector<std::string>{"a " + std::to_string(smgNumber())}));
}

// 100 ms of fire runs as slices of 66 and 34 ms: one shot each, each its own event.
TEST_F(NetWeaponTest, AHundredMillisecondsOfAutomaticFireShootsOncePerSlice) {
    NetCombat& combat = armed();
    // Counters are read before the attack so the checks below count only what this command added.
    const int32_t sequence = combat.eventSequence;
    const int32_t ringBefore = moveOf(0).eventRing.sequence;
    const float spreadBefore = moveOf(0).movement.aimSpread;
    next(tlm::game::kButtonAttack, 100);
    const auto events = eventsSince(combat, sequence);
    // Two events of code 158, one per shot, each carrying the SMG's number.
    EXPECT_EQ(events, (std::vector<std::pair<int32_t, int32_t>>{{158, smgNumber()}, {158, smgNumber()}}));
    EXPECT_EQ(combat.shotsFired, 2);
    EXPECT_EQ(combat.weapon.clip, 28);
    // The inventory's clip follows the weapon's clip: 30 - 2 = 28.
    EXPECT_EQ(world->inventory(playerOf(0)).clip["smg_clip"], 28);
    // Both combat events were taken into the move event ring.
    EXPECT_EQ(moveOf(0).eventRing.sequence - ringBefore, 2);
    EXPECT_TRUE(mpClient(0).animInput.fire);
    // Each shot adds 0.1 * 255 to the spread, so two shots add 51.
    EXPECT_FLOAT_EQ(moveOf(0).movement.aimSpread, spreadBefore + 2 * 0.1f * 255.0f);
    EXPECT_EQ(world->combat.antilagTime, -1);  // back after the shots
}

TEST_F(NetWeaponTest, TheLastRoundOfASingleShotIsMarked) {
    NetCombat& combat = armed({"rifle_mp"});
    // The inventory and the weapon both get one round, so the shot empties the clip.
    world->inventory(playerOf(0)).clip["rifle_clip"] = 1;
    combat.weapon.clip = 1;
    const int32_t sequence = combat.eventSequence;
    next(tlm::game::kButtonAttack);
    const auto events = eventsSince(combat, sequence);
    ASSERT_FALSE(events.empty());
    // The shot that fires the clip's last round carries code 160.
    EXPECT_EQ(events[0].first, 160);
}

// A reload button held over several commands reloads once; released and pressed again, it
// reloads again.
TEST_F(NetWeaponTest, AHeldReloadButtonReloadsOnlyOnce) {
    const struct {
        bool releaseBetween;
        int reloads;
    } cases[] = {{false, 1}, {true, 2}};
    for (const auto& c : cases) {
        // Each case starts from a fresh fixture, and `t` is reset because armed builds its first
        // command from it.
        SetUp();
        t = -900;
        NetCombat& combat = armed();
        const int32_t sequence = combat.eventSequence;
        const unsigned reload = tlm::game::kButtonReload;
        // One shot leaves 29 of 30 rounds in the clip before the reload presses start.
        next(tlm::game::kButtonAttack);
        next(reload);
        next(reload);
        next(reload | tlm::game::kButtonAttack);
        // Either releases the button for one command or keeps holding it. Only a release makes the
        // press at the next command a new one.
        next(c.releaseBetween ? 0 : reload);
        next(reload);
        next(reload);
        int reloads = 0;
        // Counts only reload events; shots and other events in the same span are ignored.
        for (const auto& [code, parm] : eventsSince(combat, sequence)) reloads += code == PlayerWeapon::kCodeReload;
        EXPECT_EQ(reloads, c.reloads) << c.releaseBetween;
    }
}

// A melee press swings, and after the weapon's delay the blow lands: on the wall just ahead.
TEST_F(NetWeaponTest, AMeleeSwingAndBlowReachTheWallAhead) {
    // Joins at x = 470 instead of using armed, so the wall the melee blow lands on is just ahead.
    join(0, "ann", {470, 0, 0}, {"smg_mp"});
    gameOf->clientThink(0, command(t));
    NetCombat& combat = *gameOf->combat(0);
    std::vector<std::string> sounds;
    // Collects every sound alias played and reports each as started.
    world->hooks.playSound = [&sounds](const std::string& alias, const tlm::game::Vec3*, float*, int32_t) {
        sounds.push_back(alias);
        return 1;
    };
    const int32_t sequence = combat.eventSequence;
    // The press starts the swing; the idle command after it lets the weapon's delay run out so the
    // blow lands.
    next(tlm::game::kButtonMelee);
    next(0);
    const auto events = eventsSince(combat, sequence);
    // Code 163 for the swing, then 164 for the blow, both with the SMG's number.
    EXPECT_EQ(events, (std::vector<std::pair<int32_t, int32_t>>{{163, smgNumber()}, {164, smgNumber()}}));
    // Exactly one hit sound for the wall; on failure the whole list of aliases is printed.
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "melee_hit_other"), 1) << testing::PrintToString(sounds);
}

TEST_F(NetWeaponTest, TheEventSequenceWrapsWhileTheRingKeepsItsPlace) {
    NetCombat combat;
    combat.eventSequence = 254;
    // Pushing at 254, 255 and 0 writes slots 2, 3 and 0, and the sequence ends at 1. Slot 1 keeps
    // its initial 0.
    for (int32_t code : {1, 2, 3}) combat.pushEvent(code, code * 10);
    EXPECT_EQ(combat.eventSequence, 1);
    EXPECT_EQ(combat.eventTypes, (std::array<int32_t, 4>{3, 0, 1, 2}));
    EXPECT_EQ(combat.eventParms, (std::array<int32_t, 4>{30, 0, 10, 20}));
}

TEST_F(NetWeaponTest, TheCommandStepTakesCombatEventsAcrossTheWrap) {
    NetCombat& combat = armed();
    // Starting both the sequence and the taken mark at 255 makes the two shots wrap the sequence:
    // 255, 0, 1.
    combat.eventSequence = 255;
    moveOf(0).combatEventsTaken = 255;
    const int32_t ringBefore = moveOf(0).eventRing.sequence;
    next(tlm::game::kButtonAttack, 100);
    EXPECT_EQ(combat.eventSequence, 1);
    EXPECT_EQ(moveOf(0).combatEventsTaken, 1);
    // Both events are taken even though the sequence wrapped past 0.
    EXPECT_EQ(moveOf(0).eventRing.sequence - ringBefore, 2);

    combat.eventSequence = 100;  // taken ahead of the sequence: nothing is taken
    // A taken mark ahead of the sequence takes nothing and is pulled back to the sequence, 100.
    moveOf(0).combatEventsTaken = 200;
    next(0);
    EXPECT_EQ(moveOf(0).eventRing.sequence - ringBefore, 2);
    EXPECT_EQ(moveOf(0).combatEventsTaken, 100);
}

TEST_F(NetWeaponTest, ScriptWeaponNoneEmptiesTheWantedWeaponWithoutAnnouncing) {
    NetCombat& combat = armed({"smg_mp", "rifle_mp"});
    // Drops the announcement of the first raise so that only later ones are counted.
    announcements();
    // "none" clears the wanted weapon and is not announced.
    playerOf(0).object->set("$weapon", "none");
    next(0);
    EXPECT_TRUE(combat.wantedWeapon.empty());
    EXPECT_TRUE(announcements().empty());

    // A real weapon name is both wanted and announced.
    playerOf(0).object->set("$weapon", "rifle_mp");
    next(0);
    EXPECT_EQ(combat.wantedWeapon, "rifle_mp");
    EXPECT_EQ(announcements(),
              (std::vector<std::string>{"a " + std::to_string(tlm::netgame::weaponNumber(gameOf->weapons, "rifle_mp"))}));
}

// A client asking for a weapon it does not own keeps its wanted weapon; an owned one is
// switched to, compared without letter case.
TEST_F(NetWeaponTest, OnlyOwnedWeaponsAreTakenFromTheCommand) {
    NetCombat& combat = armed({"smg_mp"});
    const int rifle = tlm::netgame::weaponNumber(gameOf->weapons, "rifle_mp");
    // The rifle is not owned, so the wanted weapon stays. The request is still remembered in
    // lastRequestedWeapon, which is what makes a repeat of it no new request.
    next(0, 50, rifle);
    EXPECT_EQ(combat.wantedWeapon, "smg_mp");
    EXPECT_EQ(combat.lastRequestedWeapon, "rifle_mp");

    world->inventory(playerOf(0)).owned.insert("rifle_mp");
    next(0, 50, rifle);  // the same request again is no new request
    EXPECT_EQ(combat.wantedWeapon, "smg_mp");
    // Weapon 0 clears the remembered request, so asking for the rifle again at the next command
    // counts as new.
    next(0, 50, 0);
    next(0, 50, rifle);
    EXPECT_EQ(combat.wantedWeapon, "rifle_mp");
    // Four more 50 ms commands give the SMG time to drop and the rifle time to raise. After that,
    // both the weapon and the script's $weapon name the rifle.
    for (int i = 0; i < 4; ++i) next(0);
    EXPECT_EQ(combat.weapon.weaponName, "rifle_mp");
    EXPECT_EQ(playerOf(0).object->get("$weapon").toString(), "rifle_mp");
}

TEST_F(NetWeaponTest, TheHoldEventIsSentOnceWhenAGrenadeIsPulled) {
    NetCombat& combat = armed();
    // A grenade definition whose hold time is 5.
    folder.add("weapons/mp/frag_mp", tlm::test::weaponFile({{"weaponType", "grenade"}, {"holdFireTime", "5"}}));
    const int32_t sequence = combat.eventSequence;
    const uint32_t mpBefore = mpClient(0).events.sequence;
    // Puts the weapon straight into the hold state with 5 already on its state clock, with the
    // frag as its offhand.
    combat.weapon.state = State::OffhandHold;
    combat.weapon.stateTime = 5.0f;
    combat.weapon.offhandActive = true;
    combat.weapon.offhandName = "frag_mp";
    combat.weapon.offhandDef = tlm::game::weapon(*world, "frag_mp");
    // Three commands with the frag button still held.
    for (int i = 0; i < 3; ++i) next(tlm::game::kButtonFrag);
    ASSERT_EQ(combat.weapon.state, State::OffhandHold);
    const auto events = eventsSince(combat, sequence);
    const int frag = tlm::netgame::weaponNumber(gameOf->weapons, "frag_mp");
    // A single event 165 carrying the frag's number.
    EXPECT_EQ(events, (std::vector<std::pair<int32_t, int32_t>>{{165, frag}}));
    // The multiplayer client's own event list also gets exactly one entry naming the frag; it is
    // indexed by its sequence & 3, like the combat ring.
    EXPECT_EQ(mpClient(0).events.sequence - mpBefore, 1u);
    EXPECT_EQ(mpClient(0).events.texts[mpBefore & 3], "frag_mp");
}

// A frag press pulls the grenade (event 165 once) and a release throws it (event 166 and a
// grenade in flight); held past its fuse it goes off in the hand (event 197).
TEST_F(NetWeaponTest, AFragGrenadeIsThrownOrGoesOffInTheHand) {
    // A one-round grenade with 0.1 s hold and fire times and a 1 s fuse.
    folder.add("weapons/mp/frag_mp",
               tlm::test::weaponFile({{"weaponType", "grenade"}, {"offhandClass", "Frag Grenade"},
                                      {"clipName", "frag_clip"}, {"ammoName", "frag_ammo"}, {"clipSize", "1"},
                                      {"holdFireTime", "0.1"}, {"fireTime", "0.1"}, {"fuseTime", "1"},
                                      {"quickDropTime", "0.05"}, {"quickRaiseTime", "0.05"}}));
    const struct {
        int held;  // commands of 50 ms with the button held
        int thrown;
        int burst;
    } cases[] = {{6, 1, 0}, {40, 0, 1}};
    for (const auto& c : cases) {
        SetUp();
        t = -900;
        NetCombat& combat = armed();
        tlm::game::Inventory& inventory = world->inventory(playerOf(0));
        // Gives the client the frag, one round in the clip and one in stock.
        inventory.owned.insert("frag_mp");
        inventory.clip["frag_clip"] = 1;
        inventory.stock["frag_ammo"] = 1;
        const int32_t sequence = combat.eventSequence;
        for (int i = 0; i < c.held; ++i) next(tlm::game::kButtonFrag);
        // Ten idle commands of 50 ms let the release, the throw and the fuse run their course.
        for (int i = 0; i < 10; ++i) next(0);
        int holds = 0;
        int throws = 0;
        int bursts = 0;
        for (const auto& [code, parm] : eventsSince(combat, sequence)) {
            holds += code == 165;
            throws += code == 166;
            bursts += code == 197;
        }
        EXPECT_EQ(holds, 1) << c.held;
        EXPECT_EQ(bursts, c.burst) << c.held;
        EXPECT_EQ(world->combat.grenadeExplosions, c.burst) << c.held;
        if (c.thrown) {  // (after a burst the world has killed the holder; this gametype does not)
            EXPECT_EQ(throws, 1);
            EXPECT_EQ(world->combat.grenadesSpawned, 1);
        }
    }
}

TEST_F(NetWeaponTest, DeathResetsTheWeaponAndLifeRaisesTheScriptWeaponAgain) {
    NetCombat& combat = armed();
    // Zero health makes the next command clear the weapon and the wanted weapon.
    playerOf(0).object->set("health", int32_t{0});
    next(0);
    EXPECT_TRUE(combat.weapon.weaponName.empty());
    EXPECT_TRUE(combat.wantedWeapon.empty());
    EXPECT_TRUE(static_cast<bool>(combat.weapon.definitionOf));  // the hooks stay

    // Back at 100 health, the next command raises the script weapon again.
    playerOf(0).object->set("health", int32_t{100});
    next(0);
    EXPECT_EQ(combat.weapon.weaponName, "smg_mp");
}

// A taken weapon empties the hands; the command step does not equip the wanted weapon, so
// the weapon raises it through its own drop and raise.
TEST_F(NetWeaponTest, ATakenWeaponComesBackThroughItsOwnRaise) {
    NetCombat& combat = armed();
    const int32_t sequence = combat.eventSequence;
    // The flag is cleared by the command step, and the weapon comes back by itself.
    playerOf(0).object->set("$weapontaken", int32_t{1});
    next(0);
    EXPECT_FALSE(playerOf(0).object->get("$weapontaken").truthy());
    EXPECT_EQ(combat.weapon.weaponName, "smg_mp");
    const auto events = eventsSince(combat, sequence);
    // The only event is the raise; the command step adds no equip event of its own.
    EXPECT_EQ(events, (std::vector<std::pair<int32_t, int32_t>>{{PlayerWeapon::kCodeRaise, smgNumber()}}));
}

TEST_F(NetWeaponTest, AmmunitionHooksReadAndWriteOnlyOwnedWeapons) {
    join(0, "ann", {0, 0, 0}, {"smg_mp"});
    NetCombat combat;
    // The multiplayer client number of slot 0, which the hooks use to reach that player.
    const int32_t mp = gameOf->clientNumber(0);
    combat.wire(*world, mp);
    tlm::game::Inventory& inventory = world->inventory(playerOf(0));
    // With the stock entry removed, reading the ammunition has to create it.
    inventory.stock.erase("smg_ammo");
    // The upper-case name still finds the owned weapon.
    const auto ammo = combat.weapon.ammoOf("SMG_MP");
    ASSERT_TRUE(ammo.has_value());
    // 30 in the clip and 0 in stock, because the stock entry was removed above.
    EXPECT_EQ(*ammo, PlayerWeapon::Ammo(30, 0));
    EXPECT_EQ(inventory.stock.count("smg_ammo"), 1u);  // inserted as 0
    // An unowned weapon has no ammunition to read.
    EXPECT_FALSE(combat.weapon.ammoOf("rifle_mp").has_value());

    combat.weapon.storeAmmo("smg_mp", 7, 8);
    // A store for an unowned weapon writes nothing, so no "rifle_clip" entry appears.
    combat.weapon.storeAmmo("rifle_mp", 9, 9);
    EXPECT_EQ(inventory.clip["smg_clip"], 7);
    EXPECT_EQ(inventory.stock["smg_ammo"], 8);
    EXPECT_EQ(inventory.clip.count("rifle_clip"), 0u);
    EXPECT_EQ(combat.weapon.definitionOf("smg_mp"), tlm::game::weapon(*world, "smg_mp"));
    // wire leaves the animation length hook unset.
    EXPECT_FALSE(static_cast<bool>(combat.weapon.animLength));
}

TEST_F(NetWeaponTest, WiringBindsAgainOnlyAfterANewMatchStart) {
    EXPECT_EQ(world->mpState->weaponBindings, 1);  // raised by the match start
    join(0, "ann", {0, 0, 0}, {"smg_mp"});
    NetCombat combat;
    // The first wire binds the hooks.
    combat.wire(*world, 0);
    combat.weapon.definitionOf = nullptr;
    // With the binding count unchanged, a second wire does not bind again, so the cleared hook
    // stays empty.
    combat.wire(*world, 0);
    EXPECT_FALSE(static_cast<bool>(combat.weapon.definitionOf));
    // Raising the count stands for a new match start, after which wire binds once more.
    ++world->mpState->weaponBindings;
    combat.wire(*world, 0);
    EXPECT_TRUE(static_cast<bool>(combat.weapon.definitionOf));
}

TEST_F(NetWeaponTest, DefFieldReadsTheDefinitionOrNothing) {
    EXPECT_EQ(tlm::netgame::defField(*world, "smg_mp", "clipname"), "smg_clip");
    // An unknown key and an unknown weapon both give an empty string.
    EXPECT_EQ(tlm::netgame::defField(*world, "smg_mp", "nokey"), "");
    EXPECT_EQ(tlm::netgame::defField(*world, "missing_mp", "clipname"), "");
}

TEST(WeaponMoveOf, SightsScopeAndSpreadFollowTheWeapon) {
    tlm::test::WeaponRig rig;
    // A scoped rifle with its own speed scale and spread values, plus an item, binoculars and a
    // weapon with no scope, used to tell the cases apart.
    rig.add("rifle", {{"aimDownSight", "1"}, {"adsOverlayReticle", "scope"}, {"moveSpeedScale", "0.8"},
                      {"hipSpreadStandMin", "3"}, {"hipSpreadProneDecay", "7"}, {"raiseTime", "0"}});
    rig.add("item", {{"aimDownSight", "1"}, {"adsOverlayReticle", "scope"}, {"weaponClass", "item"}});
    rig.add("binos", {{"aimDownSight", "1"}});
    rig.add("plain", {{"adsOverlayReticle", "none"}});
    rig.binoculars = "binos";

    const PlayerWeapon empty;
    // A weapon with no definition allows no aiming down the sights, no scope and a speed scale of
    // 0.
    const tlm::netgame::WeaponMove none = tlm::netgame::weaponMoveOf(empty);
    EXPECT_FALSE(none.adsAllowed);
    EXPECT_FALSE(none.scoped);
    EXPECT_EQ(none.params.speedScale, 0.0f);

    rig.equip("rifle");
    // Aiming down the sights is allowed only in idle and fire for the rifle, and in binocular up
    // and zoom-in while the binoculars are active. Every other state listed here blocks it.
    const struct {
        State state;
        bool binoculars;
        bool ads;
    } cases[] = {
        {State::Idle, false, true},          {State::Fire, false, true},
        {State::Raise, false, false},        {State::Drop, false, false},
        {State::Melee, false, false},        {State::OffhandRaise, false, false},
        {State::BinocularUp, true, true},    {State::BinocularZoomIn, true, true},
        {State::BinocularUp, false, false},  {State::BinocularDrop, true, false},
    };
    for (const auto& c : cases) {
        rig.weapon.state = c.state;
        rig.weapon.binocularsActive = c.binoculars;
        // The binocular definition is present only when the binoculars are marked active.
        rig.weapon.binocularDef = c.binoculars ? rig.defs["binos"] : nullptr;
        const tlm::netgame::WeaponMove move = tlm::netgame::weaponMoveOf(rig.weapon);
        EXPECT_EQ(move.adsAllowed, c.ads) << static_cast<int>(c.state) << c.binoculars;
        // weaponState is the state enum's value as an int.
        EXPECT_EQ(move.weaponState, static_cast<int>(c.state));
    }
    rig.weapon.state = State::Idle;
    rig.weapon.binocularsActive = false;
    // The aim fraction passes through unchanged.
    rig.weapon.adsFraction = 0.25f;
    const tlm::netgame::WeaponMove rifle = tlm::netgame::weaponMoveOf(rig.weapon);
    // Scoped because the rifle's reticle overlay is "scope".
    EXPECT_TRUE(rifle.scoped);
    EXPECT_EQ(rifle.adsFraction, 0.25f);
    // Speed scale and spread values are copied from the matching definition fields.
    EXPECT_FLOAT_EQ(rifle.params.speedScale, 0.8f);
    EXPECT_FLOAT_EQ(rifle.params.hipSpreadStandMin, 3.0f);
    EXPECT_FLOAT_EQ(rifle.params.hipSpreadProneDecay, 7.0f);

    rig.equip("item");
    // The item class is not scoped even with the scope overlay.
    EXPECT_FALSE(tlm::netgame::weaponMoveOf(rig.weapon).scoped);
    rig.equip("plain");
    EXPECT_FALSE(tlm::netgame::weaponMoveOf(rig.weapon).scoped);
}

// The reloads that one step with the reload asked starts, counted by their state events.
int reloadsOfStep(tlm::test::WeaponRig& rig, int msec) {
    // Only events from this one step are counted.
    rig.weapon.events.clear();
    PlayerWeapon::Input reload;
    reload.reload = true;
    // Naming the weapon already held asks for no switch.
    reload.weapon = rig.weapon.weaponName;
    tlm::netgame::weaponStep(rig.weapon, msec, reload);
    int reloads = 0;
    for (const PlayerWeapon::Event& e : rig.weapon.events) {
        reloads += e.kind == PlayerWeapon::kStateCode && e.code == PlayerWeapon::kCodeReload;
    }
    return reloads;
}

TEST(WeaponStep, SlicesOfAtMost66MsWithTheReloadOnlyInTheFirst) {
    tlm::test::WeaponRig rig;
    // Fire and reload each take 10 ms and there is no raise time.
    rig.add("smg", {{"clipSize", "30"}, {"startAmmo", "90"}, {"fireTime", "0.01"}, {"raiseTime", "0"},
                    {"reloadTime", "0.01"}});
    rig.add("slow", {{"clipSize", "30"}, {"startAmmo", "90"}, {"fireTime", "0.1"}, {"raiseTime", "0"},
                     {"reloadTime", "0.01"}});
    rig.equip("smg");
    // A zero-length step with no input lets the instant raise finish before firing.
    rig.step(0.0f, {});
    PlayerWeapon::Input fire;
    fire.fire = true;
    fire.weapon = "smg";
    EXPECT_EQ(tlm::netgame::weaponStep(rig.weapon, 200, fire), 3);  // 66, 66, 66 and 2 ms too short
    EXPECT_EQ(tlm::netgame::weaponStep(rig.weapon, 0, fire), 0);
    EXPECT_EQ(reloadsOfStep(rig, 200), 1);  // idle: the first slice reloads

    // Still firing during the first slice: the reload asked is gone by the second.
    rig.equip("slow");
    rig.step(0.0f, {});
    fire.weapon = "slow";
    // The 100 ms fire time outlasts the 66 ms first slice, so the weapon is still in the fire
    // state when the reload is asked.
    ASSERT_EQ(rig.weapon.update(0.001f, fire), 1);
    EXPECT_EQ(rig.weapon.state, State::Fire);
    EXPECT_EQ(reloadsOfStep(rig, 200), 0);
}

}  // namespace net_weapon_test
