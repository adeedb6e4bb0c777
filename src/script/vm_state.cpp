// Saving and restoring the machine's threads into the state stream.

#include "script/objtable.hpp"
#include "script/state_stream.hpp"
#include "script/vm.hpp"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace tlm::script {

namespace {

// Smallest encodings, used to refuse counts that the remaining bytes cannot hold.
constexpr size_t kMinValueBytes = 1;
// The thread's smallest encoding, in the order writeThread writes its fields. r.count uses it to
// refuse a thread count that the remaining bytes cannot hold before anything is allocated.
constexpr size_t kMinThreadBytes = 8 + 1 + 4 + 4 + 4 + 8 + 1 + 4 + 4 + 1 + 4 + 4 + 4 + 4;
constexpr size_t kMinFrameBytes = 4 + 4 + 8 + 4 + 1 + 8 + 8;
constexpr size_t kMinRefBytes = 1 + 4 + 4 + 4 + 4 + 1;
constexpr size_t kMinEndOnBytes = 4 + 4 + 8;
constexpr size_t kMinModeBytes = 4 + 1;

// Object ids stay below this, so that the object counter can never wrap round to the ids of
// the first objects; no machine runs long enough to reach it.
constexpr uint64_t kObjectIdLimit = uint64_t{1} << 63;

// Stream versions that added fields.
constexpr uint32_t kWaitSeqVersion = 11;
constexpr uint32_t kCodeLengthVersion = 16;

// Saving or loading while a thread runs (runDepth nonzero) is refused, since frames and stacks
// would be in mid-change.
void requireIdle(const VM& vm) {
    if (vm.runDepth != 0) stateFault("the VM is running a thread");
}

void writeValues(StateWriter& w, const ObjectTable& table, const std::vector<Value>& values) {
    w.count(values.size());
    for (const Value& v : values) table.writeValue(w, v);
}

std::vector<Value> readValues(StateReader& r, const ObjectTable& table) {
    // r.count refuses a count larger than the remaining bytes could encode at one byte per value,
    // so a damaged count cannot make a huge vector.
    std::vector<Value> values(r.count(kMinValueBytes));
    for (Value& v : values) v = table.readValue(r);
    return values;
}

void writeFrame(const VM& vm, StateWriter& w, const ObjectTable& table, const Frame& f) {
    // The function is written by file and name, not by index, so indexes may differ between runs.
    // The code size written next lets readFrame refuse a frame whose function changed; an unknown
    // function writes size 0.
    vm.writeFunctionName(w, f.function);
    w.u64(f.pc);
    bool known = f.function >= 0 && static_cast<size_t>(f.function) < vm.functions.size();
    w.u64(known ? vm.functions[static_cast<size_t>(f.function)].code.size() : 0);
    writeValues(w, table, f.locals);
    table.writeValue(w, f.self);
    w.u64(f.stackBase);
    w.u64(f.refBase);
}

// Field order must match readThread exactly. Objects are written as indexes of the table filled by
// collectState.
void writeThread(const VM& vm, StateWriter& w, const ObjectTable& table, const Thread& t) {
    w.u64(t.id);
    w.u8(static_cast<uint8_t>(t.state));
    w.count(t.frames.size());
    for (const Frame& f : t.frames) writeFrame(vm, w, table, f);
    writeValues(w, table, t.stack);
    w.count(t.refs.size());
    for (const Ref& ref : t.refs) {
        w.u8(static_cast<uint8_t>(ref.kind));
        w.i32(ref.slot);
        w.i32(table.indexOf(ref.object));
        w.str(ref.field);
        w.i32(ref.parent);
        table.writeValue(w, ref.key);
    }
    w.i64(t.wakeTime);
    w.u64(t.waitSeq);
    table.writeValue(w, t.result);
    w.i32(table.indexOf(t.waitObject));
    w.str(t.waitEvent);
    w.u8(t.waitMatch ? 1 : 0);
    if (t.waitMatch) w.str(*t.waitMatch);
    w.i32(t.waitCount);
    writeValues(w, table, t.keptValues);
    // Endons whose object is gone are dropped, and the count is written after this filtering so
    // that it matches the entries that follow.
    std::vector<std::pair<ObjectPtr, const Thread::EndOn*>> alive;
    for (const Thread::EndOn& e : t.endOns)
        if (ObjectPtr o = e.object.lock()) alive.emplace_back(std::move(o), &e);
    w.count(alive.size());
    for (const auto& [object, e] : alive) {
        w.i32(table.indexOf(object));
        w.str(e->event);
        w.u64(e->frame);
    }
    w.i32(t.pendingUnwind);
}

Frame readFrame(VM& vm, StateReader& r, const ObjectTable& table) {
    Frame f;
    f.function = vm.readFunctionName(r);
    f.pc = r.u64();
    // Streams older than kCodeLengthVersion carry no code size. savedLength then stays 0, and the
    // size comparison below is skipped for them.
    uint64_t savedLength = r.version >= kCodeLengthVersion ? r.u64() : 0;
    f.locals = readValues(r, table);
    f.self = table.readValue(r);
    f.stackBase = r.u64();
    f.refBase = r.u64();
    // The position must lie inside the code (every function ends in a return, so a live
    // frame never stands at its end) and the locals must cover the function's slots.
    bool fits = f.function >= 0;
    if (fits) {
        const CompiledFunction& fn = vm.functions[static_cast<size_t>(f.function)];
        // For example, a function of 10 instructions and 3 slots accepts pc 0 to 9 and at least 3
        // locals. pc 10, or a saved length of 12, is refused.
        fits = f.pc < fn.code.size() && f.locals.size() >= static_cast<size_t>(std::max(fn.slotCount, 0)) &&
               (r.version < kCodeLengthVersion || savedLength == fn.code.size());
    }
    if (!fits) stateFault("thread frame does not match the script code");
    return f;
}

Ref readRef(StateReader& r, const ObjectTable& table) {
    Ref ref;
    uint8_t kind = r.u8();
    // A kind above Element (2) is refused before the cast, so no out-of-range enum value is ever
    // stored.
    if (kind > static_cast<uint8_t>(RefKind::Element)) stateFault("bad thread reference");
    ref.kind = static_cast<RefKind>(kind);
    ref.slot = r.i32();
    ref.object = table.object(r.i32());
    ref.field = r.str();
    ref.parent = r.i32();
    ref.key = table.readValue(r);
    return ref;
}

// The frame that was running when reference i was pushed: the last one entered before it.
const Frame* ownerOfRef(const Thread& t, size_t i) {
    // A later frame whose refBase does not exceed i replaces an earlier one, so the last such
    // frame wins. This relies on bases that never fall, which checkThread verifies first. With
    // bases 0, 2 and 5, reference 3 belongs to the second frame, and with a first base above i
    // there is no owner.
    const Frame* owner = nullptr;
    for (const Frame& f : t.frames)
        if (f.refBase <= i) owner = &f;
    return owner;
}

// Indexes that the interpreter follows without checks must point inside the thread.
void checkThread(const VM& vm, const Thread& t) {
    uint64_t stackBase = 0, refBase = 0;
    for (const Frame& f : t.frames) {
        // Bases must never fall from an outer frame to an inner one and must lie within the stack
        // and references. With a stack of 4 values, bases 0, 2, 4 pass, while a base of 5, or 3
        // followed by 1, fails.
        if (f.stackBase < stackBase || f.stackBase > t.stack.size() || f.refBase < refBase || f.refBase > t.refs.size())
            stateFault("bad thread stack");
        stackBase = f.stackBase;
        refBase = f.refBase;
    }
    for (size_t i = 0; i < t.refs.size(); ++i) {
        const Ref& ref = t.refs[i];
        const Frame* owner = ownerOfRef(t, i);
        bool ok = owner != nullptr;
        if (ok && ref.kind == RefKind::Local) ok = ref.slot >= 0 && static_cast<size_t>(ref.slot) < owner->locals.size();
        if (ok && ref.kind == RefKind::Field) ok = ref.object != nullptr;
        // A parent must come strictly earlier, so following parents always ends and can never
        // loop.
        if (ok && ref.kind == RefKind::Element) ok = ref.parent >= 0 && static_cast<size_t>(ref.parent) < i;
        if (!ok) stateFault("bad thread reference");
    }
    // A waittill hands its values to the receiving stores that follow it in the code.
    size_t codeSize = t.frames.empty() ? 0 : vm.functions[static_cast<size_t>(t.frames.back().function)].code.size();
    if (t.waitCount < 0 || static_cast<size_t>(t.waitCount) > codeSize) stateFault("bad wait count");
    // -1 means no unwind is pending; otherwise it must lie between 1 and one less than the frame
    // count. For example, 3 frames allow 1 or 2.
    if (t.pendingUnwind != -1 && (t.pendingUnwind <= 0 || static_cast<size_t>(t.pendingUnwind) >= t.frames.size()))
        stateFault("bad pending unwind");
    // A thread without frames is accepted only as Ready.
    if (t.frames.empty() && t.state != ThreadState::Ready) stateFault("bad thread state");
}

std::unique_ptr<Thread> readThread(VM& vm, StateReader& r, const ObjectTable& table) {
    auto t = std::make_unique<Thread>();
    t->id = r.u64();
    uint8_t state = r.u8();
    // A state above Done (4) is refused before the cast.
    if (state > static_cast<uint8_t>(ThreadState::Done)) stateFault("bad thread state");
    t->state = static_cast<ThreadState>(state);
    size_t frames = r.count(kMinFrameBytes);
    for (size_t i = 0; i < frames; ++i) t->frames.push_back(readFrame(vm, r, table));
    t->stack = readValues(r, table);
    t->refs.resize(r.count(kMinRefBytes));
    for (Ref& ref : t->refs) ref = readRef(r, table);
    t->wakeTime = r.i64();
    // Older streams leave waitSeq at 0.
    if (r.version >= kWaitSeqVersion) t->waitSeq = r.u64();
    // Raises the machine's counter to at least every loaded stamp.
    vm.waitSeqCounter = std::max(vm.waitSeqCounter, t->waitSeq);
    t->result = table.readValue(r);
    t->waitObject = table.object(r.i32());
    t->waitEvent = r.str();
    if (r.u8() != 0) t->waitMatch = r.str();
    t->waitCount = r.i32();
    t->keptValues = readValues(r, table);
    t->endOns.resize(r.count(kMinEndOnBytes));
    for (Thread::EndOn& e : t->endOns) {
        e.object = table.object(r.i32());
        e.event = r.str();
        e.frame = r.u64();
    }
    t->pendingUnwind = r.i32();
    // Runs once every field is read, since its checks need the frames, stack, references and wait
    // count together.
    checkThread(vm, *t);
    return t;
}

}  // namespace

// Gathers every object reachable from the globals and from threads that are not Done, so that
// saveState can write them as table indexes. It skips the same Done threads that saveState omits;
// an endon whose object is gone is collected as null.
void VM::collectState(ObjectTable& table) const {
    table.collect(level);
    table.collect(game);
    table.collect(anim);
    for (const auto& owned : threads) {
        const Thread& t = *owned;
        if (t.state == ThreadState::Done) continue;
        for (const Frame& f : t.frames) {
            for (const Value& v : f.locals) table.collect(v);
            table.collect(f.self);
        }
        for (const Value& v : t.stack) table.collect(v);
        for (const Ref& ref : t.refs) {
            table.collect(ref.object);
            table.collect(ref.key);
        }
        table.collect(t.result);
        table.collect(t.waitObject);
        for (const Value& v : t.keptValues) table.collect(v);
        for (const Thread::EndOn& e : t.endOns) table.collect(e.object.lock());
    }
}

// Layout: time, the two id counters, the three globals, the live threads, then the ready queue as
// thread ids. Done threads are left out of both the thread list and the queue.
void VM::saveState(StateWriter& w, const ObjectTable& table) const {
    requireIdle(*this);
    w.i64(now);
    w.u64(nextThreadId);
    w.u64(nextObjectId);
    w.i32(table.indexOf(level));
    w.i32(table.indexOf(game));
    w.i32(table.indexOf(anim));
    auto live = [](const Thread& t) { return t.state != ThreadState::Done; };
    w.count(std::count_if(threads.begin(), threads.end(), [&](const auto& t) { return live(*t); }));
    for (const auto& t : threads)
        if (live(*t)) writeThread(*this, w, table, *t);
    w.count(std::count_if(ready.begin(), ready.end(), [&](const Thread* t) { return live(*t); }));
    for (const Thread* t : ready)
        if (live(*t)) w.u64(t->id);
}

// The table's arrays are tracked so that the machine empties them when it is destroyed, like
// arrays it made itself.
void VM::loadState(StateReader& r, ObjectTable& table) {
    requireIdle(*this);
    for (const ArrayPtr& a : table.arrays) track(a);
    now = r.i64();
    nextThreadId = r.u64();
    const uint64_t savedObjectId = r.u64();
    if (savedObjectId > kObjectIdLimit) stateFault("bad object id");
    // The object counter only rises, so ids already handed out in this machine are not reused.
    nextObjectId = std::max(nextObjectId, savedObjectId);
    level = table.object(r.i32());
    game = table.object(r.i32());
    anim = table.object(r.i32());
    ready.clear();
    threads.clear();
    waitIndex.ended.clear();
    // The index holds raw thread pointers. Rebuilding it right after the clear empties it of the
    // threads just freed before any thread is read.
    rebuildWaitIndex();
    size_t count = r.count(kMinThreadBytes);
    for (size_t i = 0; i < count; ++i) threads.push_back(readThread(*this, r, table));
    // A thread without frames has nothing to run; only a damaged stream queues one.
    std::unordered_map<uint64_t, Thread*> byId;
    for (const auto& t : threads)
        if (!t->frames.empty()) byId.emplace(t->id, t.get());
    // Each queued id takes 8 bytes. Ids that match no loaded thread with frames are skipped, so a
    // frameless thread is never queued.
    size_t readyCount = r.count(8);
    for (size_t i = 0; i < readyCount; ++i) {
        auto it = byId.find(r.u64());
        if (it != byId.end()) ready.push_back(it->second);
    }
    // The second rebuild enters the waits, endons and sleeps of the loaded threads.
    rebuildWaitIndex();
}

void VM::writeCompileModes(StateWriter& w) const {
    std::vector<std::pair<std::string, bool>> modes;
    for (const auto& [path, file] : files) modes.emplace_back(path, file.developer);
    // Sorting by path makes the written order independent of the hash map's iteration order.
    std::sort(modes.begin(), modes.end());
    w.count(modes.size());
    for (const auto& [path, developer] : modes) {
        w.str(path);
        w.u8(developer ? 1 : 0);
    }
}

void VM::readCompileModes(StateReader& r) {
    size_t count = r.count(kMinModeBytes);
    for (size_t i = 0; i < count; ++i) {
        std::string path = r.str();
        bool developer = r.u8() != 0;
        // A mode is recorded only for files not yet loaded; a loaded file keeps its current mode.
        if (!files.count(path)) compileModes[path] = developer;
    }
}

void VM::writeFunctionName(StateWriter& w, int32_t index) const {
    // An unknown index is written as two empty strings, which readFunctionName reads back as -1.
    if (index < 0 || static_cast<size_t>(index) >= functions.size()) {
        w.str("");
        w.str("");
        return;
    }
    const CompiledFunction& f = functions[static_cast<size_t>(index)];
    w.str(f.file);
    w.str(f.name);
}

int32_t VM::readFunctionName(StateReader& r) {
    std::string file = r.str();
    std::string name = r.str();
    // -1 means no function; readFrame then refuses the frame.
    if (file.empty()) return -1;
    // The file is loaded first so that a function from a file not yet compiled can still be found;
    // a name still missing stops the load with a fault.
    loadFile(file);
    std::optional<int32_t> index = findFunction(file, name);
    if (!index) stateFault("function " + file + "::" + name + " not found");
    return *index;
}

ObjectPtr VM::newObjectWithId(const std::string& className, uint64_t id) {
    if (id >= kObjectIdLimit) stateFault("bad object id");
    auto o = std::make_shared<Object>();
    o->className = className;
    o->id = id;
    // Keeps the counter past every restored id. For example, id 41 with the counter at 10 moves it
    // to 42, so newObject does not hand out 41 again.
    if (id >= nextObjectId) nextObjectId = id + 1;
    track(o);
    return o;
}

}  // namespace tlm::script
