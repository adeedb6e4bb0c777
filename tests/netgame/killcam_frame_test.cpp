/*
 * Tests how a spectating client's snapshot is built from the game's frame archive when it watches
 * another player with a delay. KillcamSnapshotTest builds a 40-frame archive by hand and sets the
 * victim's script fields so that killcamFrame picks one frame. Each test then edits that frame or
 * the archive and decodes the snapshot with the snapshot_reading helpers. It compares player
 * state, entity records, replayed explosion events and HUD bytes with what a non-watching observer
 * gets. KillcamGametypeTest runs a gametype script that starts the killcam itself, and checks that
 * wire numbers stay stable across frames.
 */
#include "netgame/killcam_frame.hpp"

#include "client_fixture.hpp"
#include "snapshot_reading.hpp"
#include "game/killcam/archive_state.hpp"
#include "game/killcam/view_state.hpp"
#include "net/netfield.hpp"
#include "net/server_game.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/weapon_ammo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace killcam_frame_test {

using tlm::game::ArchivedClient;
using tlm::game::ArchivedEntity;
using tlm::game::ArchivedEvent;
using tlm::game::ArchivedFrame;
using tlm::game::ArchiveText;
using tlm::game::Entity;
using tlm::game::Vec3;
using tlm::net::SnapshotView;
using tlm::script::Value;

using Bytes = std::vector<uint8_t>;
using namespace snapshot_reading;
// Searches the snapshot's entity list in order for the wire number and returns that record's
// bytes. A null result is how tests assert that an entity was left out of a snapshot.
const Bytes* entity(const SnapshotView& view, int32_t number) {
    for (const auto& [n, record] : view.entities) {
        if (n == number) return record.get();
    }
    return nullptr;
}
// Wire numbers of the snapshot's entities of the type.
std::vector<int32_t> ofType(const SnapshotView& view, int32_t type) {
    std::vector<int32_t> out;
    for (const auto& [n, record] : view.entities) {
        // Each record's eType field is decoded and compared, so all matches are returned in list
        // order; several tests compare these vectors directly across snapshots.
        if (ent(*record, "eType") == type) out.push_back(n);
    }
    return out;
}

// Archive length shared by frameAt and replayed. At 50 ms spacing, 40 frames span 1950 ms, so the
// oldest frame is 1950 ms before the newest.
constexpr int64_t kFrames = 40;

// Three players: the victim (slot 0) watches the killer (slot 1) through a hand-made archive
// of 40 frames, 50 ms apart, the newest at the current server time; the observer (slot 2)
// joined later and is in no archived frame.
class KillcamSnapshotTest : public tlm::test::ClientFixture {
protected:
    // Order matters here: the players must exist before resetArchive because frameAt reads their
    // entity numbers. levelTime must be set before it because every frame time is derived from
    // levelTime.
    void SetUp() override {
        ClientFixture::SetUp();
        victim = &join(0, "vic", {0, 0, 0}, {"rifle_mp"});
        killer = &join(1, "kil", {300, 0, 0}, {"smg_mp"});
        observer = &join(2, "obs", {0, 300, 0});
        for (Entity* p : {victim, killer, observer}) p->object->set("model", "xmodel/body");
        // With levelTime 10000, frame k gets time 10000 - (39 - k) * 50, so frame 0 is at 8050 and
        // frame 39 at 10000.
        world->levelTime = 10000;
        resetArchive();
    }

    // The archive of 40 frames, and the victim watching 0.5 s back.
    void resetArchive() {
        tlm::game::MpArchive& archive = world->mpState->archive;
        archive.enabled = true;
        // Clearing first lets each case in a table test start from an identical archive, whatever
        // the previous case changed.
        archive.frames.clear();
        for (int64_t k = 0; k < kFrames; ++k) archive.frames.push_back(frameAt(k));
        // frameCount is set to the number of frames pushed; nextFrame later increments both
        // together so they stay equal.
        archive.frameCount = kFrames;
        // Restores all four victim fields, so a case that broke one of them does not leak into the
        // next.
        watch(0.5f);
    }

    // Archived frame k: victim and killer playing, the killer at (k, 10, 0).
    ArchivedFrame frameAt(int64_t k) {
        ArchivedFrame f;
        // Example: k = 30 gives 10000 - 9 * 50 = 9550, which is the frame replayed at a 0.5 s
        // delay.
        f.time = world->levelTime - (kFrames - 1 - k) * 50;
        f.clients.resize(2);
        for (int32_t c = 0; c < 2; ++c) {
            Entity* p = c == 0 ? victim : killer;
            ArchivedClient& a = f.clients[size_t(c)];
            a.active = true;
            a.number = p->number;
            // Client 0 (victim) sits at x = k and client 1 (killer) at x = k + 1000. A snapshot's
            // x coordinate therefore shows which frame and which client were replayed; frame 30
            // gives 30 and 1030.
            a.origin = {float(k) + float(c) * 1000, 10, 0};
            a.angles = {5, 90, 0};
            a.weapon = ArchiveText(c == 0 ? "rifle_mp" : "smg_mp");
            a.viewState.weapon = a.weapon.str();
            a.viewState.targetViewHeight = 40;
            a.viewState.velocity = {1, 2, 3};
            // Victim health 70 and killer health 71 make the replayed client identifiable from the
            // stats word alone.
            a.health = 70 + c;
            a.maxHealth = 100;
            a.clip = 17;
            a.ammo = 55;
            // Only the low byte, 0x103 & 0xFF = 3, is expected to reach the player state's spawn
            // count byte.
            a.spawnCount = 0x103;
            ArchivedEntity e;
            e.number = p->number;
            e.origin = a.origin;
            e.model = ArchiveText("xmodel/body");
            e.sessionState = ArchiveText("playing");
            // Entities are held as shared pointers to const, so copying a frame (as nextFrame
            // does) copies pointers. A test that wants a changed entity must replace the pointer
            // rather than edit through it.
            f.entities.push_back(std::make_shared<const ArchivedEntity>(std::move(e)));
        }
        // The archived entity list is kept sorted by number; archiveEntity re-sorts after every
        // insertion to keep this order.
        std::sort(f.entities.begin(), f.entities.end(),
                  [](const auto& a, const auto& b) { return a->number < b->number; });
        return f;
    }

    void watch(float seconds) {
        // Sets the four script fields the killcam cases vary: spectator session, a team, the
        // followed killer's number and the delay in seconds. WhoWatchesAKillcam shows that
        // changing any one of them can stop the killcam.
        victim->object->set("sessionstate", "spectator");
        victim->object->set("sessionteam", "allies");
        victim->object->set("spectatorclient", int32_t(killer->number));
        victim->object->set("archivetime", seconds);
    }

    // Returns a reference into the live archive so tests can edit a frame before taking a
    // snapshot. A later push_back, as in nextFrame, can invalidate references held across it.
    ArchivedFrame& frame(int64_t k) { return world->mpState->archive.frames[size_t(k)]; }
    ArchivedFrame& replayed() { return frame(kFrames - 10); }  // 10 frames back at 0.5 s

    // Adds an entity to every archived frame (kept in number order).
    void archiveEntity(const ArchivedEntity& e) {
        // Every frame gets its own shared pointer to a copy of e, so the entity appears whichever
        // frame the delay selects.
        for (ArchivedFrame& f : world->mpState->archive.frames) {
            f.entities.push_back(std::make_shared<const ArchivedEntity>(e));
            std::sort(f.entities.begin(), f.entities.end(),
                      [](const auto& a, const auto& b) { return a->number < b->number; });
        }
    }

    // One more world frame, archived as a copy of the last one.
    void nextFrame() {
        // The newest frame is kept at levelTime, so the 0.5 s delay keeps selecting a frame 10
        // back. The copied frame is the same as the last one apart from time.
        world->levelTime += 50;
        tlm::game::MpArchive& archive = world->mpState->archive;
        ArchivedFrame f = archive.frames.back();
        f.time = world->levelTime;
        // Events are cleared so that a copied frame does not replay the previous frame's
        // explosions a second time.
        f.events.clear();
        archive.frames.push_back(std::move(f));
        ++archive.frameCount;
        // Pushes the new frame to the clients, as a real server frame would, before the next
        // snapshot is read.
        gameOf->forwardToClients();
    }

    Entity* victim = nullptr;
    Entity* killer = nullptr;
    Entity* observer = nullptr;
};

TEST_F(KillcamSnapshotTest, WhoWatchesAKillcam) {
    // Each case names one change to the default watching setup and whether the victim should still
    // be watching afterwards.
    struct Case {
        const char* what;
        std::function<void()> change;
        bool watching;
    };
    const Case cases[] = {
        {"spectator following with a delay", [] {}, true},
        {"archivetime 0", [this] { victim->object->set("archivetime", int32_t{0}); }, false},
        {"archivetime undefined", [this] { victim->object->set("archivetime", Value()); },
         false},
        {"archivetime a string", [this] { victim->object->set("archivetime", "0.5"); }, false},
        {"spectatorclient names oneself",
         [this] { victim->object->set("spectatorclient", int32_t(victim->number)); }, false},
        {"spectatorclient names nobody",
         [this] { victim->object->set("spectatorclient", int32_t{-1}); }, false},
        {"playing, not a spectator", [this] { victim->object->set("sessionstate", "playing"); },
         false},
        {"followed absent from the archived frame",
         [this] { replayed().clients[1].active = false; }, false},
        {"archiving off", [this] { world->mpState->archive.enabled = false; }, false},
        {"nothing held", [this] { world->mpState->archive.frames.clear(); }, false},
        {"further back than the archive holds: its oldest frame",
         [this] { victim->object->set("archivetime", 100.0f); }, true},
    };
    // resetArchive runs before each case, so every change applies to the default watching setup
    // alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetArchive();
        c.change();
        // killcamFrame is called with a client number here and with slot 0 at the comparison
        // below; both forms are expected to resolve to the same archived frame.
        const tlm::netgame::KillcamFrame kc = gameOf->killcamFrame(gameOf->clientNumber(0));
        EXPECT_EQ(bool(kc), c.watching);
        // Sub-frames are expected to be allowed exactly when the client is not watching, checked
        // for every case.
        EXPECT_EQ(gameOf->subFrameAllowed(0), !c.watching);
        const SnapshotView view = gameOf->snapshot(0);
        // The tests expect pm_flags bit 0x400000 in the player state to be set exactly while the
        // victim watches.
        EXPECT_EQ((ps(view, "pm_flags") & 0x400000) != 0, c.watching);
        if (c.watching) {
            EXPECT_EQ(kc.client, 1);
            EXPECT_EQ(kc.frame, gameOf->killcamFrame(0).frame);
        } else {
            // A non-watching result is expected to carry -1 for both the followed client and the
            // frame index.
            EXPECT_EQ(kc.client, -1);
            EXPECT_EQ(kc.frameIndex, -1);
        }
        // The observer never watches.
        EXPECT_TRUE(gameOf->subFrameAllowed(2));
    }
}

// A 0.5 s delay at 50 ms per frame is 10 frames back from the newest index 39, giving 30. A 100 s
// delay reaches past the oldest frame and is expected to clamp to index 0.
TEST_F(KillcamSnapshotTest, TheFrameIsTheLookupOfTheDelay) {
    const tlm::netgame::KillcamFrame kc = gameOf->killcamFrame(0);
    ASSERT_TRUE(kc);
    EXPECT_EQ(kc.frameIndex, kFrames - 10);
    EXPECT_EQ(kc.frame, &replayed());
    watch(100.0f);
    EXPECT_EQ(gameOf->killcamFrame(0).frameIndex, 0);
}

TEST_F(KillcamSnapshotTest, ThePlayerStateIsTheReplayedPlayers) {
    // Every field set below differs from the frameAt defaults, so each expectation can only pass
    // if the value came from this archived client.
    ArchivedClient& a = replayed().clients[1];
    a.viewState.held = true;
    a.viewState.targetViewHeight = 11;
    a.viewState.viewHeight = 12.5f;
    a.viewState.lean = 0.25f;
    a.viewState.spread = 40.0f;
    a.viewState.animKey = "fireAnim";
    a.viewState.viewWeapon = "rifle_mp";
    a.viewState.weaponState = 13;
    a.viewModel = ArchiveText("xmodel/viewmodel_smg");
    a.damageFeedback = {7, 8, 9, 200};
    a.events.sequence = 261;
    a.events.events = {158, 160, 0, 0};
    a.events.texts = {"smg_mp", "", "none", ""};

    const SnapshotView view = gameOf->snapshot(0);
    // The player state is expected to report the killer's client number and position, even though
    // the viewer is the victim.
    EXPECT_EQ(ps(view, "pm_type"), 0);
    EXPECT_EQ(ps(view, "eFlags"), 0);
    EXPECT_EQ(ps(view, "clientNum"), 1);
    // Besides the watching bit, targetViewHeight 11 is expected to contribute stance flag 1,
    // matching the stance table below; the 64 is also expected.
    EXPECT_EQ(ps(view, "pm_flags"), 0x400000 + 1 + 64);
    // The killer in frame 30 sits at 1000 + 30 = 1030, which shows both the replayed frame and the
    // replayed client.
    EXPECT_FLOAT_EQ(psFloat(view, "origin[0]"), 1000.0f + float(kFrames - 10));
    EXPECT_FLOAT_EQ(psFloat(view, "velocity[2]"), 3.0f);
    EXPECT_FLOAT_EQ(psFloat(view, "viewangles[1]"), 90.0f);
    EXPECT_EQ(ps(view, "targetViewHeight"), 11);
    EXPECT_FLOAT_EQ(psFloat(view, "currentViewHeight"), 12.5f);
    EXPECT_FLOAT_EQ(psFloat(view, "leanFraction"), 0.25f);
    EXPECT_FLOAT_EQ(psFloat(view, "aimSpread"), 40.0f);
    EXPECT_EQ(ps(view, "weaponstate"), 13);
    EXPECT_EQ(ps(view, "weaponAnim"), tlm::game::viewAnimKeyIndex("fireAnim"));
    // 71 is the killer's archived health (70 + 1), not the victim's.
    EXPECT_EQ(wordAt(view.playerState, tlm::net::kPsStatsOffset), 71);
    EXPECT_EQ(wordAt(view.playerState, tlm::net::kPsStatsOffset + 8), 100);
    EXPECT_EQ(wordAt(view.playerState, tlm::net::kPsStatsOffset + 20), 3);  // spawn count byte
    EXPECT_EQ(ps(view, "damageEvent"), 7);
    EXPECT_EQ(ps(view, "damagePitch"), 9);
    // Only the low seven bits of damage count 200 are expected: 200 & 127 = 72.
    EXPECT_EQ(ps(view, "damageCount"), 200 & 127);

    // Weapon, offhand and ammunition are the replayed weapon's, the victim's own are gone.
    const int32_t smg = tlm::netgame::weaponNumber(gameOf->weapons, "smg_mp");
    const int32_t rifle = tlm::netgame::weaponNumber(gameOf->weapons, "rifle_mp");
    EXPECT_EQ(ps(view, "weapon"), smg);
    EXPECT_EQ(ps(view, "offhandWeapon"), rifle);
    // Only the replayed smg's bit is owned, and it sits in the first slot word shifted left by 8;
    // with smg = n the word is n * 256.
    EXPECT_EQ(ps(view, "ownedWeaponBits[0]"), int32_t(1u << smg));
    EXPECT_EQ(ps(view, "weaponSlotWord[0]"), smg * 256);
    // weaponAmmoSlot maps a weapon name to its stock (false) or clip (true) ammo index. The test
    // needs the smg and rifle to use different stock slots so the rifle check below means
    // something.
    const int32_t stock = tlm::netgame::weaponAmmoSlot(*world, gameOf->weapons.names, "smg_mp", false);
    const int32_t clip = tlm::netgame::weaponAmmoSlot(*world, gameOf->weapons.names, "smg_mp", true);
    const int32_t rifleStock = tlm::netgame::weaponAmmoSlot(*world, gameOf->weapons.names, "rifle_mp", false);
    ASSERT_GE(stock, 0);
    ASSERT_NE(stock, rifleStock);
    EXPECT_EQ(wordAt(view.playerState, tlm::net::kPsAmmoOffset + 4 * stock), 55);
    EXPECT_EQ(wordAt(view.playerState, tlm::net::kPsAmmoClipOffset + 4 * clip), 17);
    // The victim's own rifle ammo is expected to be zeroed rather than left over from the live
    // player.
    EXPECT_EQ(wordAt(view.playerState, tlm::net::kPsAmmoOffset + 4 * rifleStock), 0);
    EXPECT_EQ(ps(view, "viewModel"), tlm::netgame::nameNumber(gameOf->models, "xmodel/viewmodel_smg"));

    // Only the low byte of the archived event sequence is sent: 261 & 0xFF = 5.
    EXPECT_EQ(ps(view, "eventSequence"), 261 & 0xFF);
    EXPECT_EQ(ps(view, "events[1]"), 160);
    // Event texts are mapped to weapon numbers: "smg_mp" gives the smg's number, and both "none"
    // and the empty string give 0.
    EXPECT_EQ(ps(view, "eventParms[0]"), smg);
    EXPECT_EQ(ps(view, "eventParms[1]"), 0);
    EXPECT_EQ(ps(view, "eventParms[2]"), 0);
}

TEST_F(KillcamSnapshotTest, StanceAndOffhandFollowTheArchivedView) {
    struct Case {
        int32_t height;
        int32_t state;
        const char* shown;
        int32_t stanceFlags;
        bool offhand;
    };
    // Each row is view height, weapon state, shown weapon, expected stance flag and whether an
    // offhand weapon is sent. Height 11 gives flag 1, heights 12 and 40 give 2, and heights 41 and
    // 60 give 0.
    const Case cases[] = {
        {11, 12, "rifle_mp", 1, true},   {12, 16, "rifle_mp", 2, true}, {40, 17, "rifle_mp", 2, false},
        {41, 11, "rifle_mp", 0, false},  {60, 14, "none", 0, false},    {60, 14, "smg_mp", 0, false},
        {60, 14, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " " << c.state << " " << c.shown);
        // Only the replayed frame's killer is edited, so the rows differ in these three view
        // fields alone.
        ArchivedClient& a = replayed().clients[1];
        a.viewState.targetViewHeight = c.height;
        a.viewState.weaponState = c.state;
        a.viewState.viewWeapon = c.shown;
        const SnapshotView view = gameOf->snapshot(0);
        EXPECT_EQ(ps(view, "pm_flags"), 0x400000 + c.stanceFlags);
        EXPECT_EQ(ps(view, "offhandWeapon") != 0, c.offhand);
    }
}

TEST_F(KillcamSnapshotTest, AShockKeepsItsAgeWhateverTheDelay) {
    // Two delays select different frames, yet the shock start is expected to keep the same 500 ms
    // age relative to the current server time.
    for (const float delay : {0.5f, 1.0f}) {
        watch(delay);
        const tlm::netgame::KillcamFrame kc = gameOf->killcamFrame(0);
        ASSERT_TRUE(kc);
        // KillcamFrame exposes the frame as const, so the cast is needed to edit the exact frame
        // this delay selected rather than replayed().
        ArchivedClient& a = const_cast<ArchivedFrame*>(kc.frame)->clients[1];
        a.shock = 2;
        // The start is set relative to the chosen frame's own time; the snapshot is expected to
        // re-base it onto the server clock.
        a.shockStart = kc.frame->time - 500;
        a.shockDuration = 3000;
        const SnapshotView view = gameOf->snapshot(0);
        EXPECT_EQ(ps(view, "shockType"), 2);
        EXPECT_EQ(ps(view, "shockStartTime"), gameOf->serverTime() - 500);
        EXPECT_EQ(ps(view, "shockDuration"), 3000);
    }
    // No shock: start and duration are 0 even when the archive holds values.
    ArchivedClient& a = replayed().clients[1];
    // Restores the 0.5 s delay after the loop's 1.0 s case so replayed() is again the frame being
    // shown.
    watch(0.5f);
    a.shock = 0;
    a.shockStart = 1234;
    a.shockDuration = 99;
    const SnapshotView view = gameOf->snapshot(0);
    EXPECT_EQ(ps(view, "shockStartTime"), 0);
    EXPECT_EQ(ps(view, "shockDuration"), 0);
}

TEST_F(KillcamSnapshotTest, PlayersComeFromTheArchivedFrame) {
    ArchivedClient& a = replayed().clients[0];
    a.viewState.targetViewHeight = 11;
    a.viewState.lean = -0.5f;
    a.events.sequence = 5;
    a.events.events = {154, 0, 0, 0};
    a.events.texts = {"rifle_mp", "", "", ""};
    a.angles = {-10, 45, 0};
    // Setting health to 0 checks that the live player's state does not leak into the replayed
    // victim entity.
    victim->object->set("health", int32_t{0});  // the live dead flag is cleared

    const SnapshotView view = gameOf->snapshot(0);
    // The replayed client is the viewer's camera, not an entity; the victim itself was playing.
    EXPECT_EQ(entity(view, 1), nullptr);
    EXPECT_EQ(entity(view, 2), nullptr);  // absent from the archived frame
    const Bytes* self = entity(view, 0);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(ent(*self, "eType"), 1);
    // The victim's archived x in frame 30 is 30, and its trDelta comes from the archived velocity
    // {1, 2, 3}.
    EXPECT_FLOAT_EQ(entFloat(*self, "pos.trBase[0]"), float(kFrames - 10));
    EXPECT_FLOAT_EQ(entFloat(*self, "pos.trDelta[1]"), 2.0f);
    EXPECT_FLOAT_EQ(entFloat(*self, "apos.trBase[0]"), -10.0f);
    EXPECT_FLOAT_EQ(entFloat(*self, "apos.trBase[1]"), 45.0f);
    // Only these four bits are checked, and of them only 0x8 is expected to be set.
    EXPECT_EQ(ent(*self, "eFlags") & (0x1 | 0x4 | 0x8 | 0x40), 0x8);
    EXPECT_EQ(ent(*self, "weapon"), tlm::netgame::weaponNumber(gameOf->weapons, "rifle_mp"));
    EXPECT_FLOAT_EQ(entFloat(*self, "leanFraction"), -0.5f);
    EXPECT_EQ(ent(*self, "eventSequence"), 5);
    EXPECT_EQ(ent(*self, "events[0]"), 154);
    EXPECT_EQ(ent(*self, "eventParms[0]"), tlm::netgame::weaponNumber(gameOf->weapons, "rifle_mp"));

    // A player whose archived session state is not "playing" is left out.
    for (auto& held : replayed().entities) {
        ArchivedEntity dead = *held;
        dead.sessionState = ArchiveText("dead");
        held = std::make_shared<const ArchivedEntity>(std::move(dead));
    }
    EXPECT_EQ(entity(gameOf->snapshot(0), 0), nullptr);

    // The observer, not watching, sees the live players.
    const SnapshotView live = gameOf->snapshot(2);
    ASSERT_NE(entity(live, 1), nullptr);
    EXPECT_FLOAT_EQ(entFloat(*entity(live, 1), "pos.trBase[0]"), 300.0f);
    EXPECT_EQ(ps(live, "clientNum"), 2);
    EXPECT_EQ(ps(live, "pm_flags") & 0x400000, 0);
}

TEST_F(KillcamSnapshotTest, ArchivedItemsGrenadesAndCorpsesReplaceTheLiveOnes) {
    // Each live entity has an archived counterpart below: an item, a world model and a corpse.
    // This lets the test show which version each viewer gets.
    Entity* liveItem = world->spawnEntity("weapon_rifle_mp");
    liveItem->object->set("origin", Vec3{5, 5, 5});
    liveItem->object->set("model", "xmodel/rifle");
    Entity* crate = world->spawnEntity("script_model");
    crate->object->set("origin", Vec3{1, 1, 1});
    crate->object->set("model", "xmodel/crate");
    Entity* corpse = world->spawnEntity("playercorpse");
    corpse->object->set("origin", Vec3{2, 2, 2});
    corpse->object->set("model", "xmodel/body");
    corpse->object->set("$bodyslot", int32_t{5});

    ArchivedEntity item;
    item.number = 900;
    item.origin = {7, 8, 9};
    item.model = ArchiveText("xmodel/rifle");
    item.itemWeapon = ArchiveText("rifle_mp");
    // Numbers 900 to 902 are used only by the archive, so these entities get wire numbers through
    // the wireNumbers map rather than from a live entity.
    archiveEntity(item);
    ArchivedEntity grenade;
    grenade.number = 901;
    grenade.origin = {1, 2, 3};
    grenade.model = ArchiveText("xmodel/frag");
    grenade.hidden = true;
    grenade.flight = {1, 5, 9000, {1, 2, 3}, {0, 0, 200}};
    grenade.spin = {2, 2, 9100, {0, 0, 0}, {360, 0, 0}};
    archiveEntity(grenade);
    ArchivedEntity body;
    body.number = 902;
    body.model = ArchiveText("xmodel/body");
    body.origin = {4, 4, 4};
    body.bodySlot = 2;
    body.bodyClient = 1;
    body.deathAnim = 33;
    body.bodyFlip = 1;
    // The body's think time is one millisecond after the replayed frame.
    body.bodyThink = replayed().time + 1;
    archiveEntity(body);
    ArchivedEntity movedCrate;
    movedCrate.number = crate->number;
    movedCrate.origin = {-50, 0, 0};
    movedCrate.hidden = true;
    movedCrate.model = ArchiveText("xmodel/crate");
    archiveEntity(movedCrate);

    const SnapshotView view = gameOf->snapshot(0);
    // The time offset is the server time minus the replayed frame's time, 10000 - 9550 = 450.
    // Archived trajectory times are expected to be shifted by it.
    const int32_t offset = gameOf->serverTime() - int32_t(replayed().time);
    EXPECT_EQ(offset, 450);
    EXPECT_EQ(entity(view, gameOf->wireNumber(*liveItem)), nullptr);
    // The live corpse with body slot 5 is expected at wire number 64 + 5 = 69, and it should be
    // hidden from the watcher.
    EXPECT_EQ(entity(view, 64 + 5), nullptr);  // the live corpse

    // The watcher is expected to get exactly one entity of type 3, the archived item, and not the
    // live one.
    const auto items = ofType(view, 3);
    ASSERT_EQ(items.size(), 1u);
    const Bytes& itemRecord = *entity(view, items[0]);
    EXPECT_EQ(ent(itemRecord, "typeIndex"), tlm::netgame::weaponNumber(gameOf->weapons, "rifle_mp"));
    EXPECT_FLOAT_EQ(entFloat(itemRecord, "pos.trBase[1]"), 8.0f);
    // Archived entities are keyed in wireNumbers by minus their archived number minus 16777216;
    // for 900 the key is -16778116.
    EXPECT_EQ(gameOf->wireNumbers.at(-900 - 16777216), items[0]);

    const int32_t grenadeNumber = gameOf->wireNumbers.at(-901 - 16777216);
    const Bytes* g = entity(view, grenadeNumber);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(ent(*g, "eType"), 6);
    EXPECT_EQ(ent(*g, "eFlags"), 0x20);
    EXPECT_EQ(ent(*g, "pos.trType"), 5);
    // The grenade's archived trajectory time 9000 is shifted by the 450 ms offset to 9450.
    EXPECT_EQ(ent(*g, "pos.trTime"), 9000 + offset);
    EXPECT_EQ(ent(*g, "pos.trDuration"), 0);
    EXPECT_FLOAT_EQ(entFloat(*g, "pos.trDelta[2]"), 200.0f);
    EXPECT_EQ(ent(*g, "apos.trType"), 2);
    EXPECT_EQ(ent(*g, "apos.trTime"), 9100 + offset);
    EXPECT_EQ(ent(*g, "typeIndex"), tlm::netgame::nameNumber(gameOf->models, "xmodel/frag"));

    // The archived body with body slot 2 is expected at wire number 64 + 2.
    const Bytes* b = entity(view, 64 + 2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ent(*b, "eType"), 2);
    EXPECT_EQ(ent(*b, "clientNum"), 1);
    EXPECT_EQ(ent(*b, "eFlags"), 1 | 0x20000 | 0x80000);
    EXPECT_EQ(ent(*b, "legsAnim"), 33);

    // A world entity takes its archived place and hidden flag.
    const Bytes* c = entity(view, gameOf->wireNumber(*crate));
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(entFloat(*c, "pos.trBase[0]"), -50.0f);
    EXPECT_EQ(ent(*c, "eFlags"), 0x20);

    // The observer gets the live item, crate and corpse and none of the archived ones.
    const SnapshotView live = gameOf->snapshot(2);
    EXPECT_NE(entity(live, gameOf->wireNumber(*liveItem)), nullptr);
    EXPECT_NE(entity(live, 64 + 5), nullptr);
    EXPECT_EQ(entity(live, 64 + 2), nullptr);
    EXPECT_EQ(entity(live, grenadeNumber), nullptr);
    // The observer's crate keeps its live x of 1, while the watcher sees the archived -50 under
    // the same wire number.
    EXPECT_FLOAT_EQ(entFloat(*entity(live, gameOf->wireNumber(*crate)), "pos.trBase[0]"), 1.0f);
}

TEST_F(KillcamSnapshotTest, ExplosionsOfTheReplayedFramesComeOnceAndGoWithTheKillcam) {
    ArchivedEvent boom;
    boom.kind = 3;
    boom.name = "smg_mp";
    boom.position = {10, 20, 30};
    boom.direction = {0, 0, 1};
    boom.missile = true;
    // Only the low byte of this surface value, 5, is expected in the record.
    boom.surface = 0x105;
    replayed().events.push_back(boom);
    ArchivedEvent sound;
    sound.kind = 0;
    // A kind-0 event is expected to produce no entity of type 198 or 199.
    replayed().events.push_back(sound);
    // A live explosion goes to the observer only.
    gameOf->pushExplosion({false, "rifle_mp", {0, 0, 0}, {0, 0, 1}, 1});

    SnapshotView view = gameOf->snapshot(0);
    std::vector<int32_t> missiles = ofType(view, 199);
    ASSERT_EQ(missiles.size(), 1u);
    EXPECT_TRUE(ofType(view, 198).empty());
    const Bytes& record = *entity(view, missiles[0]);
    // A replayed explosion is stamped with the current server time, not with the archived frame's
    // time.
    EXPECT_EQ(ent(record, "time"), gameOf->serverTime());
    EXPECT_FLOAT_EQ(entFloat(record, "pos.trBase[2]"), 30.0f);
    EXPECT_FLOAT_EQ(entFloat(record, "origin2[2]"), 1.0f);
    EXPECT_EQ(ent(record, "surfaceType"), 5);
    EXPECT_EQ(ent(record, "weapon"), tlm::netgame::weaponNumber(gameOf->weapons, "smg_mp"));
    EXPECT_EQ(ofType(gameOf->snapshot(2), 198).size(), 1u);
    EXPECT_TRUE(ofType(gameOf->snapshot(2), 199).empty());

    // The same frames sampled again add nothing; the next frames carry no explosion.
    view = gameOf->snapshot(0);
    EXPECT_EQ(ofType(view, 199), missiles);
    for (int i = 0; i < 5; ++i) {
        // Each new frame is a copy with its events cleared, so the delay moves onto frames without
        // explosions; the existing missile should still be shown and not re-added.
        nextFrame();
        view = gameOf->snapshot(0);
        EXPECT_EQ(ofType(view, 199), missiles) << i;
    }
    const int32_t number = missiles[0];
    // The replayed event's wire number stays reserved in usedNumbers while it is shown.
    EXPECT_TRUE(gameOf->usedNumbers[size_t(number)]);

    // Leaving the killcam removes the replayed events at the next snapshot and frees the numbers.
    victim->object->set("sessionstate", "playing");
    view = gameOf->snapshot(0);
    EXPECT_TRUE(ofType(view, 199).empty());
    EXPECT_FALSE(gameOf->usedNumbers[size_t(number)]);
    EXPECT_TRUE(gameOf->replayEvents.at(0).empty());
    EXPECT_EQ(gameOf->replayFrames.at(0), -1);
    EXPECT_TRUE(gameOf->subFrameAllowed(0));
}

TEST_F(KillcamSnapshotTest, ReplayedExplosionsExpireAfterASecond) {
    ArchivedEvent boom;
    boom.kind = 3;
    boom.name = "rifle_mp";
    replayed().events.push_back(boom);
    SnapshotView view = gameOf->snapshot(0);
    ASSERT_EQ(ofType(view, 198).size(), 1u);
    const int32_t number = ofType(view, 198)[0];
    // Twenty frames of 50 ms reach 1000 ms, which is still within the event's lifetime. The
    // twenty-first frame passes it, and the event's number should be freed.
    for (int i = 0; i < 20; ++i) nextFrame();  // 1000 ms: still shown
    EXPECT_EQ(ofType(gameOf->snapshot(0), 198).size(), 1u);
    nextFrame();
    EXPECT_TRUE(ofType(gameOf->snapshot(0), 198).empty());
    EXPECT_FALSE(gameOf->usedNumbers[size_t(number)]);
}

TEST_F(KillcamSnapshotTest, DisconnectFreesTheReplayedNumbers) {
    ArchivedEvent boom;
    boom.kind = 3;
    boom.name = "rifle_mp";
    replayed().events.push_back(boom);
    const std::vector<int32_t> numbers = ofType(gameOf->snapshot(0), 198);
    ASSERT_EQ(numbers.size(), 1u);
    // Disconnecting without another snapshot is expected to free the number and remove slot 0's
    // replay event entry entirely.
    gameOf->clientDisconnect(0);
    EXPECT_FALSE(gameOf->usedNumbers[size_t(numbers[0])]);
    EXPECT_EQ(gameOf->replayEvents.count(0), 0u);
}

TEST_F(KillcamSnapshotTest, ArchivedHudElementsFollowTheReplayedClient) {
    // Replaces every HUD element with a single visible one, then applies the case's fields.
    // Without an "archived" field set to 0, the case name treats the element as archived.
    const auto hud = [this](const std::vector<std::pair<std::string, Value>>& fields) {
        auto elem = std::make_shared<tlm::script::Object>();
        elem->className = "hudelem";
        elem->set("alpha", Value(1.0f));
        elem->set("x", Value(1.0f));
        for (const auto& [key, value] : fields) elem->set(key, value);
        world->ui.hudElements = {elem};
    };
    // Reads one snapshot and reports whether any byte of the first HUD element's region is
    // nonzero, choosing between the archived and the live region.
    const auto shown = [this](bool archived) {
        const SnapshotView view = gameOf->snapshot(0);
        const int32_t base = archived ? tlm::net::kPsArchivedHudOffset : tlm::net::kPsHudOffset;
        for (int i = 0; i < tlm::net::kHudElemSize; ++i) {
            if (view.playerState[size_t(base + i)]) return true;
        }
        return false;
    };
    victim->object->set("sessionteam", "allies");
    replayed().clients[1].team = 1;  // axis
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Value>> fields;
        bool archived;
        bool sent;
    };
    // Archived elements are expected to be sent when their owner or team matches the replayed
    // client (client 1, axis). Live elements are expected to be sent when they match the viewer
    // (client 0, allies).
    const Case cases[] = {
        {"archived, the replayed client's", {{"$owner", Value(1)}}, true, true},
        {"archived, the viewer's own", {{"$owner", Value(0)}}, true, false},
        {"live, the viewer's own", {{"$owner", Value(0)}, {"archived", Value(0)}}, false, true},
        {"live, the replayed client's", {{"$owner", Value(1)}, {"archived", Value(0)}}, false, false},
        {"archived, the replayed team", {{"$team", Value("axis")}}, true, true},
        {"archived, the viewer's team", {{"$team", Value("allies")}}, true, false},
        {"live, the viewer's team", {{"$team", Value("allies")}, {"archived", Value(0)}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hud(c.fields);
        EXPECT_EQ(shown(c.archived), c.sent);
    }
}

}  // namespace killcam_frame_test

namespace killcam_frame_test {

// A gametype that archives every frame and, one second after the start, kills "vic" and
// shows it a killcam of "kil" half a second back.
const char* const kKillcamGametype =
    "main()\n"
    "{\n"
    "    level.calls = [];\n"
    "    game[\"menu_team\"] = \"team_select\";\n"
    "    setarchive(1);\n"
    "    level thread timedKill();\n"
    "}\n"
    "\n"
    "timedKill()\n"
    "{\n"
    "    wait 1;\n"
    "    players = getentarray(\"player\", \"classname\");\n"
    "    for (i = 0; i < players.size; i++)\n"
    "    {\n"
    "        if (players[i].name == \"vic\")\n"
    "            victim = players[i];\n"
    "        if (players[i].name == \"kil\")\n"
    "            killer = players[i];\n"
    "    }\n"
    "    victim suicide();\n"
    "    victim.sessionstate = \"spectator\";\n"
    "    victim.spectatorclient = killer getentitynumber();\n"
    "    victim.archivetime = 0.5;\n"
    "    level.killcamstarted = 1;\n"
    "}\n";

class KillcamGametypeTest : public tlm::test::LevelFixture {
protected:
    void SetUp() override {
        // The rifle weapon file gets distinct clip and ammo names.
        folder.add("weapons/mp/rifle_mp", tlm::test::weaponFile({{"clipName", "rifle_clip"}, {"ammoName", "rifle_ammo"}}));
        tlm::test::MapBuilder map;
        map.room({-512, -512, 0}, {512, 512, 256}, 16);
        load(map, {{{"classname", "worldspawn"}}, {{"classname", "info_player_start"}, {"origin", "0 0 0"}}}, true);
        tlm::test::addMpScripts(folder);
        folder.add("maps/mp/gametypes/kcam.gsc", kKillcamGametype);
        // At least three clients must fit for vic, kil and obs.
        world->cvars["sv_maxclients"] = "4";
        tlm::game::mpStart(*world, "kcam");
        game = std::make_unique<tlm::netgame::WorldGame>(world.get(), "m", "kcam", 5, 8);
        // The connect loop sets origin, session state, health and model directly on each player.
        for (const auto& [slot, name] : {std::pair{0, "vic"}, std::pair{1, "kil"}, std::pair{2, "obs"}}) {
            ASSERT_TRUE(game->clientConnect(slot, std::string("\\name\\") + name));
            game->clientBegin(slot);
            Entity& player = *tlm::game::mpClientEntity(*world, game->clientNumber(slot));
            player.object->set("origin", Vec3{float(slot) * 100, 0, 0});
            player.object->set("sessionstate", "playing");
            player.object->set("health", int32_t{100});
            player.object->set("model", "xmodel/body");
        }
        item = world->spawnEntity("weapon_rifle_mp");
        item->object->set("origin", Vec3{400, 400, 0});
        item->object->set("model", "xmodel/rifle");
        item->object->set("spawnflags", int32_t{1});  // stays where it is put
    }

    // Reads level.killcamstarted, which the gametype script sets only after its timed kill has
    // configured the victim's killcam fields.
    bool killcamStarted() const { return world->vm.level->get("killcamstarted").truthy(); }

    // Returns the level.calls entries as strings. A missing or non-array value gives an empty list
    // rather than failing.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        const Value list = world->vm.level->get("calls");
        if (!list.is<tlm::script::ArrayPtr>()) return out;
        for (const auto& [key, value] : list.get<tlm::script::ArrayPtr>()->entries) out.push_back(value.toString());
        return out;
    }

    std::unique_ptr<tlm::netgame::WorldGame> game;
    Entity* item = nullptr;
};

TEST_F(KillcamGametypeTest, AKilledPlayerWatchesWhileTheOthersPlayOnAndArchivedEntitiesKeepTheirNumbers) {
    int frames = 0;
    // Runs up to 100 frames of 50 ms, taking snapshots for both clients each frame like a live
    // server. The script waits one second, so more than 10 frames are expected before the flag
    // appears.
    while (!killcamStarted() && frames < 100) {
        game->runFrame(50);
        game->snapshot(0);
        game->snapshot(2);
        ++frames;
    }
    ASSERT_TRUE(killcamStarted());
    EXPECT_GT(frames, 10);
    const std::vector<std::string> seen = calls();
    EXPECT_NE(std::find_if(seen.begin(), seen.end(), [](const std::string& c) { return c.rfind("killed vic", 0) == 0; }),
              seen.end());

    // The item's key in wireNumbers is built the same way as for archived entities: minus its
    // number minus 16777216.
    const int32_t itemKey = -item->number - 16777216;
    std::set<int32_t> archivedNumbers;
    std::set<int32_t> liveNumbers;
    // Over 20 frames the watcher and the player are checked side by side; collecting numbers into
    // sets shows whether any wire number changes.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        game->runFrame(50);
        const SnapshotView watching = game->snapshot(0);
        const SnapshotView playing = game->snapshot(2);
        EXPECT_FALSE(game->subFrameAllowed(0));
        EXPECT_TRUE(game->subFrameAllowed(2));
        EXPECT_NE(ps(watching, "pm_flags") & 0x400000, 0);
        EXPECT_EQ(ps(watching, "clientNum"), game->clientNumber(1));
        EXPECT_EQ(ps(playing, "pm_flags") & 0x400000, 0);
        EXPECT_EQ(ps(playing, "clientNum"), game->clientNumber(2));
        // The watcher sees the item of the archive, the player the live one, each under its
        // own number that stays the same in every frame.
        ASSERT_TRUE(game->wireNumbers.count(itemKey));
        const int32_t archived = game->wireNumbers.at(itemKey);
        const int32_t live = game->wireNumber(*item);
        archivedNumbers.insert(archived);
        liveNumbers.insert(live);
        ASSERT_NE(entity(watching, archived), nullptr);
        EXPECT_EQ(ent(*entity(watching, archived), "eType"), 3);
        EXPECT_EQ(entity(watching, live), nullptr);
        ASSERT_NE(entity(playing, live), nullptr);
        EXPECT_EQ(entity(playing, archived), nullptr);
        // The killer is the watcher's camera; the player sees the killer live.
        EXPECT_EQ(entity(watching, game->clientNumber(1)), nullptr);
        EXPECT_NE(entity(playing, game->clientNumber(1)), nullptr);
    }
    // One element in each set means the archived item and the live item each kept a single wire
    // number across all 20 frames.
    EXPECT_EQ(archivedNumbers.size(), 1u);
    EXPECT_EQ(liveNumbers.size(), 1u);
}

}  // namespace killcam_frame_test
