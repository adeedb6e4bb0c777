// A frame of a level whose script threads mostly wait: 10 threads wake and 100 objects that no
// thread waits on are freed, beside 1,000 to 100,000 threads that go on waiting. The time of
// the frame should follow what wakes, ends and is freed, not the number of waiting threads.

#include "script/vm.hpp"

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

namespace {

using tlm::script::ObjectPtr;
using tlm::script::Value;
using tlm::script::VM;

const char* const kScript =
    // Waits for an event of its own object, ended by its death; a third sleep long instead.
    "idle(o, n) { o endon(\"death\"); if (n % 3 == 0) { for (;;) wait 1000; } for (;;) o waittill(\"go\"); }\n"
    // Wakes every frame.
    "ticker() { for (;;) { wait 0.05; level.ticks++; } }\n"
    // Ends on the object of a waiting thread, and ends at the next frame.
    "brief(o) { o endon(\"death\"); wait 0.05; }\n";

constexpr int kWoken = 10;
constexpr int kFreed = 100;

// With ending, a thread that ends on the object of a waiting thread is started before each frame
// and ends in it.
void runWaitingFrames(benchmark::State& state, bool ending) {
    VM vm([](const std::string& path) -> std::optional<std::string> {
        if (path == "waiters.gsc") return std::string(kScript);
        return std::nullopt;
    });
    vm.loopBudget = 1ull << 62;
    vm.level->set("ticks", Value(0));
    const auto waiting = static_cast<int32_t>(state.range(0));
    std::vector<ObjectPtr> owners;
    for (int32_t i = 0; i < waiting; ++i) {
        owners.push_back(vm.newObject("struct"));
        vm.start("waiters", "idle", {Value(owners.back()), Value(i)}, {});
    }
    for (int i = 0; i < kWoken; ++i) vm.start("waiters", "ticker", {}, {});
    vm.runFrame(vm.now + 50);
    if (!vm.errors.empty()) {
        state.SkipWithError(vm.errors.front().c_str());
        return;
    }
    const int32_t ticksBefore = vm.level->get("ticks").asInt();
    size_t next = 0;
    for (auto _ : state) {
        if (ending) {
            vm.start("waiters", "brief", {Value(owners[next])}, {});
            next = (next + 1) % owners.size();
        }
        for (int i = 0; i < kFreed; ++i) vm.freeObject(vm.newObject("struct"));
        vm.runFrame(vm.now + 50);
    }
    const int32_t ticks = vm.level->get("ticks").asInt() - ticksBefore;
    if (ticks != kWoken * static_cast<int32_t>(state.iterations()) ||
        vm.liveThreadCount() != static_cast<uint64_t>(waiting + kWoken) ||
        vm.threads.size() != static_cast<size_t>(waiting + kWoken))
        state.SkipWithError("the frame woke the wrong threads");
    state.counters["waiting"] = static_cast<double>(waiting);
}

void BM_WaitingThreadsFrame(benchmark::State& state) { runWaitingFrames(state, false); }
BENCHMARK(BM_WaitingThreadsFrame)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_WaitingThreadsFrameOneEnds(benchmark::State& state) { runWaitingFrames(state, true); }
BENCHMARK(BM_WaitingThreadsFrameOneEnds)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
