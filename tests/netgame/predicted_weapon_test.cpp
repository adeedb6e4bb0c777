// The predicted weapon: shots shown once, the hold on fewer server shots, fire events counted
// from the ring and estimated from the clip, agreement and replay; the ammunition changes not
// yet acknowledged; and the weapon the client shows.
#include "netgame/net_weapon.hpp"
#include "netgame/predicted_weapon.hpp"

#include "game/move/player_move.hpp"
#include "netgame/configstrings.hpp"
#include "support/weapon_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace predicted_weapon_test {

using tlm::game::PlayerWeapon;
using tlm::netgame::PredictedAmmo;
using tlm::netgame::PredictedWeapon;
using tlm::netgame::PsFields;

// Holds one automatic weapon whose 16 ms fire time equals the 16 ms command spacing the tests use.
// The weapon reads and writes its ammunition through the callbacks below, so the fixture's clip
// and stock maps are the live counts.
class PredictedWeaponTest : public testing::Test {
protected:
    void SetUp() override {
        defs["smg_mp"] = tlm::test::weaponDef({{"weaponClass", "smg"},
                                               {"clipSize", "30"},
                                               {"fireTime", "0.016"},
                                               {"raiseTime", "0"},
                                               {"reloadTime", "1"},
                                               {"clipName", "smg_clip"},
                                               {"ammoName", "smg_ammo"}});
        // An unknown name gives a null definition.
        weapon.definitionOf = [this](std::string_view name) -> PlayerWeapon::Definition {
            const auto it = defs.find(std::string(name));
            return it == defs.end() ? nullptr : it->second;
        };
        // Only smg_mp has ammunition; any other name gets none, and storeAmmo ignores other names
        // in the same way.
        weapon.ammoOf = [this](std::string_view name) -> std::optional<PlayerWeapon::Ammo> {
            if (name != "smg_mp") return std::nullopt;
            return PlayerWeapon::Ammo{clip["smg_clip"], stock["smg_ammo"]};
        };
        weapon.storeAmmo = [this](std::string_view name, int32_t c, int32_t s) {
            if (name != "smg_mp") return;
            clip["smg_clip"] = c;
            stock["smg_ammo"] = s;
        };
        clip["smg_clip"] = 30;
        stock["smg_ammo"] = 60;
        // Equipped after the counts are set: 30 in the clip and 60 in stock.
        weapon.equip("smg_mp", defs["smg_mp"]);
    }

    PlayerWeapon::Input input(bool fire) const {
        PlayerWeapon::Input in;
        in.fire = fire;
        in.weapon = "smg_mp";
        return in;
    }
    // Returns the command's pair: the first is the shots fired, and in these tests the second is
    // the command's time.
    std::pair<int, int> run(int time, bool fire) { return predicted.command(time, input(fire), weapon, clip, stock); }

    // A snapshot of the command time that agrees with the record there, with `fires` new
    // fire events in its ring.
    PsFields agreeing(int time, int fires) {
        PsFields fields;
        fields.commandTime = time;
        // records.at throws unless a command ran at exactly this time, so a command must run there
        // first.
        const PlayerWeapon& at = predicted.records.at(time).weapon;
        fields.weaponstate = static_cast<int32_t>(at.state);
        // The server's weapon time is in whole milliseconds: a stateTime of 0.0104 s becomes 10,
        // and a negative time becomes 0.
        fields.weaponTime = static_cast<int32_t>(std::lround(std::max(at.stateTime, 0.0f) * 1000.0f));
        for (int k = 0; k < fires; ++k) {
            // Each fire event takes ring slot sequence & 3, and the sequence wraps at 256: at 255
            // it writes slot 3 and becomes 0.
            fields.events[static_cast<size_t>(sequence & 3)] = tlm::netgame::kEvShot;
            sequence = (sequence + 1) & 0xFF;
        }
        fields.eventSequence = sequence;
        return fields;
    }
    bool reconcile(const PsFields& fields) { return predicted.snapshot(fields, "smg_mp", weapon, clip, stock); }

    std::map<std::string, PlayerWeapon::Definition> defs;
    std::map<std::string, int32_t> clip;
    std::map<std::string, int32_t> stock;
    PlayerWeapon weapon;
    PredictedWeapon predicted;
    // The server's event sequence as the test plays it, carried from one snapshot to the next.
    int sequence = 0;
};

TEST_F(PredictedWeaponTest, AShotIsShownOnceAndTheServersEventForItAddsNothing) {
    run(1000, false);
    EXPECT_FALSE(reconcile(agreeing(1000, 0)));  // starts the count
    // The fire at 1016 returns one shot at 1016, takes one round from the clip and keeps the shot
    // pending until the server reports it.
    const auto fired = run(1016, true);
    EXPECT_EQ(fired.first, 1);
    EXPECT_EQ(fired.second, 1016);
    EXPECT_EQ(clip["smg_clip"], 29);
    EXPECT_EQ(predicted.pendingShots(), 1);

    // The snapshot carries one server event. It is confirmed against the pending shot, so
    // takeFires has nothing new to show.
    EXPECT_FALSE(reconcile(agreeing(1016, 1)));
    EXPECT_EQ(predicted.confirmedShots, 1);
    EXPECT_EQ(predicted.pendingShots(), 0);
    EXPECT_EQ(predicted.takeFires().first, 0);
    EXPECT_EQ(predicted.reportedShots, 1);
    EXPECT_EQ(predicted.corrections, 0);
}

TEST_F(PredictedWeaponTest, FewerServerShotsAreBelievedOnlyAfterASecond) {
    run(1000, false);
    reconcile(agreeing(1000, 0));
    // Two predicted shots, 16 ms apart.
    EXPECT_EQ(run(1016, true).first, 1);
    EXPECT_EQ(run(1032, true).first, 1);
    // The server saw one of the two shots.
    reconcile(agreeing(1032, 1));
    struct Case {
        int time;
        int baseline;
    };
    // idle keeps the two predicted shots as the baseline up to 2032, exactly 1000 ms after the
    // snapshot, and falls to the server's one from 2033.
    for (const Case c : {Case{1032, 2}, Case{1500, 2}, Case{2032, 2}, Case{2033, 1}, Case{2100, 1}}) {
        SCOPED_TRACE(c.time);
        const auto shown = predicted.idle(c.time);
        EXPECT_EQ(shown.first, 0);
        EXPECT_EQ(shown.second, c.baseline);
    }
    EXPECT_EQ(predicted.holdingSince, 0);
    // From now on a new server shot is shown.
    PsFields next;
    next.commandTime = 1032;
    next.events[static_cast<size_t>(sequence & 3)] = tlm::netgame::kEvLastShot;
    next.eventSequence = ++sequence;
    // The snapshot's one new event is counted past the believed baseline, so takeFires reports it.
    reconcile(next);
    EXPECT_EQ(predicted.takeFires(), std::make_pair(1, 1));
}

// The ring has four slots, so up to four new events are counted from it. With more events, the
// drop of the confirmed clip decides, but never fewer than the four seen. With another weapon or
// no clip count, the four stand, and a jump of 200 counts nothing.
TEST_F(PredictedWeaponTest, FireEventsCountFromTheRingOrFromTheClipDrop) {
    struct Case {
        const char* what;
        int events;          // new events since the last snapshot, all fire events
        int lastClip;        // clip confirmed at the last snapshot, -1 none
        int clipNow;         // -1: no count for the weapon
        bool sameWeapon;
        int counted;
    };
    const std::vector<Case> cases = {
        {"three in the ring", 3, 30, 27, true, 3},
        {"a jump of 200", 200, 30, 20, true, 0},
        {"six with a drop of 6", 6, 30, 24, true, 6},
        {"six with a drop of 5", 6, 30, 25, true, 5},
        {"six with a drop below the ring's", 6, 30, 27, true, 4},
        {"six after another weapon", 6, 30, 24, false, 4},
        {"six without a clip count", 6, 30, -1, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from cleared prediction state.
        predicted.clear();
        PsFields first;
        first.eventSequence = 250;
        // Set before the first snapshot, which keeps this clip as lastConfirmedClip for the same
        // weapon and -1 for another.
        predicted.ammo.confirmed.clip = {{"smg_clip", c.lastClip}};
        predicted.snapshot(first, c.sameWeapon ? "smg_mp" : "rifle_mp", weapon, clip, stock);
        EXPECT_EQ(predicted.confirmedShots, 0);
        EXPECT_EQ(predicted.lastConfirmedClip, c.sameWeapon ? c.lastClip : -1);

        PsFields second;
        // The sequence wraps at 256: 250 + 6 gives 0, and 250 + 200 gives 194.
        second.eventSequence = (250 + c.events) & 0xFF;
        // Fills all four ring slots below the new sequence, so every slot the client reads holds
        // the same event.
        for (int k = 1; k <= 4; ++k) second.events[static_cast<size_t>((second.eventSequence - k) & 3)] = 158;
        predicted.ammo.confirmed.clip.clear();
        if (c.clipNow >= 0) predicted.ammo.confirmed.clip = {{"smg_clip", c.clipNow}};
        // Without a clip count the snapshot names a weapon the fixture has neither a definition
        // nor ammunition for.
        const std::string name = c.clipNow >= 0 ? "smg_mp" : "none_mp";
        predicted.snapshot(second, name, weapon, clip, stock);
        EXPECT_EQ(predicted.confirmedShots, c.counted);
        EXPECT_EQ(predicted.lastEventSequence, second.eventSequence);
    }
    // The live maps are back as they were.
    EXPECT_EQ(clip, (std::map<std::string, int32_t>{{"smg_clip", 30}}));
}

TEST_F(PredictedWeaponTest, AnAgreeingSnapshotChangesNothingADisagreeingOneReplays) {
    // Four idle commands leave records at 1000, 1016, 1032 and 1048.
    run(1000, false);
    run(1016, false);
    run(1032, false);
    run(1048, false);
    const std::string before = tlm::test::weaponDump(weapon);

    // Within 2 ms of the predicted time left.
    PsFields fields = agreeing(1016, 0);
    fields.weaponTime += 1;
    // An agreeing snapshot returns false and leaves the weapon exactly as dumped before.
    EXPECT_FALSE(reconcile(fields));
    EXPECT_EQ(tlm::test::weaponDump(weapon), before);
    EXPECT_EQ(predicted.corrections, 0);
    EXPECT_EQ(predicted.records.begin()->first, 1016);  // older records dropped

    // The server fired at 1016 and is 10 ms into the shot: the candidate restarts there
    // from the confirmed ammunition and replays the two newer commands.
    predicted.ammo.confirmed.clip = {{"smg_clip", 29}};
    predicted.ammo.confirmed.stock = {{"smg_ammo", 60}};
    fields.weaponstate = static_cast<int32_t>(PlayerWeapon::State::Fire);
    // weaponTime is the time left of the 16 ms shot, so 6 ms left is 10 ms in.
    fields.weaponTime = 6;
    EXPECT_TRUE(reconcile(fields));
    EXPECT_EQ(predicted.corrections, 1);
    // The clip is the confirmed 29, though the live count was still 30.
    EXPECT_EQ(clip["smg_clip"], 29);
    EXPECT_EQ(predicted.records.size(), 3u);
    // The record at 1016 holds no predicted shot, because the server's state at that time replaces
    // it.
    EXPECT_EQ(predicted.records.at(1016).shots, 0);
    EXPECT_EQ(weapon.state, PlayerWeapon::State::Idle);
    // The replay leaves no ammunition change pending.
    EXPECT_TRUE(predicted.ammo.pending.empty());

    // A snapshot naming no weapon is never replayed.
    fields.weaponstate = static_cast<int32_t>(PlayerWeapon::State::Fire);
    fields.commandTime = 1032;
    EXPECT_FALSE(predicted.snapshot(fields, "", weapon, clip, stock));
    EXPECT_EQ(predicted.corrections, 1);
}

TEST_F(PredictedWeaponTest, RecordsKeepTheNewest256) {
    // 257 commands run from 1016 to 5112. With 256 kept, the one at 1016 drops and the oldest is
    // 1032.
    for (int i = 1; i <= 257; ++i) run(1000 + 16 * i, false);
    ASSERT_EQ(predicted.records.size(), tlm::netgame::kPredictedRecords);
    EXPECT_EQ(predicted.records.begin()->first, 1032);
    // A command that is not newer runs nothing.
    const auto again = run(1000, true);
    // The pair is no shots with the command's own time, and no round is taken.
    EXPECT_EQ(again, std::make_pair(0, 1000));
    EXPECT_EQ(predicted.records.size(), tlm::netgame::kPredictedRecords);
    EXPECT_EQ(clip["smg_clip"], 30);
}

// record keeps, per command time, the difference between the counts before and after. adjust
// applies the differences newer than the acknowledged time to the server's counts in time order,
// stopping each at zero. For 100 with 29 and 60: 29 - 1 + 2 = 30 and 60 - 2 = 58.
TEST(PredictedAmmoTest, PendingChangesAreSubtractedFromTheServersCountsNeverBelowZero) {
    PredictedAmmo ammo;
    const auto counters = [](int c, int s) {
        return PredictedAmmo::Counters{{{"smg_clip", c}, {"pistol_clip", 8}}, {{"smg_ammo", s}}};
    };
    ammo.record(100, counters(30, 60), counters(29, 60));
    ammo.record(116, counters(29, 60), counters(28, 60));
    ammo.record(132, counters(28, 60), counters(30, 58));  // a reload
    ammo.record(148, counters(30, 58), counters(30, 58));  // no change: no entry
    PredictedAmmo::Counters only{{{"new_clip", 5}}, {}};
    ammo.record(150, PredictedAmmo::Counters{}, only);  // a name only after: no entry
    EXPECT_EQ(ammo.pending.size(), 3u);

    struct Case {
        int acknowledged;
        int serverClip;
        int serverStock;
        int shownClip;
        int shownStock;
    };
    for (const Case c : {Case{100, 29, 60, 30, 58}, Case{116, 28, 60, 30, 58}, Case{132, 30, 58, 30, 58},
                         Case{90, 1, 1, 2, 0}}) {  // 1 - 1 - 1 stops at 0, then + 2
        SCOPED_TRACE(c.acknowledged);
        // Each case adjusts its own copy, so all start from the same three entries.
        PredictedAmmo copy = ammo;
        PredictedAmmo::Counters counts{{{"smg_clip", c.serverClip}}, {{"smg_ammo", c.serverStock}}};
        copy.adjust(c.acknowledged, counts);
        EXPECT_EQ(counts.clip.at("smg_clip"), c.shownClip);
        EXPECT_EQ(counts.stock.at("smg_ammo"), c.shownStock);
        EXPECT_EQ(copy.confirmed.clip.at("smg_clip"), c.serverClip);
        EXPECT_EQ(counts.clip.count("pistol_clip"), 0u);  // never added
    }

    // Changes back to the start leave no entry; at most 256 entries.
    ammo.clear();
    ammo.record(10, counters(30, 60), counters(29, 60));
    // Records at the same time add up: -1 then +1 cancel and leave no entry.
    ammo.record(10, counters(29, 60), counters(30, 60));
    EXPECT_TRUE(ammo.pending.empty());
    for (int t = 1; t <= 300; ++t) ammo.record(t, counters(30, 60), counters(29, 60));
    EXPECT_EQ(ammo.pending.size(), 256u);
    // 300 - 256 + 1 = 45, so the oldest 44 are dropped.
    EXPECT_EQ(ammo.pending.begin()->first, 45);
    ammo.clearPending();
    EXPECT_TRUE(ammo.pending.empty());
}

// The configstring lists the weapons, and "a" with a 1-based index picks from it, so 2 is smg_mp
// and 1 is rifle_mp. Index 0, 3 or 128, a missing index, another command word or no words are
// refused and leave the current weapon alone.
TEST(NetWeaponSelectionTest, TheServersWeaponCommand) {
    const std::map<int, std::string> configstrings = {{tlm::netgame::kCsWeapons, "rifle_mp smg_mp"}};
    struct Case {
        std::vector<std::string> words;
        bool taken;
        const char* current;
    };
    const std::vector<Case> cases = {
        {{"a", "2"}, true, "smg_mp"},  {{"a", "1"}, true, "rifle_mp"}, {{"a", "0"}, false, "kept"},
        {{"a", "128"}, false, "kept"}, {{"a", "3"}, false, "kept"},     {{"a"}, false, "kept"},
        {{"b", "1"}, false, "kept"},   {{}, false, "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        tlm::netgame::NetWeaponSelection selection;
        std::string current = "kept";
        EXPECT_EQ(selection.serverCommand(c.words, configstrings, current), c.taken);
        EXPECT_EQ(current, c.current);
    }
}

// Switching waits while spectating or dead and happens once the player plays. It also happens on
// respawn or a new gamestate, even if the current weapon is owned. An empty wanted name does not
// switch, and a repeated gamestate does nothing new.
TEST(NetWeaponSelectionTest, ARespawnOrNewGamestateSwitchesToTheWantedWeapon) {
    tlm::netgame::NetWeaponSelection selection;
    const std::set<std::string> owned = {"rifle_mp", "smg_mp"};
    std::string current = "rifle_mp";
    struct Step {
        int movementType;
        int gamestate;
        const char* wanted;
        bool switched;
        const char* current;
    };
    const std::vector<Step> steps = {
        {4, 1, "smg_mp", false, "rifle_mp"},  // a new gamestate while spectating waits
        {0, 1, "smg_mp", true, "smg_mp"},     // playing: the pending switch happens
        {0, 1, "rifle_mp", false, "smg_mp"},  // an owned current weapon stays
        {6, 1, "rifle_mp", false, "smg_mp"},  // dead
        {0, 1, "rifle_mp", true, "rifle_mp"}, // respawned: switch even though owned
        {0, 1, "", false, "rifle_mp"},
        {0, 2, "smg_mp", true, "smg_mp"},     // a new gamestate while playing
        {0, 2, "smg_mp", false, "smg_mp"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.wanted);
        EXPECT_EQ(selection.snapshot(s.movementType, s.gamestate, s.wanted, owned, current), s.switched);
        EXPECT_EQ(current, s.current);
    }
    // A weapon no longer owned is replaced; with nothing owned the current one stays.
    current = "kar98k_mp";
    EXPECT_TRUE(selection.snapshot(0, 2, "smg_mp", owned, current));
    current = "kar98k_mp";
    EXPECT_FALSE(selection.snapshot(0, 2, "smg_mp", {}, current));
    EXPECT_EQ(current, "kar98k_mp");
}

// Reload is set for 0x10 with a second argument of 0 but not of 0x20. Fire is set with 0x1 in both
// arguments. noAutoReload is set when prone with a last argument of 10 and not when standing.
TEST(ClientWeaponInputTest, ReloadOnlyOnThePressEdgeAndProneMovingKeepsTheClip) {
    tlm::game::PlayerState state;
    using tlm::netgame::clientWeaponInput;
    EXPECT_TRUE(clientWeaponInput(0x10, 0, "smg_mp", state, 0, 0).reload);
    EXPECT_FALSE(clientWeaponInput(0x10, 0x20, "smg_mp", state, 0, 0).reload);
    EXPECT_TRUE(clientWeaponInput(0x1, 0x1, "smg_mp", state, 0, 0).fire);
    EXPECT_FALSE(clientWeaponInput(0, 0, "smg_mp", state, 0, 10).noAutoReload);
    state.stance = tlm::game::Stance::Prone;
    EXPECT_TRUE(clientWeaponInput(0, 0, "smg_mp", state, 0, 10).noAutoReload);
    EXPECT_EQ(clientWeaponInput(0, 0, "smg_mp", state, 0, 0).weapon, "smg_mp");
}

}  // namespace predicted_weapon_test
