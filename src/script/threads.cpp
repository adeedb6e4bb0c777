// Script threads: starting, running, waits, notifications and the frame step.

#include "script/vm.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>

namespace tlm::script {

namespace {

// Nested run calls, as when a running thread starts another that runs at once, fail beyond this
// depth.
constexpr int32_t kMaxRunDepth = 64;
// Longest wait in frames (about 1,585 years); longer or non-finite waits are cut to it.
constexpr double kMaxWaitFrames = 1e12;

// TLM_NOTIFY_LOG, read once per program run.
const std::optional<std::string>& notifyLog() {
    static const std::optional<std::string> text = [] {
        const char* v = std::getenv("TLM_NOTIFY_LOG");
        return v ? std::optional<std::string>(v) : std::nullopt;
    }();
    return text;
}

bool sameObject(const std::weak_ptr<Object>& weak, const ObjectPtr& object) { return weak.lock() == object; }

// Whether the first argument of a notify, as text, is what a waittillmatch waits for.
bool matches(const std::string& match, const Value* args, size_t argc) {
    // A notify without arguments never matches; strings compare directly, other values through
    // toString.
    if (argc == 0) return false;
    if (const std::string* text = args[0].getIf<std::string>()) return *text == match;
    return args[0].toString() == match;
}

}  // namespace

// Gives the lowest frame index among the thread's endon entries for this object and event, or none
// when it has no such entry.
std::optional<uint64_t> endOnFrame(const Thread& t, const ObjectPtr& object, const std::string& event) {
    std::optional<uint64_t> k;
    for (const Thread::EndOn& e : t.endOns)
        if (e.event == event && sameObject(e.object, object) && (!k || e.frame < *k)) k = e.frame;
    return k;
}

// An index entry counts only while its thread is still in that very wait: seq tells a newer wait
// on the same event from the one the entry was made for.
bool waitsFor(const Thread& t, uint64_t seq, const Object* object, std::string_view event) {
    return t.state == ThreadState::WaitTill && t.waitSeq == seq && t.waitObject.get() == object && t.waitEvent == event;
}

namespace {

}  // namespace

namespace {

// Spare threads kept at most; more are freed.
constexpr size_t kMaxSpareThreads = 1024;

// A thread as new, keeping the storage of its stacks, frames, lists and event name. Every
// field of Thread is set here.
void resetThread(Thread& t) {
    t.id = 0;
    t.state = ThreadState::Ready;
    t.frames.clear();
    t.stack.clear();
    t.refs.clear();
    t.wakeTime = 0;
    t.waitSeq = 0;
    t.result = Value();
    t.waitObject.reset();
    t.waitEvent.clear();
    t.waitMatch.reset();
    t.waitCount = 0;
    t.keptValues.clear();
    t.endOns.clear();
    t.running = false;
    t.pendingUnwind = -1;
    t.drainSerial = 0;
    t.drainResumes = 0;
    t.notifyMark = 0;
    t.order = 0;
    t.indexedKeys.clear();
    t.timedEntries = 0;
}

// Keeps a removed thread for a new one, or frees it; leaves the slot empty.
void retire(std::unique_ptr<Thread>& t, std::vector<std::unique_ptr<Thread>>& spares) {
    if (spares.size() < kMaxSpareThreads) {
        resetThread(*t);
        spares.push_back(std::move(t));
    } else {
        t.reset();
    }
}

// Threads removed one by one at most; more are removed in one pass over the list.
constexpr size_t kFewRemoved = 16;

// The places of a few threads, given in list order, in a list that rises in order; empty when
// there are many or one is not where its order puts it.
std::vector<size_t> placesOf(const std::deque<std::unique_ptr<Thread>>& threads, const std::vector<Thread*>& few) {
    // Relies on threads rising in order, which newThread keeps by giving each new thread the next
    // order at the back; each lookup is a binary search.
    std::vector<size_t> at;
    if (few.size() > kFewRemoved) return at;
    for (const Thread* t : few) {
        auto it = std::lower_bound(threads.begin(), threads.end(), t->order,
                                   [](const std::unique_ptr<Thread>& p, uint64_t order) { return p->order < order; });
        // A thread not found where its order points makes the caller fall back to a full pass.
        if (it == threads.end() || it->get() != t) return {};
        at.push_back(static_cast<size_t>(it - threads.begin()));
    }
    return at;
}

}  // namespace

// Reuses a spare when there is one; threadCount counts only threads made here, so
// removeEndedThreads can tell when threads were added another way.
Thread& VM::newThread() {
    std::unique_ptr<Thread> t;
    if (spareThreads.empty()) {
        t = std::make_unique<Thread>();
    } else {
        t = std::move(spareThreads.back());
        spareThreads.pop_back();
    }
    t->id = nextThreadId++;
    t->order = waitIndex.nextOrder++;
    threads.push_back(std::move(t));
    ++waitIndex.threadCount;
    return *threads.back();
}

uint64_t VM::start(const std::string& file, const std::string& function, std::vector<Value> args, Value self) {
    loadFile(file);
    std::optional<int32_t> index = findFunction(file, function);
    if (!index) throw std::runtime_error("no function " + function + " in " + file);
    return startThread(*index, std::move(args), std::move(self));
}

uint64_t VM::startFunction(const Value& ref, std::vector<Value> args, Value self) {
    auto* f = ref.getIf<FunctionRef>();
    if (!f || f->index < 0 || static_cast<size_t>(f->index) >= functions.size())
        throw std::runtime_error("bad function reference");
    return startThread(f->index, std::move(args), std::move(self));
}

// The thread runs at once until it first yields; its id is returned even if it has already
// finished.
uint64_t VM::startThread(int32_t index, std::vector<Value> args, Value self) {
    Thread& t = newThread();
    try {
        enterFunction(t, index, std::move(args), std::move(self));
    } catch (...) {
        endThread(t);  // never ran; removed at the end of the frame
        throw;
    }
    run(t);
    return t.id;
}

void VM::run(Thread& thread) {
    if (thread.state == ThreadState::Done) return;
    thread.state = ThreadState::Ready;
    const int32_t depth = runDepth++;
    if (depth >= kMaxRunDepth) {
        // Undoes the increment, since this early return skips the decrement at the end.
        runDepth = depth;
        fail(thread, "script call depth exceeded");
        return;
    }
    bool yield = false;
    const bool wasRunning = thread.running;
    thread.running = true;
    // Only the outermost run of a thread restarts the loop guard; a nested run of the same thread
    // shares its count and start time.
    if (!wasRunning) {
        // With a budget the loop guard counts jumps and never reads the clock.
        if (loopBudget == 0) runStart = std::chrono::steady_clock::now();
        loopCount = 0;
    }
    while (thread.state != ThreadState::Done) {
        try {
            execute(thread, yield);
        } catch (const std::exception& e) {
            // An exception is handed to fail for this thread rather than leaving run.
            fail(thread, e.what());
        }
        // An endon hit while this thread was running is applied here, after execute returns:
        // target 0 or one past the frames ends the thread, otherwise it unwinds to that frame and
        // keeps running.
        const int32_t target = thread.pendingUnwind;
        thread.pendingUnwind = -1;
        if (target >= 0 && thread.state != ThreadState::Done) {
            if (target == 0 || static_cast<size_t>(target) >= thread.frames.size())
                endThread(thread);
            else
                unwind(thread, static_cast<size_t>(target));
            yield = false;
            continue;
        }
        if (yield) break;
    }
    thread.running = wasRunning;
    --runDepth;
}

int64_t VM::waitFrames(float seconds) {
    // Twenty frames per second, never fewer than 1, so zero or negative waits last one frame.
    const float scaled = seconds * 20.0f;
    // The tiny addition makes exact halves round up instead of to even: 0.125 s is 2.5 frames and
    // waits 3.
    double f = static_cast<double>(scaled) + 0x1p-30;
    if (!(f < kMaxWaitFrames)) f = kMaxWaitFrames;
    f = std::nearbyint(f);
    return f > 1.0 ? static_cast<int64_t>(f) : 1;
}

void VM::notify(const ObjectPtr& object, const std::string& event, std::vector<Value> args) {
    if (notifyHook) notifyHook(object, event, args);
    notifyWaiters(object, event, args.data(), args.size());
}

void VM::notifyWaiters(const ObjectPtr& object, const std::string& event, const Value* args, size_t argc) {
    const auto& log = notifyLog();
    // Only notifies on level objects are logged unless the variable is all.
    if (log && object && (object->className == "level" || *log == "all")) {
        std::string text = "[notify " + std::to_string(now) + "ms] " + object->className + "#" +
                           std::to_string(object->id) + " " + event;
        if (argc > 0 && args[0].kind() == ValueKind::String) text += " \"" + args[0].asString() + "\"";
        print(text);
    }

    // The storage of the last list; a notify made within this one would start a list of its own.
    std::vector<Thread*> woken;
    woken.swap(wokenSpare);
    syncWaitIndex();
    // With no object every thread is scanned; otherwise the wait index is looked up by object and
    // event.
    if (!object) {
        notifyByScan(object, event, args, argc, woken);
    } else {
        notifyListed(object, event, args, argc, woken);
    }
    queueWoken(woken);
    woken.clear();
    wokenSpare.swap(woken);
}

void VM::notifyListed(const ObjectPtr& object, const std::string& event, const Value* args, size_t argc,
                      std::vector<Thread*>& woken) {
    const WaitKeyView key{object.get(), event};
    bool emptied = false;
    bool listed = false;
    // Endons are handled before waits, so a thread ended here no longer passes waitsFor below.
    if (auto it = waitIndex.endOns.empty() ? waitIndex.endOns.end() : waitIndex.endOns.find(key);
        it != waitIndex.endOns.end()) {
        // A fresh serial marks threads already handled, so a thread listed twice under this key is
        // ended or unwound once.
        const uint64_t mark = ++waitIndex.notifySerial;
        std::vector<WaitEntry>& list = it->second;
        size_t kept = 0;
        for (const WaitEntry& entry : list) {
            Thread& t = *entry.thread;
            if (t.notifyMark == mark) continue;  // listed twice
            t.notifyMark = mark;
            if (t.state == ThreadState::Done) continue;
            endOnThread(t, object, event, woken);
            // An entry stays only while its thread lives and still has an endon for this key, as
            // when the unwind is pending on a running thread.
            if (t.state != ThreadState::Done && endOnFrame(t, object, event)) list[kept++] = entry;
        }
        list.resize(kept);
        if (list.empty()) {
            waitIndex.drop(waitIndex.endOns, it);
            emptied = true;
        } else {
            listed = true;
        }
    }
    if (auto it = waitIndex.waits.find(key); it != waitIndex.waits.end()) {
        std::vector<WaitEntry>& list = it->second;
        size_t kept = 0;
        for (const WaitEntry& entry : list) {
            Thread& t = *entry.thread;
            if (!waitsFor(t, entry.seq, object.get(), event)) continue;
            // A waittillmatch whose text differs keeps waiting and keeps its entry; stale entries
            // are dropped.
            if (t.waitMatch && !matches(*t.waitMatch, args, argc)) {
                list[kept++] = entry;
                continue;
            }
            finishNotifyWait(t, args, argc);
            woken.push_back(&t);
        }
        list.resize(kept);
        if (list.empty()) {
            waitIndex.drop(waitIndex.waits, it);
            emptied = true;
        } else {
            listed = true;
        }
    }
    // The event is forgotten only when a list emptied and none is left under the key.
    if (emptied && !listed) forgetEvent(key);
}

void VM::notifyByScan(const ObjectPtr& object, const std::string& event, const Value* args, size_t argc,
                      std::vector<Thread*>& woken) {
    // Threads appended during the passes are not visited.
    const size_t count = threads.size();
    for (size_t i = 0; i < count; ++i) {
        Thread& t = *threads[i];
        if (t.state == ThreadState::Done || t.endOns.empty()) continue;
        endOnThread(t, object, event, woken);
    }
    for (size_t i = 0; i < count; ++i) {
        Thread& t = *threads[i];
        if (t.state != ThreadState::WaitTill || t.waitObject != object || t.waitEvent != event) continue;
        if (t.waitMatch && !matches(*t.waitMatch, args, argc)) continue;
        finishNotifyWait(t, args, argc);
        woken.push_back(&t);
    }
}

void VM::endOnThread(Thread& t, const ObjectPtr& object, const std::string& event, std::vector<Thread*>& woken) {
    const std::optional<uint64_t> k = endOnFrame(t, object, event);
    if (!k) return;
    // Frame 0 or a frame past the stack ends the thread; a running thread keeps the smallest
    // pending target, applied when execute returns; any other thread unwinds now and is queued to
    // run.
    if (*k == 0 || *k >= t.frames.size()) {
        endThread(t);
    } else if (t.running) {
        const auto target = static_cast<int32_t>(*k);
        if (t.pendingUnwind < 0 || t.pendingUnwind > target) t.pendingUnwind = target;
    } else {
        unwind(t, static_cast<size_t>(*k));
        woken.push_back(&t);
    }
}

// Woken threads run in the order they began to wait; threads stamped alike (restored from an
// old saved state) keep their order in the thread list.
void VM::queueWoken(std::vector<Thread*>& woken) {
    if (woken.size() > 1)
        std::sort(woken.begin(), woken.end(), [](const Thread* a, const Thread* b) {
            return a->waitSeq != b->waitSeq ? a->waitSeq < b->waitSeq : a->order < b->order;
        });
    for (Thread* t : woken) {
        // stamp comes after sorting, which reads the waitSeq each thread had while waiting.
        stamp(*t);
        ready.push_front(t);
    }
}

void VM::finishNotifyWait(Thread& thread, const std::vector<Value>& args) {
    finishNotifyWait(thread, args.data(), args.size());
}

void VM::finishNotifyWait(Thread& thread, const Value* args, size_t argc) {
    // Pushes exactly waitCount values: with waitCount 2 and one argument, the argument then an
    // empty Value; extra arguments are dropped.
    for (int32_t i = 0; i < thread.waitCount; ++i)
        thread.stack.push_back(static_cast<size_t>(i) < argc ? args[static_cast<size_t>(i)] : Value());
    thread.waitObject.reset();
    thread.waitMatch.reset();
    thread.state = ThreadState::Ready;
}

void VM::runInDrain(Thread& thread) {
    // The resume count restarts with each drain; past kMaxResumesPerDrain in one drain the thread
    // fails with kRunaway.
    if (thread.drainSerial != drainSerial) {
        thread.drainSerial = drainSerial;
        thread.drainResumes = 0;
    }
    if (++thread.drainResumes > kMaxResumesPerDrain) {
        fail(thread, kRunaway);
        return;
    }
    run(thread);
}

void VM::notifyRun(const ObjectPtr& object, const std::string& event) {
    std::deque<Thread*> aside;
    // The queued threads are set aside, so only threads woken by this notify run now; the
    // set-aside queue is put back afterwards.
    aside.swap(ready);
    notify(object, event, {});
    const bool wasDraining = draining;
    // Inside a drain the serial is kept, so resumes here count toward that drain's limit.
    if (!wasDraining) beginDrain();
    draining = true;
    while (!ready.empty()) {
        Thread* t = ready.front();
        ready.pop_front();
        if (t->state != ThreadState::Ready || t->running) continue;
        runInDrain(*t);
    }
    draining = wasDraining;
    ready.swap(aside);
}

void VM::beginDrain() { ++drainSerial; }

void VM::drainReady() {
    // A drain requested while one is under way returns at once.
    if (draining) return;
    draining = true;
    beginDrain();
    const std::vector<Thread*> due = takeDueSleepers();
    size_t next = 0;
    for (;;) {
        while (next < due.size() && (due[next]->state != ThreadState::Wait || due[next]->wakeTime > now)) ++next;
        Thread* candidate = nullptr;
        while (!ready.empty()) {
            Thread* t = ready.front();
            if (t->state == ThreadState::Ready && !t->running) {
                candidate = t;
                break;
            }
            ready.pop_front();
        }
        // A ready thread goes first only when no due sleeper remains or its waitSeq is greater
        // than the next sleeper's; on a tie the sleeper runs.
        if (candidate && (next >= due.size() || candidate->waitSeq > due[next]->waitSeq)) {
            ready.pop_front();
            runInDrain(*candidate);
            continue;
        }
        if (next < due.size()) {
            runInDrain(*due[next++]);
            continue;
        }
        // Once both are exhausted, threads from nextFrameEnd run one by one until it gives none;
        // any thread they ready is picked up on the next turn.
        Thread* frameEnd = nextFrameEnd();
        if (!frameEnd) break;
        runInDrain(*frameEnd);
    }
    draining = false;
}

void VM::runFrame(int64_t time) {
    now = time;
    drainReady();
    processFreedObjects();
    // Ended threads are removed last, after freed objects are processed, so pointers to them stay
    // valid through the drain.
    removeEndedThreads();
}

void VM::endThread(Thread& thread) {
    // Only marks and lists the thread; it leaves threads in removeEndedThreads, so pointers held
    // in queues and woken lists stay valid meanwhile.
    thread.state = ThreadState::Done;
    waitIndex.ended.push_back(&thread);
}

void VM::removeEndedThreads() {
    // A thread still on the call stack (runFrame called from a built-in) is kept until it returns.
    auto removable = [](const Thread* t) { return t->state == ThreadState::Done && !t->running; };
    std::erase_if(ready, removable);
    // Threads the machine ended are listed; threads added by other hands are looked at whole.
    std::vector<Thread*>& ended = waitIndex.ended;
    // A few threads leave the index through their own lists; many through one pass over it.
    const bool listed = waitIndex.threadCount == threads.size() && !waitIndex.unlistedDone;
    const bool any = waitIndex.threadCount == threads.size()
                         ? std::any_of(ended.begin(), ended.end(), removable)
                         : std::any_of(threads.begin(), threads.end(), [&](const auto& t) { return removable(t.get()); });
    if (!any) return;
    std::vector<Thread*> gone;
    for (Thread* t : ended)
        if (removable(t)) gone.push_back(t);
    std::erase_if(ended, removable);
    size_t removed = 0;
    if (listed && gone.size() <= kFewRemoved) {
        std::sort(gone.begin(), gone.end(), [](const Thread* a, const Thread* b) { return a->order < b->order; });
        // A thread ended twice appears twice in ended; duplicates are removed.
        gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
        dropFromWaitIndex(gone);
        const std::vector<size_t> at = placesOf(threads, gone);
        // Erasing from the back keeps the earlier places valid.
        for (auto i = at.rbegin(); i != at.rend(); ++i) {
            retire(threads[*i], spareThreads);
            threads.erase(threads.begin() + static_cast<std::ptrdiff_t>(*i));
        }
        removed = at.size();
    } else {
        dropFromWaitIndex();
        waitIndex.unlistedDone = false;
    }
    // When places were not found, or nothing was removed, the whole list is scanned; slots emptied
    // by retire are then erased.
    if (removed != gone.size() || removed == 0) {
        // Not found by order: the whole list is looked at.
        for (std::unique_ptr<Thread>& t : threads) {
            if (!t || !removable(t.get())) continue;
            ++removed;
            retire(t, spareThreads);
        }
        std::erase_if(threads, [](const std::unique_ptr<Thread>& t) { return !t; });
    }
    // min keeps the count from wrapping below zero when removals include threads newThread did not
    // count.
    waitIndex.threadCount -= std::min(removed, waitIndex.threadCount);
}

}  // namespace tlm::script
