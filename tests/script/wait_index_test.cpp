#include "script/vm.hpp"
#include "script_fixture.hpp"

#include <gtest/gtest.h>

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
