// Two-operand operators, array keys and the reference model of assignments.

#include "script/vm.hpp"

#include <stdexcept>

namespace tlm::script {

namespace {

// Integer arithmetic runs on uint32_t, where overflow wraps modulo 2^32, and converts back, so
// 2147483647 + 1 gives -2147483648.
int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }
uint32_t bits(int32_t v) { return static_cast<uint32_t>(v); }

bool isInt(const Value& v) { return v.kind() == ValueKind::Int; }
bool isVector(const Value& v) { return v.kind() == ValueKind::Vector; }
int32_t intOf(const Value& v) { return v.get<int32_t>(); }
const Vec3& vecOf(const Value& v) { return v.get<Vec3>(); }

template <class F>
Vec3 each(const Vec3& a, const Vec3& b, F f) {
    return Vec3{f(a[0], b[0]), f(a[1], b[1]), f(a[2], b[2])};
}

Vec3 scale(const Vec3& a, float s) { return Vec3{a[0] * s, a[1] * s, a[2] * s}; }

Value add(const Value& l, const Value& r) {
    // If either side is a string, both are concatenated through toString; two ints add with
    // wrap-around, two vectors add per component, and any other mix adds as floats.
    if (l.kind() == ValueKind::String || r.kind() == ValueKind::String) return l.toString() + r.toString();
    if (isInt(l) && isInt(r)) return wrap(bits(intOf(l)) + bits(intOf(r)));
    if (isVector(l) && isVector(r)) return each(vecOf(l), vecOf(r), [](float a, float b) { return a + b; });
    return l.asFloat() + r.asFloat();
}

Value sub(const Value& l, const Value& r) {
    if (isInt(l) && isInt(r)) return wrap(bits(intOf(l)) - bits(intOf(r)));
    if (isVector(l) && isVector(r)) return each(vecOf(l), vecOf(r), [](float a, float b) { return a - b; });
    return l.asFloat() - r.asFloat();
}

Value mul(const Value& l, const Value& r) {
    // A vector with a number on either side is scaled; two vectors multiply per component, not as
    // a dot product.
    if (isVector(l) && r.isNumber()) return scale(vecOf(l), r.asFloat());
    if (l.isNumber() && isVector(r)) return scale(vecOf(r), l.asFloat());
    if (isVector(l) && isVector(r)) return each(vecOf(l), vecOf(r), [](float a, float b) { return a * b; });
    if (isInt(l) && isInt(r)) return wrap(bits(intOf(l)) * bits(intOf(r)));
    return l.asFloat() * r.asFloat();
}

// A vector divided by a number divides per component; every other pair divides as floats, so the
// ints 7 / 2 give 3.5.
Value div(const Value& l, const Value& r) {
    if (isVector(l) && r.isNumber()) {
        const float d = r.asFloat();
        const Vec3& v = vecOf(l);
        return Vec3{v[0] / d, v[1] / d, v[2] / d};
    }
    const float d = r.asFloat();
    if (d == 0.0f) throw std::runtime_error("divide by zero");
    return l.asFloat() / d;
}

Value mod(const Value& l, const Value& r) {
    const int32_t d = r.asInt();
    if (d == 0) throw std::runtime_error("divide by zero");
    const int32_t n = l.asInt();
    // A divisor of -1 always leaves 0, and answering it directly avoids computing INT32_MIN % -1,
    // whose quotient overflows; otherwise the sign follows C++ %, so -7 % 3 is -1.
    return d == -1 ? 0 : n % d;
}

Value boolean(bool b) { return b ? 1 : 0; }

}  // namespace

Value VM::binary(Op op, const Value& l, const Value& r) const {
    switch (op) {
    case Op::Add: return add(l, r);
    case Op::Sub: return sub(l, r);
    case Op::Mul: return mul(l, r);
    case Op::Div: return div(l, r);
    case Op::Mod: return mod(l, r);
    case Op::BitAnd: return l.asInt() & r.asInt();
    case Op::BitOr: return l.asInt() | r.asInt();
    case Op::BitXor: return l.asInt() ^ r.asInt();
    // Shift counts keep only their low five bits, so 1 << 33 shifts by 1 and gives 2; the left
    // shift runs on unsigned bits, so 1 << 31 gives INT32_MIN.
    case Op::ShiftLeft: {
        int32_t n = l.asInt();
        return wrap(bits(n) << (r.asInt() & 31));
    }
    case Op::ShiftRight: {
        int32_t n = l.asInt();
        return n >> (r.asInt() & 31);
    }
    // Comparisons give int 1 or 0; the ordering tests compare both sides through asFloat, and
    // equality uses Value's ==.
    case Op::Equal: return boolean(l == r);
    case Op::NotEqual: return boolean(!(l == r));
    case Op::Less: return boolean(l.asFloat() < r.asFloat());
    case Op::Greater: return boolean(l.asFloat() > r.asFloat());
    case Op::LessEqual: return boolean(l.asFloat() <= r.asFloat());
    case Op::GreaterEqual: return boolean(l.asFloat() >= r.asFloat());
    default: throw std::runtime_error("bad binary op");
    }
}

// Floats become keys through asInt, so a float and an int with the same asInt value reach the same
// element; any kind other than string, int or float throws.
ArrayKey toKey(const Value& value) {
    switch (value.kind()) {
    case ValueKind::String: return ArrayKey::ofString(value.get<std::string>());
    case ValueKind::Int:
    case ValueKind::Float: return ArrayKey::ofInt(value.asInt());
    default: throw std::runtime_error("bad array index type " + value.typeName());
    }
}

namespace {

// The object a value holds, or null (also for a null handle).
Object* objectIn(const Value& v) {
    auto* o = v.getIf<ObjectPtr>();
    return o ? o->get() : nullptr;
}

// An object indexed like an array reads the field named by the key's lowercased text, so "Health"
// and "health" reach the same field.
std::string keyField(const Value& key) { return lower(key.toString()); }

}  // namespace

Value VM::readRef(const Thread& thread, size_t i) const {
    // Element refs name their container through a parent ref, so a[1][2] reads a, then a[1],
    // recursively; a missing element, a null array or a container that is not indexable reads as
    // undefined.
    const Ref& ref = thread.refs[i];
    switch (ref.kind) {
    case RefKind::Local: return thread.frames.back().locals[static_cast<size_t>(ref.slot)];
    case RefKind::Field: return ref.object->get(ref.field);
    case RefKind::Element: {
        Value c = readRef(thread, static_cast<size_t>(ref.parent));
        if (auto* a = c.getIf<ArrayPtr>()) {
            const Value* v = *a ? (*a)->get(toKey(ref.key)) : nullptr;
            return v ? *v : Value();
        }
        if (Object* o = objectIn(c)) return o->get(keyField(ref.key));
        return Value();
    }
    }
    return Value();
}

// Whether the container that reference i designates is held only by its own place, so that an
// element write may change it in place without another holder seeing the change.
static bool ownedAlongChain(const VM& vm, const Thread& thread, size_t i) {
    const Ref& ref = thread.refs[i];
    if (ref.kind != RefKind::Element) return true;
    Value c = vm.readRef(thread, static_cast<size_t>(ref.parent));
    // Writing into an object sets a field and never copies it, so the walk ends there with true.
    if (objectIn(c)) return true;
    auto* a = c.getIf<ArrayPtr>();
    // The limit of 2 counts the place holding the array plus the local copy c, and the recursion
    // repeats the test for every enclosing array up to a local or field.
    return a && a->use_count() <= 2 && ownedAlongChain(vm, thread, static_cast<size_t>(ref.parent));
}

void VM::writeRef(Thread& thread, size_t i, Value value) {
    Ref& ref = thread.refs[i];
    switch (ref.kind) {
    case RefKind::Local: thread.frames.back().locals[static_cast<size_t>(ref.slot)] = std::move(value); return;
    case RefKind::Field: ref.object->set(ref.field, std::move(value)); return;
    case RefKind::Element: break;
    }
    const size_t parent = static_cast<size_t>(ref.parent);
    Value c = readRef(thread, parent);
    if (Object* o = objectIn(c)) {
        o->set(keyField(ref.key), std::move(value));
        return;
    }
    if (c.kind() == ValueKind::Array) {
        ArrayPtr a = c.get<ArrayPtr>();
        // Dropping c leaves a's count at the place plus a, which is the count the test below
        // expects.
        c = Value();
        // Held by its place and by a only: no other holder can see an in-place change.
        if (a && a.use_count() <= 2 && ownedAlongChain(*this, thread, parent)) {
            a->set(toKey(ref.key), std::move(value));
            return;
        }
        // A shared array is copied, changed, and the copy written back into the parent place,
        // which may in turn copy its own container, up to the root.
        auto copy = a ? newArray(*a) : newArray();
        copy->set(toKey(ref.key), std::move(value));
        writeRef(thread, parent, copy);
        return;
    }
    // An undefined container becomes a new array: for a[1][2] = 3 with a undefined, a[1] gets an
    // array holding 2: 3, and a then gets an array holding 1: that array.
    if (c.isUndefined()) {
        auto fresh = newArray();
        fresh->set(toKey(ref.key), std::move(value));
        writeRef(thread, parent, fresh);
        return;
    }
    throw std::runtime_error("cannot index " + c.typeName());
}

}  // namespace tlm::script
