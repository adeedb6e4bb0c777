/*
 * Checks how RemoteView turns client snapshots into the mirror world, and checks its static
 * readers. Each fixture test builds a SnapshotBuilder from player-state words at protocol offsets,
 * entity records and client records. It passes the snapshot through apply with the fixture's
 * config strings, then reads the player object, inventory, UI, campaign or mpState. Each apply in
 * a test uses a new, higher message number, because a repeated message is dropped. The
 * RemoteViewReaders tests call the static helpers directly, with no world.
 */
#include "netgame/remote_view.hpp"

#include "game/killcam/killcam_state.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/inventory.hpp"
#include "game/weapons/shell_shock_world.hpp"
#include "game/world/object_keys.hpp"
#include "netgame/remote_view_fixture.hpp"
#include "script/value.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>

namespace remote_view_test {

using tlm::game::Entity;
using tlm::game::MpObituary;
using tlm::net::ClientSnapshot;
using tlm::netgame::RemoteView;
using tlm::script::Value;
using tlm::test::entAt;
using tlm::test::psAt;
using tlm::test::SnapshotBuilder;
namespace net = tlm::net;
namespace netgame = tlm::netgame;
namespace snap = tlm::netgame::snap;
namespace keys = tlm::game::keys;

class RemoteViewApply : public tlm::test::RemoteViewFixture {
protected:
    tlm::game::Inventory& inventory() { return world->inventory(*world->player); }
    std::string playerText(const char* key) {
        const Value v = world->player->object->get(key);
        // String values come back unchanged; anything else reads as "<undefined>" or "<other>", so
        // a missing key fails an equality check with readable text, as
        // NoOwnedWeaponsClearTheWeaponField expects for $weapon.
        return v.is<std::string>() ? v.asString() : std::string("<") + (v.isUndefined() ? "undefined" : "other") + ">";
    }
    int32_t playerInt(const char* key) { return world->player->object->get(key).asInt(); }
    // Obituaries are appended to hudObituaries, so tests compare the size before and after an
    // apply.
    const std::vector<MpObituary>& obituaries() { return world->mpState->hudObituaries; }

    // An obituary entity of victim and attacker (server numbers) at the time.
    static void obituary(SnapshotBuilder& b, int32_t number, int32_t time, int32_t victim, int32_t attacker,
                         int32_t parm = 1) {
        // entity() zeroes the record and sets its type first. The time, victim, attacker and parm
        // words then sit at their protocol offsets; parm defaults to 1, which the tests expect to
        // name rifle_mp.
        netgame::Record& r = b.entity(number, netgame::kEtObituary);
        snap::putWord(r, entAt().time, time);
        snap::putWord(r, entAt().otherEntityNum, victim);
        snap::putWord(r, entAt().attackerEntity, attacker);
        snap::putWord(r, entAt().eventParm, parm);
    }

    // A HUD value element record at x.
    static void hudValue(SnapshotBuilder& b, int32_t arrayOffset, int index, float x, float value) {
        // Element i lies at arrayOffset + i * kHudElemSize. Field offsets are looked up by name in
        // the HUD field table, and type 2 makes the element count as non-empty.
        const int32_t at = arrayOffset + index * net::kHudElemSize;
        b.ps(at + net::fieldNamed(net::kHudElemFields, "type").offset, 2);
        b.psFloat(at + net::fieldNamed(net::kHudElemFields, "x").offset, x);
        b.psFloat(at + net::fieldNamed(net::kHudElemFields, "value").offset, value);
    }

    // Looks up the runtime entity the view made for a wire number; nullptr means apply created
    // none for it.
    Entity* runtime(int32_t number) {
        const auto& held = world->mpState->remoteModels;
        const auto it = held.find(number);
        return it == held.end() ? nullptr : it->second;
    }
};

TEST_F(RemoteViewApply, AppliesEachMessageOnceAndIgnoresInvalidSnapshots) {
    SnapshotBuilder b(10, 1000);
    // Word 0 of the stats block is read as health.
    b.ps(net::kPsStatsOffset, 80);
    apply(b);
    EXPECT_EQ(view.appliedMessage, 10);
    EXPECT_EQ(playerInt("health"), 80);

    // The health is changed locally so that a second apply of message 10 can be seen to do
    // nothing.
    world->player->object->set("health", int32_t{5});
    apply(b);  // the same message again
    EXPECT_EQ(playerInt("health"), 5);

    // An invalid snapshot with a newer number must neither write health nor advance
    // appliedMessage, so the valid message 11 afterwards is still accepted.
    SnapshotBuilder invalid(11, 1050);
    invalid.snapshot.valid = false;
    invalid.ps(net::kPsStatsOffset, 70);
    apply(invalid);
    EXPECT_EQ(view.appliedMessage, 10);
    EXPECT_EQ(playerInt("health"), 5);

    SnapshotBuilder next(11, 1050);
    next.ps(net::kPsStatsOffset, 70);
    apply(next);
    EXPECT_EQ(playerInt("health"), 70);
}

TEST_F(RemoteViewApply, PlayerFieldsNameAndTeamFromTheOwnClientRecord) {
    struct Case {
        int32_t team;
        bool shortRecord;
        const char* sessionteam;
    };
    // Team indices 0 to 3 map to none, axis, allies and spectator, and 6 reads as allies. A record
    // cut to 6 bytes gives an empty name and "none".
    const Case cases[] = {{0, false, "none"}, {1, false, "axis"},     {2, false, "allies"},
                          {3, false, "spectator"}, {6, false, "allies"}, {2, true, "none"}};
    int message = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.team);
        SnapshotBuilder b(message++, 1000);
        // Stats word +8 is maxhealth. viewModel 4 names config string kCsModels + 3, so model
        // number n reads kCsModels + n - 1.
        b.ps(net::kPsStatsOffset, 64).ps(net::kPsStatsOffset + 8, 120).ps(psAt().viewModel, 4);
        b.client(kOwn, "Ann", c.team);
        // Client 0 is another player, so only the kOwn record may supply name and team.
        b.client(0, "Zed", 1);
        if (c.shortRecord) b.snapshot.clients[kOwn].resize(6);
        apply(b);
        EXPECT_EQ(playerInt("health"), 64);
        EXPECT_EQ(playerInt("maxhealth"), 120);
        EXPECT_EQ(playerText("$viewmodel"), "xmodel/viewmodel_rifle");
        EXPECT_EQ(playerText("name"), c.shortRecord ? "" : "Ann");
        EXPECT_EQ(playerText("sessionteam"), c.sessionteam);
    }
    // Without an own client record name and team stay.
    SnapshotBuilder b(message++, 1000);
    b.client(0, "Zed", 1);
    apply(b);
    // The team stays "none" from the last case, while health reads 0 because this snapshot's stats
    // word is zero.
    EXPECT_EQ(playerText("sessionteam"), "none");
    EXPECT_EQ(playerInt("health"), 0);
}

TEST_F(RemoteViewApply, WeaponAndUseHint) {
    struct Case {
        int32_t hintType, hintIndex;
        int32_t kind;
        const char* text;
        const char* weapon;
    };
    // With hint type 2, the text comes from kCsHintTexts + index. An index of -1, 32 (out of
    // range) or 1 (no string) keeps kind 2 but gives empty text, and type 0 clears the hint.
    const Case cases[] = {
        {2, 0, 2, "PLATFORM_HOLD_USE", ""},
        {2, -1, 2, "", ""},
        {2, 32, 2, "", ""},
        {2, 1, 2, "", ""},  // index without a configstring
        {6, -1, 0, "", "pistol_mp"},  // type 6 names weapon 2
        {0, 0, 0, "", ""},
    };
    int message = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hintType) + "/" + std::to_string(c.hintIndex));
        SnapshotBuilder b(message++, 1000);
        b.ps(psAt().weapon, 1).ps(psAt().hintType, c.hintType).ps(psAt().hintStringIndex, c.hintIndex);
        apply(b);
        // Weapon numbers count from 1 in kCsWeapons order: rifle 1, pistol 2, carbine 3, frag 4.
        EXPECT_EQ(world->weapons.remoteWeapon, "rifle_mp");
        EXPECT_EQ(world->weapons.remoteUseHint.kind, c.kind);
        EXPECT_EQ(world->weapons.remoteUseHint.text, c.text);
        EXPECT_EQ(world->weapons.remoteUseHint.weapon, c.weapon);
    }
}

TEST_F(RemoteViewApply, InventoryFromOwnedBitsAmmunitionSlotsAndWeaponSlots) {
    SnapshotBuilder b(1, 1000);
    // Owned: rifle (1), carbine (3); weapon 5 has no name and weapon 0 never counts.
    b.ps(psAt().ownedWeaponBits, (1 << 0) | (1 << 1) | (1 << 3) | (1 << 5));
    // Stock slots by ammunition name: rifle_ammo 0, pistol_ammo 1; clip slots: rifle_clip 0,
    // pistol_mp 1, carbine_clip 2.
    b.ps(net::kPsAmmoOffset + 0, 90).ps(net::kPsAmmoOffset + 4, 24);
    // Clip words are 4 bytes apart, matching the slot list in the comment above.
    b.ps(net::kPsAmmoClipOffset + 0, 8).ps(net::kPsAmmoClipOffset + 4, 7).ps(net::kPsAmmoClipOffset + 8, 15);
    // Byte 1 of the slot word (3, carbine) becomes primary and byte 2 (1, rifle) becomes primaryb.
    b.ps(psAt().weaponSlotWord, 3 * 256 + 1 * 65536);
    b.ps(psAt().offhandWeapon, 4);  // frag, not owned
    b.ps(psAt().weapon, 3);
    // Old entries are seeded to show that apply replaces the inventory instead of merging into it.
    inventory().stock["old_ammo"] = 5;
    inventory().owned.insert("old_mp");
    inventory().offhand = "old_frag";
    apply(b);

    const tlm::game::Inventory& inv = inventory();
    EXPECT_EQ(inv.owned, (std::set<std::string>{"carbine_mp", "rifle_mp"}));
    // Only owned weapons keep their ammunition. The pistol's stock 24 and clip 7 drop out, while
    // the carbine shares rifle_ammo with the rifle.
    EXPECT_EQ(inv.stock, (std::map<std::string, int32_t>{{"rifle_ammo", 90}}));
    EXPECT_EQ(inv.clip, (std::map<std::string, int32_t>{{"carbine_clip", 15}, {"rifle_clip", 8}}));
    EXPECT_EQ(inv.primary, "carbine_mp");
    EXPECT_EQ(inv.primaryb, "rifle_mp");
    // The offhand weapon 4 is frag_mp, which is not in the owned bits, so the old offhand is
    // cleared.
    EXPECT_EQ(inv.offhand, "");
    EXPECT_EQ(playerText("$weapon"), "carbine_mp");

    // The offhand weapon counts once it is owned.
    SnapshotBuilder c(2, 1050);
    // Owned bits 1 and 4 are the rifle and the frag. The current weapon is 2, the pistol, which is
    // not owned.
    c.ps(psAt().ownedWeaponBits, (1 << 1) | (1 << 4)).ps(psAt().offhandWeapon, 4).ps(psAt().weapon, 2);
    apply(c);
    EXPECT_EQ(inventory().offhand, "frag_mp");
    EXPECT_EQ(playerText("$weapon"), "carbine_mp");  // pistol not owned: left alone
}

TEST_F(RemoteViewApply, NoOwnedWeaponsClearTheWeaponField) {
    // The field is set beforehand, so the test proves apply unsets it even though the weapon word
    // names rifle_mp.
    keys::kWeapon.set(*world->player->object, "rifle_mp");
    SnapshotBuilder b(1, 1000);
    b.ps(psAt().weapon, 1);
    apply(b);
    EXPECT_EQ(playerText("$weapon"), "<undefined>");
    EXPECT_TRUE(inventory().owned.empty());
}

TEST_F(RemoteViewApply, ShellShockKeepsItsClientStartWhileItsNumbersStay) {
    SnapshotBuilder a(1, 1000);
    // Only the low bits name the shock, so 1 | 0x30 gives shock 1. Its client start is the world
    // time minus the server age: 5000 - (1000 - 900) = 4900.
    a.ps(psAt().shockType, 1 | 0x30).ps(psAt().shockStartTime, 900).ps(psAt().shockDuration, 2000);
    apply(a, 5000);
    EXPECT_EQ(view.shockType, 1);
    EXPECT_EQ(view.shockStartClient, 4900);
    EXPECT_EQ(tlm::game::shellShock(*world).start, 4900);
    EXPECT_EQ(tlm::game::shellShock(*world).duration, 2000);
    EXPECT_EQ(world->weapons.shockNames, std::vector<std::string>{"default"});

    // The clock offset moved by 40 ms; the shock is the same.
    SnapshotBuilder b = a;
    b.snapshot.messageNum = 2;
    b.snapshot.serverTime = 1050;
    // Recomputing here would give 5090 - (1050 - 900) = 4940, but the start stays 4900 because
    // type, start and duration are unchanged.
    apply(b, 5090);
    EXPECT_EQ(view.shockStartClient, 4900);
    EXPECT_EQ(tlm::game::shellShock(*world).start, 4900);

    // A new duration starts it anew.
    b.snapshot.messageNum = 3;
    b.ps(psAt().shockDuration, 3000);
    apply(b, 5090);
    // The changed duration forces a recompute: 5090 - 150 = 4940.
    EXPECT_EQ(view.shockStartClient, 4940);

    // Type 0 ends it.
    SnapshotBuilder off(4, 1100);
    apply(off, 5140);
    EXPECT_EQ(tlm::game::shellShock(*world).shock, 0);
}

TEST_F(RemoteViewApply, HudElementsOfBothArraysInOrderStoppingAtTheFirstEmpty) {
    SnapshotBuilder b(1, 1000);
    // The main array comes first in the result (10, 20) and the archived array after it (30).
    hudValue(b, net::kPsArchivedHudOffset, 0, 30.0f, 3.0f);
    hudValue(b, net::kPsHudOffset, 0, 10.0f, 1.0f);
    hudValue(b, net::kPsHudOffset, 1, 20.0f, 2.0f);
    hudValue(b, net::kPsHudOffset, 3, 99.0f, 9.0f);  // after an empty element: not shown
    apply(b);
    const auto& hud = world->ui.hudElements;
    ASSERT_EQ(hud.size(), 3u);
    const float xs[] = {10.0f, 20.0f, 30.0f};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(hud[i]->className, "hudelem");
        EXPECT_EQ(hud[i]->get("x").asFloat(), xs[i]);
        EXPECT_EQ(hud[i]->get("$value").asFloat(), float(i + 1));
    }

    // A record cut inside the first array's second element keeps only the first.
    SnapshotBuilder cut = b;
    cut.snapshot.messageNum = 2;
    // Cutting the player state to one main element plus 100 bytes keeps main element 0 whole and
    // cuts element 1, leaving x 10 and then the archived 30.
    cut.snapshot.playerState.resize(size_t(net::kPsHudOffset + net::kHudElemSize + 100));
    apply(cut);
    ASSERT_EQ(world->ui.hudElements.size(), 2u);  // the whole archived array is held
    EXPECT_EQ(world->ui.hudElements[0]->get("x").asFloat(), 10.0f);
    EXPECT_EQ(world->ui.hudElements[1]->get("x").asFloat(), 30.0f);
}

TEST_F(RemoteViewApply, Objectives) {
    SnapshotBuilder b(1, 1000);
    // Each row holds the state word at +0, the position floats at +4 to +12, the team index at +20
    // and the icon material number at +24.
    const int32_t row = net::kPsObjectivesOffset + 2 * net::kObjectiveSize;
    b.ps(row, 2).psFloat(row + 4, 1.5f).psFloat(row + 8, -2.0f).psFloat(row + 12, 3.0f);
    b.ps(row + 16, 80).ps(row + 20, 1).ps(row + 24, 1);
    const int32_t other = net::kPsObjectivesOffset + 5 * net::kObjectiveSize;
    // Team 2 reads allies. Icon 9 has no config string, so the icon is empty.
    b.ps(other, 1).ps(other + 20, 2).ps(other + 24, 9);  // an icon without a configstring
    const int32_t teamless = net::kPsObjectivesOffset + 6 * net::kObjectiveSize;
    b.ps(teamless, 3).ps(teamless + 20, 3);
    // Objective 0 starts at state 1 and is expected to drop to 0, so every row is applied, zero
    // rows included.
    world->campaign.objectives[0].state = 1;
    apply(b);
    const auto& o = world->campaign.objectives;
    EXPECT_EQ(o[0].state, 0);
    EXPECT_EQ(o[2].state, 2);
    EXPECT_EQ(o[2].positions[0], (tlm::game::Vec3{1.5f, -2.0f, 3.0f}));
    EXPECT_EQ(o[2].team, "axis");
    EXPECT_EQ(o[2].icon, "objective_flag");
    EXPECT_EQ(o[5].team, "allies");
    EXPECT_EQ(o[5].icon, "");
    // Team index 3 yields no team name, though the state still comes through.
    EXPECT_EQ(o[6].team, "");
    EXPECT_EQ(o[6].state, 3);
}

TEST_F(RemoteViewApply, ObituaryReportedOnceWhileItStaysAndAgainAfterItComesBack) {
    const auto snapshotWith = [&](int message, bool withObituary) {
        SnapshotBuilder b(message, 1000 + 50 * message);
        b.client(2, "Vic", 1);
        b.client(3, "Att", 2);
        // Entity 300 at time 777 forms the key (300, 777) in reportedEvents. Victim 2 and attacker
        // 3 take names and teams from their client records.
        if (withObituary) obituary(b, 300, 777, 2, 3);
        return b;
    };
    // The same obituary in three messages in a row is reported once.
    apply(snapshotWith(1, true));
    apply(snapshotWith(2, true));
    apply(snapshotWith(3, true));
    ASSERT_EQ(obituaries().size(), 1u);
    const MpObituary& o = obituaries()[0];
    EXPECT_EQ(o.victim, 2);
    EXPECT_EQ(o.attacker, 3);
    EXPECT_TRUE(o.carriesNames);
    EXPECT_EQ(o.victimName, "Vic");
    EXPECT_EQ(o.attackerName, "Att");
    EXPECT_EQ(o.victimTeam, 1);
    EXPECT_EQ(o.attackerTeam, 2);
    EXPECT_EQ(o.weapon, "rifle_mp");
    EXPECT_FALSE(o.byMeans);

    // A snapshot without the obituary empties reportedEvents, so its return in message 5 is
    // reported again.
    apply(snapshotWith(4, false));
    EXPECT_TRUE(view.reportedEvents.empty());
    apply(snapshotWith(5, true));
    EXPECT_EQ(obituaries().size(), 2u);
    EXPECT_EQ(view.reportedEvents, (std::set<std::pair<int, int>>{{300, 777}}));
}

TEST_F(RemoteViewApply, ObituaryNumberingNamesAndMeans) {
    struct Case {
        int32_t victim, attacker, parm;
        int32_t mirrorVictim, mirrorAttacker;
        const char* victimName;
        const char* attackerName;
        bool byMeans;
        int32_t means;
        const char* weapon;
    };
    // The own number 5 and 0 swap between server and mirror. Attackers 1022 and 1023 become -1
    // with no name, while 1021 stays as a number with no name. Only the low 10 bits count, so 5 |
    // 2048 acts as 5 and 7 | 1024 as 7. A parm with 0x80 gives byMeans, with the low bits as the
    // means (9, 3). Otherwise parm is a weapon number: 1 rifle, 2 pistol, and 0x7f none.
    const Case cases[] = {
        {kOwn, 0, 2, 0, kOwn, "Own", "Zero", false, 0, "pistol_mp"},
        {0, kOwn, 0x80 | 9, kOwn, 0, "Zero", "Own", true, 9, ""},
        {7, 1022, 0x80 | 3, 7, -1, "Seven", "", true, 3, ""},
        {7, 1023, 1, 7, -1, "Seven", "", false, 0, "rifle_mp"},
        {7, 1021, 0x7f, 7, 1021, "Seven", "", false, 0, ""},
        {kOwn | 2048, 7 | 1024, 1, 0, 7, "Own", "Seven", false, 0, "rifle_mp"},  // 10 bits
    };
    int message = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.victim) + " by " + std::to_string(c.attacker));
        // Each case uses a new message, entity number and time, so that every case is reported
        // once.
        SnapshotBuilder b(message, 1000 + message);
        b.client(kOwn, "Own", 2);
        b.client(0, "Zero", 1);
        b.client(7, "Seven", 3);
        obituary(b, 400 + message, 100 + message, c.victim, c.attacker, c.parm);
        ++message;
        const size_t before = obituaries().size();
        apply(b);
        ASSERT_EQ(obituaries().size(), before + 1);
        const MpObituary& o = obituaries().back();
        EXPECT_EQ(o.victim, c.mirrorVictim);
        EXPECT_EQ(o.attacker, c.mirrorAttacker);
        EXPECT_EQ(o.victimName, c.victimName);
        EXPECT_EQ(o.attackerName, c.attackerName);
        EXPECT_EQ(o.byMeans, c.byMeans);
        EXPECT_EQ(o.means, c.means);
        EXPECT_EQ(o.weapon, c.weapon);
    }
}

TEST_F(RemoteViewApply, ModelsOfCorpsesItemsAndGeneralEntities) {
    const std::vector<Entity*> crates = mapModels();
    ASSERT_EQ(crates.size(), 2u);
    SnapshotBuilder b(1, 2000);
    // Body model 1 is body_a. Of the attachments, 2 is head_a, 0 is skipped, and 77 has no config
    // string, which leaves one attachment.
    b.client(3, "Body", 1, 1, {2, 0, 77});

    netgame::Record& corpse = b.entity(netgame::kWireCorpses + 1, netgame::kEtCorpse, {10, 20, 30});
    // Only the low 6 bits are taken, so 3 | 64 names client 3.
    snap::putWord(corpse, entAt().clientNum, 3 | 64);  // low 6 bits
    snap::putWord(corpse, entAt().legsAnim, 5);
    snap::putWord(corpse, entAt().eFlags, netgame::kEfCorpse | netgame::kEfCorpseThinks);
    // This corpse reads client 0, which has no client record, so no runtime entity is expected.
    netgame::Record& bodiless = b.entity(netgame::kWireCorpses + 2, netgame::kEtCorpse);  // client 0: no record
    (void)bodiless;

    // Type index 1 is rifle_mp, whose worldModel gives the model. Item 501 is the pistol, which
    // has no world model and gets no entity.
    b.entity(500, netgame::kEtWeaponItem, {1, 2, 3});
    snap::putWord(b.snapshot.entities[500], entAt().typeIndex, 1);
    b.entity(501, netgame::kEtWeaponItem);
    snap::putWord(b.snapshot.entities[501], entAt().typeIndex, 2);  // pistol: no world model

    // A general entity on a map entity's wire number updates that map entity itself, taking model
    // kCsModels + 2 (crate_b), the origin and the hidden flag.
    netgame::Record& crate = b.entity(wireOf(*crates[0]), netgame::kEtGeneral, {7, 8, 9});
    snap::putWord(crate, entAt().typeIndex, 3);
    snap::putWord(crate, entAt().eFlags, netgame::kEfHidden);
    netgame::Record& brush = b.entity(600, netgame::kEtGeneral, {0, 0, 4});
    snap::putWord(brush, entAt().typeIndex, 2);
    // With this solid value the model is written as "*" plus the type index, so type 2 gives "*2".
    snap::putWord(brush, entAt().solid, 0xffffff);
    b.entity(601, netgame::kEtGeneral);  // no model number: no model name
    apply(b);

    Entity* body = runtime(netgame::kWireCorpses + 1);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->object->get("model").asString(), "xmodel/body_a");
    ASSERT_EQ(body->attachments.size(), 1u);
    EXPECT_EQ(body->attachments[0].first, "xmodel/head_a");
    EXPECT_EQ(body->object->get("origin").asVector(), (tlm::game::Vec3{10, 20, 30}));
    EXPECT_EQ(runtime(netgame::kWireCorpses + 2), nullptr);

    Entity* item = runtime(500);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->object->get("model").asString(), "xmodel/rifle_world");
    EXPECT_EQ(runtime(501), nullptr);

    // The map entity itself mirrors the general entity of its wire number.
    EXPECT_EQ(runtime(wireOf(*crates[0])), nullptr);
    EXPECT_EQ(crates[0]->object->get("model").asString(), "xmodel/crate_b");
    EXPECT_EQ(crates[0]->object->get("origin").asVector(), (tlm::game::Vec3{7, 8, 9}));
    EXPECT_TRUE(keys::kHidden.get(*crates[0]->object));
    // The second crate has no record in the snapshot, so it is marked absent.
    EXPECT_TRUE(keys::kNetAbsent.get(*crates[1]->object));  // not in the snapshot

    Entity* brushModel = runtime(600);
    ASSERT_NE(brushModel, nullptr);
    EXPECT_EQ(brushModel->object->get("model").asString(), "*2");
    ASSERT_NE(runtime(601), nullptr);
}

TEST_F(RemoteViewApply, MovingGrenadeIsPlacedOnItsTrajectoryAtTheServerTime) {
    SnapshotBuilder b(1, 2000);
    netgame::Record& grenade = b.entity(700, netgame::kEtGeneral);
    snap::putWord(grenade, entAt().typeIndex, 3);
    netgame::Trajectory pos;
    pos.type = 5;
    pos.time = 1500;
    pos.base = {0, 0, 100};
    // At server time 2000 the entity is 0.5 s past the trajectory time 1500, so x = 200 * 0.5 =
    // 100. z is compared with evaluateTrajectory at the same time.
    pos.delta = {200, 0, 0};
    netgame::writeTrajectory(grenade, netgame::positionTrajectoryOffset(), pos);
    netgame::Trajectory spin;
    spin.type = 2;
    spin.time = 1500;
    // A yaw delta of 90 over 0.5 s gives the expected 45.
    spin.delta = {0, 90, 0};
    netgame::writeTrajectory(grenade, netgame::angleTrajectoryOffset(), spin);
    apply(b);

    float expected[3];
    netgame::evaluateTrajectory(pos, 2000, expected);
    Entity* e = runtime(700);
    ASSERT_NE(e, nullptr);
    const tlm::game::Vec3 origin = e->object->get("origin").asVector();
    EXPECT_FLOAT_EQ(origin[0], 100.0f);
    EXPECT_FLOAT_EQ(origin[2], expected[2]);
    EXPECT_LT(origin[2], 100.0f);  // gravity pulled it down from the base
    EXPECT_FLOAT_EQ(e->object->get("angles").asVector()[1], 45.0f);
    EXPECT_TRUE(keys::kNetTraj.get(*e->object));
}

// Origins, angles and HUD numbers that are NaN or infinite reach neither the mirror nor the
// state the prediction starts from: the bad components read as 0, the others stay.
TEST_F(RemoteViewApply, NonFiniteOriginsAnglesAndHudNumbersReadAsZero) {
    const float bads[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
    int32_t message = 1;
    for (const float bad : bads) {
        SCOPED_TRACE(bad);
        SnapshotBuilder b(message++, 2000);
        netgame::Record& model = b.entity(600, netgame::kEtGeneral);
        // writeEntity is run again to put the bad values into x and z of both the origin and the
        // angles.
        netgame::writeEntity(model, netgame::RemoteEntity{600, netgame::kEtGeneral, 0, {bad, 5, bad}, {bad, 30, bad}});
        snap::putWord(model, entAt().typeIndex, 3);
        b.entity(3, netgame::kEtPlayer, {bad, 10, 20});
        b.client(3, "Other", 1, 1);
        for (int i = 0; i < 3; ++i) {
            b.psFloat(psAt().origin + 4 * i, i == 1 ? 7.0f : bad);
            b.psFloat(psAt().viewangles + 4 * i, i == 1 ? 45.0f : bad);
            b.psFloat(psAt().velocity + 4 * i, bad);
        }
        hudValue(b, net::kPsHudOffset, 0, bad, bad);
        apply(b);

        Entity* e = runtime(600);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->object->get("origin").asVector(), (tlm::game::Vec3{0, 5, 0}));
        EXPECT_EQ(e->object->get("angles").asVector(), (tlm::game::Vec3{0, 30, 0}));

        // Reading the same player state again shows that readPs itself replaces each bad component
        // with 0.
        const netgame::PsFields ps = netgame::readPs(b.snapshot.playerState);
        EXPECT_EQ(ps.origin, (std::array<float, 3>{0, 7, 0}));
        EXPECT_EQ(ps.viewangles, (std::array<float, 3>{0, 45, 0}));
        EXPECT_EQ(ps.velocity, (std::array<float, 3>{0, 0, 0}));

        // With the same snapshot on both sides at fraction 0.5, only entity 3 comes back, with its
        // bad x read as 0.
        const auto players = view.players(b, b, 0.5f, kOwn, cs);
        ASSERT_EQ(players.size(), 1u);
        EXPECT_EQ(players[0].origin, (tlm::game::Vec3{0, 10, 20}));

        ASSERT_EQ(world->ui.hudElements.size(), 1u);
        EXPECT_EQ(world->ui.hudElements[0]->get("x").asFloat(), 0.0f);
        EXPECT_EQ(world->ui.hudElements[0]->get("$value").asFloat(), 0.0f);
    }
}

TEST(RemoteViewReaders, FollowingAndStance) {
    struct Case {
        size_t size;
        int32_t flags;
        bool following;
        int stance;
    };
    // Flag 0x400000 means following, and the low two bits give the stance (3 gives 2, 2 gives 1).
    // At 252 bytes following still reads true, while at 251 it reads false with stance 1. At 15
    // and 0 bytes both read false and 0.
    const Case cases[] = {
        {size_t(net::kPlayerStateSize), 0x400000, true, 0},
        {size_t(net::kPlayerStateSize), 0x400000 | 0x3, true, 2},
        {size_t(net::kPlayerStateSize), 0x2, false, 1},
        {252, 0x400000, true, 0},
        {251, 0x400000 | 0x2, false, 1},
        {15, 0x1, false, 0},
        {0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ClientSnapshot s;
        s.playerState.assign(size_t(net::kPlayerStateSize), 0);
        snap::putWord(s.playerState, psAt().pmFlags, c.flags);
        s.playerState.resize(c.size);
        EXPECT_EQ(RemoteView::following(s), c.following);
        EXPECT_EQ(RemoteView::stance(s), c.stance);
    }
}

TEST(RemoteViewReaders, ClientInfoAndClientModels) {
    SnapshotBuilder b(1, 0);
    // Team 2 | 4 reads as 2. Attachments 1, 0, -3, 9, 3, 0 resolve to body and hat, and model byte
    // 2 names "head".
    b.client(4, "Dora", 2 | 4, 2, {1, 0, -3, 9, 3, 0});
    b.client(6, "Eli", 1);
    // Record 6 cut to 7 bytes is still found, but yields an empty name and team 0.
    b.snapshot.clients[6].resize(7);
    std::string name = "x";
    int team = -1;
    // A missing client returns false and leaves the outputs as they were.
    EXPECT_FALSE(RemoteView::clientInfo(b, 5, name, team));
    EXPECT_EQ(name, "x");
    ASSERT_TRUE(RemoteView::clientInfo(b, 4, name, team));
    EXPECT_EQ(name, "Dora");
    EXPECT_EQ(team, 2);
    ASSERT_TRUE(RemoteView::clientInfo(b, 6, name, team));
    EXPECT_EQ(name, "");
    EXPECT_EQ(team, 0);

    const std::map<int, std::string> cs = {{netgame::kCsModels, "body"},
                                           {netgame::kCsModels + 1, "head"},
                                           {netgame::kCsModels + 2, "hat"}};
    std::string body;
    std::vector<std::string> attachments;
    netgame::clientModels(b.snapshot.clients[4], cs, body, attachments);
    EXPECT_EQ(body, "head");
    EXPECT_EQ(attachments, (std::vector<std::string>{"body", "hat"}));  // 0, negative and 9 skipped

    // Number 256 lies past the model range, where the sound names begin.
    b.client(7, "Fay", 1, 1, {256, 255, 0, 0, 0, 0});
    const std::map<int, std::string> past = {{netgame::kCsModels + 254, "last model"},
                                             {netgame::kCsModels + 255, "a sound"}};
    std::string lastBody;
    std::vector<std::string> lastAttachments;
    netgame::clientModels(b.snapshot.clients[7], past, lastBody, lastAttachments);
    EXPECT_EQ(lastAttachments, (std::vector<std::string>{"last model"}));

    std::string none = "kept";
    std::vector<std::string> empty;
    // A 5-byte record leaves both outputs untouched.
    netgame::clientModels(netgame::Record(5, 0), cs, none, empty);
    EXPECT_EQ(none, "kept");
    EXPECT_TRUE(empty.empty());
}

TEST(RemoteViewReaders, SyncedSettingsPassOnlyListedOrForeignNames) {
    std::map<int, std::string> cs;
    const auto pair = [&](int i, const std::string& name, const std::optional<std::string>& value) {
        // Name i and value i sit at the same offset from their two bases. A missing value becomes
        // "", and an empty name is dropped.
        cs[netgame::kCsSyncedNames + i] = name;
        if (value) cs[netgame::kCsSyncedValues + i] = *value;
    };
    pair(0, "JUMP_HEIGHT", "45");       // listed, other case
    pair(1, "sensitivity", "99");       // the client's own
    pair(2, "scr_dm_scorelimit", "5");  // published by the gametype
    pair(3, "g_TeamName_Axis", std::nullopt);
    pair(4, "", "lost");  // no name
    pair(95, "sv_lastSaveGame", "../x");
    const auto owns = [](const std::string& name) {
        return name == "sensitivity" || name == "sv_lastSaveGame" || name == "name";
    };
    // With the predicate, names the client owns are removed and other names pass, so
    // scr_dm_scorelimit is kept.
    EXPECT_EQ(RemoteView::syncedDvars(cs, owns),
              (std::map<std::string, std::string>{
                  {"JUMP_HEIGHT", "45"}, {"g_TeamName_Axis", ""}, {"scr_dm_scorelimit", "5"}}));
    // Without the predicate, only the listed names pass, matched regardless of case.
    EXPECT_EQ(RemoteView::syncedDvars(cs),
              (std::map<std::string, std::string>{{"JUMP_HEIGHT", "45"}, {"g_TeamName_Axis", ""}}));
}

TEST(RemoteViewReaders, NewerSnapshotRule) {
    struct Case {
        int message, last;
        bool newer;
        int lastAfter;
        bool cleared;
    };
    // A last of -1 accepts anything, and otherwise only a higher number is newer. A drop of 999
    // (1000 to 1) is rejected, while a drop of 1000 or more counts as newer and clears the
    // per-entity map.
    const Case cases[] = {
        {5, -1, true, 5, false},    {0, -1, true, 0, false},     {6, 5, true, 6, false},
        {5, 5, false, 5, false},    {4, 5, false, 5, false},     {1, 1000, false, 1000, false},
        {0, 1000, true, 0, true},   {10, 5000, true, 10, true},  {-3, 2000, true, -3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.message) + " after " + std::to_string(c.last));
        int last = c.last;
        std::map<int, int> perEntity = {{72, 3}};
        EXPECT_EQ(RemoteView::newerSnapshot(c.message, last, perEntity), c.newer);
        EXPECT_EQ(last, c.lastAfter);
        EXPECT_EQ(perEntity.empty(), c.cleared);
    }
}

}  // namespace remote_view_test
