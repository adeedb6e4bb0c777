/*
 * Tests ConnWatch, which turns client connection samples into a summary line for each window of at
 * least ten seconds, and ServerWatch, which sums up server frame lateness and per-client lag over
 * windows of the same length. A ConnWatch window opens at the priming sample, which serves only as
 * the base for differences, and the sample that closes a window becomes the base of the next.
 * sample() builds samples with ping -1, which the summary prints as "?".
 */
#include "log/watchers_net.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tlm::log::ConnSample;
using tlm::log::ConnWatch;
using tlm::log::ServerWatch;

namespace {

// A sample with the watch clock time at which it is fed.
struct Step {
    ConnSample sample;
    int64_t nowMs;
};

// Runs every step in order and joins all the returned lines.
std::vector<std::string> feed(ConnWatch& watch, const std::vector<Step>& steps) {
    std::vector<std::string> lines;
    for (const Step& s : steps)
        for (std::string& line : watch.update(s.sample, s.nowMs)) lines.push_back(std::move(line));
    return lines;
}

// Ping -1 is the default, so only tests that set a ping see a number in the summary.
ConnSample sample(int32_t snapshots, int32_t serverTime, int64_t receivedMs, int32_t clockDelta = 0) {
    ConnSample s;
    s.snapshots = snapshots;
    s.serverTime = serverTime;
    s.receivedMs = receivedMs;
    s.clockDelta = clockDelta;
    s.ping = -1;
    return s;
}

}  // namespace

// From a to c the window is 11000 − 1000 = 10000 ms with 300 − 100 = 200 snapshots, so 20.0/s;
// dropped is 7 − 4 = 3; both b and c bring a new server time more than 50 ms after the previous
// arrival, so late is 2; only b extrapolates, out of the 2 counted samples; ping is c's value.
TEST(ConnWatch, OpeningSampleIsNotCountedAndClosingSampleOpensTheNextWindow) {
    ConnWatch watch;
    ConnSample a = sample(100, 5000, 1000, 20);
    a.dropped = 4;
    ConnSample b = sample(150, 7500, 3500, 25);
    b.extrapolating = true;
    ConnSample c = sample(300, 15000, 11000, 15);
    c.dropped = 7;
    c.ping = 48;
    EXPECT_TRUE(watch.update(a, 1000).empty());
    EXPECT_TRUE(watch.update(b, 6000).empty());
    EXPECT_EQ(watch.update(c, 11000), (std::vector<std::string>{
        "client snapshots 200 (20.0/s), late 2, dropped 3, ping 48, clock delta 15..25, resets 0, "
        "extrapolated frames 1/2"}));

    // The closing sample is the new base: 30 more snapshots over 12.5 s.
    ConnSample d = sample(330, 16000, 12000, 15);
    // Between c and d, dropped stays 7, so it reports 0; d arrives 1000 ms after c with a new
    // server time, so late is 1; feeding d twice adds a second counted sample but no second late
    // snapshot.
    d.dropped = 7;
    EXPECT_TRUE(watch.update(d, 20999).empty());
    EXPECT_EQ(watch.update(d, 23500), (std::vector<std::string>{
        "client snapshots 30 (2.4/s), late 1, dropped 0, ping ?, clock delta 15..15, resets 0, "
        "extrapolated frames 0/2"}));
}

// After primed is cleared, the sample at 9000 becomes a new base, so the window closes at 19000
// and not at 18999, with 70 − 50 = 20 snapshots over 10 s; arrival 400 follows 300 by 100 ms,
// which makes one late snapshot.
TEST(ConnWatch, ClearingPrimedOpensAFreshWindow) {
    ConnWatch watch;
    watch.update(sample(10, 100, 100), 0);
    watch.update(sample(20, 200, 200), 5000);
    watch.primed = false;
    EXPECT_TRUE(watch.update(sample(50, 300, 300), 9000).empty());
    EXPECT_TRUE(watch.update(sample(60, 400, 400), 18999).empty());
    EXPECT_EQ(watch.update(sample(70, 400, 400), 19000), (std::vector<std::string>{
        "client snapshots 20 (2.0/s), late 1, dropped 0, ping ?, clock delta 0..0, resets 0, "
        "extrapolated frames 0/2"}));
}

// A new server time that arrives more than 50 ms after the last arrival is late; a last arrival at
// or below 0 counts as none; a repeated server time is skipped and leaves lastArrivalMs unchanged.
TEST(ConnWatch, LateSnapshots) {
    struct Case {
        int64_t firstArrival;
        int32_t secondServerTime;
        int64_t secondArrival;
        int expectedLate;
    };
    const Case cases[] = {
        {1000, 150, 1051, 1},  // 51 ms apart
        {1000, 150, 1050, 0},  // 50 ms apart
        {0, 150, 5000, 0},     // nothing arrived before priming
        {-5, 150, 5000, 0},
        {1000, 100, 9000, 0},  // same snapshot again
    };
    for (const Case& c : cases) {
        ConnWatch watch;
        watch.update(sample(0, 100, c.firstArrival), 0);
        watch.update(sample(0, c.secondServerTime, c.secondArrival), 100);
        EXPECT_EQ(watch.lateSnapshots, c.expectedLate) << c.firstArrival << " -> " << c.secondArrival;
        EXPECT_EQ(watch.lastArrivalMs, c.secondServerTime == 100 ? c.firstArrival : c.secondArrival);
    }
}

// A reset is a change of more than 100 between consecutive clock deltas in either direction: 20 to
// 121 counts but 20 to 120 does not, and slow drift of 90 per step never counts. The range
// includes the priming sample, and the jump across the full int32 range is still counted once,
// without overflow.
TEST(ConnWatch, ClockJumpsAndDeltaRange) {
    struct Case {
        std::vector<int32_t> deltas;
        int expectedResets;
        const char* expectedRange;
    };
    const Case cases[] = {
        {{20, 121}, 1, "20..121"},
        {{20, 120}, 0, "20..120"},
        {{20, -81}, 1, "-81..20"},
        {{20, -80}, 0, "-80..20"},
        {{0, 90, 180, 270}, 0, "0..270"},  // drift in small steps
        {{0, 300, 0}, 2, "0..300"},
        {{-2147483647 - 1, 2147483647}, 1, "-2147483648..2147483647"},
    };
    for (const Case& c : cases) {
        ConnWatch watch;
        std::vector<std::string> lines;
        // Every sample except the last is fed at time 0, so the window closes only on the last
        // one.
        for (size_t i = 0; i < c.deltas.size(); ++i) {
            bool last = i + 1 == c.deltas.size();
            lines = watch.update(sample(0, 0, 0, c.deltas[i]), last ? 10000 : 0);
        }
        ASSERT_EQ(lines.size(), 1u);
        std::string expected = std::string("clock delta ") + c.expectedRange + ", resets " +
                               std::to_string(c.expectedResets) + ",";
        EXPECT_NE(lines[0].find(expected), std::string::npos) << lines[0];
    }
}

// The rate is snapshots per window second, rounded to one decimal: 199 over 10.05 s is 19.8, 1
// over 30 s is 0.0, and 1 over 16 s (0.0625) is 0.1. Any negative ping prints "?", while 0 prints
// as a number.
TEST(ConnWatch, PingAndRateFormatting) {
    struct Case {
        int32_t ping;
        int32_t snapshots;
        int64_t windowMs;
        const char* expected;
    };
    const Case cases[] = {
        {-1, 200, 10000, "client snapshots 200 (20.0/s), late 0, dropped 0, ping ?,"},
        {-300, 0, 10000, "client snapshots 0 (0.0/s), late 0, dropped 0, ping ?,"},
        {0, 1, 30000, "client snapshots 1 (0.0/s), late 0, dropped 0, ping 0,"},
        {85, 199, 10050, "client snapshots 199 (19.8/s), late 0, dropped 0, ping 85,"},
        {12, 1, 16000, "client snapshots 1 (0.1/s), late 0, dropped 0, ping 12,"},
    };
    for (const Case& c : cases) {
        ConnWatch watch;
        watch.update(sample(1000, 0, 0), 500);
        ConnSample last = sample(1000 + c.snapshots, 0, 0);
        last.ping = c.ping;
        std::vector<std::string> lines = watch.update(last, 500 + c.windowMs);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind(c.expected, 0), 0u) << lines[0];
    }
}

// A value-initialised watch starts unprimed and closes its first window like a constructed one.
TEST(ConnWatch, ValueInitializedWatchIsReady) {
    ConnWatch watch{};
    EXPECT_FALSE(watch.primed);
    std::vector<std::string> lines = feed(watch, {{sample(0, 0, 0), 0}, {sample(1, 50, 50), 10000}});
    EXPECT_EQ(lines.size(), 1u);
}

// The window opens at 2000 and closes at 12000. Only frames more than 10 ms late count as late, so
// 11, 25 and 12 give 3; "latest" is the largest lateness, with negative values shown as 0. Clients
// are listed by ascending slot; slot 1, reported twice, keeps lag 30, the larger of 30 and 20, and
// ping 90; negative lag prints 0.
TEST(ServerWatch, SummaryLine) {
    struct Client {
        int32_t slot;
        int64_t lag;
        int32_t ping;
    };
    struct Case {
        std::vector<int64_t> lateness;
        std::vector<Client> clients;
        const char* expected;
    };
    std::vector<int64_t> twoHundred(197, 3);
    twoHundred.insert(twoHundred.end(), {11, 25, 12});
    const Case cases[] = {
        {twoHundred,
         {{1, 30, 80}, {0, 40, 50}, {1, 20, 90}},
         "server frames 200, late 3 (over 10 ms), latest 25 ms, slot 0 lag 40 ping 50, slot 1 lag 30 ping 90"},
        {{10, 10, 0}, {}, "server frames 3, late 0 (over 10 ms), latest 10 ms"},
        {{}, {}, "server frames 0, late 0 (over 10 ms), latest 0 ms"},
        {{-4}, {}, "server frames 1, late 0 (over 10 ms), latest 0 ms"},
        // A client whose command time is ahead of the server shows no lag.
        {{1}, {{3, -25, 60}}, "server frames 1, late 0 (over 10 ms), latest 1 ms, slot 3 lag 0 ping 60"},
        {{1}, {{12, 7, -1}, {2, 9, 33}},
         "server frames 1, late 0 (over 10 ms), latest 1 ms, slot 2 lag 9 ping 33, slot 12 lag 7 ping -1"},
    };
    for (const Case& c : cases) {
        ServerWatch watch;
        EXPECT_TRUE(watch.update(2000).empty());
        for (int64_t late : c.lateness) watch.countFrame(late);
        for (const Client& client : c.clients) watch.countClient(client.slot, client.lag, client.ping);
        EXPECT_TRUE(watch.update(11999).empty());
        EXPECT_EQ(watch.update(12000), std::vector<std::string>{c.expected});
    }
}

// The first window opens at the first update, at 0, and closes at 10500; the next closes 10000 ms
// later, at 20500. The second line has no client part, so client data does not carry over into the
// next window.
TEST(ServerWatch, WindowsRunBackToBackFromZero) {
    ServerWatch watch;
    EXPECT_EQ(watch.windowStartMs, -1);
    watch.countFrame(50);
    watch.countClient(0, 10, 10);
    EXPECT_TRUE(watch.update(0).empty());
    EXPECT_EQ(watch.update(10500).size(), 1u);
    EXPECT_EQ(watch.windowStartMs, 10500);
    watch.countFrame(2);
    EXPECT_TRUE(watch.update(20499).empty());
    EXPECT_EQ(watch.update(20500), std::vector<std::string>{"server frames 1, late 0 (over 10 ms), latest 2 ms"});
}
