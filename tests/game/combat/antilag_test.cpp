/*
 * Tests lag compensation. PlaceHistory records timed lists of client places and interpolates
 * between them. mpArchivedClientOrigin reads interpolated origins from the multiplayer archive.
 * mpAntilagRewind moves playing clients and their collision clips to an earlier time, and
 * mpAntilagRestore puts them back and empties antilagSaved. Rewind uses places from
 * mpRecordSentPlaces when combat.antilagSentPlaces is set and otherwise asks the archive. The last
 * fixture fires a real shot with combat.antilagTime set and checks that the rewound target is hit
 * but left where it stands.
 */
#include "game/combat/antilag.hpp"

#include "game/combat/bullet_room.hpp"
#include "game/combat/bullets.hpp"
#include "game/mp/mp_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tlm::game;

namespace antilag_test {

using Places = std::vector<std::pair<int32_t, Vec3>>;

// Shorthand for a place that differs only in x, so each expectation reads as one number.
Vec3 x(float v) { return Vec3{v, 0, 0}; }

// Two records at 150 leave one entry holding the later places. A record at 120, older than the
// newest, drops everything and starts over with that entry alone.
TEST(PlaceHistoryTest, RecordReplacesEqualTimesAndRestartsWhenTheClockGoesBack) {
    PlaceHistory h;
    h.record(100, {{1, x(1)}});
    h.record(150, {{1, x(2)}});
    h.record(150, {{1, x(3)}});
    ASSERT_EQ(h.entries().size(), 2u);
    EXPECT_EQ(h.entries().back().places, (Places{{1, x(3)}}));
    h.record(120, {{1, x(4)}});
    ASSERT_EQ(h.entries().size(), 1u);
    EXPECT_EQ(h.entries().front().time, 120);
}

TEST(PlaceHistoryTest, KeepsTwelveHundredMillisecondsBehindTheNewest) {
    PlaceHistory h;
    // Records every 50 ms from 0 to 2000. Entries older than the newest minus 1200 are dropped,
    // leaving 800..2000, which is 25 entries.
    for (int32_t t = 0; t <= 2000; t += 50) h.record(t, {{0, x(static_cast<float>(t))}});
    EXPECT_EQ(h.entries().front().time, 800);
    EXPECT_EQ(h.entries().back().time, 2000);
    EXPECT_EQ(h.entries().size(), 25u);
}

TEST(PlaceHistoryTest, PlacesBetweenEntriesAreInterpolated) {
    PlaceHistory h;
    h.record(100, {{2, x(-5)}, {1, x(0)}});
    // When a slot appears twice in one record, only its last pair is kept, so client 1 is at 50 at
    // time 150.
    h.record(150, {{1, x(99)}, {1, x(50)}});  // the last pair of a slot counts
    h.record(200, {{2, x(7)}});
    struct Case {
        int32_t client;
        int32_t time;
        bool found;
        float place;
    };
    // Client 1 at 125 is halfway from 0 to 50. Before the oldest entry the oldest place holds,
    // giving 0. At 200 and 260, where the newest entry lacks client 1, its last recorded 50 holds.
    // Client 3 was never recorded, so nothing is found. Client 2 at 100 gives 7 although the entry
    // at 100 records -5, because the entry at 150 lacks it.
    const Case cases[] = {
        {1, 125, true, 25.0f}, {1, 90, true, 0.0f},  {1, 150, true, 50.0f}, {1, 200, true, 50.0f},
        {1, 260, true, 50.0f}, {2, 250, true, 7.0f}, {3, 150, false, 0.0f},
        // An entry without the client ends the walk at the newer place.
        {2, 150, true, 7.0f},  {2, 100, true, 7.0f},
    };
    for (const Case& c : cases) {
        // Starts from -1 values so a found place must overwrite out.
        Vec3 out{-1, -1, -1};
        EXPECT_EQ(h.at(c.client, c.time, out), c.found) << c.client << " at " << c.time;
        if (c.found) EXPECT_EQ(out, x(c.place)) << c.client << " at " << c.time;
    }
}

class AntilagTest : public tlm::test::MpFixture {
protected:
    // Slot 0 the local shooter, 1 a playing target, 2 a spectator, 3 a dead player; each
    // stands at y = 100 × slot and was at x = 10 × frame in archived frame i (time 50 i).
    void SetUp() override {
        startMp(4);
        const char* sessions[] = {"playing", "playing", "spectator", "dead"};
        for (size_t slot = 0; slot < 4; ++slot) {
            Entity& e = occupy(slot, sessions[slot]);
            e.object->set("origin", Vec3{0, 100.0f * static_cast<float>(slot), 0});
            e.object->set("health", int32_t{100});
        }
        // Clips are synced after placement, so clipOrigin reports the spawn places before any
        // rewind.
        world->syncEntityClips();
        MpArchive& a = world->mpState->archive;
        a.enabled = true;
        // Frames 0..20 cover times 0..1000, and levelTime equals the newest frame's time.
        // frameCount is set to the 21 frames pushed.
        for (int64_t i = 0; i <= 20; ++i) {
            ArchivedFrame& f = a.frames.emplace_back();
            f.time = i * 50;
            f.clients.resize(4);
            for (size_t slot = 0; slot < 4; ++slot) {
                f.clients[slot].active = true;
                f.clients[slot].origin = Vec3{10.0f * static_cast<float>(i), 100.0f * static_cast<float>(slot), 0};
            }
        }
        a.frameCount = 21;
        world->levelTime = 1000;
    }

    // Reads the script origin, which rewind and restore change together with the collision clip.
    Vec3 origin(size_t slot) { return client(slot).player->object->get("origin").asVector(); }

    // Finds the collision clip of the slot's player entity. If none exists, the test fails and a
    // zero vector is returned.
    Vec3 clipOrigin(size_t slot) {
        for (const EntityClip& c : world->collision.entityClips()) {
            if (c.entity == client(slot).player->number) return c.origin;
        }
        ADD_FAILURE() << "no clip for slot " << slot;
        return Vec3{};
    }
};

TEST_F(AntilagTest, AnArchivedOriginBetweenFramesIsInterpolated) {
    Vec3 out{};
    // 930 lies between the frames at 900 (x 180) and 950 (x 190).
    ASSERT_TRUE(mpArchivedClientOrigin(*world, 1, 930, out));
    EXPECT_FLOAT_EQ(out[0], 186.0f);  // 0.6 of the way from 180 to 190
    ASSERT_TRUE(mpArchivedClientOrigin(*world, 1, 900, out));
    EXPECT_FLOAT_EQ(out[0], 180.0f);
    EXPECT_FALSE(mpArchivedClientOrigin(*world, -1, 930, out));
    // Deactivating client 1 in the newest frame at 1000 does not stop the lookup at 930. Only a
    // disabled archive or a negative client makes it fail.
    world->mpState->archive.frames.back().clients[1].active = false;
    ASSERT_TRUE(mpArchivedClientOrigin(*world, 1, 930, out));
    world->mpState->archive.enabled = false;
    EXPECT_FALSE(mpArchivedClientOrigin(*world, 1, 930, out));
}

TEST_F(AntilagTest, ThePlayingAreRewoundFromTheArchiveAndPutBack) {
    struct Case {
        int32_t time;
        bool rewound;
    };
    // At levelTime 1000, a time of 950 leaves everyone in place, while 949 rewinds to x 189.8 (10
    // × 949 / 50). The local shooter in slot 0 moves along with the target, and the spectator and
    // dead player never move. After each restore, origin and clip are back and nothing stays
    // saved.
    const Case cases[] = {{950, false}, {949, true}, {900, true}};
    for (const Case& c : cases) {
        mpAntilagRewind(*world, c.time);
        const float expected = c.rewound ? 10.0f * static_cast<float>(c.time) / 50.0f : 0.0f;
        EXPECT_FLOAT_EQ(origin(0)[0], expected) << c.time;
        EXPECT_FLOAT_EQ(origin(1)[0], expected) << c.time;
        EXPECT_FLOAT_EQ(clipOrigin(1)[0], expected) << c.time;
        for (size_t slot : {2u, 3u}) EXPECT_EQ(origin(slot), (Vec3{0, 100.0f * static_cast<float>(slot), 0}));
        mpAntilagRestore(*world);
        EXPECT_EQ(origin(1), (Vec3{0, 100, 0}));
        EXPECT_EQ(clipOrigin(1), (Vec3{0, 100, 0}));
        EXPECT_TRUE(world->combat.antilagSaved.empty());
    }
}

TEST_F(AntilagTest, TheSettingTurnsItOffAndARewindUndoesTheLastOne) {
    // g_antilag is read as a number: 0 and 0.0 turn it off, while 1, an empty value and an absent
    // setting leave it on. A rewind to 500 puts x at 100.
    const std::pair<const char*, bool> cases[] = {{"0", false}, {"1", true}, {"", true}, {"0.0", false}};
    for (const auto& [setting, on] : cases) {
        world->cvars["g_antilag"] = setting;
        mpAntilagRewind(*world, 500);
        EXPECT_FLOAT_EQ(origin(1)[0], on ? 100.0f : 0.0f) << setting;
        mpAntilagRestore(*world);
    }
    world->cvars.erase("g_antilag");
    // A second rewind without a restore lands at x 160 for 800. antilagSaved still holds two
    // entries, one per playing client, and one restore returns the spawn place rather than the
    // place at 500.
    mpAntilagRewind(*world, 500);
    mpAntilagRewind(*world, 800);
    EXPECT_FLOAT_EQ(origin(1)[0], 160.0f);
    EXPECT_EQ(world->combat.antilagSaved.size(), 2u);
    mpAntilagRestore(*world);
    EXPECT_EQ(origin(1), (Vec3{0, 100, 0}));
}

TEST_F(AntilagTest, SentPlacesWinOverTheArchiveEvenForAFreshShot) {
    // 970 lies halfway between the sent places at 960 and 980, so x becomes 8, even though 970 is
    // only 30 ms behind levelTime.
    mpRecordSentPlaces(*world, 960, {{1, Vec3{7, 100, 0}}});
    mpRecordSentPlaces(*world, 980, {{1, Vec3{9, 100, 0}}});
    world->combat.antilagSentPlaces = true;
    mpAntilagRewind(*world, 970);
    EXPECT_EQ(origin(1), (Vec3{8, 100, 0}));
    EXPECT_EQ(origin(0), (Vec3{0, 0, 0}));  // no place was sent for the shooter
    mpAntilagRestore(*world);

    // Without sent places the archive is asked.
    world->combat.antilagSentPlaces = false;
    mpAntilagRewind(*world, 900);
    EXPECT_FLOAT_EQ(origin(1)[0], 180.0f);
    mpAntilagRestore(*world);
}

TEST_F(AntilagTest, LinkingAClientChangesTheClipListOnlyWhenItDiffers) {
    // Relinking unchanged data keeps the same clip storage, shown by an unchanged data pointer.
    const EntityClip* before = world->collision.entityClips().data();
    mpLinkClient(*world, 1);
    EXPECT_EQ(world->collision.entityClips().data(), before);

    // After the origin and $clipheight change, relinking gives the clip the new origin and a top
    // of 30.
    client(1).player->object->set("origin", Vec3{5, 6, 7});
    client(1).player->object->set("$clipheight", 30.0f);
    mpLinkClient(*world, 1);
    EXPECT_EQ(clipOrigin(1), (Vec3{5, 6, 7}));
    const auto& clips = world->collision.entityClips();
    const auto it = std::find_if(clips.begin(), clips.end(),
                                 [&](const EntityClip& c) { return c.entity == client(1).player->number; });
    ASSERT_NE(it, clips.end());
    EXPECT_EQ(it->maxs[2], 30.0f);

    // The local player's new place reaches its clip too.
    world->setPlayerOrigin(Vec3{-40, 0, 0}, Vec3{});
    EXPECT_EQ(clipOrigin(0), (Vec3{-40, 0, 0}));
    // Slot 9 lies beyond the four clients. Nothing is checked after linking it, so only a clean
    // return is required.
    mpLinkClient(*world, 9);
}

// BulletRoom supplies the walled level, the weapon files and the posed bodies.
class AntilagShotTest : public tlm::test::BulletRoom {};

TEST_F(AntilagShotTest, ALaggedShotHitsWhereTheTargetWasAndLeavesHimWhereHeIs) {
    tlm::test::addMpScripts(folder);
    build({}, true);
    addWeapon("pistol", {{"damage", "10"}, {"weaponclass", "pistol"}});
    Entity* shooter = body({-600, 0, 0}, "axis", true);
    shooter->object->set("$weapon", "pistol");
    Entity* target = body({0, 300, 0}, "allies", true);
    // Both bodies become clients in state 2, and localClient -1 makes neither of them the local
    // player.
    world->mpState->clients.assign(2, MpClient{});
    for (size_t slot = 0; slot < 2; ++slot) {
        world->mpState->clients[slot].state = 2;
        world->mpState->clients[slot].player = slot == 0 ? shooter : target;
    }
    shooter->object->set("sessionstate", "playing");
    target->object->set("sessionstate", "playing");
    world->mpState->localClient = -1;
    world->cvars["scr_friendlyfire"] = "1";

    // A second ago the target stood in the line of fire.
    MpArchive& a = world->mpState->archive;
    a.enabled = true;
    // The target stands at the world origin in frames before time 1000 and at y 300 afterwards.
    // The shot runs along y 0, so only the earlier place is in the line of fire.
    for (int64_t i = 0; i < 40; ++i) {
        ArchivedFrame& f = a.frames.emplace_back();
        f.time = i * 50;
        f.clients.resize(2);
        f.clients[0].active = true;
        f.clients[0].origin = Vec3{-600, 0, 0};
        f.clients[1].active = true;
        f.clients[1].origin = i < 20 ? Vec3{0, 0, 0} : Vec3{0, 300, 0};
    }
    a.frameCount = 40;
    world->levelTime = 1950;

    // Without antilagTime the shot passes the target's current place at y 300, and bulletHits
    // stays unchanged.
    const int32_t hits = world->combat.bulletHits;
    fireWeaponShot(*world, *shooter, "pistol", {-600, 0, 50}, {1, 0, 0}, false, 0.0f);
    EXPECT_EQ(world->combat.bulletHits, hits);

    // With antilagTime 900 the target is rewound to the origin for the shot, which hits.
    // Afterwards the target stands at y 300 again with nothing left saved.
    world->combat.antilagTime = 900;
    fireWeaponShot(*world, *shooter, "pistol", {-600, 0, 50}, {1, 0, 0}, false, 0.0f);
    EXPECT_EQ(world->combat.bulletHits, hits + 1);
    EXPECT_EQ(target->object->get("origin").asVector(), (Vec3{0, 300, 0}));
    EXPECT_TRUE(world->combat.antilagSaved.empty());
}

}  // namespace antilag_test
