/*
 * Tests how freeing a script object affects threads that wait on it or end on it. freeObject marks
 * the object freed and queues it, and the next frame (m.frames) processes that queue. A thread
 * waiting on the freed object ends when none of its frames holds an endon. Otherwise it is cut
 * back to its deepest endon frame and waits there with no wait object. Endons on the freed object
 * are dropped, and fields stay readable until processing clears them.
 */
#include "script/vm.hpp"
#include "script_fixture.hpp"

#include <gtest/gtest.h>

using namespace tlm::script;
using tlm::test::ScriptMachine;

namespace {

using Lines = std::vector<std::string>;

// Each function sets waits on o and endons on p at different call depths, and out records the
// lines the tests compare.
const char* kSource =
    "plain(o) { o waittill(\"x\"); out(\"woke\"); }\n"
    "t0(o, p) { r = t1(o, p); out(\"t0\", r); }\n"
    "t1(o, p) { r = t2(o, p); out(\"t1\", r); return 7; }\n"
    "t2(o, p) { p endon(\"e\"); o waittill(\"x\"); out(\"t2\"); }\n"
    "u0(o, p) { r = u1(o, p); out(\"u0\", r); }\n"
    "u1(o, p) { p endon(\"e\"); u2(o); }\n"
    "u2(o) { o waittill(\"x\"); }\n"
    "base(o, p) { p endon(\"e\"); o waittill(\"x\"); }\n"
    "timed(o) { o endon(\"e\"); wait 0.1; out(\"finished\"); }\n"
    "isdef(o) { out(isdefined(o)); }\n"
    "mourn(o) { o waittill(\"death\"); out(\"woke\"); wait 0.05; o waittill(\"x\"); out(\"after\"); }\n"
    "mournCut(o, p) { p endon(\"e\"); mourn(o); }\n"
    "outer(o, p) { mournCut(o, p); out(\"outer\"); }\n";

}  // namespace

TEST(ScriptFreed, WaiterWithoutEndOnsEnds) {
    ScriptMachine m(kSource);
    ObjectPtr o = m.vm.newObject("struct");
    Thread& t = m.start("plain", {Value(o)});
    // Freeing alone leaves the thread waiting; it changes only when the next frame processes the
    // freed queue.
    m.vm.freeObject(o);
    EXPECT_TRUE(o->freed);
    EXPECT_EQ(t.state, ThreadState::WaitTill);
    m.frames(1);
    EXPECT_TRUE(m.vm.threads.empty());
    EXPECT_TRUE(m.out.empty());
}

TEST(ScriptFreed, WaiterKeepsItsDeepestEndOnFrame) {
    ScriptMachine m(kSource);
    ObjectPtr o = m.vm.newObject("struct");
    ObjectPtr p = m.vm.newObject("struct");
    Thread& t = m.start("t0", {Value(o), Value(p)});
    m.vm.freeObject(o);
    m.frames(1);
    EXPECT_EQ(t.state, ThreadState::WaitTill);
    // All three frames (t0, t1, t2) remain because t2 holds the endon on p, so the thread stays in
    // t2 with its wait cleared.
    EXPECT_EQ(t.frames.size(), 3u);
    EXPECT_FALSE(t.waitObject);
    EXPECT_EQ(t.waitEvent, "");
    m.vm.notify(o, "x", {});  // no longer waited on
    m.frames(1);
    EXPECT_TRUE(m.out.empty());
    m.vm.notify(p, "e", {});
    m.frames(1);
    // The endon ends only t2's frame: t1 receives undefined from it and returns 7 to t0.
    EXPECT_EQ(m.out, (Lines{"t1 undefined", "t0 7"}));
}

TEST(ScriptFreed, WaiterIsCutBackBelowDeeperFrames) {
    ScriptMachine m(kSource);
    ObjectPtr o = m.vm.newObject("struct");
    ObjectPtr p = m.vm.newObject("struct");
    Thread& t = m.start("u0", {Value(o), Value(p)});
    ASSERT_EQ(t.frames.size(), 3u);
    m.vm.freeObject(o);
    m.frames(1);
    // u2 holds no endon, so its frame is dropped and the stack is cut back to the base of u1, the
    // endon frame.
    EXPECT_EQ(t.frames.size(), 2u);
    EXPECT_EQ(t.stack.size(), t.frames[1].stackBase);
    m.vm.notify(p, "e", {});
    m.frames(1);
    // u1 returns nothing, so u0 prints undefined.
    EXPECT_EQ(m.out, Lines{"u0 undefined"});
}

TEST(ScriptFreed, EndOnOnlyInTheBaseFrameEnds) {
    ScriptMachine m(kSource);
    ObjectPtr o = m.vm.newObject("struct");
    ObjectPtr p = m.vm.newObject("struct");
    m.start("base", {Value(o), Value(p)});
    m.vm.freeObject(o);
    m.frames(1);
    // The only endon sits in the thread's only frame, so nothing remains below the wait and the
    // thread ends.
    EXPECT_TRUE(m.vm.threads.empty());
}

TEST(ScriptFreed, EndOnAFreedObjectIsDropped) {
    ScriptMachine m(kSource);
    ObjectPtr o = m.vm.newObject("struct");
    o->set("name", "x");
    Thread& t = m.start("timed", {Value(o)});
    m.start("isdef", {Value(o)});
    m.vm.freeObject(o);
    m.start("isdef", {Value(o)});
    // isdefined already reads 0 right after freeObject, before the queue is processed.
    EXPECT_EQ(m.out, (Lines{"1", "0"}));
    EXPECT_EQ(o->get("name"), Value("x"));  // readable until processed
    m.frames(1);
    EXPECT_TRUE(o->fields.empty());
    EXPECT_EQ(o->className, "struct");
    // With the endon on o dropped, notifying "e" no longer ends timed, and it finishes after its
    // wait.
    EXPECT_TRUE(t.endOns.empty());
    m.vm.notify(o, "e", {});
    m.frames(1);
    EXPECT_EQ(m.out.back(), "finished");
}

TEST(ScriptFreed, FreeingTwiceIsHarmless) {
    ScriptMachine m(kSource);
    ObjectPtr o = m.vm.newObject("struct");
    m.vm.freeObject(o);
    m.vm.freeObject(o);
    // Each call queues the object again, so processing takes two entries and empties the queue.
    EXPECT_EQ(m.vm.freedObjects.size(), 2u);
    m.vm.processFreedObjects();
    EXPECT_TRUE(m.vm.freedObjects.empty());
}

// A thread woken by the death of an object that is then freed, and that waits on it again
// after the freeing was processed, keeps waiting: the freed object is still notifiable
// through a handle. One whose object is never notified again waits until the machine goes,
// which releases it (the leak check at exit sees no cycle left behind).
TEST(ScriptFreed, WaitingOnAnObjectFreedBeforeWaitsForANotifyThroughItsHandle) {
    ScriptMachine m(kSource);
    ObjectPtr o = m.vm.newObject("struct");
    ObjectPtr silent = m.vm.newObject("struct");
    const uint64_t id = m.start("mourn", {Value(o)}).id;
    const uint64_t forever = m.start("mourn", {Value(silent)}).id;
    for (const ObjectPtr& object : {o, silent}) {
        m.vm.notify(object, "death", {});
        m.vm.freeObject(object);
    }
    m.frames(1);
    EXPECT_EQ(m.out, (Lines{"woke", "woke"}));
    // Four frames pass wait 0.05, so by then both threads wait on "x" of objects whose freeing was
    // already processed.
    m.frames(4);
    EXPECT_TRUE(m.vm.isThreadAlive(id));
    EXPECT_TRUE(m.vm.isThreadAlive(forever));
    EXPECT_EQ(m.vm.waiters().size(), 2u);
    m.vm.notify(o, "x", {});
    m.frames(1);
    // Only o is notified, so only its thread prints "after" and ends.
    EXPECT_EQ(m.out, (Lines{"woke", "woke", "after"}));
    EXPECT_FALSE(m.vm.isThreadAlive(id));
    EXPECT_TRUE(m.vm.isThreadAlive(forever));
}

TEST(ScriptFreed, WaitingOnAnObjectFreedBeforeKeepsItsFramesAndEndOns) {
    ScriptMachine m(kSource);
    ObjectPtr o = m.vm.newObject("struct");
    ObjectPtr p = m.vm.newObject("struct");
    Thread& t = m.start("outer", {Value(o), Value(p)});
    m.vm.notify(o, "death", {});
    m.vm.freeObject(o);
    m.frames(4);
    EXPECT_EQ(t.state, ThreadState::WaitTill);
    // The wait began after processing, so outer, mournCut and mourn all stay, and the endon on p
    // still ends mournCut's frame.
    EXPECT_EQ(t.waitObject, o);
    EXPECT_EQ(t.frames.size(), 3u);
    m.vm.notify(p, "e", {});
    m.frames(1);
    EXPECT_EQ(m.out, (Lines{"woke", "outer"}));
}
