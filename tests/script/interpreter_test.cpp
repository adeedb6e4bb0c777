/*
 * Runs script source through the ScriptMachine fixture and checks how the VM behaves. Each test
 * builds a machine from source, starts a function by name, and then reads the thread's state and
 * result, the error list `vm.errors`, the lines the script wrote with `out`, and the lines the VM
 * printed. The error strings show the source as file t.gsc, with each message prefixed by file,
 * line and function. The helpers `eval`, `errorsOf` and `outputOf` cover the three common checks.
 * The tests cover operator results, runtime error messages, error-list capping, backtraces, calls
 * and self, control flow, array copy rules, hooks, tracing, loop and recursion limits, frame reuse
 * and the release of values when a call returns.
 */
#include "script/vm.hpp"
#include "script_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

using namespace tlm::script;
using tlm::test::ScriptMachine;

namespace {

// The value of one expression, returned by a thread.
Value eval(const std::string& expression) {
    // The expression is wrapped in a `main` that returns it, so the thread's `result` holds its
    // value. A thread that fails or waits would not reach Done, and the first error message is
    // streamed into the failure text.
    ScriptMachine m("main() { return " + expression + "; }\n");
    Thread& t = m.start("main");
    EXPECT_EQ(t.state, ThreadState::Done);
    EXPECT_TRUE(m.vm.errors.empty()) << expression << ": " << (m.vm.errors.empty() ? "" : m.vm.errors[0]);
    return t.result;
}

// The script errors of running main.
std::vector<std::string> errorsOf(const std::string& source, uint64_t loopBudget = 0) {
    ScriptMachine m(source);
    // The budget is set before `main` starts, so the run sees it. RunawayLoopGuard passes 100 to
    // trip the guard.
    m.vm.loopBudget = loopBudget;
    m.start("main");
    return m.vm.errors;
}

// Collects what the script passed to `out`, one line per call, and flags any script error along
// the way.
std::vector<std::string> outputOf(const std::string& source) {
    ScriptMachine m(source);
    m.start("main");
    EXPECT_TRUE(m.vm.errors.empty()) << (m.vm.errors.empty() ? "" : m.vm.errors[0]);
    return m.out;
}

using Lines = std::vector<std::string>;

}  // namespace

// Each case runs in its own machine, and both the kind and the printed text are checked. Integer +
// - * wrap on overflow, so 2147483647 + 1 gives -2147483648. Integer / always gives a Float, so 7
// / 2 gives 3.5. `%` on floats gives an Int as if both sides were truncated: 7.9 % 2.5 acts as 7 %
// 2 = 1. 16777217 > 16777216 is 0 because both sides round to the same float. A vector divided by
// 0 gives infinities rather than an error.
TEST(ScriptOperators, Results) {
    struct Case {
        const char* expression;
        ValueKind kind;
        const char* text;
    };
    const Case cases[] = {
        {"\"a\" + 1", ValueKind::String, "a1"},
        {"1 + \"a\"", ValueKind::String, "1a"},
        {"\"v\" + (1, 2, 3)", ValueKind::String, "v(1, 2, 3)"},
        {"1 + 2.5", ValueKind::Float, "3.5"},
        {"2147483647 + 1", ValueKind::Int, "-2147483648"},
        {"(1, 2, 3) + (1, 1, 1)", ValueKind::Vector, "(2, 3, 4)"},
        {"2 - 0.5", ValueKind::Float, "1.5"},
        {"(3, 3, 3) - (1, 2, 3)", ValueKind::Vector, "(2, 1, 0)"},
        {"0 - 2147483647 - 2", ValueKind::Int, "2147483647"},
        {"3 * 4", ValueKind::Int, "12"},
        {"2147483647 * 2", ValueKind::Int, "-2"},
        {"(1, 2, 3) * 2", ValueKind::Vector, "(2, 4, 6)"},
        {"0.5 * (1, 2, 3)", ValueKind::Vector, "(0.5, 1, 1.5)"},
        {"(1, 2, 3) * (2, 0, -1)", ValueKind::Vector, "(2, 0, -3)"},
        {"1.5 * 2", ValueKind::Float, "3"},
        {"7 / 2", ValueKind::Float, "3.5"},
        {"6 / 3", ValueKind::Float, "2"},
        {"(2, 4, 6) / 2", ValueKind::Vector, "(1, 2, 3)"},
        {"(1, -1, 2) / 0", ValueKind::Vector, "(inf, -inf, inf)"},
        {"7 % 2", ValueKind::Int, "1"},
        {"-7 % 2", ValueKind::Int, "-1"},
        {"7.9 % 2.5", ValueKind::Int, "1"},
        {"(0 - 2147483647 - 1) % -1", ValueKind::Int, "0"},
        {"5 & 3", ValueKind::Int, "1"},
        {"5 | 3", ValueKind::Int, "7"},
        {"5 ^ 3", ValueKind::Int, "6"},
        {"1 << 33", ValueKind::Int, "2"},
        {"1 << 31", ValueKind::Int, "-2147483648"},
        {"-8 >> 1", ValueKind::Int, "-4"},
        {"16777217 == 16777216", ValueKind::Int, "0"},
        {"16777217 > 16777216", ValueKind::Int, "0"},
        {"1 == 1.0", ValueKind::Int, "1"},
        {"\"1\" == 1", ValueKind::Int, "0"},
        {"undefined == undefined", ValueKind::Int, "1"},
        {"1 != 2", ValueKind::Int, "1"},
        {"1.5 <= 1.5", ValueKind::Int, "1"},
        {"2 >= 3", ValueKind::Int, "0"},
        {"1 < 1.5", ValueKind::Int, "1"},
        {"-(1, 2, 3)", ValueKind::Vector, "(-1, -2, -3)"},
        {"-(0 - 2147483647 - 1)", ValueKind::Int, "-2147483648"},
        {"-2.5", ValueKind::Float, "-2.5"},
        {"~5", ValueKind::Int, "-6"},
        {"!0", ValueKind::Int, "1"},
        {"!\"a\"", ValueKind::Int, "0"},
        {"\"abc\"[1]", ValueKind::String, "b"},
        {"(1, 2, 3)[2]", ValueKind::Float, "3"},
        {"\"ab\".size", ValueKind::Int, "2"},
        {"[].size", ValueKind::Int, "0"},
        {"level.size", ValueKind::Int, "1"},
        {"level.nothing", ValueKind::Undefined, "undefined"},
        {"2 && \"a\"", ValueKind::Int, "1"},
        {"0 || 0.0", ValueKind::Int, "0"},
    };
    // SCOPED_TRACE puts the failing expression into every message from `eval` and from the two
    // checks below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        Value v = eval(c.expression);
        EXPECT_EQ(v.kind(), c.kind);
        EXPECT_EQ(v.toString(), c.text);
    }
}

// Calls `binary` directly, with no script, so the operator switch is reached without the compiler.
// Op::Not is not binary and is refused with a runtime_error.
TEST(ScriptOperators, DirectBinaryCalls) {
    ScriptMachine m;
    EXPECT_EQ(m.vm.binary(Op::Add, Value(1), Value(2)), Value(3));
    EXPECT_THROW(m.vm.binary(Op::Not, Value(1), Value(2)), std::runtime_error);
    try {
        // A raw op value that `binary` does not treat as a binary op is expected to give the text
        // "bad binary op".
        m.vm.binary(static_cast<Op>(26), Value(1), Value(2));
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "bad binary op");
    }
    // A float key is truncated toward zero, so 2.9 becomes integer key 2. A string value becomes a
    // string key.
    EXPECT_EQ(toKey(Value(2.9f)), ArrayKey::ofInt(2));
    EXPECT_EQ(toKey(Value("k")), ArrayKey::ofString("k"));
}

TEST(ScriptInterpreter, RuntimeErrors) {
    struct Case {
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {"x = 1 / 0;", "divide by zero"},
        {"x = 1 % 0;", "divide by zero"},
        {"x = 1 % 0.5;", "divide by zero"},
        {"x = \"a\" - 1;", "type string is not a float"},
        {"x = (1, 2, 3) * \"a\";", "type vector is not a float"},
        {"x = undefined.foo;", "field foo of undefined"},
        {"x = (1, 2, 3).x;", "field x of a vector"},
        {"x = (1, 2, 3).xy;", "field xy of vector"},
        {"a = 5; x = a.foo;", "field foo of int"},
        {"x = undefined[0];", "index of undefined"},
        {"x = \"abc\"[3];", "string index out of range"},
        {"x = \"abc\"[-1];", "string index out of range"},
        {"x = (1, 2, 3)[3];", "vector index out of range"},
        {"x = (1, 2, 3)[-1];", "vector index out of range"},
        {"a = 5; x = a[0];", "cannot index int"},
        {"x = (1).size;", "size cannot be applied to int"},
        {"a = 1; a.b = 2;", "cannot set field b on int"},
        {"a = \"s\"; a[0] = 1;", "cannot index string"},
        {"x = []; x[(1, 2, 3)] = 1;", "bad array index type vector"},
        {"x = []; y = x[undefined];", "bad array index type undefined"},
        {"a[0] += 1;", "type undefined is not a float"},
        {"a = 1; a[0][1] = 2;", "cannot index int"},
        {"x = nothere(1);", "unknown function nothere"},
        {"f = 5; [[f]]();", "call through int, not a function"},
        {"wait -1;", "negative wait"},
        {"a = 1; a waittill(\"x\");", "waittill on int"},
        {"a = \"s\"; a notify(\"x\");", "notify on string"},
        {"self endon(\"x\");", "endon on undefined"},
        {"x = (1, \"a\", 3);", "type string is not a float"},
        {"boom();", "boom failed"},
        {"x = int(undefined);", "type undefined is not an int"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(errorsOf("main()\n{\n" + std::string(c.body) + "\n}\n"),
                  Lines{"t.gsc:3 (main): " + std::string(c.error)});
    }
}

// A host that never takes the errors holds the newest kMaxScriptErrors; every one is printed.
TEST(ScriptInterpreter, ErrorListKeepsTheNewest) {
    // The counts cover one below the cap, the cap, one above it and far above it. For count =
    // kMaxScriptErrors + 1, the list keeps e1 through e(kMaxScriptErrors), but all
    // kMaxScriptErrors + 1 messages are still printed.
    for (const size_t count : {kMaxScriptErrors - 1, kMaxScriptErrors, kMaxScriptErrors + 1, kMaxScriptErrors + 44}) {
        ScriptMachine m("main() { other(); }\nother() {}\n");
        Thread& t = m.start("main");
        // With no frames, `fail` has no location to prefix, so each stored message is exactly the
        // given text. This lets the front and back be compared directly.
        t.frames.clear();
        for (size_t i = 0; i < count; ++i) m.vm.fail(t, "e" + std::to_string(i));
        const size_t kept = std::min(count, kMaxScriptErrors);
        ASSERT_EQ(m.vm.errors.size(), kept) << count;
        EXPECT_EQ(m.vm.errors.front(), "e" + std::to_string(count - kept)) << count;
        EXPECT_EQ(m.vm.errors.back(), "e" + std::to_string(count - 1)) << count;
        EXPECT_EQ(m.printed.size(), count);
    }
}

TEST(ScriptInterpreter, ErrorReportAndLocation) {
    ScriptMachine m("main()\n{\n  inner();\n  out(\"not reached\");\n}\ninner()\n{\n\n  boom();\n}\n");
    Thread& t = m.start("main");
    EXPECT_EQ(t.state, ThreadState::Done);
    EXPECT_EQ(m.vm.errors, Lines{"t.gsc:9 (inner): boom failed"});
    EXPECT_EQ(m.printed, Lines{"script runtime error: t.gsc:9 (inner): boom failed"});
    EXPECT_TRUE(m.out.empty());
    // After the error the frame stack still holds main and inner. Only the thread's state records
    // the failure.
    EXPECT_EQ(t.frames.size(), 2u);  // left as they were

    ScriptMachine other("main() { other(); }\nother() {}\n");
    Thread& u = other.start("main");
    // The thread is put back to Ready with no frames, to show that `fail` on a frameless thread
    // stores the bare message.
    u.state = ThreadState::Ready;
    u.frames.clear();
    other.vm.fail(u, "no frames");
    EXPECT_EQ(other.vm.errors, Lines{"no frames"});
}

TEST(ScriptInterpreter, BacktraceOnRequest) {
    // `inner` waits, so both frames are still live when the backtrace is taken.
    ScriptMachine m("main(a)\n{\n  inner(a);\n}\ninner(o)\n{\n  wait 1;\n}\n");
    ObjectPtr self = m.vm.newObject("player");
    ObjectPtr arg = m.vm.newObject("struct");
    Thread& t = m.start("main", {Value(arg)}, Value(self));
    arg->freed = true;
    // Frames run from outermost to innermost. Each shows file:line, the function, the frame's self
    // as class#id, and the arguments in braces. An argument whose object is marked freed shows
    // "removed".
    const std::string expected = " < t.gsc:3 main [self player#4] {struct#5 removed} < t.gsc:7 inner [self player#4] {struct#5 removed}";
    EXPECT_EQ(m.vm.backtrace(t), expected);

    ::setenv("TLM_SCRIPT_BACKTRACE", "", 1);
    // With TLM_SCRIPT_BACKTRACE in the environment, `fail` prints a second line holding the same
    // backtrace text. The variable is removed straight after, so other tests print no backtrace.
    m.vm.fail(t, "stopped");
    ::unsetenv("TLM_SCRIPT_BACKTRACE");
    EXPECT_EQ(m.printed, (Lines{"script runtime error: t.gsc:7 (inner): stopped", "  backtrace:" + expected}));
    // A default Thread has no frames, so its backtrace is empty.
    EXPECT_EQ(m.vm.backtrace(Thread{}), "");
}

TEST(ScriptInterpreter, CallsArgumentsAndSelf) {
    ScriptMachine m(
        "main()\n{\n  f(1);\n  f(1, 2, 3);\n  showself();\n  g();\n  level g();\n  level showself();\n"
        "  x = thread quick(); out(x);\n  y = thread slow(); out(y);\n  r = ::quick; out([[r]]() + 1);\n}\n"
        "f(a, b) { out(a, b); }\ng() { showself(); out(self); }\nquick() { return 5; }\nslow() { wait 1; return 6; }\n");
    ObjectPtr self = m.vm.newObject("player");
    // `main` runs with a player as self. Extra arguments are dropped and missing ones are
    // undefined: f(1, 2, 3) prints "1 2". A plain call to a script function keeps the caller's
    // self, so g() prints the player. The fixture builtin `showself` sees undefined unless it is
    // itself called on an object, as in `level showself()`. `thread quick()` yields 5 because
    // quick returns at once, while `thread slow()` yields undefined because slow waits. The last
    // line is [[r]]() + 1 = 6.
    m.start("main", {}, Value(self));
    EXPECT_TRUE(m.vm.errors.empty());
    EXPECT_EQ(m.out, (Lines{"1 undefined", "1 2", "self undefined", "self undefined", "<object player>",
                            "self undefined", "<object level>", "self <object level>", "5", "undefined", "6"}));
}

TEST(ScriptInterpreter, ControlFlowAndAssignments) {
    // Expected: the loop skips 3 and breaks at 6, so sum = 0+1+2+4+5 = 12 and i is left at 6. `||`
    // and `&&` short-circuit, so `boom` is never called. Case "b" falls through into "c" until the
    // break. `switch (9)` enters at `default` and falls into `case 2`.
    EXPECT_EQ(outputOf("main()\n{\n"
                       "  sum = 0; for (i = 0; i < 10; i++) { if (i == 3) continue; if (i == 6) break; sum += i; }\n"
                       "  out(sum, i);\n"
                       "  n = 0; while (n < 5) n++; out(n);\n"
                       "  x = 1 || boom(); y = 0 && boom(); out(x, y);\n"
                       "  foreach_s = \"\"; s = \"b\";\n"
                       "  switch (s) { case \"a\": out(\"A\"); case \"b\": out(\"B\"); case \"c\": out(\"C\"); break; "
                       "default: out(\"D\"); }\n"
                       "  switch (9) { case 1: out(1); default: out(\"def\"); case 2: out(2); }\n"
                       "  v = (1, 2, 3); out(v[0] + v[1] + v[2]);\n"
                       "}\n"),
              (Lines{"12 6", "5", "1 0", "B", "C", "def", "2", "6"}));
}

TEST(ScriptInterpreter, ArraysBehaveAsValues) {
    // Arrays copy on assignment, nested ones included, so writes through b or d leave a and c
    // unchanged. Writing x[5] on undefined x makes an array of size 1, because size counts entries
    // rather than the top index. Storing undefined removes an entry. Field names ignore case:
    // level["Key"] is read as level.key. Objects are shared by reference, so f[0].bar changes s.
    // g[0] = g stores g as it was, so g[0].size is 1.
    EXPECT_EQ(outputOf("main()\n{\n"
                       "  a = []; a[0] = 1; b = a; b[0] = 2; out(a[0], b[0]);\n"
                       "  c = []; c[0] = []; c[0][0] = 1; d = c; d[0][0] = 2; out(c[0][0], d[0][0]);\n"
                       "  x[5] = 1; out(x.size, x[5]);\n"
                       "  e = []; e[0] = 1; e[1] = 2; e[0] = undefined; out(e.size, e[1], e[0]);\n"
                       "  e[1] += 5; e[\"k\"] = \"v\"; out(e[1], e[\"k\"], e.size);\n"
                       "  level.list = []; level.list[level.list.size] = 7; level.list[level.list.size] = 8;\n"
                       "  out(level.list.size, level.list[1]);\n"
                       "  level[\"Key\"] = 3; out(level.key);\n"
                       "  s = spawnstruct(); s[\"Foo\"] = 4; out(s.foo, s[\"FOO\"]);\n"
                       "  f = []; f[0] = s; f[0].bar = 5; out(s.bar);\n"
                       "  g = []; g[0] = 1; g[0] = g; out(g[0].size, g[0][0]);\n"
                       "  i = 0; i++; i++; i--; ++i; out(i);\n"
                       "}\n"),
              (Lines{"1 2", "1 2", "1 1", "1 2 undefined", "7 v 2", "2 8", "3", "4 4", "5", "1 1", "2"}));
}

// A string constant reads the same at every run, whatever became of the values made from it.
TEST(ScriptInterpreter, StringConstantsStayAsWritten) {
    // f() returns "abcd" on both calls, so += on a local never changes the constant "ab" that it
    // started from.
    EXPECT_EQ(outputOf("f() { s = \"ab\"; s += \"c\"; s += \"d\"; return s; }\n"
                       "main()\n{\n"
                       "  out(f(), f());\n"
                       "  t = \"q\"; u = t; u += \"r\"; u += \"s\"; out(t, u);\n"
                       "  for (i = 0; i < 2; i++) { v = \"k\"; v += \"m\"; v += i; out(v); }\n"
                       "  level.name = \"n\"; level.name += \"x\"; out(level.name, \"n\");\n"
                       "}\n"),
              (Lines{"abcd abcd", "q qrs", "km0", "km1", "nx n"}));
}

TEST(ScriptInterpreter, FieldWriteHookSeesFieldStoresOnly) {
    // `level["B"]` reaches the hook as field b, and storing undefined on a struct field is
    // reported too. The local store `x = 3` never reaches the hook.
    ScriptMachine m("main() { level.a = 1; level[\"B\"] = 2; x = 3; s = spawnstruct(); s.c = undefined; }\n");
    Lines seen;
    m.vm.fieldWriteHook = [&](const ObjectPtr& o, const std::string& field, const Value& v) {
        seen.push_back(o->className + "." + field + "=" + v.toString());
    };
    m.start("main");
    EXPECT_EQ(seen, (Lines{"level.a=1", "level.b=2", "struct.c=undefined"}));
}

TEST(ScriptInterpreter, TraceLinesForTheTracedObject) {
    ScriptMachine m("main() { level helper(1); helper(2); level thread helper(3); }\n"
                    "helper(n) { level out(n, \"x\"); return n; }\n");
    // Only activity whose self is the traced object is logged. `now` appears in every trace
    // prefix.
    m.vm.traceObject = m.vm.level;
    m.vm.now = 250;
    m.start("main");
    // The plain `helper(2)` call runs with main's undefined self, so it logs no call or return.
    // Its `level out(...)` is still logged. The threaded call logs "thread helper" in place of
    // "call".
    EXPECT_EQ(m.printed, (Lines{"[trace 250] call t.gsc::helper", "[trace 250] out(1, x) at t.gsc:2",
                                "[trace 250] return helper -> 1", "[trace 250] out(2, x) at t.gsc:2",
                                "[trace 250] thread helper", "[trace 250] out(3, x) at t.gsc:2",
                                "[trace 250] return helper -> 3"}));
}

TEST(ScriptInterpreter, RunawayLoopGuard) {
    EXPECT_EQ(errorsOf("main()\n{\n  for (;;) {}\n}\n", 100),
              Lines{"t.gsc:3 (main): potential infinite loop in script - killing thread."});
    // The budget counts backward jumps: 99 iterations pass, the 100th jump fails.
    ScriptMachine m("main() { for (i = 0; i < 99; i++) {} out(i); }\nmore() { for (i = 0; i < 100; i++) {} }\n");
    m.vm.loopBudget = 100;
    m.start("main");
    // `more` needs 100 backward jumps, so it is the run that hits the budget. That gives the
    // single error, while main's 99 iterations finish and print 99.
    m.start("more");
    EXPECT_EQ(m.out, Lines{"99"});
    EXPECT_EQ(m.vm.errors.size(), 1u);
}

TEST(ScriptInterpreter, DeepRecursionIsAScriptError) {
    // Unbounded recursion ends as one script error at f's line, not as a crash. "after" never
    // prints, and the machine can still start `ok` afterwards.
    ScriptMachine m("main() { f(0); out(\"after\"); }\nf(n) { f(n + 1); }\nok() { out(\"still runs\"); }\n");
    m.start("main");
    ASSERT_EQ(m.vm.errors.size(), 1u);
    EXPECT_EQ(m.vm.errors[0], "t.gsc:2 (f): script calls nested too deeply");
    m.start("ok");
    EXPECT_EQ(m.out, Lines{"still runs"});
}

TEST(ScriptInterpreter, EnteringAFunctionWithoutBody) {
    ScriptMachine m("#include missing;\nmain() {}\n");
    // The include names a file that cannot be found, so loading throws. The later starts still
    // find `main`, but with no body.
    EXPECT_THROW(m.vm.loadFile("t"), std::runtime_error);
    try {
        m.vm.start("t", "main", {}, {});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "function main has no body");
    }
    try {
        m.vm.start("t", "Nope", {}, {});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no function Nope in t");
    }
    // A function index that matches no function is refused, and so is a value that is not a
    // function at all.
    EXPECT_THROW(m.vm.startFunction(Value(FunctionRef{99}), {}, {}), std::runtime_error);
    EXPECT_THROW(m.vm.startFunction(Value(3), {}, {}), std::runtime_error);
    // The failed starts leave no thread behind in the VM.
    m.frames(1);
    EXPECT_TRUE(m.vm.threads.empty());
}

TEST(ScriptInterpreter, StartFunctionRunsAReference) {
    ScriptMachine m("main(a) { out(a, self); }\n");
    m.vm.loadFile("t");
    // The reference is built from the index that `findFunction` returns. Arguments and self are
    // passed straight in, and the thread runs at once, so `out` is already filled. The first
    // thread of the machine gets id 1.
    uint64_t id = m.vm.startFunction(Value(FunctionRef{*m.vm.findFunction("t", "main")}), {Value(4)}, Value(m.vm.game));
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(m.out, Lines{"4 <object game>"});
}

TEST(ScriptInterpreter, LocalUpdatesAndLoopTestsKeepTheOperatorRules) {
    // Short forms on locals (x++, x += y, s = s + "k", x < k in a test) give what the
    // operators give one instruction at a time, for the kinds they take and for the others.
    const std::pair<const char*, const char*> cases[] = {
        {"x = 2147483647; x++; out(x);", "-2147483648"},
        {"x = -2147483648; x--; out(x);", "2147483647"},
        {"x = 5; y = 7; x += y; x -= 2; out(x);", "10"},
        {"x = 5; x += x; out(x);", "10"},
        {"x = 1.5; x++; out(x);", "2.5"},
        {"x = 1; y = 0.5; x += y; out(x);", "1.5"},
        {"x = \"a\"; x++; out(x);", "a1"},
        {"s = \"a\"; s = s + \"b\"; s = s + \"\"; out(s);", "ab"},
        {"s = 5; s = s + \"b\"; out(s);", "5b"},
        {"t = \"q\"; s = t + \"b\"; out(s, t);", "qb q"},
        // Integers above 2 to the power 24 are ordered as floats, but equal only as integers.
        {"x = 16777217; if (x > 16777216) out(\"gt\"); else out(\"not gt\");", "not gt"},
        {"x = 16777217; if (x == 16777216) out(\"eq\"); else out(\"not eq\");", "not eq"},
        {"x = 16777217; if (x != 16777216) out(\"ne\"); else out(\"not ne\");", "ne"},
        {"x = 3; if (x <= 3) out(\"le\"); if (x >= 4) out(\"ge\"); if (x < 3) out(\"lt\");", "le"},
        {"x = 2.5; if (x < 3) out(\"lt\");", "lt"},
        {"x = \"2\"; if (x == 2) out(\"eq\"); else out(\"not eq\");", "not eq"},
        {"n = 0; for (i = 0; i < 10; i += 3) n++; out(n, i);", "4 12"},
    };
    // Every case prints exactly one line. `"a"++` acts as `"a" + 1` and gives "a1". The stepping
    // loop runs for i = 0, 3, 6 and 9, so n is 4 and i ends at 12.
    for (const auto& [body, printed] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(outputOf(std::string("main() { ") + body + " }\n"), Lines{printed});
    }
    // Element writes keep the copy rule whichever way they run.
    EXPECT_EQ(outputOf("main() { a[0] = 1; b = a; b[0] = 2; a[1] = 3; out(a[0], a[1], b[0], b[1], a.size, b.size); }\n"),
              Lines{"1 3 2 undefined 2 1"});
    // Key 0.5 truncates to 0, and storing undefined at 0 then removes that entry, leaving only
    // "k".
    EXPECT_EQ(outputOf("main() { a = []; a[\"k\"] = 1; a[0.5] = 2; a[0] = undefined; out(a.size, a[\"k\"]); }\n"),
              Lines{"1 1"});
    EXPECT_EQ(errorsOf("main()\n{\n  a = [];\n  a[a] = 1;\n}\n"), Lines{"t.gsc:4 (main): bad array index type array"});
}

TEST(ScriptInterpreter, SumsOfLocalsAndElementWritesKeepTheOperatorRules) {
    // n - 1 on a local and a[k] = <integer expression> run in one go for integers; the results,
    // the copy rule and the key order are those of the single instructions, for every kind.
    const std::pair<const char*, const char*> cases[] = {
        {"x = 2147483647; y = x + 1; z = x - -1; out(y, z);", "-2147483648 -2147483648"},
        {"x = 1.5; y = x - 1; out(y);", "0.5"},
        {"x = \"a\"; y = x + 1; out(y);", "a1"},
        {"a = []; for (i = 0; i < 4; i++) a[i] = i * 2 + 1; out(a.size, a[0], a[3]);", "4 1 7"},
        {"a = []; x = 2147483647; a[0] = x * 2; a[1] = x + x - 1; out(a[0], a[1]);", "-2 -3"},
        {"a = []; x = 1.5; a[0] = x * 2; out(a[0]);", "3"},
        {"a = []; x = \"s\"; a[0] = x + 1; out(a[0]);", "s1"},
        {"a = []; k = \"s\"; a[k] = 1; k = 0.5; a[k] = 2; out(a.size, a[\"s\"], a[0]);", "2 1 2"},
        {"a = []; a[-1] = 5; a[0] = 1; a[1] = 2; out(a.size, a[-1], a[0], a[1]);", "3 5 1 2"},
        // Far and negative keys are hashed, never reached by growing the leading block.
        {"a = []; k = 2000000000; a[k] = 1; a[2147483647] = 2; a[-2147483647] = 3; b = a; b[2000000001] = 4; "
         "out(a.size, a[k], a[2147483647], a[-2147483647], b.size, b[2000000001]);",
         "3 1 2 3 4 4"},
        {"a = []; b = a; a[0] = 1; out(a.size, b.size);", "1 0"},
        {"a = []; a[0] = 1; b = a; a[0] = 2; out(a[0], b[0]);", "2 1"},
        {"a = []; x = 1; a[0] = x + x + x + x + x + x; out(a[0]);", "6"},
        {"a = []; for (i = 0; i < 5; i++) a[i] = i; a[1] = undefined; a[1] = 7; a[5] = 8; s = \"\"; "
         "k = getarraykeys(a); for (j = 0; j < k.size; j++) s = s + k[j] + \":\" + a[k[j]] + \",\"; out(s);",
         "0:0,2:2,3:3,4:4,1:7,5:8,"},
        {"a = 5; a[0] = 1;", ""},
    };
    for (const auto& [body, printed] : cases) {
        SCOPED_TRACE(body);
        // An empty expected string marks a case that must fail with exactly one error and print
        // nothing, like `a = 5; a[0] = 1;`.
        const Lines expected = *printed ? Lines{printed} : Lines{};
        ScriptMachine m(std::string("main() { ") + body + " }\n");
        m.start("main");
        if (*printed) EXPECT_TRUE(m.vm.errors.empty()) << (m.vm.errors.empty() ? "" : m.vm.errors[0]);
        else EXPECT_EQ(m.vm.errors.size(), 1u);
        EXPECT_EQ(m.out, expected);
    }
}

// Frames reused at a depth: a call starts from undefined locals and its own self whatever the
// last call at that depth held.
TEST(ScriptInterpreter, ReusedFramesStartClean) {
    struct Case {
        const char* name;
        const char* source;
        Lines out;
    };
    const Case cases[] = {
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
    // depth(n) adds n*10 down to 0: depth(3) = 30+20+10 = 60. depth(2) then gives 30 even though
    // deeper frames were used before, so no local carries over between calls.
    for (const Case& c : cases) EXPECT_EQ(outputOf(c.source), c.out) << c.name;
}

// The objects and arrays that only a returned call's locals and self held are gone once it returns.
TEST(ScriptInterpreter, ReturnedCallsReleaseTheirValues) {
    // `keep` runs with main's struct as self and watches its own struct, its own array and that
    // self.
    ScriptMachine m("main() { s = spawnstruct(); s keep(); out(gone()); }\n"
                    "keep() { a = spawnstruct(); b = []; watch(a); watch(b); watch(self); }\n");
    std::vector<std::weak_ptr<void>> watched;
    // Weak pointers record each watched object or array without keeping it alive.
    m.vm.registerBuiltin("watch", [&](CallContext& c) -> Value {
        if (auto* o = c.arg(0).getIf<ObjectPtr>()) watched.emplace_back(*o);
        if (auto* a = c.arg(0).getIf<ArrayPtr>()) watched.emplace_back(*a);
        return {};
    });
    // Reports one digit per watched value in watch order: 1 if it has been released, 0 if
    // something still holds it.
    m.vm.registerBuiltin("gone", [&](CallContext&) -> Value {
        std::string s;
        for (const auto& w : watched) s += w.expired() ? "1" : "0";
        return s;
    });
    m.start("main");
    EXPECT_TRUE(m.vm.errors.empty());
    // The call's own struct and array are released; the caller still holds its self.
    EXPECT_EQ(m.out, (Lines{"110"}));
}
