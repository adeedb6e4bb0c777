// The small programs of bench/compare run by the script interpreter; bench/script_vs_lua.py
// runs the same programs in Lua and prints the ratio of the times.

#include "script/vm.hpp"
#include "support/repo_file.hpp"

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

namespace {

using tlm::script::FunctionRef;
using tlm::script::Value;
using tlm::script::VM;

const char* const kPrograms[] = {"loop_sum", "fib", "string_building", "array_fill", "thread_notify", "field_walk"};

std::optional<std::string> readProgram(const std::string& path) {
    return tlm::test::readRepoFile("bench/" + path);
}

// One run of the program's main function to its end; false (the error reported) when it failed.
bool runOnce(benchmark::State& state, VM& vm, const Value& main) {
    vm.startFunction(main, {}, Value());
    vm.runFrame(vm.now);
    if (vm.errors.empty()) return true;
    state.SkipWithError(vm.errors.front().c_str());
    return false;
}

// As the Lua side does: the program is loaded and its function found once, and one untimed run
// grows the heap and the machine's tables before the timed runs.
void runProgram(benchmark::State& state, const std::string& name) {
    VM vm(readProgram);
    vm.loopBudget = 1ull << 62;  // time is measured here, not limited
    const std::string file = "compare/" + name;
    std::optional<int32_t> index;
    try {
        vm.loadFile(file);
        index = vm.findFunction(file, "main");
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    if (!index) {
        state.SkipWithError(("no main in " + file).c_str());
        return;
    }
    const Value main(FunctionRef{*index});
    if (!runOnce(state, vm, main)) return;
    for (auto _ : state) {
        if (!runOnce(state, vm, main)) break;
    }
}

const bool kRegistered = [] {
    for (const char* name : kPrograms)
        benchmark::RegisterBenchmark(name, [name](benchmark::State& s) { runProgram(s, name); })
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
