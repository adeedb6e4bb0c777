#pragma once

// The main loop's timing: the frame delta, the time-scale ramp, the world-time accumulator
// and its fraction, the frames-per-second counter and the profiling report. Pure functions
// of the records and a time in nanoseconds read by the caller from the clock.

#include "client/state/loop_timing_state.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tlm::client {

inline constexpr float kWorldFrameSeconds = 0.05f;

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

// Counts a pass; every half second or more the rate is recomputed.
void countFrame(FpsCounter& fps, uint64_t eventEndNs);

// The profiling period from the value of TLM_PROF: atoi, 0 when unset.
int profilingPeriod(const char* value);
// Counts a pass; when a period is full, the "prof: " line and fresh sums.
std::optional<std::string> profilingStep(Profiling& prof, uint64_t nowNs);
// The run ends after the second report.
bool profilingDone(const Profiling& prof);

}  // namespace tlm::client
