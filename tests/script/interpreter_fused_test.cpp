// Instruction sequences the interpreter runs in one go behave exactly as their instructions
// one by one: with values that leave the quick path, with waits in the loop, and with a thread
// that stands inside such a sequence, saved and restored.

#include "script/vm.hpp"

#include "script_fixture.hpp"
#include "support/script_state.hpp"

#include <gtest/gtest.h>

using namespace tlm::script;
using tlm::test::ScriptMachine;

namespace interpreter_fused_test {

using Lines = std::vector<std::string>;

struct Case {
    const char* name;
    const char* source;
    Lines out;
    std::string error;  // the end of the one runtime error, or empty
};

// A list of three nodes built by build(v0, v1, v2) and walked by the loops below.
constexpr const char* kList =
    "build(a, b, c) { head = undefined; v = []; v[0] = a; v[1] = b; v[2] = c;\n"
    "  for (i = 0; i < 3; i++) { n = spawnstruct(); n.value = v[i]; n.next = head; head = n; } return head; }\n";

const Case kCases[] = {
    {"integer fields", "main() { t = 0; for (n = build(1, 2, 3); isdefined(n); n = n.next) t += n.value; out(t); }",
     {"6"}, ""},
    {"float and string fields",
     "main() { t = 0; for (n = build(1, 0.5, 2); isdefined(n); n = n.next) t += n.value; out(t);\n"
     "  s = \"\"; for (n = build(\"a\", \"b\", \"c\"); isdefined(n); n = n.next) s += n.value; out(s); }",
     {"3.5", "cba"}, ""},
    {"subtracting fields", "main() { t = 10; for (n = build(1, 2, 3); isdefined(n); n = n.next) t -= n.value; out(t); }",
     {"4"}, ""},
    {"a missing field", "main() { t = 0; n = build(1, 2, 3); t += n.other; out(t); }", {}, "type undefined is not a float"},
    {"a field of undefined", "main() { n = undefined; n = n.next; out(\"unreached\"); }", {}, "field next of undefined"},
    {"a field of a number", "main() { n = 5; t = 0; t += n.value; out(t); }", {}, "field value of int"},
    {"assigning locals", "main() { a = 5; b = a; a = undefined; c = 7; out(b, a, c, isdefined(a), isdefined(b)); }",
     {"5 undefined 7 0 1"}, ""},
    {"a self-assignment", "main() { n = build(1, 2, 3); n = n; out(n.value); n = n.next; out(n.value); }", {"3", "2"}, ""},
    {"a field that is absent reads undefined",
     "main() { n = build(1, 2, 3); m = n.other; out(isdefined(m)); m = n.next.next.next; out(isdefined(m)); }",
     {"0", "0"}, ""},
    {"a wait inside a walk",
     "main() { level thread walk(); }\n"
     "walk() { t = 0; for (n = build(1, 2, 3); isdefined(n); n = n.next) { t += n.value; out(t); wait 0.05; } out(\"end\"); }",
     {"3", "5", "6", "end"}, ""},
    {"a loop of updates with a float total", "main() { s = 0.5; for (i = 0; i < 4; i++) s += i; out(s, i); }",
     {"6.5 4"}, ""},
    {"a loop of updates with a float counter", "main() { s = 0; for (i = 0.5; i < 3; i++) s += 1; out(s, i); }",
     {"3 3.5"}, ""},
    {"a loop of updates whose step turns float",
     "main() { s = 0; d = 1; for (i = 0; i < 6; i += d) { s += i; d += 0; } out(s, i);\n"
     "  d = 1.5; for (i = 6; i < 9; i += d) s += i; out(s, i); }",
     {"15 6", "28.5 9"}, ""},
    {"loops of updates under each comparison",
     "main() { s = 0; for (i = 0; i <= 5; i++) s += i; out(s, i);\n"
     "  a = 0; for (j = 10; j > 0; j -= 3) a++; out(a, j);\n"
     "  b = 0; for (j = 10; j >= 1; j--) b += 2; out(b, j);\n"
     "  c = 0; for (j = 0; j != 7; j++) c -= j; out(c, j);\n"
     "  d = 0; for (j = 0; j == 0; j++) d++; out(d, j); }",
     {"15 6", "4 -2", "20 0", "-21 7", "1 1"}, ""},
    {"a loop of updates that wraps", "main() { s = 2147483647; for (i = 0; i < 2; i++) s += 1; out(s); }",
     {"-2147483647"}, ""},
    {"a loop of updates that read each other",
     "main() { a = 0; b = 1; for (i = 0; i < 3; i++) { a += b; b += 1; } out(a, b);\n"
     "  x = 1; for (i = 0; i < 3; i++) x += x; out(x); }",
     {"6 4", "8"}, ""},
    {"a loop test on large integers compares floats",
     "main() { n = 0; for (i = 16777216; i < 16777217; i++) n++; out(n); }", {"0"}, ""},
    {"a loop of nine updates",
     "main() { a = 0; for (i = 0; i < 3; i++) { a++; a++; a++; a++; a++; a++; a++; a++; } out(a, i); }", {"24 3"}, ""},
    {"a loop of mixed assignments",
     "main() { s = 0; a = []; for (i = 0; i < 5; i++) { s += i; a[i] = s; t = s; } out(s, t, a.size, a[4]); }",
     {"10 10 5 10"}, ""},
    {"a loop that shares the array it fills",
     "main() { a = []; for (i = 0; i < 4; i++) { b = a; a[i] = i * 2; } out(a.size, b.size, a[3], b[2]); }",
     {"4 3 6 4"}, ""},
    {"a loop of updates from a constant test that never holds",
     "main() { s = 0; for (i = 5; i < 3; i++) s += i; out(s, i); }", {"0 5"}, ""},
    {"returns of a local and of arithmetic",
     "main() { out(loc(4), add(2, 3), add(1.5, 2), add(\"a\", \"b\"), sub(5, 7), mul(65536, 65536), less(1, 2),\n"
     "  less(2.5, 1), add(2147483647, 1), loc(undefined), fib(10)); }\n"
     "loc(x) { return x; } add(a, b) { return a + b; } sub(a, b) { return a - b; } mul(a, b) { return a * b; }\n"
     "less(a, b) { return a < b; } fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }",
     {"4 5 3.5 ab -2 0 1 0 -2147483648 undefined 55"}, ""},
    {"a walk that lets go of each node it leaves",
     "main() { n = build(1, 2, 3); n = n.next; out(n.value); n = n.next; out(n.value); n = n.next; out(isdefined(n)); }",
     {"2", "1", "0"}, ""},
    {"an object local given a field that is no object, and the reverse",
     "main() { n = spawnstruct(); n.next = 4; n = n.next; out(n); b = build(1, 2, 3); m = 1; m = b.next; m = m.next; out(m.value); }",
     {"4", "1"}, ""},
    {"a returned sum that fails", "main() { out(add(spawnstruct(), 1)); } add(a, b) { return a + b; }", {},
     "is not a float"},
    {"a loop of element stores", "main() { a = []; for (i = 0; i < 5; i++) a[i] = i * 2 - 1; out(a.size, a[0], a[4], i); }",
     {"5 -1 7 5"}, ""},
    {"a loop of stores and updates that read each other",
     "main() { a = []; b = []; s = 0; for (i = 0; i < 4; i++) { a[i] = s; s += i; b[i] = s * s; } out(a.size, a[3], b[3], s); }",
     {"4 3 36 6"}, ""},
    {"a loop of stores to keys out of order and to keys that exist",
     "main() { a = []; for (i = 3; i > 0; i--) a[i] = i; a[0] = 9; k = getarraykeys(a); out(a.size, k[0], k[3], a[3]);\n"
     "  for (i = 0; i < 3; i++) a[i] = i + 10; out(a.size, a[0], a[2], a[3]); }",
     {"4 3 0 3", "4 10 12 3"}, ""},
    {"loops of stores with a float, a string key and a shared array",
     "main() { a = []; d = 0.5; for (i = 0; i < 3; i++) a[i] = i + d; out(a.size, a[2]);\n"
     "  k = \"x\"; c = []; for (i = 0; i < 3; i++) c[k] = i; out(c.size, c[\"x\"]);\n"
     "  e = []; f = e; for (i = 0; i < 3; i++) e[i] = i; out(e.size, f.size); }",
     {"3 2.5", "1 2", "3 0"}, ""},
    {"calls with a computed argument",
     "main() { n = 4; out(sum(n), none(n - 1), two(n + 1), sum(n + 2147483647)); }\n"
     "sum(n) { if (n < 1) return 0; return n + sum(n - 1); } none() { return 7; } two(a, b) { return a * 10 + isdefined(b); }",
     {"10 7 50 0"}, ""},
    {"calls with an argument computed from a float and a string",
     "main() { f = 2.5; s = \"a\"; out(id(f - 1), id(s + 1)); } id(v) { return v; }", {"1.5 a1"}, ""},
    {"a call with a computed argument keeps the caller's self",
     "main() { level.v = 3; level thread t(); } t() { n = 1; out(s(n + 1)); } s(k) { return self.v + k; }", {"5"}, ""},
    {"calls with a computed argument nested too deeply", "main() { out(down(0)); } down(n) { return down(n + 1); }",
     {}, "script calls nested too deeply"},
};

std::string runCase(ScriptMachine& m) {
    m.start("main");
    m.frames(4);
    return m.vm.errors.empty() ? std::string() : m.vm.errors.front();
}

}  // namespace interpreter_fused_test

namespace fused = interpreter_fused_test;

TEST(ScriptFused, SequencesBehaveAsTheirInstructions) {
    for (const fused::Case& c : fused::kCases) {
        SCOPED_TRACE(c.name);
        ScriptMachine m(std::string(c.source) + "\n" + fused::kList);
        const std::string error = fused::runCase(m);
        EXPECT_EQ(m.out, c.out);
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

// Field names of one length that differ in one byte (first, middle or last) are told apart at
// every length, as read in one go and one instruction at a time.
TEST(ScriptFused, FieldNamesOfOneLengthAreToldApart) {
    const std::pair<std::string, std::string> pairs[] = {
        {"a", "b"},
        {"ab", "ax"},
        {"abc", "axc"},
        {"abcd", "xbcd"},
        {"abcde", "abxde"},
        {"abcdefg", "abcdefx"},
        {"abcdefgh", "abcdxfgh"},
        {"abcdefghi", "abcdefghx"},
        {"abcdefghijkl", "abcdexghijkl"},
        {"abcdefghijklmnop", "xbcdefghijklmnop"},
        {"abcdefghijklmnopq", "abcdefghijklmnopx"},
        {"abcdefghijklmnopqrstu", "abcdefghijxlmnopqrstu"},
    };
    for (const auto& [one, other] : pairs) {
        SCOPED_TRACE(one + " " + other);
        ScriptMachine m("main() { o = spawnstruct(); o." + one + " = 1; o." + other + " = 2; a = o." + one +
                        "; b = o." + other + "; out(a, b, o." + one + ", o." + other + ", o.missing" + one + "); }");
        m.start("main");
        EXPECT_TRUE(m.vm.errors.empty()) << m.vm.errors.front();
        EXPECT_EQ(m.out, (fused::Lines{"1 2 1 2 undefined"}));
    }
}

// isdefined in a loop test is the machine's own until a replacement is registered, and sees
// freed objects as undefined.
TEST(ScriptFused, IsdefinedTestFollowsFreedObjectsAndReplacements) {
    const char* source = "main() { level.n = spawnstruct(); level thread walk(level.n); }\n"
                         "walk(n) { for (i = 0; i < 3; i++) { if (isdefined(n)) out(\"defined\", i); wait 0.05; } }\n";
    ScriptMachine m(source);
    m.start("main");
    m.vm.freeObject(m.vm.level->get("n").asObject());
    m.frames(3);
    EXPECT_EQ(m.out, (fused::Lines{"defined 0"}));

    ScriptMachine replaced(source);
    replaced.vm.registerBuiltin("isdefined", [](CallContext&) -> Value { return 1; });
    replaced.start("main");
    replaced.vm.freeObject(replaced.vm.level->get("n").asObject());
    replaced.frames(3);
    EXPECT_EQ(replaced.out, (fused::Lines{"defined 0", "defined 1", "defined 2"}));
}

// A thread stopped after each instruction of a loop body (as a thread saved by a machine that
// ran them one by one would stand), saved, restored into a fresh machine and run from there,
// ends as a thread that never stopped.
TEST(ScriptFused, ThreadRestoredInsideASequenceCarriesOn) {
    const std::string source = std::string("main() { level.head = build(1, 2, 3); level thread walk(); }\n"
                                           "walk() { wait 0.05; t = 0; for (n = level.head; isdefined(n); n = n.next)\n"
                                           "  t += n.value; out(t); }\n") +
                               fused::kList;
    for (int steps = 0; steps < 40; ++steps) {
        SCOPED_TRACE(steps);
        ScriptMachine m(source);
        m.start("main");
        Thread* walker = nullptr;
        for (auto& t : m.vm.threads)
            if (t->state == ThreadState::Wait) walker = t.get();
        ASSERT_NE(walker, nullptr);
        bool yield = false;
        for (int i = 0; i < steps && !yield; ++i) m.vm.step(*walker, yield);
        if (yield) break;
        const std::string saved = tlm::test::saveMachine(m.vm);
        ScriptMachine restored(source);
        tlm::test::loadMachine(restored.vm, saved);
        restored.frames(1);
        EXPECT_EQ(restored.out, fused::Lines{"6"});
        EXPECT_TRUE(restored.vm.errors.empty());
    }
}

// Jumps into the middle of sequences that run in one go (which compiled scripts do not make, but
// loaded code may): the rest of the sequence runs one instruction at a time.
TEST(ScriptFused, JumpsIntoTheMiddleOfSequences) {
    ScriptMachine m;
    CompiledFunction fn;
    fn.name = "hand";
    fn.file = "hand";
    fn.slotCount = 2;
    auto op = [&](Op o, int32_t a = 0) { fn.code.push_back(Instr{o, a, 0, 0, 1}); };
    op(Op::PushInt, 0), op(Op::StoreLocal, 0);                                                // 0: x = 0
    op(Op::PushInt, 0), op(Op::StoreLocal, 1);                                                // 2: n = 0
    op(Op::RefLocal, 0), op(Op::Jump, 7);                                                     // 4: into the update
    op(Op::RefLocal, 0), op(Op::ReadRef), op(Op::PushInt, 10), op(Op::Add), op(Op::Assign);  // 6: x += 10
    op(Op::RefLocal, 1), op(Op::ReadRef), op(Op::PushInt, 1), op(Op::Add), op(Op::Assign);   // 11: n++
    op(Op::LoadLocal, 1), op(Op::Jump, 19);                                                   // 16: into the test
    op(Op::LoadLocal, 1), op(Op::PushInt, 3), op(Op::Less), op(Op::JumpIfFalse, 23);          // 18: n < 3
    op(Op::Jump, 6);                                                                          // 22
    op(Op::LoadLocal, 0), op(Op::Return);                                                     // 23: return x
    m.vm.functions.push_back(fn);
    const uint64_t id = m.vm.startFunction(FunctionRef{static_cast<int32_t>(m.vm.functions.size() - 1)}, {}, Value());
    ASSERT_TRUE(m.vm.errors.empty()) << m.vm.errors.front();
    EXPECT_EQ(m.thread(id)->result.asInt(), 30);  // three rounds of x += 10
}

// Jumps to the code's end or past it (which compiled scripts do not make, but loaded code may),
// alone, guarding a return, ending a loop test or the body after an assignment, fail the thread
// as the instructions one by one do, and read nothing past the code.
TEST(ScriptFused, JumpsToTheEndOrPastItFailTheThread) {
    struct Jumps {
        const char* name;
        std::vector<std::pair<Op, int32_t>> code;
    };
    const Jumps cases[] = {
        {"a jump to the end", {{Op::Jump, 1}}},
        {"a jump past the end", {{Op::Jump, 9}}},
        {"a jump before the start", {{Op::Jump, -1}}},
        {"a test that jumps past the end",
         {{Op::PushInt, 0}, {Op::StoreLocal, 0}, {Op::LoadLocal, 0}, {Op::PushInt, 1}, {Op::Greater, 0},
          {Op::JumpIfFalse, 40}, {Op::LoadLocal, 0}, {Op::Return, 0}}},
        {"an isdefined test that jumps past the end",
         {{Op::LoadLocal, 0}, {Op::CallBuiltin, -2}, {Op::JumpIfFalse, 40}, {Op::LoadLocal, 0}, {Op::Return, 0}}},
        {"a body that jumps past the end after an assignment",
         {{Op::RefLocal, 0}, {Op::PushInt, 1}, {Op::Assign, 0}, {Op::Jump, 12}}},
        {"a loop whose test leaves past the end",
         {{Op::PushInt, 0}, {Op::StoreLocal, 0}, {Op::LoadLocal, 0}, {Op::PushInt, 3}, {Op::Less, 0},
          {Op::JumpIfFalse, 30}, {Op::RefLocal, 0}, {Op::ReadRef, 0}, {Op::PushInt, 1}, {Op::Add, 0}, {Op::Assign, 0},
          {Op::Jump, 2}}},
    };
    for (const Jumps& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptMachine m;
        CompiledFunction fn;
        fn.name = "hand";
        fn.file = "hand";
        fn.slotCount = 1;
        for (const auto& [op, a] : c.code) {
            Instr in{op, a, 0, 0, 1};
            if (op == Op::CallBuiltin) {
                in.a = m.vm.isDefinedBuiltin;
                in.b = 1;
            }
            fn.code.push_back(in);
        }
        m.vm.functions.push_back(fn);
        m.vm.startFunction(FunctionRef{static_cast<int32_t>(m.vm.functions.size() - 1)}, {}, Value());
        ASSERT_EQ(m.vm.errors.size(), 1u);
        EXPECT_NE(m.vm.errors[0].find("instruction position past the end of hand"), std::string::npos)
            << m.vm.errors[0];
    }
}

// A call with a computed argument whose callee has no code (declared, never compiled), or no
// place in the table, fails as the call alone does.
TEST(ScriptFused, CallsWithAComputedArgumentToNoCodeFail) {
    const std::pair<int32_t, const char*> callees[] = {{0, "function empty has no body"}, {7, "bad function reference"}};
    for (const auto& [offset, error] : callees) {
        SCOPED_TRACE(error);
        ScriptMachine m;
        CompiledFunction empty;
        empty.name = "empty";
        empty.file = "hand";
        const auto emptyIndex = static_cast<int32_t>(m.vm.functions.size());
        m.vm.functions.push_back(empty);
        CompiledFunction caller;
        caller.name = "caller";
        caller.file = "hand";
        caller.slotCount = 1;
        for (const Instr& in : {Instr{Op::PushInt, 1, 0, 0, 1}, Instr{Op::StoreLocal, 0, 0, 0, 1},
                                Instr{Op::LoadLocal, 0, 0, 0, 1}, Instr{Op::PushInt, 1, 0, 0, 1},
                                Instr{Op::Add, 0, 0, 0, 1}, Instr{Op::Call, emptyIndex + offset, 1, 0, 1},
                                Instr{Op::Return, 0, 0, 0, 1}})
            caller.code.push_back(in);
        m.vm.functions.push_back(caller);
        m.vm.startFunction(FunctionRef{emptyIndex + 1}, {}, Value());
        ASSERT_EQ(m.vm.errors.size(), 1u);
        EXPECT_NE(m.vm.errors[0].find(error), std::string::npos) << m.vm.errors[0];
    }
}

// A thread saved while it waits three calls deep returns, once restored, through the frames
// restored with it, and the calls it makes after that return into them as well.
TEST(ScriptFused, ARestoredThreadReturnsThroughItsRestoredFrames) {
    const std::string source = "main() { level thread outer(); }\n"
                               "outer() { out(middle(1) + 100); }\n"
                               "middle(n) { v = inner(n + 1); return v + fib(n + 5); }\n"
                               "inner(n) { wait 0.05; return n * 10; }\n"
                               "fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n";
    ScriptMachine m(source);
    m.start("main");
    EXPECT_TRUE(m.out.empty());
    const std::string saved = tlm::test::saveMachine(m.vm);
    ScriptMachine restored(source);
    tlm::test::loadMachine(restored.vm, saved);
    restored.frames(2);
    EXPECT_EQ(restored.out, (fused::Lines{"128"}));  // 2 * 10 + fib(6) + 100
    EXPECT_TRUE(restored.vm.errors.empty());
}

// A loop whose body runs in one go (updates only, or stores into an array too) still counts its
// jumps back against the loop budget.
TEST(ScriptFused, UpdateLoopsKeepTheLoopBudget) {
    const std::pair<const char*, const char*> loops[] = {
        {"main() { s = 0; for (i = 0; i < 1000; i++) s += i; out(s); }", "499500"},
        {"main() { a = []; for (i = 0; i < 1000; i++) a[i] = i; out(a.size, a[999]); }", "1000 999"},
    };
    for (const auto& [source, result] : loops) {
        for (uint64_t budget : {999ull, 1000ull, 1001ull}) {
            SCOPED_TRACE(std::string(source) + " " + std::to_string(budget));
            ScriptMachine m(source);
            m.vm.loopBudget = budget;
            m.start("main");
            if (budget <= 1000) {
                EXPECT_TRUE(m.out.empty());
                ASSERT_EQ(m.vm.errors.size(), 1u);
                EXPECT_NE(m.vm.errors[0].find("potential infinite loop"), std::string::npos) << m.vm.errors[0];
            } else {
                EXPECT_EQ(m.out, (fused::Lines{result}));
                EXPECT_TRUE(m.vm.errors.empty());
            }
        }
    }
}

// A thread whose first function ends with such a return keeps the value as its result; a traced
// self takes the instructions one at a time and is traced.
TEST(ScriptFused, ReturnsEndThreadsAndFollowTheTrace) {
    ScriptMachine m("main(a, b) { return a * b; }\nlocal(a) { return a; }\n"
                    "traced() { out(level sum(2, 3), level local(7)); }\nsum(a, b) { return a + b; }\n");
    const uint64_t product = m.vm.start("t", "main", {Value(6), Value(7)}, Value());
    const uint64_t local = m.vm.start("t", "local", {Value("v")}, Value());
    ASSERT_NE(m.thread(product), nullptr);
    EXPECT_EQ(m.thread(product)->result.asInt(), 42);
    ASSERT_NE(m.thread(local), nullptr);
    EXPECT_EQ(m.thread(local)->result.asString(), "v");
    m.vm.traceObject = m.vm.level;
    m.start("traced");
    EXPECT_EQ(m.out, (fused::Lines{"5 7"}));
    EXPECT_EQ(m.printed, (fused::Lines{"[trace 0] call t.gsc::sum", "[trace 0] return sum -> 5",
                                       "[trace 0] call t.gsc::local", "[trace 0] return local -> 7"}));
}

// A call whose argument is computed in line, and a test that guards a return, are traced as any
// call and return: under a trace they take their instructions one at a time.
TEST(ScriptFused, CallsWithAComputedArgumentFollowTheTrace) {
    ScriptMachine m("main() { n = 1; out(twice(n + 2), low(n)); }\ntwice(a) { return a * 2; }\n"
                    "low(n) { if (n < 2) return n; return 0; }\n");
    m.vm.traceObject = m.vm.level;
    m.start("main", {}, Value(m.vm.level));
    EXPECT_EQ(m.out, (fused::Lines{"6 1"}));
    EXPECT_EQ(m.printed, (fused::Lines{"[trace 0] call t.gsc::twice", "[trace 0] return twice -> 6",
                                       "[trace 0] call t.gsc::low", "[trace 0] return low -> 1",
                                       "[trace 0] return main -> undefined"}));
}
