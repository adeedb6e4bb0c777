#include "net/client_clock.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace client_clock_test {

using tlm::net::ClientClock;

ClientClock plainClock() {
    ClientClock c;
    c.windowMs = 0;
    return c;
}

// A plain clock at offset 1000 gets a snapshot 50 ms after the previous one whose target
// lies `difference` ms from its offset.
struct PlainCase {
    int32_t difference;
    int32_t interval;
    int32_t offset;
    bool jumped;
};

TEST(ClientClock, PlainStepsHalvesAndJumps) {
    const std::vector<PlainCase> cases = {
        {10, 50, 1001, false},     // behind by less than one interval: 1 ms a snapshot
        {49, 50, 1001, false},
        {0, 50, 1000, false},      // on target
        {150, 50, 1001, false},    // deviation of exactly 100: one step
        {151, 50, 1075, false},    // 101: halved
        {551, 50, 1551, true},     // 501: jump
        {-100, 50, 999, false},
        {-101, 50, 949, false},
        {-501, 50, 499, true},
        {60, 600, 1001, false},    // a 600 ms gap counts as 50 in the target; deviation 60
    };
    for (const PlainCase& k : cases) {
        ClientClock c = plainClock();
        ASSERT_TRUE(c.snapshot(1000, 0, true, 0, false));
        ASSERT_EQ(c.offset, 1000);
        const int32_t serverTime = 1000 + k.interval;
        // target = serverTime - arrival - usable interval - 5
        const int32_t usable = k.interval <= 500 ? k.interval : 50;
        const int64_t arrival = int64_t(serverTime) - usable - 5 - (1000 + k.difference);
        EXPECT_EQ(c.snapshot(serverTime, 1000, false, arrival, false), k.jumped) << k.difference;
        EXPECT_EQ(c.offset, k.offset) << k.difference;
        if (k.jumped) {
            EXPECT_EQ(c.lastTime, serverTime);
        }
    }
}

TEST(ClientClock, PlainExtrapolationLowersTheOffsetOnce) {
    ClientClock c = plainClock();
    c.snapshot(1000, 0, true, 0, false);
    EXPECT_EQ(c.time(0, 1000), 1000);
    EXPECT_TRUE(c.extrapolated);
    c.snapshot(1050, 1000, false, 55 - 10, false);  // tolerated: would step up, but extrapolated
    EXPECT_EQ(c.offset, 998);
    EXPECT_FALSE(c.extrapolated);
}

TEST(ClientClock, PlainTimeNeverGoesBack) {
    ClientClock c = plainClock();
    c.snapshot(1000, 0, true, 0, false);
    EXPECT_EQ(c.time(100, -1), 1100);
    c.snapshot(1050, 1000, false, -5 + 101, false);  // deviation 101 below: halved downward
    EXPECT_LT(c.offset, 1000);
    EXPECT_EQ(c.time(101, -1), 1100);
    EXPECT_EQ(c.time(100000, -1), c.offset + 100000);
}

TEST(ClientClock, PlainWrapsInThirtyTwoBits) {
    ClientClock c = plainClock();
    const int32_t start = std::numeric_limits<int32_t>::max() - 10;
    c.snapshot(start, 0, true, 0, false);
    EXPECT_EQ(c.time(100, -1), std::numeric_limits<int32_t>::min() + 89);
    const int32_t next = int32_t(uint32_t(start) + 50u);
    EXPECT_FALSE(c.snapshot(next, start, false, 50, false));  // 55 ms ahead of target: one step down
    EXPECT_EQ(c.offset, start - 1);
}

TEST(ClientClock, AdjustIsThePlainRule) {
    int32_t offset = 1000;
    bool extrapolated = false;
    int32_t time = 0;
    EXPECT_TRUE(ClientClock::adjust(offset, extrapolated, time, 1050, 1000, -5 - 551));
    EXPECT_EQ(offset, 1551);
    EXPECT_EQ(time, 1050);
}

// Even mode: snapshots every 50 ms of server time, each arriving `late` ms after on time.
struct Feed {
    int32_t serverTime;
    int64_t arrival;
};

ClientClock evenAfter(const std::vector<Feed>& feeds) {
    ClientClock c;
    for (size_t i = 0; i < feeds.size(); ++i) {
        c.snapshot(feeds[i].serverTime, i ? feeds[i - 1].serverTime : 0, i == 0, feeds[i].arrival, false);
    }
    return c;
}

std::vector<Feed> steady(int count, int32_t step = 50) {
    std::vector<Feed> f;
    for (int i = 0; i < count; ++i) f.push_back({1000 + step * i, int64_t(step) * i});
    return f;
}

TEST(ClientClock, EvenResetHoldsAtTheSnapshotTime) {
    ClientClock c;
    EXPECT_TRUE(c.snapshot(1000, 0, true, 0, false));
    EXPECT_DOUBLE_EQ(c.evenOffset, 1000 - 3 - 50);
    EXPECT_EQ(c.time(0, 1000), 1000);
    EXPECT_TRUE(c.extrapolated);
    EXPECT_FALSE(c.snapshot(1050, 1000, false, 50, true));  // unreliable: nothing recorded
    EXPECT_EQ(c.arrivals.size(), 1u);
}

TEST(ClientClock, EvenJitterFromSpikeEpisodes) {
    struct Case {
        std::vector<int> lateAt;  // snapshot indices arriving late
        int32_t late;
        int32_t jitter;
    };
    const std::vector<Case> cases = {
        {{}, 0, 0},
        {{10}, 60, 0},           // one late packet raises nothing
        {{10, 11}, 60, 0},       // one episode
        {{5, 15}, 60, 60},       // two episodes 500 ms apart
        {{5, 15}, 150, 100},     // capped
        {{5, 8}, 60, 0},         // 150 ms apart: one episode
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        std::vector<Feed> feeds = steady(20);
        for (int i : cases[k].lateAt) feeds[size_t(i)].arrival += cases[k].late;
        const ClientClock c = evenAfter(feeds);
        const int32_t expected = cases[k].jitter;
        EXPECT_EQ(c.jitterMs, expected) << k;
        EXPECT_EQ(c.intervalMs, 50) << k;
        EXPECT_DOUBLE_EQ(c.targetOffset, 1000.0 - 50 - expected - 3) << k;
    }
}

TEST(ClientClock, EvenIntervalWithoutPositiveIntervalsIsFifty) {
    ClientClock c;
    c.snapshot(1000, 0, true, 0, false);
    c.snapshot(1600, 1000, false, 600, false);  // a 600 ms gap records interval 0
    EXPECT_EQ(c.arrivals.back().interval, 0);
    EXPECT_EQ(c.intervalMs, 50);
    EXPECT_FALSE(c.snapshot(1700, 1600, false, 700, false));
    EXPECT_EQ(c.intervalMs, 100);
}

TEST(ClientClock, EvenRateChangeSetsTheOffsetAtOnce) {
    std::vector<Feed> feeds = steady(6);
    ClientClock c = evenAfter(feeds);
    EXPECT_EQ(c.snapIntervalMs, 50);
    int32_t t = feeds.back().serverTime;
    int64_t a = feeds.back().arrival;
    for (int i = 1; i <= 3; ++i) {
        const int32_t before = t;
        t += 100;
        a += 100;
        const double marker = c.targetOffset + 0.25;  // the change overwrites it
        c.evenOffset = marker;
        EXPECT_FALSE(c.snapshot(t, before, false, a, false));
        if (i < 3) {
            EXPECT_DOUBLE_EQ(c.evenOffset, marker) << i;
        } else {
            EXPECT_DOUBLE_EQ(c.evenOffset, c.targetOffset);
            EXPECT_EQ(c.snapIntervalMs, 100);
        }
        c.evenOffset = c.targetOffset;
    }
}

TEST(ClientClock, EvenTimeSlewsAtBoundedRates) {
    ClientClock c = evenAfter(steady(5));
    c.time(1000, -1);
    const double start = c.evenOffset;
    c.time(1000, -1);  // same now: dt 0
    EXPECT_DOUBLE_EQ(c.evenOffset, start);
    c.targetOffset = start - 1000;
    c.time(6000, -1);  // 5-second stall counts as 1000 ms: at most 0.1 ms per ms back
    EXPECT_DOUBLE_EQ(c.evenOffset, start - 100);
    c.targetOffset = c.evenOffset + 1000;
    const double before = c.evenOffset;
    c.time(6100, -1);
    EXPECT_DOUBLE_EQ(c.evenOffset, before + 5);  // forward at most 0.05 ms per ms
}

TEST(ClientClock, RestartKeepsSettings) {
    ClientClock c;
    c.spreadMs = 7;
    c.windowMs = 0;
    c.snapshot(5000, 0, true, 0, false);
    c.restart();
    EXPECT_EQ(c.spreadMs, 7);
    EXPECT_EQ(c.windowMs, 0);
    EXPECT_EQ(c.offset, 0);
    EXPECT_EQ(c.lastTime, 0);
    EXPECT_EQ(c.lastUpdate, -1);
}

TEST(ClientClock, EnvironmentChoosesModeAndSpread) {
    EXPECT_EQ(ClientClock::fromEnvironment().windowMs, 1500);
    setenv("TLM_CLOCK_PLAIN", "", 1);
    setenv("TLM_CLOCK_SPREAD", "25", 1);
    const ClientClock c = ClientClock::fromEnvironment();
    unsetenv("TLM_CLOCK_PLAIN");
    unsetenv("TLM_CLOCK_SPREAD");
    EXPECT_EQ(c.windowMs, 0);
    EXPECT_EQ(c.spreadMs, 25);
    EXPECT_EQ(c.marginMs, 3);
}

}  // namespace client_clock_test
