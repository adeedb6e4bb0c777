#pragma once

// The stretches in which a test program's loop was kept from running by a loaded machine:
// each pass of the loop in which the thread waited on the scheduler's run queue (runnable,
// with no processor free) for a whole millisecond or more. The soak leaves at most that wait
// out of the snapshot gaps it judges. A pass that sleeps or blocks waits on no run queue, so
// a program that stops by itself is never excused.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace tlm::test {

// The second field of a schedstat text ("RUNTIME WAIT SLICES", in ns): the time the thread
// waited on a run queue. Nothing when the text is not of that form.
inline std::optional<int64_t> runQueueWaitNs(std::string_view text) {
    const char* at = text.data();
    const char* end = at + text.size();
    int64_t runtime = 0;
    int64_t wait = 0;
    auto read = std::from_chars(at, end, runtime);
    if (read.ec != std::errc() || read.ptr == end || *read.ptr != ' ') return std::nullopt;
    read = std::from_chars(read.ptr + 1, end, wait);
    if (read.ec != std::errc() || wait < 0 || (read.ptr != end && *read.ptr != ' ' && *read.ptr != '\n')) {
        return std::nullopt;
    }
    return wait;
}

// The calling thread's run queue wait so far, in ns, from /proc/thread-self/schedstat. Nothing
// where the system has no such file (not Linux, or a kernel without scheduler statistics):
// the loop then counts no wait, and the soak excuses no gap (it stays strict).
inline std::optional<int64_t> threadRunQueueWaitNs() {
    std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
    if (file == nullptr) return std::nullopt;
    char buffer[128];
    const size_t n = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    return runQueueWaitNs(std::string_view(buffer, n));
}

struct LoopStall {
    int64_t from = 0;    // ms of the steady clock, which every process shares
    int64_t to = 0;
    int64_t waitMs = 0;  // of it, the time spent waiting on a run queue
};

class LoopStalls {
public:
    // `waitNs`: the thread's run queue wait before the first pass, when known.
    explicit LoopStalls(std::optional<int64_t> waitNs = threadRunQueueWaitNs()) : waitNs_(waitNs) {}

    // One pass of the loop from `from` to `to` (ms of the steady clock).
    void pass(int64_t from, int64_t to) { passWaited(from, to, threadRunQueueWaitNs()); }

    // The same with the thread's run queue wait so far (ns) given, when known. A pass with no
    // reading before or after it counts no wait.
    void passWaited(int64_t from, int64_t to, std::optional<int64_t> waitNs) {
        const int64_t waitMs = waitNs && waitNs_ ? (*waitNs - *waitNs_) / 1000000 : 0;
        waitNs_ = waitNs;
        if (waitMs >= 1) stalls_.push_back({from, to, waitMs});
    }

    const std::vector<LoopStall>& stalls() const { return stalls_; }

    // One "stall START END WAIT" line each.
    void print() const {
        for (const LoopStall& s : stalls_)
            std::printf("stall %lld %lld %lld\n", static_cast<long long>(s.from), static_cast<long long>(s.to),
                        static_cast<long long>(s.waitMs));
    }

private:
    std::optional<int64_t> waitNs_;
    std::vector<LoopStall> stalls_;
};

}  // namespace tlm::test
