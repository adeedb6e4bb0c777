#include "game/killcam/killcam_replay.hpp"

#include <gtest/gtest.h>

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
