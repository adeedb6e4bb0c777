// The machine's reports on its threads.

#include "script/vm.hpp"

#include <algorithm>

namespace tlm::script {

namespace {

// Returns the frame's self only when it holds a non-empty object pointer. Any other self,
// including an empty pointer, gives null, so callers can dereference the result without another
// check.
const ObjectPtr* selfObject(const Frame& frame) {
    const ObjectPtr* o = frame.self.getIf<ObjectPtr>();
    return o && *o ? o : nullptr;
}

struct Where {
    std::string file;
    std::string function;
    int32_t line = 0;
};

Where whereIs(const VM& vm, const Frame& frame) {
    Where w;
    if (frame.function < 0 || static_cast<size_t>(frame.function) >= vm.functions.size()) return w;
    const CompiledFunction& f = vm.functions[static_cast<size_t>(frame.function)];
    w.file = f.file;
    w.function = f.name;
    if (frame.pc > 0 && frame.pc <= f.code.size()) w.line = f.code[frame.pc - 1].line;
    return w;
}

std::string whereText(const Where& w) { return w.file + ":" + std::to_string(w.line) + " " + w.function; }

std::string stateText(const VM& vm, const Thread& t, bool verbose) {
    switch (t.state) {
    case ThreadState::Ready: return "ready";
    // Verbose output shows the time left until the thread wakes, as wakeTime minus now. For
    // example, wakeTime 1300 with now 1000 gives "wait 300 ms".
    case ThreadState::Wait: return verbose ? "wait " + std::to_string(t.wakeTime - vm.now) + " ms" : "wait";
    case ThreadState::FrameEnd: return "frameend";
    case ThreadState::WaitTill: return "waittill " + t.waitEvent;
    case ThreadState::Done: break;
    }
    return "done";
}

std::string describe(const VM& vm, const Thread& t, bool verbose) {
    // Needs at least one frame, which callers ensure through described. The innermost frame comes
    // first. In verbose mode, the loop starts at size - 2 and appends each outer frame down to the
    // outermost, each after " < ".
    std::string line = whereText(whereIs(vm, t.frames.back())) + " (" + stateText(vm, t, verbose) + ")";
    if (verbose)
        for (size_t i = t.frames.size() - 1; i-- > 0;) line += " < " + whereText(whereIs(vm, t.frames[i]));
    return line;
}

// Only live threads that still hold a frame are reported, which keeps frames.back() valid in
// describe.
bool described(const Thread& t) { return t.state != ThreadState::Done && !t.frames.empty(); }

}  // namespace

// A sleeping thread is listed under its innermost frame's self with an empty event, and only when
// that self is an object. A waittill is listed under its wait object and event. Frameless threads,
// waittills on a null object and all other states are left out.
std::vector<VM::Waiter> VM::waiters() const {
    std::vector<Waiter> list;
    for (const auto& owned : threads) {
        const Thread& t = *owned;
        if (t.frames.empty()) continue;
        if (t.state == ThreadState::Wait) {
            if (const ObjectPtr* self = selfObject(t.frames.back()))
                list.push_back({*self, "", whereText(whereIs(*this, t.frames.back()))});
        } else if (t.state == ThreadState::WaitTill && t.waitObject) {
            list.push_back({t.waitObject, t.waitEvent, whereText(whereIs(*this, t.frames.back()))});
        }
    }
    return list;
}

std::vector<VM::ThreadInfo> VM::threadInfos() const {
    std::vector<ThreadInfo> list;
    for (const auto& owned : threads) {
        const Thread& t = *owned;
        if (!described(t)) continue;
        ThreadInfo info;
        info.id = t.id;
        info.state = t.state;
        if (t.state == ThreadState::WaitTill) {
            info.waitObject = t.waitObject;
            info.waitEvent = t.waitEvent;
        }
        // Frames run outermost first. A frame with an unknown function index is skipped, so
        // info.frames can be shorter than the thread's frame stack.
        for (const Frame& frame : t.frames) {
            if (frame.function < 0 || static_cast<size_t>(frame.function) >= functions.size()) continue;
            const CompiledFunction& f = functions[static_cast<size_t>(frame.function)];
            Where w = whereIs(*this, frame);
            FrameInfo fi;
            fi.file = w.file;
            fi.function = w.function;
            fi.line = w.line;
            fi.self = frame.self;
            for (const Value& local : frame.locals)
                if (const std::string* s = local.getIf<std::string>()) fi.stringLocals.push_back(*s);
            fi.strings = f.strings;
            // Lists every call instruction in the function's whole code, whether or not it was
            // reached. Built-ins are named through builtinNames and script calls through
            // functions; an out-of-range index is skipped.
            for (const Instr& in : f.code) {
                auto a = static_cast<size_t>(in.a);
                if (in.op == Op::CallBuiltin && in.a >= 0 && a < builtinNames.size()) fi.calledNames.push_back(builtinNames[a]);
                else if (in.op == Op::Call && in.a >= 0 && a < functions.size()) fi.calledNames.push_back(functions[a].name);
            }
            info.frames.push_back(std::move(fi));
        }
        list.push_back(std::move(info));
    }
    return list;
}

std::vector<std::string> VM::describeThreads() const {
    std::vector<std::string> lines;
    for (const auto& owned : threads)
        if (described(*owned)) lines.push_back(describe(*this, *owned, false));
    return lines;
}

std::vector<std::string> VM::describeThreadsOf(const ObjectPtr& object, bool verbose) const {
    std::vector<std::string> lines;
    for (const auto& owned : threads) {
        const Thread& t = *owned;
        if (!described(t)) continue;
        const ObjectPtr* self = selfObject(t.frames.back());
        // Matches only the innermost frame's self, by pointer identity.
        if (self && *self == object) lines.push_back(describe(*this, t, verbose));
    }
    return lines;
}

std::string VM::describeThread(uint64_t id) const {
    for (const auto& owned : threads)
        if (owned->id == id && described(*owned)) return describe(*this, *owned, false);
    return {};
}

// Unlike described, this counts any thread that is not Done as alive, even one without frames.
bool VM::isThreadAlive(uint64_t id) const {
    return std::any_of(threads.begin(), threads.end(),
                       [&](const auto& t) { return t->id == id && t->state != ThreadState::Done; });
}

uint64_t VM::liveThreadCount() const {
    return static_cast<uint64_t>(std::count_if(threads.begin(), threads.end(),
                                               [](const auto& t) { return t->state != ThreadState::Done; }));
}

}  // namespace tlm::script
