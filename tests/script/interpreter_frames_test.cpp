// Call frames reused at a depth: a call starts from undefined locals and its own self whatever
// the last call at that depth held, and a returning call releases what its locals held.

#include "script/vm.hpp"

#include "script_fixture.hpp"

#include <gtest/gtest.h>

using namespace tlm::script;
using tlm::test::ScriptMachine;

namespace interpreter_frames_test {

using Lines = std::vector<std::string>;

struct Case {
    const char* name;
    const char* source;
    Lines out;
};

const Case kCases[] = {
    {"locals read before assignment",
     "main() { first(level); second(5); first(level); second(); }\n"
     "first(o) { a = 1; b = \"x\"; c = spawnstruct(); d = o; e = []; }\n"
     "second(p) { out(isdefined(a), isdefined(b), isdefined(c), isdefined(d), p); a = 1; b = 1; c = 1; d = 1; }",
     {"0 0 0 0 5", "0 0 0 0 undefined"}},
    {"arguments past the parameters",
     "main() { wide(1, 2, 3, 4); narrow(7, 8, 9); }\n"
     "wide(a, b, c, d) { out(a, b, c, d); }\nnarrow(x) { out(x, isdefined(y)); y = 1; }",
     {"1 2 3 4", "7 0"}},
    {"self after a method call at the same depth",
     "main() { level g(); g(); }\ng() { out(self); }", {"<object level>", "undefined"}},
    {"recursion deeper than before, then shallower",
     "main() { out(depth(3)); out(depth(6)); out(depth(2)); }\n"
     "depth(n) { local = n * 10; if (n == 0) return 0; return depth(n - 1) + local; }",
     {"60", "210", "30"}},
    {"thread and pointer calls take their arguments from the stack",
     "main() { level thread worker(7, \"a\", 9); f = ::worker; [[f]](1); out(\"after\"); }\n"
     "worker(x, y) { out(x, y, self); }",
     {"7 a <object level>", "1 undefined undefined", "after"}},
};

}  // namespace interpreter_frames_test

namespace frames = interpreter_frames_test;

TEST(ScriptFrames, ReusedFramesStartClean) {
    for (const frames::Case& c : frames::kCases) {
        ScriptMachine m(c.source);
        m.start("main");
        EXPECT_TRUE(m.vm.errors.empty()) << c.name << ": " << (m.vm.errors.empty() ? "" : m.vm.errors.front());
        EXPECT_EQ(m.out, c.out) << c.name;
    }
}

// The objects and arrays that only a returned call's locals and self held are gone once it returns.
TEST(ScriptFrames, ReturnedCallsReleaseTheirValues) {
    ScriptMachine m("main() { s = spawnstruct(); s keep(); out(gone()); }\n"
                    "keep() { a = spawnstruct(); b = []; watch(a); watch(b); watch(self); }\n");
    std::vector<std::weak_ptr<void>> watched;
    m.vm.registerBuiltin("watch", [&](CallContext& c) -> Value {
        if (auto* o = c.arg(0).getIf<ObjectPtr>()) watched.emplace_back(*o);
        if (auto* a = c.arg(0).getIf<ArrayPtr>()) watched.emplace_back(*a);
        return {};
    });
    m.vm.registerBuiltin("gone", [&](CallContext&) -> Value {
        std::string s;
        for (const auto& w : watched) s += w.expired() ? "1" : "0";
        return s;
    });
    m.start("main");
    EXPECT_TRUE(m.vm.errors.empty());
    // The call's own struct and array are released; the caller still holds its self.
    EXPECT_EQ(m.out, (frames::Lines{"110"}));
}
