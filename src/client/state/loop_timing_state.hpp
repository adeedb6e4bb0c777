#pragma once

// The main loop's timing records: the frame delta, the time-scale ramp, the world-time
// accumulator, the frames-per-second counter and the profiling sums.

#include <cstdint>

namespace tlm::client {

// A change of the time scale over a span; start and end 0 while none runs.
struct TimeRamp {
    uint64_t startNs = 0;
    uint64_t endNs = 0;
    float startScale = 1.0f;
    float targetScale = 1.0f;
};

struct LoopTiming {
    uint64_t frameClockNs = 0;  // when the previous pass finished its events
    float dt = 0.0f;            // seconds of this pass
    float timeScale = 1.0f;
    TimeRamp ramp;
    float accumulator = 0.0f;  // world time due and not yet simulated
    float alpha = 0.0f;        // fraction of the next world frame, 0..1
};

struct FpsCounter {
    int frames = 0;
    uint64_t lastUpdateNs = 0;
    int rate = 0;
};

struct Profiling {
    int period = 0;  // passes per report; 0: off
    int counted = 0;
    int reports = 0;
    double frameMs = 0;
    double waterUpdateMs = 0;
    double drawMs = 0;
    double swapchainWaitMs = 0;
    uint64_t lastReportNs = 0;
    uint64_t lastFrameUs = 0;  // the previous pass's work and swapchain wait
    uint64_t lastSwapchainWaitUs = 0;
};

}  // namespace tlm::client
