// The small programs of bench/compare run by the script interpreter; bench/script_vs_lua.py
// runs the same programs in Lua and prints the ratio of the times.

#include "script/vm.hpp"
#include "support/repo_file.hpp"

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

namespace {

using tlm::script::Value;
using tlm::script::VM;

const char* const kPrograms[] = {"loop_sum", "fib", "string_building", "array_fill", "thread_notify", "field_walk"};

std::optional<std::string> readProgram(const std::string& path) {
    return tlm::test::readRepoFile("bench/" + path);
}

void runProgram(benchmark::State& state, const std::string& name) {
    VM vm(readProgram);
    vm.loopBudget = 1ull << 62;  // time is measured here, not limited
    const std::string file = "compare/" + name;
    try {
        vm.loadFile(file);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    for (auto _ : state) {
        vm.start(file, "main", {}, Value());
        if (!vm.errors.empty()) {
            state.SkipWithError(vm.errors.front().c_str());
            break;
        }
        vm.runFrame(vm.now);
    }
}

const bool kRegistered = [] {
    for (const char* name : kPrograms)
        benchmark::RegisterBenchmark(name, [name](benchmark::State& s) { runProgram(s, name); })
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
