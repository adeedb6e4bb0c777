// Saving and restoring a script machine with 1,000 waiting threads and 10,000 objects.

#include "script/vm.hpp"
#include "support/script_state.hpp"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace tlm::script;

// kObjects / kThreads = 10, so thread i runs on object 10·i. Each of these is an "actor", because
// 10·i % 10 == 0.
constexpr int kThreads = 1000;
constexpr int kObjects = 10000;

const char* const kSource =
    "main(target)\n"
    "{\n"
    "    self endon(\"death\");\n"
    "    name = \"guard\";\n"
    "    count = 3;\n"
    "    patrol(target, name, count);\n"
    "}\n"
    "\n"
    "patrol(target, name, count)\n"
    "{\n"
    "    here = self.origin;\n"
    "    level waittill(\"alarm\", who);\n"
    "    wait 0.5;\n"
    "}\n";

// Only "bench/state.gsc" is served; every other path gets nullopt.
SourceReader reader() {
    return [](const std::string& path) -> std::optional<std::string> {
        if (path == "bench/state.gsc") return std::string(kSource);
        return std::nullopt;
    };
}

// The position just after the last instruction of a source line.
uint64_t after(const CompiledFunction& f, int32_t line) {
    // The whole function is scanned and the last match is kept, so the result is one past the
    // line's final instruction. It stays 0 if the line has no code.
    uint64_t pc = 0;
    for (size_t i = 0; i < f.code.size(); ++i)
        if (f.code[i].line == line) pc = i + 1;
    return pc;
}

// The frame resumes after the given line. Locals are padded with empty values up to slotCount and
// are never truncated.
Frame frame(const VM& vm, int32_t index, int32_t line, Value self, std::vector<Value> locals) {
    const CompiledFunction& f = vm.functions[static_cast<size_t>(index)];
    Frame fr;
    fr.function = index;
    fr.pc = after(f, line);
    fr.self = std::move(self);
    fr.locals = std::move(locals);
    fr.locals.resize(std::max(fr.locals.size(), static_cast<size_t>(f.slotCount)));
    return fr;
}

// Objects that point at their leaders (a shallow tree) and sit in an array on level; each
// thread runs on one of them, half wait for an event and half for a time.
std::unique_ptr<VM> populatedMachine() {
    auto vm = std::make_unique<VM>(reader());
    vm->loadFile("bench/state");
    int32_t mainIndex = *vm->findFunction("bench/state", "main");
    int32_t patrolIndex = *vm->findFunction("bench/state", "patrol");
    // Object i leads to object i / 2, which is always already in the array. For example, 7 leads
    // to 3, 3 to 1 and 1 to 0, giving a tree about log2(10000) ≈ 13 deep.
    auto all = std::make_shared<Array>();
    for (int i = 0; i < kObjects; ++i) {
        ObjectPtr o = vm->newObject(i % 10 == 0 ? "actor" : "struct");
        o->set("origin", Value(Vec3{float(i), 2.0f * float(i), 0.5f}));
        o->set("targetname", Value("node_" + std::to_string(i)));
        o->set("health", Value(100 + i));
        if (i > 0) o->set("leader", all->entries[static_cast<size_t>(i / 2)].second);
        all->set(ArrayKey::ofInt(i), Value(o));
    }
    vm->level->set("everything", Value(all));
    // With now at 5000, the timed waiters below wake at 5500.
    vm->now = 5000;
    for (int i = 0; i < kThreads; ++i) {
        auto t = std::make_unique<Thread>();
        t->id = vm->nextThreadId++;
        Value self = all->entries[static_cast<size_t>(i * (kObjects / kThreads))].second;
        Value target = all->entries[static_cast<size_t>(i)].second;
        t->frames.push_back(frame(*vm, mainIndex, 6, self, {target, Value("guard"), Value(3)}));
        t->frames.push_back(frame(*vm, patrolIndex, i % 2 ? 13 : 12, self,
                                  {target, Value("guard"), Value(3), Value(Vec3{1, 2, 3})}));
        // Each thread ends on its self's "death" and takes the next wait sequence number, so the
        // numbers follow thread order.
        t->endOns.push_back({self.get<ObjectPtr>(), "death", 0});
        t->waitSeq = ++vm->waitSeqCounter;
        if (i % 2) {
            t->state = ThreadState::Wait;
            t->wakeTime = vm->now + 500;
        } else {
            t->state = ThreadState::WaitTill;
            t->waitObject = vm->level;
            t->waitEvent = "alarm";
            t->waitCount = 1;
        }
        vm->threads.push_back(std::move(t));
    }
    return vm;
}

void BM_SaveMachine(benchmark::State& state) {
    auto vm = populatedMachine();
    size_t bytes = 0;
    for (auto _ : state) {
        // Bytes processed is the iteration count times the last body's size.
        std::string body = tlm::test::saveMachine(*vm);
        bytes = body.size();
        benchmark::DoNotOptimize(body.data());
    }
    state.counters["body_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SaveMachine)->Unit(benchmark::kMillisecond);

void BM_RestoreMachine(benchmark::State& state) {
    // The body is saved once, from a temporary machine, before the loop; only loading into a fresh
    // machine is timed.
    const std::string body = tlm::test::saveMachine(*populatedMachine());
    for (auto _ : state) {
        VM vm(reader());
        tlm::test::loadMachine(vm, body);
        benchmark::DoNotOptimize(vm.threads.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_RestoreMachine)->Unit(benchmark::kMillisecond);

void BM_SaveAndRestoreMachine(benchmark::State& state) {
    auto source = populatedMachine();
    for (auto _ : state) {
        VM vm(reader());
        // Both the save and the load are timed, each into a new machine.
        tlm::test::loadMachine(vm, tlm::test::saveMachine(*source));
        benchmark::DoNotOptimize(vm.threads.size());
    }
}
BENCHMARK(BM_SaveAndRestoreMachine)->Unit(benchmark::kMillisecond);

}  // namespace
