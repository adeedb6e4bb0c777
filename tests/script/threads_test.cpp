/*
 * Tests the VM's thread scheduler: how waits turn into frames, the order in which timed, notified,
 * ready and frame-end threads resume, how endon unwinds, and the guards against runaway threads.
 * ScriptMachine compiles one source as t.gsc, starts its functions and advances frames. Its out
 * vector collects the script's out calls, with their arguments joined by spaces. Every expectation
 * compares the exact order of those lines or the VM's thread bookkeeping.
 */
#include "script/vm.hpp"
#include "script_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using namespace tlm::script;
using tlm::test::ScriptMachine;

namespace {

using Lines = std::vector<std::string>;

}  // namespace

TEST(ScriptThreads, WaitFrames) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, int64_t> cases[] = {
        {0.05f, 1},  {0.01f, 1},   {0.075f, 2},  {0.125f, 3},         {0.025f, 1},
        {0.0f, 1},   {0.5f, 10},   {1.0f, 20},   {inf, 1000000000000}, {std::nanf(""), 1000000000000},
        {1e30f, 1000000000000},
    };
    for (const auto& [seconds, frames] : cases) EXPECT_EQ(VM::waitFrames(seconds), frames) << seconds;
}

// a and b are due in the same frame, and b, which waited later, resumes first; c's 0.075 s needs
// two frames.
TEST(ScriptThreads, TimedWaitsResumeLatestFirst) {
    ScriptMachine m("main() { level thread a(); level thread b(); level thread c(); }\n"
                    "a() { out(\"a1\"); wait 0.05; out(\"a2\"); }\n"
                    "b() { out(\"b1\"); wait 0.05; out(\"b2\"); }\n"
                    "c() { out(\"c1\"); wait 0.075; out(\"c2\"); }\n");
    m.start("main");
    EXPECT_EQ(m.out, (Lines{"a1", "b1", "c1"}));
    m.frames(1);
    EXPECT_EQ(m.out, (Lines{"a1", "b1", "c1", "b2", "a2"}));
    m.frames(1);
    EXPECT_EQ(m.out.back(), "c2");
    EXPECT_EQ(m.out.size(), 6u);
}

// Woken waiters run only when a frame runs, not inside notify, and the later waiter runs first.
// "Go" does not wake three, so event names are compared case-sensitively.
TEST(ScriptThreads, NotifyWakesWaitersLatestFirst) {
    ScriptMachine m("main() { level thread w(\"one\"); level thread w(\"two\"); level notify(\"go\", 1);\n"
                    "  level thread w(\"three\"); level notify(\"Go\", 9); }\n"
                    "w(name) { level waittill(\"go\", v); out(name, v); }\n");
    m.start("main");
    EXPECT_TRUE(m.out.empty());
    m.frames(1);
    EXPECT_EQ(m.out, (Lines{"two 1", "one 1"}));
    m.vm.notify(m.vm.level, "go", {Value(2)});
    m.frames(1);
    EXPECT_EQ(m.out, (Lines{"two 1", "one 1", "three 2"}));
}

// A notify made by a script hands its arguments to the waiters, whatever their count, with the
// notify hook set or not; event names and matches given as numbers are compared as text.
TEST(ScriptThreads, ScriptNotifyHandsOverItsArguments) {
    const std::pair<const char*, Lines> cases[] = {
        {"w() { level waittill(\"e\", a, b); out(a, b); }\n"
         "main() { level thread w(); level notify(\"e\", 1, \"two\", 3); }\n",
         {"1 two"}},
        {"w() { level waittill(\"e\", a, b, c); out(a, b, c); }\n"
         "main() { level thread w(); level notify(\"e\", 1); }\n",
         {"1 undefined undefined"}},
        {"w() { level waittill(\"5\", a); out(\"five\", a); }\n"
         "main() { level thread w(); level notify(4, \"x\"); level notify(5, \"y\"); }\n",
         {"five y"}},
        {"w() { level waittillmatch(\"e\", \"3\"); out(\"matched\"); }\n"
         "main() { level thread w(); level notify(\"e\"); level notify(\"e\", 2); level notify(\"e\", 3, 4); }\n",
         {"matched"}},
        // The notifying thread ends on the event it notifies: the waiter still gets the arguments.
        {"w() { level waittill(\"e\", v); out(\"w\", v); }\n"
         "main() { level thread w(); level endon(\"e\"); level notify(\"e\", 7, 8); out(\"after\"); }\n",
         {"w 7"}},
    };
    for (const bool hooked : {false, true}) {
        for (const auto& [source, expected] : cases) {
            SCOPED_TRACE(std::string(source) + (hooked ? " hooked" : ""));
            ScriptMachine m(source);
            int hookCalls = 0;
            if (hooked)
                m.vm.notifyHook = [&](const ObjectPtr&, const std::string&, const std::vector<Value>&) { ++hookCalls; };
            m.start("main");
            m.frames(1);
            EXPECT_TRUE(m.vm.errors.empty()) << m.vm.errors.front();
            EXPECT_EQ(m.out, expected);
            int notifies = 0;
            // Counts "notify(" in the source, so the hook is expected once for each notify the
            // script makes.
            for (size_t at = 0; (at = std::string(source).find("notify(", at)) != std::string::npos; ++at) ++notifies;
            EXPECT_EQ(hookCalls, hooked ? notifies : 0);
        }
    }
}

// Neither "stop" nor a notify with no arguments matches; a matching first argument is enough even
// with extra arguments.
TEST(ScriptThreads, WaittillmatchNeedsItsFirstArgument) {
    ScriptMachine m("m() { level waittillmatch(\"trigger\", \"go\"); out(\"matched\"); }\n");
    m.start("m");
    m.vm.notify(m.vm.level, "trigger", {Value("stop")});
    m.vm.notify(m.vm.level, "trigger", {});
    m.frames(1);
    EXPECT_TRUE(m.out.empty());
    m.vm.notify(m.vm.level, "trigger", {Value("go"), Value(1)});
    m.frames(1);
    EXPECT_EQ(m.out, Lines{"matched"});
}

// Every waiter gets the same arguments; missing ones read undefined and extra ones are dropped.
TEST(ScriptThreads, WaittillVariablesTakeArgumentsInOrder) {
    ScriptMachine m("w() { level waittill(\"e\", a, b); out(a, b); }\n");
    m.start("w");
    m.start("w");
    m.vm.notify(m.vm.level, "e", {Value(5)});
    m.frames(1);
    EXPECT_EQ(m.out, (Lines{"5 undefined", "5 undefined"}));
    m.start("w");
    m.vm.notify(m.vm.level, "e", {Value(1), Value(2), Value(3)});
    m.frames(1);
    EXPECT_EQ(m.out.back(), "1 2");
}

// An endon in the base frame ends the thread at once, inside the notify call, even when the thread
// notifies itself. The finished threads remain in vm.threads until a frame end removes them.
TEST(ScriptThreads, EndOnInTheBaseFrameEndsTheThread) {
    ScriptMachine m("main() { level endon(\"death\"); out(\"before\"); level notify(\"death\"); out(\"after\"); }\n"
                    "waiter() { level endon(\"death\"); wait 1; out(\"never\"); }\n");
    Thread& t = m.start("main");
    EXPECT_EQ(t.state, ThreadState::Done);
    EXPECT_EQ(m.out, Lines{"before"});
    Thread& w = m.start("waiter");
    m.vm.notify(m.vm.level, "death", {});
    EXPECT_EQ(w.state, ThreadState::Done);
    EXPECT_EQ(m.vm.threads.size(), 2u);  // kept until the frame ends
    m.frames(30);
    EXPECT_TRUE(m.vm.threads.empty());
    EXPECT_EQ(m.out, Lines{"before"});
}

// The notify unwinds only sub's frame and clears its endon. The caller receives undefined and
// continues in the next frame, or within the same run when the unwound function made the notify
// itself.
TEST(ScriptThreads, EndOnInACalledFunctionUnwindsToItsCaller) {
    ScriptMachine m("main() { r = sub(); out(\"back\", r); wait 0.05; out(\"later\"); level notify(\"stop\"); }\n"
                    "sub() { level endon(\"stop\"); wait 1; out(\"not reached\"); return 1; }\n"
                    "self_notify() { r = sub2(); out(\"back2\", r); }\n"
                    "sub2() { level endon(\"stop\"); level notify(\"stop\"); out(\"not reached\"); }\n");
    Thread& t = m.start("main");
    m.vm.notify(m.vm.level, "stop", {});
    EXPECT_EQ(t.frames.size(), 1u);
    EXPECT_TRUE(t.endOns.empty());
    m.frames(1);
    EXPECT_EQ(m.out, Lines{"back undefined"});
    m.frames(1);
    EXPECT_EQ(m.out, (Lines{"back undefined", "later"}));

    m.start("self_notify");
    EXPECT_EQ(m.out.back(), "back2 undefined");
}

// b and a both wake after 0.05 s, and a, started later, goes first. Its wait 0 resumes it before b
// runs, and fe's waittillframeend comes last: a1, a2, b, fe.
TEST(ScriptThreads, ReadyAndDueThreadsRunBeforeFrameEnd) {
    ScriptMachine m("main() { level thread b(); level thread a(); level thread fe(); }\n"
                    "a() { wait 0.05; out(\"a1\"); wait 0; out(\"a2\"); }\n"
                    "b() { wait 0.05; out(\"b\"); }\n"
                    "fe() { wait 0.05; waittillframeend; out(\"fe\"); }\n");
    m.start("main");
    m.frames(1);
    EXPECT_EQ(m.out, (Lines{"a1", "a2", "b", "fe"}));
}

// f1 and f2 reach frame end in start order. w, woken by f1, runs before f2 continues.
TEST(ScriptThreads, FrameEndThreadsRunOldestFirstAndAfterWhatTheyWake) {
    ScriptMachine m("main() { level thread f1(); level thread f2(); level thread w(); }\n"
                    "f1() { waittillframeend; out(\"f1\"); level notify(\"go\"); }\n"
                    "f2() { waittillframeend; out(\"f2\"); }\n"
                    "w() { level waittill(\"go\"); out(\"w\"); }\n");
    m.start("main");
    m.frames(1);
    EXPECT_EQ(m.out, (Lines{"f1", "w", "f2"}));
}

// The nested drainReady returns without running anything. Otherwise y, due in the same frame,
// would print before x.
TEST(ScriptThreads, NestedDrainReturnsAtOnce) {
    ScriptMachine m("main() { level thread y(); level thread x(); }\n"
                    "x() { wait 0.05; drain(); out(\"x\"); }\n"
                    "y() { wait 0.05; out(\"y\"); }\n");
    m.vm.registerBuiltin("drain", [](CallContext& c) -> Value {
        c.vm.drainReady();
        return {};
    });
    m.start("main");
    m.frames(1);
    EXPECT_EQ(m.out, (Lines{"x", "y"}));
}

// notifyRun runs the thread it woke right away; z, made ready by wait 0, stays queued until the
// frame runs.
TEST(ScriptThreads, NotifyRunRunsOnlyWhatItWoke) {
    ScriptMachine m("main() { level thread w(); level thread z(); }\n"
                    "w() { level waittill(\"go\"); out(\"w\"); }\n"
                    "z() { wait 0; out(\"z\"); }\n");
    m.start("main");
    m.vm.notifyRun(m.vm.level, "go");
    EXPECT_EQ(m.out, Lines{"w"});
    ASSERT_EQ(m.vm.ready.size(), 1u);
    m.frames(1);
    EXPECT_EQ(m.out, (Lines{"w", "z"}));
}

// The hook receives the notifying object, the event and the arguments; self is game here, so its
// className shows.
TEST(ScriptThreads, NotifyHookSeesEveryNotify) {
    ScriptMachine m("main() { level notify(\"a\", 1, \"two\"); self notify(\"b\"); }\n");
    Lines seen;
    m.vm.notifyHook = [&](const ObjectPtr& o, const std::string& event, const std::vector<Value>& args) {
        std::string s = o->className + " " + event;
        for (const Value& v : args) s += " " + v.toString();
        seen.push_back(s);
    };
    m.start("main", {}, Value(m.vm.game));
    EXPECT_EQ(seen, (Lines{"level a 1 two", "game b"}));
}

// Each thread call nests a run, and the 65th is refused: 0 to 63 print, one error is recorded and
// runDepth unwinds back to 0.
TEST(ScriptThreads, ThreadCallChainStopsAtDepth64) {
    ScriptMachine m("main() { chain(0); }\nchain(n) { out(n); thread chain(n + 1); }\n");
    m.start("main");
    EXPECT_EQ(m.out.size(), 64u);
    EXPECT_EQ(m.out.back(), "63");
    EXPECT_EQ(m.vm.errors, Lines{"t.gsc:0 (chain): script call depth exceeded"});
    EXPECT_EQ(m.vm.runDepth, 0);
}

// With loopBudget 50, each endless pattern is killed once: wait 0, waittillframeend, and two
// threads waking each other through notify. other still runs, and later frames add no error.
TEST(ScriptThreads, EndlessDrainsStopAtTheBudget) {
    const std::pair<const char*, const char*> cases[] = {
        {"main() { level thread spin(); level thread other(); }\nspin() { for (;;) wait 0; }\n"
         "other() { wait 0.05; out(\"other\"); }\n",
         "t.gsc:2 (spin): potential infinite loop in script - killing thread."},
        {"main() { level thread spin(); level thread other(); }\nspin() { for (;;) waittillframeend; }\n"
         "other() { wait 0.05; out(\"other\"); }\n",
         "t.gsc:2 (spin): potential infinite loop in script - killing thread."},
        {"main() { level thread p(\"a\", \"b\"); level thread p(\"b\", \"a\"); level thread other();\n"
         "  level notify(\"a\"); }\np(mine, theirs) { for (;;) { level waittill(mine); level notify(theirs); } }\n"
         "other() { wait 0.05; out(\"other\"); }\n",
         "t.gsc:3 (p): potential infinite loop in script - killing thread."},
    };
    for (const auto& [source, error] : cases) {
        SCOPED_TRACE(source);
        ScriptMachine m(source);
        m.vm.loopBudget = 50;
        m.start("main");
        m.frames(1);
        EXPECT_EQ(m.vm.errors, Lines{error});
        m.frames(2);
        EXPECT_EQ(m.vm.errors.size(), 1u);
        EXPECT_EQ(m.out, Lines{"other"});
    }
}

// The wait is about 1e27 s, which clamps to 10^12 frames; wakeTime is 50 × 10^12, that many 50 ms
// frames.
TEST(ScriptThreads, HugeWaitsAreClamped) {
    ScriptMachine m("main() { wait 1000000000.0 * 1000000000.0 * 1000000000.0; }\n");
    Thread& t = m.start("main");
    EXPECT_EQ(t.state, ThreadState::Wait);
    EXPECT_EQ(t.wakeTime, 50 * 1000000000000);
}

// A finished thread keeps its return value and its slot. Both threads are cleared, and nothing is
// left ready, only when a frame has run.
TEST(ScriptThreads, DoneThreadsStayUntilTheFrameEnds) {
    ScriptMachine m("main() { return 3; }\nwaits() { wait 0.05; }\n");
    Thread& t = m.start("main");
    EXPECT_EQ(t.state, ThreadState::Done);
    EXPECT_EQ(t.result, Value(3));
    m.start("waits");
    EXPECT_EQ(m.vm.threads.size(), 2u);
    m.frames(1);
    EXPECT_TRUE(m.vm.threads.empty());
    EXPECT_TRUE(m.vm.ready.empty());
}

// Ids start at 1 and keep growing after threads are removed; nextThreadId is the next id to hand
// out.
TEST(ScriptThreads, ThreadIdsGrowAndAreNeverReused) {
    ScriptMachine m("main() { }\n");
    EXPECT_EQ(m.vm.start("t", "main", {}, {}), 1u);
    m.frames(1);
    EXPECT_EQ(m.vm.start("t", "main", {}, {}), 2u);
    EXPECT_EQ(m.vm.nextThreadId, 3u);
}

// deep recurses three times before waiting, hence four frames; the endon in its first frame ends
// the whole thread.
TEST(ScriptThreads, AThreadMadeFromARemovedOneStartsAfresh) {
    ScriptMachine m("deep(n) { self endon(\"stop\"); if (n > 0) return deep(n - 1); level waittill(\"go\", a, b); }\n"
                    "fresh() { out(\"fresh\", isdefined(self)); level waittill(\"go2\", c); out(\"woke\", c); }\n");
    const ObjectPtr owner = m.vm.newObject("struct");
    Thread& old = m.start("deep", {Value(3)}, Value(owner));
    const uint64_t oldId = old.id;
    ASSERT_EQ(old.frames.size(), 4u);
    m.vm.notify(owner, "stop", {});
    m.frames(1);
    ASSERT_TRUE(m.vm.threads.empty());

    Thread& fresh = m.start("fresh");
    // The same Thread storage is handed out again, so the test checks that id, frames, endons,
    // stack and wait state are all reset.
    EXPECT_EQ(&fresh, &old);  // the removed thread's storage is taken again
    EXPECT_NE(fresh.id, oldId);
    EXPECT_FALSE(m.vm.isThreadAlive(oldId));
    EXPECT_EQ(fresh.frames.size(), 1u);
    EXPECT_TRUE(fresh.endOns.empty());
    EXPECT_TRUE(fresh.stack.empty());
    EXPECT_EQ(fresh.waitEvent, "go2");
    EXPECT_EQ(fresh.waitCount, 1);
    // Neither the old endon nor the old wait reaches the new thread.
    m.vm.notify(owner, "stop", {});
    m.vm.notify(m.vm.level, "go", {Value(1), Value(2)});
    m.frames(1);
    EXPECT_EQ(fresh.state, ThreadState::WaitTill);
    m.vm.notify(m.vm.level, "go2", {Value(7)});
    m.frames(1);
    // "fresh 0" shows that a thread started without a self sees self as undefined.
    EXPECT_EQ(m.out, (Lines{"fresh 0", "woke 7"}));
    EXPECT_TRUE(m.vm.threads.empty());
}

// The thread is first resumed outside the drain and then kMaxResumesPerDrain times inside it,
// hence n = bound + 1. echo is the first thread resumed in its ping-pong, so it is the one failed.
TEST(ScriptThreads, EachThreadIsBoundedWithinOneDrain) {
    // With the client's time guard (no budget): a thread resumed over and over in one drain is
    // failed at its bound; the thread that waits in the same frame still runs in that frame.
    const std::pair<const char*, const char*> cases[] = {
        {"spin() { for (;;) { level.n++; wait 0; } }\n", "t.gsc:2 (spin): "},
        {"spin() { for (;;) { level.n++; waittillframeend; } }\n", "t.gsc:2 (spin): "},
        {"spin() { level thread echo(); for (;;) { level.n++; level notify(\"ping\"); level waittill(\"pong\"); } }\n"
         "echo() { for (;;) { level waittill(\"ping\"); level notify(\"pong\"); } }\n",
         "t.gsc:3 (echo): "},  // resumed first in the drain, so it reaches the bound first
    };
    for (const auto& [spin, where] : cases) {
        SCOPED_TRACE(spin);
        ScriptMachine m(std::string("main() { level.n = 0; level thread other(); level thread spin(); }\n") + spin +
                        "other() { wait 0.05; out(\"other\"); }\n");
        m.start("main");
        m.frames(1);
        EXPECT_EQ(m.vm.errors, Lines{std::string(where) + "potential infinite loop in script - killing thread."});
        EXPECT_EQ(m.out, Lines{"other"});
        // The first pass ran outside the drain; the drain resumed it up to the bound.
        EXPECT_EQ(m.vm.level->get("n"), Value(static_cast<int32_t>(kMaxResumesPerDrain) + 1));
    }
}

// Each frame resumes the thread 6000 times through wait 0, and all three frames pass without
// error, so the resume count does not carry from one drain to the next.
TEST(ScriptThreads, ResumeBoundStartsAfreshWithEveryDrain) {
    ScriptMachine m("main() { for (f = 0; f < 3; f++) { for (i = 0; i < 6000; i++) wait 0; wait 0.05; }\n"
                    "  out(\"done\"); }\n");
    m.start("main");
    m.frames(4);
    EXPECT_TRUE(m.vm.errors.empty());
    EXPECT_EQ(m.out, Lines{"done"});
}

TEST(ScriptThreads, ManyThreadsShareAFrameWithoutTrippingTheGuard) {
    // The time guard measures one run of one thread, not a whole frame: forty threads of
    // 66 ms each (2.6 s together) all finish.
    ScriptMachine m("main() { for (i = 0; i < 40; i++) level thread slow(i); }\n"
                    "slow(n) { wait 0.05; for (i = 0; i < 3; i++) busy(); out(n); }\n");
    m.vm.registerBuiltin("busy", [](CallContext&) -> Value {
        std::this_thread::sleep_for(std::chrono::milliseconds(22));
        return {};
    });
    m.start("main");
    m.frames(1);
    EXPECT_TRUE(m.vm.errors.empty());
    EXPECT_EQ(m.out.size(), 40u);

    // With the server's budget of backward jumps, the budget is per run as well: 150 threads
    // of 60 backward jumps each pass under a budget of 100.
    ScriptMachine s("main() { for (i = 0; i < 150; i++) level thread loop(i); }\n"
                    "loop(n) { wait 0.05; for (i = 0; i < 60; i++) {} out(n); }\n");
    // 150 threads × 60 jumps is 9000 jumps in one frame, far above 100, yet no thread fails
    // because each run has its own count.
    s.vm.loopBudget = 100;
    s.start("main");
    s.frames(1);
    EXPECT_TRUE(s.vm.errors.empty());
    EXPECT_EQ(s.out.size(), 150u);
}
