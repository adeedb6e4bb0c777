/*
 * The script machine's core: it creates the level, game and anim objects, keeps the builtin table,
 * and tracks every object and array it makes. Builtins are registered under lowercased names into
 * builtins and builtinNames, which run in parallel, with builtinIndex mapping a name to its slot.
 * Every object and array made through newObject or newArray is recorded as a weak handle. On
 * destruction the VM empties the ones still alive, which frees their contents even if scripts left
 * cycles between them.
 */
#include "script/vm.hpp"

#include "util/ascii.hpp"

#include <cstdlib>
#include <stdexcept>
#include <unordered_set>

namespace tlm::script {

namespace {

// A static undefined value lets arg hand out a reference for any missing argument.
const Value kNoArgument;

}  // namespace

// Reading past argc gives undefined rather than reading out of bounds.
const Value& CallContext::arg(uint64_t i) const { return i < argc ? args[i] : kNoArgument; }

VM::VM(SourceReader sourceReader)
    : print([](const std::string&) {}), reader(std::move(sourceReader)), runStart(std::chrono::steady_clock::now()) {
    level = newObject("level");
    game = newObject("game");
    anim = newObject("anim");
    registerBasicBuiltins();
}

namespace {

// Drops the handles of things already gone once the list has doubled since the last pass.
template <class T>
void remember(std::vector<std::weak_ptr<T>>& made, const std::shared_ptr<T>& p) {
    // The list is pruned only when it is full and holds at least 1024 entries. Reserve never
    // shrinks, so after a prune the next one waits until the list fills its larger capacity again.
    if (made.size() >= 1024 && made.size() == made.capacity()) {
        std::erase_if(made, [](const std::weak_ptr<T>& w) { return w.expired(); });
        made.reserve(made.size() * 2);
    }
    made.push_back(p);
}

}  // namespace

VM::~VM() {
    // Threads and the ready list go first, so they drop their hold on values before the tracked
    // containers are emptied.
    threads.clear();
    ready.clear();
    // Whatever still holds one of these keeps an empty shell; the values inside die here.
    for (const auto& made : madeObjects) {
        // The fields move into a temporary that dies at once, which also frees objects that hold
        // each other in a cycle.
        if (ObjectPtr o = made.lock()) auto fields = std::move(o->fields);
    }
    for (const auto& made : madeArrays) {
        if (ArrayPtr a = made.lock()) {
            // The index is cleared along with the entries, so the shell stays an empty array whose
            // two parts agree.
            a->index.clear();
            auto entries = std::move(a->entries);
        }
    }
}

ObjectPtr VM::newObject(const std::string& className) {
    auto o = std::make_shared<Object>();
    o->className = className;
    o->id = nextObjectId++;
    track(o);
    return o;
}

ArrayPtr VM::newArray() {
    auto a = std::make_shared<Array>();
    track(a);
    return a;
}

ArrayPtr VM::newArray(const Array& copy) {
    auto a = std::make_shared<Array>(copy);
    track(a);
    return a;
}

void VM::track(const ObjectPtr& object) { remember(madeObjects, object); }

void VM::track(const ArrayPtr& array) { remember(madeArrays, array); }

void VM::registerBuiltin(const std::string& name, Builtin fn) {
    std::string key = lower(name);
    ++registrationCounts[key];
    auto it = builtinIndex.find(key);
    if (it != builtinIndex.end()) {
        // A replaced builtin keeps its slot, so stored indices stay valid. Replacing isdefined
        // clears isDefinedBuiltin to -1, so it no longer names that slot.
        if (it->second == isDefinedBuiltin) isDefinedBuiltin = -1;
        builtins[static_cast<size_t>(it->second)] = std::move(fn);
        return;
    }
    builtinIndex.emplace(key, static_cast<int32_t>(builtins.size()));
    builtins.push_back(std::move(fn));
    builtinNames.push_back(std::move(key));
}

bool VM::hasBuiltin(const std::string& name) const { return builtinIndex.count(lower(name)) != 0; }

Builtin VM::builtin(const std::string& name) const {
    auto it = builtinIndex.find(lower(name));
    // An unknown name gives an empty Builtin. The lookup ignores case, like hasBuiltin.
    return it == builtinIndex.end() ? Builtin() : builtins[static_cast<size_t>(it->second)];
}

bool VM::isDeveloperBuiltin(const std::string& name) {
    static const std::unordered_set<std::string> kDeveloperBuiltins = {
        "print",           "println",           "print3d",     "line",           "assert",
        "assertex",        "assertmsg",         "getdebugcvar", "getdebugcvarint", "getdebugcvarfloat",
        "getentbynum",     "setdebugorigin",    "setdebugangles", "getdebugeye",  "getentnum",
    };
    // The name is matched as given, without lowercasing, so only lowercase spellings are found.
    return kDeveloperBuiltins.count(name) != 0;
}

void VM::registerBasicBuiltins() {
    registerBuiltin("isdefined", [](CallContext& c) -> Value {
        if (c.argc == 0) return 0;
        const Value& v = c.arg(0);
        if (v.kind() == ValueKind::Object) {
            const ObjectPtr& o = v.get<ObjectPtr>();
            // A null handle or an object marked freed counts as not defined.
            return o && !o->freed ? 1 : 0;
        }
        return v.isUndefined() ? 0 : 1;
    });
    // The slot of isdefined is recorded right after its registration, for the check in
    // registerBuiltin.
    isDefinedBuiltin = builtinIndex.at("isdefined");
    registerBuiltin("isstring", [](CallContext& c) -> Value { return c.arg(0).kind() == ValueKind::String ? 1 : 0; });
    registerBuiltin("spawnstruct", [](CallContext& c) -> Value { return c.vm.newObject("struct"); });
    registerBuiltin("int", [](CallContext& c) -> Value {
        const Value& v = c.arg(0);
        // Strings go through atoi, so "12abc" gives 12 and "abc" gives 0. Floats are truncated and
        // saturated by asInt.
        if (v.kind() == ValueKind::String) return static_cast<int32_t>(std::atoi(v.asString().c_str()));
        return v.asInt();
    });
    registerBuiltin("float", [](CallContext& c) -> Value {
        const Value& v = c.arg(0);
        if (v.kind() == ValueKind::String) return util::textToFloat(v.asString());
        return v.asFloat();
    });
    registerBuiltin("println", [](CallContext& c) -> Value {
        std::string text;
        // Arguments are joined with no separator, so println("a", 1) prints "a1".
        for (uint64_t i = 0; i < c.argc; ++i) text += c.args[i].toString();
        c.vm.print(text);
        return {};
    });
    registerBuiltin("iprintln", [](CallContext& c) -> Value {
        c.vm.print(c.arg(0).toString());
        return {};
    });
    registerBuiltin("assert", [](CallContext& c) -> Value {
        if (!c.arg(0).truthy()) throw std::runtime_error("assert failed");
        return {};
    });
    registerBuiltin("assertex", [](CallContext& c) -> Value {
        if (!c.arg(0).truthy()) throw std::runtime_error("assert failed: " + c.arg(1).toString());
        return {};
    });
    registerBuiltin("assertmsg", [](CallContext& c) -> Value {
        throw std::runtime_error("assert: " + c.arg(0).toString());
    });
    registerBuiltin("gettime", [](CallContext& c) -> Value {
        // Only the low 32 bits are kept, read as signed. 2^32+5 gives 5, and 2^31 comes back
        // negative.
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(c.vm.now)));
    });
    registerBuiltin("getarraykeys", [](CallContext& c) -> Value {
        auto keys = c.vm.newArray();
        // A non-array or a null array gives an empty array, not an error.
        if (c.arg(0).kind() != ValueKind::Array) return keys;
        const ArrayPtr& source = c.arg(0).get<ArrayPtr>();
        if (!source) return keys;
        int32_t n = 0;
        for (const auto& [key, value] : source->entries)
            keys->set(ArrayKey::ofInt(n++), key.isString ? Value(key.text) : Value(key.number));
        return keys;
    });
}

}  // namespace tlm::script
