/*
 * Tests for the remote view, the part of the client that turns received snapshots into sounds,
 * weapons, damage feedback and object placement in a mirror world. Each test builds snapshots by
 * hand from zeroed records and writes words at the offsets of the snapshot field tables. The event
 * tests replay the four-slot event ring of players, the followed player and missiles, and check
 * which sound aliases the mirror played. They also check how the view remembers the last applied
 * message, so that a repeated message does nothing and a message far behind counts as a restart.
 * The trajectory tests check where moving objects stand at a given time when two snapshots
 * disagree about their path.
 */
#include "netgame/remote_view.hpp"

#include "game/combat/combat_state.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/remote_fixture.hpp"
#include "game/mp/remote_mirror.hpp"
#include "game/world/world.hpp"
#include "net/game_client.hpp"
#include "net/netfield.hpp"
#include "netgame/records.hpp"
#include "netgame/snapshot_fields.hpp"
#include "script/value.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace remote_view_events_test {

using tlm::game::Vec3;
using tlm::net::ClientSnapshot;
using tlm::netgame::Record;
using tlm::netgame::RemoteView;
using tlm::netgame::Trajectory;
namespace snap = tlm::netgame::snap;
using Aliases = std::vector<std::string>;
using Ring = std::array<int32_t, 4>;

constexpr int kOwn = 3;  // the client's own number on the server

// Builds a valid snapshot whose player state is zero-filled at its full size, so every field
// offset can be written without growing the buffer.
ClientSnapshot snapshot(int message, int serverTime) {
    ClientSnapshot s;
    s.valid = true;
    s.messageNum = message;
    s.serverTime = serverTime;
    s.playerState.assign(size_t(tlm::net::kPlayerStateSize), 0);
    return s;
}

// Every other record starts from this one: a zeroed entity state with only its type word set.
Record entityRecord(int32_t type) {
    Record r(size_t(tlm::net::kEntityStateSize), 0);
    snap::putWord(r, snap::entityOffsets().eType, type);
    return r;
}

// A player entity of the client with its weapon number and event ring.
Record playerRecord(int32_t client, int32_t weapon, int32_t sequence, Ring events = {}, Ring parms = {}) {
    // Event slot k holds the event of every sequence position p with p % 4 == k; the tests rely on
    // this when they pick which slots count as new.
    const snap::EntityOffsets& at = snap::entityOffsets();
    Record r = entityRecord(1);
    snap::putWord(r, at.clientNum, client);
    snap::putWord(r, at.weapon, weapon);
    snap::putWord(r, at.eventSequence, sequence);
    for (int k = 0; k < 4; ++k) {
        snap::putWord(r, at.events + 4 * k, events[size_t(k)]);
        snap::putWord(r, at.eventParms + 4 * k, parms[size_t(k)]);
    }
    return r;
}

// The player state's own ring, weapon and follow flag.
void playerStateRing(ClientSnapshot& s, bool following, int32_t weapon, int32_t sequence, Ring events = {},
                     Ring parms = {}) {
    const snap::PsOffsets& at = snap::psOffsets();
    // Only the follow flag is ever set in pmFlags, so the other bits stay zero and cannot change
    // how the view reads the state.
    snap::putWord(s.playerState, at.pmFlags, following ? 0x400000 : 0);
    snap::putWord(s.playerState, at.weapon, weapon);
    snap::putWord(s.playerState, at.eventSequence, sequence);
    for (int k = 0; k < 4; ++k) {
        snap::putWord(s.playerState, at.events + 4 * k, events[size_t(k)]);
        snap::putWord(s.playerState, at.eventParms + 4 * k, parms[size_t(k)]);
    }
}

Trajectory trajectory(int32_t type, int32_t time, Vec3 base, Vec3 delta = {}) {
    Trajectory t;
    t.type = type;
    t.time = time;
    t.base = base;
    t.delta = delta;
    return t;
}

// The spin trajectory is written only when given, so records without one keep zeroed angle
// trajectories.
Record movingRecord(int32_t type, const Trajectory& pos, const Trajectory* spin = nullptr) {
    Record r = entityRecord(type);
    tlm::netgame::writeTrajectory(r, snap::entityOffsets().pos, pos);
    if (spin) tlm::netgame::writeTrajectory(r, snap::entityOffsets().apos, *spin);
    return r;
}

// A mirror with weapons 1 "kar98k" and 2 "bazooka", remote players in slots 1 and 3 (client
// 0 on the server) and 64 (the client itself while following).
class RemoteViewEvents : public tlm::test::RemoteMirrorFixture {
protected:
    void SetUp() override {
        // The base fixture must run first: it provides the folder, the world and the played list
        // that the lines below use.
        RemoteMirrorFixture::SetUp();
        using tlm::test::weaponFile;
        // Only the sounds the tests listen for are given; the player variant of the reload sound
        // is what followEvents plays for the followed player.
        folder.add("weapons/mp/kar98k", weaponFile({{"weaponClass", "rifle"},
                                                    {"reloadSound", "kar_reload"},
                                                    {"reloadSoundPlayer", "kar_reload_plr"},
                                                    {"meleeSwipeSound", "melee_swing"},
                                                    {"fireSound", "kar_fire"},
                                                    {"altSwitchSound", "kar_alt"},
                                                    {"rechamberSound", "kar_bolt"}}));
        folder.add("weapons/mp/bazooka", weaponFile({{"weaponClass", "rocketlauncher"},
                                                     {"weaponType", "projectile"},
                                                     {"fireSound", "bazooka_fire"}}));
        startMirror();
        // Slot kOwn is the mirror's place for the server's client 0, and slot 64 is where the
        // client itself appears while following another player.
        tlm::game::mpSetRemotePlayers(*world, {remotePlayer(1), remotePlayer(kOwn), remotePlayer(64)});
        for (int n : {1, kOwn, 64}) slot(size_t(n)).player->object->set("origin", Vec3{100, 200, 0});
        // The weapon list of configstring 7 gives weapon number 1 the name kar98k and number 2 the
        // name bazooka, counted from 1 in list order.
        configstrings[7] = "kar98k bazooka";
        // Starting the mirror may already play sounds; clearing them here means each test hears
        // only what its own snapshots cause.
        played.clear();
    }

    std::string weaponOf(int n) { return slot(size_t(n)).player->object->get("$weapon").toString(); }

    // Model entities of the mirror for the server entities.
    void mirrorModels(const std::vector<int32_t>& numbers) {
        std::vector<tlm::game::RemoteModel> models;
        for (const int32_t number : numbers) {
            tlm::game::RemoteModel& m = models.emplace_back();
            m.number = number;
            m.model = "xmodel/frag";
        }
        // The remote models are keyed by the server entity number, which is how missileEvents and
        // placeTrajectories find the object to move or sound.
        tlm::game::mpSetRemoteModels(*world, models);
    }
    Vec3 originOf(int32_t number) { return world->mpState->remoteModels.at(number)->object->get("origin").asVector(); }

    // One view per test; tests that loop over cases reset it so that each case starts from first
    // sight.
    RemoteView view;
    RemoteView::Configstrings configstrings;
};

TEST_F(RemoteViewEvents, PlayerEventsReplayTheNewPositionsOfTheRing) {
    struct Case {
        const char* what;
        int32_t from;
        int32_t to;
        Ring events;
        Ring parms;
        Aliases heard;
    };
    // Event 150 reload, 156 alternate switch, 163 melee swipe, 166 fire sound.
    const Case cases[] = {
        {"nothing new", 5, 5, {166, 166, 166, 166}, {}, {}},
        {"one new event", 5, 6, {0, 166, 0, 0}, {}, {"kar_fire"}},
        {"six new events play the last four", 6, 12, {150, 163, 166, 156}, {}, {"kar_reload", "melee_swing", "kar_fire", "kar_alt"}},
        {"the sequence wraps", 254, 2, {166, 150, 163, 156}, {}, {"melee_swing", "kar_alt", "kar_fire", "kar_reload"}},
        {"a parameter names another weapon", 1, 2, {0, 166, 0, 0}, {0, 2, 0, 0}, {"bazooka_fire"}},
    };
    // In each case the first snapshot only records the sequence, the second plays what is new, and
    // a repeat of the second must play nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh view forgets every sequence and the last message, so the first snapshot of each
        // case is first sight again.
        view = RemoteView();
        ClientSnapshot first = snapshot(10, 1000);
        first.entities[1] = playerRecord(1, 1, c.from, c.events, c.parms);
        view.playerEvents(*world, first, configstrings, kOwn);
        EXPECT_EQ(playedAliases(), Aliases{}) << "first sight plays nothing";
        ClientSnapshot next = snapshot(11, 1050);
        next.entities[1] = playerRecord(1, 1, c.to, c.events, c.parms);
        view.playerEvents(*world, next, configstrings, kOwn);
        // For the wrapping case the new positions are 254, 255, 0 and 1, read from slots 2, 3, 0
        // and 1, which gives melee, alternate switch, fire and reload; with six new events from 6
        // to 12 only positions 8 to 11 are played.
        EXPECT_EQ(playedAliases(), c.heard);
        // The same message again plays nothing.
        played.clear();
        view.playerEvents(*world, next, configstrings, kOwn);
        EXPECT_EQ(playedAliases(), Aliases{});
        played.clear();
    }
}

TEST_F(RemoteViewEvents, PlayerNumbersMapOntoMirrorSlots) {
    ClientSnapshot s = snapshot(10, 1000);
    // The server's client 0 lands in slot 3 because the mirror uses the client's own number for
    // it, so slot kOwn shows the bazooka of weapon 2.
    s.entities[0] = playerRecord(0, 2, 0);     // the server's client 0: the mirror's slot 3
    s.entities[1] = playerRecord(1, 1, 0);
    s.entities[3] = playerRecord(kOwn, 2, 0);  // the client itself: only while following
    s.entities[70] = playerRecord(70, 1, 0);   // no such client
    snap::putFloat(s.entities[1], snap::entityOffsets().leanFraction, 0.5f);
    view.playerEvents(*world, s, configstrings, kOwn);
    EXPECT_EQ(weaponOf(kOwn), "bazooka");
    EXPECT_EQ(weaponOf(1), "kar98k");
    // Only slot 1 has a non-zero lean fraction, and it is the one checked for walking.
    EXPECT_TRUE(slot(1).animInput.movement.walking);
    EXPECT_NE(weaponOf(64), "bazooka");
    // Sequences are kept under the server's client number: 0 is kept, while 70 has no mirror slot
    // and kOwn is not followed yet, so neither is recorded.
    EXPECT_EQ(view.playerEventSequences.count(70), 0u);
    EXPECT_EQ(view.playerEventSequences.count(kOwn), 0u);
    EXPECT_EQ(view.playerEventSequences.count(0), 1u);

    ClientSnapshot following = snapshot(11, 1050);
    playerStateRing(following, true, 0, 0);
    following.entities[3] = playerRecord(kOwn, 2, 0);
    // With the follow flag set, the client's own entity goes to slot 64 and takes weapon 2.
    view.playerEvents(*world, following, configstrings, kOwn);
    EXPECT_EQ(weaponOf(64), "bazooka");
    EXPECT_TRUE(view.wasFollowing);
}

TEST_F(RemoteViewEvents, FollowingChangesAndRestartsForgetTheSequences) {
    // Every entity ring holds the fire event in all four slots, so the number of sounds heard
    // equals the number of new positions played, at most four.
    const auto send = [this](int message, bool following, int32_t sequence) {
        ClientSnapshot s = snapshot(message, message * 50);
        playerStateRing(s, following, 0, 0);
        s.entities[1] = playerRecord(1, 1, sequence, {166, 166, 166, 166});
        view.playerEvents(*world, s, configstrings, kOwn);
        const size_t heard = played.size();
        played.clear();
        return heard;
    };
    EXPECT_EQ(send(10, false, 1), 0u);
    EXPECT_EQ(send(11, false, 2), 1u);
    // Starting or stopping to follow clears the remembered sequences, so sequence 3 is first sight
    // and plays nothing.
    EXPECT_EQ(send(12, true, 3), 0u) << "following starts: first sight again";
    EXPECT_EQ(send(13, true, 5), 2u);
    EXPECT_EQ(send(12, true, 9), 0u) << "an older message is not applied";
    EXPECT_EQ(view.playerEventsMessage, 13);
    // From 10 to 10000 messages ahead is no problem: the jump from sequence 5 to 10 gives five new
    // positions, of which four are played.
    EXPECT_EQ(send(5000, true, 10), 4u);
    // Message 3000 is 2000 behind 5000, far enough to count as a restart, so it is applied as
    // first sight and becomes the new last message.
    EXPECT_EQ(send(3000, true, 11), 0u) << "a message 1000 behind is a restart";
    EXPECT_EQ(view.playerEventsMessage, 3000);
    EXPECT_EQ(send(3001, true, 12), 1u);
}

TEST_F(RemoteViewEvents, FollowEventsCountShotsAndPlayOtherEvents) {
    const auto follow = [this](int message, bool following, int32_t sequence, Ring events, Ring parms,
                               int64_t time) {
        ClientSnapshot s = snapshot(message, message * 50);
        playerStateRing(s, following, 1, sequence, events, parms);
        view.followEvents(*world, s, configstrings, time);
    };
    follow(10, false, 7, {}, {}, 100);
    // While not following, followEvents keeps no sequence and marks it with -1.
    EXPECT_EQ(view.followEventSequence, -1);
    follow(11, true, 7, {158, 158, 158, 158}, {}, 200);
    // The first followed snapshot only takes sequence 7; no shot is counted and no time is set.
    EXPECT_EQ(view.followEventSequence, 7);
    EXPECT_EQ(view.followShots, 0);
    EXPECT_EQ(view.followShotTime, -1);
    EXPECT_EQ(playedAliases(), Aliases{});

    // A shot, then a reload heard as the player's own.
    follow(12, true, 9, {150, 0, 0, 158}, {0, 0, 0, 0}, 300);
    // From 7 to 9 the new positions 7 and 8 fall on slots 3 and 0, holding 158 and 150; one shot
    // is counted at time 300 and the reload plays under its player alias.
    EXPECT_EQ(view.followShots, 1);
    EXPECT_FALSE(view.followShotEmptied);
    EXPECT_EQ(view.followShotTime, 300);
    const Aliases heard = playedAliases();
    EXPECT_NE(std::find(heard.begin(), heard.end(), "kar_reload_plr"), heard.end()) << testing::PrintToString(heard);

    // Six events: the last four; the last shot empties the clip.
    follow(13, true, 15, {158, 158, 160, 158}, {}, 400);
    // From 9 to 15 there are six new positions, of which 11 to 14 are read from slots 3, 0, 1 and
    // 2; the four counted shots bring the total from 1 to 5, and position 14 holds 160.
    EXPECT_EQ(view.followShots, 5);
    EXPECT_TRUE(view.followShotEmptied);
    EXPECT_EQ(view.followShotTime, 400);
    follow(13, true, 16, {158, 158, 158, 158}, {}, 500);  // same message: nothing
    EXPECT_EQ(view.followShots, 5);

    // Leaving follow mode drops the sequence back to -1, so the next follow starts from first
    // sight.
    follow(14, false, 16, {}, {}, 600);
    EXPECT_EQ(view.followEventSequence, -1);
}

TEST_F(RemoteViewEvents, DamageFeedbackTakesEachNewSnapshotOnceAndSeesIdentityChanges) {
    tlm::game::CombatState& combat = world->combat;
    // The word at byte 320 is the spawn value that goes into the viewed identity next to the
    // client number.
    const auto damage = [](int message, int32_t client, int32_t spawn, int32_t event, int32_t count) {
        ClientSnapshot s = snapshot(message, message * 50);
        const snap::PsOffsets& at = snap::psOffsets();
        snap::putWord(s.playerState, at.clientNum, client);
        snap::putWord(s.playerState, 320, spawn);
        snap::putWord(s.playerState, at.damageEvent, event);
        snap::putWord(s.playerState, at.damageYaw, 64);
        snap::putWord(s.playerState, at.damagePitch, 32);
        snap::putWord(s.playerState, at.damageCount, count);
        return s;
    };
    ClientSnapshot a = damage(10, 1, 2, 5, 10);
    ClientSnapshot b = damage(11, 1, 2, 6, 0x80 | 20);
    view.damageFeedback(*world, {&a});
    // The identity is client plus spawn shifted by 8: 1 + (2 << 8) = 513.
    EXPECT_EQ(view.viewedIdentity, 1 + (2 << 8));
    EXPECT_TRUE(combat.remoteIdentityChanged);
    combat.remoteIdentityChanged = false;
    const int32_t before = combat.damageFeedbackEvent;
    // Snapshot a was already taken, so only b counts: one more feedback event, and its count 0x80
    // | 20 is read as 20 with the high bit masked off.
    view.damageFeedback(*world, {&a, &b});  // a is not new
    EXPECT_EQ(combat.damageFeedbackEvent, before + 1);
    EXPECT_EQ(combat.damageFeedbackCount, 20);
    EXPECT_EQ(combat.damageFeedbackYaw, 64);
    EXPECT_FALSE(combat.remoteIdentityChanged);
    EXPECT_EQ(view.damageMessage, 11);

    struct Case {
        const char* what;
        int message;
        int32_t client;
        int32_t spawn;
        bool changed;
    };
    // The message numbers jump ahead by 1000 and more without being a restart; only message 5, far
    // behind 1014, is taken as a restart that resets the identity.
    const Case cases[] = {
        {"another player viewed", 1012, 2, 2, true},
        {"the viewed player respawned", 1013, 2, 3, true},
        {"same player, same life", 1014, 2, 3, false},
        {"a restart resets the identity", 5, 2, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        combat.remoteIdentityChanged = false;
        ClientSnapshot s = damage(c.message, c.client, c.spawn, 7 + c.message, 1);
        view.damageFeedback(*world, {&s});
        EXPECT_EQ(combat.remoteIdentityChanged, c.changed);
        EXPECT_EQ(view.damageMessage, c.message);
    }

    // Short or invalid player states are skipped.
    ClientSnapshot shortState = damage(20, 9, 9, 1, 1);
    // 300 bytes is too short for the damage fields, and an invalid snapshot is skipped too, so the
    // last applied message stays 5.
    shortState.playerState.resize(300);
    ClientSnapshot invalid = damage(21, 9, 9, 1, 1);
    invalid.valid = false;
    view.damageFeedback(*world, {&shortState, &invalid});
    EXPECT_EQ(view.damageMessage, 5);
}

TEST_F(RemoteViewEvents, GrenadeBouncesPlayOncePerEvent) {
    mirrorModels({100, 101});
    const auto grenade = [](int32_t sequence, Ring events, int32_t surface) {
        Record r = entityRecord(6);
        const snap::EntityOffsets& at = snap::entityOffsets();
        snap::putWord(r, at.eventSequence, sequence);
        snap::putWord(r, at.surfaceType, surface);
        for (int k = 0; k < 4; ++k) snap::putWord(r, at.events + 4 * k, events[size_t(k)]);
        return r;
    };
    const auto bounces = [this] {
        size_t n = 0;
        for (const std::string& a : playedAliases()) n += a.rfind("grenade_bounce_", 0) == 0 ? 1 : 0;
        played.clear();
        return n;
    };
    ClientSnapshot older = snapshot(9, 950);
    // Only the newest snapshot of the list is read, so the older record with sequence 99 neither
    // plays nor sets the sequence.
    older.entities[100] = grenade(99, {187, 187, 187, 187}, 1);  // only the second snapshot counts
    ClientSnapshot s = snapshot(10, 1000);
    // On first sight a missile plays as many events as its sequence, at most four: 2 for entity
    // 100 and 4 for entity 101, six bounces in all.
    s.entities[100] = grenade(2, {187, 187, 187, 187}, 0x21);  // first sight: both bounces
    s.entities[101] = grenade(6, {187, 187, 187, 187}, 2);     // first sight of six: four
    view.missileEvents(*world, {&older, &s});
    EXPECT_EQ(bounces(), 6u);
    EXPECT_EQ(view.missileEventSequences.at(100), 2);

    ClientSnapshot t = snapshot(11, 1050);
    t.entities[100] = grenade(3, {187, 187, 187, 187}, 3);
    // Sequence 2 to 3 gives one bounce, and entity 101, missing from this snapshot, loses its
    // remembered sequence.
    view.missileEvents(*world, {&t});
    EXPECT_EQ(bounces(), 1u);
    EXPECT_EQ(view.missileEventSequences.count(101), 0u) << "gone from the snapshot";
    view.missileEvents(*world, {&t});
    EXPECT_EQ(bounces(), 0u) << "same message";

    ClientSnapshot u = snapshot(12, 1100);
    // From 3 to 5 the new positions 3 and 4 fall on slot 3 (187) and slot 0 (150), so only one
    // bounce is heard.
    u.entities[100] = grenade(5, {150, 187, 187, 187}, 3);  // a non-bounce event plays nothing
    view.missileEvents(*world, {&u});
    EXPECT_EQ(bounces(), 1u);
    ClientSnapshot invalid = snapshot(13, 1150);
    invalid.valid = false;
    // Neither an invalid newest snapshot nor an empty list changes the last applied message, which
    // stays 12.
    view.missileEvents(*world, {&invalid, &u});
    view.missileEvents(*world, {});
    EXPECT_EQ(view.missileEventsMessage, 12);
}

TEST_F(RemoteViewEvents, TrajectoryAtSwitchesAtTheClosestPoint) {
    // A rocket flying +x at 1000 u/s from 0 at time 1000; it exploded at x = 500 (reached at
    // 1500), reported by a stationary trajectory starting at 1600.
    const Record rocket = movingRecord(6, trajectory(2, 1000, {0, 0, 0}, {1000, 0, 0}));
    // The stationary burst record is reported at 1600, while the rocket already reached x = 500 at
    // 1500; the window decides how far back from 1600 the switch may be searched.
    const Record burst = movingRecord(6, trajectory(0, 1600, {500, 0, 0}));
    // A trajectory of type 5 falls 400 units in its first second: at 3000, one second after its
    // start at 2000, z goes from 100 to -300.
    const Record falling = movingRecord(6, trajectory(5, 2000, {0, 0, 100}, {0, 0, 0}));
    struct Case {
        const char* what;
        const Record* older;
        const Record* newer;
        int time;
        int window;
        float x;
        float z;
    };
    const Case cases[] = {
        {"no newer record", &rocket, nullptr, 1200, 50, 200, 0},
        {"the same trajectory", &rocket, &rocket, 1300, 50, 300, 0},
        {"before the switch: the old path", &rocket, &burst, 1450, 200, 450, 0},
        {"at the closest point: the new base", &rocket, &burst, 1500, 200, 500, 0},
        {"a window too short to reach it: the old path until the window starts", &rocket, &burst, 1540, 50, 540, 0},
        {"a negative window switches at the new start", &rocket, &burst, 1590, -1, 590, 0},
        {"after the new start", &rocket, &burst, 1700, 200, 500, 0},
        {"a window from the network is searched 1000 ms at most", &rocket, &burst, 550, 2000000000, -450, 0},
        {"stationary older: the newer at its start", &burst, &falling, 1000, 50, 0, 100},
        {"a gravity path", &falling, nullptr, 3000, 50, 0, 100 - 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float out[3] = {-1, -1, -1};
        // The time is passed as an int and the result is written into a plain float array; out
        // starts at -1 so a missing write would show.
        RemoteView::trajectoryAt(*c.older, c.newer, c.time, out, c.window);
        EXPECT_NEAR(out[0], c.x, 0.01f);
        EXPECT_NEAR(out[2], c.z, 0.01f);
    }
    // The closest point lies 2500 ms before the new start: a window reaching it would switch at
    // 500; the search from 2000 to 3000 switches at 2000, so at 700 the object still moves.
    const Record slow = movingRecord(6, trajectory(2, 0, {0, 0, 0}, {100, 0, 0}));
    const Record stop = movingRecord(6, trajectory(0, 3000, {50, 0, 0}));
    float out[3];
    // The slow path from 0 at 100 u/s reaches x = 50 at 500, but the search starts at 2000, so at
    // 700 the old path still gives 70 and at 2500 the new base gives 50.
    RemoteView::trajectoryAt(slow, &stop, 700, out, 3000);
    EXPECT_NEAR(out[0], 70.0f, 0.01f);
    RemoteView::trajectoryAt(slow, &stop, 2500, out, 3000);
    EXPECT_NEAR(out[0], 50.0f, 0.01f);
}

TEST_F(RemoteViewEvents, TheTrajectoryDelayMakesUpForShortIntervals) {
    const std::pair<int, int> cases[] = {{20, 30}, {50, 0}, {1, 49}, {49, 1}, {0, 0}, {-20, 0}, {100, 0}};
    // For an interval between 1 and 49 the delay is 50 minus the interval, as in 20 giving 30; 0,
    // negative intervals and 50 or more give no delay.
    for (const auto& [interval, delay] : cases) EXPECT_EQ(RemoteView::trajectoryDelayMs(interval), delay) << interval;
}

TEST_F(RemoteViewEvents, MovingObjectsArePlacedAtThePlaceTime) {
    mirrorModels({100, 101, 102, 103});
    for (int32_t n : {100, 101, 102, 103}) {
        // Every model starts at (-1, -1, -1) so that a model left unplaced can be told apart from
        // one placed at the origin.
        world->mpState->remoteModels.at(n)->object->set("origin", Vec3{-1, -1, -1});
    }
    const Trajectory spin = trajectory(2, 1000, {0, 0, 0}, {90, 0, 0});
    const Trajectory newSpin = trajectory(2, 1100, {0, 45, 0}, {0, 0, 0});
    ClientSnapshot a = snapshot(10, 1050);
    ClientSnapshot b = snapshot(11, 1100);
    ClientSnapshot c = snapshot(12, 1150);
    // 100: a grenade falling the whole time.
    const Trajectory fall = trajectory(5, 1000, {0, 0, 500}, {100, 0, 0});
    a.entities[100] = movingRecord(6, fall, &spin);
    b.entities[100] = movingRecord(6, fall, &spin);
    // 101: a rocket that appears in the second snapshot, launched after the place time.
    b.entities[101] = movingRecord(6, trajectory(2, 1080, {10, 0, 0}, {1000, 0, 0}));
    // 102: an item lying still in all of them.
    for (ClientSnapshot* s : {&a, &b, &c}) s->entities[102] = movingRecord(3, trajectory(0, 0, {5, 5, 5}));
    // 103: a grenade that comes to rest; the new angles count once the place time reaches them.
    a.entities[103] = movingRecord(6, trajectory(5, 1000, {0, 0, 0}, {100, 0, 0}), &spin);
    b.entities[103] = movingRecord(6, trajectory(0, 1100, {10, 0, -4}), &newSpin);

    // At 1060 the grenade 100 has flown 60 ms: x = 100 * 0.06 = 6, z drops by 400 * 0.06², and the
    // spin of 90 per second gives 5.4 degrees.
    view.placeTrajectories(*world, {&a, &b, &c}, 1060);
    EXPECT_NEAR(originOf(100)[0], 6.0f, 0.01f);
    EXPECT_NEAR(originOf(100)[2], 500.0f - 400.0f * 0.06f * 0.06f, 0.01f);
    EXPECT_NEAR(world->mpState->remoteModels.at(100)->object->get("angles").asVector()[0], 5.4f, 0.01f);
    // Rocket 101 starts at 1080, after the place time 1060, so it is put at its base of x = 10 and
    // not ahead on its path.
    EXPECT_NEAR(originOf(101)[0], 10.0f, 0.01f) << "placed at its start, not ahead of it";
    EXPECT_EQ(originOf(102), (Vec3{-1, -1, -1})) << "nothing moves: not placed";
    // At 1060 the newer stationary record of 103 begins at 1100, so its old falling path and old
    // spin still apply.
    EXPECT_NEAR(originOf(103)[0], 6.0f, 0.01f);
    EXPECT_NEAR(world->mpState->remoteModels.at(103)->object->get("angles").asVector()[0], 5.4f, 0.01f);

    view.placeTrajectories(*world, {&a, &b, &c}, 1120);
    // At 1120 the rocket has flown 40 ms at 1000 u/s, so x = 10 + 40, while grenade 103 now rests
    // at its new base with the new yaw of 45.
    EXPECT_NEAR(originOf(101)[0], 10.0f + 40.0f, 0.01f);
    EXPECT_NEAR(originOf(103)[0], 10.0f, 0.01f);
    EXPECT_NEAR(world->mpState->remoteModels.at(103)->object->get("angles").asVector()[1], 45.0f, 0.01f);

    // Nothing without a valid first snapshot.
    ClientSnapshot invalid = snapshot(13, 1200);
    invalid.valid = false;
    invalid.entities[100] = movingRecord(6, trajectory(2, 0, {999, 0, 0}));
    view.placeTrajectories(*world, {&invalid}, 1200);
    view.placeTrajectories(*world, {}, 1200);
    // Entity 100 keeps x = 12 from the call at 1120, 100 * 0.12, because the invalid first
    // snapshot and the empty list place nothing.
    EXPECT_NEAR(originOf(100)[0], 12.0f, 0.01f);
}

}  // namespace remote_view_events_test
