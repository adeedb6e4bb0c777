/*
 * Tests a time-ordered track of positions that sample() reads back some delay in the past. add()
 * takes only strictly later times and keeps about 400 ms plus one older point; sample() leaves its
 * output untouched and returns false on an empty track, otherwise it writes a position, updates
 * the delay and appends to a lags history whose entries leave after 3000 ms. restart() clears
 * points, lags, delay and remainder, and time comparisons must hold across the 32-bit wrap.
 */
#include "netgame/even_track.hpp"

#include <gtest/gtest.h>

#include <climits>

using tlm::netgame::EvenTrack;
using Pos = std::array<float, 3>;

namespace even_track_test {

std::vector<int32_t> timesOf(const EvenTrack& t) {
    std::vector<int32_t> times;
    for (const auto& p : t.points) times.push_back(p.time);
    return times;
}

Pos at(float x) { return {x, 2 * x, -x}; }

// Adds in unsigned arithmetic so the sum wraps modulo 2^32 instead of overflowing a signed int;
// for example, INT_MAX - 300 plus 600 lands at INT_MIN + 299.
int32_t wrapped(int32_t base, int32_t offset) {
    return static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(offset));
}

}  // namespace even_track_test

using namespace even_track_test;

TEST(EvenTrack, AddsOnlyLaterTimes) {
    EvenTrack t;
    t.add(100, at(1));
    t.add(100, at(2));
    t.add(90, at(3));
    EXPECT_EQ(timesOf(t), std::vector<int32_t>{100});
    EXPECT_EQ(t.points.front().position, at(1));
}

TEST(EvenTrack, KeepsFourHundredMillisecondsAndOneOlderPoint) {
    EvenTrack t;
    for (int32_t time = 0; time <= 1000; time += 100) t.add(time, at(float(time)));
    // The newest point is 1000, so 600 to 1000 lie within 400 ms, 500 is the one older point kept,
    // and 0 to 400 are dropped.
    EXPECT_EQ(timesOf(t), (std::vector<int32_t>{500, 600, 700, 800, 900, 1000}));
}

TEST(EvenTrack, EmptyTrackLeavesTheOutput) {
    EvenTrack t;
    Pos out = at(7);
    EXPECT_FALSE(t.sample(1000, out));
    EXPECT_EQ(out, at(7));
}

TEST(EvenTrack, FirstSampleOfOnePoint) {
    EvenTrack t;
    t.add(1000, at(5));
    Pos out{};
    ASSERT_TRUE(t.sample(1000, out));
    EXPECT_EQ(out, at(5));
    EXPECT_EQ(t.delay, 0);
}

TEST(EvenTrack, OnTimePointsShowThirtyFiveMillisecondsAgoAcrossTheWrap) {
    for (const int32_t base : {0, INT_MAX - 300, INT_MIN, -1000}) {
        SCOPED_TRACE(base);
        EvenTrack t;
        Pos out{};
        for (int32_t offset = 0; offset <= 600; offset += 50) {
            t.add(wrapped(base, offset), at(float(offset)));
            ASSERT_TRUE(t.sample(wrapped(base, offset), out));
        }
        // With a point every 50 ms, each sampled at its own time, the delay settles at 35, so the
        // last sample at offset 600 reads x = 565 and y = 2 * 565 = 1130.
        EXPECT_EQ(t.delay, 35);
        EXPECT_FLOAT_EQ(out[0], 565.0f);
        EXPECT_FLOAT_EQ(out[1], 1130.0f);
    }
}

TEST(EvenTrack, SpikeDelayFallsOneMillisecondPerSample) {
    EvenTrack t;
    Pos out{};
    t.add(1000, at(0));
    t.sample(1200, out);  // the only point is 200 ms old
    EXPECT_EQ(t.delay, 200);
    for (int i = 1; i <= 10; ++i) {
        const int32_t time = 1200 + 50 * i;
        t.add(time, at(float(time)));
        t.sample(time, out);
        // The delay starts at 200 from the stale lone point and each later sample lowers it by
        // exactly 1 ms, so after ten samples it is 190 and the output at 1700 is 1700 - 190.
        EXPECT_EQ(t.delay, 200 - i);
    }
    EXPECT_FLOAT_EQ(out[0], 1700.0f - 190.0f);
}

TEST(EvenTrack, SamplingOneTimeTwice) {
    EvenTrack t;
    Pos first{}, second{};
    for (int32_t time = 0; time <= 200; time += 50) t.add(time, at(float(time)));
    t.sample(200, first);
    t.sample(150, second);  // an older time keeps the delay too
    const size_t lags = t.lags.size();
    t.sample(200, second);
    EXPECT_EQ(first, second);
    // Sampling a time again yields the same position and adds no lag entry.
    EXPECT_EQ(t.lags.size(), lags);
}

TEST(EvenTrack, OldLagsLeaveAfterThreeSeconds) {
    EvenTrack t;
    Pos out{};
    t.add(0, at(0));
    t.sample(0, out);
    t.sample(2999, out);
    EXPECT_EQ(t.lags.size(), 2u);
    t.sample(3000, out);
    // At 3000 the entry from 0 has aged out and the new sample takes its place, so the count stays
    // at two.
    EXPECT_EQ(t.lags.size(), 2u);  // the one at 0 is 3000 ms old
    EXPECT_EQ(t.lags.front().time, 2999);

    t.restart();
    EXPECT_TRUE(t.points.empty() && t.lags.empty());
    EXPECT_EQ(t.delay, 0);
    EXPECT_EQ(t.remainder, 0);
}
