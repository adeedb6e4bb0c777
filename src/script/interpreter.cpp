// Executes compiled script functions one instruction at a time.

#include "script/vm.hpp"

#include "log/trace.hpp"
#include "util/keep_newest.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tlm::script {

namespace {

constexpr std::chrono::nanoseconds kLoopTimeLimit{2'499'999'999};

[[noreturn]] void underflow() { throw std::runtime_error("stack underflow"); }

Value pop(Thread& t) {
    if (t.stack.size() <= t.frames.back().stackBase) underflow();
    Value v = std::move(t.stack.back());
    t.stack.pop_back();
    return v;
}

void need(const Thread& t, size_t n) {
    if (t.stack.size() < t.frames.back().stackBase + n) underflow();
}

const Ref& topRef(const Thread& t) {
    if (t.refs.size() <= t.frames.back().refBase) underflow();
    return t.refs.back();
}

bool isTraced(const ObjectPtr& traced, const Value& self) {
    auto* o = self.getIf<ObjectPtr>();
    return traced && o && *o == traced;
}

std::string objectName(const Object& o) { return o.className + "#" + std::to_string(o.id); }

Value fieldOf(const Value& v, const std::string& name) {
    if (auto* o = v.getIf<ObjectPtr>(); o && *o) return (*o)->get(name);
    if (v.isUndefined()) throw std::runtime_error("field " + name + " of undefined");
    if (v.kind() == ValueKind::Vector && name.size() == 1) throw std::runtime_error("field " + name + " of a vector");
    throw std::runtime_error("field " + name + " of " + v.typeName());
}

Value indexOf(const Value& c, const Value& key) {
    switch (c.kind()) {
    case ValueKind::Undefined: throw std::runtime_error("index of undefined");
    case ValueKind::String: {
        const std::string& s = c.get<std::string>();
        int32_t i = key.asInt();
        if (i < 0 || static_cast<size_t>(i) >= s.size()) throw std::runtime_error("string index out of range");
        return std::string(1, s[static_cast<size_t>(i)]);
    }
    case ValueKind::Vector: {
        int32_t i = key.asInt();
        if (i < 0 || i > 2) throw std::runtime_error("vector index out of range");
        return c.get<Vec3>()[static_cast<size_t>(i)];
    }
    case ValueKind::Object: {
        const ObjectPtr& o = c.get<ObjectPtr>();
        return o ? o->get(lower(key.toString())) : Value();
    }
    case ValueKind::Array: {
        const ArrayPtr& a = c.get<ArrayPtr>();
        const Value* v = a ? a->get(toKey(key)) : nullptr;
        return v ? *v : Value();
    }
    default: throw std::runtime_error("cannot index " + c.typeName());
    }
}

Value sizeOf(const Value& v) {
    switch (v.kind()) {
    case ValueKind::String: return static_cast<int32_t>(v.get<std::string>().size());
    case ValueKind::Object: return 1;
    case ValueKind::Array: {
        const ArrayPtr& a = v.get<ArrayPtr>();
        return static_cast<int32_t>(a ? a->size() : 0);
    }
    default: throw std::runtime_error("size cannot be applied to " + v.typeName());
    }
}

Value negate(const Value& v) {
    if (v.kind() == ValueKind::Int) return static_cast<int32_t>(0u - static_cast<uint32_t>(v.get<int32_t>()));
    if (v.kind() == ValueKind::Vector) {
        const Vec3& p = v.get<Vec3>();
        return Vec3{-p[0], -p[1], -p[2]};
    }
    return -v.asFloat();
}

// The bytes a vector's elements take: compared with a count times the element's size, this
// measures a vector without the division its size() costs.
template <class T> [[gnu::always_inline]] inline size_t bytesOf(const std::vector<T>& v) {
    return static_cast<size_t>(reinterpret_cast<const char*>(std::to_address(v.end())) -
                               reinterpret_cast<const char*>(v.data()));
}

// The line of the instruction before pc, or 0.
int32_t lineAt(const CompiledFunction& fn, uint64_t pc) {
    if (pc == 0 || pc > fn.code.size()) return 0;
    return fn.code[pc - 1].line;
}

// Text of TLM_FIELD_LOG, read at the first assignment of the program.
const std::optional<std::string>& fieldLog() {
    static const std::optional<std::string> text = [] {
        const char* v = std::getenv("TLM_FIELD_LOG");
        return v ? std::optional<std::string>(v) : std::nullopt;
    }();
    return text;
}

}  // namespace

// The arguments fill the first locals, those past the parameters are undefined, and the locals
// cover the function's slots. locals holds undefined values only (a reused frame's).
[[gnu::always_inline]] inline void VM::fillLocals(std::vector<Value>& locals, const CompiledFunction& fn, Value* args,
                                                size_t argc) {
    const size_t params = std::min(static_cast<size_t>(std::max(fn.paramCount, 0)), argc);
    const size_t count = std::max(argc, static_cast<size_t>(std::max(fn.slotCount, 0)));
    if (bytesOf(locals) != count * sizeof(Value)) locals.resize(count);
    // Undefined values hold nothing to release, so the arguments are moved over them.
    for (size_t i = 0; i < params; ++i) new (&locals[i]) Value(std::move(args[i]));
}

void VM::enterFunction(Thread& thread, int32_t index, std::vector<Value> args, Value self) {
    Frame& frame = pushFrame(thread, index, args.data(), args.size(), std::move(self));
    frame.stackBase = thread.stack.size();
    frame.refBase = thread.refs.size();
}

Frame& VM::pushFrame(Thread& thread, int32_t index, Value* args, size_t argc, Value self) {
    if (index < 0 || static_cast<size_t>(index) >= functions.size()) throw std::runtime_error("bad function reference");
    const CompiledFunction& fn = functions[static_cast<size_t>(index)];
    if (fn.code.empty()) throw std::runtime_error("function " + fn.name + " has no body");
    if (thread.frames.size() >= kMaxFrames) throw std::runtime_error("script calls nested too deeply");
    Frame& frame = thread.frames.pushReused();
    fillLocals(frame.locals, fn, args, argc);
    frame.function = index;
    frame.pc = 0;
    frame.self = std::move(self);
    return frame;
}

void VM::traceLine(const std::string& text) { print("[trace " + std::to_string(now) + "] " + text); }

void VM::callInstr(Thread& thread, const Instr& in, bool& yield) {
    const Frame& caller = thread.frames.back();
    int32_t index = in.a;
    size_t argc = static_cast<size_t>(in.b);
    if (in.op == Op::CallUnresolved)
        throw std::runtime_error("unknown function " + functions[static_cast<size_t>(caller.function)].strings[static_cast<size_t>(in.a)]);
    if (in.op == Op::CallPointer) {
        Value ref = pop(thread);
        auto* f = ref.getIf<FunctionRef>();
        if (!f) throw std::runtime_error("call through " + ref.typeName() + ", not a function");
        index = f->index;
        argc = static_cast<size_t>(in.a);
    }
    const bool hasSelf = in.flags & kCallHasSelf;
    need(thread, argc + (hasSelf ? 1 : 0));
    const size_t argBase = thread.stack.size() - argc;

    if (in.op == Op::CallBuiltin) {
        Value self = hasSelf ? thread.stack[argBase - 1] : Value();
        const uint64_t callerLine = static_cast<uint64_t>(in.line);
        if (isTraced(traceObject, self)) {
            std::string text = builtinNames[static_cast<size_t>(index)] + "(";
            for (size_t i = 0; i < argc; ++i) text += (i ? ", " : "") + thread.stack[argBase + i].toString();
            traceLine(text + ") at " + functions[static_cast<size_t>(caller.function)].file + ":" +
                      std::to_string(callerLine));
        }
        Value result;
        {
            CallContext ctx{*this, thread, std::move(self), thread.stack.data() + argBase, argc};
            result = builtins[static_cast<size_t>(index)](ctx);
        }
        thread.stack.resize(argBase - (hasSelf ? 1 : 0));
        thread.stack.push_back(std::move(result));
        return;
    }

    Value self = hasSelf ? thread.stack[argBase - 1] : thread.frames.back().self;
    const bool traced = isTraced(traceObject, self);
    auto calleeName = [&] {
        return index >= 0 && static_cast<size_t>(index) < functions.size() ? functions[static_cast<size_t>(index)].name
                                                                            : std::string();
    };
    const size_t callerStack = argBase - (hasSelf ? 1 : 0);
    if (in.flags & kCallThread) {
        if (traced) traceLine("thread " + calleeName());
        Thread& t = newThread();
        try {
            Frame& frame = pushFrame(t, index, thread.stack.data() + argBase, argc, std::move(self));
            frame.stackBase = t.stack.size();
            frame.refBase = t.refs.size();
        } catch (...) {
            endThread(t);
            thread.stack.resize(callerStack);
            throw;
        }
        thread.stack.resize(callerStack);
        run(t);
        thread.stack.push_back(t.state == ThreadState::Done ? t.result : Value());
        return;
    }
    if (traced && index >= 0 && static_cast<size_t>(index) < functions.size())
        traceLine("call " + functions[static_cast<size_t>(index)].file + "::" + calleeName());
    // The caller's frame may move when the frames grow; the arguments stay on the stack until
    // the callee holds them.
    try {
        Frame& frame = pushFrame(thread, index, thread.stack.data() + argBase, argc, std::move(self));
        thread.stack.resize(callerStack);
        frame.stackBase = callerStack;
        frame.refBase = thread.refs.size();
    } catch (...) {
        thread.stack.resize(callerStack);
        throw;
    }
    (void)yield;
}

void VM::returnInstr(Thread& thread, bool& yield) {
    if (thread.stack.size() <= thread.frames.back().stackBase) underflow();
    const Frame& frame = thread.frames.back();
    if (isTraced(traceObject, frame.self))
        traceLine("return " + functions[static_cast<size_t>(frame.function)].name + " -> " +
                  thread.stack.back().toString());
    returnFromFrame(thread, yield);
}

void VM::stamp(Thread& thread) { thread.waitSeq = ++waitSeqCounter; }

void VM::waitInstr(Thread& thread, Op op, int32_t a, bool& yield) {
    switch (op) {
    case Op::Wait: {
        float seconds = pop(thread).asFloat();
        if (seconds < 0.0f) throw std::runtime_error("negative wait");
        stamp(thread);
        if (seconds == 0.0f) {
            thread.state = ThreadState::Ready;
            ready.push_front(&thread);
        } else {
            thread.state = ThreadState::Wait;
            thread.wakeTime = now + 50 * waitFrames(seconds);
            indexSleep(thread);
        }
        break;
    }
    case Op::WaitTillFrameEnd:
        thread.state = ThreadState::FrameEnd;
        stamp(thread);
        indexFrameEnd(thread);
        break;
    default: {  // WaitTill, WaitTillMatch
        std::optional<std::string> match;
        if (op == Op::WaitTillMatch) match = pop(thread).toString();
        need(thread, 2);
        const size_t base = thread.stack.size() - 2;
        Value& object = thread.stack[base];
        const Value& event = thread.stack[base + 1];
        auto* o = object.getIf<ObjectPtr>();
        if (!o) {
            const std::string type = object.typeName();
            thread.stack.resize(base);
            throw std::runtime_error("waittill on " + type);
        }
        thread.state = ThreadState::WaitTill;
        stamp(thread);
        thread.waitObject = std::move(*o);
        if (const std::string* text = event.getIf<std::string>()) thread.waitEvent = *text;
        else thread.waitEvent = event.toString();
        thread.stack.resize(base);
        thread.waitMatch = std::move(match);
        thread.waitCount = op == Op::WaitTill ? a : 0;
        indexWait(thread);
        break;
    }
    }
    yield = true;
}

void VM::eventInstr(Thread& thread, const Instr& in) {
    if (in.op == Op::EndOn) {
        Value event = pop(thread);
        Value object = pop(thread);
        auto* o = object.getIf<ObjectPtr>();
        if (!o) throw std::runtime_error("endon on " + object.typeName());
        thread.endOns.push_back(Thread::EndOn{*o, event.toString(), thread.frames.size() - 1});
        indexEndOn(thread, o->get(), thread.endOns.back().event);
        return;
    }
    const size_t argc = in.a < 2 ? 0 : static_cast<size_t>(in.a - 1);
    need(thread, argc + 2);
    const size_t base = thread.stack.size() - argc;
    const Value& object = thread.stack[base - 2];
    const Value& event = thread.stack[base - 1];
    auto* o = object.getIf<ObjectPtr>();
    if (!o) {
        const std::string type = object.typeName();
        thread.stack.resize(base - 2);
        throw std::runtime_error("notify on " + type);
    }
    const std::string* name = event.getIf<std::string>();
    std::string text;
    if (!name) name = &(text = event.toString());
    if (notifyHook) {
        // The hook may do anything: it is given values of their own.
        std::vector<Value> args(std::make_move_iterator(thread.stack.begin() + static_cast<std::ptrdiff_t>(base)),
                                std::make_move_iterator(thread.stack.end()));
        const ObjectPtr target = *o;
        const std::string eventName = *name;
        thread.stack.resize(base - 2);
        notify(target, eventName, std::move(args));
        return;
    }
    // Nothing a notify does changes the notifying thread's stack: the arguments stay there.
    notifyWaiters(*o, *name, thread.stack.data() + base, argc);
    thread.stack.resize(base - 2);
}

void VM::assignInstr(Thread& thread, const Instr& in) {
    Value value = pop(thread);
    const Ref& top = topRef(thread);
    const auto& log = fieldLog();
    if (top.kind == RefKind::Field) {
        if (log && top.field.find(*log) != std::string::npos) {
            std::string shown;
            if (Object* o = value.getIf<ObjectPtr>() ? value.get<ObjectPtr>().get() : nullptr)
                shown = objectName(*o);
            else
                shown = value.toString();
            const CompiledFunction& fn = functions[static_cast<size_t>(thread.frames.back().function)];
            print("[field " + std::to_string(now) + "ms] " + objectName(*top.object) + "." + top.field + " = " + shown +
                  " at " + fn.file + ":" + std::to_string(in.line));
        }
        if (fieldWriteHook) fieldWriteHook(top.object, top.field, value);
    }
    writeRef(thread, thread.refs.size() - 1, std::move(value));
    size_t base = thread.refs.size() - 1;
    while (thread.refs[base].kind == RefKind::Element) base = static_cast<size_t>(thread.refs[base].parent);
    thread.refs.resize(base);
}

void VM::step(Thread& thread, bool& yield) {
    Frame& frame = thread.frames.back();
    const CompiledFunction& fn = functions[static_cast<size_t>(frame.function)];
    if (frame.pc >= fn.code.size()) throw std::runtime_error("instruction position past the end of " + fn.name);
    const Instr in = fn.code[frame.pc++];
    auto push = [&thread](Value v) { thread.stack.push_back(std::move(v)); };
    switch (in.op) {
    case Op::PushUndefined: thread.stack.emplace_back(); break;
    case Op::PushInt: push(in.a); break;
    case Op::PushFloat: push(fn.floats[static_cast<size_t>(in.a)]); break;
    case Op::PushString: thread.stack.push_back(fn.stringValue(static_cast<size_t>(in.a))); break;
    case Op::PushLocalizedString: push(LocalizedString{fn.strings[static_cast<size_t>(in.a)]}); break;
    case Op::PushAnimRef: push(AnimRef{fn.strings[static_cast<size_t>(in.a)]}); break;
    case Op::PushAnimTreeRef: push(AnimTreeRef{fn.strings[static_cast<size_t>(in.a)]}); break;
    case Op::PushFunctionRef: push(FunctionRef{in.a}); break;
    case Op::PushSelf: thread.stack.push_back(frame.self); break;
    case Op::PushLevel: thread.stack.emplace_back(level); break;
    case Op::PushGame: thread.stack.emplace_back(game); break;
    case Op::PushAnim: thread.stack.emplace_back(anim); break;
    case Op::NewArray: push(newArray()); break;
    case Op::MakeVector: {
        need(thread, 3);
        const size_t n = thread.stack.size();
        Vec3 v{thread.stack[n - 3].asFloat(), thread.stack[n - 2].asFloat(), thread.stack[n - 1].asFloat()};
        thread.stack.resize(n - 3);
        push(v);
        break;
    }
    case Op::LoadLocal: push(frame.locals[static_cast<size_t>(in.a)]); break;
    case Op::StoreLocal: {
        Value v = pop(thread);
        frame.locals[static_cast<size_t>(in.a)] = std::move(v);
        break;
    }
    case Op::GetField: {
        Value v = pop(thread);
        push(fieldOf(v, fn.strings[static_cast<size_t>(in.a)]));
        break;
    }
    case Op::GetIndex: {
        Value key = pop(thread);
        Value c = pop(thread);
        push(indexOf(c, key));
        break;
    }
    case Op::Size: push(sizeOf(pop(thread))); break;
    case Op::RefLocal: thread.refs.push_back(Ref{RefKind::Local, in.a, {}, {}, 0, {}}); break;
    case Op::RefField: {
        Value v = pop(thread);
        const std::string& name = fn.strings[static_cast<size_t>(in.a)];
        auto* o = v.getIf<ObjectPtr>();
        if (!o || !*o) throw std::runtime_error("cannot set field " + name + " on " + v.typeName());
        Ref& ref = thread.refs.emplace_back();
        ref.kind = RefKind::Field;
        ref.object = std::move(*o);
        ref.field = name;
        break;
    }
    case Op::RefObjectKey: {
        Value key = pop(thread);
        Value c = pop(thread);
        auto* o = c.getIf<ObjectPtr>();
        if (!o || !*o) throw std::runtime_error("cannot index " + c.typeName());
        thread.refs.push_back(Ref{RefKind::Field, 0, *o, lower(key.toString()), 0, {}});
        break;
    }
    case Op::RefIndex: {
        Value key = pop(thread);
        topRef(thread);
        thread.refs.push_back(
            Ref{RefKind::Element, 0, {}, {}, static_cast<int32_t>(thread.refs.size() - 1), std::move(key)});
        break;
    }
    case Op::Assign: assignInstr(thread, in); break;
    case Op::ReadRef:
        topRef(thread);
        push(readRef(thread, thread.refs.size() - 1));
        break;
    case Op::Pop: pop(thread); break;
    case Op::Dup:
        need(thread, 1);
        push(thread.stack.back());
        break;
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
    case Op::Mod:
    case Op::BitAnd:
    case Op::BitOr:
    case Op::BitXor:
    case Op::ShiftLeft:
    case Op::ShiftRight:
    case Op::Equal:
    case Op::NotEqual:
    case Op::Less:
    case Op::Greater:
    case Op::LessEqual:
    case Op::GreaterEqual: {
        need(thread, 2);
        const size_t n = thread.stack.size();
        Value r = binary(in.op, thread.stack[n - 2], thread.stack[n - 1]);
        thread.stack.pop_back();
        thread.stack.back() = std::move(r);
        break;
    }
    case Op::Not: push(pop(thread).truthy() ? 0 : 1); break;
    case Op::ToBool: push(pop(thread).truthy() ? 1 : 0); break;
    case Op::Negate: push(negate(pop(thread))); break;
    case Op::Complement: push(~pop(thread).asInt()); break;
    case Op::Jump:
        if (static_cast<uint64_t>(in.a) > frame.pc) {
            frame.pc = static_cast<uint64_t>(in.a);
            break;
        }
        if (loopBudget != 0) {
            if (++loopCount >= loopBudget) throw std::runtime_error(kRunaway);
        } else if (std::chrono::steady_clock::now() - runStart > kLoopTimeLimit) {
            throw std::runtime_error(kRunaway);
        }
        frame.pc = static_cast<uint64_t>(in.a);
        break;
    case Op::JumpIfFalse:
        if (!pop(thread).truthy()) frame.pc = static_cast<uint64_t>(in.a);
        break;
    case Op::Call:
    case Op::CallBuiltin:
    case Op::CallPointer:
    case Op::CallUnresolved: callInstr(thread, in, yield); break;
    case Op::Return: returnInstr(thread, yield); break;
    case Op::Wait:
    case Op::WaitTillFrameEnd:
    case Op::WaitTill:
    case Op::WaitTillMatch: waitInstr(thread, in.op, in.a, yield); break;
    case Op::Notify:
    case Op::EndOn: eventInstr(thread, in); break;
    }
}

namespace {

int32_t* intIn(Value& v) { return v.getIf<int32_t>(); }
float* floatIn(Value& v) { return v.getIf<float>(); }

// Both operands numbers: the left one (below the top) becomes the result as the generic
// operator would compute it; false when either is not a number.
bool numericInPlace(Op op, Value& left, const Value& right) {
    const int32_t* ri = right.getIf<int32_t>();
    const float* rf = ri ? nullptr : right.getIf<float>();
    if (!ri && !rf) return false;
    if (int32_t* li = intIn(left); li && ri) {
        const auto a = static_cast<uint32_t>(*li);
        const auto b = static_cast<uint32_t>(*ri);
        switch (op) {
        case Op::Add: *li = static_cast<int32_t>(a + b); return true;
        case Op::Sub: *li = static_cast<int32_t>(a - b); return true;
        case Op::Mul: *li = static_cast<int32_t>(a * b); return true;
        case Op::Equal: *li = *li == *ri; return true;
        case Op::NotEqual: *li = *li != *ri; return true;
        default: break;
        }
        const float fa = static_cast<float>(*li);
        const float fb = static_cast<float>(*ri);
        switch (op) {
        case Op::Less: *li = fa < fb; return true;
        case Op::Greater: *li = fa > fb; return true;
        case Op::LessEqual: *li = fa <= fb; return true;
        case Op::GreaterEqual: *li = fa >= fb; return true;
        default: return false;
        }
    }
    float* lf = floatIn(left);
    const int32_t* lip = lf ? nullptr : intIn(left);
    if (!lf && !lip) return false;
    const float fa = lf ? *lf : static_cast<float>(*lip);
    const float fb = rf ? *rf : static_cast<float>(*ri);
    if (lf) {
        switch (op) {
        case Op::Add: *lf = fa + fb; return true;
        case Op::Sub: *lf = fa - fb; return true;
        case Op::Mul: *lf = fa * fb; return true;
        default: break;
        }
    }
    switch (op) {
    case Op::Add: left = Value(fa + fb); return true;
    case Op::Sub: left = Value(fa - fb); return true;
    case Op::Mul: left = Value(fa * fb); return true;
    case Op::Equal: left = Value(static_cast<int32_t>(fa == fb)); return true;
    case Op::NotEqual: left = Value(static_cast<int32_t>(fa != fb)); return true;
    case Op::Less: left = Value(static_cast<int32_t>(fa < fb)); return true;
    case Op::Greater: left = Value(static_cast<int32_t>(fa > fb)); return true;
    case Op::LessEqual: left = Value(static_cast<int32_t>(fa <= fb)); return true;
    case Op::GreaterEqual: left = Value(static_cast<int32_t>(fa >= fb)); return true;
    default: return false;
    }
}

// A copy of a value, without the generic copy for the plain number kinds.
[[gnu::always_inline]] inline void pushCopy(std::vector<Value>& stack, const Value& v) {
    if (const int32_t* i = v.getIf<int32_t>()) stack.emplace_back(*i);
    else if (const float* f = v.getIf<float>()) stack.emplace_back(*f);
    else stack.push_back(v);
}

}  // namespace

namespace {

// The comparison of two integers as the comparison operators make it (as floats, or as
// integers for equality); false for other instructions.
[[gnu::always_inline]] inline bool compareInts(Op op, int32_t a, int32_t b, bool& result) {
    const float fa = static_cast<float>(a);
    const float fb = static_cast<float>(b);
    switch (op) {
    case Op::Less: result = fa < fb; return true;
    case Op::Greater: result = fa > fb; return true;
    case Op::LessEqual: result = fa <= fb; return true;
    case Op::GreaterEqual: result = fa >= fb; return true;
    case Op::Equal: result = a == b; return true;
    case Op::NotEqual: result = a != b; return true;
    default: return false;
    }
}

// The integer that PushInt k or LoadLocal x (of an integer) pushes; false for anything else.
[[gnu::always_inline]] inline bool intOperand(const Frame& frame, const Instr& in, int32_t& out) {
    if (in.op == Op::PushInt) {
        out = in.a;
        return true;
    }
    if (in.op != Op::LoadLocal) return false;
    const int32_t* local = frame.locals[static_cast<size_t>(in.a)].getIf<int32_t>();
    if (!local) return false;
    out = *local;
    return true;
}

// Integer addition, subtraction and multiplication wrap around, as the operators do.
[[gnu::always_inline]] inline int32_t wrapped(Op op, int32_t x, int32_t y) {
    const auto a = static_cast<uint32_t>(x);
    const auto b = static_cast<uint32_t>(y);
    return static_cast<int32_t>(op == Op::Add ? a + b : op == Op::Sub ? a - b : a * b);
}

// Sequences of instructions run in one go, found once per function: the kind of sequence that
// starts at each instruction. A sequence runs in one go only when its values are of the kinds
// it expects, and otherwise its first instruction runs alone. Nothing in a sequence can suspend
// or fail, so only its end state is ever seen; a jump into its middle runs the rest one by one.
enum class Fused : uint8_t {
    None,
    CompareLocalBranch,  // LoadLocal x; PushInt k; <comparison>; JumpIfFalse t
    PushLocalSum,        // LoadLocal x; PushInt k; Add or Sub
    BranchIfDefined,     // LoadLocal x; CallBuiltin isdefined 1; JumpIfFalse t
    LocalField,          // LoadLocal x; GetField f
    UpdateLocal,         // RefLocal x; ReadRef; LoadLocal y or PushInt k; Add or Sub; Assign
    AppendLocal,         // RefLocal x; LoadLocal x; PushString k; Add; Assign
    AddFieldToLocal,     // RefLocal x; ReadRef; LoadLocal y; GetField f; Add or Sub; Assign
    AssignLocal,         // RefLocal x; PushInt k, PushUndefined or LoadLocal y; Assign
    AssignLocalField,    // RefLocal x; LoadLocal y; GetField f; Assign
    AssignIntElement,    // RefLocal a; LoadLocal k or PushInt k; RefIndex; integer expression; Assign
    ReturnLocal,         // LoadLocal x; Return
    ReturnArithmetic,    // Add, Sub, Mul or a comparison; Return
    CallLocalSum,        // LoadLocal x; PushInt k; Add or Sub; Call f 1 without self or thread
};

// The code execute dispatches on at each instruction: the sequence that starts there, or else
// the instruction's own operator (0 to 59; a larger one does nothing, through step).
constexpr unsigned kFusedBase = 128;
// A code that runs nothing in execute: the instruction goes to step.
constexpr uint8_t kThroughStep = kFusedBase - 1;
constexpr unsigned fusedCode(Fused f) { return kFusedBase + static_cast<unsigned>(f); }
uint8_t dispatchCode(Op op, Fused f) {
    return static_cast<uint8_t>(f == Fused::None ? std::min(static_cast<unsigned>(op), kFusedBase - 1) : fusedCode(f));
}
constexpr unsigned opCode(Op op) { return static_cast<unsigned>(op); }

// The longest integer expression of AssignIntElement, in instructions.
constexpr size_t kMaxExpression = 8;

bool isComparison(Op op) {
    return op == Op::Less || op == Op::Greater || op == Op::LessEqual || op == Op::GreaterEqual || op == Op::Equal ||
           op == Op::NotEqual;
}
bool isAddSub(Op op) { return op == Op::Add || op == Op::Sub; }
// The operators execute computes in place for numbers.
bool isInPlaceArithmetic(Op op) { return isAddSub(op) || op == Op::Mul || isComparison(op); }
bool isIntOperand(Op op) { return op == Op::PushInt || op == Op::LoadLocal; }

// An expression of LoadLocal, PushInt, Add, Sub and Mul from i that leaves one value, followed
// by Assign.
bool isIntExpression(const std::vector<Instr>& code, size_t i) {
    size_t depth = 0;
    for (size_t n = 0; i + n < code.size() && n <= kMaxExpression; ++n) {
        const Op op = code[i + n].op;
        if (op == Op::Assign) return depth == 1;
        if (op == Op::Add || op == Op::Sub || op == Op::Mul) {
            if (depth < 2) return false;
            --depth;
        } else if (!isIntOperand(op) || depth == kMaxExpression) {
            return false;
        } else {
            ++depth;
        }
    }
    return false;
}

Fused fusedAt(const std::vector<Instr>& code, size_t pc) {
    auto op = [&](size_t i) { return pc + i < code.size() ? code[pc + i].op : Op::PushUndefined; };
    if (code[pc].op == Op::LoadLocal) {
        if (op(1) == Op::PushInt && isComparison(op(2)) && op(3) == Op::JumpIfFalse) return Fused::CompareLocalBranch;
        if (op(1) == Op::PushInt && isAddSub(op(2)) && op(3) == Op::Call && code[pc + 3].b == 1 &&
            code[pc + 3].flags == 0)
            return Fused::CallLocalSum;
        if (op(1) == Op::PushInt && isAddSub(op(2))) return Fused::PushLocalSum;
        if (op(1) == Op::CallBuiltin && code[pc + 1].b == 1 && code[pc + 1].flags == 0 && op(2) == Op::JumpIfFalse)
            return Fused::BranchIfDefined;
        if (op(1) == Op::GetField) return Fused::LocalField;
        if (op(1) == Op::Return) return Fused::ReturnLocal;
        return Fused::None;
    }
    if (isInPlaceArithmetic(code[pc].op) && op(1) == Op::Return) return Fused::ReturnArithmetic;
    if (code[pc].op != Op::RefLocal) return Fused::None;
    if (op(1) == Op::ReadRef && isIntOperand(op(2)) && isAddSub(op(3)) && op(4) == Op::Assign) return Fused::UpdateLocal;
    if (op(1) == Op::LoadLocal && code[pc + 1].a == code[pc].a && op(2) == Op::PushString && op(3) == Op::Add &&
        op(4) == Op::Assign)
        return Fused::AppendLocal;
    if (op(1) == Op::ReadRef && op(2) == Op::LoadLocal && op(3) == Op::GetField && isAddSub(op(4)) &&
        op(5) == Op::Assign)
        return Fused::AddFieldToLocal;
    if ((op(1) == Op::PushInt || op(1) == Op::PushUndefined || op(1) == Op::LoadLocal) && op(2) == Op::Assign)
        return Fused::AssignLocal;
    if (op(1) == Op::LoadLocal && op(2) == Op::GetField && op(3) == Op::Assign) return Fused::AssignLocalField;
    if (isIntOperand(op(1)) && op(2) == Op::RefIndex && isIntExpression(code, pc + 3)) return Fused::AssignIntElement;
    return Fused::None;
}

// LoadLocal x; PushInt k; <comparison>; JumpIfFalse t with an integer x.
[[gnu::always_inline]] inline bool compareLocalAndBranch(Frame& frame, const Instr* code) {
    const uint64_t pc = frame.pc;
    const int32_t* x = frame.locals[static_cast<size_t>(code[pc].a)].getIf<int32_t>();
    bool holds = false;
    if (!x || !compareInts(code[pc + 2].op, *x, code[pc + 1].a, holds)) return false;
    frame.pc = holds ? pc + 4 : static_cast<uint64_t>(code[pc + 3].a);
    return true;
}

// LoadLocal x; PushInt k; Add or Sub with an integer x (n - 1, i + 2).
[[gnu::always_inline]] inline bool pushLocalSum(Frame& frame, std::vector<Value>& stack, const Instr* code) {
    const uint64_t pc = frame.pc;
    const int32_t* x = frame.locals[static_cast<size_t>(code[pc].a)].getIf<int32_t>();
    if (!x) return false;
    stack.emplace_back(wrapped(code[pc + 2].op, *x, code[pc + 1].a));
    frame.pc = pc + 3;
    return true;
}

// LoadLocal x; PushInt k; Add or Sub; Call f 1 with an integer x (fib(n - 1)), untraced: the
// callee's frame is entered with the sum as its argument, which never stands on the stack.
// The callee's frame, callee set to its function; null, changing nothing, when the call needs the
// instructions one by one (to fail, among others).
[[gnu::always_inline]] inline Frame* callLocalSum(VM& vm, Thread& thread, Frame& frame, const Instr* code, bool traced,
                                                 const CompiledFunction*& callee) {
    const uint64_t pc = frame.pc;
    const int32_t* x = frame.locals[static_cast<size_t>(code[pc].a)].getIf<int32_t>();
    const int32_t index = code[pc + 3].a;
    // The callee was compiled when the sequence was found.
    if (!x || traced || thread.frames.size() >= kMaxFrames) return nullptr;
    callee = &vm.functions[static_cast<size_t>(index)];
    const int32_t argument = wrapped(code[pc + 2].op, *x, code[pc + 1].a);
    frame.pc = pc + 4;
    Frame& callFrame = thread.frames.pushReused();  // frame may have moved: not used past here
    const Frame& caller = (&callFrame)[-1];
    // The reused frame's locals and self are undefined and hold nothing to release.
    const size_t count = std::max<size_t>(1, static_cast<size_t>(std::max(callee->slotCount, 0)));
    if (bytesOf(callFrame.locals) != count * sizeof(Value)) callFrame.locals.resize(count);
    if (callee->paramCount > 0) new (callFrame.locals.data()) Value(argument);
    new (&callFrame.self) Value(caller.self);
    callFrame.function = index;
    callFrame.pc = 0;
    callFrame.stackBase = thread.stack.size();
    callFrame.refBase = thread.refs.size();
    return &callFrame;
}

// LoadLocal x; CallBuiltin isdefined 1; JumpIfFalse t, while isdefined is the machine's own.
[[gnu::always_inline]] inline bool branchIfDefined(Frame& frame, const Instr* code, int32_t isDefined) {
    const uint64_t pc = frame.pc;
    if (code[pc + 1].a != isDefined) return false;
    const Value& v = frame.locals[static_cast<size_t>(code[pc].a)];
    bool defined = !v.isUndefined();
    if (const auto* o = v.getIf<ObjectPtr>()) defined = *o && !(*o)->freed;
    frame.pc = defined ? pc + 3 : static_cast<uint64_t>(code[pc + 2].a);
    return true;
}

// Field tables up to this size are scanned rather than hashed.
constexpr size_t kScannedLookupFields = 16;

// Whether n bytes at a and b are the same. Short runs are compared as two words that cover
// them (overlapping when n is not twice a word), without a call and without reading past them.
[[gnu::always_inline]] inline bool sameBytes(const char* a, const char* b, size_t n) {
    auto word = [](const char* p, auto zero) {
        decltype(zero) w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    if (n >= 8 && n <= 16)
        return word(a, uint64_t{}) == word(b, uint64_t{}) && word(a + n - 8, uint64_t{}) == word(b + n - 8, uint64_t{});
    if (n >= 4 && n < 8)
        return word(a, uint32_t{}) == word(b, uint32_t{}) && word(a + n - 4, uint32_t{}) == word(b + n - 4, uint32_t{});
    if (n > 16) return std::memcmp(a, b, n) == 0;
    return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);  // n up to 3
}

// The field of an object, or null. Small tables are scanned comparing lengths, then bytes:
// field names are short and most differ in length.
[[gnu::always_inline]] inline const Value* findField(const Object& object, const std::string& name) {
    if (object.fields.size() > kScannedLookupFields) return object.find(name);
    const size_t n = name.size();
    const char* want = name.data();
    for (const auto& [key, value] : object.fields) {
        if (key.size() == n && sameBytes(key.data(), want, n)) return &value;
    }
    return nullptr;
}

// The field f of the object in local y, for LoadLocal y; GetField f at i; null when y holds no
// object (isObject false) or the object has no such field.
[[gnu::always_inline]] inline const Value* localField(const Frame& frame, const CompiledFunction& fn, uint64_t i,
                                                      bool& isObject) {
    const Instr* code = fn.code.data();
    const auto* o = frame.locals[static_cast<size_t>(code[i].a)].getIf<ObjectPtr>();
    isObject = o && *o;
    return isObject ? findField(**o, fn.strings[static_cast<size_t>(code[i + 1].a)]) : nullptr;
}

// RefLocal x; ReadRef; LoadLocal y or PushInt k; Add or Sub; Assign with integers (x += y, x++).
[[gnu::always_inline]] inline bool updateLocal(Frame& frame, const Instr* code) {
    const uint64_t pc = frame.pc;
    int32_t* x = frame.locals[static_cast<size_t>(code[pc].a)].getIf<int32_t>();
    int32_t y = 0;
    if (!x || !intOperand(frame, code[pc + 2], y)) return false;
    *x = wrapped(code[pc + 3].op, *x, y);
    frame.pc = pc + 5;
    return true;
}

// RefLocal x; LoadLocal x; PushString k; Add; Assign with a string x that only x holds.
[[gnu::always_inline]] inline bool appendLocal(Frame& frame, const CompiledFunction& fn) {
    const uint64_t pc = frame.pc;
    const Instr* code = fn.code.data();
    std::string* x = frame.locals[static_cast<size_t>(code[pc].a)].uniqueString();
    if (!x) return false;
    *x += fn.strings[static_cast<size_t>(code[pc + 2].a)];
    frame.pc = pc + 5;
    return true;
}

// RefLocal x; ReadRef; LoadLocal y; GetField f; Add or Sub; Assign with an integer x and an
// integer field (total += node.value).
[[gnu::always_inline]] inline bool addFieldToLocal(Frame& frame, const CompiledFunction& fn) {
    const uint64_t pc = frame.pc;
    const Instr* code = fn.code.data();
    int32_t* x = frame.locals[static_cast<size_t>(code[pc].a)].getIf<int32_t>();
    bool isObject = false;
    const Value* field = x ? localField(frame, fn, pc + 2, isObject) : nullptr;
    const int32_t* y = field ? field->getIf<int32_t>() : nullptr;
    if (!y) return false;
    *x = wrapped(code[pc + 4].op, *x, *y);
    frame.pc = pc + 6;
    return true;
}

// RefLocal x; PushInt k, PushUndefined or LoadLocal y; Assign.
[[gnu::always_inline]] inline void assignLocal(Frame& frame, const Instr* code) {
    const uint64_t pc = frame.pc;
    Value& target = frame.locals[static_cast<size_t>(code[pc].a)];
    const Instr& source = code[pc + 1];
    if (source.op == Op::PushInt) target = Value(source.a);
    else if (source.op == Op::PushUndefined) target = Value();
    else target = Value(frame.locals[static_cast<size_t>(source.a)]);
    frame.pc = pc + 3;
}

// RefLocal x; LoadLocal y; GetField f; Assign with an object y (node = node.next).
[[gnu::always_inline]] inline bool assignLocalField(Frame& frame, const CompiledFunction& fn) {
    const uint64_t pc = frame.pc;
    bool isObject = false;
    const Value* field = localField(frame, fn, pc + 1, isObject);
    if (!isObject) return false;
    Value& target = frame.locals[static_cast<size_t>(fn.code[pc].a)];
    const auto* from = field ? field->getIf<ObjectPtr>() : nullptr;
    if (auto* to = target.getIf<ObjectPtr>(); to && from)
        *to = *from;  // one object for another: the handle alone changes
    else
        target = field ? Value(*field) : Value();
    frame.pc = pc + 4;
    return true;
}

// RefLocal a; LoadLocal k or PushInt k; RefIndex; an integer expression; Assign, with an integer
// key and an array that only the local holds (a[i] = i * 2). No other holder can see the array
// change in place (writeRef's rule).
[[gnu::always_inline]] inline bool assignIntElement(Frame& frame, const Instr* code) {
    const uint64_t pc = frame.pc;
    int32_t key = 0;
    if (!intOperand(frame, code[pc + 1], key)) return false;
    auto* array = frame.locals[static_cast<size_t>(code[pc].a)].getIf<ArrayPtr>();
    if (!array || !*array || array->use_count() != 1) return false;
    int32_t values[kMaxExpression];
    size_t depth = 0;
    uint64_t i = pc + 3;
    for (; code[i].op != Op::Assign; ++i) {
        const Instr& in = code[i];
        if (in.op == Op::Add || in.op == Op::Sub || in.op == Op::Mul) {
            --depth;
            values[depth - 1] = wrapped(in.op, values[depth - 1], values[depth]);
        } else if (!intOperand(frame, in, values[depth++])) {
            return false;
        }
    }
    (*array)->setInt(key, Value(values[0]));
    frame.pc = i + 1;
    return true;
}

}  // namespace

inline const VM::FusedForm& VM::fusedForm(int32_t function, const std::vector<Instr>& code) {
    const auto index = static_cast<size_t>(function);
    if (index < fusedFormCount) {
        const FusedForm& form = fusedForms[index];
        if (form.code == code.data() && form.end == std::to_address(code.end())) return form;
    }
    return buildFusedForm(function, code);
}

const VM::FusedForm& VM::buildFusedForm(int32_t function, const std::vector<Instr>& code) {
    if (fusedForms.size() < functions.size()) fusedForms.resize(functions.size());
    fusedFormCount = fusedForms.size();
    FusedForm& form = fusedForms[static_cast<size_t>(function)];
    form.code = code.data();
    form.end = std::to_address(code.end());
    form.size = code.size();
    // One kind past the end, which goes to step (and fails there), so that execute need not
    // compare the position with the size at each instruction. Jumps lead at most there: one
    // that leads further (which compiled code never holds) goes to step too.
    form.kinds.resize(code.size() + 1);
    auto jumpsInside = [&](size_t at) { return code[at].a >= 0 && static_cast<size_t>(code[at].a) <= code.size(); };
    for (size_t pc = 0; pc < code.size(); ++pc) {
        Fused f = fusedAt(code, pc);
        // A call run in one go needs a compiled callee; compiled code stays as it is.
        if (f == Fused::CallLocalSum) {
            const int32_t callee = code[pc + 3].a;
            if (callee < 0 || static_cast<size_t>(callee) >= functions.size() ||
                functions[static_cast<size_t>(callee)].code.empty())
                f = Fused::PushLocalSum;
        }
        if ((f == Fused::CompareLocalBranch && !jumpsInside(pc + 3)) ||
            (f == Fused::BranchIfDefined && !jumpsInside(pc + 2)))
            f = Fused::None;
        const Op op = code[pc].op;
        const bool wildJump = (op == Op::Jump || op == Op::JumpIfFalse) && !jumpsInside(pc);
        form.kinds[pc] = wildJump ? kThroughStep : dispatchCode(op, f);
    }
    form.kinds[code.size()] = kThroughStep;
    return form;
}

[[gnu::always_inline]] inline bool VM::plainCall(Thread& thread, Frame& frame, const Instr& in) {
    if (traceObject || (in.flags & kCallThread) || in.a < 0 ||
        static_cast<size_t>(in.a) * sizeof(CompiledFunction) >= bytesOf(functions))
        return false;
    const CompiledFunction& callee = functions[static_cast<size_t>(in.a)];
    const size_t argc = static_cast<size_t>(std::max(in.b, 0));
    const size_t hasSelf = (in.flags & kCallHasSelf) ? 1 : 0;
    std::vector<Value>& stack = thread.stack;
    if (callee.code.empty() || thread.frames.size() >= kMaxFrames || stack.size() < frame.stackBase + argc + hasSelf)
        return false;
    ++frame.pc;
    const size_t argBase = stack.size() - argc;
    const size_t callerStack = argBase - hasSelf;
    Frame& callFrame = thread.frames.pushReused();  // frame may have moved: not used past here
    fillLocals(callFrame.locals, callee, stack.data() + argBase, argc);
    // The reused frame's self is undefined and holds nothing to release.
    if (hasSelf) new (&callFrame.self) Value(std::move(stack[callerStack]));
    else new (&callFrame.self) Value((&callFrame)[-1].self);
    for (size_t n = argc + hasSelf; n > 0; --n) stack.pop_back();
    callFrame.function = in.a;
    callFrame.pc = 0;
    callFrame.stackBase = callerStack;
    callFrame.refBase = thread.refs.size();
    return true;
}

bool VM::builtinCall(Thread& thread, Frame& frame, const Instr& in) {
    if (traceObject || in.b < 0) return false;
    const auto argc = static_cast<size_t>(in.b);
    const size_t hasSelf = (in.flags & kCallHasSelf) ? 1 : 0;
    std::vector<Value>& stack = thread.stack;
    if (stack.size() < frame.stackBase + argc + hasSelf) return false;
    ++frame.pc;
    const size_t argBase = stack.size() - argc;
    Value result;
    {
        CallContext ctx{*this, thread, hasSelf ? stack[argBase - 1] : Value(), stack.data() + argBase, argc};
        result = builtins[static_cast<size_t>(in.a)](ctx);
    }
    stack.resize(argBase - hasSelf);
    stack.push_back(std::move(result));
    return true;
}

[[gnu::always_inline]] inline bool VM::returnFromFrame(Thread& thread, bool& yield) {
    std::vector<Value>& stack = thread.stack;
    const size_t base = static_cast<size_t>(thread.frames.back().stackBase);
    thread.frames.pop_back();
    const size_t depth = thread.frames.size();
    if (!thread.endOns.empty())
        std::erase_if(thread.endOns, [depth](const Thread::EndOn& e) { return e.frame >= depth; });
    if (depth == 0) {
        thread.result = std::move(stack.back());
        while (stack.size() > base) stack.pop_back();
        endThread(thread);
        yield = true;
        return true;
    }
    // The value takes the place where the returning frame's stack began.
    if (bytesOf(stack) != (base + 1) * sizeof(Value)) {
        stack[base] = std::move(stack.back());
        while (stack.size() > base + 1) stack.pop_back();
    }
    return false;
}

namespace {

// Jump; false, leaving the jump for step to fail, when the runaway guard stops a jump back.
[[gnu::always_inline]] inline bool guardedJump(VM& vm, Frame& frame, const Instr& in) {
    if (static_cast<uint64_t>(in.a) <= frame.pc + 1) {
        if (vm.loopBudget != 0) {
            if (vm.loopCount + 1 >= vm.loopBudget) return false;
            ++vm.loopCount;
        } else if (std::chrono::steady_clock::now() - vm.runStart > kLoopTimeLimit) {
            return false;
        }
    }
    frame.pc = static_cast<uint64_t>(in.a);
    return true;
}

// The jump back at the end of a loop run in one go, counted against the runaway guard; false when
// the guard stops it.
[[gnu::always_inline]] inline bool loopGoesOn(VM& vm) {
    if (vm.loopBudget != 0) {
        if (vm.loopCount + 1 >= vm.loopBudget) return false;
        ++vm.loopCount;
        return true;
    }
    return std::chrono::steady_clock::now() - vm.runStart <= kLoopTimeLimit;
}

// The longest body that runUpdateLoop and runStoreLoop take, in statements.
constexpr size_t kMaxLoopUpdates = 8;

// One update of an integer local by an integer local or a constant.
struct LocalUpdate {
    int32_t* target = nullptr;
    const int32_t* operand = nullptr;  // null: the constant
    int32_t constant = 0;
    Op op = Op::Add;
};

// A loop just jumped back to from jumpAt, standing at its test, whose test compares an integer
// local with a constant and whose body is only updates of integer locals (s += i; i++), run to
// its end here: the test, the updates and the guarded jump back, as their instructions would.
// False, changing nothing, when the loop has another shape or a local is not an integer.
bool runUpdateLoop(VM& vm, Frame& frame, const Instr* code, const uint8_t* fused, uint64_t jumpAt) {
    const uint64_t test = frame.pc;
    const uint64_t body = test + 4;
    if (jumpAt <= body || fused[body] != fusedCode(Fused::UpdateLocal)) return false;
    if ((jumpAt - body) % 5 != 0 || (jumpAt - body) / 5 > kMaxLoopUpdates) return false;
    int32_t* x = frame.locals[static_cast<size_t>(code[test].a)].getIf<int32_t>();
    if (!x) return false;
    LocalUpdate updates[kMaxLoopUpdates];
    const size_t count = (jumpAt - body) / 5;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t pc = body + 5 * i;
        if (fused[pc] != fusedCode(Fused::UpdateLocal)) return false;
        LocalUpdate& u = updates[i];
        u.target = frame.locals[static_cast<size_t>(code[pc].a)].getIf<int32_t>();
        const Instr& operand = code[pc + 2];
        if (operand.op == Op::LoadLocal) {
            u.operand = frame.locals[static_cast<size_t>(operand.a)].getIf<int32_t>();
            if (!u.operand) return false;
        }
        u.constant = operand.a;
        u.op = code[pc + 3].op;
        if (!u.target) return false;
    }
    // Integer locals stay integers: the updates store integers only.
    const int32_t k = code[test + 1].a;
    const Op compare = code[test + 2].op;
    for (;;) {
        bool holds = false;
        compareInts(compare, *x, k, holds);
        if (!holds) {
            frame.pc = static_cast<uint64_t>(code[test + 3].a);
            return true;
        }
        for (size_t i = 0; i < count; ++i) {
            const LocalUpdate& u = updates[i];
            const int32_t y = u.operand ? *u.operand : u.constant;
            *u.target = wrapped(u.op, *u.target, y);
        }
        if (!loopGoesOn(vm)) {
            frame.pc = jumpAt;  // the jump back, left for step to fail
            return true;
        }
    }
}

// An integer operand of a loop's statements: a local or a constant.
struct LoopOperand {
    const int32_t* local;  // null: the constant
    int32_t constant;
    int32_t value() const { return local ? *local : constant; }
};

// One statement of a loop's body: an update of an integer local by an operand, or a store of an
// integer expression into an element of an array that only a local holds. Left unset until a
// body is read into it (bodies that do not qualify are common).
struct LoopStatement {
    int32_t* target;      // the update's local; null for a store
    Op op;                // the update's operator
    LoopOperand operand;  // the update's operand, or the store's key
    Array* array;         // the store's array
    size_t first;         // the store's expression: its steps in the loop's list
    size_t count;
};

// One step of a store's expression: an operand pushed, or Add, Sub or Mul of the top two values.
struct ExpressionStep {
    Op op;
    LoopOperand operand;
};

// The operand of PushInt k or LoadLocal x of an integer x; false for anything else.
bool loopOperand(Frame& frame, const Instr& in, LoopOperand& out) {
    if (in.op == Op::PushInt) {
        out = {nullptr, in.a};
        return true;
    }
    out = {in.op == Op::LoadLocal ? frame.locals[static_cast<size_t>(in.a)].getIf<int32_t>() : nullptr, 0};
    return out.local != nullptr;
}

// The statements of a loop's body, in order, with the steps of its stores' expressions.
struct LoopBody {
    const LoopStatement* statements = nullptr;
    size_t count = 0;
    const ExpressionStep* steps = nullptr;
};

// The iterations of a loop that runStoreLoop took, from its test at test to its end, the jump
// back at jumpAt stopped by the runaway guard, or the test that fails on x. Integer locals stay
// integers (the statements store integers only), and the arrays stay held by their locals alone.
// Kept out of execute, whose registers it would share.
[[gnu::noinline]] bool runLoop(VM& vm, Frame& frame, const Instr* code, uint64_t test, uint64_t jumpAt, const int32_t& x,
                               const LoopBody& loop) {
    const int32_t k = code[test + 1].a;
    const Op compare = code[test + 2].op;
    for (;;) {
        bool holds = false;
        compareInts(compare, x, k, holds);
        if (!holds) {
            frame.pc = static_cast<uint64_t>(code[test + 3].a);
            return true;
        }
        for (size_t i = 0; i < loop.count; ++i) {
            const LoopStatement& s = loop.statements[i];
            if (s.target) {
                *s.target = wrapped(s.op, *s.target, s.operand.value());
                continue;
            }
            const ExpressionStep* steps = loop.steps + s.first;
            int32_t values[kMaxExpression];
            if (s.count == 3 && !isIntOperand(steps[2].op)) {  // a binary operation, the most common
                values[0] = wrapped(steps[2].op, steps[0].operand.value(), steps[1].operand.value());
            } else {
                values[0] = 0;  // the compiler cannot see that an expression has a step
                size_t depth = 0;
                for (size_t j = 0; j < s.count; ++j) {
                    if (isIntOperand(steps[j].op)) {
                        values[depth++] = steps[j].operand.value();
                    } else {
                        --depth;
                        values[depth - 1] = wrapped(steps[j].op, values[depth - 1], values[depth]);
                    }
                }
            }
            s.array->setInt(s.operand.value(), Value(values[0]));
        }
        if (!loopGoesOn(vm)) {
            frame.pc = jumpAt;  // the jump back, left for step to fail
            return true;
        }
    }
}

// runUpdateLoop for a body that stores integer expressions into elements of arrays that only a
// local holds (a[i] = i * 2) besides updating integer locals: a loop whose test compares an
// integer local with a constant, run to its end here as its instructions would. False, changing
// nothing, when the loop has another shape or a value is not of the kind its statement expects.
bool runStoreLoop(VM& vm, Frame& frame, const Instr* code, const uint8_t* fused, uint64_t jumpAt) {
    const uint64_t test = frame.pc;
    const uint64_t body = test + 4;
    if (jumpAt <= body) return false;
    if (fused[body] != fusedCode(Fused::UpdateLocal) && fused[body] != fusedCode(Fused::AssignIntElement)) return false;
    int32_t* x = frame.locals[static_cast<size_t>(code[test].a)].getIf<int32_t>();
    if (!x) return false;
    LoopStatement statements[kMaxLoopUpdates];
    ExpressionStep steps[kMaxLoopUpdates * kMaxExpression];
    size_t count = 0;
    size_t stepCount = 0;
    bool hasStores = false;
    for (uint64_t pc = body; pc != jumpAt; ++count) {
        if (count == kMaxLoopUpdates || pc > jumpAt) return false;
        LoopStatement& s = statements[count];
        if (fused[pc] == fusedCode(Fused::UpdateLocal)) {
            s.target = frame.locals[static_cast<size_t>(code[pc].a)].getIf<int32_t>();
            if (!s.target || !loopOperand(frame, code[pc + 2], s.operand)) return false;
            s.op = code[pc + 3].op;
            s.array = nullptr;
            s.first = s.count = 0;
            pc += 5;
            continue;
        }
        if (fused[pc] != fusedCode(Fused::AssignIntElement)) return false;
        auto* array = frame.locals[static_cast<size_t>(code[pc].a)].getIf<ArrayPtr>();
        if (!array || !*array || array->use_count() != 1 || !loopOperand(frame, code[pc + 1], s.operand)) return false;
        s.target = nullptr;
        s.op = Op::Assign;
        s.array = array->get();
        s.first = stepCount;
        for (pc += 3; code[pc].op != Op::Assign; ++pc, ++stepCount) {
            ExpressionStep& step = steps[stepCount];
            step.op = code[pc].op;
            step.operand = {nullptr, 0};
            if (isIntOperand(step.op) && !loopOperand(frame, code[pc], step.operand)) return false;
        }
        s.count = stepCount - s.first;
        hasStores = true;
        ++pc;
    }
    if (!hasStores) return false;  // runUpdateLoop's
    return runLoop(vm, frame, code, test, jumpAt, *x, LoopBody{statements, count, steps});
}

// One assignment statement run in one go at pc; false, changing nothing, when the sequence there
// is of another kind or its values are not of the kinds it expects.
[[gnu::always_inline]] inline bool runStatement(Frame& frame, const CompiledFunction& fn, const uint8_t* fused) {
    const Instr* code = fn.code.data();
    switch (fused[frame.pc]) {
    case fusedCode(Fused::UpdateLocal): return updateLocal(frame, code);
    case fusedCode(Fused::AssignIntElement): return assignIntElement(frame, code);
    case fusedCode(Fused::AddFieldToLocal): return addFieldToLocal(frame, fn);
    case fusedCode(Fused::AssignLocalField): return assignLocalField(frame, fn);
    case fusedCode(Fused::AppendLocal): return appendLocal(frame, fn);
    case fusedCode(Fused::AssignLocal): assignLocal(frame, code); return true;
    default: return false;
    }
}

// After an assignment run in one go: the assignments that follow it and the jump back that often
// ends a loop's body, with the loop's test at its target; a loop whose test and body run in one
// go stays here while its test holds.
[[gnu::noinline]] void endStatement(VM& vm, Frame& frame, const CompiledFunction& fn, const uint8_t* fused,
                                  uint64_t size) {
    const Instr* code = fn.code.data();
    for (;;) {
        while (frame.pc < size && runStatement(frame, fn, fused)) {
        }
        const uint64_t jumpAt = frame.pc;
        if (frame.pc >= size || fused[frame.pc] != opCode(Op::Jump) || !guardedJump(vm, frame, code[frame.pc]) ||
            frame.pc >= size)
            return;
        if (fused[frame.pc] == fusedCode(Fused::CompareLocalBranch)) {
            if (frame.pc < jumpAt && (runUpdateLoop(vm, frame, code, fused, jumpAt) ||
                                      runStoreLoop(vm, frame, code, fused, jumpAt)))
                return;
            if (!compareLocalAndBranch(frame, code)) return;
        } else if (fused[frame.pc] == fusedCode(Fused::BranchIfDefined)) {
            if (!branchIfDefined(frame, code, vm.isDefinedBuiltin)) return;
        } else {
            return;
        }
        if (frame.pc >= size) return;
    }
}

}  // namespace

void VM::execute(Thread& thread, bool& yield) {
    // The common instructions run here; the others go through step, after which the frame may
    // have changed and the thread may have to stop. Plain calls and returns run here too; they
    // only change the frame.
    std::vector<Value>& stack = thread.stack;
    // The running frame, its function and the function's code; whether calls are traced (only
    // built-ins change that, after which all of it is found again).
    Frame* fr;
    const CompiledFunction* fnp;
    const Instr* code;
    uint64_t size;
    const uint8_t* fused;
    bool traced;
    for (;;) {
        fr = &thread.frames.back();
        fnp = &functions[static_cast<size_t>(fr->function)];
        traced = traceObject != nullptr;
    entered: {
        const FusedForm& form = fusedForm(fr->function, fnp->code);
        size = form.size;
        fused = form.kinds.data();
        fr->fused = fused;
        fr->codeSize = size;
    }
    resumed:
        code = fnp->code.data();
        // Past the end only after step's jumps; the kind past the end stops the loop below.
        if (fr->pc > size) goto stepping;
        for (;;) {
            const Instr* const ip = code + fr->pc;
            unsigned k = fused[fr->pc];
        dispatch:
            switch (k) {
            case fusedCode(Fused::CompareLocalBranch):
                if (!compareLocalAndBranch(*fr, code)) goto alone;
                // A test that guards a return of a local (if (n < 2) return n;) goes on to it.
                if (fused[fr->pc] != fusedCode(Fused::ReturnLocal) || traced) continue;
                pushCopy(stack, fr->locals[static_cast<size_t>(code[fr->pc].a)]);
                ++fr->pc;
                goto returning;
            case fusedCode(Fused::CallLocalSum): {
                Frame* callFrame = callLocalSum(*this, thread, *fr, code, traced, fnp);
                if (!callFrame) goto alone;
                fr = callFrame;
                goto entered;
            }
            case fusedCode(Fused::PushLocalSum):
                if (pushLocalSum(*fr, stack, code)) continue;
                goto alone;
            case fusedCode(Fused::BranchIfDefined):
                if (branchIfDefined(*fr, code, isDefinedBuiltin)) continue;
                goto alone;
            case fusedCode(Fused::LocalField): {
                const auto* o = fr->locals[static_cast<size_t>(ip->a)].getIf<ObjectPtr>();
                if (!o || !*o) goto alone;
                const Value* field = findField(**o, fnp->strings[static_cast<size_t>(code[fr->pc + 1].a)]);
                fr->pc += 2;
                if (field) stack.push_back(*field);
                else stack.emplace_back();
                continue;
            }
            case fusedCode(Fused::ReturnLocal):
                if (traced) goto alone;
                ++fr->pc;
                pushCopy(stack, fr->locals[static_cast<size_t>(ip->a)]);
                goto returning;
            case fusedCode(Fused::ReturnArithmetic): {
                const size_t n = stack.size();
                if (traced || n < fr->stackBase + 2) goto alone;
                int32_t* left = stack[n - 2].getIf<int32_t>();
                const int32_t* right = stack[n - 1].getIf<int32_t>();
                if (left && right && isAddSub(ip->op)) *left = wrapped(ip->op, *left, *right);
                else if (!numericInPlace(ip->op, stack[n - 2], stack[n - 1])) goto alone;
                ++fr->pc;
                stack.pop_back();
                goto returning;
            }
            case fusedCode(Fused::UpdateLocal):
                if (updateLocal(*fr, code)) goto assigned;
                goto alone;
            case fusedCode(Fused::AppendLocal):
                if (appendLocal(*fr, *fnp)) goto assigned;
                goto alone;
            case fusedCode(Fused::AddFieldToLocal):
                if (addFieldToLocal(*fr, *fnp)) goto assigned;
                goto alone;
            case fusedCode(Fused::AssignLocal):
                assignLocal(*fr, code);
                goto assigned;
            case fusedCode(Fused::AssignLocalField):
                if (assignLocalField(*fr, *fnp)) goto assigned;
                goto alone;
            case fusedCode(Fused::AssignIntElement):
                if (assignIntElement(*fr, code)) goto assigned;
                goto alone;
            case opCode(Op::PushInt):
                ++fr->pc;
                stack.emplace_back(ip->a);
                continue;
            case opCode(Op::LoadLocal):
                ++fr->pc;
                pushCopy(stack, fr->locals[static_cast<size_t>(ip->a)]);
                continue;
            case opCode(Op::StoreLocal):
                if (stack.size() <= fr->stackBase) break;
                ++fr->pc;
                fr->locals[static_cast<size_t>(ip->a)] = std::move(stack.back());
                stack.pop_back();
                continue;
            case opCode(Op::RefLocal):
                ++fr->pc;
                thread.refs.emplace_back().slot = ip->a;
                continue;
            case opCode(Op::ReadRef):
                if (thread.refs.size() <= fr->refBase || thread.refs.back().kind != RefKind::Local) break;
                ++fr->pc;
                pushCopy(stack, fr->locals[static_cast<size_t>(thread.refs.back().slot)]);
                continue;
            case opCode(Op::Assign):
                if (stack.size() <= fr->stackBase || thread.refs.size() <= fr->refBase) break;
                if (thread.refs.back().kind == RefKind::Local) {
                    ++fr->pc;
                    fr->locals[static_cast<size_t>(thread.refs.back().slot)] = std::move(stack.back());
                    stack.pop_back();
                    thread.refs.pop_back();
                    continue;
                }
                if (!assignOwnedElement(thread, *fr)) break;
                ++fr->pc;
                continue;
            case opCode(Op::RefIndex): {
                if (stack.size() <= fr->stackBase || thread.refs.size() <= fr->refBase) break;
                ++fr->pc;
                const auto parent = static_cast<int32_t>(thread.refs.size() - 1);
                Ref& ref = thread.refs.emplace_back();
                ref.kind = RefKind::Element;
                ref.parent = parent;
                ref.key = std::move(stack.back());
                stack.pop_back();
                continue;
            }
            case opCode(Op::GetField): {
                if (stack.size() <= fr->stackBase) break;
                const auto* o = stack.back().getIf<ObjectPtr>();
                if (!o || !*o) break;
                ++fr->pc;
                const Value* field = findField(**o, fnp->strings[static_cast<size_t>(ip->a)]);
                stack.back() = field ? Value(*field) : Value();
                continue;
            }
            case opCode(Op::GetIndex): {
                const size_t n = stack.size();
                if (n < fr->stackBase + 2) break;
                const auto* a = stack[n - 2].getIf<ArrayPtr>();
                const int32_t* key = stack[n - 1].getIf<int32_t>();
                if (!a || !*a || !key) break;
                ++fr->pc;
                const Value* element = (*a)->get(ArrayKey::ofInt(*key));
                Value result = element ? *element : Value();
                stack.pop_back();
                stack.back() = std::move(result);
                continue;
            }
            case opCode(Op::Add):
            case opCode(Op::Sub):
            case opCode(Op::Mul):
            case opCode(Op::Equal):
            case opCode(Op::NotEqual):
            case opCode(Op::Less):
            case opCode(Op::Greater):
            case opCode(Op::LessEqual):
            case opCode(Op::GreaterEqual): {
                const size_t n = stack.size();
                if (n < fr->stackBase + 2 || !numericInPlace(ip->op, stack[n - 2], stack[n - 1])) break;
                ++fr->pc;
                stack.pop_back();
                continue;
            }
            case opCode(Op::JumpIfFalse): {
                if (stack.size() <= fr->stackBase) break;
                const int32_t* i = stack.back().getIf<int32_t>();
                if (!i) break;
                fr->pc = *i == 0 ? static_cast<uint64_t>(ip->a) : fr->pc + 1;
                stack.pop_back();
                continue;
            }
            case opCode(Op::Jump):
                if (!guardedJump(*this, *fr, *ip)) break;
                continue;
            case opCode(Op::Call):
                if (!plainCall(thread, *fr, *ip)) break;
                goto nextFrame;
            case opCode(Op::CallBuiltin):
                if (!builtinCall(thread, *fr, *ip)) break;
                // The built-in may have ended or suspended the thread, or changed its frames.
                if (yield || thread.pendingUnwind >= 0 || thread.state == ThreadState::Done) return;
                goto nextFrame;
            case opCode(Op::Return):
                if (traced || stack.size() <= fr->stackBase) break;
            returning:
                // At a Return, untraced, with the value above the frame's stack base.
                ++fr->pc;
                if (returnFromFrame(thread, yield)) return;
                fr = &thread.frames.back();
                fnp = &functions[static_cast<size_t>(fr->function)];
                if (!fr->fused) goto entered;
                fused = fr->fused;
                size = fr->codeSize;
                goto resumed;
            default: break;
            }
            break;
        assigned:
            endStatement(*this, *fr, *fnp, fused, size);
            continue;
        alone:
            // A sequence whose values are not of the kinds it expects runs its first instruction alone.
            k = static_cast<unsigned>(ip->op);
            goto dispatch;
        }
    stepping:
        step(thread, yield);
        if (yield || thread.pendingUnwind >= 0 || thread.state == ThreadState::Done) return;
    nextFrame:;
    }
}

bool VM::assignOwnedElement(Thread& thread, Frame& frame) {
    const Ref& top = thread.refs.back();
    if (top.kind != RefKind::Element || top.parent < 0 || static_cast<size_t>(top.parent) + 1 >= thread.refs.size())
        return false;
    const size_t parent = static_cast<size_t>(top.parent);
    const Ref& holder = thread.refs[parent];
    if (holder.kind != RefKind::Local) return false;
    auto* array = frame.locals[static_cast<size_t>(holder.slot)].getIf<ArrayPtr>();
    // Held by the local alone, the array may change in place (writeRef's rule).
    if (!array || !*array || array->use_count() != 1) return false;
    const ValueKind keyKind = top.key.kind();
    if (keyKind != ValueKind::Int && keyKind != ValueKind::Float && keyKind != ValueKind::String) return false;
    (*array)->set(toKey(top.key), std::move(thread.stack.back()));
    thread.stack.pop_back();
    thread.refs.resize(parent);
    return true;
}

void VM::unwind(Thread& thread, size_t depth) {
    const Frame& frame = thread.frames[depth];
    thread.stack.resize(frame.stackBase);
    thread.refs.resize(frame.refBase);
    thread.frames.resize(depth);
    std::erase_if(thread.endOns, [depth](const Thread::EndOn& e) { return e.frame >= depth; });
    thread.waitObject.reset();
    thread.waitMatch.reset();
    thread.stack.push_back(Value());
    thread.state = ThreadState::Ready;
}

std::string VM::frameLocation(const Frame& frame) const {
    const CompiledFunction& fn = functions[static_cast<size_t>(frame.function)];
    return fn.file + ":" + std::to_string(lineAt(fn, frame.pc));
}

void VM::fail(Thread& thread, const std::string& message) {
    std::string location;
    if (!thread.frames.empty()) {
        const Frame& top = thread.frames.back();
        location = frameLocation(top) + " (" + functions[static_cast<size_t>(top.function)].name + "): ";
    }
    errors.push_back(location + message);
    util::keepNewest(errors, kMaxScriptErrors);
    print("script runtime error: " + location + message);
    if (std::getenv("TLM_SCRIPT_BACKTRACE")) print("  backtrace:" + backtrace(thread));
    tlm::log::dumpTrace("script error");
    endThread(thread);
}

std::string VM::backtrace(const Thread& thread) const {
    std::string out;
    for (const Frame& frame : thread.frames) {
        out += " < " + frameLocation(frame) + " " + functions[static_cast<size_t>(frame.function)].name;
        if (auto* o = frame.self.getIf<ObjectPtr>(); o && *o) out += " [self " + objectName(**o) + "]";
        for (const Value& local : frame.locals) {
            auto* o = local.getIf<ObjectPtr>();
            if (!o || !*o) continue;
            out += " {" + objectName(**o) + ((*o)->freed ? " removed" : "") + "}";
        }
    }
    return out;
}

}  // namespace tlm::script
