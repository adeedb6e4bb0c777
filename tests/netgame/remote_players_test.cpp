/*
 * Tests of RemoteView, built on snapshots made from raw byte records. The helpers write words and
 * floats at field offsets looked up by name in the net field tables. configstrings() supplies
 * weapon and model names, so the tests can check the names that numbers resolve to. players() is
 * checked for interpolation, slot mapping, filtering and tolerance of short records. extrapolate()
 * is checked for its time step. followView() and killcamView() are checked for which snapshot end
 * they read and how they blend or clamp values between the two ends.
 */
#include "game/killcam/view_state.hpp"
#include "net/game_client.hpp"
#include "net/netfield.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/records.hpp"
#include "netgame/remote_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace tlm::netgame;
using tlm::game::MpKillcamView;
using tlm::game::RemotePlayer;
using tlm::net::ClientSnapshot;

namespace remote_players_test {

// The local client number passed as the own client; it differs from the client numbers the tests
// give other players, so those stay listed.
constexpr int kOwn = 5;

// Copies 4 bytes in native byte order with no resizing, so the record must already hold offset + 4
// bytes.
void putWordAt(Record& r, int32_t offset, int32_t v) { std::memcpy(r.data() + offset, &v, 4); }
void putFloatAt(Record& r, int32_t offset, float v) { std::memcpy(r.data() + offset, &v, 4); }

// Offsets come from the field tables by name, so these tests follow any change in record layout
// instead of hard-coding byte positions.
int32_t entityField(const char* name) { return tlm::net::fieldNamed(tlm::net::kEntityStateFields, name).offset; }
int32_t psField(const char* name) { return tlm::net::fieldNamed(tlm::net::kPlayerStateFields, name).offset; }
int32_t clientField(const char* name) { return tlm::net::fieldNamed(tlm::net::kClientStateFields, name).offset; }

// Fields of a player entity record; the defaults are a standing live player of client 3 with a
// box.
struct PlayerShape {
    int clientNum = 3;
    std::array<float, 3> origin{};
    float yaw = 0.0f;
    std::array<float, 3> velocity{};
    int32_t eFlags = 0;
    // The tests read the part above 0x20010F, in units of 65536, back as the clip height: 70 here
    // gives 70.0, and 50 at the first test gives 50.0.
    int32_t solid = 0x20010F + 65536 * 70;
    int32_t legsAnim = 0;
    int32_t type = kEtPlayer;
};

// RemoteEntity as used here carries only type, client number, origin and angles, so flags, box,
// legs animation and velocity are written straight at their offsets after writeEntity.
Record playerEntity(const PlayerShape& shape) {
    Record r;
    RemoteEntity e;
    e.type = shape.type;
    e.clientNum = shape.clientNum;
    e.origin = shape.origin;
    e.angles = {0.0f, shape.yaw, 0.0f};
    writeEntity(r, e);
    putWordAt(r, entityField("eFlags"), shape.eFlags);
    putWordAt(r, entityField("solid"), shape.solid);
    putWordAt(r, entityField("legsAnim"), shape.legsAnim);
    // Velocity is three consecutive floats from pos.trDelta[0], 4 bytes apart.
    for (int i = 0; i < 3; ++i) putFloatAt(r, entityField("pos.trDelta[0]") + 4 * i, shape.velocity[size_t(i)]);
    return r;
}

// A client record: name, team index, body model number and attachment numbers.
Record clientRecord(const std::string& name, int team, int body, std::vector<int> attachments) {
    Record r;
    writeClientName(r, name);
    // Team and body model number are single bytes at their offsets, so only values 0 to 255
    // survive.
    r[size_t(clientField("teamIndex"))] = uint8_t(team);
    r[size_t(clientField("modelindex"))] = uint8_t(body);
    // Attachment numbers go into consecutive 4-byte slots starting at attachedModel[0].
    for (size_t i = 0; i < attachments.size(); ++i)
        putWordAt(r, clientField("attachedModel[0]") + 4 * int32_t(i), attachments[i]);
    return r;
}

// A zero-filled record of the full player-state size, so every field reads as zero except the
// follow flag in pm_flags.
Record playerState(bool following) {
    Record ps(size_t(tlm::net::kPlayerStateSize), 0);
    putWordAt(ps, psField("pm_flags"), following ? kPmfFollow : 0);
    return ps;
}

// messageNum follows the 50 ms spacing the tests use, for example serverTime 1050 gives message
// 21.
ClientSnapshot snapshot(int32_t serverTime, bool following) {
    ClientSnapshot s;
    s.valid = true;
    s.messageNum = serverTime / 50;
    s.serverTime = serverTime;
    s.playerState = playerState(following);
    return s;
}

// By the expectations below, weapon n names the n-th word of the weapon list, and model number n
// names configstring kCsModels + n - 1. So body 1 is body_a and view model 4 is viewmodel_smg.
RemoteView::Configstrings configstrings() {
    return {{kCsWeapons, "smg_mp rifle_mp frag_mp"},
            {kCsModels, "body_a"},
            {kCsModels + 1, "head_a"},
            {kCsModels + 2, "gear_a"},
            {kCsModels + 3, "viewmodel_smg"}};
}

// Linear search by client; it returns null when absent, so callers assert non-null before
// dereferencing.
const RemotePlayer* slot(const std::vector<RemotePlayer>& players, int client) {
    for (const RemotePlayer& p : players)
        if (p.client == client) return &p;
    return nullptr;
}

// At fraction 0.5, origin x is (0 + 100) / 2 = 50 and y is (10 + 30) / 2 = 20. Yaw from 170 to
// -170 crosses 180 over a 20 degree span rather than going back through 0. Velocity, flags, box
// and the client record come from the newer snapshot only.
TEST(RemotePlayers, InterpolatesOriginAndYawAndTakesTheRestFromTheNewerRecords) {
    ClientSnapshot from = snapshot(1000, false), to = snapshot(1050, false);
    PlayerShape a;
    a.origin = {0.0f, 10.0f, 20.0f};
    a.yaw = 170.0f;
    a.velocity = {1.0f, 2.0f, 3.0f};
    a.legsAnim = 0x7FF;  // only the low 10 bits count
    from.entities[3] = playerEntity(a);
    a.origin = {100.0f, 30.0f, 20.0f};
    a.yaw = -170.0f;
    a.velocity = {200.0f, 0.0f, -5.0f};
    a.eFlags = kEfCrouched;
    a.solid = 0x20010F + 65536 * 50;
    to.entities[3] = playerEntity(a);
    // Team 2 reads as allies and attachments {2, 0, 3} give head_a and gear_a, with 0 dropped. The
    // older record named Old is ignored.
    to.clients[3] = clientRecord("Rook", 2, 1, {2, 0, 3});
    from.clients[3] = clientRecord("Old", 1, 3, {});

    const auto players = RemoteView{}.players(from, to, 0.5f, kOwn, configstrings());
    ASSERT_EQ(players.size(), 1u);
    const RemotePlayer& p = players[0];
    EXPECT_EQ(p.client, 3);
    EXPECT_EQ(p.name, "Rook");
    EXPECT_FLOAT_EQ(p.origin[0], 50.0f);
    EXPECT_FLOAT_EQ(p.origin[1], 20.0f);
    EXPECT_FLOAT_EQ(p.origin[2], 20.0f);
    // The result is 180, not -180, because the blend continues upward from 170.
    EXPECT_FLOAT_EQ(p.yaw, 180.0f);  // 170 to -170 turns the short way
    EXPECT_FLOAT_EQ(p.velocity[0], 200.0f);
    EXPECT_FLOAT_EQ(p.velocity[2], -5.0f);
    EXPECT_EQ(p.team, "allies");
    // The crouched flag sets the view height to 40. The box value from the newer record sets the
    // clip height to 50, not 70.
    EXPECT_EQ(p.viewHeight, 40);
    EXPECT_FLOAT_EQ(p.clipHeight, 50.0f);
    EXPECT_FALSE(p.dead);
    EXPECT_FALSE(p.spectator);
    EXPECT_EQ(p.model, "body_a");
    EXPECT_EQ(p.attachments, (std::vector<std::string>{"head_a", "gear_a"}));
    EXPECT_EQ(p.legsAnimWire, 0x3FF);
}

struct FlagCase {
    int32_t eFlags;
    int32_t solid;
    int viewHeight;
    float clipHeight;
    bool dead;
    bool hidden;
};

// Each case sets only flags and box on the newer snapshot at fraction 0. Standing gives view
// height 60, crouched gives 40, and prone gives 11 even when crouched is also set. A dead player's
// box reads 0, and a box without the top part gives the standing 70.
TEST(RemotePlayers, FlagsAndBoxGiveStanceBoxTopDeathAndHiding) {
    const FlagCase cases[] = {
        {0, 0x20010F + 65536 * 70, 60, 70.0f, false, false},
        {kEfCrouched, 0x20010F + 65536 * 30, 40, 30.0f, false, false},
        {kEfProne, 0, 11, 70.0f, false, false},  // no box: the standing top
        {kEfProne | kEfCrouched, 0xFFFFFF, 11, 70.0f, false, false},
        {kEfDead, 0x20010F, 60, 0.0f, true, false},
        {kEfHidden, 0x20010F + 65536 * 60, 60, 60.0f, false, true},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.eFlags);
        ClientSnapshot from = snapshot(1000, false), to = snapshot(1050, false);
        PlayerShape a;
        a.eFlags = c.eFlags;
        a.solid = c.solid;
        // The entity sits at index 4 but holds client number 3. The older snapshot has no entry,
        // yet the player is still listed from the newer one alone.
        to.entities[4] = playerEntity(a);
        const auto players = RemoteView{}.players(from, to, 0.0f, kOwn, configstrings());
        ASSERT_EQ(players.size(), 1u);
        EXPECT_EQ(players[0].viewHeight, c.viewHeight);
        EXPECT_FLOAT_EQ(players[0].clipHeight, c.clipHeight);
        EXPECT_EQ(players[0].dead, c.dead);
        EXPECT_EQ(players[0].spectator, c.hidden);
        EXPECT_TRUE(players[0].team.empty());  // no client record: no name, team or models
        EXPECT_TRUE(players[0].name.empty());
        EXPECT_TRUE(players[0].model.empty());
    }
}

struct SlotCase {
    int ownClient;
    int clientNum;
    bool following;
    int slot;  // -1: not listed
};

// Client 0 swaps into the own number's slot. The own number itself is dropped as the predicted
// player unless it is being followed, when it stands at slot 64. Numbers of 64 and above, and
// negative ones, are never listed.
TEST(RemotePlayers, ClientNumbersBecomeMirrorSlots) {
    const SlotCase cases[] = {
        {kOwn, 7, false, 7},
        {kOwn, 0, false, kOwn},  // client 0 takes the own number's slot
        {kOwn, kOwn, false, -1},  // the predicted local player
        {kOwn, kOwn, true, 64},  // the followed own number stands at 64
        {kOwn, 0, true, kOwn},
        {0, 0, false, -1},
        {0, 0, true, 64},
        {kOwn, 63, false, 63},
        {kOwn, 64, false, -1},  // beyond the player range: ignored
        {kOwn, 64, true, -1},
        {kOwn, 200, true, -1},
        {kOwn, -1, true, -1},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ownClient << " " << c.clientNum << " " << c.following);
        ClientSnapshot from = snapshot(1000, c.following), to = snapshot(1050, c.following);
        PlayerShape a;
        a.clientNum = c.clientNum;
        // Index 9 is fixed while the client number varies, so only the entity's own client number
        // decides the slot.
        to.entities[9] = playerEntity(a);
        const auto players = RemoteView{}.players(from, to, 0.5f, c.ownClient, configstrings());
        if (c.slot < 0) {
            EXPECT_TRUE(players.empty());
        } else {
            ASSERT_EQ(players.size(), 1u);
            EXPECT_EQ(players[0].client, c.slot);
        }
    }
}

// A corpse and a general entity are dropped by type. The two players come out in rising order, 2
// before 9, though 9 was filled first.
TEST(RemotePlayers, OnlyPlayerEntitiesAreListedInRisingNumber) {
    ClientSnapshot from = snapshot(1000, false), to = snapshot(1050, false);
    PlayerShape corpse;
    corpse.type = kEtCorpse;
    to.entities[65] = playerEntity(corpse);
    PlayerShape general;
    general.type = kEtGeneral;
    to.entities[80] = playerEntity(general);
    PlayerShape b;
    b.clientNum = 9;
    to.entities[9] = playerEntity(b);
    PlayerShape a;
    a.clientNum = 2;
    to.entities[2] = playerEntity(a);
    const auto players = RemoteView{}.players(from, to, 0.5f, kOwn, configstrings());
    ASSERT_EQ(players.size(), 2u);
    EXPECT_EQ(players[0].client, 2);
    EXPECT_EQ(players[1].client, 9);
}

// Only the older snapshot follows. At fraction 0.75, x would be 10 + 0.75 × 80 = 70, but the
// result is 10 because the older record serves as both ends. Client 8, found only in the newer
// snapshot, is not listed at all.
TEST(RemotePlayers, FollowingStartingBetweenTheSnapshotsUsesTheOlderOneForBothEnds) {
    ClientSnapshot from = snapshot(1000, true), to = snapshot(1050, false);
    PlayerShape a;
    a.clientNum = kOwn;
    a.origin = {10.0f, 0.0f, 0.0f};
    from.entities[kOwn] = playerEntity(a);
    from.clients[kOwn] = clientRecord("Followed", 1, 1, {});
    a.origin = {90.0f, 0.0f, 0.0f};
    to.entities[kOwn] = playerEntity(a);
    PlayerShape late;
    late.clientNum = 8;
    to.entities[8] = playerEntity(late);  // only in the newer snapshot

    const auto players = RemoteView{}.players(from, to, 0.75f, kOwn, configstrings());
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0].client, 64);
    EXPECT_FLOAT_EQ(players[0].origin[0], 10.0f);
    EXPECT_EQ(players[0].name, "Followed");
    EXPECT_EQ(players[0].team, "axis");
}

// Each record is cut short to check that fields past its end read as zero.
TEST(RemotePlayers, ShortRecordsReadMissingFieldsAsZero) {
    ClientSnapshot from = snapshot(1000, false), to = snapshot(1050, false);
    PlayerShape a;
    a.clientNum = 6;
    a.legsAnim = 77;
    a.eFlags = kEfProne;
    Record shortEntity = playerEntity(a);
    // At 207 bytes eFlags still fits but legsAnim does not, so prone still gives view height 11
    // while the animation reads 0.
    shortEntity.resize(207);  // legsAnim no longer held
    to.entities[6] = shortEntity;
    PlayerShape b;
    b.clientNum = 7;
    to.entities[7] = playerEntity(b);
    PlayerShape c;
    c.clientNum = 8;
    Record noBox = playerEntity(c);
    noBox.resize(150);  // client number held, box not
    to.entities[8] = noBox;

    Record partial = clientRecord("Cut", 3, 1, {2});
    // At 20 bytes the team byte (3, spectator) and the model numbers survive, so the body and the
    // first attachment still resolve, but the name reads empty.
    partial.resize(20);  // team and models held, name not
    to.clients[6] = partial;
    // Six bytes of 0xFF are too short to reach the team byte, so the team reads as none and no
    // model is set.
    to.clients[7] = Record(6, 0xFF);  // too short for a team
    to.clients[8] = clientRecord("Whole", 2, 0, {});

    const auto players = RemoteView{}.players(from, to, 0.5f, kOwn, configstrings());
    ASSERT_EQ(players.size(), 3u);
    const RemotePlayer* p6 = slot(players, 6);
    ASSERT_NE(p6, nullptr);
    EXPECT_EQ(p6->legsAnimWire, 0);
    EXPECT_EQ(p6->viewHeight, 11);
    EXPECT_TRUE(p6->name.empty());
    EXPECT_EQ(p6->team, "spectator");
    EXPECT_EQ(p6->model, "body_a");
    EXPECT_EQ(p6->attachments, std::vector<std::string>{"head_a"});
    const RemotePlayer* p7 = slot(players, 7);
    ASSERT_NE(p7, nullptr);
    EXPECT_EQ(p7->team, "none");
    EXPECT_TRUE(p7->model.empty());
    const RemotePlayer* p8 = slot(players, 8);
    ASSERT_NE(p8, nullptr);
    // A 150-byte entity keeps its client number but loses box and velocity: clip height falls back
    // to the standing 70 and velocity to 0.
    EXPECT_FLOAT_EQ(p8->clipHeight, 70.0f);
    EXPECT_FLOAT_EQ(p8->velocity[0], 0.0f);
    EXPECT_EQ(p8->name, "Whole");
    EXPECT_TRUE(p8->model.empty());  // model number 0 is none
}

// The step is in milliseconds and velocity is per second: 1 + 100 × 0.03 = 4, 2 - 200 × 0.03 = -4
// and 3 + 50 × 0.03 = 4.5. The dead copy stays where it was.
TEST(RemotePlayers, ExtrapolationMovesTheLivingOnly) {
    std::vector<RemotePlayer> players(2);
    players[0].origin = {1.0f, 2.0f, 3.0f};
    players[0].velocity = {100.0f, -200.0f, 50.0f};
    players[1] = players[0];
    players[1].dead = true;
    RemoteView::extrapolate(players, 30.0f);
    EXPECT_FLOAT_EQ(players[0].origin[0], 4.0f);
    EXPECT_FLOAT_EQ(players[0].origin[1], -4.0f);
    EXPECT_FLOAT_EQ(players[0].origin[2], 4.5f);
    EXPECT_FLOAT_EQ(players[1].origin[0], 1.0f);
    EXPECT_FLOAT_EQ(players[1].origin[1], 2.0f);
    EXPECT_FLOAT_EQ(players[1].origin[2], 3.0f);
}

// A following player state at an origin with view angles and eye height.
void placeView(ClientSnapshot& s, std::array<float, 3> origin, std::array<float, 3> angles, float eyeHeight) {
    for (int i = 0; i < 3; ++i) {
        putFloatAt(s.playerState, psField("origin[0]") + 4 * i, origin[size_t(i)]);
        putFloatAt(s.playerState, psField("viewangles[0]") + 4 * i, angles[size_t(i)]);
    }
    putFloatAt(s.playerState, psField("currentViewHeight"), eyeHeight);
}

struct FollowCase {
    bool fromFollows;
    bool toFollows;
    float fraction;
    std::array<float, 3> origin;  // eye
    std::array<float, 3> angles;
};

// The eye is origin plus eye height, 20 + 40 = 60 at the older end and 0 + 60 = 60 at the newer.
// The fraction is clamped to 0..1 and NaN acts as 0. At the clamped top the yaw comes out
// unwrapped as 190, while a newer end used twice gives its stored -170.
TEST(RemotePlayers, FollowViewBlendsEyeAndAnglesOfTheFollowingEnds) {
    const FollowCase cases[] = {
        {true, true, 0.5f, {50.0f, 0.0f, 60.0f}, {5.0f, 180.0f, 0.0f}},  // yaw 170 to -170: 180
        {true, true, 0.0f, {0.0f, 0.0f, 60.0f}, {0.0f, 170.0f, 0.0f}},
        {true, true, 1.5f, {100.0f, 0.0f, 60.0f}, {10.0f, 190.0f, 0.0f}},  // above 1 counts as 1
        {true, true, -2.0f, {0.0f, 0.0f, 60.0f}, {0.0f, 170.0f, 0.0f}},
        {true, true, std::numeric_limits<float>::quiet_NaN(), {0.0f, 0.0f, 60.0f}, {0.0f, 170.0f, 0.0f}},
        {true, false, 0.75f, {0.0f, 0.0f, 60.0f}, {0.0f, 170.0f, 0.0f}},  // the older end twice
        {false, true, 0.25f, {100.0f, 0.0f, 60.0f}, {10.0f, -170.0f, 0.0f}},
    };
    for (const FollowCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fromFollows << c.toFollows << " " << c.fraction);
        ClientSnapshot from = snapshot(1000, c.fromFollows), to = snapshot(1050, c.toFollows);
        placeView(from, {0.0f, 0.0f, 20.0f}, {0.0f, 170.0f, 0.0f}, 40.0f);
        placeView(to, {100.0f, 0.0f, 0.0f}, {10.0f, -170.0f, 0.0f}, 60.0f);
        float origin[3] = {}, angles[3] = {};
        ASSERT_TRUE(RemoteView::followView(from, to, c.fraction, origin, angles));
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(origin[i], c.origin[i], 1e-4f) << i;
            EXPECT_NEAR(angles[i], c.angles[i], 1e-4f) << i;
        }
    }
}

// A 251-byte player state is too short to count as following; 252 bytes suffices. On false the
// outputs are left unchanged.
TEST(RemotePlayers, FollowViewWithoutAFollowingEndWritesNothing) {
    ClientSnapshot from = snapshot(1000, false), to = snapshot(1050, true);
    to.playerState.resize(251);  // too short to count as following
    float origin[3] = {7.0f, 7.0f, 7.0f}, angles[3] = {8.0f, 8.0f, 8.0f};
    EXPECT_FALSE(RemoteView::followView(from, to, 0.5f, origin, angles));
    EXPECT_EQ(origin[0], 7.0f);
    EXPECT_EQ(angles[2], 8.0f);

    to.playerState.resize(252);
    EXPECT_TRUE(RemoteView::followView(from, to, 0.5f, origin, angles));
}

// Without a following snapshot, killcamView stays inactive with empty weapon and client -1, even
// though a weapon is set and a shot time is stored.
TEST(RemotePlayers, KillcamViewIsInactiveWithoutFollowing) {
    ClientSnapshot from = snapshot(1000, false), to = snapshot(1050, false);
    putWordAt(to.playerState, psField("weapon"), 1);
    RemoteView view;
    view.followShotTime = 900;
    const MpKillcamView k = view.killcamView(from, to, 0.5f, configstrings(), 1000);
    EXPECT_FALSE(k.active);
    EXPECT_TRUE(k.weapon.empty());
    EXPECT_EQ(k.fireAge, -1);
    EXPECT_EQ(k.client, -1);
}

// A full following player state of the followed client 2 with a weapon, ammunition and events.
ClientSnapshot followedState(int32_t serverTime) {
    ClientSnapshot s = snapshot(serverTime, true);
    Record& ps = s.playerState;
    putWordAt(ps, psField("pm_flags"), kPmfFollow | kPmfReplayWeapon);
    putWordAt(ps, psField("clientNum"), 2);
    putWordAt(ps, psField("weapon"), 1);
    putWordAt(ps, psField("offhandWeapon"), 3);
    putWordAt(ps, psField("weaponstate"), 32 + 14);  // low 5 bits: 14, throwing the offhand
    putWordAt(ps, psField("viewModel"), 4);
    putWordAt(ps, psField("weaponAnim"), tlm::game::viewAnimKeyIndex("fireAnim"));
    putWordAt(ps, psField("aimDownSightDelay"), 120);
    putFloatAt(ps, psField("weaponPositionFraction"), 0.25f);
    putWordAt(ps, psField("bobCycle"), 200);
    putFloatAt(ps, psField("velocity[0]"), 90.0f);
    putWordAt(ps, psField("targetViewHeight"), 40);
    putFloatAt(ps, psField("currentViewHeight"), 44.0f);
    putFloatAt(ps, psField("leanFraction"), 0.5f);
    putFloatAt(ps, psField("aimSpread"), 12.0f);
    // Health is the first stats word and max health the third. Clip slot 9 and ammo slot 40 are
    // the values the tests expect to be read for this weapon; clip slot 63 and ammo slot 0 hold
    // other numbers that must not be picked.
    putWordAt(ps, tlm::net::kPsStatsOffset, 75);
    putWordAt(ps, tlm::net::kPsStatsOffset + 8, 120);
    putWordAt(ps, tlm::net::kPsAmmoClipOffset + 4 * 9, 30);
    putWordAt(ps, tlm::net::kPsAmmoClipOffset + 4 * 63, 7);
    putWordAt(ps, tlm::net::kPsAmmoOffset + 4 * 0, 90);
    putWordAt(ps, tlm::net::kPsAmmoOffset + 4 * 40, 150);
    // Four events 20 to 23 with parameters 0 to 3. By the expectations below, parameter k resolves
    // to the k-th weapon name and 0 to an empty text.
    putWordAt(ps, psField("eventSequence"), 6);
    for (int k = 0; k < 4; ++k) {
        putWordAt(ps, psField("events[0]") + 4 * k, 20 + k);
        putWordAt(ps, psField("eventParms[0]") + 4 * k, k);
    }
    return s;
}

// Fraction 3.0 clamps to 1, so the eye is the newer origin plus eye height 60 and frameTime is the
// newer serverTime. fireAge is 10300 - 10000 = 300. Weapon state 14 is an offhand throw, so the
// view weapon becomes the offhand frag_mp.
TEST(RemotePlayers, KillcamViewReadsTheFollowedPlayerFromTheNewerFollowingSnapshot) {
    ClientSnapshot from = snapshot(1000, true);
    ClientSnapshot to = followedState(1050);
    placeView(from, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 40.0f);
    placeView(to, {100.0f, 0.0f, 0.0f}, {0.0f, 90.0f, 0.0f}, 60.0f);
    RemoteView view;
    view.followShots = 4;
    view.followShotEmptied = true;
    view.followShotTime = 10000;

    const MpKillcamView k = view.killcamView(from, to, 3.0f, configstrings(), 10300);
    EXPECT_TRUE(k.active);
    EXPECT_FLOAT_EQ(k.eye[0], 100.0f);
    EXPECT_FLOAT_EQ(k.eye[2], 60.0f);
    EXPECT_FLOAT_EQ(k.angles[1], 90.0f);
    EXPECT_EQ(k.weapon, "smg_mp");
    EXPECT_EQ(k.viewModel, "viewmodel_smg");
    EXPECT_EQ(k.frameTime, 1050);
    EXPECT_EQ(k.client, 2);
    EXPECT_EQ(k.clip, 30);
    EXPECT_EQ(k.ammo, 150);
    EXPECT_EQ(k.health, 75);
    EXPECT_EQ(k.maxHealth, 120);
    EXPECT_EQ(k.fireCount, 4);
    EXPECT_TRUE(k.lastShot);
    EXPECT_EQ(k.fireAge, 300);
    EXPECT_FLOAT_EQ(k.fraction, 1.0f);
    EXPECT_TRUE(k.held);
    EXPECT_EQ(k.events.sequence, 6u);
    EXPECT_EQ(k.events.events, (std::array<int32_t, 4>{20, 21, 22, 23}));
    EXPECT_EQ(k.events.texts, (std::array<std::string, 4>{"", "smg_mp", "rifle_mp", "frag_mp"}));

    const tlm::game::MpViewState& v = k.viewState;
    EXPECT_EQ(v.weapon, "smg_mp");
    EXPECT_EQ(v.viewWeapon, "frag_mp");
    EXPECT_EQ(v.weaponState, 14);
    EXPECT_EQ(v.animKey, "fireAnim");
    EXPECT_EQ(v.animTime, 120);
    EXPECT_FLOAT_EQ(v.adsFraction, 0.25f);
    EXPECT_TRUE(v.held);
    EXPECT_EQ(v.bobCycle, 200);
    EXPECT_FLOAT_EQ(v.velocity[0], 90.0f);
    EXPECT_EQ(v.targetViewHeight, 40);
    EXPECT_FLOAT_EQ(v.viewHeight, 60.0f);
    EXPECT_FLOAT_EQ(v.lean, 0.5f);
    EXPECT_FLOAT_EQ(v.spread, 12.0f);
}

struct ShotAgeCase {
    int64_t shotTime;
    int64_t viewTime;
    int32_t age;
};

// The age is viewTime minus shotTime while under 2000 ms. An age of exactly 2000 or more gives -1,
// as does no shot. A shot ahead of the view clock clamps to 0.
TEST(RemotePlayers, KillcamViewShowsTheAgeOfRecentFollowShotsOnly) {
    const ShotAgeCase cases[] = {
        {-1, 5000, -1},  // no shot seen
        {2500, 5000, -1},  // 2500 ms ago
        {3000, 5000, -1},  // 2000 ms ago
        {3001, 5000, 1999},
        {5000, 5000, 0},
        {5100, 5000, 0},  // a shot ahead of the view clock
    };
    for (const ShotAgeCase& c : cases) {
        SCOPED_TRACE(c.shotTime);
        RemoteView view;
        view.followShotTime = c.shotTime;
        const MpKillcamView k = view.killcamView(followedState(1000), followedState(1050), 0.5f, configstrings(),
                                                 c.viewTime);
        ASSERT_TRUE(k.active);
        EXPECT_EQ(k.fireAge, c.age);
    }
}

// At 0.5, lean blends -0.5 to 0.5 into 0 and view height blends 20 to 44 into 32. When the older
// serverTime is not earlier than the newer, no blend happens.
TEST(RemotePlayers, KillcamViewBlendsTheViewStateBetweenTwoFollowingSnapshots) {
    ClientSnapshot from = followedState(1000), to = followedState(1050);
    putFloatAt(from.playerState, psField("leanFraction"), -0.5f);
    putFloatAt(from.playerState, psField("currentViewHeight"), 20.0f);
    const RemoteView view;
    const MpKillcamView k = view.killcamView(from, to, 0.5f, configstrings(), 0);
    ASSERT_TRUE(k.active);
    EXPECT_FLOAT_EQ(k.viewState.lean, 0.0f);
    EXPECT_FLOAT_EQ(k.viewState.viewHeight, 32.0f);
    EXPECT_FLOAT_EQ(k.fraction, 0.5f);

    // The older snapshot is not earlier: the newer state alone.
    from.serverTime = 1050;
    const MpKillcamView same = view.killcamView(from, to, 0.5f, configstrings(), 0);
    EXPECT_FLOAT_EQ(same.viewState.lean, 0.5f);
    EXPECT_FLOAT_EQ(same.viewState.viewHeight, 44.0f);
}

// The newer state is cut to 400 bytes, so the older one serves alone. frameTime is 1000 and weapon
// 2 is rifle_mp. State 5 is not an offhand state, so the view weapon matches the weapon. Lean
// keeps its unblended 0.5.
TEST(RemotePlayers, KillcamViewFallsBackToTheOlderSnapshotWhenTheNewerIsIncomplete) {
    ClientSnapshot from = followedState(1000), to = followedState(1050);
    putWordAt(from.playerState, psField("weapon"), 2);
    putWordAt(from.playerState, psField("weaponstate"), 5);
    to.playerState.resize(400);  // follows, but is not complete
    const MpKillcamView k = RemoteView{}.killcamView(from, to, 0.5f, configstrings(), 0);
    ASSERT_TRUE(k.active);
    EXPECT_EQ(k.frameTime, 1000);
    EXPECT_EQ(k.weapon, "rifle_mp");
    EXPECT_EQ(k.viewState.viewWeapon, "rifle_mp");  // not in an offhand state
    EXPECT_FLOAT_EQ(k.viewState.lean, 0.5f);  // no blend from a complete older source
}

// The older 300-byte state is the only following end. Its weapon resolves, but fields past the cut
// keep defaults: spread 255, empty animation key, zero health, clip and ammo, and empty event
// texts.
TEST(RemotePlayers, ViewStateOfAShortRecordKeepsItsDefaults) {
    ClientSnapshot from = snapshot(1000, true), to = snapshot(1050, false);
    from.playerState.resize(300);  // up to the status words
    putWordAt(from.playerState, psField("weapon"), 1);
    const MpKillcamView k = RemoteView{}.killcamView(from, to, 0.5f, configstrings(), 0);
    ASSERT_TRUE(k.active);
    EXPECT_EQ(k.weapon, "smg_mp");
    EXPECT_EQ(k.viewState.weapon, "smg_mp");
    EXPECT_FLOAT_EQ(k.viewState.spread, 255.0f);
    EXPECT_TRUE(k.viewState.animKey.empty());
    EXPECT_EQ(k.health, 0);
    EXPECT_EQ(k.clip, 0);
    EXPECT_EQ(k.ammo, 0);
    EXPECT_TRUE(k.events.texts[0].empty());
}

}  // namespace remote_players_test
