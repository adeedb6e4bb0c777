// Freed objects: detaching them from the threads that wait on them or end on them.

#include "script/vm.hpp"

#include <algorithm>

namespace tlm::script {

void VM::freeObject(const ObjectPtr& object) {
    if (object) object->freed = true;
    freedObjects.push_back(object);
}

void VM::detachFreed(Thread& t, const ObjectPtr& object) {
    const size_t before = t.endOns.size();
    std::erase_if(t.endOns, [&](const Thread::EndOn& e) { return e.object.lock() == object; });
    const bool removed = t.endOns.size() != before;
    const bool waitsOnIt = t.waitObject ? t.waitObject == object : removed;
    if (t.state != ThreadState::WaitTill || t.running || !waitsOnIt) return;
    if (t.endOns.empty()) {
        endThread(t);
        return;
    }
    std::optional<uint64_t> deepest;
    for (const Thread::EndOn& e : t.endOns)
        if (e.frame > 0 && e.frame < t.frames.size() && (!deepest || e.frame > *deepest)) deepest = e.frame;
    if (!deepest) {
        endThread(t);
        return;
    }
    const size_t keep = static_cast<size_t>(*deepest) + 1;
    if (keep < t.frames.size()) {
        const Frame& cut = t.frames[keep];
        t.stack.resize(cut.stackBase);
        t.refs.resize(cut.refBase);
        t.frames.resize(keep);
    }
    t.waitObject.reset();
    t.waitMatch.reset();
    t.waitEvent.clear();
}

void VM::processFreedObjects() {
    while (!freedObjects.empty()) {
        std::vector<ObjectPtr> batch;
        batch.swap(freedObjects);
        for (const ObjectPtr& object : batch) {
            if (object) {
                // Only threads that wait on the object or end on it can change.
                const uint64_t mark = ++waitIndex.notifySerial;
                for (Thread* t : threadsBoundTo(object.get())) {
                    if (t->notifyMark == mark) continue;
                    t->notifyMark = mark;
                    if (t->state != ThreadState::Done) detachFreed(*t, object);
                }
                dropStaleEntries(object.get());
                object->fields.clear();
                continue;
            }
            // A null object matches the endons whose objects are gone: every thread is looked at.
            for (size_t i = 0; i < threads.size(); ++i) {
                Thread& t = *threads[i];
                if (t.state != ThreadState::Done) detachFreed(t, object);
            }
        }
    }
}

}  // namespace tlm::script
