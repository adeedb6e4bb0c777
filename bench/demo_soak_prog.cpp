// The demo game's deathmatch with 8 bots on the dedicated host for one hour of world time
// (72,000 frames of 50 ms, or the number given), run without waiting: by default one match
// without limits, or with "rotation" the game's limits and the map loaded again after each
// match. Prints every queue's size at frame 6,000 and at the last frame and the resident
// memory growth between them; fails when a queue is over its bound or the growth reaches 1 MB.

#include "support/demo_soak.hpp"

#include "game/world/world.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr long kFirstMark = 6000;
constexpr double kMaxGrowthBytes = 1024.0 * 1024.0;

// Prints the table; false when a queue is over its bound.
bool printQueues(const std::vector<tlm::test::QueueSize>& first, const std::vector<tlm::test::QueueSize>& last,
                 long firstFrame, long lastFrame) {
    bool within = true;
    std::printf("%-26s %8ld %8ld %8s\n", "queue (frame)", firstFrame, lastFrame, "bound");
    for (size_t i = 0; i < last.size(); ++i) {
        const size_t before = i < first.size() ? first[i].size : 0;
        const bool over = before > last[i].bound || last[i].size > last[i].bound;
        within = within && !over;
        std::printf("%-26s %8zu %8zu %8zu%s\n", last[i].name.c_str(), before, last[i].size, last[i].bound,
                    over ? "  OVER" : "");
    }
    return within;
}

}  // namespace

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 72000;
    const int bots = argc > 2 ? std::atoi(argv[2]) : 8;
    const std::string mode = argc > 3 ? argv[3] : "one-match";
    if (frames <= kFirstMark || bots < 1 || bots > 8 || (mode != "one-match" && mode != "rotation")) {
        std::fprintf(stderr, "usage: %s [frames > %ld] [bots 1..8] [one-match|rotation]\n", argv[0], kFirstMark);
        return 2;
    }
    try {
        tlm::test::DemoSoak soak(bots, mode == "one-match");
        while (soak.frames() < kFirstMark) soak.frame();
        const std::vector<tlm::test::QueueSize> first = soak.queues();
        const size_t firstResident = tlm::test::residentBytes();
        while (soak.frames() < frames) soak.frame();
        const std::vector<tlm::test::QueueSize> last = soak.queues();
        const size_t lastResident = tlm::test::residentBytes();

        std::printf("frames %ld bots %d %s: map loads %llu, kills %zu, printed lines %zu, entities %zu\n", frames,
                    bots, mode.c_str(), static_cast<unsigned long long>(soak.mapLoads()), soak.kills(),
                    soak.printed(), soak.world().entities.size());
        const bool within = printQueues(first, last, kFirstMark, frames);
        const double growth = static_cast<double>(lastResident) - static_cast<double>(firstResident);
        std::printf("resident memory: frame %ld %.1f MB, frame %ld %.1f MB, growth %.0f KB\n", kFirstMark,
                    static_cast<double>(firstResident) / 1048576.0, frames,
                    static_cast<double>(lastResident) / 1048576.0, growth / 1024.0);
        return within && growth < kMaxGrowthBytes ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo soak: %s\n", e.what());
        return 1;
    }
}
