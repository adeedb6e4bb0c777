/*
 * Saves a script machine as one body and reads it back in the order a save game uses, and renders
 * a machine as text so two machines can be compared. saveMachine first gathers the reachable
 * objects into an ObjectTable, then writes compile modes, the table and the machine section.
 * loadMachine reads the same sections in the same order, matching the level, game and anim objects
 * vm already holds. Dumper walks values recursively and remembers which objects and arrays it has
 * printed, so shared or cyclic references stop the recursion instead of repeating.
 */
#include "support/script_state.hpp"

#include "script/objtable.hpp"
#include "script/state_stream.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace tlm::test {

using namespace script;

std::string saveMachine(const VM& vm) {
    ObjectTable table;
    // Function references met while the table is written go out through the VM's
    // writeFunctionName; the lambda holds vm by reference and only lives for this call.
    table.functionWriter = [&](StateWriter& w, int32_t index) { vm.writeFunctionName(w, index); };
    // The table is filled before anything is written, because the table's section and the one
    // saveState writes both use it.
    vm.collectState(table);
    StateWriter w;
    // Compile modes come first; loadMachine reads them first only for version 16 and later.
    vm.writeCompileModes(w);
    table.write(w);
    vm.saveState(w, table);
    return std::string(reinterpret_cast<const char*>(w.bytes.data()), w.bytes.size());
}

void loadMachine(VM& vm, const std::string& body, uint32_t version) {
    StateReader r(reinterpret_cast<const uint8_t*>(body.data()), body.size(), version);
    // Bodies below version 16 carry no compile-mode section; the default version 17 does.
    if (version >= 16) vm.readCompileModes(r);
    std::unordered_map<uint64_t, ObjectPtr> live;
    // Objects vm already holds, keyed by id, so readHeaders can reuse them when the body names the
    // same id.
    collectLive({Value(vm.level), Value(vm.game), Value(vm.anim)}, live);
    ObjectTable table;
    table.functionReader = [&](StateReader& reader) { return vm.readFunctionName(reader); };
    // For an id not in live, the callback makes a new object of the named class with that id.
    table.readHeaders(r, live, [&](const std::string& className, uint64_t id) {
        return vm.newObjectWithId(className, id);
    });
    // All headers are read before any contents, so a field can refer to an object that appears
    // later in the table.
    table.readContents(r);
    vm.loadState(r, table);
    // Leftover bytes mean the writer and the reader disagree on the layout; with 4 extra bytes the
    // message is "loadMachine: 4 bytes left".
    if (r.remaining() != 0) throw std::runtime_error("loadMachine: " + std::to_string(r.remaining()) + " bytes left");
}

namespace {

// Appends piece by piece (long chains of string + string trip a false warning in GCC 12).
struct Dumper {
    const VM& vm;
    std::string out;
    std::set<const Object*> seenObjects;
    std::set<const Array*> seenArrays;

    Dumper& put(const std::string& text) {
        out += text;
        return *this;
    }
    Dumper& put(uint64_t n) { return put(std::to_string(n)); }
    Dumper& put(int64_t n) { return put(std::to_string(n)); }
    Dumper& put(int32_t n) { return put(std::to_string(n)); }

    // Objects, arrays, functions and anim trees print through their own forms; any other value
    // prints its type name, a colon and its text.
    void value(const Value& v) {
        if (const ObjectPtr* o = v.getIf<ObjectPtr>()) return object(*o);
        if (const ArrayPtr* a = v.getIf<ArrayPtr>()) return array(*a);
        if (const FunctionRef* f = v.getIf<FunctionRef>()) return function(f->index);
        if (const AnimTreeRef* t = v.getIf<AnimTreeRef>()) {
            put("animtree:").put(t->name);
            return;
        }
        put(v.typeName()).put(":").put(v.toString());
    }

    void array(const ArrayPtr& a) {
        if (!a) {
            put("<null array>");
            return;
        }
        // An array printed once shows as "[...]" after that, which ends recursion on a cycle;
        // entries keep the container's own order.
        if (!seenArrays.insert(a.get()).second) {
            put("[...]");
            return;
        }
        put("[");
        for (const auto& [key, item] : a->entries) {
            if (key.isString) put("'").put(key.text).put("'");
            else put(key.number);
            put(":");
            value(item);
            put(" ");
        }
        put("]");
    }

    void function(int32_t index) {
        if (index < 0 || static_cast<size_t>(index) >= vm.functions.size()) {
            put("<bad function>");
            return;
        }
        const CompiledFunction& fn = vm.functions[static_cast<size_t>(index)];
        put("<").put(fn.file).put("::").put(fn.name).put(">");
    }

    void object(const ObjectPtr& o) {
        if (!o) {
            put("<null object>");
            return;
        }
        // The class#id header prints at every appearance; the fields print only the first time.
        put(o->className).put("#").put(o->id).put(o->freed ? "(freed)" : "");
        if (!seenObjects.insert(o.get()).second) return;
        // Fields are copied into a std::map, so they print sorted by name, whatever order the
        // object's own container keeps them in.
        std::map<std::string, const Value*> sorted;
        for (const auto& [name, v] : o->fields) sorted.emplace(name, &v);
        put("{");
        for (const auto& [name, v] : sorted) {
            put(name).put("=");
            value(*v);
            put(" ");
        }
        put("}");
    }

    void values(const char* label, const std::vector<Value>& list) {
        put(label);
        for (const Value& v : list) {
            put(" ");
            value(v);
        }
    }

    void frame(const Frame& f) {
        put("  frame ");
        function(f.function);
        put(" pc ").put(f.pc).put(" bases ").put(f.stackBase).put("/").put(f.refBase).put(" self ");
        value(f.self);
        values(" locals", f.locals);
        put("\n");
    }

    void thread(const Thread& t) {
        put("thread ").put(t.id).put(" state ").put(static_cast<int32_t>(t.state)).put(" wake ").put(t.wakeTime);
        put(" seq ").put(t.waitSeq).put(" result ");
        value(t.result);
        put(" waiting ");
        object(t.waitObject);
        put(" '").put(t.waitEvent).put("'");
        if (t.waitMatch) put(" match '").put(*t.waitMatch).put("'");
        else put(" nomatch");
        put(" count ").put(t.waitCount).put(" unwind ").put(t.pendingUnwind).put("\n");
        for (const Frame& f : t.frames) frame(f);
        values("  stack", t.stack);
        put("\n  refs");
        for (const Ref& r : t.refs) {
            put(" (").put(static_cast<int32_t>(r.kind)).put(" ").put(r.slot).put(" ");
            object(r.object);
            put(" ").put(r.field).put(" ").put(r.parent).put(" ");
            value(r.key);
            put(")");
        }
        values("\n  kept", t.keptValues);
        put("\n  endons");
        for (const Thread::EndOn& e : t.endOns) {
            put(" (");
            // The endon's object is held weakly; once it is gone, lock() yields null and prints as
            // "<null object>".
            object(e.object.lock());
            put(" ").put(e.event).put(" ").put(e.frame).put(")");
        }
        put("\n");
    }
};

}  // namespace

std::string dumpMachine(const VM& vm) {
    // The seen sets last for the whole dump, so an object expanded under "level" appears later
    // only as class#id.
    Dumper d{vm, {}, {}, {}};
    d.put("now ").put(vm.now).put(" next thread ").put(vm.nextThreadId).put(" seq ").put(vm.waitSeqCounter);
    d.put("\nlevel ");
    d.object(vm.level);
    d.put("\ngame ");
    d.object(vm.game);
    d.put("\nanim ");
    d.object(vm.anim);
    d.put("\n");
    // Done threads are left out here and in the ready queue, as a save leaves them out.
    for (const auto& t : vm.threads)
        if (t->state != ThreadState::Done) d.thread(*t);
    d.put("ready");
    for (const Thread* t : vm.ready)
        if (t->state != ThreadState::Done) d.put(" ").put(t->id);
    d.put("\n");
    return d.out;
}

}  // namespace tlm::test
