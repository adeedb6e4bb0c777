/*
 * Writes rate-limited event lines. event() first checks the global switch, then, under gEventLock,
 * looks up the kind's bucket in gBudget. Within one window of gEventWindowMs, up to 40 lines pass
 * and the rest are only counted. The first line after the window ends starts a new window and is
 * preceded by a note giving the dropped count. emitEventLine writes through the running capture,
 * or to stdout when none runs. Event gathers its text with << and sends it in its destructor.
 */
#include "log/events.hpp"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "log/capture.hpp"

namespace tlm::log {
namespace {

constexpr int kLinesPerWindow = 40;

struct EventBucket {
    std::int64_t windowStart = 0;
    std::int32_t linesInWindow = 0;
    std::int32_t suppressed = 0;
};

std::atomic<bool> gEventsOn{false};
std::atomic<std::int64_t> gEventWindowMs{10000};
std::mutex gEventLock;
// std::less<> lets find take a string_view without building a string; buckets are never removed.
std::map<std::string, EventBucket, std::less<>> gBudget;

void emitEventLine(const std::string& line) {
    Capture* c = runningCapture();
    if (c != nullptr && !captureStopping()) {
        std::fflush(stdout);
        std::lock_guard<std::mutex> guard(c->lock);
        pumpLocked(*c);
        writeLineLocked(*c, line, false, true);
        return;
    }
    // Without a live capture, the line goes to stdout unprefixed.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

}  // namespace

bool eventsEnabled() { return gEventsOn.load(std::memory_order_relaxed); }

void setEventsEnabled(bool enabled) { gEventsOn.store(enabled); }

void setEventWindowForTest(std::int64_t ms) { gEventWindowMs.store(ms); }

void event(std::string_view kind, std::string_view text) {
    if (!eventsEnabled()) return;
    std::int64_t now = monoMs();
    std::string note;
    {
        std::lock_guard<std::mutex> guard(gEventLock);
        auto it = gBudget.find(kind);
        if (it == gBudget.end()) it = gBudget.emplace(std::string(kind), EventBucket{now, 0, 0}).first;
        EventBucket& bucket = it->second;
        // Window 10000 ms: a kind first seen at t=0 passes 40 lines, and a 41st at t=3000 is
        // counted as dropped. A line at t=10000 is not inside the window, so it emits "[ev] kind 1
        // lines suppressed" and opens a window counting 1.
        if (now - bucket.windowStart < gEventWindowMs.load()) {
            if (bucket.linesInWindow >= kLinesPerWindow) {
                ++bucket.suppressed;
                return;
            }
            ++bucket.linesInWindow;
        } else {
            if (bucket.suppressed > 0) {
                note = "[ev] " + std::string(kind) + " " + std::to_string(bucket.suppressed) + " lines suppressed";
            }
            bucket = EventBucket{now, 1, 0};
        }
    }
    // Both lines are emitted after gEventLock is released, since emitting takes the capture lock.
    if (!note.empty()) emitEventLine(note);
    std::string line = "[ev] ";
    line += kind;
    line += ' ';
    line += text;
    emitEventLine(line);
}

Event::~Event() { event(kind_, text_.str()); }

}  // namespace tlm::log
