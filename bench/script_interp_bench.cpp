// Speed of the script interpreter on small programs, and of many threads waiting and notifying.

#include "script/vm.hpp"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace {

using tlm::script::Value;
using tlm::script::VM;

// Every function takes n and does n steps of its kind. waiter and ticker pair up through level
// events: each tick lets every waiter answer once.
const std::map<std::string, std::string> kScripts = {
    {"bench.gsc",
     "loopsum(n) { s = 0; for (i = 0; i < n; i++) s += i; return s; }\n"
     "fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
     "strings(n) { s = \"\"; for (i = 0; i < n; i++) s = s + \"x\"; return s.size; }\n"
     "arrays(n) { a = []; for (i = 0; i < n; i++) a[i] = i; t = 0; for (i = 0; i < n; i++) t += a[i]; return t; }\n"
     "waiter(n) { for (i = 0; i < n; i++) { level waittill(\"tick\"); level notify(\"tock\"); } }\n"
     "ticker(n) { for (i = 0; i < n; i++) { wait 0.05; level notify(\"tick\"); } }\n"},
};

// The reader answers only for paths in kScripts and returns nullopt for anything else. The loop
// budget is set so large that long loops are measured rather than cut off.
std::unique_ptr<VM> makeVm() {
    auto vm = std::make_unique<VM>([](const std::string& path) -> std::optional<std::string> {
        auto it = kScripts.find(path);
        if (it == kScripts.end()) return std::nullopt;
        return it->second;
    });
    vm->loopBudget = 1ull << 62;
    vm->loadFile("bench");
    return vm;
}

// Runs one function to its end and reports items per second.
void runFunction(benchmark::State& state, const char* function, int32_t n, int64_t itemsPerRun) {
    // One machine is reused across iterations. Each run starts the function and steps one frame at
    // the current time; an error from the start skips the benchmark.
    auto vm = makeVm();
    for (auto _ : state) {
        vm->start("bench", function, {Value(n)}, {});
        if (!vm->errors.empty()) {
            state.SkipWithError(vm->errors.front().c_str());
            break;
        }
        vm->runFrame(vm->now);
    }
    state.SetItemsProcessed(state.iterations() * itemsPerRun);
}

void BM_LoopSum(benchmark::State& state) { runFunction(state, "loopsum", 100000, 100000); }
BENCHMARK(BM_LoopSum)->Unit(benchmark::kMillisecond);

// fib(25) makes 2·fib(26) − 1 = 2·121393 − 1 = 242785 calls.
void BM_Fib25(benchmark::State& state) { runFunction(state, "fib", 25, 242785); }  // calls made
BENCHMARK(BM_Fib25)->Unit(benchmark::kMillisecond);

void BM_StringBuilding(benchmark::State& state) { runFunction(state, "strings", 2000, 2000); }
BENCHMARK(BM_StringBuilding)->Unit(benchmark::kMillisecond);

// 10,000 writes plus 10,000 reads gives 20,000 items.
void BM_ArrayFillAndRead(benchmark::State& state) { runFunction(state, "arrays", 10000, 20000); }
BENCHMARK(BM_ArrayFillAndRead)->Unit(benchmark::kMillisecond);

// A thousand threads wait for a tick and answer it, for 20 frames.
void BM_ThousandThreads(benchmark::State& state) {
    // Frames are run at times 50 through 1050, one more frame than there are ticks, and then no
    // thread may be left.
    const int32_t frames = 20;
    for (auto _ : state) {
        // A new machine each iteration, so starting the 1,001 threads is part of the timed work.
        auto vm = makeVm();
        for (int i = 0; i < 1000; ++i) vm->start("bench", "waiter", {Value(frames)}, vm->level);
        vm->start("bench", "ticker", {Value(frames)}, vm->level);
        for (int f = 1; f <= frames + 1; ++f) vm->runFrame(f * 50);
        if (!vm->errors.empty() || vm->threads.size() != 0) {
            state.SkipWithError("threads did not finish");
            break;
        }
    }
    // 1,000 waiters each woken once per frame for 20 frames.
    state.SetItemsProcessed(state.iterations() * 1000 * frames);  // thread wake-ups
}
BENCHMARK(BM_ThousandThreads)->Unit(benchmark::kMillisecond);

}  // namespace
