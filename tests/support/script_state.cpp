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
    table.functionWriter = [&](StateWriter& w, int32_t index) { vm.writeFunctionName(w, index); };
    vm.collectState(table);
    StateWriter w;
    vm.writeCompileModes(w);
    table.write(w);
    vm.saveState(w, table);
    return std::string(reinterpret_cast<const char*>(w.bytes.data()), w.bytes.size());
}

void loadMachine(VM& vm, const std::string& body, uint32_t version) {
    StateReader r(reinterpret_cast<const uint8_t*>(body.data()), body.size(), version);
    if (version >= 16) vm.readCompileModes(r);
    std::unordered_map<uint64_t, ObjectPtr> live;
    collectLive({Value(vm.level), Value(vm.game), Value(vm.anim)}, live);
    ObjectTable table;
    table.functionReader = [&](StateReader& reader) { return vm.readFunctionName(reader); };
    table.readHeaders(r, live, [&](const std::string& className, uint64_t id) {
        return vm.newObjectWithId(className, id);
    });
    table.readContents(r);
    vm.loadState(r, table);
    if (r.remaining() != 0) throw std::runtime_error("loadMachine: " + std::to_string(r.remaining()) + " bytes left");
}

namespace {

struct Dumper {
    const VM& vm;
    std::set<const Object*> seenObjects;
    std::set<const Array*> seenArrays;

    std::string value(const Value& v) {
        if (const ObjectPtr* o = std::get_if<ObjectPtr>(&v.v)) return object(*o);
        if (const ArrayPtr* a = std::get_if<ArrayPtr>(&v.v)) {
            if (!*a) return "<null array>";
            if (!seenArrays.insert(a->get()).second) return "[...]";
            std::string s = "[";
            for (const auto& [key, item] : (*a)->entries)
                s += (key.isString ? "'" + key.text + "'" : std::to_string(key.number)) + ":" + value(item) + " ";
            return s + "]";
        }
        if (const FunctionRef* f = std::get_if<FunctionRef>(&v.v)) {
            if (f->index < 0 || static_cast<size_t>(f->index) >= vm.functions.size()) return "<bad function>";
            const CompiledFunction& fn = vm.functions[static_cast<size_t>(f->index)];
            return "<" + fn.file + "::" + fn.name + ">";
        }
        if (const AnimTreeRef* t = std::get_if<AnimTreeRef>(&v.v)) return "animtree:" + t->name;
        return v.typeName() + ":" + v.toString();
    }

    std::string object(const ObjectPtr& o) {
        if (!o) return "<null object>";
        std::string s = o->className + "#" + std::to_string(o->id) + (o->freed ? "(freed)" : "");
        if (!seenObjects.insert(o.get()).second) return s;
        std::map<std::string, const Value*> sorted;
        for (const auto& [name, v] : o->fields) sorted.emplace(name, &v);
        s += "{";
        for (const auto& [name, v] : sorted) s += name + "=" + value(*v) + " ";
        return s + "}";
    }

    std::string frame(const Frame& f) {
        std::string s = "  frame " + value(Value(FunctionRef{f.function})) + " pc " + std::to_string(f.pc);
        s += " bases " + std::to_string(f.stackBase) + "/" + std::to_string(f.refBase) + " self " + value(f.self);
        s += " locals";
        for (const Value& v : f.locals) s += " " + value(v);
        return s + "\n";
    }

    std::string thread(const Thread& t) {
        std::string s = "thread " + std::to_string(t.id) + " state " + std::to_string(static_cast<int>(t.state));
        s += " wake " + std::to_string(t.wakeTime) + " seq " + std::to_string(t.waitSeq);
        s += " result " + value(t.result) + " waiting " + object(t.waitObject) + " '" + t.waitEvent + "'";
        s += t.waitMatch ? " match '" + *t.waitMatch + "'" : " nomatch";
        s += " count " + std::to_string(t.waitCount) + " unwind " + std::to_string(t.pendingUnwind) + "\n";
        for (const Frame& f : t.frames) s += frame(f);
        s += "  stack";
        for (const Value& v : t.stack) s += " " + value(v);
        s += "\n  refs";
        for (const Ref& r : t.refs)
            s += " (" + std::to_string(static_cast<int>(r.kind)) + " " + std::to_string(r.slot) + " " + object(r.object) +
                 " " + r.field + " " + std::to_string(r.parent) + " " + value(r.key) + ")";
        s += "\n  kept";
        for (const Value& v : t.keptValues) s += " " + value(v);
        s += "\n  endons";
        for (const Thread::EndOn& e : t.endOns)
            s += " (" + object(e.object.lock()) + " " + e.event + " " + std::to_string(e.frame) + ")";
        return s + "\n";
    }
};

}  // namespace

std::string dumpMachine(const VM& vm) {
    Dumper d{vm, {}, {}};
    std::string s = "now " + std::to_string(vm.now) + " next thread " + std::to_string(vm.nextThreadId) + " seq " +
                    std::to_string(vm.waitSeqCounter) + "\n";
    s += "level " + d.object(vm.level) + "\ngame " + d.object(vm.game) + "\nanim " + d.object(vm.anim) + "\n";
    for (const auto& t : vm.threads) s += d.thread(*t);
    s += "ready";
    for (const Thread* t : vm.ready) s += " " + std::to_string(t->id);
    return s + "\n";
}

}  // namespace tlm::test
