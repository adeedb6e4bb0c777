#pragma once

// A player's positions by command time, sampled a little in the past so that other players
// see it move evenly although its commands arrive in bursts.

#include <array>
#include <cstdint>
#include <deque>

namespace tlm::netgame {

struct EvenTrack {
    struct Point {
        int32_t time = 0;  // command time, ms
        std::array<float, 3> position{};
    };
    struct Lag {
        int32_t time = 0;  // the sample time
        int32_t lag = 0;  // sample time minus the newest point's time then
    };

    std::deque<Point> points;  // strictly rising times
    std::deque<Lag> lags;
    int32_t delay = 0;  // ms, as the last sample used it
    int32_t remainder = 0;  // 0..49, carry of the slow decay

    void restart();
    // Appends a point later than the newest; keeps the last 400 ms and one older point.
    void add(int32_t time, const std::array<float, 3>& position);
    // The delayed position at a frame time; false, leaving `out`, when there are no points.
    bool sample(int32_t time, std::array<float, 3>& out);
};

}  // namespace tlm::netgame
