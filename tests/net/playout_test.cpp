/*
 * Tests for the delay window and the command playout built on it. DelayWindow keeps (time, lead)
 * samples and forgets those older than windowMs. Its stats report three things: the largest drop
 * below a recent maximum, whether separate spikes recur, and the maximum over a recent span.
 * CommandPlayout reads those stats on each due(now) call to ramp a hold up or down. It then
 * releases queued commands once their server time plus the hold is reached on the client clock
 * that the window's leads give. Tests fill windows and queues directly through public fields,
 * bypassing add.
 */
#include "net/playout.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

using tlm::net::CommandPlayout;
using tlm::net::DelayStats;
using tlm::net::DelayWindow;
using tlm::net::UserCmd;

namespace playout_test {

// One window sample: arrival time in ms and that packet's lead.
struct Sample {
    int64_t time;
    int32_t value;
};

// Copies samples straight into the window without add, so none is forgotten however old; the case
// alone decides what stats sees.
DelayWindow windowOf(const std::vector<Sample>& samples) {
    DelayWindow w;
    for (const Sample& s : samples) w.samples.push_back({s.time, s.value});
    return w;
}

// Packets every 8 ms over [from, to) with lead 0, except the listed late ones.
std::vector<Sample> steady(int64_t from, int64_t to, const std::vector<Sample>& late = {}) {
    // A late packet matches only at an exact multiple of 8 from `from`; a listed time off that
    // grid, say 402 with from 0, is ignored. Every spike time used below (304, 400, 552, 600, 704,
    // 752, 800) sits on the grid.
    std::vector<Sample> out;
    for (int64_t t = from; t < to; t += 8) {
        int32_t value = 0;
        for (const Sample& l : late) {
            if (l.time == t) value = l.value;
        }
        out.push_back({t, value});
    }
    return out;
}

// Server times in release order, so expectations compare whole sequences.
std::vector<int32_t> timesOf(const std::vector<UserCmd>& commands) {
    std::vector<int32_t> out;
    for (const UserCmd& c : commands) out.push_back(c.serverTime);
    return out;
}

// Pushes onto the queue directly with only serverTime set, bypassing any queueing method.
void queueTimes(CommandPlayout& p, const std::vector<int32_t>& times) {
    for (int32_t t : times) {
        UserCmd c;
        c.serverTime = t;
        p.queue.push_back(c);
    }
}

}  // namespace playout_test

using namespace playout_test;

// The default window keeps samples up to 1500 ms old inclusive: adding at 1501 drops the sample at
// 0 and leaves three.
TEST(DelayWindow, AddForgetsSamplesOlderThanTheWindow) {
    DelayWindow w;
    w.add(0, 1);
    w.add(1000, 2);
    w.add(1500, 3);  // 0 is exactly 1500 old: kept
    EXPECT_EQ(w.samples.size(), 3u);
    w.add(1501, 4);
    ASSERT_EQ(w.samples.size(), 3u);
    EXPECT_EQ(w.samples.front().time, 1000);
    EXPECT_EQ(w.samples.back().value, 4);
}

TEST(DelayWindow, StatsCountSpikesBelowTheRecentMaximum) {
    struct Case {
        std::string name;
        std::vector<Sample> samples;
        int64_t now;
        DelayStats stats;
    };
    // A steady packet has lead 0 and a late one -70, so its drop below the maximum 0 is 70. Only a
    // drop above 40 is a spike. Spikes 152 ms apart merge into one, while 200 or 304 apart count
    // separately, and valid needs two separate spikes.
    const Case cases[] = {
        {"none", {}, 100, {false, 0, 0}},
        {"even", steady(0, 1500), 1500, {false, 0, 0}},
        {"one late packet", steady(0, 1500, {{800, -70}}), 1500, {false, 70, 0}},
        {"two 300 apart", steady(0, 1500, {{400, -70}, {704, -70}}), 1500, {true, 70, 0}},
        {"two 150 apart are one", steady(0, 1500, {{400, -70}, {552, -70}}), 1500, {false, 70, 0}},
        {"a chain 150 apart is one", steady(0, 1500, {{400, -70}, {552, -70}, {704, -70}}), 1500, {false, 70, 0}},
        {"200 after the chain's last", steady(0, 1500, {{400, -70}, {552, -70}, {752, -70}}), 1500, {true, 70, 0}},
        {"a drop of 40 is no spike", steady(0, 1500, {{400, -40}, {800, -40}}), 1500, {false, 40, 0}},
        {"41 is", steady(0, 1500, {{400, -41}, {800, -41}}), 1500, {true, 41, 0}},
        // Only the last 500 ms make the maximum.
        {"old high sample", {{0, 100}, {500, 0}, {600, 20}}, 600, {false, 0, 20}},
        {"recent high sample", {{0, 100}, {499, 0}, {600, 20}}, 600, {false, 100, 20}},
        {"two below it", {{0, 100}, {100, 0}, {499, 10}}, 600, {true, 100, 10}},
        {"recent maximum kept to the last", {{0, 100}}, 5000, {false, 0, 100}},
        {"extreme leads", {{0, std::numeric_limits<int32_t>::max()}, {1, std::numeric_limits<int32_t>::min()}}, 1,
         {false, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()}},
    };
    // The maximum a drop is measured against covers under 500 ms: a high sample 500 ms earlier is
    // ignored, one 499 ms earlier gives a drop of 100. recentMax also excludes a sample exactly
    // 500 ms before now, but with no sample in the span the latest value is reported. A drop from
    // INT32_MAX to INT32_MIN reports INT32_MAX.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DelayStats s = windowOf(c.samples).stats(c.now, 500);
        EXPECT_EQ(s.valid, c.stats.valid);
        EXPECT_EQ(s.maxDrop, c.stats.maxDrop);
        EXPECT_EQ(s.recentMax, c.stats.recentMax);
    }
    // windowMs 0 makes stats invalid even for samples that would otherwise give two spikes.
    DelayWindow off = windowOf(steady(0, 1500, {{400, -70}, {704, -70}}));
    off.windowMs = 0;
    EXPECT_FALSE(off.stats(1500, 500).valid);
}

// A window asked again and again while samples come and go answers as a fresh window
// holding the same samples does. Values repeat often, so a changed window can look like
// the one before at both ends.
TEST(DelayWindow, RepeatedStatsFollowEveryChange) {
    // The fixed seed makes the 3000-step walk repeatable. Time advances 0 to 2 ms, so many samples
    // share a time, and leads are only 0, 50 or 100.
    std::mt19937 rng(7);
    DelayWindow w;
    w.windowMs = 60;
    int64_t now = 0;
    for (int step = 0; step < 3000; ++step) {
        const int action = int(rng() % 4);
        if (action == 0) now += int64_t(rng() % 3);
        if (action <= 1) w.add(now, int32_t(rng() % 3) * 50);
        if (action == 2) w.forget(now + int64_t(rng() % 10));
        if (action == 3 && rng() % 50 == 0) w.clear();
        // The recent span flips between 20 and 35 every 500 steps, so a window that answered for
        // one span is then asked with the other.
        const int32_t recentMs = (step / 500) % 2 == 0 ? 20 : 35;
        // The reference gets the samples as they stand, without add, so it sees only what w still
        // holds.
        DelayWindow fresh;
        fresh.windowMs = w.windowMs;
        for (const auto& s : w.samples) fresh.samples.push_back(s);
        // Each state is also asked 15 and 40 ms later, when samples leave the 60 ms window or the
        // recent span without any change to w.
        for (int64_t later : {int64_t(0), int64_t(15), int64_t(40)}) {
            const DelayStats got = w.stats(now + later, recentMs);
            const DelayStats want = fresh.stats(now + later, recentMs);
            ASSERT_EQ(got.valid, want.valid) << "step " << step;
            ASSERT_EQ(got.maxDrop, want.maxDrop) << "step " << step;
            ASSERT_EQ(got.recentMax, want.recentMax) << "step " << step;
        }
    }
}

// With lead 0 the client clock is wall time and there is no spike, so the hold stays 0. A command
// is released once its server time is at most now, and 1001 waits one call.
TEST(CommandPlayout, EvenArrivalsPassStraightThrough) {
    CommandPlayout p;
    p.window = windowOf(steady(0, 1000));
    p.baseTime = 0;
    queueTimes(p, {980, 992, 1000, 1001});
    EXPECT_EQ(timesOf(p.due(1000)), (std::vector<int32_t>{980, 992, 1000}));
    EXPECT_EQ(p.hold, 0);
    EXPECT_FALSE(p.jitterValid);
    EXPECT_EQ(timesOf(p.due(1001)), (std::vector<int32_t>{1001}));
}

TEST(CommandPlayout, ConfirmedJitterRampsTheHoldUpAndDown) {
    CommandPlayout p;
    p.baseTime = 0;
    // Spikes at 304 and 600 are 296 ms apart, so jitter is valid with a drop of 70, the level the
    // hold climbs toward.
    p.window = windowOf(steady(0, 1000, {{304, -70}, {600, -70}}));
    struct Step {
        int64_t now;
        int32_t hold;
    };
    // 1 ms of hold per 2 ms of drain time, the odd ms carried; elapsed counts at most 200.
    for (const Step& s : std::vector<Step>{{1000, 0}, {1010, 5}, {1013, 6}, {1014, 7}, {1015, 7}, {1300, 70}, {1310, 70}}) {
        // The first call gives 0. Then 10 ms gives 5; 3 ms gives 1 with 1 carried (6); 1 ms plus
        // the carry gives 7; a lone 1 ms is carried (7). The 285 ms to 1300 count as 200, worth
        // 100, but the hold stops at the drop of 70.
        EXPECT_EQ(p.due(s.now).size(), 0u);
        EXPECT_EQ(p.hold, s.hold) << s.now;
        EXPECT_TRUE(p.jitterValid);
    }
    // A command is held `hold` ms past its punctual time.
    queueTimes(p, {1230, 1240, 1241});
    // Release needs server time plus the hold of 70 to reach now: 1240 + 70 = 1310 goes, 1241
    // waits.
    EXPECT_EQ(timesOf(p.due(1310)), (std::vector<int32_t>{1230, 1240}));

    // The spikes leave the window: 1 ms less per 10 ms.
    p.window = windowOf(steady(1000, 1320));
    // Down: 10 ms gives 69, 5 ms is carried, 5 more complete 10 for 68, and the 200 ms to 1530
    // give 20 for 48.
    for (const Step& s : std::vector<Step>{{1320, 69}, {1325, 69}, {1330, 68}, {1530, 48}}) {
        p.due(s.now);
        EXPECT_EQ(p.hold, s.hold) << s.now;
        EXPECT_FALSE(p.jitterValid);
    }
}

TEST(CommandPlayout, HoldNeverExceedsItsCap) {
    CommandPlayout p;
    p.baseTime = 0;
    p.window = windowOf(steady(0, 1000, {{304, -150}, {600, -150}}));
    // Spikes of 150 exceed the default spikeCapMs of 100. The 200 ms of ramp from 1000 reach
    // exactly 100 at 1200, and the hold stays there.
    p.due(1000);
    for (int64_t t = 1200; t <= 1400; t += 100) {
        p.due(t);
        EXPECT_EQ(p.hold, 100) << t;
    }
}

TEST(CommandPlayout, SilenceReleasesEverythingAndDropsTheHold) {
    CommandPlayout p;
    p.baseTime = 0;
    p.window = windowOf(steady(0, 1000, {{304, -70}, {600, -70}}));
    // A built hold with odd carries, so silence can be seen to reset every part of it.
    p.hold = 60;
    p.jitterValid = true;
    p.upCarry = 1;
    p.downCarry = 7;
    queueTimes(p, {5000, 6000});
    EXPECT_EQ(timesOf(p.due(2492)).size(), 0u);  // the last sample (992) is still in the window
    // One ms later the window holds no sample. The whole queue goes out at once, far-future times
    // included, and the ramp state returns to zero.
    EXPECT_EQ(timesOf(p.due(2493)), (std::vector<int32_t>{5000, 6000}));
    EXPECT_EQ(p.hold, 0);
    EXPECT_FALSE(p.jitterValid);
    EXPECT_EQ(p.upCarry, 0);
    EXPECT_EQ(p.downCarry, 0);
}

TEST(CommandPlayout, AFullQueueReleasesItsOldest) {
    CommandPlayout p;
    p.baseTime = 0;
    p.window = windowOf(steady(0, 1000));
    std::vector<int32_t> future;
    for (int32_t i = 0; i < 65; ++i) future.push_back(5000 + i);
    queueTimes(p, future);
    // 65 queued commands exceed the bound of 64, so due releases the oldest at once though its
    // time is 4000 ms away; at 64 nothing more leaves.
    EXPECT_EQ(timesOf(p.due(1000)), (std::vector<int32_t>{5000}));
    EXPECT_EQ(p.due(1001).size(), 0u);
    EXPECT_EQ(p.queue.size(), 64u);
}

TEST(CommandPlayout, ReleaseFollowsServerTimesAcrossTheirWrap) {
    CommandPlayout p;
    p.baseTime = 0;
    const int32_t lead = std::numeric_limits<int32_t>::max() - 990;  // client time = wall + lead
    p.window = windowOf({{990, lead}, {1000, lead}});
    const int32_t beforeWrap = std::numeric_limits<int32_t>::max() - 5;
    const int32_t afterWrap = std::numeric_limits<int32_t>::min() + 20;
    // Release order follows the wrap: max - 5 counts as earlier than min + 20, so both are
    // released while min + 40 still waits.
    queueTimes(p, {beforeWrap, afterWrap, std::numeric_limits<int32_t>::min() + 40});
    // At wall time 1030 the client's time has wrapped to min + 30.
    EXPECT_EQ(timesOf(p.due(1030)), (std::vector<int32_t>{beforeWrap, afterWrap}));
}

TEST(CommandPlayout, FlushAndClear) {
    CommandPlayout p;
    queueTimes(p, {3, 1, 2});
    p.hold = 9;
    // flush returns the queue in queued order, unsorted, and leaves the hold as it was.
    EXPECT_EQ(timesOf(p.flush()), (std::vector<int32_t>{3, 1, 2}));
    EXPECT_TRUE(p.queue.empty());
    EXPECT_EQ(p.hold, 9);
    p.window.add(5, 5);
    p.spikeCapMs = 7;
    p.baseTime = 4;
    p.lastDue = 6;
    queueTimes(p, {1});
    // clear also restores the cap to 100 and sets baseTime and lastDue to -1.
    p.clear();
    EXPECT_TRUE(p.window.samples.empty());
    EXPECT_TRUE(p.queue.empty());
    EXPECT_EQ(p.spikeCapMs, 100);
    EXPECT_EQ(p.hold, 0);
    EXPECT_EQ(p.baseTime, -1);
    EXPECT_EQ(p.lastDue, -1);
}
