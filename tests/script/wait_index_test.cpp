#include "script/vm.hpp"
#include "script_fixture.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace tlm::script;
using tlm::test::ScriptMachine;

namespace wait_index_test {

using Lines = std::vector<std::string>;

ObjectPtr levelField(ScriptMachine& m, const std::string& name) { return m.vm.level->get(name).asObject(); }

}  // namespace wait_index_test

namespace waits = wait_index_test;

TEST(ScriptWaitIndex, NotifyWakesOnlyTheWaitersOfItsObjectAndEvent) {
    ScriptMachine m("main() { a = spawnstruct(); b = spawnstruct(); level.a = a; level.b = b;\n"
                    "  a thread w(\"a1\", \"go\"); b thread w(\"b1\", \"go\"); a thread w(\"a2\", \"stop\");\n"
                    "  a thread w(\"a3\", \"go\"); level thread w(\"l1\", \"go\"); }\n"
                    "w(name, e) { self waittill(e); out(name); }\n");
    m.start("main");
    const ObjectPtr a = waits::levelField(m, "a");
    const ObjectPtr b = waits::levelField(m, "b");
    const std::pair<ObjectPtr, const char*> notifies[] = {{a, "go"}, {a, "go"}, {b, "go"}, {a, "stop"}, {m.vm.level, "go"}};
    const waits::Lines expected[] = {{"a3", "a1"}, {"a3", "a1"}, {"a3", "a1", "b1"}, {"a3", "a1", "b1", "a2"},
                              {"a3", "a1", "b1", "a2", "l1"}};
    for (size_t i = 0; i < std::size(notifies); ++i) {
        m.vm.notify(notifies[i].first, notifies[i].second, {});
        m.frames(1);
        EXPECT_EQ(m.out, expected[i]) << i;
    }
    EXPECT_EQ(m.vm.liveThreadCount(), 0u);
}

// Threads cut back by an endon and threads woken from their waittill by one notify resume
// latest waiter first, whichever way they were woken.
TEST(ScriptWaitIndex, EndonAndWaittillWakeInOneOrder) {
    ScriptMachine m("main() { level thread e(\"e1\"); level thread w(\"w1\"); level thread e(\"e2\");\n"
                    "  level thread w(\"w2\"); }\n"
                    "e(name) { f(); out(name); }\n"
                    "f() { level endon(\"go\"); level waittill(\"never\"); }\n"
                    "w(name) { level waittill(\"go\"); out(name); }\n");
    m.start("main");
    m.vm.notify(m.vm.level, "go", {});
    m.frames(1);
    EXPECT_EQ(m.out, (waits::Lines{"w2", "e2", "w1", "e1"}));
    m.vm.notify(m.vm.level, "never", {});
    m.frames(1);
    EXPECT_EQ(m.out.size(), 4u);
}

// A thread that waits on the same event again after an endon cut its first wait short is woken
// once per notify; endons left behind by returned calls end nothing.
TEST(ScriptWaitIndex, WaitingAgainAfterAnEndonWakesOnce) {
    ScriptMachine m("main() { for (i = 0; i < 20; i++) guarded(i);\n"
                    "  for (n = 0; n < 3; n++) { s(); out(\"round\", n); } }\n"
                    "guarded(i) { level endon(\"skip\"); return i; }\n"
                    "s() { level endon(\"skip\"); level waittill(\"go\"); out(\"went\"); }\n");
    m.start("main");
    const char* const events[] = {"skip", "go", "go", "go", "skip"};
    const waits::Lines expected[] = {{"round 0"},
                              {"round 0", "went", "round 1"},
                              {"round 0", "went", "round 1", "went", "round 2"},
                              {"round 0", "went", "round 1", "went", "round 2"},
                              {"round 0", "went", "round 1", "went", "round 2"}};
    for (size_t i = 0; i < std::size(events); ++i) {
        m.vm.notify(m.vm.level, events[i], {});
        m.frames(1);
        EXPECT_EQ(m.out, expected[i]) << i;
    }
    EXPECT_TRUE(m.vm.errors.empty());
    EXPECT_TRUE(m.vm.threads.empty());
}

// Many threads waiting and ending on many objects; each notify reaches exactly its own.
TEST(ScriptWaitIndex, ManyWaitersOnManyObjects) {
    ScriptMachine m("main() { level.all = []; for (i = 0; i < 40; i++) { s = spawnstruct(); level.all[i] = s;\n"
                    "  s thread w(i); s thread e(i); } }\n"
                    "w(i) { self waittill(\"wake\", v); out(\"w\", i, v); }\n"
                    "e(i) { self endon(\"end\"); self waittill(\"never\"); }\n");
    m.start("main");
    const Value all = m.vm.level->get("all");
    const ArrayPtr& list = all.get<ArrayPtr>();
    for (int32_t i = 39; i >= 0; i -= 3) {
        const ObjectPtr s = list->get(ArrayKey::ofInt(i))->asObject();
        m.vm.notify(s, "wake", {Value(i * 2)});
        m.vm.notify(s, "end", {});
        m.frames(1);
    }
    waits::Lines expected;
    for (int32_t i = 39; i >= 0; i -= 3) expected.push_back("w " + std::to_string(i) + " " + std::to_string(i * 2));
    EXPECT_EQ(m.out, expected);
    EXPECT_EQ(m.vm.liveThreadCount(), 80u - 2 * expected.size());
}

namespace wait_index_test {

// Every entry of the index names a thread of the machine, and every event noted for an object
// has a list under it.
testing::AssertionResult onlyLiveEntries(const VM& vm) {
    std::set<const Thread*> live;
    for (const auto& t : vm.threads) live.insert(t.get());
    for (const auto* map : {&vm.waitIndex.waits, &vm.waitIndex.endOns})
        for (const auto& [key, list] : *map) {
            if (list.empty()) return testing::AssertionFailure() << "empty list under " << key.event;
            for (const WaitEntry& e : list)
                if (!live.count(e.thread)) return testing::AssertionFailure() << "removed thread under " << key.event;
        }
    for (const auto* heap : {&vm.waitIndex.sleepers, &vm.waitIndex.frameEnds})
        for (const TimedEntry& e : *heap)
            if (!live.count(e.thread)) return testing::AssertionFailure() << "removed thread in a heap";
    for (const auto& [object, events] : vm.waitIndex.eventsOf)
        for (const std::string& event : events)
            if (!vm.waitIndex.waits.count(WaitKey{object, event}) && !vm.waitIndex.endOns.count(WaitKey{object, event}))
                return testing::AssertionFailure() << "event " << event << " without a list";
    return testing::AssertionSuccess();
}

}  // namespace wait_index_test

// Each way a thread can end takes its entries out of the index, while the threads beside it in
// the same lists go on waiting and wake.
TEST(ScriptWaitIndex, AnEndedThreadLeavesNoEntriesBehind) {
    struct Case {
        const char* name;
        const char* ender;  // the thread that ends, started on level.s
        const char* event;  // notified on level.s before the frame, unless empty
        bool freeObject;
    };
    const Case cases[] = {
        {"woken and returned", "ender() { self endon(\"cut\"); self waittill(\"go\"); }", "go", false},
        {"cut while waiting", "ender() { self endon(\"cut\"); self waittill(\"never\"); }", "cut", false},
        {"cut while sleeping", "ender() { self endon(\"cut\"); wait 100; }", "cut", false},
        {"cut at the frame's end", "ender() { self endon(\"cut\"); level.late = 1; waittillframeend; }", "", false},
        {"its object freed", "ender() { self waittill(\"never\"); }", "", true},
        {"cut in a deeper call", "ender() { self endon(\"cut\"); deeper(); }\n"
                                 "deeper() { self endon(\"go\"); level endon(\"x\"); wait 100; }", "cut", false},
    };
    for (const Case& c : cases) {
        ScriptMachine m(std::string("main() { s = spawnstruct(); level.s = s; s thread stay(\"a\"); s thread ender();\n"
                                    "  s thread stay(\"b\"); level thread stay(\"c\"); }\n"
                                    "stay(name) { self endon(\"cut2\"); self waittill(\"go\"); out(name); self waittill(\"go\"); out(name); }\n"
                                    "cutter() { level.s notify(\"cut\"); }\n") +
                        c.ender + "\n");
        m.start("main");
        const ObjectPtr s = waits::levelField(m, "s");
        if (*c.event) m.vm.notify(s, c.event, {});
        if (std::string(c.name) == "cut at the frame's end") m.vm.start("t", "cutter", {}, Value(m.vm.level));
        if (c.freeObject) {
            m.vm.freeObject(s);
            m.frames(1);
            EXPECT_EQ(m.vm.liveThreadCount(), 1u) << c.name;
            EXPECT_TRUE(waits::onlyLiveEntries(m.vm)) << c.name;
            continue;
        }
        m.frames(1);
        EXPECT_EQ(m.vm.threads.size(), 3u) << c.name;
        EXPECT_TRUE(waits::onlyLiveEntries(m.vm)) << c.name;
        m.vm.notify(s, "go", {});
        m.vm.notify(m.vm.level, "go", {});
        m.frames(1);
        // The latest notify's waiters run first; within one notify, the latest waiter first.
        const std::string went = std::string(c.event) == "go" ? "b a c a b" : "c b a";
        std::string out;
        for (const std::string& line : m.out) out += (out.empty() ? "" : " ") + line;
        EXPECT_EQ(out, went) << c.name;
        EXPECT_TRUE(waits::onlyLiveEntries(m.vm)) << c.name;
        EXPECT_TRUE(m.vm.errors.empty()) << c.name;
    }
}

// A thread that waits on one new object after another, or whose long sleeps are cut short again
// and again, leaves the index no larger than a few entries.
TEST(ScriptWaitIndex, WaitsOnNewObjectsAndCutSleepsKeepTheIndexSmall) {
    ScriptMachine m("walker() { for (;;) { s = spawnstruct(); level.s = s; s waittill(\"go\"); } }\n"
                    "sleeper() { for (;;) nap(); }\n"
                    "nap() { level endon(\"cut\"); wait 1000; }\n");
    Thread& walker = m.start("walker");
    m.start("sleeper");
    for (int i = 0; i < 200; ++i) {
        m.vm.notify(waits::levelField(m, "s"), "go", {});
        m.vm.notify(m.vm.level, "cut", {});
        m.frames(1);
    }
    EXPECT_EQ(m.vm.liveThreadCount(), 2u);
    EXPECT_LE(walker.indexedKeys.size(), 16u);
    EXPECT_LE(m.vm.waitIndex.eventsOf.size(), 2u);
    EXPECT_LE(m.vm.waitIndex.sleepers.size(), 16u);
    EXPECT_TRUE(waits::onlyLiveEntries(m.vm));
    EXPECT_TRUE(m.vm.errors.empty());
}

// Lists emptied by wakes and endons are made again for other objects and events, round after
// round: each round's threads wake and end only by their own object and event.
TEST(ScriptWaitIndex, ListsMadeAgainServeOnlyTheirNewObjectAndEvent) {
    ScriptMachine m("main() { level.a = spawnstruct(); level.b = spawnstruct(); }\n"
                    "w(name, e) { self waittill(e); out(name); }\n"
                    "cut(name, e) { self endon(e); self waittill(\"never\"); out(name); }\n");
    m.start("main");
    const ObjectPtr objects[] = {waits::levelField(m, "a"), waits::levelField(m, "b")};
    waits::Lines expected;
    for (int round = 0; round < 6; ++round) {
        const ObjectPtr& mine = objects[round % 2];
        const ObjectPtr& other = objects[(round + 1) % 2];
        const std::string go = "go" + std::to_string(round % 3);
        const std::string stop = "stop" + std::to_string(round % 3);
        const std::string name = "w" + std::to_string(round);
        m.vm.start("t", "w", {Value(name), Value(go)}, Value(mine));
        m.vm.start("t", "cut", {Value("c" + std::to_string(round)), Value(stop)}, Value(mine));
        for (const auto& [key, list] : m.vm.waitIndex.waits)
            for (const WaitEntry& e : list)
                EXPECT_TRUE(e.thread->waitObject.get() == key.object && e.thread->waitEvent == key.event) << round;
        m.vm.notify(other, go, {});
        m.vm.notify(other, stop, {});
        m.frames(1);
        EXPECT_EQ(m.out, expected) << round;
        EXPECT_EQ(m.vm.liveThreadCount(), 2u) << round;
        m.vm.notify(mine, stop, {});
        m.vm.notify(mine, go, {});
        m.frames(1);
        expected.push_back(name);
        EXPECT_EQ(m.out, expected) << round;
        EXPECT_EQ(m.vm.liveThreadCount(), 0u) << round;
        EXPECT_TRUE(waits::onlyLiveEntries(m.vm)) << round;
    }
    EXPECT_TRUE(m.vm.errors.empty());
}
