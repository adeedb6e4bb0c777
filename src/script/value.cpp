#include "script/value.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <execinfo.h>
#include <limits>
#include <stdexcept>
#include <unistd.h>

namespace tlm::script {

namespace {

constexpr const char* kTypeNames[] = {
    "undefined", "int",    "float",    "string",    "localized string", "vector",
    "object",    "array", "function", "animation", "animtree",
};

[[noreturn]] void wrongKind(const Value& v, const char* what) {
    throw std::runtime_error("type " + v.typeName() + what);
}

std::string formatG(double d) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%g", d);
    return buf;
}

}  // namespace

int32_t Value::asInt() const {
    if (auto* i = std::get_if<int32_t>(&v)) return *i;
    if (auto* f = std::get_if<float>(&v)) {
        if (std::isnan(*f)) return 0;
        double t = std::trunc(static_cast<double>(*f));
        if (t >= 2147483647.0) return std::numeric_limits<int32_t>::max();
        if (t <= -2147483648.0) return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(t);
    }
    wrongKind(*this, " is not an int");
}

float Value::asFloat() const {
    if (auto* f = std::get_if<float>(&v)) return *f;
    if (auto* i = std::get_if<int32_t>(&v)) return static_cast<float>(*i);
    wrongKind(*this, " is not a float");
}

const std::string& Value::asString() const {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    wrongKind(*this, " is not a string");
}

const Vec3& Value::asVector() const {
    if (auto* p = std::get_if<Vec3>(&v)) return *p;
    wrongKind(*this, " is not a vector");
}

const ObjectPtr& Value::asObject() const {
    if (auto* p = std::get_if<ObjectPtr>(&v)) return *p;
    wrongKind(*this, " is not an object");
}

bool Value::truthy() const {
    switch (kind()) {
    case ValueKind::Undefined: return false;
    case ValueKind::Int: return std::get<int32_t>(v) != 0;
    case ValueKind::Float: return std::get<float>(v) != 0.0f;
    case ValueKind::String: return !std::get<std::string>(v).empty();
    default: return true;
    }
}

std::string Value::typeName() const {
    if (v.valueless_by_exception()) return "?";
    return kTypeNames[v.index()];
}

std::string Value::toString() const {
    if (v.valueless_by_exception()) return "?";
    switch (kind()) {
    case ValueKind::Undefined: return "undefined";
    case ValueKind::Int: return std::to_string(std::get<int32_t>(v));
    case ValueKind::Float: return formatG(static_cast<double>(std::get<float>(v)));
    case ValueKind::String: return std::get<std::string>(v);
    case ValueKind::LocalizedString: return "&\"" + std::get<LocalizedString>(v).key + "\"";
    case ValueKind::Vector: {
        const Vec3& p = std::get<Vec3>(v);
        char buf[96];
        std::snprintf(buf, sizeof buf, "(%g, %g, %g)", static_cast<double>(p[0]),
                      static_cast<double>(p[1]), static_cast<double>(p[2]));
        return buf;
    }
    case ValueKind::Object: {
        const ObjectPtr& o = std::get<ObjectPtr>(v);
        return o ? "<object " + o->className + ">" : "<object>";
    }
    case ValueKind::Array: return "<array>";
    case ValueKind::Function: return "<function>";
    case ValueKind::Anim: return "%" + std::get<AnimRef>(v).name;
    case ValueKind::AnimTree: return "#animtree";
    }
    return "?";
}

bool operator==(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) {
        if (a.kind() == ValueKind::Int && b.kind() == ValueKind::Int)
            return std::get<int32_t>(a.v) == std::get<int32_t>(b.v);
        return a.asFloat() == b.asFloat();
    }
    if (a.v.index() != b.v.index()) return false;
    switch (a.kind()) {
    case ValueKind::Undefined: return true;
    case ValueKind::String: return std::get<std::string>(a.v) == std::get<std::string>(b.v);
    case ValueKind::LocalizedString:
        return std::get<LocalizedString>(a.v).key == std::get<LocalizedString>(b.v).key;
    case ValueKind::Vector: {
        const Vec3& x = std::get<Vec3>(a.v);
        const Vec3& y = std::get<Vec3>(b.v);
        return x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
    }
    case ValueKind::Object: return std::get<ObjectPtr>(a.v) == std::get<ObjectPtr>(b.v);
    case ValueKind::Array: return std::get<ArrayPtr>(a.v) == std::get<ArrayPtr>(b.v);
    case ValueKind::Function:
        return std::get<FunctionRef>(a.v).index == std::get<FunctionRef>(b.v).index;
    case ValueKind::Anim: return std::get<AnimRef>(a.v).name == std::get<AnimRef>(b.v).name;
    case ValueKind::AnimTree:
        return std::get<AnimTreeRef>(a.v).name == std::get<AnimTreeRef>(b.v).name;
    default: return false;
    }
}

size_t ArrayIndex::find(const ArrayKey& key) const {
    if (!key.isString && key.number >= 0 && static_cast<size_t>(key.number) < dense_)
        return static_cast<size_t>(key.number);
    if (hashed_.empty()) return npos;
    auto it = hashed_.find(key);
    return it == hashed_.end() ? npos : it->second;
}

size_t ArrayIndex::at(const ArrayKey& key) const {
    const size_t position = find(key);
    if (position == npos) throw std::out_of_range("array key absent");
    return position;
}

void ArrayIndex::add(const ArrayKey& key, size_t position) {
    if (position == dense_ && !key.isString && key.number >= 0 && static_cast<size_t>(key.number) == position) {
        ++dense_;
        return;
    }
    hashed_.emplace(key, position);
}

void ArrayIndex::remove(const ArrayKey& key, size_t position) {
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

Value* Array::get(const ArrayKey& key) {
    const size_t position = index.find(key);
    return position == ArrayIndex::npos ? nullptr : &entries[position].second;
}

const Value* Array::get(const ArrayKey& key) const {
    const size_t position = index.find(key);
    return position == ArrayIndex::npos ? nullptr : &entries[position].second;
}

void Array::set(const ArrayKey& key, Value value) {
    const size_t position = index.find(key);
    if (value.isUndefined()) {
        if (position == ArrayIndex::npos) return;
        index.remove(key, position);
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(position));
        return;
    }
    if (position != ArrayIndex::npos) {
        entries[position].second = std::move(value);
        return;
    }
    index.add(key, entries.size());
    entries.emplace_back(key, std::move(value));
}

Value Object::get(const std::string& name) const {
    auto it = fields.find(name);
    return it == fields.end() ? Value() : it->second;
}

void Object::set(const std::string& name, Value value) {
    if (OriginWatch::enabled && !OriginWatch::allowed && name == "origin") OriginWatch::record(this);
    if (value.isUndefined()) {
        fields.erase(name);
        return;
    }
    fields.insert_or_assign(name, std::move(value));
}

bool OriginWatch::enabled = false;
bool OriginWatch::allowed = false;
std::array<const Object*, OriginWatch::kSlots> OriginWatch::object{};
std::array<std::array<void*, OriginWatch::kMaxFrames>, OriginWatch::kSlots> OriginWatch::stack{};
std::array<int32_t, OriginWatch::kSlots> OriginWatch::depth{};

void OriginWatch::record(const Object* obj) {
    for (int slot = 0; slot < kSlots; ++slot) {
        if (object[slot] != obj) continue;
        depth[slot] = backtrace(stack[slot].data(), kMaxFrames);
    }
}

void OriginWatch::print(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    std::fflush(stdout);
    if (depth[slot] > 0)
        backtrace_symbols_fd(stack[slot].data(), depth[slot], STDOUT_FILENO);
    else
        std::fputs("  (no other origin write recorded)\n", stdout);
    std::fflush(stdout);
    depth[slot] = 0;
}

std::string lower(std::string_view text) {
    std::string out(text);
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
        if (auto* a = std::get_if<ArrayPtr>(&value.v)) {
            if (*a && a->use_count() == 1) arrays.push_back(std::move(*a));
        } else if (auto* o = std::get_if<ObjectPtr>(&value.v)) {
            if (*o && o->use_count() == 1) objects.push_back(std::move(*o));
        }
    }
    void takeAll(Array& array) {
        for (auto& entry : array.entries) take(entry.second);
    }
    void takeAll(Object& object) {
        for (auto& field : object.fields) take(field.second);
    }
    // Each holder popped here has already given up its last-owned children, so its own
    // destructor finds nothing more to do.
    void run() {
        while (!arrays.empty() || !objects.empty()) {
            if (!arrays.empty()) {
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
