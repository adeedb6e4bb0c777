/*
 * Keeps the client's estimate of server time. snapshot and time use the plain path when windowMs
 * is 0 or less, and the even path otherwise. Plain mode holds an integer offset that adjust moves
 * by 1 ms steps, or halves toward or sets to its target on large deviations. Even mode keeps a
 * window of arrivals and derives a target offset from the least-delayed arrival, a typical
 * interval and a jitter margin; evenTime slews evenOffset toward it on each call. Both paths share
 * lastTime and extrapolated, and restart clears the state but keeps the settings.
 */
#include "net/client_clock.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tlm::net {

namespace {

// Server time plus or minus a local amount, wrapping in 32 bits.
int32_t serverTimeSum(int64_t a, int64_t b) { return int32_t(uint32_t(uint64_t(a)) + uint32_t(uint64_t(b))); }
int32_t serverTimeMinus(int64_t a, int64_t b) { return int32_t(uint32_t(uint64_t(a)) - uint32_t(uint64_t(b))); }

bool clockIntervalInRange(int32_t interval) { return interval >= 0 && interval <= 500; }
// An interval outside 0 to 500 counts as 50.
int32_t usableInterval(int32_t interval) { return clockIntervalInRange(interval) ? interval : 50; }

}  // namespace

ClientClock ClientClock::fromEnvironment() {
    ClientClock clock;
    if (std::getenv("TLM_CLOCK_PLAIN")) clock.windowMs = 0;
    if (const char* spread = std::getenv("TLM_CLOCK_SPREAD")) clock.spreadMs = std::atoi(spread);
    return clock;
}

bool ClientClock::adjust(int32_t& offset, bool& extrapolated, int32_t& time, int32_t serverTime,
                         int32_t previousServerTime, int64_t now) {
    const int32_t interval = serverTimeMinus(serverTime, previousServerTime);
    // The target puts the estimate one interval plus 5 ms behind the newest snapshot. With
    // serverTime 10000, now 4000 and interval 50, the target is 10000 - 4000 - 55 = 5945.
    const int32_t target = serverTimeMinus(serverTimeMinus(serverTime, now), int64_t(usableInterval(interval)) + 5);
    const int32_t difference = serverTimeMinus(target, offset);
    const bool ranged = clockIntervalInRange(interval);
    if (ranged && difference >= 1 && difference < interval) {
        // tolerated: behind by less than one interval
    } else {
        // When the offset is behind by more than an in-range interval, only the excess counts;
        // otherwise the absolute difference does. With interval 50 and difference 200, the
        // deviation is 150, so the offset moves halfway.
        const int64_t deviation = difference >= 1 ? (ranged ? int64_t(difference) - interval : difference)
                                                  : -int64_t(difference);
        if (deviation >= 501) {
            offset = target;
            time = serverTime;
            return true;
        }
        if (deviation >= 101) {
            offset = int32_t((int64_t(offset) + target) >> 1);
            return false;
        }
    }
    // Right after extrapolation the offset steps back 2 ms. Otherwise it steps 1 ms toward the
    // target.
    if (extrapolated) {
        extrapolated = false;
        offset = serverTimeMinus(offset, 2);
    } else if (offset != target) {
        offset = serverTimeSum(offset, difference > 0 ? 1 : -1);
    }
    return false;
}

bool ClientClock::snapshot(int32_t serverTime, int32_t previousServerTime, bool reset, int64_t arrival,
                           bool unreliable) {
    if (windowMs > 0) return evenSnapshot(serverTime, previousServerTime, reset, arrival, unreliable);
    if (reset) {
        offset = serverTimeMinus(serverTime, arrival);
        lastTime = serverTime;
        extrapolated = false;
        return true;
    }
    return adjust(offset, extrapolated, lastTime, serverTime, previousServerTime, arrival);
}

int32_t ClientClock::time(int64_t now, int32_t newestServerTime) {
    if (windowMs > 0) return evenTime(now, newestServerTime);
    int32_t result = serverTimeSum(offset, now);
    // The estimate never goes backwards and is held at lastTime instead.
    if (serverTimeMinus(result, lastTime) < 0) result = lastTime;
    lastTime = result;
    // Extrapolation is flagged once the estimate comes within 5 ms of the newest snapshot, or
    // passes it.
    if (newestServerTime >= 0 && serverTimeMinus(result, newestServerTime) >= -5) extrapolated = true;
    return result;
}

bool ClientClock::evenSnapshot(int32_t serverTime, int32_t previousServerTime, bool reset, int64_t arrival,
                               bool unreliable) {
    const int32_t d = serverTimeMinus(serverTime, arrival);
    const int32_t interval = serverTimeMinus(serverTime, previousServerTime);
    const auto jump = [&](double to) {
        arrivals.clear();
        arrivals.push_back({arrival, d, 0});
        evenOffset = to;
        targetOffset = to;
        lastUpdate = arrival;
        jitterMs = 0;
        lastEvenTime = serverTime;
        lastTime = serverTime;
        extrapolated = false;
        return true;
    };
    // A reset places the offset 50 ms plus marginMs behind the arrival.
    if (reset) return jump(double(d) - marginMs - 50);
    // An unreliable snapshot is ignored unless it resets the clock.
    if (unreliable) return false;
    const double e = double(d) - usableInterval(interval) - marginMs;
    // A target more than 500 ms from the current offset restarts the window.
    if (std::fabs(e - evenOffset) > 500) return jump(e);

    while (!arrivals.empty() && arrivals.front().localTime < arrival - windowMs) arrivals.pop_front();
    arrivals.push_back({arrival, d, clockIntervalInRange(interval) ? interval : 0});

    // The largest offset belongs to the least-delayed arrival.
    int32_t best = arrivals.front().offset;
    for (const Arrival& a : arrivals) best = std::max(best, a.offset);

    std::vector<int32_t> intervals;
    for (auto it = arrivals.rbegin(); it != arrivals.rend() && intervals.size() < 5; ++it) {
        if (it->interval > 0) intervals.push_back(it->interval);
    }
    std::sort(intervals.begin(), intervals.end());
    // The interval is the second largest of up to five recent in-range intervals: {48,50,50,52,90}
    // gives 52, and a single interval gives itself.
    const int32_t t = intervals.empty() ? 50 : intervals[size_t(std::max(int(intervals.size()) - 2, 0))];

    std::vector<int32_t> lags;
    int32_t largestSpike = 0;
    int episodes = 0;
    const Arrival* previousSpike = nullptr;
    for (const Arrival& a : arrivals) {
        const int32_t lag = best - a.offset;
        // Lags above spreadMs count as spikes. A spike more than 199 ms after the previous spike
        // starts a new episode.
        if (lag > spreadMs) {
            largestSpike = std::max(largestSpike, lag);
            if (!previousSpike || a.localTime > previousSpike->localTime + 199) ++episodes;
            previousSpike = &a;
        } else {
            lags.push_back(lag);
        }
    }
    int32_t margin = 0;
    if (!lags.empty()) {
        std::sort(lags.begin(), lags.end());
        const int64_t n = int64_t(lags.size());
        // With 10 lags and percentile 90, the index is min(9, 9) = 9, the largest lag.
        margin = lags[size_t(std::min(n * percentile / 100, n - 1))];
    }
    // Two or more spike episodes raise the margin to the largest spike, capped at spikeCapMs.
    if (episodes >= 2) margin = std::max(margin, std::min(largestSpike, spikeCapMs));

    jitterMs = margin;
    intervalMs = t;
    targetOffset = double(best) - t - margin - marginMs;

    if (snapIntervalMs == 0) snapIntervalMs = t;
    int found = 0;
    bool agree = true;
    for (auto it = arrivals.rbegin(); it != arrivals.rend() && found < 3; ++it) {
        if (it->interval <= 0) continue;
        ++found;
        if (std::abs(it->interval - t) > 9) agree = false;
    }
    // When the last three in-range intervals lie within 9 ms of t and t differs from
    // snapIntervalMs by 10 ms or more, evenOffset jumps straight to the target instead of slewing.
    if (found == 3 && agree && std::abs(t - snapIntervalMs) >= 10) {
        evenOffset = targetOffset;
        snapIntervalMs = t;
    }
    return false;
}

int32_t ClientClock::evenTime(int64_t now, int32_t newestServerTime) {
    // The first call uses dt 0, and later gaps are clamped to 0 to 1000 ms.
    const double dt = lastUpdate < 0 ? 0.0 : double(std::clamp<int64_t>(now - lastUpdate, 0, 1000));
    lastUpdate = now;
    double step = (targetOffset - evenOffset) * std::min(dt / slewMs, 1.0);
    // The step closes the fraction dt/slewMs of the gap, limited to slowRate*dt downward and
    // fastRate*dt upward. With dt 16 and a gap of -40, -2.56 is limited to -1.6.
    if (step < -slowRate * dt) {
        step = -slowRate * dt;
    } else {
        step = std::min(step, fastRate * dt);
    }
    evenOffset += step;
    double t = evenOffset + double(now);
    // A backward move of less than 1 s is held at the previous time; a larger drop passes through.
    if (t > lastEvenTime - 1000 && t < lastEvenTime) t = lastEvenTime;
    lastEvenTime = t;
    // The time is truncated, then wrapped into 32 bits.
    lastTime = int32_t(uint32_t(uint64_t(int64_t(std::trunc(t)))));
    extrapolated = newestServerTime >= 0 && serverTimeMinus(lastTime, newestServerTime) >= 0;
    return lastTime;
}

void ClientClock::restart() {
    // Only the eight settings are copied into the fresh clock; all estimation state starts over.
    ClientClock fresh;
    fresh.windowMs = windowMs;
    fresh.spreadMs = spreadMs;
    fresh.spikeCapMs = spikeCapMs;
    fresh.marginMs = marginMs;
    fresh.percentile = percentile;
    fresh.slowRate = slowRate;
    fresh.fastRate = fastRate;
    fresh.slewMs = slewMs;
    *this = fresh;
}

}  // namespace tlm::net
