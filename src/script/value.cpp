/*
 * Script values and the containers built from them. Value is a tagged union: numbers, vectors and
 * function references sit in place, texts sit in atomically counted boxes, and objects and arrays
 * sit behind shared_ptr handles; copy, move and release dispatch on the kind. An Array keeps two
 * parts in step: ArrayEntries stores the values in order, and ArrayIndex maps keys to positions.
 * Each part holds a run of leading integer keys 0, 1, 2… without hashing. Every removal must
 * update both parts with the same position. Array and Object destructors release nested containers
 * in a loop through DeepRelease. OriginWatch captures backtraces of writes to the "origin" field
 * of chosen objects.
 */
#include "script/value.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <new>
#include <cstdio>
#include <execinfo.h>
#include <limits>
#include <stdexcept>
#include <unistd.h>

namespace tlm::script {

namespace {

// Indexed by the numeric ValueKind tag, so the order here must follow the enum, 0 through 10.
constexpr const char* kTypeNames[] = {
    "undefined", "int",    "float",    "string",    "localized string", "vector",
    "object",    "array", "function", "animation", "animtree",
};

// The message joins the type name and the suffix, for example "type int is not a string".
[[noreturn]] void wrongKind(const Value& v, const char* what) {
    throw std::runtime_error("type " + v.typeName() + what);
}

// %g keeps six significant digits, so 1234567 prints as "1.23457e+06" and 0.5 prints as "0.5".
std::string formatG(double d) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%g", d);
    return buf;
}

}  // namespace

// The constructors call this only for shared kinds, after copyBytes. For handles it
// placement-constructs a real shared_ptr copy over the copied bytes, which takes the count. For
// boxed texts it only bumps the box count.
void Value::addRef(const Value& o) noexcept {
    switch (kind_) {
    case ValueKind::Object: new (&p_.obj) ObjectPtr(o.p_.obj); break;
    case ValueKind::Array: new (&p_.arr) ArrayPtr(o.p_.arr); break;
    // Relaxed ordering is enough for an increment, because the caller already holds a reference.
    default: p_.box->refs.fetch_add(1, std::memory_order_relaxed); break;
    }
}

namespace {

template <class T> void drop(detail::Boxed* box) {
    // acq_rel on the decrement makes every earlier write through other references visible before
    // the last holder deletes the box.
    if (box->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete static_cast<detail::Box<T>*>(box);
}

}  // namespace

void Value::release() noexcept {
    switch (kind_) {
    case ValueKind::Object: p_.obj.~ObjectPtr(); break;
    case ValueKind::Array: p_.arr.~ArrayPtr(); break;
    case ValueKind::String: drop<std::string>(p_.box); break;
    case ValueKind::LocalizedString: drop<LocalizedString>(p_.box); break;
    case ValueKind::Anim: drop<AnimRef>(p_.box); break;
    case ValueKind::AnimTree: drop<AnimTreeRef>(p_.box); break;
    default: break;
    }
    kind_ = ValueKind::Undefined;
}

// The old content is moved into a local and dies at return, after this value already holds the
// source's bytes. Releasing it cannot destroy the source while it is still needed.
Value& Value::replaceShared(Value&& o) noexcept {
    Value old(std::move(*this));
    copyBytes(o);
    kind_ = o.kind_;
    o.kind_ = ValueKind::Undefined;
    return *this;
}

// Floats truncate toward zero and saturate. 3.7 gives 3, -3.7 gives -3, 3e9 gives 2147483647, and
// NaN gives 0.
int32_t Value::asInt() const {
    if (auto* i = getIf<int32_t>()) return *i;
    if (auto* f = getIf<float>()) {
        if (std::isnan(*f)) return 0;
        double t = std::trunc(static_cast<double>(*f));
        if (t >= 2147483647.0) return std::numeric_limits<int32_t>::max();
        if (t <= -2147483648.0) return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(t);
    }
    wrongKind(*this, " is not an int");
}

// An int converts to the nearest float, so ints above 2^24 can change, for example 16777217 gives
// 16777216.
float Value::asFloat() const {
    if (auto* f = getIf<float>()) return *f;
    if (auto* i = getIf<int32_t>()) return static_cast<float>(*i);
    wrongKind(*this, " is not a float");
}

const std::string& Value::asString() const {
    if (auto* s = getIf<std::string>()) return *s;
    wrongKind(*this, " is not a string");
}

const Vec3& Value::asVector() const {
    if (auto* p = getIf<Vec3>()) return *p;
    wrongKind(*this, " is not a vector");
}

const ObjectPtr& Value::asObject() const {
    if (auto* p = getIf<ObjectPtr>()) return *p;
    wrongKind(*this, " is not an object");
}

// -0.0f is false because it compares equal to 0.0f. NaN is true. Any object or array is true, even
// a null handle.
bool Value::truthy() const {
    switch (kind()) {
    case ValueKind::Undefined: return false;
    case ValueKind::Int: return payload<int32_t>() != 0;
    case ValueKind::Float: return payload<float>() != 0.0f;
    case ValueKind::String: return !payload<std::string>().empty();
    default: return true;
    }
}

std::string Value::typeName() const {
    return kTypeNames[static_cast<size_t>(kind_)];
}

// Texts come back bare. Localized strings and anims come back in their literal forms, for example
// &"KEY" and %name.
std::string Value::toString() const {
    switch (kind()) {
    case ValueKind::Undefined: return "undefined";
    case ValueKind::Int: return std::to_string(payload<int32_t>());
    case ValueKind::Float: return formatG(static_cast<double>(payload<float>()));
    case ValueKind::String: return payload<std::string>();
    case ValueKind::LocalizedString: return "&\"" + payload<LocalizedString>().key + "\"";
    case ValueKind::Vector: {
        const Vec3& p = payload<Vec3>();
        char buf[96];
        std::snprintf(buf, sizeof buf, "(%g, %g, %g)", static_cast<double>(p[0]),
                      static_cast<double>(p[1]), static_cast<double>(p[2]));
        return buf;
    }
    case ValueKind::Object: {
        const ObjectPtr& o = payload<ObjectPtr>();
        return o ? "<object " + o->className + ">" : "<object>";
    }
    case ValueKind::Array: return "<array>";
    case ValueKind::Function: return "<function>";
    case ValueKind::Anim: return "%" + payload<AnimRef>().name;
    case ValueKind::AnimTree: return "#animtree";
    }
    return "?";
}

// Two ints compare exactly, not through float, so 16777217 and 16777216 stay unequal. Int 1 equals
// float 1.0. Objects and arrays are equal only when they are the same instance.
bool operator==(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) {
        if (a.kind() == ValueKind::Int && b.kind() == ValueKind::Int)
            return a.get<int32_t>() == b.get<int32_t>();
        return a.asFloat() == b.asFloat();
    }
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case ValueKind::Undefined: return true;
    case ValueKind::String: return a.get<std::string>() == b.get<std::string>();
    case ValueKind::LocalizedString:
        return a.get<LocalizedString>().key == b.get<LocalizedString>().key;
    case ValueKind::Vector: {
        const Vec3& x = a.get<Vec3>();
        const Vec3& y = b.get<Vec3>();
        // Compared per component, so a vector with a NaN component is never equal to itself.
        return x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
    }
    case ValueKind::Object: return a.get<ObjectPtr>() == b.get<ObjectPtr>();
    case ValueKind::Array: return a.get<ArrayPtr>() == b.get<ArrayPtr>();
    case ValueKind::Function:
        return a.get<FunctionRef>().index == b.get<FunctionRef>().index;
    case ValueKind::Anim: return a.get<AnimRef>().name == b.get<AnimRef>().name;
    case ValueKind::AnimTree:
        return a.get<AnimTreeRef>().name == b.get<AnimTreeRef>().name;
    default: return false;
    }
}

size_t ArrayIndex::findHashed(const ArrayKey& key) const {
    auto it = hashed_.find(key);
    return it == hashed_.end() ? npos : it->second;
}

size_t ArrayIndex::at(const ArrayKey& key) const {
    const size_t position = find(key);
    if (position == npos) throw std::out_of_range("array key absent");
    return position;
}

// The key joins the leading keys only when it equals both its position and the current run length.
// Adding 0 at position 0 makes dense_ 1, then "a" is hashed, and from then on 2 at position 2 is
// hashed too, since dense_ stays 1.
bool ArrayIndex::add(const ArrayKey& key, size_t position) {
    if (position == dense_ && !key.isString && key.number >= 0 && static_cast<size_t>(key.number) == position) {
        ++dense_;
        return true;
    }
    hashed_.emplace(key, position);
    return false;
}

void ArrayIndex::remove(const ArrayKey& key, size_t position) {
    // The hashed positions move down first, so the entries added below already have their final
    // positions.
    for (auto& entry : hashed_)
        if (entry.second > position) --entry.second;
    if (position >= dense_) {
        hashed_.erase(key);
        return;
    }
    // The integer keys after it no longer sit at their own positions.
    for (size_t k = position + 1; k < dense_; ++k) hashed_.emplace(ArrayKey::ofInt(static_cast<int32_t>(k)), k - 1);
    dense_ = position;
}

void ArrayIndex::clear() {
    dense_ = 0;
    hashed_.clear();
}

// Only denseSize_ slots are allocated, so the copy's capacity fits exactly. denseSize_ counts up
// as each value is constructed.
ArrayEntries::ArrayEntries(const ArrayEntries& o) : keyed_(o.keyed_) {
    if (o.denseSize_ == 0) return;
    dense_ = static_cast<Value*>(std::malloc(o.denseSize_ * sizeof(Value)));
    if (!dense_) throw std::bad_alloc();
    denseCapacity_ = o.denseSize_;
    for (; denseSize_ < o.denseSize_; ++denseSize_) new (dense_ + denseSize_) Value(o.dense_[denseSize_]);
}

ArrayEntries::ArrayEntries(ArrayEntries&& o) noexcept
    : dense_(o.dense_), denseSize_(o.denseSize_), denseCapacity_(o.denseCapacity_), keyed_(std::move(o.keyed_)) {
    o.dense_ = nullptr;
    o.denseSize_ = o.denseCapacity_ = 0;
    // The source is left as a valid empty container.
    o.keyed_.clear();
}

ArrayEntries& ArrayEntries::operator=(const ArrayEntries& o) {
    if (this != &o) *this = ArrayEntries(o);
    return *this;
}

ArrayEntries& ArrayEntries::operator=(ArrayEntries&& o) noexcept {
    if (this == &o) return *this;
    // The old content dies at return, after this container has taken the source's state.
    ArrayEntries old(std::move(*this));
    dense_ = o.dense_;
    denseSize_ = o.denseSize_;
    denseCapacity_ = o.denseCapacity_;
    keyed_ = std::move(o.keyed_);
    o.dense_ = nullptr;
    o.denseSize_ = o.denseCapacity_ = 0;
    o.keyed_.clear();
    return *this;
}

ArrayEntries::~ArrayEntries() { clear(); }

// The container is made empty before any value is destroyed. The moved-out keyed vector and the
// dense values die last, so code run by their destructors finds no half-torn state here.
void ArrayEntries::clear() {
    Value* dense = dense_;
    const size_t count = denseSize_;
    dense_ = nullptr;
    denseSize_ = denseCapacity_ = 0;
    auto keyed = std::move(keyed_);
    keyed_.clear();
    for (size_t i = 0; i < count; ++i) dense[i].~Value();
    std::free(dense);
}

void ArrayEntries::growDense() {
    // Values keep their meaning when their bytes move, so the block grows by realloc, which can
    // extend it in place instead of touching fresh pages for a copy.
    const size_t capacity = denseCapacity_ ? denseCapacity_ * 2 : 8;
    void* grown = std::realloc(static_cast<void*>(dense_), capacity * sizeof(Value));
    if (!grown) throw std::bad_alloc();
    dense_ = static_cast<Value*>(grown);
    denseCapacity_ = capacity;
}

void ArrayEntries::erase(size_t position) {
    if (position >= denseSize_) {
        // A keyed entry is removed from the vector, and later keyed entries shift down one place.
        keyed_.erase(keyed_.begin() + static_cast<std::ptrdiff_t>(position - denseSize_));
        return;
    }
    // The leading entries after it are held with their keys from now on.
    std::vector<std::pair<ArrayKey, Value>> keyed;
    // Example: dense [a,b,c,d], erasing 1, gives dense [a] and keyed [(2,c),(3,d)] followed by the
    // old keyed entries.
    keyed.reserve(denseSize_ - position - 1 + keyed_.size());
    for (size_t k = position + 1; k < denseSize_; ++k)
        keyed.emplace_back(ArrayKey::ofInt(static_cast<int32_t>(k)), std::move(dense_[k]));
    for (auto& entry : keyed_) keyed.push_back(std::move(entry));
    // The removed value is held in a local until return, so it is released only after keyed_ is in
    // place.
    Value removed = std::move(dense_[position]);
    // Each slot from the position on has been moved from by now, so these destructors release
    // nothing.
    for (size_t k = position; k < denseSize_; ++k) dense_[k].~Value();
    denseSize_ = position;
    keyed_ = std::move(keyed);
}

void Array::set(const ArrayKey& key, Value value) {
    // The fast paths take only defined values with integer keys. Writing undefined must go through
    // the removal below.
    if (!key.isString && !value.isUndefined()) {
        // An integer key among the leading keys, or the next of them: no hashing.
        if (key.number >= 0 && static_cast<size_t>(key.number) < index.dense()) {
            entries.value(static_cast<size_t>(key.number)) = std::move(value);
            return;
        }
        // Appending to an array that has only leading keys, such as key 3 onto 0 to 2, extends the
        // dense run.
        if (index.addNext(key.number, entries.size())) {
            entries.appendDense(std::move(value));
            return;
        }
    }
    const size_t position = index.find(key);
    if (value.isUndefined()) {
        if (position == ArrayIndex::npos) return;
        // The index must be updated before entries with the same position, and both must run, or
        // keys and values fall out of step.
        index.remove(key, position);
        entries.erase(position);
        return;
    }
    if (position != ArrayIndex::npos) {
        entries.value(position) = std::move(value);
        return;
    }
    // A new key always goes at the end, so insertion order is kept.
    append(key, std::move(value));
}

void Array::append(ArrayKey key, Value value) {
    if (index.add(key, entries.size())) entries.appendDense(std::move(value));
    else entries.appendKeyed(std::move(key), std::move(value));
}

namespace {

// Field tables up to this size are searched without hashing (the library's table scans them).
constexpr size_t kScannedFields = 20;

}  // namespace

Value Object::get(const std::string& name) const {
    auto it = fields.find(name);
    return it == fields.end() ? Value() : it->second;
}

void Object::set(const std::string& name, Value value) {
    // The write is recorded only while watching is enabled and not explicitly allowed. A removal
    // of the field counts too.
    if (OriginWatch::enabled && !OriginWatch::allowed && name == "origin") OriginWatch::record(this);
    if (value.isUndefined()) {
        fields.erase(name);
        return;
    }
    // A small table finds the field without hashing its name.
    if (fields.size() <= kScannedFields) {
        if (auto it = fields.find(name); it != fields.end()) {
            it->second = std::move(value);
            return;
        }
    }
    fields.insert_or_assign(name, std::move(value));
}

bool OriginWatch::enabled = false;
bool OriginWatch::allowed = false;
std::array<const Object*, OriginWatch::kSlots> OriginWatch::object{};
std::array<std::array<void*, OriginWatch::kMaxFrames>, OriginWatch::kSlots> OriginWatch::stack{};
std::array<int32_t, OriginWatch::kSlots> OriginWatch::depth{};

// Every slot that names this object gets a fresh backtrace, which overwrites the earlier one.
// depth holds the number of frames captured, at most kMaxFrames.
void OriginWatch::record(const Object* obj) {
    for (int slot = 0; slot < kSlots; ++slot) {
        if (object[slot] != obj) continue;
        depth[slot] = backtrace(stack[slot].data(), kMaxFrames);
    }
}

void OriginWatch::print(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    // stdout is flushed first, because backtrace_symbols_fd writes straight to the descriptor and
    // would otherwise overtake buffered text.
    std::fflush(stdout);
    if (depth[slot] > 0)
        backtrace_symbols_fd(stack[slot].data(), depth[slot], STDOUT_FILENO);
    else
        std::fputs("  (no other origin write recorded)\n", stdout);
    std::fflush(stdout);
    // The trace is cleared after printing, so a later print reports only a newer write.
    depth[slot] = 0;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps bytes above 127 out of the negative range, which tolower
    // does not accept.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

namespace {

// The arrays and objects that are about to die with their holder, taken out of it so that
// a long chain is released by a loop instead of nested destructor calls.
struct DeepRelease {
    std::vector<ArrayPtr> arrays;
    std::vector<ObjectPtr> objects;

    void take(Value& value) {
        if (auto* a = value.getIf<ArrayPtr>()) {
            // The handle is taken only when this holder is its last owner. The entry keeps its
            // kind with a null handle, so it shows as "<array>".
            if (*a && a->use_count() == 1) arrays.push_back(std::move(*a));
        } else if (auto* o = value.getIf<ObjectPtr>()) {
            if (*o && o->use_count() == 1) objects.push_back(std::move(*o));
        }
    }
    void takeAll(Array& array) {
        // Taking never removes an entry, so the count read up front stays valid.
        const size_t count = array.entries.size();  // take leaves every entry in place
        for (size_t i = 0; i < count; ++i) {
            Value& value = array.entries.value(i);
            if (value.kind() == ValueKind::Array || value.kind() == ValueKind::Object) take(value);
        }
    }
    void takeAll(Object& object) {
        for (auto& field : object.fields) take(field.second);
    }
    // Each holder popped here has already given up its last-owned children, so its own
    // destructor finds nothing more to do.
    void run() {
        while (!arrays.empty() || !objects.empty()) {
            if (!arrays.empty()) {
                // When the popped handle leaves scope, its destructor runs a new DeepRelease that
                // finds no last-owned children left. Nesting stays two calls deep however long the
                // chain.
                ArrayPtr a = std::move(arrays.back());
                arrays.pop_back();
                takeAll(*a);
            } else {
                ObjectPtr o = std::move(objects.back());
                objects.pop_back();
                takeAll(*o);
            }
        }
    }
};

}  // namespace

// After this body the members are destroyed as usual, but they no longer hold any last-owned
// nested containers.
Array::~Array() {
    DeepRelease release;
    release.takeAll(*this);
    release.run();
}

Object::~Object() {
    DeepRelease release;
    release.takeAll(*this);
    release.run();
}

}  // namespace tlm::script
