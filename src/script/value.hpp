#pragma once

// Script values, and the objects and arrays that scripts and the engine share.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace tlm::script {

struct Object;
struct Array;

struct Undefined {
    bool operator==(const Undefined&) const = default;
};

// A localized literal: the key written after "&".
struct LocalizedString {
    std::string key;
};

// A position in the machine's table of compiled functions.
struct FunctionRef {
    int32_t index = 0;
};

// An animation literal: the name written after "%".
struct AnimRef {
    std::string name;
};

// The animation tree chosen by the file's "using_animtree".
struct AnimTreeRef {
    std::string name;
};

using Vec3 = std::array<float, 3>;
using ObjectPtr = std::shared_ptr<Object>;
using ArrayPtr = std::shared_ptr<Array>;

// The kinds in tag order; saved games store the tag.
enum class ValueKind : uint8_t {
    Undefined = 0,
    Int = 1,
    Float = 2,
    String = 3,
    LocalizedString = 4,
    Vector = 5,
    Object = 6,
    Array = 7,
    Function = 8,
    Anim = 9,
    AnimTree = 10,
};

struct Value {
    using Variant = std::variant<Undefined, int32_t, float, std::string, LocalizedString, Vec3,
                                 ObjectPtr, ArrayPtr, FunctionRef, AnimRef, AnimTreeRef>;
    Variant v;

    Value() = default;
    Value(Undefined) {}
    Value(int32_t i) : v(i) {}
    Value(float f) : v(f) {}
    Value(std::string s) : v(std::move(s)) {}
    Value(const char* s) : v(std::string(s)) {}
    Value(LocalizedString s) : v(std::move(s)) {}
    Value(Vec3 vec) : v(vec) {}
    Value(ObjectPtr o) : v(std::move(o)) {}
    Value(ArrayPtr a) : v(std::move(a)) {}
    Value(FunctionRef f) : v(f) {}
    Value(AnimRef a) : v(std::move(a)) {}
    Value(AnimTreeRef a) : v(std::move(a)) {}

    ValueKind kind() const { return static_cast<ValueKind>(v.index()); }
    bool isUndefined() const { return v.index() == 0; }
    bool isNumber() const { return v.index() == 1 || v.index() == 2; }
    template <class T> bool is() const { return std::holds_alternative<T>(v); }

    int32_t asInt() const;
    float asFloat() const;
    const std::string& asString() const;
    const Vec3& asVector() const;
    const ObjectPtr& asObject() const;
    bool truthy() const;
    std::string toString() const;
    std::string typeName() const;
};

bool operator==(const Value& a, const Value& b);

// An array key: an integer or a string, never equal to each other.
struct ArrayKey {
    bool isString = false;
    int32_t number = 0;
    std::string text;

    static ArrayKey ofInt(int32_t n) { return ArrayKey{false, n, {}}; }
    static ArrayKey ofString(std::string s) { return ArrayKey{true, 0, std::move(s)}; }
    bool operator==(const ArrayKey& o) const {
        return isString == o.isString && (isString ? text == o.text : number == o.number);
    }
};

struct ArrayKeyHash {
    size_t operator()(const ArrayKey& k) const {
        if (k.isString) return std::hash<std::string>{}(k.text);
        return static_cast<size_t>(static_cast<int64_t>(k.number));
    }
};

// The positions of an array's keys. While the entries begin with the integer keys 0, 1, 2, ...
// in that order, those keys are known without hashing; every other key is hashed.
class ArrayIndex {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    size_t size() const { return dense_ + hashed_.size(); }
    bool empty() const { return size() == 0; }
    // The position of the key, or npos.
    size_t find(const ArrayKey& key) const;
    // The position of the key; throws std::out_of_range when it is absent.
    size_t at(const ArrayKey& key) const;
    // Enters a key absent so far at the given position, which is the number of entries.
    void add(const ArrayKey& key, size_t position);
    // Forgets the key at the position and moves every later position one place down.
    void remove(const ArrayKey& key, size_t position);
    void clear();

private:
    size_t dense_ = 0;
    std::unordered_map<ArrayKey, size_t, ArrayKeyHash> hashed_;
};

struct Array {
    Array() = default;
    Array(const Array&) = default;
    Array(Array&&) = default;
    Array& operator=(const Array&) = default;
    Array& operator=(Array&&) = default;
    // Takes nested arrays and objects apart without recursion.
    ~Array();

    std::vector<std::pair<ArrayKey, Value>> entries;
    ArrayIndex index;

    // Null when absent; valid until the array next changes.
    Value* get(const ArrayKey& key);
    const Value* get(const ArrayKey& key) const;
    // Undefined removes the key; a new key is appended.
    void set(const ArrayKey& key, Value value);
    size_t size() const { return entries.size(); }
};

struct Object {
    Object() = default;
    Object(const Object&) = default;
    Object(Object&&) = default;
    Object& operator=(const Object&) = default;
    Object& operator=(Object&&) = default;
    // Takes nested arrays and objects apart without recursion.
    ~Object();

    std::string className;
    uint64_t id = 0;
    bool freed = false;
    std::unordered_map<std::string, Value> fields;

    Value get(const std::string& name) const;
    // Undefined erases the field.
    void set(const std::string& name, Value value);
};

// Records who writes the "origin" field of watched objects.
struct OriginWatch {
    static constexpr int kSlots = 64;
    static constexpr int kMaxFrames = 24;
    static bool enabled;
    static bool allowed;
    static std::array<const Object*, kSlots> object;
    static std::array<std::array<void*, kMaxFrames>, kSlots> stack;
    static std::array<int32_t, kSlots> depth;

    static void record(const Object* obj);
    static void print(int slot);
};

// ASCII-folded copy (C library tolower in the C locale).
std::string lower(std::string_view text);

}  // namespace tlm::script
