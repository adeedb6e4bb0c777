#include "script/vm.hpp"

#include "hand_threads.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace tlm::script;

namespace {

// Threads in main, called helper on line 4, helper after line 11.
struct ReportFixture : ::testing::Test {
    tlm::test::HandMachine m;
    int32_t mainIndex = m.function("main");
    int32_t helperIndex = m.function("helper");
    std::unique_ptr<VM>& vm = m.vm;
    // An actor object used both as a thread's self and as a wait target.
    ObjectPtr ent = vm->newObject("actor");

    // Each added thread gets two frames, base first, and the helper frame carries three locals,
    // two of them strings. Tests call resize(1) to keep only main, or clear() to leave the thread
    // with no frames.
    Thread& add(uint64_t id, ThreadState state, Value self = Value()) {
        Thread& t = m.add(id, state);
        t.frames.push_back(m.frame(mainIndex, 4, self));
        t.frames.push_back(m.frame(helperIndex, 11, self, {Value("a"), Value("str"), Value(5)}));
        return t;
    }
};

}  // namespace

TEST_F(ReportFixture, DescribesEveryLiveThreadWithFramesInOrder) {
    add(1, ThreadState::Wait);
    add(2, ThreadState::Ready).frames.resize(1);
    add(3, ThreadState::Done);
    add(4, ThreadState::FrameEnd);
    Thread& till = add(5, ThreadState::WaitTill);
    till.waitEvent = "trigger";
    till.waitObject = ent;
    add(6, ThreadState::Ready).frames.clear();
    Thread& fresh = add(7, ThreadState::Ready);
    fresh.frames.resize(1);
    fresh.frames[0].pc = 0;

    const std::vector<std::string> want = {
        "maps/x.gsc:11 helper (wait)",
        "maps/x.gsc:4 main (ready)",
        "maps/x.gsc:11 helper (frameend)",
        "maps/x.gsc:11 helper (waittill trigger)",
        "maps/x.gsc:0 main (ready)",
    };
    EXPECT_EQ(vm->describeThreads(), want);
    EXPECT_EQ(vm->describeThread(5), "maps/x.gsc:11 helper (waittill trigger)");
    // An empty string stands alike for a finished thread, a frameless thread and an unknown id.
    EXPECT_EQ(vm->describeThread(3), "");
    EXPECT_EQ(vm->describeThread(6), "");
    EXPECT_EQ(vm->describeThread(99), "");
}

TEST_F(ReportFixture, ThreadsOfAnObjectShowTheirCallersWhenVerbose) {
    vm->now = 1000;
    // The verbose form shows the time left: wakeTime 1350 minus now 1000 gives 350 ms. It also
    // appends the calling frames after " < ".
    add(1, ThreadState::Wait, Value(ent)).wakeTime = 1350;
    add(2, ThreadState::Wait, Value(vm->level));
    add(3, ThreadState::FrameEnd, Value(ent)).frames.resize(1);
    add(4, ThreadState::Done, Value(ent));

    EXPECT_EQ(vm->describeThreadsOf(ent, false),
              (std::vector<std::string>{"maps/x.gsc:11 helper (wait)", "maps/x.gsc:4 main (frameend)"}));
    EXPECT_EQ(vm->describeThreadsOf(ent, true),
              (std::vector<std::string>{"maps/x.gsc:11 helper (wait 350 ms) < maps/x.gsc:4 main",
                                        "maps/x.gsc:4 main (frameend)"}));
    EXPECT_TRUE(vm->describeThreadsOf(vm->game, true).empty());
}

TEST_F(ReportFixture, AliveAndLiveCountIgnoreFinishedThreads) {
    add(1, ThreadState::Wait);
    add(2, ThreadState::Done);
    add(3, ThreadState::Ready).frames.clear();
    EXPECT_TRUE(vm->isThreadAlive(1));
    EXPECT_FALSE(vm->isThreadAlive(2));
    // A frameless Ready thread still counts as alive and live even though the text reports skip
    // it; only Done threads and unknown ids are not alive.
    EXPECT_TRUE(vm->isThreadAlive(3));
    EXPECT_FALSE(vm->isThreadAlive(4));
    EXPECT_EQ(vm->liveThreadCount(), 2u);
}

// A timed wait is listed only when its self is an object, and then with an empty event. Thread 2
// waits with self 5 and is left out, as are a waittill with no wait object, a frame end and a
// frameless thread.
TEST_F(ReportFixture, WaitersAreTimedWaitsOnObjectsAndWaittills) {
    add(1, ThreadState::Wait, Value(ent));
    add(2, ThreadState::Wait, Value(5));
    Thread& till = add(3, ThreadState::WaitTill);
    till.waitObject = vm->level;
    till.waitEvent = "go";
    add(4, ThreadState::WaitTill);  // cut loose from a freed object: no wait object
    add(5, ThreadState::FrameEnd, Value(ent));
    add(6, ThreadState::Wait, Value(ent)).frames.clear();

    std::vector<VM::Waiter> list = vm->waiters();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].object, ent);
    EXPECT_EQ(list[0].event, "");
    EXPECT_EQ(list[0].where, "maps/x.gsc:11 helper");
    EXPECT_EQ(list[1].object, vm->level);
    EXPECT_EQ(list[1].event, "go");
    EXPECT_EQ(list[1].where, "maps/x.gsc:11 helper");
}

// Infos skip Done threads and list each thread's frames base first.
TEST_F(ReportFixture, ThreadInfosCarryFramesAndWaits) {
    Thread& till = add(8, ThreadState::WaitTill, Value(ent));
    till.waitObject = vm->level;
    till.waitEvent = "go";
    Thread& timed = add(9, ThreadState::Wait);
    timed.waitObject = vm->game;  // only waittills report their object
    timed.waitEvent = "stale";
    add(10, ThreadState::Done);

    std::vector<VM::ThreadInfo> infos = vm->threadInfos();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].id, 8u);
    EXPECT_EQ(infos[0].state, ThreadState::WaitTill);
    EXPECT_EQ(infos[0].waitObject, vm->level);
    EXPECT_EQ(infos[0].waitEvent, "go");
    // Thread 9 is a timed wait, so its stale wait object and event come back empty.
    EXPECT_EQ(infos[1].waitObject, nullptr);
    EXPECT_EQ(infos[1].waitEvent, "");

    ASSERT_EQ(infos[0].frames.size(), 2u);
    const VM::FrameInfo& base = infos[0].frames[0];
    EXPECT_EQ(base.file, "maps/x.gsc");
    EXPECT_EQ(base.function, "main");
    EXPECT_EQ(base.line, 4);
    EXPECT_TRUE(base.self == Value(ent));
    EXPECT_EQ(base.calledNames, std::vector<std::string>{"helper"});
    EXPECT_EQ(base.strings, vm->functions[static_cast<size_t>(mainIndex)].strings);
    const VM::FrameInfo& top = infos[0].frames[1];
    EXPECT_EQ(top.function, "helper");
    EXPECT_EQ(top.line, 11);
    // stringLocals keeps only the string-valued locals, dropping the integer 5. calledNames and
    // strings come from the frame's function: helper calls iprintln and holds "str".
    EXPECT_EQ(top.stringLocals, (std::vector<std::string>{"a", "str"}));
    EXPECT_EQ(top.calledNames, std::vector<std::string>{"iprintln"});
    EXPECT_EQ(top.strings, (std::vector<std::string>{"str"}));
}

TEST(ThreadReports, RunningScriptsAreDescribedWhereTheyWait) {
    tlm::test::ScriptMachine m("main()\n{\n    level.n = 1;\n    helper();\n}\n"
                               "helper()\n{\n    wait 0.5;\n}\n"
                               "other()\n{\n    level waittill(\"go\");\n}\n");
    ObjectPtr ent = m.vm.newObject("actor");
    uint64_t id = m.start("main", {}, Value(ent)).id;
    m.start("other", {}, Value(ent));
    m.frames(3);
    EXPECT_EQ(m.vm.describeThreads(), (std::vector<std::string>{"t.gsc:8 helper (wait)", "t.gsc:12 other (waittill go)"}));
    // After three frames, 350 of the 500 ms wait remain, so those frames moved the clock 150 ms.
    // other was started with self ent, so it is listed even though it waits on level.
    EXPECT_EQ(m.vm.describeThreadsOf(ent, true),
              (std::vector<std::string>{"t.gsc:8 helper (wait 350 ms) < t.gsc:4 main", "t.gsc:12 other (waittill go)"}));
    EXPECT_EQ(m.vm.describeThread(id), "t.gsc:8 helper (wait)");
    EXPECT_EQ(m.vm.liveThreadCount(), 2u);
    // Notifying level wakes other, which finishes in the next frame.
    m.vm.notify(m.vm.level, "go", {});
    m.frames(1);
    EXPECT_EQ(m.vm.liveThreadCount(), 1u);
    // Ten more frames outlast the remaining wait, so helper and main return.
    m.frames(10);
    EXPECT_FALSE(m.vm.isThreadAlive(id));
    EXPECT_TRUE(m.vm.describeThreads().empty());
}
