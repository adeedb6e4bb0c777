// The index of waiting threads by the object and event they wait for or end on.

#include "script/vm.hpp"

#include <algorithm>

namespace tlm::script {

namespace {

// Lists shorter than this are not swept of stale entries as they grow.
constexpr size_t kSweepFrom = 8;

bool endsOn(const Thread& t, const WaitKey& key) {
    if (t.state == ThreadState::Done) return false;
    return std::any_of(t.endOns.begin(), t.endOns.end(), [&](const Thread::EndOn& e) {
        return e.event == key.event && e.object.lock().get() == key.object;
    });
}

// Before a full list grows, drops the entries that no longer stand for a wait.
template <class Valid> void sweepBeforeGrowth(std::vector<WaitEntry>& list, Valid valid) {
    if (list.size() < kSweepFrom || list.size() != list.capacity()) return;
    std::erase_if(list, [&](const WaitEntry& e) { return !valid(e); });
}

}  // namespace

void VM::indexWait(Thread& thread) {
    if (!thread.waitObject) return;
    WaitKey key{thread.waitObject.get(), thread.waitEvent};
    std::vector<WaitEntry>& list = waitIndex.waits[key];
    sweepBeforeGrowth(list, [&](const WaitEntry& e) { return waitsFor(*e.thread, e.seq, key.object, key.event); });
    list.push_back(WaitEntry{&thread, thread.waitSeq});
}

void VM::indexEndOn(Thread& thread, const Object* object, const std::string& event) {
    if (!object) return;
    WaitKey key{object, event};
    std::vector<WaitEntry>& list = waitIndex.endOns[key];
    if (!list.empty() && list.back().thread == &thread) return;
    if (list.size() >= kSweepFrom && list.size() == list.capacity()) {
        // Also drops the threads listed more than once, keeping their first entry.
        const uint64_t mark = ++waitIndex.notifySerial;
        std::erase_if(list, [&](const WaitEntry& e) {
            if (e.thread->notifyMark == mark || !endsOn(*e.thread, key)) return true;
            e.thread->notifyMark = mark;
            return false;
        });
    }
    list.push_back(WaitEntry{&thread, 0});
}

void VM::syncWaitIndex() {
    if (waitIndex.threadCount != threads.size()) rebuildWaitIndex();
}

void VM::rebuildWaitIndex() {
    waitIndex.waits.clear();
    waitIndex.endOns.clear();
    waitIndex.threadCount = threads.size();
    for (const auto& owned : threads) {
        Thread& t = *owned;
        if (t.state == ThreadState::Done) continue;
        if (t.state == ThreadState::WaitTill) indexWait(t);
        for (const Thread::EndOn& e : t.endOns) indexEndOn(t, e.object.lock().get(), e.event);
    }
}

void VM::dropFromWaitIndex() {
    auto removable = [](const WaitEntry& e) { return e.thread->state == ThreadState::Done && !e.thread->running; };
    for (auto* map : {&waitIndex.waits, &waitIndex.endOns}) {
        for (auto it = map->begin(); it != map->end();) {
            std::erase_if(it->second, removable);
            it = it->second.empty() ? map->erase(it) : std::next(it);
        }
    }
}

}  // namespace tlm::script
