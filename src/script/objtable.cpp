/*
 * Saves a graph of script objects and arrays to a stream and rebuilds it. For saving, collect is
 * called on each root and gives every reachable object and array an index in discovery order.
 * write then emits headers, the array count and the bodies, storing references as those indices.
 * For loading, readHeaders must run before readContents: it creates or reuses all objects and
 * allocates empty arrays, so bodies can resolve any index, including forward ones and cycles.
 */
#include "script/objtable.hpp"

#include <stdexcept>
#include <utility>

namespace tlm::script {

// Throws with a savegame: prefix and never returns.
void stateFault(const std::string& message) { throw std::runtime_error("savegame: " + message); }

namespace {

// Smallest encodings, used to refuse counts that the remaining bytes cannot hold.
constexpr size_t kMinHeaderBytes = 4 + 8 + 1;  // class name, id, freed
constexpr size_t kMinBodyBytes = 4;            // entry count
constexpr size_t kMinFieldBytes = 4 + 1;       // name, value tag
constexpr size_t kMinEntryBytes = 1 + 4 + 1;   // key kind, key, value tag

const ObjectPtr* objectOf(const Value& v) { return v.getIf<ObjectPtr>(); }
const ArrayPtr* arrayOf(const Value& v) { return v.getIf<ArrayPtr>(); }

}  // namespace

// Succeeds only once per non-null object, so its contents are expanded once, which is what stops
// cycles.
bool ObjectTable::enter(const ObjectPtr& object) {
    if (!object || objectIndex.count(object.get())) return false;
    objectIndex.emplace(object.get(), static_cast<int32_t>(objects.size()));
    objects.push_back(object);
    return true;
}

bool ObjectTable::enter(const ArrayPtr& array) {
    if (!array || arrayIndex.count(array.get())) return false;
    arrayIndex.emplace(array.get(), static_cast<int32_t>(arrays.size()));
    arrays.push_back(array);
    return true;
}

void ObjectTable::collect(const ObjectPtr& object) {
    if (!enter(object)) return;
    // The stack is LIFO, so later fields are numbered first. write and the reader both follow the
    // table's order, so only consistency matters.
    std::vector<const Value*> work;
    for (const auto& [name, value] : object->fields) work.push_back(&value);
    while (!work.empty()) {
        const Value* v = work.back();
        work.pop_back();
        if (const ArrayPtr* a = arrayOf(*v)) {
            if (enter(*a))
                for (const auto& entry : (*a)->entries) work.push_back(&entry.second);
        } else if (const ObjectPtr* o = objectOf(*v)) {
            if (enter(*o))
                for (const auto& [name, value] : (*o)->fields) work.push_back(&value);
        }
    }
}

void ObjectTable::collect(const Value& value) {
    if (const ObjectPtr* o = objectOf(value)) {
        collect(*o);
        return;
    }
    const ArrayPtr* root = arrayOf(value);
    if (!root || !enter(*root)) return;
    // Depth first through nested arrays, each array's entries in order, without recursion.
    std::vector<std::pair<const Array*, size_t>> work{{root->get(), 0}};
    while (!work.empty()) {
        // This reference is not used after emplace_back below, which may reallocate. The next pass
        // takes back() again.
        auto& [array, next] = work.back();
        if (next == array->entries.size()) {
            work.pop_back();
            continue;
        }
        const Value& v = array->entries[next++].second;
        if (const ObjectPtr* o = objectOf(v)) {
            // The object walk covers everything reachable from that object, including arrays.
            collect(*o);
        } else if (const ArrayPtr* a = arrayOf(v); a && enter(*a)) {
            work.emplace_back(a->get(), 0);
        }
    }
}

// Null encodes as -1. A non-null object that collect never reached has no index to write, so it
// faults.
int32_t ObjectTable::indexOf(const ObjectPtr& object) const {
    if (!object) return -1;
    auto it = objectIndex.find(object.get());
    if (it == objectIndex.end())
        stateFault("object " + std::to_string(object->id) + " (" + object->className + ") not collected");
    return it->second;
}

int32_t ObjectTable::indexOf(const ArrayPtr& array) const {
    if (!array) return -1;
    auto it = arrayIndex.find(array.get());
    if (it == arrayIndex.end()) stateFault("array not collected");
    return it->second;
}

// readValue decodes this kind byte with fixed numbers 0 to 10, which must stay equal to the
// ValueKind values written here.
void ObjectTable::writeValue(StateWriter& w, const Value& value) const {
    w.u8(static_cast<uint8_t>(value.kind()));
    switch (value.kind()) {
    case ValueKind::Undefined: break;
    case ValueKind::Int: w.i32(value.get<int32_t>()); break;
    case ValueKind::Float: w.f32(value.get<float>()); break;
    case ValueKind::String: w.str(value.get<std::string>()); break;
    case ValueKind::LocalizedString: w.str(value.get<LocalizedString>().key); break;
    case ValueKind::Vector:
        for (float c : value.get<Vec3>()) w.f32(c);
        break;
    case ValueKind::Object: w.i32(indexOf(value.get<ObjectPtr>())); break;
    case ValueKind::Array: w.i32(indexOf(value.get<ArrayPtr>())); break;
    case ValueKind::Function:
        if (!functionWriter) stateFault("no function writer");
        functionWriter(w, value.get<FunctionRef>().index);
        break;
    case ValueKind::Anim: w.str(value.get<AnimRef>().name); break;
    case ValueKind::AnimTree: w.str(value.get<AnimTreeRef>().name); break;
    }
}

// Every count comes before the bodies, so readHeaders can create all targets before any reference
// is read.
void ObjectTable::write(StateWriter& w) const {
    w.count(objects.size());
    for (const ObjectPtr& o : objects) {
        w.str(o->className);
        w.u64(o->id);
        w.u8(o->freed ? 1 : 0);
    }
    w.count(arrays.size());
    for (const ObjectPtr& o : objects) {
        w.count(o->fields.size());
        for (const auto& [name, value] : o->fields) {
            w.str(name);
            writeValue(w, value);
        }
    }
    for (const ArrayPtr& a : arrays) {
        w.count(a->entries.size());
        for (const auto& [key, value] : a->entries) {
            w.u8(key.isString ? 1 : 0);
            if (key.isString) w.str(key.text);
            else w.i32(key.number);
            writeValue(w, value);
        }
    }
}

void ObjectTable::readHeaders(StateReader& r, const std::unordered_map<uint64_t, ObjectPtr>& live,
                              const std::function<ObjectPtr(const std::string&, uint64_t)>& makeObject) {
    // Each object costs at least its header plus its later body count, 13 + 4 = 17 bytes.
    size_t n = r.count(kMinHeaderBytes + kMinBodyBytes);
    for (size_t i = 0; i < n; ++i) {
        std::string className = r.str();
        uint64_t id = r.u64();
        bool freed = r.u8() != 0;
        ObjectPtr o;
        auto it = live.find(id);
        // A live object with the same id and class is reused, keeping its identity. An id with a
        // different class gets a fresh object from makeObject.
        if (it != live.end() && it->second && it->second->className == className) o = it->second;
        else o = makeObject(className, id);
        o->freed = freed;
        // A damaged stream may name one live object twice; it keeps its first index.
        objectIndex.emplace(o.get(), static_cast<int32_t>(objects.size()));
        objects.push_back(std::move(o));
    }
    // The object bodies and the array bodies still have to follow.
    size_t m = r.u32();
    // Each object and array still needs a body of at least 4 bytes. With n = 2, m = 3 and 19 bytes
    // left, 19 / 4 = 4 < 5, so loading stops. Dividing keeps the sum from being multiplied into an
    // overflow.
    if (n + m > r.remaining() / kMinBodyBytes) throw std::runtime_error("savegame: truncated state");
    for (size_t i = 0; i < m; ++i) {
        auto a = std::make_shared<Array>();
        arrayIndex.emplace(a.get(), static_cast<int32_t>(arrays.size()));
        arrays.push_back(std::move(a));
    }
}

void ObjectTable::readContents(StateReader& r) {
    for (const ObjectPtr& o : objects) {
        // Clearing first leaves a reused object holding only saved fields. A repeated name keeps
        // its last value.
        o->fields.clear();
        size_t n = r.count(kMinFieldBytes);
        for (size_t i = 0; i < n; ++i) {
            std::string name = r.str();
            o->fields.insert_or_assign(std::move(name), readValue(r));
        }
    }
    for (const ArrayPtr& a : arrays) {
        size_t n = r.count(kMinEntryBytes);
        for (size_t i = 0; i < n; ++i) {
            ArrayKey key = r.u8() != 0 ? ArrayKey::ofString(r.str()) : ArrayKey::ofInt(r.i32());
            Value value = readValue(r);
            // A key met twice (only in a damaged stream) keeps its first place.
            const size_t position = a->index.find(key);
            if (position == ArrayIndex::npos) {
                a->append(std::move(key), std::move(value));
            } else {
                // The later value replaces the earlier one in that place.
                a->entries[position].second = std::move(value);
            }
        }
    }
}

Value ObjectTable::readValue(StateReader& r) const {
    switch (r.u8()) {
    case 0: return Value();
    case 1: return Value(r.i32());
    case 2: return Value(r.f32());
    case 3: return Value(r.str());
    case 4: return Value(LocalizedString{r.str()});
    case 5: {
        Vec3 v;
        for (float& c : v) c = r.f32();
        return Value(v);
    }
    // A negative index yields null, and an index past the table faults.
    case 6: return Value(object(r.i32()));
    case 7: {
        int32_t i = r.i32();
        if (i < 0) return Value(ArrayPtr());
        if (static_cast<size_t>(i) >= arrays.size()) stateFault("bad array index");
        return Value(arrays[static_cast<size_t>(i)]);
    }
    case 8:
        if (!functionReader) stateFault("no function reader");
        return Value(FunctionRef{functionReader(r)});
    case 9: return Value(AnimRef{r.str()});
    case 10: return Value(AnimTreeRef{r.str()});
    default: stateFault("bad value tag");
    }
}

ObjectPtr ObjectTable::object(int32_t index) const {
    if (index < 0) return nullptr;
    if (static_cast<size_t>(index) >= objects.size()) stateFault("bad object index");
    return objects[static_cast<size_t>(index)];
}

// Builds an id-to-object map in the form readHeaders takes as live. emplace leaves an id already
// present untouched, and arrays are walked but not recorded.
void collectLive(const std::vector<Value>& roots, std::unordered_map<uint64_t, ObjectPtr>& idToObject) {
    ObjectTable table;
    for (const Value& root : roots) table.collect(root);
    for (const ObjectPtr& o : table.objects) idToObject.emplace(o->id, o);
}

}  // namespace tlm::script
