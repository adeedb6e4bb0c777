#include "game/killcam/killcam_replay.hpp"

#include "game/mp/mp_fixture.hpp"
#include "game/weapons/shell_shock_world.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tlm::game;

namespace killcam_replay_test {

// Frames 0..`count` - 1 at 50 ms each with two active clients; client 1 fires between frames
// 95 and 96.
MpArchive replayArchive(int64_t count) {
    MpArchive archive;
    archive.enabled = true;
    for (int64_t i = 0; i < count; ++i) {
        ArchivedFrame frame;
        frame.time = 1000 + i * kArchiveFrameMs;
        frame.clients.resize(2);
        for (ArchivedClient& c : frame.clients) c.active = true;
        frame.clients[1].fireCount = i >= 96 ? 1 : 0;
        archive.frames.push_back(std::move(frame));
    }
    archive.frameCount = count;
    return archive;
}

TEST(KillcamReplayTest, FireAgeLooksBackOverHeldFrames) {
    const MpArchive archive = replayArchive(150);
    struct Case {
        const char* what;
        int64_t frame;
        int32_t client;
        int32_t maxFrames;
        int32_t age;
    };
    const Case cases[] = {
        {"shot four frames back", 100, 1, 40, 200},
        {"shot at the frame itself", 96, 1, 40, 0},
        {"shot beyond the window", 140, 1, 40, -1},
        {"never fired", 100, 0, 40, -1},
        {"no record", 100, 2, 40, -1},
        {"negative client", 100, -1, 40, -1},
        {"no frames to look at", 100, 1, 0, -1},
        {"frame not held", 150, 1, 40, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(killcamFireAge(archive, c.frame, c.client, c.maxFrames), c.age);
    }
}

TEST(KillcamReplayTest, FireAgeStopsAtADroppedOrInactiveFrame) {
    MpArchive archive = replayArchive(150);
    archive.frames.erase(archive.frames.begin(), archive.frames.begin() + 97);  // frames 97.. held
    EXPECT_EQ(killcamFireAge(archive, 100, 1, 40), -1);

    MpArchive inactive = replayArchive(150);
    inactive.frames[95].clients[1].active = false;
    EXPECT_EQ(killcamFireAge(inactive, 100, 1, 40), -1);
}

}  // namespace killcam_replay_test

namespace killcam_replay_test {

// The local client in slot 0 spectates slot 1 through an archive of frames 0..99 at 50 ms;
// slot 1 is active in every frame with its eye at (frame, 0, 60) and yaw frame * 10.
class KillcamViewTest : public tlm::test::MpFixture {
protected:
    void SetUp() override {
        startMp(3);
        world->mpState->localClient = 0;
        watcher = &occupy(0, "spectator");
        killer = &occupy(1, "playing", "axis");
        MpArchive& archive = world->mpState->archive;
        archive.enabled = true;
        archive.frameCount = 100;
        for (int64_t i = 0; i < 100; ++i) {
            ArchivedFrame& f = archive.frames.emplace_back();
            f.time = i * 50;
            f.clients.resize(2);
            ArchivedClient& c = f.clients[1];
            c.active = true;
            c.number = killer->number;
            c.eye = {static_cast<float>(i), 0, 60};
            c.angles = {0, std::fmod(static_cast<float>(i) * 10, 360.0f), 0};
            c.health = static_cast<int32_t>(i);
            c.weapon = ArchiveText("kar98k_mp");
        }
        watcher->object->set("spectatorclient", int32_t{killer->number});
        watcher->object->set("archivetime", 0.5f);  // 10 frames back: frame 90
    }

    MpArchive& archive() { return world->mpState->archive; }

    Entity* watcher = nullptr;
    Entity* killer = nullptr;
};

TEST_F(KillcamViewTest, WatchedFrameBetweenItsNeighbours) {
    const MpKillcamView view = mpKillcamView(*world, 0.5f);
    ASSERT_TRUE(view.active);
    EXPECT_EQ(view.frameNumber, 90);
    EXPECT_EQ(view.frameTime, 4500);
    EXPECT_EQ(view.client, 1);
    EXPECT_EQ(view.number, killer->number);
    EXPECT_EQ(view.health, 90);
    EXPECT_EQ(view.weapon, "kar98k_mp");
    EXPECT_FLOAT_EQ(view.eye[0], 89.5f);
    EXPECT_FLOAT_EQ(view.angles[1], 895.0f - 720.0f);
    EXPECT_FLOAT_EQ(view.fraction, 0.5f);
}

TEST_F(KillcamViewTest, AnglesTurnTheShortWay) {
    archive().frames[89].clients[1].angles = {0, 350, 0};
    archive().frames[90].clients[1].angles = {10, 10, 0};
    const MpKillcamView view = mpKillcamView(*world, 0.5f);
    EXPECT_FLOAT_EQ(view.angles[1], 360.0f);
    EXPECT_FLOAT_EQ(view.angles[0], 5.0f);
}

TEST_F(KillcamViewTest, DroppedFrameBeforeShowsTheFrameExactly) {
    archive().frames.erase(archive().frames.begin(), archive().frames.begin() + 90);  // 90.. held
    for (const float fraction : {0.0f, 0.3f, 1.0f}) {
        const MpKillcamView view = mpKillcamView(*world, fraction);
        ASSERT_TRUE(view.active);
        EXPECT_EQ(view.frameNumber, 90);
        EXPECT_EQ(view.eye, (Vec3{90, 0, 60}));
        EXPECT_EQ(view.angles, (Vec3{0, 180, 0}));
    }
}

TEST_F(KillcamViewTest, FireAgeGrowsWithTheFraction) {
    for (size_t i = 86; i < 100; ++i) archive().frames[i].clients[1].fireCount = 1;  // shot at frame 86
    EXPECT_EQ(mpKillcamView(*world, 0.5f).fireAge, 4 * 50 + 25);
    for (size_t i = 0; i < 100; ++i) archive().frames[i].clients[1].fireCount = 0;
    EXPECT_EQ(mpKillcamView(*world, 0.5f).fireAge, -1);
}

TEST_F(KillcamViewTest, InactiveViews) {
    struct Case {
        const char* what;
        void (*change)(Entity& watcher, MpArchive& archive, MpState& mp);
        bool active;
    };
    const Case cases[] = {
        {"watching", [](Entity&, MpArchive&, MpState&) {}, true},
        {"huge archive time reaches the oldest frame",
         [](Entity& w, MpArchive&, MpState&) { w.object->set("archivetime", 1e12f); }, true},
        {"playing", [](Entity& w, MpArchive&, MpState&) { w.object->set("sessionstate", "playing"); }, false},
        {"no archive time", [](Entity& w, MpArchive&, MpState&) { w.object->set("archivetime", int32_t{0}); }, false},
        {"archive time not a number",
         [](Entity& w, MpArchive&, MpState&) { w.object->set("archivetime", "1"); }, false},
        {"archive off", [](Entity&, MpArchive& a, MpState&) { a.enabled = false; }, false},
        {"followed not a player", [](Entity& w, MpArchive&, MpState&) { w.object->set("spectatorclient", int32_t{-1}); },
         false},
        {"followed inactive", [](Entity&, MpArchive& a, MpState&) { a.frames[90].clients[1].active = false; }, false},
        {"no local client", [](Entity&, MpArchive&, MpState& mp) { mp.localClient = -1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.change(*watcher, archive(), *world->mpState);
        EXPECT_EQ(mpKillcamView(*world, 0.5f).active, c.active);
    }
}

TEST_F(KillcamViewTest, ShellShockOfTheWatchedFrameOnTodaysClock) {
    client(0).shellShock = {1, 5, 6};  // the live one
    world->levelTime = 10000;
    ArchivedClient& watched = archive().frames[90].clients[1];
    watched.shock = 2;
    watched.shockStart = 4400;
    watched.shockDuration = 1000;
    struct Case {
        const char* what;
        const char* sessionstate;
        int32_t archivedShock;
        ShellShockState expected;
    };
    const Case cases[] = {
        {"archived shock", "spectator", 2, {2, 4400 + (10000 - 4500), 1000}},
        {"none archived", "spectator", 0, {0, 0, 0}},
        {"not watching", "playing", 2, {1, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        watcher->object->set("sessionstate", c.sessionstate);
        watched.shock = c.archivedShock;
        const ShellShockState s = shellShock(*world);
        EXPECT_EQ(s.shock, c.expected.shock);
        EXPECT_EQ(s.start, c.expected.start);
        EXPECT_EQ(s.duration, c.expected.duration);
    }
}

}  // namespace killcam_replay_test
