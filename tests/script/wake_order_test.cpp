#include "script/vm.hpp"

#include "hand_threads.hpp"
#include "script_fixture.hpp"
#include "support/script_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::script;
using tlm::test::HandMachine;
using tlm::test::ScriptMachine;

namespace wake_order_test {

using Lines = std::vector<std::string>;

// A hand machine whose helper threads print their local t when they resume.
struct Printing : HandMachine {
    Lines out;
    int32_t helper = 0;

    Printing() {
        vm->registerBuiltin("iprintln", [this](CallContext& c) -> Value {
            out.push_back(c.arg(0).toString());
            return {};
        });
        helper = function("helper");
    }

    // A thread stopped in helper's wait, labelled by its local t.
    Thread& paused(uint64_t id, ThreadState state, int64_t wakeTime, uint64_t seq, const std::string& label) {
        Thread& t = add(id, state);
        t.frames.push_back(frame(helper, 11, Value(), {Value("a"), Value(label), Value(5)}));
        t.wakeTime = wakeTime;
        t.waitSeq = seq;
        return t;
    }
};

struct Paused {
    ThreadState state;
    int64_t wakeTime;
    uint64_t seq;
    const char* label;
};

// Sleepers due at 1050 run latest waiter first, equal stamps in list order; frame-end waiters
// follow, oldest first, equal stamps in list order; the later sleeper waits for its frame.
const Paused kPaused[] = {
    {ThreadState::Wait, 1050, 3, "s3"},      {ThreadState::Wait, 1050, 0, "s0a"},
    {ThreadState::FrameEnd, 0, 4, "f4"},     {ThreadState::Wait, 1050, 8, "s8"},
    {ThreadState::Wait, 1050, 0, "s0b"},     {ThreadState::FrameEnd, 0, 2, "f2a"},
    {ThreadState::FrameEnd, 0, 2, "f2b"},    {ThreadState::Wait, 1100, 9, "late"},
};
const Lines kFirstFrame = {"s8", "s3", "s0a", "s0b", "f2a", "f2b", "f4"};

void addPaused(Printing& m) {
    m.vm->now = 1000;
    m.vm->waitSeqCounter = 9;
    uint64_t id = 1;
    for (const Paused& p : kPaused) m.paused(id++, p.state, p.wakeTime, p.seq, p.label);
}

}  // namespace wake_order_test

namespace order = wake_order_test;

TEST(ScriptWakeOrder, HandBuiltThreadsWakeByStampThenListPlace) {
    order::Printing m;
    order::addPaused(m);
    m.vm->runFrame(1050);
    EXPECT_EQ(m.out, order::kFirstFrame);
    EXPECT_EQ(m.vm->threads.size(), 1u);
    m.vm->runFrame(1100);
    EXPECT_EQ(m.out.back(), "late");
    EXPECT_TRUE(m.vm->threads.empty());
}

TEST(ScriptWakeOrder, RestoredThreadsWakeAsTheSavedOnesWould) {
    order::Printing saved;
    order::addPaused(saved);
    order::Printing restored;
    tlm::test::loadMachine(*restored.vm, tlm::test::saveMachine(*saved.vm));
    restored.vm->runFrame(1050);
    restored.vm->runFrame(1100);
    order::Lines expected = order::kFirstFrame;
    expected.push_back("late");
    EXPECT_EQ(restored.out, expected);
}

// Threads added by hand beside running script threads take their place in the order.
TEST(ScriptWakeOrder, HandThreadsJoinScriptThreads) {
    order::Printing m;
    m.vm->now = 1000;
    m.vm->start("maps/x", "helper", {Value("a")}, Value());  // sleeps until 1500, stamped 1
    m.paused(50, ThreadState::Wait, 1500, 0, "hand0");
    m.vm->runFrame(1050);
    m.paused(51, ThreadState::Wait, 1500, 5, "hand5");
    m.paused(52, ThreadState::FrameEnd, 0, 0, "end0");
    m.vm->runFrame(1500);
    EXPECT_EQ(m.out, (order::Lines{"hand5", "str", "hand0", "end0"}));
}

// A sleeper ended before its time is removed with the frame and never looked at again.
TEST(ScriptWakeOrder, EndedSleepersLeaveNoTrace) {
    ScriptMachine m("s(n) { level endon(\"stop\"); wait n; out(\"late\", n); }\n"
                    "f() { level endon(\"stop\"); for (;;) waittillframeend; }\n");
    for (int n = 1; n <= 3; ++n) m.start("s", {Value(n)});
    m.start("f");
    m.vm.notify(m.vm.level, "stop", {});
    m.start("s", {Value(2)});
    m.frames(1);
    EXPECT_EQ(m.vm.threads.size(), 1u);
    m.vm.runFrame(m.vm.now + 5000);
    EXPECT_EQ(m.out, (order::Lines{"late 2"}));
    EXPECT_TRUE(m.vm.threads.empty());
}

// Freeing an object changes only the threads that wait on it or end on it, also a thread that
// was added by hand, and leaves the threads that waited on it before alone.
TEST(ScriptWakeOrder, FreeingTouchesOnlyTheThreadsBoundToTheObject) {
    ScriptMachine m("w(o, name) { o waittill(\"x\"); out(name); }\n"
                    "cut(o, p) { inner(o, p); p waittill(\"x\"); out(\"cut\"); }\n"
                    "inner(o, p) { p endon(\"e\"); o waittill(\"x\"); }\n"
                    "again(o, p) { o waittill(\"y\"); p waittill(\"x\"); out(\"again\"); }\n"
                    "guard(o, p) { o endon(\"e\"); p waittill(\"x\"); out(\"guard\"); }\n");
    ObjectPtr a = m.vm.newObject("struct");
    ObjectPtr b = m.vm.newObject("struct");
    std::vector<ObjectPtr> idle;
    for (int i = 0; i < 20; ++i) idle.push_back(m.vm.newObject("struct"));
    m.start("w", {Value(a), Value("wa")});
    m.start("w", {Value(b), Value("wb")});
    m.start("again", {Value(a), Value(b)});
    m.start("cut", {Value(a), Value(b)});
    m.vm.notify(a, "y", {});  // again now waits on b
    m.vm.notify(b, "e", {});  // so does cut, its wait on a cut short
    m.frames(1);
    m.start("guard", {Value(a), Value(b)});
    Thread& hand = *m.vm.threads.emplace_back(std::make_unique<Thread>());
    hand.id = 900;
    hand.state = ThreadState::WaitTill;
    hand.frames.push_back(m.vm.threads.front()->frames[0]);
    hand.waitObject = a;
    hand.waitEvent = "x";
    for (const ObjectPtr& o : idle) m.vm.freeObject(o);
    m.vm.freeObject(a);
    m.frames(1);
    EXPECT_EQ(m.thread(900), nullptr);  // ended and removed
    EXPECT_EQ(m.vm.threads.size(), 4u);  // the waiters on b
    m.vm.notify(b, "x", {});
    m.frames(1);
    EXPECT_EQ(m.out, (order::Lines{"guard", "again", "cut", "wb"}));
}

// Objects that only threads added by hand wait on or end on: freeing them still reaches those
// threads (the waiter ends, the endon is dropped), while freeing an object no thread names
// leaves every thread as it was.
TEST(ScriptWakeOrder, FreeingReachesHandThreadsOnObjectsScriptsNeverWaitedOn) {
    ScriptMachine m("w(o) { o waittill(\"x\"); out(\"w\"); }\n");
    ObjectPtr waited = m.vm.newObject("struct");
    ObjectPtr endedOn = m.vm.newObject("struct");
    ObjectPtr other = m.vm.newObject("struct");
    ObjectPtr kept = m.vm.newObject("struct");
    m.start("w", {Value(kept)});
    const Frame base = m.vm.threads.front()->frames[0];
    auto hand = [&](uint64_t id, const ObjectPtr& waitOn) -> Thread& {
        Thread& t = *m.vm.threads.emplace_back(std::make_unique<Thread>());
        t.id = id;
        t.state = ThreadState::WaitTill;
        t.frames.push_back(base);
        t.waitObject = waitOn;
        t.waitEvent = "x";
        return t;
    };
    hand(901, waited);
    hand(902, kept).endOns.push_back(Thread::EndOn{endedOn, "e", 0});
    m.vm.freeObject(other);
    m.frames(1);
    EXPECT_EQ(m.vm.threads.size(), 3u);
    m.vm.freeObject(waited);
    m.vm.freeObject(endedOn);
    m.frames(1);
    EXPECT_EQ(m.thread(901), nullptr);
    ASSERT_NE(m.thread(902), nullptr);
    EXPECT_TRUE(m.thread(902)->endOns.empty());
    m.vm.notify(endedOn, "e", {});  // no longer ends 902
    m.vm.notify(kept, "x", {});
    m.frames(1);
    EXPECT_EQ(m.out, (order::Lines{"w", "w"}));
    EXPECT_TRUE(m.vm.threads.empty());
}
