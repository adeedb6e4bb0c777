// The bot pass with bots walking between objectives on the soak map.

#include "support/bot_soak.hpp"

#include "game/bots/bot_state.hpp"
#include "game/world/world.hpp"

#include <benchmark/benchmark.h>

namespace {

void BM_BotPassMoving(benchmark::State& state) {
    tlm::test::BotSoak soak(static_cast<int>(state.range(0)));
    for (int i = 0; i < 20; ++i) soak.frame();  // past the first searches
    for (auto _ : state) soak.frame();
    const tlm::test::BotSoakFigures f = soak.figures();
    state.counters["meanUs"] = f.meanPassUs;
    state.counters["maxUs"] = f.maxPassUs;
    state.counters["peakSearches"] = f.peakPathSearches;
}
BENCHMARK(BM_BotPassMoving)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace
