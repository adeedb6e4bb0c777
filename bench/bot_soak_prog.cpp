// Bots walking between their objectives on the soak map for five minutes of world time (or
// the number of 50 ms frames given), as fast as they run; prints the figures.

#include "support/bot_soak.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 6000;
    const int bots = argc > 2 ? std::atoi(argv[2]) : 8;
    if (frames <= 0 || bots <= 0 || bots > 64) {
        std::fprintf(stderr, "usage: %s [frames > 0] [bots 1..64]\n", argv[0]);
        return 2;
    }
    try {
        tlm::test::BotSoak soak(bots);
        for (long i = 0; i < frames; ++i) soak.frame();
        const tlm::test::BotSoakFigures f = soak.figures();
        std::printf("frames %lld bots %d\n", static_cast<long long>(f.frames), bots);
        std::printf("bot pass: mean %.1f us, max %.1f us, peak path searches %d\n", f.meanPassUs, f.maxPassUs,
                    f.peakPathSearches);
        std::printf("walk %lld ms, stalls %zu, watchdog %d, suicides %d, graph edits %d\n",
                    static_cast<long long>(f.walkMs), f.stalls, f.watchdogFires, f.suicides, f.graphEdits);
        for (size_t i = 0; i < f.objectivesReached.size(); ++i) {
            std::printf("bot %zu reached %d objectives\n", i, f.objectivesReached[i]);
        }
        return f.suicides == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bot soak: %s\n", e.what());
        return 1;
    }
}
