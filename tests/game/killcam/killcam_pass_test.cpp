/*
 * These tests cover the per-frame killcam pass. It holds a watcher's archivetime (in seconds) to
 * what the archive of 50 ms frames can show, and it drops the followed client when he has left or
 * cannot be shown. The file also tests the archive lookup, the replay range, the local killcam
 * frame and hud element visibility. Slot 0 is the watcher and slot 1 the killer. The archive is
 * off until recorded() turns it on, so every test before a recorded() call runs with recording
 * off.
 */
#include "game/killcam/killcam_pass.hpp"

#include "game/killcam/archive.hpp"
#include "game/mp/mp_fixture.hpp"
#include "game/mp/player_damage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace {

class KillcamPassTest : public tlm::test::MpFixture {
protected:
    void SetUp() override {
        startMp(3);
        watcher = &occupy(0, "spectator");
        killer = &occupy(1, "playing", "axis");
    }

    MpArchive& archive() { return world->mpState->archive; }

    // An enabled archive of `count` recorded frames (the newest 1200 held), with slot 1
    // active from frame `killerFrom` on.
    void recorded(int64_t count, int64_t killerFrom = 0) {
        archive().enabled = true;
        archive().frameCount = count;
        archive().frames.clear();
        // Only the newest 1200 frames are built, so 5000 recorded frames reach back 1200 × 50 ms =
        // 60 s.
        for (int64_t i = std::max<int64_t>(count - 1200, 0); i < count; ++i) {
            ArchivedFrame& f = archive().frames.emplace_back();
            f.time = i * 50;
            f.clients.resize(3);
            f.clients[1].active = i >= killerFrom;
            f.clients[1].number = killer->number;
        }
    }

    // psoffsettime is in milliseconds and archivetime in seconds, as the 5000 ms offset with a 5 s
    // delay shows below.
    void watch(Value archiveTime, Value offset = Value(int32_t{0})) {
        watcher->object->set("spectatorclient", int32_t{killer->number});
        watcher->object->set("archivetime", std::move(archiveTime));
        watcher->object->set("psoffsettime", std::move(offset));
    }

    float archiveTime() const { return watcher->object->get("archivetime").asFloat(); }
    int32_t spectatorClient() const { return watcher->object->get("spectatorclient").asInt(); }

    Entity* watcher = nullptr;
    Entity* killer = nullptr;
};

TEST_F(KillcamPassTest, ANonFollowerIsTrimmedToWhatTheArchiveHolds) {
    watcher->object->set("sessionstate", "playing");
    recorded(10);
    watcher->object->set("archivetime", 2.0f);
    mpKillcamSessions(*world);
    // Ten held frames at 50 ms reach back 0.5 s, so a 2 s delay is cut to 0.5.
    EXPECT_FLOAT_EQ(archiveTime(), 0.5f);

    recorded(5000);
    watcher->object->set("archivetime", int32_t{90});
    mpKillcamSessions(*world);
    // An integer archivetime is read as seconds too. 90 s is cut to the 60 s that 1200 held frames
    // cover.
    EXPECT_FLOAT_EQ(archiveTime(), 60.0f);
}

TEST_F(KillcamPassTest, AFollowerOfAConnectedButNotBegunClientLosesHim) {
    // State 1 is a connected client who has not begun. Following him ends the follow and resets
    // the delay to 0.
    client(1).state = 1;
    watch(Value(int32_t{0}));
    mpKillcamSessions(*world);
    EXPECT_EQ(spectatorClient(), -1);
    EXPECT_EQ(archiveTime(), 0.0f);
}

TEST_F(KillcamPassTest, AnOffsetBeyondTheDelayChecksTheLiveClient) {
    recorded(200, 10000);  // the killer is in no archived frame
    // With a 5000 ms offset the 5 s delay reaches the live view, so the live killer is checked
    // instead of the archive. The follow is kept and archivetime stays 5.
    watch(Value(int32_t{5}), Value(int32_t{5000}));
    mpKillcamSessions(*world);
    EXPECT_EQ(spectatorClient(), killer->number);
    EXPECT_EQ(archiveTime(), 5.0f);
}

TEST_F(KillcamPassTest, WithRecordingOffTheDelayShrinksToTheOffset) {
    struct Case {
        int32_t offset;
        float archiveTime;
        bool stillFollowing;
    };
    // Below a zero delay only the archive could show him.
    const Case cases[] = {{1000, 1.0f, true}, {0, 0.0f, true}, {-200, 0.0f, false}};
    // With the archive off, a 3 s delay falls to offset / 1000 s, and to no less than 0. A
    // negative offset asks for the past, which cannot be shown, so the follow is dropped.
    for (const Case& c : cases) {
        watch(Value(int32_t{3}), Value(c.offset));
        mpKillcamSessions(*world);
        EXPECT_FLOAT_EQ(archiveTime(), c.archiveTime) << c.offset;
        EXPECT_EQ(spectatorClient(), c.stillFollowing ? killer->number : -1) << c.offset;
    }
}

TEST_F(KillcamPassTest, TheDelayShrinksToTheFirstFrameThatShowsTheKiller) {
    recorded(100, 80);
    watch(Value(2.0f));
    mpKillcamSessions(*world);
    // Frame 100 − 40 = 60 would come before the killer's first active frame, 80. The delay shrinks
    // to (100 − 80) × 50 ms = 1 s.
    EXPECT_FLOAT_EQ(archiveTime(), 1.0f);
    EXPECT_EQ(mpKillcamFrame(*world), 80);
    EXPECT_TRUE(mpLocalInKillcam(*world));

    // A killer who left: nobody to follow.
    client(1).state = 0;
    watch(Value(2.0f));
    mpKillcamSessions(*world);
    EXPECT_EQ(spectatorClient(), -1);
    EXPECT_EQ(archiveTime(), 0.0f);
}

TEST_F(KillcamPassTest, HugeScriptNumbersAreHeldInRange) {
    // Recording off: the delay walks down to the live view at once.
    watch(Value(1.0e12f));
    mpKillcamSessions(*world);
    EXPECT_EQ(archiveTime(), 0.0f);
    EXPECT_EQ(spectatorClient(), killer->number);

    // Recording on: trimmed to the archive's reach.
    recorded(3000);
    // Huge opposite values must not overflow. The delay is still cut to the 60 s reach of 1200
    // held frames, and a negative delay becomes 0.
    watch(Value(1.0e12f), Value(-1.0e12f));
    mpKillcamSessions(*world);
    EXPECT_FLOAT_EQ(archiveTime(), 60.0f);

    watch(Value(-1.0e12f), Value(1.0e12f));
    mpKillcamSessions(*world);
    EXPECT_EQ(archiveTime(), 0.0f);
}

TEST_F(KillcamPassTest, ArchiveLookupTable) {
    struct Case {
        int64_t recorded;
        bool enabled;
        int32_t ms;
        int32_t fps;
        int64_t frame;
        int32_t msAfter;
    };
    // Each row is: frames recorded, enabled, ms asked, fps, expected frame, expected ms after.
    // 1000 ms at 20 fps is 20 frames back, so 100 − 20 = 80. A reach past the oldest held frame
    // gives that frame, and ms is rewritten to its age (10 frames → 500, 1200 held → 60000). Zero
    // ms, no frames or zero fps give -1 with ms 0. A disabled archive gives -1 and leaves ms
    // unchanged.
    const Case cases[] = {
        {100, true, 1000, 20, 80, 1000},   {2000, true, 70000, 20, 800, 60000}, {10, true, 1000, 20, 0, 500},
        {100, true, 0, 20, -1, 0},         {100, false, 1000, 20, -1, 1000},    {0, true, 1000, 20, -1, 0},
        {100, true, 1000, 0, -1, 0},       {100, true, INT32_MAX, 20, 0, 5000},
    };
    for (const Case& c : cases) {
        recorded(c.recorded);
        archive().enabled = c.enabled;
        int32_t ms = c.ms;
        EXPECT_EQ(archiveLookup(archive(), ms, c.fps), c.frame) << c.recorded << " " << c.ms;
        EXPECT_EQ(ms, c.msAfter) << c.recorded << " " << c.ms;
    }
}

TEST_F(KillcamPassTest, ReplayRangeTable) {
    // For each (a, b) the result runs from a + 1 to b. When a is not below b, or is negative, the
    // result is just b. A negative b leaves nothing to replay, since (0, -1) is empty.
    const std::pair<std::pair<int64_t, int64_t>, std::pair<int64_t, int64_t>> cases[] = {
        {{5, 9}, {6, 9}}, {{9, 9}, {10, 9}}, {{12, 9}, {9, 9}}, {{-1, 9}, {9, 9}}, {{3, -1}, {0, -1}},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(killcamReplayRange(in.first, in.second), out) << in.first << " " << in.second;
}

TEST_F(KillcamPassTest, TheLocalFrameNeedsASpectatorFollowingSomeoneInThePast) {
    recorded(100);
    struct Case {
        const char* session;
        Value archiveTime;
        bool enabled;
        bool followsKiller;
        int64_t frame;
    };
    // Only a spectator whose archivetime is a number of at least one millisecond, who follows the
    // killer while the archive is on, gets a frame. 1 s gives 80, and 100 s is clamped to the
    // oldest frame, 0.
    const Case cases[] = {
        {"spectator", Value(1.0f), true, true, 80},    {"spectator", Value(100.0f), true, true, 0},
        {"playing", Value(1.0f), true, true, -1},      {"spectator", Value(0.0009f), true, true, -1},
        {"spectator", Value("1"), true, true, -1},     {"spectator", Value(1.0f), false, true, -1},
        {"spectator", Value(1.0f), true, false, -1},
    };
    for (const Case& c : cases) {
        archive().enabled = c.enabled;
        watcher->object->set("sessionstate", c.session);
        watcher->object->set("archivetime", c.archiveTime);
        watcher->object->set("spectatorclient", c.followsKiller ? killer->number : 99);
        EXPECT_EQ(mpKillcamFrame(*world), c.frame) << c.session << " " << c.archiveTime.toString();
        EXPECT_EQ(mpLocalInKillcam(*world), c.frame >= 0);
    }
    world->mpState->localClient = -1;
    EXPECT_EQ(mpKillcamFrame(*world), -1);
}

TEST_F(KillcamPassTest, HudElementsAreSeenAsTheWatchedPlayerSeesThem) {
    recorded(100);
    watch(Value(1.0f));
    // Each element is owned by 1. Inside the killcam it is shown unless archived is 0. Once
    // archivetime is 0, the same unflagged element is no longer shown to the watcher.
    const auto element = [&](Value archived) {
        tlm::script::ObjectPtr o = world->vm.newObject("hudelem");
        o->set("$owner", int32_t{1});
        o->set("archived", std::move(archived));
        return o;
    };
    EXPECT_TRUE(mpHudElemVisible(*world, *element(Value())));
    EXPECT_TRUE(mpHudElemVisible(*world, *element(Value(int32_t{1}))));
    EXPECT_FALSE(mpHudElemVisible(*world, *element(Value(int32_t{0}))));
    watcher->object->set("archivetime", int32_t{0});
    EXPECT_FALSE(mpHudElemVisible(*world, *element(Value())));
}

}  // namespace
