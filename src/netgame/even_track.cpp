/*
 * Keeps a short window of a player's timed positions and samples them at the frame time minus an
 * adaptive delay. Each sample at a new frame time records how far the newest point lags behind
 * that time. It then picks a target delay from the lags of the last three seconds and the mean
 * point spacing, and moves the delay toward it: up at once, but down by only 1 ms per 50 ms of
 * frame time. Time comparisons go through timeDelta, so they wrap.
 */
#include "netgame/even_track.hpp"

#include "netgame/wire_time.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tlm::netgame {

namespace {

constexpr int32_t kWindowMs = 400;
constexpr int32_t kLagWindowMs = 3000;
constexpr int64_t kMostAboveJitter = 35;
constexpr int64_t kDecayStepMs = 50;

int32_t toInt32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

void EvenTrack::restart() {
    points.clear();
    lags.clear();
    delay = 0;
    remainder = 0;
}

void EvenTrack::add(int32_t time, const std::array<float, 3>& position) {
    // Points not later than the newest are dropped, keeping times strictly rising for the search
    // in sample.
    if (!points.empty() && timeDelta(time, points.back().time) <= 0) return;
    // After the append, the front is dropped while the second point is over 400 ms older than the
    // new one, so one point at or before the window edge stays to interpolate from.
    points.push_back({time, position});
    while (points.size() >= 3 && timeDelta(time, points[1].time) > kWindowMs) points.pop_front();
}

bool EvenTrack::sample(int32_t time, std::array<float, 3>& out) {
    if (points.empty()) return false;
    // A repeated or earlier frame time leaves the lags and the delay as they are.
    if (lags.empty() || timeDelta(time, lags.back().time) > 0) {
        const int64_t elapsed = lags.empty() ? 0 : timeDelta(time, lags.back().time);
        lags.push_back({time, timeDelta(time, points.back().time)});
        while (timeDelta(time, lags.front().time) >= kLagWindowMs) lags.pop_front();

        int64_t minLag = lags.front().lag, maxLag = lags.front().lag;
        for (const Lag& l : lags) {
            minLag = std::min<int64_t>(minLag, l.lag);
            maxLag = std::max<int64_t>(maxLag, l.lag);
        }
        int64_t spacing = 0;
        if (points.size() >= 2) {
            const auto count = static_cast<int64_t>(points.size());
            // The mean gap rounded up, e.g. points at 0, 50 and 120 give (120 + 3 - 2) / 2 = 60.
            spacing = (int64_t{timeDelta(points.back().time, points.front().time)} + count - 2) / (count - 1);
        }
        // e.g. lags 10..80 with spacing 60 give min(45, max(80, 70)) = 45, so the target never
        // exceeds the smallest lag by more than 35.
        const int64_t target = std::min(minLag + kMostAboveJitter, std::max(maxLag, minLag + spacing));
        const int64_t carried = remainder + elapsed;
        const int64_t steps = carried / kDecayStepMs;
        // e.g. 120 ms elapsed with no carry allows a drop of 2 ms and carries 20 into the next
        // sample.
        remainder = static_cast<int32_t>(carried % kDecayStepMs);
        // With a single lag there is no history, so the delay takes the target outright.
        delay = toInt32(lags.size() > 1 ? std::max(target, int64_t{delay} - steps) : target);
    }

    const int32_t at = timeDelta(time, delay);  // time - delay, wrapping
    // Times past either end clamp to that end's position.
    if (timeDelta(at, points.back().time) >= 0) {
        out = points.back().position;
    } else if (timeDelta(at, points.front().time) <= 0) {
        out = points.front().position;
    } else {
        // Here at lies strictly between the end times, so next is neither the first point nor past
        // the last, and f falls in (0, 1].
        const auto next = std::upper_bound(points.begin(), points.end(), at,
                                           [](int32_t t, const Point& p) { return timeDelta(p.time, t) > 0; });
        const Point& a = *(next - 1);
        const Point& b = *next;
        const float f = static_cast<float>(timeDelta(at, a.time)) / static_cast<float>(timeDelta(b.time, a.time));
        for (size_t i = 0; i < 3; ++i) out[i] = std::fma(b.position[i] - a.position[i], f, a.position[i]);
    }
    return true;
}

}  // namespace tlm::netgame
