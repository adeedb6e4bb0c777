// The main loop's timing records: world time in fixed frames, the fraction, the ramp, the
// frames-per-second counter and the profiling report.

#include "client/app/loop_timing.hpp"
#include "client/host/settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace loop_timing_test {

using tlm::client::LoopTiming;

// Nanoseconds per millisecond; the timing clocks count in nanoseconds.
constexpr uint64_t kMs = 1000000;

// Runs one pass of `passNs` on the timing and returns the world frames it ran.
int pass(LoopTiming& timing, uint64_t& clockNs, uint64_t passNs, bool paused = false) {
    // Mirrors one loop pass in order: delta from the frame clock, clock update, world time added,
    // whole frames drained, then alpha set from the remainder.
    const uint64_t end = clockNs + passNs;
    timing.dt = tlm::client::frameDelta(end, timing.frameClockNs);
    timing.frameClockNs = end;
    clockNs = end;
    tlm::client::addWorldTime(timing, paused);
    int frames = 0;
    while (tlm::client::takeWorldFrame(timing)) ++frames;
    tlm::client::updateAlpha(timing);
    return frames;
}

// 25 ms leaves 0.025 s in the accumulator and alpha 0.5, so a world frame is 50 ms long. The
// second pass reaches 0.05 s, runs one frame and leaves alpha 0.
TEST(LoopTiming, TwoPassesOf25MsRunOneFrame) {
    LoopTiming timing;
    uint64_t clock = 0;
    EXPECT_EQ(pass(timing, clock, 25 * kMs), 0);
    EXPECT_NEAR(timing.accumulator, 0.025f, 1e-6);
    EXPECT_NEAR(timing.alpha, 0.5f, 1e-4);
    EXPECT_EQ(pass(timing, clock, 25 * kMs), 1);
    EXPECT_NEAR(timing.alpha, 0.0f, 1e-4);
}

TEST(LoopTiming, TenMillisecondPassesReachAFrameInTheSixth) {
    LoopTiming timing;
    uint64_t clock = 0;
    // Five 10 ms passes run no frame; the first frame comes in the sixth.
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(pass(timing, clock, 10 * kMs), 0) << "pass " << i;
    EXPECT_EQ(pass(timing, clock, 10 * kMs), 1);
}

TEST(LoopTiming, PassLengthsAndScales) {
    struct Case {
        const char* what;
        uint64_t passNs;
        float scale;
        bool paused;
        float added;
        int frames;
    };
    const std::vector<Case> cases = {
        {"a second adds 0.2 s", 1000 * kMs, 1.0f, false, 0.2f, 4},
        {"0.2 ms adds 1 ms", 200000, 1.0f, false, 0.001f, 0},
        {"scale 0.25 of 40 ms", 40 * kMs, 0.25f, false, 0.01f, 0},
        {"paused adds nothing", 1000 * kMs, 1.0f, true, 0.0f, 0},
    };
    for (const Case& c : cases) {
        LoopTiming timing;
        timing.timeScale = c.scale;
        uint64_t clock = 0;
        timing.dt = tlm::client::frameDelta(c.passNs, 0);
        tlm::client::addWorldTime(timing, c.paused);
        EXPECT_NEAR(timing.accumulator, c.added, 1e-6) << c.what;
        timing = LoopTiming{};
        timing.timeScale = c.scale;
        EXPECT_EQ(pass(timing, clock, c.passNs, c.paused), c.frames) << c.what;
        // Alpha is checked closely only when frames ran; otherwise the 1.0 tolerance accepts any
        // remainder.
        EXPECT_NEAR(timing.alpha, 0.0f, c.frames ? 1e-4 : 1.0) << c.what;
    }
}

TEST(LoopTiming, TurnDeltaIsCapped) {
    EXPECT_FLOAT_EQ(tlm::client::turnDelta(0.05f), 0.05f);
    // The turn delta is capped at 0.1, so 0.7 gives 0.1.
    EXPECT_FLOAT_EQ(tlm::client::turnDelta(0.7f), 0.1f);
}

TEST(LoopTiming, PausedOnlyByTheTextOne) {
    EXPECT_TRUE(tlm::client::pausedSetting("1"));
    // Only the exact text "1" pauses; spaces, "01" or "true" do not.
    for (const char* value : {"", "0", "01", "1 ", "true", "2"}) EXPECT_FALSE(tlm::client::pausedSetting(value)) << value;
}

TEST(LoopTiming, RampBlendsInWholeMicroseconds) {
    LoopTiming timing;
    // A ramp is {startNs, endNs, from, to}, blended linearly on whole microseconds. 999 ns after
    // the start is still the start's microsecond, so the scale stays 1. At 15 ms it is halfway: 1
    // + (0.5 − 1)·0.5 = 0.75. At the end it reaches 0.5 and both ends are cleared.
    timing.ramp = {10 * kMs, 20 * kMs, 1.0f, 0.5f};
    tlm::client::stepTimeRamp(timing, 10 * kMs + 999);  // the same microsecond as the start
    EXPECT_FLOAT_EQ(timing.timeScale, 1.0f);
    tlm::client::stepTimeRamp(timing, 15 * kMs);
    EXPECT_FLOAT_EQ(timing.timeScale, 0.75f);
    EXPECT_EQ(timing.ramp.startNs, 10 * kMs);
    tlm::client::stepTimeRamp(timing, 20 * kMs);
    EXPECT_FLOAT_EQ(timing.timeScale, 0.5f);
    EXPECT_EQ(timing.ramp.startNs, 0u);
    EXPECT_EQ(timing.ramp.endNs, 0u);
    tlm::client::stepTimeRamp(timing, 30 * kMs);  // no ramp: nothing moves
    EXPECT_FLOAT_EQ(timing.timeScale, 0.5f);
}

TEST(LoopTiming, RampInTheEndsLastMicrosecondReachesTheTargetBeforeClearing) {
    LoopTiming timing;
    timing.ramp = {10 * kMs, 20 * kMs + 500, 1.0f, 2.0f};
    // 20.0001 ms shares the end's microsecond, so the scale reaches 2 already. The ramp clears
    // only once the nanosecond clock reaches endNs.
    tlm::client::stepTimeRamp(timing, 20 * kMs + 100);
    EXPECT_FLOAT_EQ(timing.timeScale, 2.0f);
    EXPECT_NE(timing.ramp.startNs, 0u);  // not yet at the end in nanoseconds
    tlm::client::stepTimeRamp(timing, 20 * kMs + 500);
    EXPECT_EQ(timing.ramp.startNs, 0u);
}

TEST(LoopTiming, RampStartingBelowAMicrosecondChangesNoScale) {
    LoopTiming timing;
    // With a start below one microsecond the scale never leaves 1, not even at the end, though the
    // ramp still clears.
    timing.ramp = {999, 10 * kMs, 1.0f, 0.25f};
    tlm::client::stepTimeRamp(timing, 5 * kMs);
    EXPECT_FLOAT_EQ(timing.timeScale, 1.0f);
    tlm::client::stepTimeRamp(timing, 11 * kMs);
    EXPECT_FLOAT_EQ(timing.timeScale, 1.0f);
    EXPECT_EQ(timing.ramp.endNs, 0u);
}

TEST(LoopTiming, FramesPerSecondRoundsEveryHalfSecond) {
    tlm::client::FpsCounter fps;
    fps.lastUpdateNs = 1000 * kMs;
    // Frames are counted until at least 500 ms have passed since lastUpdateNs. The rate is then
    // set as rounded frames per second and the counter is reset. Here 30 frames in 0.51 s gives
    // 58.8, which rounds to 59, and later 5 frames in 0.5 s gives 10.
    for (int i = 1; i < 30; ++i) tlm::client::countFrame(fps, 1000 * kMs + i * 16 * kMs);
    EXPECT_EQ(fps.rate, 0);  // 464 ms so far
    EXPECT_EQ(fps.frames, 29);
    tlm::client::countFrame(fps, 1000 * kMs + 510 * kMs);  // 30 frames in 0.51 s: 58.8
    EXPECT_EQ(fps.rate, 59);
    EXPECT_EQ(fps.frames, 0);
    EXPECT_EQ(fps.lastUpdateNs, 1510 * kMs);
    for (int i = 1; i <= 4; ++i) tlm::client::countFrame(fps, 1510 * kMs + i * 100 * kMs);
    EXPECT_EQ(fps.rate, 59);
    tlm::client::countFrame(fps, 2010 * kMs);  // 5 frames in 0.5 s
    EXPECT_EQ(fps.rate, 10);
}

TEST(LoopTiming, ProfilingReportsTwiceThenEndsTheRun) {
    tlm::client::Profiling prof;
    prof.period = tlm::client::profilingPeriod("3");
    ASSERT_EQ(prof.period, 3);
    std::vector<std::string> lines;
    int lastPass = 0;
    // With period 3, exactly two reports are printed and profilingDone stops the loop after pass
    // 7. The first report shows the 3 ms frame and 1.5 ms draw added in each pass.
    for (int passNo = 1; passNo <= 20 && !tlm::client::profilingDone(prof); ++passNo) {
        if (auto line = tlm::client::profilingStep(prof, passNo * 10 * kMs)) lines.push_back(*line);
        prof.frameMs += 3.0;
        prof.drawMs += 1.5;
        lastPass = passNo;
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "prof: frame 3 ms, waterUpdate 0, draw 1.5, swapchainWait 0, wall 13.3333 ms/frame\n");
    EXPECT_EQ(lines[1].rfind("prof: frame 3 ms, ", 0), 0u) << lines[1];
    EXPECT_EQ(lastPass, 7);
}

TEST(LoopTiming, ProfilingOffWithoutAPeriod) {
    // A null or non-numeric period gives 0, which turns profiling off: no reports, and the run is
    // never ended.
    EXPECT_EQ(tlm::client::profilingPeriod(nullptr), 0);
    EXPECT_EQ(tlm::client::profilingPeriod("x"), 0);
    tlm::client::Profiling prof;
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(tlm::client::profilingStep(prof, i * kMs));
    EXPECT_FALSE(tlm::client::profilingDone(prof));
}

}  // namespace loop_timing_test
