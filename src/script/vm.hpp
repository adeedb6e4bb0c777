#pragma once

// The script machine: files, compiled functions, built-ins, threads and global objects.

#include "script/bytecode.hpp"
#include "script/value.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tlm::script {

class VM;
struct Thread;
struct Node;
struct StateWriter;
struct StateReader;
struct ObjectTable;

enum class RefKind : int32_t { Local = 0, Field = 1, Element = 2 };

// One entry of a thread's reference stack: an assignable place.
struct Ref {
    RefKind kind = RefKind::Local;
    int32_t slot = 0;       // Local
    ObjectPtr object;       // Field
    std::string field;      // Field, lower-case
    int32_t parent = 0;     // Element: position of the container's reference
    Value key;              // Element
};

// One call of a script function.
struct Frame {
    int32_t function = 0;
    uint64_t pc = 0;  // next instruction
    std::vector<Value> locals;
    Value self;
    uint64_t stackBase = 0;
    uint64_t refBase = 0;
    // The function's code size and sequence kinds as the interpreter last found them while this
    // frame ran, kept for returns into it; null until then (a compiled function's code never
    // changes).
    const uint8_t* fused = nullptr;
    uint64_t codeSize = 0;
};

// A thread's call frames, innermost last, used like a vector. A removed frame keeps the storage
// of its locals for the next call at its depth, so that calls do not allocate; its values are
// released at once.
class FrameStack {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Frame& back() { return slots_[size_ - 1]; }
    const Frame& back() const { return slots_[size_ - 1]; }
    Frame& operator[](size_t i) { return slots_[i]; }
    const Frame& operator[](size_t i) const { return slots_[i]; }
    Frame* begin() { return slots_.data(); }
    Frame* end() { return slots_.data() + size_; }
    const Frame* begin() const { return slots_.data(); }
    const Frame* end() const { return slots_.data() + size_; }

    // A new innermost frame, all fields at their defaults.
    Frame& emplace_back() {
        Frame& f = pushReused();
        f.locals.clear();
        f.function = 0;
        f.pc = 0;
        f.stackBase = 0;
        f.refBase = 0;
        f.fused = nullptr;
        return f;
    }
    // A new innermost frame whose self is undefined and whose locals are the undefined values
    // left by the frame that last stood at this depth; its other fields are stale.
    [[gnu::always_inline]] Frame& pushReused() {
        if (size_ == made_) [[unlikely]]
            grow();
        return slots_[size_++];
    }
    void push_back(Frame frame) { emplace_back() = std::move(frame); }
    void pop_back() {
        Frame& f = slots_[--size_];
        for (Value& v : f.locals) v.clear();
        f.self.clear();
    }
    void resize(size_t n) {
        while (size_ > n) pop_back();
        while (size_ < n) emplace_back();
    }
    void clear() { resize(0); }

private:
    [[gnu::noinline]] void grow() {
        slots_.emplace_back();
        made_ = slots_.size();
    }

    std::vector<Frame> slots_;
    size_t size_ = 0;
    size_t made_ = 0;  // slots_.size(), kept apart to spare the division
};

enum class ThreadState : int32_t { Ready = 0, Wait = 1, WaitTill = 2, FrameEnd = 3, Done = 4 };

// An object and an event name: what a waittill or an endon waits for.
struct WaitKey {
    const Object* object = nullptr;
    std::string event;
    bool operator==(const WaitKey&) const = default;
};

// A wait key whose event name lies elsewhere: lists are looked up without a copy of the name.
struct WaitKeyView {
    WaitKeyView(const Object* o, std::string_view e) : object(o), event(e) {}
    WaitKeyView(const WaitKey& k) : object(k.object), event(k.event) {}
    const Object* object;
    std::string_view event;
};

struct WaitKeyHash {
    using is_transparent = void;
    // FNV-1a over the name, seeded with the object: names are short.
    size_t operator()(const WaitKeyView& k) const {
        uint64_t h = 0xcbf29ce484222325ull ^ (reinterpret_cast<uintptr_t>(k.object) * 0x9e3779b97f4a7c15ull);
        for (const char c : k.event) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
    size_t operator()(const WaitKey& k) const { return (*this)(WaitKeyView(k)); }
};

struct WaitKeyEqual {
    using is_transparent = void;
    bool operator()(const WaitKeyView& a, const WaitKeyView& b) const {
        return a.object == b.object && a.event == b.event;
    }
};

struct Thread {
    struct EndOn {
        std::weak_ptr<Object> object;
        std::string event;
        uint64_t frame = 0;
    };

    uint64_t id = 0;
    ThreadState state = ThreadState::Ready;
    FrameStack frames;
    std::vector<Value> stack;
    std::vector<Ref> refs;
    int64_t wakeTime = 0;
    uint64_t waitSeq = 0;
    Value result;
    ObjectPtr waitObject;
    std::string waitEvent;
    std::optional<std::string> waitMatch;
    int32_t waitCount = 0;
    std::vector<Value> keptValues;
    std::vector<EndOn> endOns;
    bool running = false;
    int32_t pendingUnwind = -1;
    // Resumes within the drain numbered drainSerial (the runaway bound of one thread).
    uint64_t drainSerial = 0;
    uint32_t drainResumes = 0;
    // The notify that last looked at this thread through the wait index.
    uint64_t notifyMark = 0;
    // Rises with the thread's place in the thread list; breaks ties between equal waitSeqs.
    uint64_t order = 0;
    // The wait index's lists the thread was entered in (some of its entries may be gone) and its
    // entries in the sleeper and frame-end heaps: what goes from the index with the thread.
    std::vector<WaitKey> indexedKeys;
    uint32_t timedEntries = 0;
};

// A thread listed under a wait key; seq is the thread's waitSeq when it began a waittill.
struct WaitEntry {
    Thread* thread = nullptr;
    uint64_t seq = 0;
};

// A thread due at a time (a wait) or queued for the frame's end; stale once the thread's
// waitSeq moved on.
struct TimedEntry {
    int64_t wakeTime = 0;
    uint64_t seq = 0;
    Thread* thread = nullptr;
};

// The threads that wait for an event of an object or end on it, found by object and event
// instead of a scan of every thread, and the threads that sleep or wait for the frame's end.
// Entries may go stale (the thread stopped waiting some other way); they are checked when used
// and dropped then.
struct WaitIndex {
    using Lists = std::unordered_map<WaitKey, std::vector<WaitEntry>, WaitKeyHash, WaitKeyEqual>;
    using Events = std::unordered_map<const Object*, std::vector<std::string>>;

    Lists waits;
    Lists endOns;
    // The events under which an object has lists in waits or endOns.
    Events eventsOf;
    // Nodes of removed lists and event lists, with their storage, kept for new ones: most
    // waits begin and end within a frame.
    std::vector<Lists::node_type> spareLists;
    std::vector<Events::node_type> spareEvents;

    // The list under the key, made when absent.
    std::vector<WaitEntry>& list(Lists& lists, const WaitKeyView& key);
    void drop(Lists& lists, Lists::iterator it);
    // The events listed for the object, made when absent.
    std::vector<std::string>& events(const Object* object);
    void drop(Events::iterator it);
    // Heaps: sleepers by wake time, frame-end waiters by waitSeq and place.
    std::vector<TimedEntry> sleepers;
    std::vector<TimedEntry> frameEnds;
    // Threads set to Done since the last frame's clean-up.
    std::vector<Thread*> ended;
    uint64_t nextOrder = 0;
    // The number of threads the index has seen; another count of threads (threads added by
    // hand or loaded) has it built again.
    size_t threadCount = 0;
    // A build of the index met an ended thread that `ended` does not list.
    bool unlistedDone = false;
    uint64_t notifySerial = 0;
};

// One built-in call as the built-in sees it. The arguments lie on the caller's stack.
struct CallContext {
    VM& vm;
    Thread& thread;
    Value self;
    const Value* args = nullptr;
    uint64_t argc = 0;

    // Argument i, or a shared undefined value past the last one.
    const Value& arg(uint64_t i) const;
};

using Builtin = std::function<Value(CallContext&)>;
using SourceReader = std::function<std::optional<std::string>(const std::string& path)>;

class VM {
public:
    // One loaded script file.
    struct File {
        std::string path;
        std::unordered_map<std::string, int32_t> functions;  // own functions only
        std::vector<std::string> includes;
        std::string animTree;
        bool developer = false;
    };

    // Thread reports.
    struct Waiter {
        ObjectPtr object;
        std::string event;
        std::string where;
    };
    struct FrameInfo {
        std::string file;
        std::string function;
        int32_t line = 0;
        Value self;
        std::vector<std::string> stringLocals;
        std::vector<std::string> strings;
        std::vector<std::string> calledNames;
    };
    struct ThreadInfo {
        uint64_t id = 0;
        ThreadState state = ThreadState::Ready;
        ObjectPtr waitObject;
        std::string waitEvent;
        std::vector<FrameInfo> frames;
    };

    explicit VM(SourceReader reader);
    ~VM();
    VM(const VM&) = delete;
    VM& operator=(const VM&) = delete;

    // Objects, arrays and built-ins. The machine remembers what it makes and empties it when it
    // is destroyed, so that cycles (level.x.back = level) do not outlive it.
    ObjectPtr newObject(const std::string& className);
    ArrayPtr newArray();
    ArrayPtr newArray(const Array& copy);
    void registerBuiltin(const std::string& name, Builtin fn);
    bool hasBuiltin(const std::string& name) const;
    Builtin builtin(const std::string& name) const;
    static bool isDeveloperBuiltin(const std::string& name);

    // Script files and names.
    static std::string normalizePath(const std::string& path);
    void loadFile(const std::string& path);
    std::optional<int32_t> findFunction(const std::string& path, const std::string& name) const;
    int32_t resolve(const std::string& file, const std::string& name, bool& isBuiltin);

    // Interpreter.
    void enterFunction(Thread& thread, int32_t index, std::vector<Value> args, Value self);
    void step(Thread& thread, bool& yield);
    // Steps until the thread yields, ends or has an unwind pending; the same as calling step
    // in a loop and stopping there.
    void execute(Thread& thread, bool& yield);
    void unwind(Thread& thread, size_t depth);
    void fail(Thread& thread, const std::string& message);
    std::string backtrace(const Thread& thread) const;

    // Operators and references.
    Value binary(Op op, const Value& left, const Value& right) const;
    Value readRef(const Thread& thread, size_t i) const;
    void writeRef(Thread& thread, size_t i, Value value);

    // Threads.
    Thread& newThread();
    uint64_t start(const std::string& file, const std::string& function, std::vector<Value> args, Value self);
    uint64_t startFunction(const Value& ref, std::vector<Value> args, Value self);
    void run(Thread& thread);
    static int64_t waitFrames(float seconds);
    void notify(const ObjectPtr& object, const std::string& event, std::vector<Value> args);
    void finishNotifyWait(Thread& thread, const std::vector<Value>& args);
    void finishNotifyWait(Thread& thread, const Value* args, size_t argc);
    void notifyRun(const ObjectPtr& object, const std::string& event);
    void drainReady();
    void runFrame(int64_t time);

    // Freed objects and reports.
    void freeObject(const ObjectPtr& object);
    void processFreedObjects();
    std::vector<Waiter> waiters() const;
    std::vector<ThreadInfo> threadInfos() const;
    std::vector<std::string> describeThreads() const;
    std::vector<std::string> describeThreadsOf(const ObjectPtr& object, bool verbose) const;
    std::string describeThread(uint64_t id) const;
    bool isThreadAlive(uint64_t id) const;
    uint64_t liveThreadCount() const;

    // Saved state.
    void collectState(ObjectTable& table) const;
    void saveState(StateWriter& writer, const ObjectTable& table) const;
    void loadState(StateReader& reader, ObjectTable& table);
    void writeCompileModes(StateWriter& writer) const;
    void readCompileModes(StateReader& reader);
    void writeFunctionName(StateWriter& writer, int32_t index) const;
    int32_t readFunctionName(StateReader& reader);
    ObjectPtr newObjectWithId(const std::string& className, uint64_t id);

    std::function<void(const ObjectPtr&, const std::string&, const std::vector<Value>&)> notifyHook;
    std::function<void(const ObjectPtr&, const std::string&, const Value&)> fieldWriteHook;
    std::function<void(const std::string&)> print;
    ObjectPtr traceObject;
    std::vector<ObjectPtr> freedObjects;
    SourceReader reader;
    std::unordered_map<std::string, File> files;
    std::vector<CompiledFunction> functions;
    std::chrono::steady_clock::time_point runStart;
    uint64_t loopBudget = 0;
    uint64_t loopCount = 0;
    std::unordered_map<std::string, int32_t> builtinIndex;
    std::unordered_map<std::string, int32_t> registrationCounts;
    std::function<bool()> developerScript;
    bool compilingDeveloper = false;
    std::unordered_map<std::string, bool> compileModes;
    std::optional<bool> defaultCompileMode;
    std::vector<Builtin> builtins;
    std::vector<std::string> builtinNames;
    // The index of the machine's own isdefined, or -1 once another function replaced it.
    int32_t isDefinedBuiltin = -1;
    std::deque<std::unique_ptr<Thread>> threads;
    uint64_t nextThreadId = 1;
    uint64_t nextObjectId = 1;
    int64_t now = 0;
    int32_t runDepth = 0;
    uint64_t waitSeqCounter = 0;
    std::deque<Thread*> ready;
    WaitIndex waitIndex;
    bool draining = false;
    ObjectPtr level;
    ObjectPtr game;
    ObjectPtr anim;
    std::vector<std::string> errors;  // oldest first; the newest kMaxScriptErrors are kept

private:
    int32_t resolveUnqualified(const File& file, const std::string& name, bool& isBuiltin) const;
    void compileFile(File& file, const Node& root);
    void registerBasicBuiltins();

    uint64_t startThread(int32_t index, std::vector<Value> args, Value self);
    void stamp(Thread& thread);
    void callInstr(Thread& thread, const Instr& in, bool& yield);
    void returnInstr(Thread& thread, bool& yield);
    // A script call without thread or trace, entered directly; false when it needs callInstr.
    bool plainCall(Thread& thread, Frame& frame, const Instr& in);
    // A built-in call without trace, made directly; false when it needs callInstr.
    bool builtinCall(Thread& thread, Frame& frame, const Instr& in);
    // Assign into an element of an array that only a local holds; false when writeRef must do it.
    bool assignOwnedElement(Thread& thread, Frame& frame);
    // Pops the return value and the frame; true when the thread has ended.
    bool returnFromFrame(Thread& thread, bool& yield);
    void waitInstr(Thread& thread, Op op, int32_t a, bool& yield);
    void eventInstr(Thread& thread, const Instr& in);
    void assignInstr(Thread& thread, const Instr& in);
    void traceLine(const std::string& text);
    std::string frameLocation(const Frame& frame) const;
    void beginDrain();
    void runInDrain(Thread& thread);
    void detachFreed(Thread& thread, const ObjectPtr& object);
    // Sets the thread Done and notes it for removal at the frame's end.
    void endThread(Thread& thread);
    void removeEndedThreads();
    // The wait index: entries added as threads begin to wait, the whole index built again from
    // the threads, and the entries of threads about to be removed dropped.
    void indexWait(Thread& thread);
    void indexEndOn(Thread& thread, const Object* object, const std::string& event);
    void indexEvent(const Object* object, std::string_view event);
    void indexSleep(Thread& thread);
    void indexFrameEnd(Thread& thread);
    // The sleepers due at now, latest waiter first; the frame-end waiter to run next, if any.
    std::vector<Thread*> takeDueSleepers();
    Thread* nextFrameEnd();
    // Threads that wait on or end on the object; a thread may be listed more than once.
    std::vector<Thread*> threadsBoundTo(const Object* object);
    void dropStaleEntries(const Object* object);
    void syncWaitIndex();
    void rebuildWaitIndex();
    // Drops the entries of every removable thread, visiting the whole index.
    void dropFromWaitIndex();
    // Drops the entries of the given removable threads, visiting only the lists they were entered in.
    void dropFromWaitIndex(const std::vector<Thread*>& gone);
    void noteIndexedKey(Thread& thread, const WaitKeyView& key);
    // Forgets the event of the object once neither a wait nor an endon list is under it.
    void forgetEventIfUnlisted(const WaitKey& key);
    void forgetEvent(const WaitKeyView& key);
    void sweepTimedHeap(std::vector<TimedEntry>& heap, bool sleepers);
    // notify without the hook, the arguments lying elsewhere (on the notifying thread's stack).
    void notifyWaiters(const ObjectPtr& object, const std::string& event, const Value* args, size_t argc);
    // The threads woken or ended by a notify on an object, found through the index.
    void notifyListed(const ObjectPtr& object, const std::string& event, const Value* args, size_t argc,
                      std::vector<Thread*>& woken);
    // notify without the index, by a scan of every thread (a notify on a null object).
    void notifyByScan(const ObjectPtr& object, const std::string& event, const Value* args, size_t argc,
                      std::vector<Thread*>& woken);
    void queueWoken(std::vector<Thread*>& woken);
    // Ends or unwinds a thread that ends on the event of the object.
    void endOnThread(Thread& thread, const ObjectPtr& object, const std::string& event, std::vector<Thread*>& woken);

    // Pushes a frame for the function with the arguments and self; the caller sets its bases.
    Frame& pushFrame(Thread& thread, int32_t index, Value* args, size_t argc, Value self);
    static void fillLocals(std::vector<Value>& locals, const CompiledFunction& fn, Value* args, size_t argc);

    // The sequences run in one go, per compiled function: the kind that starts at each
    // instruction, found when the function first runs (again when its code changed).
    struct FusedForm {
        const Instr* code = nullptr;
        const Instr* end = nullptr;  // the code's end, compared instead of its size
        uint64_t size = 0;           // the code's size
        std::vector<uint8_t> kinds;
    };
    const FusedForm& fusedForm(int32_t function, const std::vector<Instr>& code);
    const FusedForm& buildFusedForm(int32_t function, const std::vector<Instr>& code);
    std::vector<FusedForm> fusedForms;
    size_t fusedFormCount = 0;  // fusedForms.size(), kept apart to spare the division

    void track(const ObjectPtr& object);
    void track(const ArrayPtr& array);

    // Removed threads kept for new ones, with the storage of their stacks and frames.
    std::vector<std::unique_ptr<Thread>> spareThreads;
    // The storage of the last notify's list of woken threads, for the next one.
    std::vector<Thread*> wokenSpare;

    std::vector<std::weak_ptr<Object>> madeObjects;
    std::vector<std::weak_ptr<Array>> madeArrays;

    // Numbers the outermost drains, for the threads' resume counts.
    uint64_t drainSerial = 0;
};

// Times one thread may be resumed within one drain (a wait 0 or waittillframeend loop, two
// threads notifying each other); the next resume fails it as a runaway.
constexpr uint32_t kMaxResumesPerDrain = 10000;

// What a thread that runs too long without waiting fails with.
inline constexpr const char* kRunaway = "potential infinite loop in script - killing thread.";

// Frames one thread may hold; deeper script calls fail.
constexpr size_t kMaxFrames = 2048;

// Error records kept for an owner that does not take them.
constexpr size_t kMaxScriptErrors = 256;

// The lowest frame of the thread's endons on the event of the object, if any.
std::optional<uint64_t> endOnFrame(const Thread& thread, const ObjectPtr& object, const std::string& event);
// Whether the thread still stands in the waittill it began with the stamp seq on the event.
bool waitsFor(const Thread& thread, uint64_t seq, const Object* object, std::string_view event);

// The array key of a script value.
ArrayKey toKey(const Value& value);

}  // namespace tlm::script
