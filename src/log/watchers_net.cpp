/*
 * Summarises network health in 10 s windows, one line per window. ConnWatch is fed one client
 * sample per frame: open() sets the window's baseline from a sample, and update() counts frames,
 * extrapolation, late snapshots and clock-delta jumps. At the window's end it subtracts the
 * baseline counters and reopens on the closing sample. ServerWatch gathers frame lateness and
 * per-slot lag through countFrame and countClient, and update() reports and clears them once the
 * window has passed.
 */
#include "log/watchers_net.hpp"

#include <algorithm>
#include <charconv>

namespace tlm::log {

namespace {

constexpr int64_t kWindowMs = 10000;
constexpr int64_t kLateSnapshotMs = 50;
constexpr int64_t kClockJumpMs = 100;
constexpr int64_t kLateFrameMs = 10;

// Snapshots per second with one decimal, independent of the locale.
std::string formatRate(int64_t count, int64_t windowMs) {
    // A zero or negative window gives 0.0. Example: 203 snapshots in 10150 ms is 203 / 10.15 =
    // 20.0.
    double rate = 0.0;
    if (windowMs > 0) rate = static_cast<double>(count) / (static_cast<double>(windowMs) / 1000.0);
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, rate, std::chars_format::fixed, 1);
    return std::string(buf, res.ptr);
}

}  // namespace

void ConnWatch::open(const ConnSample& sample, int64_t nowMs) {
    primed = true;
    base = sample;
    windowStartMs = nowMs;
    lastArrivalMs = sample.receivedMs;
    lastServerTime = sample.serverTime;
    lastDelta = minDelta = maxDelta = sample.clockDelta;
    frames = extrapolatedFrames = lateSnapshots = resets = 0;
}

std::vector<std::string> ConnWatch::update(const ConnSample& sample, int64_t nowMs) {
    if (!primed) {
        open(sample, nowMs);
        // The first sample only opens the window and gives no line.
        return {};
    }
    ++frames;
    if (sample.extrapolating) ++extrapolatedFrames;
    if (sample.serverTime != lastServerTime) {
        // A new serverTime marks a new snapshot, late when it arrives more than 50 ms after the
        // previous one. A previous arrival time of 0 or less is treated as none, so that snapshot
        // is never late.
        if (lastArrivalMs > 0 && sample.receivedMs - lastArrivalMs > kLateSnapshotMs) ++lateSnapshots;
        lastServerTime = sample.serverTime;
        lastArrivalMs = sample.receivedMs;
    }
    int64_t jump = int64_t{sample.clockDelta} - lastDelta;
    // A change of clock delta beyond 100 ms either way counts as one reset.
    if (jump > kClockJumpMs || jump < -kClockJumpMs) ++resets;
    lastDelta = sample.clockDelta;
    minDelta = std::min(minDelta, sample.clockDelta);
    maxDelta = std::max(maxDelta, sample.clockDelta);

    int64_t length = nowMs - windowStartMs;
    if (length < kWindowMs) return {};

    // snapshots and dropped are running totals, so the window's figures are differences from the
    // baseline sample.
    int64_t received = int64_t{sample.snapshots} - base.snapshots;
    int64_t dropped = int64_t{sample.dropped} - base.dropped;
    std::string line = "client snapshots " + std::to_string(received) + " (" + formatRate(received, length) +
                       "/s), late " + std::to_string(lateSnapshots) + ", dropped " + std::to_string(dropped) +
                       ", ping " + (sample.ping < 0 ? std::string("?") : std::to_string(sample.ping)) +
                       ", clock delta " + std::to_string(minDelta) + ".." + std::to_string(maxDelta) +
                       ", resets " + std::to_string(resets) + ", extrapolated frames " +
                       std::to_string(extrapolatedFrames) + "/" + std::to_string(frames);
    // The closing sample becomes the next baseline; its frame was already counted in this window.
    open(sample, nowMs);
    return {line};
}

void ServerWatch::countFrame(int64_t lateMs) {
    ++frames;
    if (lateMs > kLateFrameMs) ++lateFrames;
    worstLateMs = std::max(worstLateMs, lateMs);
}

void ServerWatch::countClient(int32_t slot, int64_t commandLagMs, int32_t ping) {
    SlotLag& entry = slots[slot];
    // Keeps the largest lag seen for the slot this window, capped at INT32_MAX: lag 40 then 25
    // stays 40, then 60 becomes 60. ping is simply the latest value.
    entry.lag = static_cast<int32_t>(std::clamp<int64_t>(commandLagMs, entry.lag, INT32_MAX));
    entry.ping = ping;
}

std::vector<std::string> ServerWatch::update(int64_t nowMs) {
    // The first update only starts the window.
    if (windowStartMs < 0) windowStartMs = nowMs;
    if (nowMs - windowStartMs < kWindowMs) return {};
    std::string line = "server frames " + std::to_string(frames) + ", late " + std::to_string(lateFrames) +
                       " (over " + std::to_string(kLateFrameMs) + " ms), latest " + std::to_string(worstLateMs) +
                       " ms";
    for (const auto& [slot, entry] : slots)
        line += ", slot " + std::to_string(slot) + " lag " + std::to_string(entry.lag) + " ping " +
                std::to_string(entry.ping);
    // Every counter and the slot table are cleared for the next window.
    windowStartMs = nowMs;
    worstLateMs = 0;
    frames = lateFrames = 0;
    slots.clear();
    return {line};
}

}  // namespace tlm::log
