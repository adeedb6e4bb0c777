// The index of waiting threads by the object and event they wait for or end on.

#include "script/vm.hpp"

#include <algorithm>

namespace tlm::script {

namespace {

// Lists shorter than this are not swept of stale entries as they grow.
constexpr size_t kSweepFrom = 8;

// A done thread ends on nothing. Otherwise the key matches when one of the thread's end-on pairs
// names the same event and its object is still alive and is the key's object; an expired weak
// reference locks to null and does not match.
bool endsOn(const Thread& t, const WaitKeyView& key) {
    if (t.state == ThreadState::Done) return false;
    return std::any_of(t.endOns.begin(), t.endOns.end(), [&](const Thread::EndOn& e) {
        return e.event == key.event && e.object.lock().get() == key.object;
    });
}

// Heap orders: the top is the earliest sleeper, or the frame-end waiter that began first.
bool laterWake(const TimedEntry& a, const TimedEntry& b) { return a.wakeTime > b.wakeTime; }
// Both comparators invert the order, so the standard max-heap keeps the smallest at its front: the
// earliest wake time for sleepers, and for frame-end waiters the lower wait sequence, then the
// lower thread order. For example, (seq 3, order 9) comes before (seq 5, order 1).
bool laterFrameEnd(const TimedEntry& a, const TimedEntry& b) {
    return a.seq != b.seq ? a.seq > b.seq : a.thread->order > b.thread->order;
}

// An entry goes stale once its thread leaves this sleep or sleeps again, because a new sleep
// changes waitSeq or wakeTime; only the entry pushed for the current sleep passes.
bool sleeps(const TimedEntry& e) {
    return e.thread->state == ThreadState::Wait && e.thread->waitSeq == e.seq && e.thread->wakeTime == e.wakeTime;
}
// Frame-end entries carry no time, so the wait sequence alone tells the current wait from an older
// one.
bool waitsForFrameEnd(const TimedEntry& e) {
    return e.thread->state == ThreadState::FrameEnd && e.thread->waitSeq == e.seq;
}

// Before a full list grows, drops the entries that no longer stand for a wait.
template <class Valid> void sweepBeforeGrowth(std::vector<WaitEntry>& list, Valid valid) {
    // A full vector would reallocate on its next push_back, so sweeping only then runs the scan
    // about once per doubling of capacity. Lists under kSweepFrom entries are never swept here.
    if (list.size() < kSweepFrom || list.size() != list.capacity()) return;
    std::erase_if(list, [&](const WaitEntry& e) { return !valid(e); });
}

// Spare nodes kept at most, of each kind.
constexpr size_t kSpareNodes = 1024;

// These overloads let entryFor rewrite the key of a reused node for both kinds of map: the events
// map keyed by object pointer, and the wait lists keyed by object and event.
void setKey(const Object*& to, const Object* from) { to = from; }
void setKey(WaitKey& to, const WaitKeyView& from) {
    to.object = from.object;
    if (to.event != from.event) to.event.assign(from.event);  // a spare node often held the same name
}
// These build owned keys for try_emplace when there is no spare node; the view's event is copied
// into a string.
WaitKey keyOf(const WaitKeyView& key) { return WaitKey{key.object, std::string(key.event)}; }
const Object* keyOf(const Object* key) { return key; }

// The entry under the key, made from a spare node when there is one.
template <class Map, class Key>
typename Map::mapped_type& entryFor(Map& map, std::vector<typename Map::node_type>& spare, const Key& key) {
    // An existing entry is returned as it is, with its contents.
    if (auto it = map.find(key); it != map.end()) return it->second;
    if (spare.empty()) return map.try_emplace(keyOf(key)).first->second;
    // The value of a reused node was cleared by dropEntry, so the new entry starts empty but keeps
    // its allocated storage.
    typename Map::node_type node = std::move(spare.back());
    spare.pop_back();
    setKey(node.key(), key);
    // The find above showed the key is absent, so the insert takes the node and position points at
    // the new element.
    return map.insert(std::move(node)).position->second;
}

// Removes the entry, keeping its node and the storage of its list for a new entry.
template <class Map>
void dropEntry(Map& map, std::vector<typename Map::node_type>& spare, typename Map::iterator it) {
    // Extraction detaches the node without freeing it. When the pool already holds kSpareNodes,
    // the node is destroyed at the end of the function.
    typename Map::node_type node = map.extract(it);
    if (spare.size() >= kSpareNodes) return;
    // clear keeps the capacity, and that is the storage a later entry reuses.
    node.mapped().clear();
    spare.push_back(std::move(node));
}

}  // namespace

// The waits and endOns maps share one spare pool, because both have the Lists type.
std::vector<WaitEntry>& WaitIndex::list(Lists& lists, const WaitKeyView& key) { return entryFor(lists, spareLists, key); }

void WaitIndex::drop(Lists& lists, Lists::iterator it) { dropEntry(lists, spareLists, it); }

std::vector<std::string>& WaitIndex::events(const Object* object) { return entryFor(eventsOf, spareEvents, object); }

void WaitIndex::drop(Events::iterator it) { dropEntry(eventsOf, spareEvents, it); }

void VM::indexWait(Thread& thread) {
    // Only a thread with a wait object is indexed here. Its entry goes under the pair of that
    // object and its wait event.
    if (!thread.waitObject) return;
    const WaitKeyView key{thread.waitObject.get(), thread.waitEvent};
    std::vector<WaitEntry>& list = waitIndex.list(waitIndex.waits, key);
    // When the list is empty, its event is recorded under the object so that threadsBoundTo and
    // dropStaleEntries can reach the list. indexEvent adds no second copy of a name that is
    // already there.
    if (list.empty()) indexEvent(key.object, key.event);
    // An entry is stale when its thread, checked by waitsFor with the sequence stored in the
    // entry, no longer waits on this object and event.
    sweepBeforeGrowth(list, [&](const WaitEntry& e) { return waitsFor(*e.thread, e.seq, key.object, key.event); });
    // The stored waitSeq ties the entry to this particular wait, for the waitsFor checks that
    // later sweeps make.
    list.push_back(WaitEntry{&thread, thread.waitSeq});
    // The key is noted on the thread so that dropFromWaitIndex for given threads can find this
    // list without scanning the map.
    noteIndexedKey(thread, key);
}

void VM::indexEndOn(Thread& thread, const Object* object, const std::string& event) {
    // A null object, such as an end-on target that has expired, gets no entry.
    if (!object) return;
    const WaitKeyView key{object, event};
    std::vector<WaitEntry>& list = waitIndex.list(waitIndex.endOns, key);
    if (list.empty()) indexEvent(object, event);
    // A thread added twice in a row to the same list is kept once. A repeat further back in the
    // list is removed only by the sweep below.
    if (!list.empty() && list.back().thread == &thread) return;
    if (list.size() >= kSweepFrom && list.size() == list.capacity()) {
        // Also drops the threads listed more than once, keeping their first entry.
        const uint64_t mark = ++waitIndex.notifySerial;
        // A fresh serial makes every thread's notifyMark old. The first entry of each thread marks
        // that thread, and any later entry of the same thread matches the mark and is erased.
        // Threads that no longer end on the key are erased without being marked.
        std::erase_if(list, [&](const WaitEntry& e) {
            if (e.thread->notifyMark == mark || !endsOn(*e.thread, key)) return true;
            e.thread->notifyMark = mark;
            return false;
        });
    }
    // End-on entries are checked with endsOn rather than by a sequence, so their seq is 0.
    list.push_back(WaitEntry{&thread, 0});
    noteIndexedKey(thread, key);
}

// indexedKeys holds each key at most once, as the check below keeps it.
void VM::noteIndexedKey(Thread& thread, const WaitKeyView& key) {
    std::vector<WaitKey>& keys = thread.indexedKeys;
    auto same = [&](const WaitKey& k) { return k.object == key.object && k.event == key.event; };
    if (std::any_of(keys.begin(), keys.end(), same)) return;
    // This is the same once-per-doubling sweep as for the wait lists, starting at kSweepFrom keys.
    if (keys.size() >= kSweepFrom && keys.size() == keys.capacity()) {
        // Before the list grows, forgets the lists that no longer hold the thread.
        auto holds = [&](const auto& map, const WaitKey& k) {
            // A key is kept when either map still has a list under it that holds any entry for
            // this thread, stale or not.
            auto it = map.find(k);
            return it != map.end() && std::any_of(it->second.begin(), it->second.end(),
                                                  [&](const WaitEntry& e) { return e.thread == &thread; });
        };
        std::erase_if(keys, [&](const WaitKey& k) { return !holds(waitIndex.waits, k) && !holds(waitIndex.endOns, k); });
    }
    // The new key is built in place, and the view's event is copied into its string.
    WaitKey& added = keys.emplace_back();
    added.object = key.object;
    added.event.assign(key.event);
}

void VM::forgetEventIfUnlisted(const WaitKey& key) {
    // The event name stays under the object while either map still has a list for the pair.
    if (!waitIndex.waits.count(key) && !waitIndex.endOns.count(key)) forgetEvent(key);
}

void VM::forgetEvent(const WaitKeyView& key) {
    auto it = waitIndex.eventsOf.find(key.object);
    if (it == waitIndex.eventsOf.end()) return;
    std::vector<std::string>& events = it->second;
    // Listed once at most (indexEvent adds no copy).
    auto event = std::find(events.begin(), events.end(), key.event);
    if (event == events.end()) return;
    // Removing the object's last event removes its whole entry, and the node goes to the spare
    // pool.
    if (events.size() == 1) {
        waitIndex.drop(it);
        return;
    }
    events.erase(event);
}

void VM::indexEvent(const Object* object, std::string_view event) {
    // waitedOn marks the object as indexed, so threadsBoundTo and dropStaleEntries return at once
    // for objects that were never waited on. No code in this file clears it.
    object->waitedOn = true;
    std::vector<std::string>& events = waitIndex.events(object);
    if (std::find(events.begin(), events.end(), event) == events.end()) events.emplace_back(event);
}

void VM::indexSleep(Thread& thread) {
    std::vector<TimedEntry>& heap = waitIndex.sleepers;
    // Swept before it grows, unless threads removed by other hands left the index to be built again.
    if (heap.size() >= kSweepFrom && heap.size() == heap.capacity() && waitIndex.threadCount == threads.size())
        sweepTimedHeap(heap, true);
    // The entry copies wakeTime and waitSeq so that sleeps can later tell it apart from a newer
    // sleep of the same thread.
    heap.push_back(TimedEntry{thread.wakeTime, thread.waitSeq, &thread});
    std::push_heap(heap.begin(), heap.end(), laterWake);
    // timedEntries counts this thread's entries across both heaps. dropFromWaitIndex for given
    // threads sweeps the heaps only when one of these counts is above zero.
    ++thread.timedEntries;
}

void VM::indexFrameEnd(Thread& thread) {
    std::vector<TimedEntry>& heap = waitIndex.frameEnds;
    // Swept before it grows, unless threads removed by other hands left the index to be built again.
    if (heap.size() >= kSweepFrom && heap.size() == heap.capacity() && waitIndex.threadCount == threads.size())
        sweepTimedHeap(heap, false);
    // Frame-end entries are ordered by sequence and thread order, so wakeTime is left at 0.
    heap.push_back(TimedEntry{0, thread.waitSeq, &thread});
    std::push_heap(heap.begin(), heap.end(), laterFrameEnd);
    ++thread.timedEntries;
}

// Drops the entries that no longer stand for a wait.
void VM::sweepTimedHeap(std::vector<TimedEntry>& heap, bool sleepers) {
    const size_t before = heap.size();
    std::erase_if(heap, [&](const TimedEntry& e) {
        if (sleepers ? sleeps(e) : waitsForFrameEnd(e)) return false;
        // Each removed entry lowers its thread's count, which keeps timedEntries equal to the
        // thread's entries left in the heaps.
        --e.thread->timedEntries;
        return true;
    });
    // erase_if keeps the relative order of the elements but not the heap property, so the heap is
    // rebuilt. This happens only when something was removed, since an untouched vector is still a
    // valid heap.
    if (heap.size() != before) std::make_heap(heap.begin(), heap.end(), sleepers ? laterWake : laterFrameEnd);
}

std::vector<Thread*> VM::takeDueSleepers() {
    // The index is first made to match the thread list, before any entry is read.
    syncWaitIndex();
    std::vector<TimedEntry>& heap = waitIndex.sleepers;
    std::vector<Thread*> due;
    // Every entry that is due by now is popped, stale ones included, so afterwards the front of
    // the heap is the first entry not yet due.
    while (!heap.empty() && heap.front().wakeTime <= now) {
        std::pop_heap(heap.begin(), heap.end(), laterWake);
        --heap.back().thread->timedEntries;
        if (sleeps(heap.back())) due.push_back(heap.back().thread);
        heap.pop_back();
    }
    // The latest wait sequence comes first, then the lower thread order; for example, seqs 7 and 4
    // put the seq-7 thread first. Two entries of one thread share both keys, so they land side by
    // side for unique.
    std::sort(due.begin(), due.end(), [](const Thread* a, const Thread* b) {
        return a->waitSeq != b->waitSeq ? a->waitSeq > b->waitSeq : a->order < b->order;
    });
    // A thread listed twice (its wait indexed again by a rebuild) runs once.
    due.erase(std::unique(due.begin(), due.end()), due.end());
    return due;
}

Thread* VM::nextFrameEnd() {
    syncWaitIndex();
    std::vector<TimedEntry>& heap = waitIndex.frameEnds;
    std::vector<TimedEntry> busy;  // running threads wait for their turn
    Thread* next = nullptr;
    // Stale entries are discarded for good. Valid entries of running threads are held aside until
    // a waiter that is not running is found or the heap runs out, in which case null is returned.
    while (!heap.empty() && !next) {
        std::pop_heap(heap.begin(), heap.end(), laterFrameEnd);
        const TimedEntry e = heap.back();
        heap.pop_back();
        --e.thread->timedEntries;
        if (!waitsForFrameEnd(e)) continue;
        if (e.thread->running)
            busy.push_back(e);
        else
            next = e.thread;
    }
    // The held entries go back with their counts restored, so they keep their place for a later
    // call.
    for (const TimedEntry& e : busy) {
        heap.push_back(e);
        std::push_heap(heap.begin(), heap.end(), laterFrameEnd);
        ++e.thread->timedEntries;
    }
    return next;
}

std::vector<Thread*> VM::threadsBoundTo(const Object* object) {
    syncWaitIndex();
    std::vector<Thread*> bound;
    // The flag check and the lookup both mean that no event of this object is indexed.
    if (!object->waitedOn) return bound;
    auto it = waitIndex.eventsOf.find(object);
    if (it == waitIndex.eventsOf.end()) return bound;
    // Entries are taken as stored, without checking the threads' current state. A thread in both
    // the end-on list and the wait list of one pair appears twice, with end-on lists first.
    for (const std::string& event : it->second) {
        const WaitKey key{object, event};
        for (auto* map : {&waitIndex.endOns, &waitIndex.waits})
            if (auto list = map->find(key); list != map->end())
                for (const WaitEntry& e : list->second) bound.push_back(e.thread);
    }
    return bound;
}

void VM::dropStaleEntries(const Object* object) {
    if (!object->waitedOn) return;
    auto it = waitIndex.eventsOf.find(object);
    if (it == waitIndex.eventsOf.end()) return;
    std::vector<std::string>& events = it->second;
    // An event is kept only while one of its two lists still holds a valid entry after cleaning.
    // Emptied lists go back to the spare pool.
    std::erase_if(events, [&](const std::string& event) {
        const WaitKey key{object, event};
        bool listed = false;
        if (auto list = waitIndex.endOns.find(key); list != waitIndex.endOns.end()) {
            std::erase_if(list->second, [&](const WaitEntry& e) { return !endsOn(*e.thread, key); });
            if (list->second.empty()) waitIndex.drop(waitIndex.endOns, list);
            else listed = true;
        }
        if (auto list = waitIndex.waits.find(key); list != waitIndex.waits.end()) {
            std::erase_if(list->second, [&](const WaitEntry& e) { return !waitsFor(*e.thread, e.seq, object, event); });
            if (list->second.empty()) waitIndex.drop(waitIndex.waits, list);
            else listed = true;
        }
        return !listed;
    });
    // An object left with no events loses its entry, but waitedOn stays set.
    if (events.empty()) waitIndex.drop(it);
}

void VM::syncWaitIndex() {
    if (waitIndex.threadCount != threads.size()) rebuildWaitIndex();
}

void VM::rebuildWaitIndex() {
    // clear destroys the nodes rather than passing them to the spare pools.
    waitIndex.waits.clear();
    waitIndex.endOns.clear();
    waitIndex.eventsOf.clear();
    waitIndex.sleepers.clear();
    waitIndex.frameEnds.clear();
    waitIndex.threadCount = threads.size();
    // Orders are given afresh by position in threads, so frame-end ties and the order of due
    // sleepers follow that position.
    waitIndex.nextOrder = 0;
    waitIndex.unlistedDone = false;
    for (const auto& owned : threads) {
        Thread& t = *owned;
        t.order = waitIndex.nextOrder++;
        // The per-thread bookkeeping restarts from zero, because every entry it counted was just
        // cleared.
        t.indexedKeys.clear();
        t.timedEntries = 0;
        if (t.state == ThreadState::Done) {
            const auto& ended = waitIndex.ended;
            // unlistedDone records whether some done thread is absent from waitIndex.ended.
            if (std::find(ended.begin(), ended.end(), &t) == ended.end()) waitIndex.unlistedDone = true;
            continue;
        }
        // Each thread is indexed according to its state, and its end-on pairs are indexed whatever
        // that state is. End-on objects that have expired lock to null and are skipped.
        if (t.state == ThreadState::WaitTill) indexWait(t);
        if (t.state == ThreadState::Wait) indexSleep(t);
        if (t.state == ThreadState::FrameEnd) indexFrameEnd(t);
        for (const Thread::EndOn& e : t.endOns) indexEndOn(t, e.object.lock().get(), e.event);
    }
}

void VM::dropFromWaitIndex() {
    // A thread counts as removed once it is done and no longer running. Every list is scanned, not
    // only those noted on threads.
    auto gone = [](const Thread* t) { return t->state == ThreadState::Done && !t->running; };
    auto removable = [&](const WaitEntry& e) { return gone(e.thread); };
    for (auto* map : {&waitIndex.waits, &waitIndex.endOns}) {
        for (auto it = map->begin(); it != map->end();) {
            std::erase_if(it->second, removable);
            // Lists emptied here are erased outright, without going to the spare pool.
            it = it->second.empty() ? map->erase(it) : std::next(it);
        }
    }
    for (auto it = waitIndex.eventsOf.begin(); it != waitIndex.eventsOf.end();) {
        std::erase_if(it->second, [&](const std::string& event) {
            const WaitKey key{it->first, event};
            // An event stays under its object only while one of the two maps has a list for the
            // pair.
            return !waitIndex.waits.count(key) && !waitIndex.endOns.count(key);
        });
        it = it->second.empty() ? waitIndex.eventsOf.erase(it) : std::next(it);
    }
    // Heap entries of removed threads go; so do the stale ones.
    sweepTimedHeap(waitIndex.sleepers, true);
    sweepTimedHeap(waitIndex.frameEnds, false);
}

void VM::dropFromWaitIndex(const std::vector<Thread*>& gone) {
    // This test drops every done, non-running thread from a visited list, not only the threads in
    // gone.
    auto removable = [](const WaitEntry& e) { return e.thread->state == ThreadState::Done && !e.thread->running; };
    bool timed = false;
    // A list shared by two of the threads is emptied of both at its first visit.
    for (const Thread* t : gone) {
        // The heaps are swept once at the end, and only if some thread in gone still had heap
        // entries.
        timed = timed || t->timedEntries > 0;
        for (const WaitKey& key : t->indexedKeys) {
            bool emptied = false;
            for (auto* map : {&waitIndex.waits, &waitIndex.endOns}) {
                auto it = map->find(key);
                if (it == map->end()) continue;
                std::erase_if(it->second, removable);
                if (!it->second.empty()) continue;
                waitIndex.drop(*map, it);
                emptied = true;
            }
            // An event name is checked for removal only when this visit dropped one of its lists.
            if (emptied) forgetEventIfUnlisted(key);
        }
    }
    if (timed) {
        sweepTimedHeap(waitIndex.sleepers, true);
        sweepTimedHeap(waitIndex.frameEnds, false);
    }
}

}  // namespace tlm::script
