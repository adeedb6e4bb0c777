/*
 * Checks how the VM's state is written to bytes and loaded back. Hand-built threads are saved and
 * loaded into a second machine, and the two are compared through dumpMachine after dropping what a
 * save leaves out. Other tests pin the exact byte layouts of the machine section, the compile
 * modes and the function names. Loading is checked for its object-counter rules, for refusing
 * while a thread runs, and for matching saved frames against the compiled script. The body helper
 * writes a whole save by hand from a ThreadBytes record, so single fields can be damaged or older
 * versions produced, and each bad record must fail with its own message.
 */
#include "script/objtable.hpp"
#include "script/state_stream.hpp"
#include "script/vm.hpp"

#include "hand_threads.hpp"
#include "support/bytes.hpp"
#include "support/errors.hpp"
#include "support/script_state.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tlm::script;
using tlm::test::dumpMachine;
using tlm::test::errorOf;
using tlm::test::loadMachine;
using tlm::test::saveMachine;

namespace {

using Machine = tlm::test::HandMachine;
using tlm::test::kHandSource;

// Removes what a save leaves out: finished threads and endons on destroyed objects.
void dropUnsaved(VM& vm) {
    // Ready entries are erased first because they are raw pointers into threads; the second erase
    // destroys those threads, and the first lambda would otherwise read freed memory.
    std::erase_if(vm.ready, [](const Thread* t) { return t->state == ThreadState::Done; });
    std::erase_if(vm.threads, [](const auto& t) { return t->state == ThreadState::Done; });
    for (auto& t : vm.threads) std::erase_if(t->endOns, [](const Thread::EndOn& e) { return e.object.expired(); });
}

}  // namespace

TEST(MachineState, HandBuiltThreadsComeBackExactly) {
    Machine a;
    int32_t mainIndex = a.function("main"), helperIndex = a.function("helper");
    VM& vm = *a.vm;
    // The counters are moved away from their defaults so that restoring them shows up in the dump.
    vm.now = 1000;
    vm.nextThreadId = 7;
    vm.waitSeqCounter = 9;
    ObjectPtr ent = vm.newObject("actor");
    // The array mixes integer and string keys and holds an integer, a vector and a function
    // reference. It sits both in ent's field and on a thread's stack, to check that a shared
    // handle comes back shared.
    auto list = std::make_shared<Array>();
    list->set(ArrayKey::ofInt(0), Value(1));
    list->set(ArrayKey::ofString("k"), Value(Vec3{1, 2, 3}));
    list->set(ArrayKey::ofInt(2), Value(FunctionRef{helperIndex}));
    ent->set("list", Value(list));
    // owner points back at ent; the end of the test clears this cycle.
    ent->set("owner", Value(ent));
    ent->set("anim", Value(AnimRef{"walk"}));
    auto ents = std::make_shared<Array>();
    ents->set(ArrayKey::ofInt(0), Value(ent));
    vm.level->set("ents", Value(ents));
    // gone is held only by an endon. Once it is reset below, that endon is the one the save leaves
    // out.
    ObjectPtr gone = vm.newObject("struct");

    Thread& t1 = a.add(1, ThreadState::Wait);
    t1.wakeTime = 1550;
    t1.waitSeq = 7;
    t1.frames.push_back(a.frame(mainIndex, 4, Value(ent), {}));
    t1.frames.push_back(a.frame(helperIndex, 11, Value(ent), {Value("a"), Value("str"), Value(5)}));
    // The helper frame's part of the stack starts at index 1, after the localized string.
    t1.frames[1].stackBase = 1;
    t1.stack = {Value(LocalizedString{"KEY"}), Value(list)};
    // One reference of each kind: a local slot, an array element keyed "k" and the field "hp" of
    // ent.
    t1.refs.push_back(Ref{RefKind::Local, 1, nullptr, "", 0, Value()});
    t1.refs.push_back(Ref{RefKind::Element, 0, nullptr, "", 0, Value("k")});
    t1.refs.push_back(Ref{RefKind::Field, 0, ent, "hp", 0, Value()});
    t1.keptValues = {Value(3), Value(AnimTreeRef{"generic"})};
    t1.endOns = {{ent, "death", 0}, {gone, "x", 1}, {vm.level, "stop", 1}};

    Thread& t2 = a.add(2, ThreadState::WaitTill);
    t2.frames.push_back(a.frame(helperIndex, 11, Value(vm.level), {}));
    t2.waitObject = vm.level;
    t2.waitEvent = "go";
    // An empty match string is kept apart from having no match at all, and the checks after
    // loading look for exactly that difference.
    t2.waitMatch = "";
    t2.waitSeq = 9;
    t2.endOns = {{ent, "death", 0}};
    // Thread 3 is Done and is not saved, so six added threads load as five.
    a.add(3, ThreadState::Done).frames.push_back(a.frame(helperIndex, 11, Value(), {}));
    a.add(4, ThreadState::Ready);
    Thread& t5 = a.add(5, ThreadState::FrameEnd);
    t5.frames.push_back(a.frame(mainIndex, 4, Value(), {}));
    t5.result = Value(2.5f);
    t5.pendingUnwind = -1;
    Thread& t6 = a.add(6, ThreadState::Ready);
    t6.frames.push_back(a.frame(helperIndex, 11, Value(), {}));
    t6.waitCount = 2;
    // The ready queue includes the Done thread, which must vanish from it on load.
    vm.ready = {&t6, vm.threads[2].get(), &t1};
    gone.reset();  // the endon on it no longer counts

    std::string body = saveMachine(vm);
    Machine b;
    ObjectPtr levelBefore = b.vm->level;
    loadMachine(*b.vm, body);

    dropUnsaved(vm);
    EXPECT_EQ(dumpMachine(*b.vm), dumpMachine(vm));
    // Loading fills the level object the machine already had instead of replacing it.
    EXPECT_EQ(b.vm->level, levelBefore);
    EXPECT_EQ(b.vm->nextObjectId, vm.nextObjectId);
    EXPECT_EQ(b.vm->threads.size(), 5u);
    ASSERT_TRUE(b.vm->threads[1]->waitMatch.has_value());
    EXPECT_EQ(*b.vm->threads[1]->waitMatch, "");
    EXPECT_FALSE(b.vm->threads[0]->waitMatch.has_value());
    // Shared handles stay shared: the array in the local is the one in the object's field.
    const ObjectPtr& loadedEnt = b.vm->threads[0]->frames[0].self.get<ObjectPtr>();
    EXPECT_EQ(b.vm->threads[0]->stack[1].get<ArrayPtr>(), loadedEnt->get("list").get<ArrayPtr>());
    for (auto* m : {&vm, b.vm.get()})  // break the object's cycle
        for (auto& t : m->threads)
            if (!t->frames.empty())
                if (auto* o = t->frames[0].self.getIf<ObjectPtr>(); o && *o && (*o)->className == "actor")
                    (*o)->fields.clear();
}

// With no threads, the machine section is 44 bytes. It holds the clock 50, then two 64-bit
// counters: 1, and the object counter 4, one past level, game and anim. Three 32-bit values
// follow, then zero threads and zero ready ids.
TEST(MachineState, EmptyMachineWritesNoThreads) {
    Machine a;
    a.vm->now = 50;
    ObjectTable table;
    a.vm->collectState(table);
    StateWriter w;
    a.vm->saveState(w, table);
    tlm::test::Bytes expected;
    expected.u64(50).u64(1).u64(4).i32(0).i32(1).i32(2).u32(0).u32(0);
    EXPECT_EQ(std::string(w.bytes.begin(), w.bytes.end()), expected.str());

    Machine b;
    // Thread 9 and its ready entry exist before the load, which must replace both with the saved
    // empty lists.
    b.add(9, ThreadState::Ready);
    b.vm->ready.push_back(b.vm->threads.back().get());
    loadMachine(*b.vm, saveMachine(*a.vm));
    EXPECT_TRUE(b.vm->threads.empty());
    EXPECT_TRUE(b.vm->ready.empty());
    EXPECT_EQ(b.vm->now, 50);
}

// The saved counter is 4 plus five new objects, giving 9. Loading keeps the larger of the saved
// and the current counter, so b stays at 24 and a fresh machine takes 9.
TEST(MachineState, LoadingNeverLowersTheObjectCounter) {
    Machine a;
    for (int i = 0; i < 5; ++i) a.vm->newObject("struct");
    std::string body = saveMachine(*a.vm);  // saved counter 9
    Machine b;
    for (int i = 0; i < 20; ++i) b.vm->newObject("struct");
    loadMachine(*b.vm, body);
    EXPECT_EQ(b.vm->nextObjectId, 24u);
    Machine c;
    loadMachine(*c.vm, body);
    EXPECT_EQ(c.vm->nextObjectId, 9u);

    // An explicit id moves the counter past it, so 40 gives 41. A lower id such as 3 leaves the
    // counter alone.
    EXPECT_EQ(c.vm->newObjectWithId("struct", 40)->id, 40u);
    EXPECT_EQ(c.vm->nextObjectId, 41u);
    c.vm->newObjectWithId("struct", 3);
    EXPECT_EQ(c.vm->nextObjectId, 41u);
}

TEST(MachineState, ObjectIdsThatWouldWrapTheCounterAreRefused) {
    // Near the top the counter wraps and the next objects take the ids of level and game.
    constexpr uint64_t kLimit = uint64_t{1} << 63;
    // Ids must stay below 2^63, and the counter may reach 2^63 but not pass it, so the values on
    // each side of both limits are tried.
    Machine a;
    ObjectPtr marker = a.vm->newObject("marker");
    a.vm->level->set("x", marker);
    const std::string body = saveMachine(*a.vm);
    // In the object table a name is followed by the object's 64-bit id, so the id starts right
    // after "marker".
    const size_t idAt = body.find("marker") + 6;  // the marker's header in the table section
    ASSERT_EQ(body.substr(idAt, 8), tlm::test::Bytes().u64(marker->id).take());
    // With no threads, the save ends with the 44-byte machine section, and the object counter sits
    // 16 bytes into it.
    const size_t counterAt = body.size() - 44 + 16;  // the machine section's object counter
    ASSERT_EQ(body.substr(counterAt, 8), tlm::test::Bytes().u64(a.vm->nextObjectId).take());
    // Returns a copy of the body with the 8 bytes at the offset replaced by the given value.
    auto with = [&](size_t at, uint64_t value) {
        std::string damaged = body;
        damaged.replace(at, 8, tlm::test::Bytes().u64(value).take());
        return damaged;
    };

    const struct {
        size_t at;
        uint64_t value;
        const char* message;
    } cases[] = {
        {idAt, UINT64_MAX, "savegame: bad object id"},
        {idAt, kLimit, "savegame: bad object id"},
        {idAt, kLimit - 1, "(no error)"},
        {counterAt, UINT64_MAX, "savegame: bad object id"},
        {counterAt, kLimit + 1, "savegame: bad object id"},
        {counterAt, kLimit, "(no error)"},
    };
    for (const auto& c : cases) {
        Machine b;
        EXPECT_EQ(errorOf([&] { loadMachine(*b.vm, with(c.at, c.value)); }), c.message) << c.value;
        // Whether the load succeeded or failed, the next new object must get an id above anim's,
        // so the counter never wraps onto the built-in objects.
        const uint64_t fresh = b.vm->newObject("struct")->id;
        EXPECT_GT(fresh, b.vm->anim->id) << c.value;
    }
    Machine c;
    EXPECT_EQ(errorOf([&] { c.vm->newObjectWithId("struct", UINT64_MAX); }), "savegame: bad object id");
    EXPECT_EQ(c.vm->nextObjectId, 4u);
}

TEST(MachineState, SavingOrLoadingWhileAThreadRunsFails) {
    Machine a;
    // A nonzero runDepth stands for a thread in progress. Both saving and loading refuse then,
    // even with a body that was saved at depth 0.
    a.vm->runDepth = 1;
    EXPECT_EQ(errorOf([&] { saveMachine(*a.vm); }), "savegame: the VM is running a thread");
    a.vm->runDepth = 0;
    std::string body = saveMachine(*a.vm);
    a.vm->runDepth = 1;
    EXPECT_EQ(errorOf([&] { loadMachine(*a.vm, body); }), "savegame: the VM is running a thread");
}

TEST(MachineState, CompileModesAreSortedAndOnlyApplyToFilesNotYetLoaded) {
    Machine a;
    a.files.sources["b.gsc"] = "f() {}\n";
    a.files.sources["a.gsc"] = "f() {}\n";
    // b.gsc is loaded with the default mode set and a.gsc with it cleared. The written list must
    // come out sorted by name, a.gsc with 0 and b.gsc with 1, rather than in load order.
    a.vm->defaultCompileMode = true;
    a.vm->loadFile("b");
    a.vm->defaultCompileMode.reset();
    a.vm->loadFile("a");
    StateWriter w;
    a.vm->writeCompileModes(w);
    tlm::test::Bytes expected;
    expected.u32(2).u32(5).raw("a.gsc").u8(0).u32(5).raw("b.gsc").u8(1);
    EXPECT_EQ(std::string(w.bytes.begin(), w.bytes.end()), expected.str());

    Machine b;
    b.files.sources["a.gsc"] = "f() {}\n";
    b.files.sources["c.gsc"] = "f() {}\n";
    b.vm->loadFile("a");
    // The read list gives a.gsc mode 1 and c.gsc mode 7. a.gsc is already loaded, so its entry is
    // not kept and it stays non-developer. c.gsc takes its mode when it is loaded later, and byte
    // 7 turns developer on.
    std::string modes = tlm::test::Bytes().u32(2).u32(5).raw("a.gsc").u8(1).u32(5).raw("c.gsc").u8(7).take();
    StateReader r(reinterpret_cast<const uint8_t*>(modes.data()), modes.size(), 17);
    b.vm->readCompileModes(r);
    EXPECT_EQ(b.vm->compileModes.count("a.gsc"), 0u);
    b.vm->loadFile("c");
    EXPECT_TRUE(b.vm->files.at("c.gsc").developer);
    EXPECT_FALSE(b.vm->files.at("a.gsc").developer);
}

TEST(MachineState, FunctionNames) {
    Machine a;
    int32_t helper = a.function("helper");
    StateWriter w;
    // A valid index writes the file and function names as length-prefixed strings. -1 and the
    // out-of-range 1000 both write two empty strings, and index 0 is main.
    a.vm->writeFunctionName(w, helper);
    a.vm->writeFunctionName(w, -1);
    a.vm->writeFunctionName(w, 1000);
    a.vm->writeFunctionName(w, 0);
    tlm::test::Bytes expected;
    expected.u32(10).raw("maps/x.gsc").u32(6).raw("helper").u32(0).u32(0).u32(0).u32(0);
    expected.u32(10).raw("maps/x.gsc").u32(4).raw("main");
    EXPECT_EQ(std::string(w.bytes.begin(), w.bytes.end()), expected.str());

    Machine b;
    std::string data(w.bytes.begin(), w.bytes.end());
    StateReader r(reinterpret_cast<const uint8_t*>(data.data()), data.size(), 17);
    EXPECT_EQ(b.vm->readFunctionName(r), helper);  // loads the file on the way
    EXPECT_EQ(b.vm->readFunctionName(r), -1);
    EXPECT_EQ(b.vm->readFunctionName(r), -1);
    EXPECT_EQ(b.vm->readFunctionName(r), 0);

    std::string missing = tlm::test::Bytes().u32(10).raw("maps/x.gsc").u32(4).raw("nope").take();
    StateReader m(reinterpret_cast<const uint8_t*>(missing.data()), missing.size(), 17);
    // A known file without the named function is an error rather than -1.
    EXPECT_EQ(errorOf([&] { b.vm->readFunctionName(m); }), "savegame: function maps/x.gsc::nope not found");
}

TEST(MachineState, EditedScriptNoLongerMatchesTheSavedFrames) {
    Machine a;
    int32_t helper = a.function("helper");
    a.add(1, ThreadState::Wait).frames.push_back(a.frame(helper, 11, Value(), {}));
    std::string body = saveMachine(*a.vm);

    // Changing "n = 5;" alters the compiled script, so the stored frame no longer fits it. Machine
    // c, built from the unchanged source, loads the same body without error.
    std::string edited = kHandSource;
    edited.replace(edited.find("n = 5;"), 6, "n = 5 + 1;");
    Machine b(edited);
    EXPECT_EQ(errorOf([&] { loadMachine(*b.vm, body); }), "savegame: thread frame does not match the script code");
    Machine c;
    EXPECT_EQ(errorOf([&] { loadMachine(*c.vm, body); }), "(no error)");
}

// The thread has a frame, a wait object, a match, an endon, a stack value, a reference and a ready
// entry, so the cuts fall inside every kind of record. Every shorter prefix must report truncation
// rather than some other error.
TEST(MachineState, EveryCutOfASavedMachineFailsAsTruncated) {
    Machine a;
    int32_t helper = a.function("helper");
    Thread& t = a.add(1, ThreadState::WaitTill);
    t.frames.push_back(a.frame(helper, 11, Value(a.vm->level), {Value("a")}));
    t.waitObject = a.vm->level;
    t.waitEvent = "go";
    t.waitMatch = "m";
    t.endOns = {{a.vm->game, "end", 0}};
    t.stack = {Value(1)};
    t.refs.push_back(Ref{RefKind::Local, 0, nullptr, "", 0, Value()});
    a.vm->ready.push_back(&t);
    std::string body = saveMachine(*a.vm);
    for (size_t cut = 0; cut < body.size(); ++cut) {
        Machine b;
        ASSERT_EQ(errorOf([&] { loadMachine(*b.vm, body.substr(0, cut)); }), "savegame: truncated state") << cut;
    }
}

namespace {

// Mirrors one saved reference: a kind byte (0 local, 1 field, 2 element, as the cases below use
// them), a slot, an object table index with -1 for none, and the index of the parent reference.
struct RefBytes {
    uint8_t kind = 0;
    int32_t slot = 0;
    int32_t object = -1;
    int32_t parent = 0;
};

// One thread in helper, written by hand so that single fields can be damaged.
struct ThreadBytes {
    // The defaults describe a loadable waiting thread in helper with three locals; each test
    // changes one field.
    uint8_t state = 1;
    std::string file = "maps/x.gsc", function = "helper";
    std::optional<uint64_t> pc;          // default: after line 11
    std::optional<uint64_t> codeLength;  // default: the function's
    uint32_t frames = 1;                 // the count written; one frame follows unless 0
    uint32_t locals = 3;
    uint64_t stackBase = 0, refBase = 0;
    uint32_t stack = 0;
    std::vector<RefBytes> refs;
    int32_t waitCount = 0;
    int32_t pendingUnwind = -1;
    uint32_t threads = 1;
    std::vector<uint64_t> readyIds;
};

// Writes a full body the way the loader reads it. From version 16 it starts with a leading zero,
// then an object table of level, game and anim with ids 1 to 3, four empty counts and the machine
// header. One thread record follows with its frame, stack, references and wake time 1050, then the
// ready ids. The code length is written only from version 16 and the wait sequence 5 only from
// version 11.
std::string body(Machine& m, const ThreadBytes& t, uint32_t version) {
    int32_t helper = m.function("helper");
    tlm::test::Bytes b;
    if (version >= 16) b.u32(0);
    b.u32(3);
    for (const char* name : {"level", "game", "anim"})
        b.u32(static_cast<uint32_t>(std::string(name).size())).raw(name).u64(name[0] == 'l' ? 1 : name[0] == 'g' ? 2 : 3).u8(0);
    b.u32(0).u32(0).u32(0).u32(0);
    b.u64(0).u64(2).u64(4).i32(0).i32(1).i32(2);
    b.u32(t.threads);
    b.u64(1).u8(t.state).u32(t.frames);
    if (t.frames > 0) {
        b.u32(static_cast<uint32_t>(t.file.size())).raw(t.file).u32(static_cast<uint32_t>(t.function.size())).raw(t.function);
        b.u64(t.pc.value_or(m.after(helper, 11)));
        if (version >= 16) b.u64(t.codeLength.value_or(m.code(helper).code.size()));
        b.u32(t.locals);
        for (uint32_t i = 0; i < t.locals; ++i) b.u8(0);
        b.u8(0).u64(t.stackBase).u64(t.refBase);
    }
    b.u32(t.stack);
    // At most 100 stack values are written, so a huge count leaves the reader short of bytes.
    for (uint32_t i = 0; i < std::min(t.stack, 100u); ++i) b.u8(1).i32(static_cast<int32_t>(i));
    b.u32(static_cast<uint32_t>(t.refs.size()));
    for (const RefBytes& r : t.refs) b.u8(r.kind).i32(r.slot).i32(r.object).u32(1).raw("f").i32(r.parent).u8(0);
    b.u64(1050);
    if (version >= 11) b.u64(5);
    b.u8(0).i32(-1).u32(0).u8(0).i32(t.waitCount).u32(0).u32(0).i32(t.pendingUnwind);
    b.u32(static_cast<uint32_t>(t.readyIds.size()));
    for (uint64_t id : t.readyIds) b.u64(id);
    return b.take();
}

}  // namespace

// Bodies of version 11 and later carry the wait sequence 5, older ones load it as 0, and the
// machine's sequence counter follows the thread's value. Ready id 99 names no thread and is
// skipped.
TEST(MachineState, OlderBodiesLoadWithoutTheLaterFields) {
    struct Case {
        uint32_t version;
        uint64_t seq;
    };
    for (Case c : {Case{17, 5}, Case{16, 5}, Case{15, 5}, Case{11, 5}, Case{10, 0}, Case{1, 0}}) {
        Machine m;
        ThreadBytes t;
        t.readyIds = {1, 99};
        loadMachine(*m.vm, body(m, t, c.version), c.version);
        ASSERT_EQ(m.vm->threads.size(), 1u) << c.version;
        EXPECT_EQ(m.vm->threads[0]->waitSeq, c.seq) << c.version;
        EXPECT_EQ(m.vm->waitSeqCounter, c.seq) << c.version;
        EXPECT_EQ(m.vm->threads[0]->wakeTime, 1050);
        ASSERT_EQ(m.vm->ready.size(), 1u) << "the unknown ready id is skipped";
        EXPECT_EQ(m.vm->ready[0], m.vm->threads[0].get());
    }
    // A thread without frames is loaded but never queued to run.
    {
        Machine m;
        ThreadBytes t;
        // State 0 with no frames is accepted, unlike the waiting state 1 without frames in the
        // damage cases.
        t.state = 0;
        t.frames = 0;
        t.readyIds = {1};
        loadMachine(*m.vm, body(m, t, 17));
        EXPECT_EQ(m.vm->threads.size(), 1u);
        EXPECT_TRUE(m.vm->ready.empty());
    }
    // Without a saved code length only the position is checked.
    Machine m;
    ThreadBytes t;
    // Version 15 bodies carry no code length, so the wrong length 1 is never written and the body
    // loads. A position of 1000, past helper's code, still fails.
    t.codeLength = 1;
    EXPECT_EQ(errorOf([&] { loadMachine(*m.vm, body(m, t, 15), 15); }), "(no error)");
    t.pc = 1000;
    EXPECT_EQ(errorOf([&] { loadMachine(*m.vm, body(m, t, 15), 15); }),
              "savegame: thread frame does not match the script code");
}

// Each case damages one field of an otherwise loadable record and expects the load to stop with
// its own message. Huge counts end as truncation, because the bytes they promise are not there.
TEST(MachineState, DamagedThreadRecordsAreRefused) {
    const std::string frameMismatch = "savegame: thread frame does not match the script code";
    struct Case {
        const char* name;
        std::function<void(ThreadBytes&)> damage;
        std::string message;
    };
    // With three locals, slots 0 to 2 fit and 3 does not. An element reference needs a parent
    // earlier in the list. The table has entries 0 to 2, so index 3 is past it. A pending unwind
    // must name a frame above the base and within the frames, so with one frame both 0 and 1 fail
    // and -1 means none.
    const Case cases[] = {
        {"state above done", [](ThreadBytes& t) { t.state = 5; }, "savegame: bad thread state"},
        {"no frames but waiting", [](ThreadBytes& t) { t.frames = 0; }, "savegame: bad thread state"},
        {"position at the end of the code", [](ThreadBytes& t) { t.pc = 0; t.codeLength = 0; }, frameMismatch},
        {"position past the code", [](ThreadBytes& t) { t.pc = 1u << 30; }, frameMismatch},
        {"other code length", [](ThreadBytes& t) { t.codeLength = 1; }, frameMismatch},
        {"no function file", [](ThreadBytes& t) { t.file = ""; }, frameMismatch},
        {"fewer locals than slots", [](ThreadBytes& t) { t.locals = 1; }, frameMismatch},
        {"unknown function", [](ThreadBytes& t) { t.function = "nope"; }, "savegame: function maps/x.gsc::nope not found"},
        {"unknown file", [](ThreadBytes& t) { t.file = "maps/gone.gsc"; }, "script not found: maps/gone.gsc"},
        {"stack base past the stack", [](ThreadBytes& t) { t.stackBase = 1; }, "savegame: bad thread stack"},
        {"reference base past the references", [](ThreadBytes& t) { t.refBase = 1; }, "savegame: bad thread stack"},
        {"reference kind", [](ThreadBytes& t) { t.refs = {{3, 0, -1, 0}}; }, "savegame: bad thread reference"},
        {"local slot past the locals", [](ThreadBytes& t) { t.refs = {{0, 3, -1, 0}}; }, "savegame: bad thread reference"},
        {"negative local slot", [](ThreadBytes& t) { t.refs = {{0, -1, -1, 0}}; }, "savegame: bad thread reference"},
        {"element without a parent below", [](ThreadBytes& t) { t.refs = {{2, 0, -1, 0}}; }, "savegame: bad thread reference"},
        {"element parent above", [](ThreadBytes& t) { t.refs = {{0, 0, -1, 0}, {2, 0, -1, 5}}; }, "savegame: bad thread reference"},
        {"field without object", [](ThreadBytes& t) { t.refs = {{1, 0, -1, 0}}; }, "savegame: bad thread reference"},
        {"field object past the table", [](ThreadBytes& t) { t.refs = {{1, 0, 3, 0}}; }, "savegame: bad object index"},
        {"negative wait count", [](ThreadBytes& t) { t.waitCount = -1; }, "savegame: bad wait count"},
        {"huge wait count", [](ThreadBytes& t) { t.waitCount = 0x7fffffff; }, "savegame: bad wait count"},
        {"unwind to the base frame", [](ThreadBytes& t) { t.pendingUnwind = 0; }, "savegame: bad pending unwind"},
        {"unwind past the frames", [](ThreadBytes& t) { t.pendingUnwind = 1; }, "savegame: bad pending unwind"},
        {"huge frame count", [](ThreadBytes& t) { t.frames = 0xffffffffu; }, "savegame: truncated state"},
        {"huge thread count", [](ThreadBytes& t) { t.threads = 0x7fffffffu; }, "savegame: truncated state"},
        {"huge stack count", [](ThreadBytes& t) { t.stack = 0xfffffff0u; }, "savegame: truncated state"},
    };
    for (const Case& c : cases) {
        Machine m;
        ThreadBytes t;
        c.damage(t);
        EXPECT_EQ(errorOf([&] { loadMachine(*m.vm, body(m, t, 17)); }), c.message) << c.name;
    }
    // The same record undamaged, with references that do fit, loads.
    Machine m;
    ThreadBytes t;
    t.stack = 2;
    t.stackBase = 1;
    t.refs = {{0, 2, -1, 0}, {2, 0, -1, 0}, {1, 0, 0, 0}};
    t.refBase = 0;
    t.waitCount = 2;
    EXPECT_EQ(errorOf([&] { loadMachine(*m.vm, body(m, t, 17)); }), "(no error)");
}
