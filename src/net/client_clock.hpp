#pragma once
// The game client's estimate of the server's clock, fed by accepted snapshots. Plain mode
// chases one offset in fixed steps; the even mode (the default) measures interval and
// arrival jitter over a window of arrivals and slews a fractional offset toward a target.
// Server times are 32-bit and wrap; local times are 64-bit milliseconds.
#include <cstdint>
#include <deque>

namespace tlm::net {

// a - b for server times that wrap in 32 bits.
inline int32_t serverTimeDelta(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

struct ClientClock {
    struct Arrival {
        int64_t localTime = 0;
        int32_t offset = 0;    // server time minus localTime
        int32_t interval = 0;  // 0 when outside 0..500
    };

    int32_t windowMs = 1500;  // 0 or less: plain mode
    int32_t spreadMs = 40;
    int32_t spikeCapMs = 100;
    int32_t marginMs = 3;
    int32_t percentile = 90;
    double slowRate = 0.1;
    double fastRate = 0.05;
    int32_t slewMs = 250;

    int32_t offset = 0;
    int32_t lastTime = 0;
    bool extrapolated = false;
    std::deque<Arrival> arrivals;
    double evenOffset = 0;
    double targetOffset = 0;
    double lastEvenTime = 0;
    int64_t lastUpdate = -1;
    int32_t jitterMs = 0;
    int32_t intervalMs = 0;
    int32_t snapIntervalMs = 0;

    // The client's clock: defaults, with TLM_CLOCK_PLAIN and TLM_CLOCK_SPREAD applied.
    static ClientClock fromEnvironment();

    // Feeds one accepted snapshot; true when the clock was set anew.
    bool snapshot(int32_t serverTime, int32_t previousServerTime, bool reset, int64_t arrival, bool unreliable);
    // The server-time estimate at local time `now`; newestServerTime < 0 when there is none.
    int32_t time(int64_t now, int32_t newestServerTime);
    bool evenSnapshot(int32_t serverTime, int32_t previousServerTime, bool reset, int64_t arrival, bool unreliable);
    int32_t evenTime(int64_t now, int32_t newestServerTime);
    // The plain adjustment of a non-reset snapshot over caller-held state.
    static bool adjust(int32_t& offset, bool& extrapolated, int32_t& time, int32_t serverTime,
                       int32_t previousServerTime, int64_t now);
    // Back to the initial state; the settings stay.
    void restart();
};

}  // namespace tlm::net
