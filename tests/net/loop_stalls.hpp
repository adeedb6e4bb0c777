#pragma once

// The stretches in which a test program's loop was stopped: a pass of the loop that was off
// the processor over 100 ms (a loaded machine stopped the program). The soak leaves them out
// of the snapshot gaps it judges; a program that is slow while it runs is not stopped.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

namespace tlm::test {

struct LoopStall {
    int64_t from = 0;   // ms of the steady clock, which every process shares
    int64_t to = 0;
    int64_t offMs = 0;  // of it, the time off the processor
};

class LoopStalls {
public:
    // One pass of the loop from `from` to `to` (ms of the steady clock).
    void pass(int64_t from, int64_t to) {
        const std::clock_t now = std::clock();
        const int64_t off = (to - from) - int64_t(now - cpu_) * 1000 / CLOCKS_PER_SEC;
        cpu_ = now;
        if (off > 100) stalls_.push_back({from, to, off});
    }

    // One "stall START END OFF" line each.
    void print() const {
        for (const LoopStall& s : stalls_)
            std::printf("stall %lld %lld %lld\n", static_cast<long long>(s.from), static_cast<long long>(s.to),
                        static_cast<long long>(s.offMs));
    }

private:
    std::clock_t cpu_ = std::clock();
    std::vector<LoopStall> stalls_;
};

}  // namespace tlm::test
