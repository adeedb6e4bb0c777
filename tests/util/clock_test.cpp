#include "util/clock.hpp"

#include "log/capture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <unistd.h>

namespace clock_test {

using tlm::util::ManualClock;
using tlm::util::ticksMs;
using tlm::util::ticksNs;

std::int64_t monotonicNs(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// The kernel's record of the process's start as monotonic nanoseconds, rounded down to its
// clock ticks: no later than anything the program did.
std::int64_t kernelStartNs() {
    std::ifstream file("/proc/self/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The fields after the command, which ends at the last ')': the state is the third, the
    // start (clock ticks since boot) the twenty-second.
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;
    const std::int64_t ticks = std::stoll(field);
    const std::int64_t bootNs = ticks * (1000000000 / sysconf(_SC_CLK_TCK));
    // Boot time runs ahead of monotonic time by the time the machine slept; read in this
    // order, the difference is never taken too small.
    const std::int64_t mono = monotonicNs(CLOCK_MONOTONIC);
    const std::int64_t boot = monotonicNs(CLOCK_BOOTTIME);
    return bootNs - (boot - mono);
}

TEST(Clock, CountsFromTheProgramsStart) {
    // The clock and the log both start while the program loads, each at its own moment (on a
    // loaded machine the loading may stall between the two for any time), so neither counts
    // from before the process began, such as the boot.
    const std::int64_t started = kernelStartNs();
    const auto ticks = static_cast<std::int64_t>(ticksNs());
    const std::int64_t clockStart = monotonicNs(CLOCK_MONOTONIC) - ticks;  // no earlier than the true one
    EXPECT_GE(clockStart, started);
    EXPECT_GE(tlm::log::processStartMs(), started / 1000000);
    EXPECT_LE(tlm::log::processStartMs(), tlm::log::monoMs());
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
