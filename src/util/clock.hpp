#pragma once

// The one clock for wall-clock reads: nanoseconds of the steady clock since the clock
// started. Tests install a ManualClock to set the time by hand.

#include <atomic>
#include <cstdint>

namespace tlm::util {

// Nanoseconds since the clock started (when the program loaded), or the manual clock's time
// while one is installed.
std::uint64_t ticksNs();
// ticksNs() in whole milliseconds.
std::uint64_t ticksMs();

// While it exists, ticksNs() reads this clock instead of the steady clock. Its time moves only
// when set or advanced. One at a time: installing a second throws std::logic_error.
class ManualClock {
public:
    explicit ManualClock(std::uint64_t startNs = 0);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    std::uint64_t ns() const { return now_.load(std::memory_order_relaxed); }
    void setNs(std::uint64_t ns) { now_.store(ns, std::memory_order_relaxed); }
    void advanceNs(std::uint64_t ns) { now_.fetch_add(ns, std::memory_order_relaxed); }
    void advanceMs(std::uint64_t ms) { advanceNs(ms * 1000000); }

private:
    std::atomic<std::uint64_t> now_;
};

}  // namespace tlm::util
