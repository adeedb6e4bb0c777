/*
 * Measures time on the steady clock from a start point fixed when the program loads, unless a
 * ManualClock has installed itself in the shared atomic pointer. In that case ticksNs reads the
 * manual clock's time instead. ManualClock installs itself when constructed and removes itself
 * when destroyed.
 */
#include "util/clock.hpp"

#include <chrono>
#include <stdexcept>

namespace tlm::util {
namespace {

std::atomic<ManualClock*> gManual{nullptr};

std::chrono::steady_clock::time_point clockStart() {
    // A function-local static, so the start is fixed once, even if a read comes before
    // gStartAtLoad is initialised.
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return start;
}

// Starts the clock when the program loads rather than at its first read.
[[maybe_unused]] const std::chrono::steady_clock::time_point gStartAtLoad = clockStart();

}  // namespace

std::uint64_t ticksNs() {
    if (const ManualClock* manual = gManual.load(std::memory_order_acquire)) return manual->ns();
    const auto elapsed = std::chrono::steady_clock::now() - clockStart();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

std::uint64_t ticksMs() { return ticksNs() / 1000000; }

ManualClock::ManualClock(std::uint64_t startNs) : now_(startNs) {
    ManualClock* expected = nullptr;
    if (!gManual.compare_exchange_strong(expected, this, std::memory_order_acq_rel))
        throw std::logic_error("clock: a manual clock is already installed");
}

ManualClock::~ManualClock() {
    ManualClock* self = this;
    // Clears the pointer only while it still holds this clock.
    gManual.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

}  // namespace tlm::util
