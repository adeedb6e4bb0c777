/*
 * Checks MoveRecorder, which keeps at most a capped number of the newest RecordedMove entries and
 * writes them to a binary replay file. The file is a 4-byte count, then 800 bytes per move, then
 * 68 bytes per clip. The first test reads the file back with an outside Python script to check
 * that each field lands at its offset.
 */
#include "game/move/mantle.hpp"
#include "game/move/move_recorder.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace tlm::game;
using tlm::test::readFile;
using tlm::test::TempDir;

namespace {

// The Python struct reader's account of a replay file.
std::string readReplay(const std::filesystem::path& path) {
    // Runs the reader script with the system python3 and returns its stdout. A non-zero exit fails
    // the test and reports both streams.
    const auto r = tlm::test::runChild(
        {"/usr/bin/python3", std::string(TLM_SOURCE_DIR) + "/tests/game/move/replay_reader.py", path.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return r.out;
}

// Fills fields across before, after, input and params with distinct non-zero values, so a field
// written at the wrong offset shows in the script's output.
RecordedMove sampleMove(int64_t time) {
    RecordedMove m;
    m.before.origin = {1.5f, -2, 3};
    m.before.commandTime = time;
    m.before.forcedStance = -1;
    m.before.events[0] = 7;
    m.before.events[3] = 143;
    m.before.aimSpread = 12.5f;
    m.before.smoothedVelocity[0] = 4;
    m.before.smoothedVelocity[1] = -8;
    m.after = m.before;
    m.after.pmType = PmType::Ufo;
    m.after.commandTime = time + 50;
    m.after.stance = Stance::Prone;
    m.after.leanFraction = -0.25f;
    m.input.forward = 1;
    m.input.right = -0.5f;
    m.input.jump = true;
    m.input.stanceRequest = Stance::Crouching;
    m.input.yaw = 270;
    m.input.breathButton = true;
    m.seconds = 0.05f;
    m.params = multiplayerMoveParams();
    m.params.hipSpreadStandMin = 3.5f;
    return m;
}

int64_t fileSize(const std::filesystem::path& path) { return int64_t(std::filesystem::file_size(path)); }

}  // namespace

TEST(MoveRecorder, PythonReadsEveryRecordAtItsOffset) {
    MantleAnims anims;
    MoveRecorder recorder(1200);
    RecordedMove first = sampleMove(100);
    first.params.mantleAnims = &anims;
    recorder.add(std::move(first));
    RecordedMove second = sampleMove(150);
    // The second move gets two clips: one with characterClip, an origin and a size, and one with a
    // model index and collmapClip.
    EntityClip box;
    box.entity = 12;
    box.owner = -1;
    box.origin = {10, 20, 30};
    box.maxs = {16, 16, 72};
    box.contents = 0x2000000;
    box.characterClip = true;
    EntityClip model;
    model.entity = 40;
    model.owner = 3;
    model.model = 2;
    model.contents = 1;
    model.collmapClip = true;
    second.clips = {box, model};
    recorder.add(std::move(second));

    TempDir dir;
    ASSERT_TRUE(recorder.write((dir / "pmove_replay.bin").string()));
    // The count, two moves and the second move's two clips.
    EXPECT_EQ(fileSize(dir / "pmove_replay.bin"), 4 + 800 + 800 + 2 * 68);

    std::string expected = "count 2\n";
    for (int i = 0; i < 2; ++i) {
        const std::string n = "move " + std::to_string(i) + " ";
        const std::string t = i == 0 ? "100" : "150";
        // after.commandTime is 50 ms past before.commandTime.
        const std::string t2 = i == 0 ? "150" : "200";
        expected += n + "before 0 1.5 -2 3 time " + t + " forced -1 events 7 0 0 143 spread 12.5 smoothed 4 -8\n";
        expected += n + "after 3 1.5 -2 3 time " + t2 + " stance 2 lean -0.25\n";
        expected += n + "input 1 -0.5 jump 1 stance 1 yaw 270 breath 1\n";
        expected += n + "seconds 0.05\n";
        // The mantle animations' address is never written.
        expected += n + "params speed 190 mask 0x281c011 maxs 15 15 70 mantle 0 spread 3.5 breath 4.5 1 0 4.5 " +
                    "spectator 400 scale 2\n";
        expected += n + "clips " + std::to_string(i == 0 ? 0 : 2) + "\n";
    }
    // Clip lines come after all move lines, in the order the clips were given.
    expected += "move 1 clip 0 12 -1 0 10 20 30 16 16 72 0x2000000 1 0\n";
    expected += "move 1 clip 1 40 3 2 0 0 0 0 0 0 0x1 0 1\n";
    EXPECT_EQ(readReplay(dir / "pmove_replay.bin"), expected);
}

TEST(MoveRecorder, KeepsTheNewestMovesUpToTheCap) {
    struct Case {
        size_t cap;
        int adds;
        int kept;
        int64_t firstTime;
    };
    // Fields are cap, adds, kept and first commandTime. 1201 adds into a cap of 1200 drop move 1,
    // and a cap of 1 keeps only move 5. A cap of 0 keeps nothing.
    const Case cases[] = {{1200, 1201, 1200, 2}, {3, 2, 2, 1}, {1, 5, 1, 5}, {0, 4, 0, 0}};
    for (const Case& c : cases) {
        MoveRecorder recorder(c.cap);
        for (int i = 1; i <= c.adds; ++i) {
            RecordedMove m;
            m.before.commandTime = i;
            // 0, 1 or 2 clips per move, so the file size also checks the per-clip bytes.
            m.clips.resize(size_t(i % 3));
            recorder.add(std::move(m));
        }
        ASSERT_EQ(recorder.moves().size(), size_t(c.kept)) << c.cap;
        TempDir dir;
        ASSERT_TRUE(recorder.write((dir / "r.bin").string()));
        const std::string bytes = readFile(dir / "r.bin");
        int64_t clips = 0;
        for (const RecordedMove& m : recorder.moves()) clips += int64_t(m.clips.size());
        EXPECT_EQ(int64_t(bytes.size()), 4 + 800 * c.kept + 68 * clips) << c.cap;
        // The count is stored little-endian at the start of the file.
        EXPECT_EQ(uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8, c.kept) << c.cap;
        if (c.kept > 0) {
            EXPECT_EQ(recorder.moves().front().before.commandTime, c.firstTime) << c.cap;
            EXPECT_EQ(uint8_t(bytes[4 + 72]), c.firstTime) << c.cap;  // commandTime of the first move
        }
    }
}

TEST(MoveRecorder, EmptyRecorderWritesOnlyTheCount) {
    TempDir dir;
    const MoveRecorder recorder(1200);
    ASSERT_TRUE(recorder.write((dir / "empty.bin").string()));
    // Four zero bytes: a count of 0 and nothing after it.
    EXPECT_EQ(readFile(dir / "empty.bin"), std::string(4, '\0'));
    EXPECT_EQ(readReplay(dir / "empty.bin"), "count 0\n");
}

TEST(MoveRecorder, UnopenablePathFailsAndWritesNothing) {
    TempDir dir;
    MoveRecorder recorder(10);
    recorder.add(RecordedMove{});
    // The missing parent folder is not created.
    EXPECT_FALSE(recorder.write((dir / "missing" / "r.bin").string()));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_FALSE(recorder.write(dir.path().string()));  // a folder
}
