#pragma once

// The main loop's timing: the frame delta, the time-scale ramp, the world-time accumulator
// and its fraction, the frames-per-second counter and the profiling report. Pure functions
// of the records and a time in nanoseconds read by the caller from the clock.

#include <cstdint>
#include <optional>
#include <string>

namespace tlm::client {

inline constexpr float kWorldFrameSeconds = 0.05f;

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

// (eventEndNs - frameClockNs) seconds.
float frameDelta(uint64_t eventEndNs, uint64_t frameClockNs);
// The delta of keyboard turning: at most 0.1 s.
float turnDelta(float dt);

// Moves the scale along a running ramp; clears the ramp once `nowNs` reaches its end.
void stepTimeRamp(LoopTiming& timing, uint64_t nowNs);

// Adds the pass's world time unless paused: dt x scale, clamped to 1 ms .. 200 ms.
void addWorldTime(LoopTiming& timing, bool paused);
// Takes one world frame from the accumulator when one is due.
bool takeWorldFrame(LoopTiming& timing);
// The fraction of the next frame held in the accumulator.
void updateAlpha(LoopTiming& timing);

// Whether the "cl_paused" setting pauses the game: exactly "1".
bool pausedSetting(const std::string& value);

struct FpsCounter {
    int frames = 0;
    uint64_t lastUpdateNs = 0;
    int rate = 0;
};

// Counts a pass; every half second or more the rate is recomputed.
void countFrame(FpsCounter& fps, uint64_t eventEndNs);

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

// The profiling period from the value of TLM_PROF: atoi, 0 when unset.
int profilingPeriod(const char* value);
// Counts a pass; when a period is full, the "prof: " line and fresh sums.
std::optional<std::string> profilingStep(Profiling& prof, uint64_t nowNs);
// The run ends after the second report.
bool profilingDone(const Profiling& prof);

}  // namespace tlm::client
