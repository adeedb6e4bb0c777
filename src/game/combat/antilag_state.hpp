#pragma once

// The places that the networked game sent for its clients in recent sub-frames, for lag
// compensation.

#include "game/math.hpp"

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace tlm::game {

class PlaceHistory {
public:
    struct Entry {
        int32_t time = 0;  // server ms of the sub-frame
        std::vector<std::pair<int32_t, Vec3>> places;  // (client slot, origin sent), one per slot by slot
    };

    // Entries older than the newest one by more than this are dropped.
    static constexpr int32_t kSpanMs = 1200;

    // Adds the places of a sub-frame; the same time again replaces the newest entry, an
    // older time (the clock went back) starts the history anew.
    void record(int32_t time, std::vector<std::pair<int32_t, Vec3>> places);
    // The client's place at `time`, between the two entries around it; false when no entry
    // has a place of the client.
    bool at(int32_t client, int32_t time, Vec3& out) const;

    bool empty() const { return entries_.empty(); }
    const std::deque<Entry>& entries() const { return entries_; }

private:
    std::deque<Entry> entries_;  // oldest first
};

}  // namespace tlm::game
