// A machine saved part-way and restored into a new one carries on exactly as the original.

#include "script/vm.hpp"

#include "script_fixture.hpp"
#include "support/script_state.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace tlm::script;
using tlm::test::dumpMachine;
using tlm::test::ScriptMachine;

namespace {

using Steps = std::function<void(ScriptMachine&)>;

// Pairs a script with two step lists. before drives the original to the save point. after replays
// the same outside events on both machines so that their later output can be compared.
struct RoundTrip {
    const char* name;
    const char* source;
    Steps before;  // run on the original only, up to the save
    Steps after;   // run on both the original and the restored machine
};

// Reads a field of level that the script filled with an object, so tests can notify or free that
// object from outside.
ObjectPtr field(ScriptMachine& m, const char* name) { return m.vm.level->get(name).get<ObjectPtr>(); }

void notifyLevel(ScriptMachine& m, const char* event, std::vector<Value> args = {}) {
    m.vm.notify(m.vm.level, event, std::move(args));
}

// Each case saves while threads sit in a different kind of suspension: timed waits and frame ends,
// waittills under endons in nested calls, waits in the middle of an assignment, an object freed
// after the restore, a ready queue filled but not yet run, and function references held in locals
// and fields.
const RoundTrip kCases[] = {
    {"timed waits, frame ends and wait 0",
     "main() { level thread a(); level thread b(); level thread c(); }\n"
     "a() { for (i = 0; i < 4; i++) { out(\"a\", i, gettime()); wait 0.05; } }\n"
     "b() { for (i = 0; i < 3; i++) { out(\"b\", i); wait 0.075; } }\n"
     "c() { wait 0.125; waittillframeend; out(\"c\"); wait 0; out(\"c0\"); }\n",
     [](ScriptMachine& m) {
         m.start("main");
         m.frames(1);
     },
     [](ScriptMachine& m) { m.frames(6); }},

    {"waittills, matches and endons in called functions",
     "main() { level.ent = spawnstruct(); level.ent thread guard(); level thread listen(); level thread matcher(); }\n"
     "guard() { self endon(\"death\"); r = inner(); out(\"guard back\", r); self waittill(\"ping\", a, b);\n"
     "  out(\"ping\", a, b); self waittill(\"forever\"); }\n"
     "inner() { level endon(\"stop\"); self waittill(\"never\"); return 1; }\n"
     "listen() { level waittill(\"go\", v); out(\"go\", v); level notify(\"stop\"); }\n"
     "matcher() { level waittillmatch(\"m\", \"yes\"); out(\"matched\"); }\n",
     [](ScriptMachine& m) {
         m.start("main");
         m.frames(1);
         // Sent before the save, "m" with "no" does not match matcher's "yes", so matcher must
         // still be waiting in the restored machine.
         notifyLevel(m, "m", {Value("no")});
     },
     [](ScriptMachine& m) {
         notifyLevel(m, "go", {Value(7)});
         m.frames(1);
         notifyLevel(m, "m", {Value("yes")});
         // ping carries three values while guard waits for two names, so both machines must treat
         // the extra value the same way.
         m.vm.notify(field(m, "ent"), "ping", {Value(1), Value(2), Value(3)});
         m.frames(2);
         m.vm.notify(field(m, "ent"), "death", {});
         m.frames(1);
         // Appending the thread count to the output lets the comparison also cover how many
         // threads survived the endons.
         m.out.push_back("threads " + std::to_string(m.vm.threads.size()));
     }},

    {"suspended in the middle of assignments",
     "main() { level.list = []; level.list[slow()] = \"filled\"; out(\"list\", level.list.size, level.list[\"k\"]);\n"
     "  a = []; a[1] = 2; a[slow()] = 3; out(\"local\", a[1], a[\"k\"]); x = 10 + slow2(); out(\"sum\", x); }\n"
     "slow() { wait 0.1; return \"k\"; }\n"
     "slow2() { wait 0.05; return 5; }\n",
     [](ScriptMachine& m) {
         m.start("main");
         m.frames(1);
     },
     [](ScriptMachine& m) { m.frames(8); }},

    {"freed objects after the restore",
     "main() { level.ent = spawnstruct(); level.ent.hp = 5; level.ent thread w(); level thread x(); }\n"
     "w() { self waittill(\"never\"); out(\"not reached\"); }\n"
     "x() { level.ent endon(\"gone\"); level waittill(\"go\"); out(\"x go\", level.ent.hp); }\n",
     [](ScriptMachine& m) {
         m.start("main");
         m.frames(1);
     },
     [](ScriptMachine& m) {
         // The object that w waits on, and that x has an endon on, is freed only after the
         // restore. Both machines must therefore handle the freed object alike, including the
         // later notify sent to it.
         m.vm.freeObject(field(m, "ent"));
         m.frames(1);
         m.vm.notify(field(m, "ent"), "gone", {});
         notifyLevel(m, "go");
         m.frames(1);
         m.out.push_back("threads " + std::to_string(m.vm.liveThreadCount()));
     }},

    {"ready queue filled by an outside notify",
     "main() { level thread w(\"one\"); level thread w(\"two\"); level thread z(); }\n"
     "w(name) { level waittill(\"go\", v); out(name, v); wait 0; out(name, \"again\"); }\n"
     "z() { level waittill(\"go\"); waittillframeend; out(\"z\"); }\n",
     [](ScriptMachine& m) {
         m.start("main");
         m.frames(1);
         // The notify wakes both w threads and z before the save, but no frame runs afterwards, so
         // the save holds threads that are queued as ready.
         notifyLevel(m, "go", {Value(3)});
     },
     [](ScriptMachine& m) { m.frames(2); }},

    {"function references and thread results",
     "main() { f = ::work; level.f = f; out(\"direct\", [[f]](2)); level thread loop(f); }\n"
     "loop(f) { for (i = 0; i < 3; i++) { wait 0.05; out([[f]](i), [[level.f]](i + 1)); } }\n"
     "work(n) { return n * 10; }\n",
     [](ScriptMachine& m) {
         m.start("main");
         m.frames(1);
     },
     [](ScriptMachine& m) { m.frames(4); }},
};

}  // namespace

TEST(MachineRoundTrip, RestoredMachineCarriesOnLikeTheOriginal) {
    for (const RoundTrip& c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptMachine original(c.source);
        c.before(original);
        ASSERT_TRUE(original.vm.errors.empty()) << original.vm.errors.front();
        // The save is taken once; the restored machine is then compiled from the same source.
        const std::string body = tlm::test::saveMachine(original.vm);

        ScriptMachine restored(c.source);
        tlm::test::loadMachine(restored.vm, body);
        // Right after loading, before anything runs, the restored state must dump exactly like the
        // original.
        EXPECT_EQ(dumpMachine(restored.vm), dumpMachine(original.vm));

        // The original has already written output before the save, and only what follows this mark
        // is expected of the restored machine.
        const size_t mark = original.out.size();
        c.after(original);
        c.after(restored);
        std::vector<std::string> expected(original.out.begin() + static_cast<long>(mark), original.out.end());
        // Requires the after steps to produce output, so the equality below cannot be met by two
        // empty lists.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(restored.out, expected);
        EXPECT_EQ(restored.vm.errors, original.vm.errors);
        EXPECT_EQ(dumpMachine(restored.vm), dumpMachine(original.vm));
        EXPECT_EQ(restored.vm.now, original.vm.now);
    }
}

// Calling the save from a builtin runs it while a thread is executing. The error lands in
// vm.errors and the thread stops, so "not reached" is never written.
TEST(MachineRoundTrip, SavingFromInsideARunningThreadFails) {
    ScriptMachine m("main() { savenow(); out(\"not reached\"); }\n");
    m.vm.registerBuiltin("savenow", [](CallContext& c) -> Value {
        tlm::test::saveMachine(c.vm);
        return {};
    });
    m.start("main");
    ASSERT_EQ(m.vm.errors.size(), 1u);
    EXPECT_NE(m.vm.errors[0].find("savegame: the VM is running a thread"), std::string::npos) << m.vm.errors[0];
    EXPECT_TRUE(m.out.empty());
}
