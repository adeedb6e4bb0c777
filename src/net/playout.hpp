#pragma once

// Command play-out: evens out when a client's user commands are applied. It measures how
// irregularly the client's packets arrive and, once that jitter is confirmed, holds the
// commands back by a bounded, slowly adjusted delay. Times are wall-clock milliseconds;
// command times are the client's 32-bit server times.

#include "net/usercmd.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace tlm::net {

struct DelayStats {
    bool valid = false;     // more than one spike: the jitter is real
    int32_t maxDrop = 0;    // largest fall of a sample below the recent maximum
    int32_t recentMax = 0;  // largest sample value of the recent span
};

// Delay samples of one client: the lead of each packet (its newest command's server time
// minus the wall time since the play-out's base time).
struct DelayWindow {
    struct Sample {
        int64_t time = 0;
        int32_t value = 0;
    };

    int32_t windowMs = 1500;   // samples older than this are forgotten
    int32_t spreadMs = 40;     // a sample this far below the recent maximum is a spike
    int32_t spikeGapMs = 200;  // spikes closer together count as one
    std::deque<Sample> samples;

    void add(int64_t now, int32_t value);
    // Drops the samples older than now minus windowMs.
    void forget(int64_t now);
    void clear();
    DelayStats stats(int64_t now, int32_t recentMs) const;

private:
    // The walk over the samples, kept while the samples and settings stay as they were:
    // a server asks every client's window on every poll, and most polls bring it nothing new.
    struct Walk {
        uint64_t changes = 0;
        std::size_t size = 0;
        Sample front, back;
        int32_t recentMs = 0, spreadMs = 0, spikeGapMs = 0, windowMs = 0;
        std::vector<Sample> falling;  // the falling queue from its head on
        int64_t maxDrop = 0;
        int32_t spikes = 0;
    };
    mutable Walk walk_;
    mutable bool walked_ = false;
    uint64_t changes_ = 0;  // counts add, forget and clear

    bool walkCurrent(int32_t recentMs) const;
};

struct CommandPlayout {
    DelayWindow window;
    int32_t recentMs = 500;     // span of the recent maximum
    int32_t spikeCapMs = 100;   // largest hold
    int32_t rampUpMs = 2;       // elapsed ms per 1 ms of hold growth
    int32_t rampDownMs = 10;    // elapsed ms per 1 ms of hold shrinkage
    int64_t maxQueued = 64;     // beyond this, queued commands go at once
    std::deque<UserCmd> queue;  // waiting commands, in arrival order
    int64_t baseTime = -1;      // wall time of the first sample
    int64_t lastDue = -1;
    int32_t hold = 0;
    bool jitterValid = false;
    int32_t upCarry = 0;
    int32_t downCarry = 0;

    // The commands to apply now, in order.
    std::vector<UserCmd> due(int64_t now);
    // Every queued command, in order; the queue is left empty.
    std::vector<UserCmd> flush();
    // Every member back to its default.
    void clear();
};

}  // namespace tlm::net
