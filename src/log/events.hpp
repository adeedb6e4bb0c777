#pragma once

#include <cstdint>
#include <sstream>
#include <string_view>

namespace tlm::log {

// Whether event lines are written at all (one atomic load).
bool eventsEnabled();
void setEventsEnabled(bool enabled);

// Writes "[ev] " + kind + " " + text under the kind's budget: at most 40 lines per kind in
// each window of 10 s; dropped lines are reported in a note with the kind's next line.
void event(std::string_view kind, std::string_view text);

// Replaces the budget window (milliseconds) for every kind.
void setEventWindowForTest(std::int64_t ms);

// Collects an event line with stream insertion and writes it on destruction.
// Callers that build costly text test eventsEnabled() first.
class Event {
public:
    explicit Event(const char* kind) : kind_(kind) {}
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    template <typename T>
    Event& operator<<(const T& value) {
        text_ << value;
        return *this;
    }

private:
    const char* kind_;
    std::ostringstream text_;
};

}  // namespace tlm::log
