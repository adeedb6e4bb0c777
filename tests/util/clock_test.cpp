#include "util/clock.hpp"

#include "log/capture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace clock_test {

using tlm::util::ManualClock;
using tlm::util::ticksMs;
using tlm::util::ticksNs;

TEST(Clock, CountsFromTheProgramsStart) {
    // The log takes its process start at load time too, from the same monotonic clock.
    const auto before = static_cast<std::int64_t>(ticksMs());
    const std::int64_t sinceStart = tlm::log::monoMs() - tlm::log::processStartMs();
    const auto after = static_cast<std::int64_t>(ticksMs());
    EXPECT_GE(sinceStart, before - 20);
    EXPECT_LE(sinceStart, after + 20);
}

TEST(Clock, MovesForwardInNanoseconds) {
    const std::uint64_t first = ticksNs();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const std::uint64_t second = ticksNs();
    const std::uint64_t ms = ticksMs();
    const std::uint64_t third = ticksNs();
    EXPECT_GE(second - first, 3000000u);
    EXPECT_GE(ms, second / 1000000);
    EXPECT_LE(ms, third / 1000000);
}

TEST(ManualClock, ReadsOnlyWhatTheTestSets) {
    struct Step {
        char op;  // 's' set ns, 'n' advance ns, 'm' advance ms
        std::uint64_t value;
        std::uint64_t ns, ms;
    };
    const Step steps[] = {
        {'n', 0, 5, 0},
        {'m', 3, 3000005, 3},
        {'n', 999994, 3999999, 3},
        {'n', 1, 4000000, 4},
        {'s', 2500000000ull, 2500000000ull, 2500},
        {'s', 7, 7, 0},  // back in time too
        {'m', 1ull << 40, (1ull << 40) * 1000000 + 7, 1ull << 40},
    };
    ManualClock clock(5);
    for (const Step& s : steps) {
        if (s.op == 's') clock.setNs(s.value);
        if (s.op == 'n') clock.advanceNs(s.value);
        if (s.op == 'm') clock.advanceMs(s.value);
        EXPECT_EQ(ticksNs(), s.ns) << s.op << " " << s.value;
        EXPECT_EQ(ticksMs(), s.ms) << s.op << " " << s.value;
        EXPECT_EQ(clock.ns(), s.ns);
    }
}

TEST(ManualClock, TheSteadyClockReturnsWhenItEnds) {
    const std::uint64_t before = ticksNs();
    {
        ManualClock clock(before + 3600000000000ull);
        EXPECT_EQ(ticksNs(), before + 3600000000000ull);
        std::thread reader([&] { EXPECT_EQ(ticksMs(), (before + 3600000000000ull) / 1000000); });
        reader.join();
    }
    const std::uint64_t after = ticksNs();
    EXPECT_GE(after, before);
    EXPECT_LT(after, before + 3600000000000ull);
}

TEST(ManualClock, OnlyOneAtATime) {
    {
        ManualClock first(10);
        EXPECT_THROW(ManualClock second(20), std::logic_error);
        EXPECT_EQ(ticksNs(), 10u);  // the refused one changed nothing
    }
    ManualClock again(30);
    EXPECT_EQ(ticksNs(), 30u);
}

}  // namespace clock_test
