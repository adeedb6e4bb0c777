#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tlm::log {

// One pass's figures of a client connected to a remote server.
struct ConnSample {
    int32_t snapshots = 0;     // snapshots decoded since the connection began
    int32_t dropped = 0;       // snapshots received but unusable
    int32_t serverTime = 0;    // server time of the newest snapshot, ms
    int64_t receivedMs = 0;    // local arrival time of the newest snapshot, ms
    int32_t clockDelta = 0;    // client clock offset, ms
    bool extrapolating = false;
    int32_t ping = 0;          // negative: no value
};

// Turns the client's per-pass figures into one "conn" summary line every 10 s.
struct ConnWatch {
    bool primed = false;
    ConnSample base;
    int64_t windowStartMs = 0;
    int64_t lastArrivalMs = 0;
    int32_t lastServerTime = 0;
    int32_t lastDelta = 0;
    int32_t minDelta = 0;
    int32_t maxDelta = 0;
    int32_t frames = 0;
    int32_t extrapolatedFrames = 0;
    int32_t lateSnapshots = 0;
    int32_t resets = 0;

    std::vector<std::string> update(const ConnSample& sample, int64_t nowMs);

private:
    void open(const ConnSample& sample, int64_t nowMs);
};

struct SlotLag {
    int32_t lag = 0;   // largest command lag in the window, ms
    int32_t ping = 0;  // last ping, ms
};

// Counts the game server's frames and its clients' lag; one "conn" line every 10 s.
struct ServerWatch {
    int64_t windowStartMs = -1;
    int64_t worstLateMs = 0;
    int32_t frames = 0;
    int32_t lateFrames = 0;
    std::map<int32_t, SlotLag> slots;

    // One server frame that ran `lateMs` after its scheduled time.
    void countFrame(int64_t lateMs);
    // An active client sent a snapshot: its command lag (server time minus its
    // last command time) and its current ping.
    void countClient(int32_t slot, int64_t commandLagMs, int32_t ping);

    std::vector<std::string> update(int64_t nowMs);
};

}  // namespace tlm::log
