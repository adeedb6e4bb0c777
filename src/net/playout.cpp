/*
 * Decides when each client's user commands are applied. DelayWindow keeps timestamped lead samples
 * from the last windowMs and derives from them the recent maximum, the deepest fall below it and a
 * count of spikes. stats caches that walk and redoes it only when add, forget or clear has bumped
 * the change counter or a setting differs. CommandPlayout::due reads the stats on each call, moves
 * its hold toward the capped fall a little at a time, and releases the queued commands whose
 * server time has reached the resulting limit.
 */
#include "net/playout.hpp"

#include <algorithm>
#include <limits>

namespace tlm::net {

namespace {

int32_t toInt32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Elapsed ms turned into whole steps of `perStep` ms; the rest is carried.
int32_t rampSteps(int32_t& carry, int32_t elapsed, int32_t perStep) {
    // With perStep 10 and carry 6, an elapsed 16 gives c 22: two steps, and 2 ms carried to the
    // next call. A perStep below 1 counts as 1.
    const int32_t c = carry + elapsed;
    const int32_t step = std::max(perStep, 1);
    carry = c % step;
    return c / step;
}

}  // namespace

void DelayWindow::forget(int64_t now) {
    while (!samples.empty() && samples.front().time < now - windowMs) {
        samples.pop_front();
        ++changes_;
    }
}

void DelayWindow::add(int64_t now, int32_t value) {
    forget(now);
    samples.push_back({now, value});
    ++changes_;
}

void DelayWindow::clear() {
    samples.clear();
    ++changes_;
}

bool DelayWindow::walkCurrent(int32_t recentMs) const {
    const Walk& w = walk_;
    return walked_ && w.changes == changes_ && w.size == samples.size() && w.front.time == samples.front().time &&
           w.front.value == samples.front().value && w.back.time == samples.back().time &&
           w.back.value == samples.back().value && w.recentMs == recentMs && w.spreadMs == spreadMs &&
           w.spikeGapMs == spikeGapMs && w.windowMs == windowMs;
}

DelayStats DelayWindow::stats(int64_t now, int32_t recentMs) const {
    DelayStats out;
    if (samples.empty()) return out;
    if (!walkCurrent(recentMs)) {
        // A queue of samples whose values fall from front to back: the front is the maximum
        // of the last recentMs. Popped from the front by advancing `head`.
        std::vector<Sample>& falling = walk_.falling;
        falling.clear();
        falling.reserve(samples.size());
        size_t head = 0;
        int64_t maxDrop = 0;
        int32_t spikes = 0;
        int64_t lastSpike = 0;
        for (const Sample& s : samples) {
            while (head < falling.size() && falling[head].time <= s.time - recentMs) ++head;
            while (falling.size() > head && falling.back().value <= s.value) falling.pop_back();
            falling.push_back(s);
            const int64_t drop = int64_t(falling[head].value) - s.value;
            if (drop > spreadMs) {
                // A spiking sample within spikeGapMs of the previous one joins its run; lastSpike
                // moves on every spiking sample, so a long unbroken run counts once.
                if (spikes == 0 || s.time - lastSpike >= spikeGapMs) ++spikes;
                lastSpike = s.time;
            }
            maxDrop = std::max(maxDrop, drop);
        }
        falling.erase(falling.begin(), falling.begin() + std::ptrdiff_t(head));
        walk_.changes = changes_;
        walk_.size = samples.size();
        walk_.front = samples.front();
        walk_.back = samples.back();
        walk_.recentMs = recentMs;
        walk_.spreadMs = spreadMs;
        walk_.spikeGapMs = spikeGapMs;
        walk_.windowMs = windowMs;
        walk_.maxDrop = maxDrop;
        walk_.spikes = spikes;
        walked_ = true;
    }
    const std::vector<Sample>& falling = walk_.falling;
    size_t head = 0;
    while (falling.size() - head > 1 && falling[head].time <= now - recentMs) ++head;
    out.valid = walk_.spikes > 1 && windowMs > 0;
    out.maxDrop = toInt32(walk_.maxDrop);
    out.recentMax = falling[head].value;
    return out;
}

std::vector<UserCmd> CommandPlayout::due(int64_t now) {
    // The first call counts as 0 ms; a gap over 200 ms counts as 200, which with the default ramps
    // moves the hold at most 100 ms up or 20 ms down.
    const int32_t elapsed = lastDue < 0 ? 0 : static_cast<int32_t>(std::clamp<int64_t>(now - lastDue, 0, 200));
    lastDue = now;
    window.forget(now);
    if (window.samples.empty()) {
        hold = 0;
        upCarry = 0;
        downCarry = 0;
        jitterValid = false;
        return flush();
    }
    const DelayStats stats = window.stats(now, recentMs);
    jitterValid = stats.valid;
    const int32_t target = stats.valid ? std::min(spikeCapMs, stats.maxDrop) : 0;
    if (hold < target) {
        hold = toInt32(std::min<int64_t>(int64_t(hold) + rampSteps(upCarry, elapsed, rampUpMs), target));
    } else if (hold > target) {
        hold = toInt32(std::max<int64_t>(int64_t(hold) - rampSteps(downCarry, elapsed, rampDownMs), target));
    }
    // Server times wrap in 32 bits: a command is due when it lies at or before the limit.
    const auto releaseUntil =
        static_cast<int32_t>(uint32_t(now - baseTime) + uint32_t(stats.recentMax) - uint32_t(hold));
    std::vector<UserCmd> out;
    const auto isDue = [releaseUntil](const UserCmd& c) {
        return static_cast<int32_t>(uint32_t(c.serverTime) - uint32_t(releaseUntil)) <= 0;
    };
    // Past maxQueued, commands leave from the front even if not due; the loop stops at the first
    // one neither due nor in excess, so a due command behind it waits and order is kept.
    while (!queue.empty() && (isDue(queue.front()) || int64_t(queue.size()) > maxQueued)) {
        out.push_back(queue.front());
        queue.pop_front();
    }
    return out;
}

std::vector<UserCmd> CommandPlayout::flush() {
    std::vector<UserCmd> out(queue.begin(), queue.end());
    queue.clear();
    return out;
}

void CommandPlayout::clear() { *this = CommandPlayout{}; }

}  // namespace tlm::net
