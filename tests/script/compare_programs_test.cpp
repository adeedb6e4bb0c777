// The programs that bench/script_vs_lua.py times must keep giving the same answers.

#include "script/vm.hpp"

#include "support/repo_file.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace tlm::script;

namespace {

// The VM resolves each script path it asks for under the bench folder, so "compare/fib" is read
// from there.
std::optional<std::string> readBenchFile(const std::string& path) {
    return tlm::test::readRepoFile("bench/" + path);
}

}  // namespace

// Each case pairs a bench program with the value its main must return. Type name and text are both
// compared, so an int answer cannot pass as a float of the same value.
TEST(ComparePrograms, GiveTheirAnswers) {
    const std::pair<const char*, Value> cases[] = {
        {"loop_sum", Value(1783293664)},  // 499999500000 wrapped to 32 bits
        {"fib", Value(75025)},
        {"string_building", Value(20000)},
        {"array_fill", Value(100000)},
        {"thread_notify", Value(499500)},
        {"field_walk", Value(49950000)},
    };
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        VM vm(readBenchFile);
        vm.loopBudget = 1ull << 62;  // the sanitizer build may need longer than the time guard allows
        const uint64_t id = vm.start(std::string("compare/") + name, "main", {}, Value());
        // Runs every thread that can run now; the checks below require main to be Done already,
        // before any frame advances time.
        vm.drainReady();
        const Thread* thread = nullptr;
        for (const auto& t : vm.threads)
            if (t->id == id) thread = t.get();
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(thread->state, ThreadState::Done);
        EXPECT_EQ(thread->result.typeName(), answer.typeName());
        EXPECT_EQ(thread->result.toString(), answer.toString());
        // One more frame lets any remaining threads run, and it must leave no errors and no live
        // threads.
        vm.runFrame(vm.now + 50);
        EXPECT_TRUE(vm.errors.empty()) << vm.errors.front();
        EXPECT_EQ(vm.liveThreadCount(), 0u);
    }
}
