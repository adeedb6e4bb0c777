#pragma once

// Script values, and the objects and arrays that scripts and the engine share.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <type_traits>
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
enum class ValueKind : uint32_t {  // a word: stored and read whole, never one byte of it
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

namespace detail {

// Shared immutable storage of the text kinds; copies of a value share one box.
struct Boxed {
    mutable std::atomic<uint32_t> refs{1};
};

template <class T> struct Box : Boxed {
    explicit Box(T v) : value(std::move(v)) {}
    T value;
};

}  // namespace detail

// A tagged union: the kind byte and a payload. Numbers, vectors and function references are held
// in place, texts in a shared box, objects and arrays by their handles. Copies, moves and
// destruction of the plain kinds are a few stores; a value's bytes may be moved to another
// address as they are (arrays grow their storage that way).
class Value {
public:
    template <class T> static constexpr ValueKind kindOf() {
        if constexpr (std::is_same_v<T, Undefined>) return ValueKind::Undefined;
        else if constexpr (std::is_same_v<T, int32_t>) return ValueKind::Int;
        else if constexpr (std::is_same_v<T, float>) return ValueKind::Float;
        else if constexpr (std::is_same_v<T, std::string>) return ValueKind::String;
        else if constexpr (std::is_same_v<T, LocalizedString>) return ValueKind::LocalizedString;
        else if constexpr (std::is_same_v<T, Vec3>) return ValueKind::Vector;
        else if constexpr (std::is_same_v<T, ObjectPtr>) return ValueKind::Object;
        else if constexpr (std::is_same_v<T, ArrayPtr>) return ValueKind::Array;
        else if constexpr (std::is_same_v<T, FunctionRef>) return ValueKind::Function;
        else if constexpr (std::is_same_v<T, AnimRef>) return ValueKind::Anim;
        else {
            static_assert(std::is_same_v<T, AnimTreeRef>, "not a value kind");
            return ValueKind::AnimTree;
        }
    }

    // The kinds held in a shared box (texts) and the kinds that count references.
    static constexpr uint32_t kBoxedKinds = 1u << 3 | 1u << 4 | 1u << 9 | 1u << 10;
    static constexpr uint32_t kSharedKinds = kBoxedKinds | 1u << 6 | 1u << 7;
    static constexpr bool isBoxed(ValueKind k) { return (kBoxedKinds >> static_cast<uint32_t>(k)) & 1u; }

    Value() noexcept { p_.i = 0; }
    Value(Undefined) noexcept { p_.i = 0; }
    Value(int32_t i) noexcept : kind_{ValueKind::Int} { p_.i = i; }
    Value(float f) noexcept : kind_{ValueKind::Float} { p_.f = f; }
    Value(std::string s) : kind_{ValueKind::String} { p_.box = new detail::Box<std::string>(std::move(s)); }
    Value(const char* s) : Value(std::string(s)) {}
    Value(LocalizedString s) : kind_{ValueKind::LocalizedString} { p_.box = new detail::Box<LocalizedString>(std::move(s)); }
    Value(Vec3 vec) noexcept : kind_{ValueKind::Vector} { p_.vec = vec; }
    Value(ObjectPtr o) noexcept : kind_{ValueKind::Object} { new (&p_.obj) ObjectPtr(std::move(o)); }
    Value(ArrayPtr a) noexcept : kind_{ValueKind::Array} { new (&p_.arr) ArrayPtr(std::move(a)); }
    Value(FunctionRef f) noexcept : kind_{ValueKind::Function} { p_.fn = f; }
    Value(AnimRef a) : kind_{ValueKind::Anim} { p_.box = new detail::Box<AnimRef>(std::move(a)); }
    Value(AnimTreeRef a) : kind_{ValueKind::AnimTree} { p_.box = new detail::Box<AnimTreeRef>(std::move(a)); }

    Value(const Value& o) noexcept : kind_{o.kind_} {
        copyBytes(o);
        if (holdsShared()) addRef(o);
    }
    Value(Value&& o) noexcept : kind_{o.kind_} {
        copyBytes(o);
        o.kind_ = ValueKind::Undefined;
    }
    Value& operator=(const Value& o) noexcept {
        if (this != &o) *this = Value(o);
        return *this;
    }
    Value& operator=(Value&& o) noexcept {
        if (this == &o) return *this;
        if (holdsShared()) return replaceShared(std::move(o));
        copyBytes(o);
        kind_ = o.kind_;
        o.kind_ = ValueKind::Undefined;
        return *this;
    }
    ~Value() {
        if (holdsShared()) release();
    }

    // Makes the value undefined; what it held is released after that, as it may own this value.
    void clear() noexcept {
        if (holdsShared()) Value gone(std::move(*this));
        else kind_ = ValueKind::Undefined;
    }

    ValueKind kind() const { return kind_; }
    bool isUndefined() const { return kind_ == ValueKind::Undefined; }
    bool isNumber() const { return kind_ == ValueKind::Int || kind_ == ValueKind::Float; }
    template <class T> bool is() const { return kind_ == kindOf<T>(); }

    // The payload of kind T; get throws std::bad_variant_access for another kind, getIf gives null.
    template <class T> const T& get() const {
        if (kind_ != kindOf<T>()) throw std::bad_variant_access();
        return payload<T>();
    }
    template <class T> const T* getIf() const { return kind_ == kindOf<T>() ? &payload<T>() : nullptr; }
    // Changeable payloads of the kinds held in place or by handle (texts are shared).
    template <class T>
        requires(!isBoxed(kindOf<T>()))
    T* getIf() {
        return kind_ == kindOf<T>() ? &const_cast<T&>(payload<T>()) : nullptr;
    }
    // The string to change in place when this value alone holds it, else null.
    std::string* uniqueString() {
        if (kind_ != ValueKind::String || p_.box->refs.load(std::memory_order_acquire) != 1) return nullptr;
        return &static_cast<detail::Box<std::string>*>(p_.box)->value;
    }

    int32_t asInt() const;
    float asFloat() const;
    const std::string& asString() const;
    const Vec3& asVector() const;
    const ObjectPtr& asObject() const;
    bool truthy() const;
    std::string toString() const;
    std::string typeName() const;

private:
    union Payload {
        Payload() noexcept {}
        ~Payload() {}
        int32_t i;
        float f;
        Vec3 vec;
        FunctionRef fn;
        detail::Boxed* box;
        ObjectPtr obj;
        ArrayPtr arr;
    };

    bool holdsShared() const { return (kSharedKinds >> static_cast<uint32_t>(kind_)) & 1u; }

    void copyBytes(const Value& o) noexcept {
        std::memcpy(static_cast<void*>(&p_), static_cast<const void*>(&o.p_), sizeof p_);
    }
    // Takes a reference to what `o`, whose bytes were just copied here, holds.
    void addRef(const Value& o) noexcept;
    void release() noexcept;
    // Move assignment over a value that counts a reference; the old content is released last,
    // as it may own the source.
    Value& replaceShared(Value&& o) noexcept;

    template <class T> const T& payload() const {
        if constexpr (std::is_same_v<T, Undefined>) {
            static constexpr Undefined none{};
            return none;
        } else if constexpr (std::is_same_v<T, int32_t>) return p_.i;
        else if constexpr (std::is_same_v<T, float>) return p_.f;
        else if constexpr (std::is_same_v<T, Vec3>) return p_.vec;
        else if constexpr (std::is_same_v<T, FunctionRef>) return p_.fn;
        else if constexpr (std::is_same_v<T, ObjectPtr>) return p_.obj;
        else if constexpr (std::is_same_v<T, ArrayPtr>) return p_.arr;
        else return static_cast<const detail::Box<T>*>(p_.box)->value;
    }

    ValueKind kind_ = ValueKind::Undefined;
    Payload p_;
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
    // The number of leading entries whose keys are their positions.
    size_t dense() const { return dense_; }
    // The position of the key, or npos.
    size_t find(const ArrayKey& key) const {
        if (!key.isString && key.number >= 0 && static_cast<size_t>(key.number) < dense_)
            return static_cast<size_t>(key.number);
        return hashed_.empty() ? npos : findHashed(key);
    }
    // The position of the key; throws std::out_of_range when it is absent.
    size_t at(const ArrayKey& key) const;
    // Enters the integer key that continues the leading keys when they are all the entries there
    // are (count); false, entering nothing, otherwise.
    bool addNext(int32_t key, size_t count) {
        if (key < 0 || static_cast<size_t>(key) != dense_ || count != dense_) return false;
        ++dense_;
        return true;
    }
    // Enters a key absent so far at the given position, which is the number of entries; true
    // when it joins the leading keys.
    bool add(const ArrayKey& key, size_t position);
    // Forgets the key at the position and moves every later position one place down.
    void remove(const ArrayKey& key, size_t position);
    void clear();

private:
    size_t findHashed(const ArrayKey& key) const;

    size_t dense_ = 0;
    std::unordered_map<ArrayKey, size_t, ArrayKeyHash> hashed_;
};

// One entry as an array shows it: the key and the value.
template <class V> struct ArrayEntry {
    ArrayKey first;
    V& second;
};

// An array's entries in order. The leading entries whose keys are 0, 1, 2, ... are held as bare
// values (their keys are their positions); the entries after them are held with their keys.
class ArrayEntries {
public:
    ArrayEntries() = default;
    ArrayEntries(const ArrayEntries& o);
    ArrayEntries(ArrayEntries&& o) noexcept;
    ArrayEntries& operator=(const ArrayEntries& o);
    ArrayEntries& operator=(ArrayEntries&& o) noexcept;
    ~ArrayEntries();

    size_t size() const { return denseSize_ + keyed_.size(); }
    bool empty() const { return size() == 0; }
    Value& value(size_t i) { return i < denseSize_ ? dense_[i] : keyed_[i - denseSize_].second; }
    const Value& value(size_t i) const { return i < denseSize_ ? dense_[i] : keyed_[i - denseSize_].second; }
    ArrayKey key(size_t i) const {
        return i < denseSize_ ? ArrayKey::ofInt(static_cast<int32_t>(i)) : keyed_[i - denseSize_].first;
    }
    ArrayEntry<Value> operator[](size_t i) { return {key(i), value(i)}; }
    ArrayEntry<const Value> operator[](size_t i) const { return {key(i), value(i)}; }
    ArrayEntry<Value> back() { return (*this)[size() - 1]; }
    ArrayEntry<const Value> back() const { return (*this)[size() - 1]; }
    void clear();

    template <class Owner, class V> class Iterator {
    public:
        Iterator(Owner* owner, size_t i) : owner_(owner), i_(i) {}
        ArrayEntry<V> operator*() const { return (*owner_)[i_]; }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const Iterator& o) const { return i_ == o.i_; }
        bool operator!=(const Iterator& o) const { return i_ != o.i_; }

    private:
        Owner* owner_;
        size_t i_;
    };
    Iterator<ArrayEntries, Value> begin() { return {this, 0}; }
    Iterator<ArrayEntries, Value> end() { return {this, size()}; }
    Iterator<const ArrayEntries, const Value> begin() const { return {this, 0}; }
    Iterator<const ArrayEntries, const Value> end() const { return {this, size()}; }

    // Appends an entry whose key is its position; only while every entry is such an entry.
    void appendDense(Value v) {
        if (denseSize_ == denseCapacity_) [[unlikely]]
            growDense();
        new (dense_ + denseSize_) Value(std::move(v));
        ++denseSize_;
    }
    // Appends an entry with its key.
    void appendKeyed(ArrayKey key, Value v) { keyed_.emplace_back(std::move(key), std::move(v)); }
    // Removes the entry at the position; the leading entries after it keep their keys.
    void erase(size_t position);

private:
    void growDense();

    Value* dense_ = nullptr;
    size_t denseSize_ = 0;
    size_t denseCapacity_ = 0;
    std::vector<std::pair<ArrayKey, Value>> keyed_;
};

struct Array {
    Array() = default;
    Array(const Array&) = default;
    Array(Array&&) = default;
    Array& operator=(const Array&) = default;
    Array& operator=(Array&&) = default;
    // Takes nested arrays and objects apart without recursion.
    ~Array();

    ArrayEntries entries;
    ArrayIndex index;

    // Null when absent; valid until the array next changes.
    Value* get(const ArrayKey& key) {
        const size_t position = index.find(key);
        return position == ArrayIndex::npos ? nullptr : &entries.value(position);
    }
    const Value* get(const ArrayKey& key) const {
        const size_t position = index.find(key);
        return position == ArrayIndex::npos ? nullptr : &entries.value(position);
    }
    // Undefined removes the key; a new key is appended.
    void set(const ArrayKey& key, Value value);
    // set with an integer key and a defined value.
    void setInt(int32_t key, Value value) {
        if (key >= 0 && static_cast<size_t>(key) < index.dense()) entries.value(static_cast<size_t>(key)) = std::move(value);
        else if (index.addNext(key, entries.size())) entries.appendDense(std::move(value));
        else set(ArrayKey::ofInt(key), std::move(value));
    }
    // Appends a key absent so far, whatever the value.
    void append(ArrayKey key, Value value);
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
    // Set once a thread waits or ends on the object; while clear, no wait lists name it.
    mutable bool waitedOn = false;
    std::unordered_map<std::string, Value> fields;

    Value get(const std::string& name) const;
    // The field's value, or null when absent; valid until the fields next change.
    const Value* find(const std::string& name) const {
        auto it = fields.find(name);
        return it == fields.end() ? nullptr : &it->second;
    }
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
