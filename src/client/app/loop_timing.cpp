/*
 * Advances the loop's timing records from clock readings the caller passes in. frameDelta turns
 * two clock readings into the pass's dt. addWorldTime feeds dt into the accumulator,
 * takeWorldFrame drains it in 50 ms steps, and updateAlpha keeps the leftover fraction. countFrame
 * and profilingStep keep running counters that reset when they report.
 */
#include "client/app/loop_timing.hpp"
#include "client/state/loop_timing_state.hpp"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace tlm::client {

float frameDelta(uint64_t eventEndNs, uint64_t frameClockNs) {
    // The difference is taken as unsigned, then read as signed, so an event end before the frame
    // clock gives a small negative delta, not a huge one.
    return static_cast<float>(static_cast<double>(static_cast<int64_t>(eventEndNs - frameClockNs)) * 1e-9);
}

float turnDelta(float dt) { return std::min(dt, 0.1f); }

void stepTimeRamp(LoopTiming& timing, uint64_t nowNs) {
    TimeRamp& ramp = timing.ramp;
    // A start of 0 marks that no ramp is running.
    if (ramp.startNs == 0) return;
    const uint64_t startUs = ramp.startNs / 1000;
    const uint64_t endUs = ramp.endNs / 1000;
    const uint64_t nowUs = nowNs / 1000;
    // Interpolation is in microseconds. For a ramp from 1 s to 3 s, at 2 s f is 0.5 and the scale
    // lies halfway between startScale and targetScale. A start under 1000 ns leaves the scale
    // alone but is still cleared below.
    if (ramp.startNs >= 1000) {
        if (nowUs > startUs && nowUs < endUs) {
            const float f = static_cast<float>(nowUs - startUs) / static_cast<float>(endUs - startUs);
            timing.timeScale = f * ramp.targetScale + (1.0f - f) * ramp.startScale;
        } else if (nowUs >= endUs) {
            timing.timeScale = ramp.targetScale;
        }
    }
    if (nowNs >= ramp.endNs) {
        ramp.startNs = 0;
        ramp.endNs = 0;
    }
}

void addWorldTime(LoopTiming& timing, bool paused) {
    if (paused) return;
    // The clamp caps one pass at 0.2 s, so with leftovers under 50 ms a pass yields at most four
    // world frames.
    timing.accumulator += std::clamp(timing.dt * timing.timeScale, 0.001f, 0.2f);
}

bool takeWorldFrame(LoopTiming& timing) {
    if (timing.accumulator < kWorldFrameSeconds) return false;
    timing.accumulator -= kWorldFrameSeconds;
    return true;
}

void updateAlpha(LoopTiming& timing) {
    // For example, 25 ms held gives alpha 0.5.
    timing.alpha = std::clamp(timing.accumulator / kWorldFrameSeconds, 0.0f, 1.0f);
}

void countFrame(FpsCounter& fps, uint64_t eventEndNs) {
    ++fps.frames;
    const uint64_t elapsed = eventEndNs - fps.lastUpdateNs;
    // The first test is needed because the unsigned difference would wrap. For example, 30 frames
    // over 0.5 s gives a rate of 60.
    if (eventEndNs < fps.lastUpdateNs || elapsed < 500000000) return;
    fps.rate = static_cast<int>(static_cast<double>(fps.frames) * 1e9 / static_cast<double>(elapsed) + 0.5);
    fps.lastUpdateNs = eventEndNs;
    fps.frames = 0;
}

int profilingPeriod(const char* value) { return value ? std::atoi(value) : 0; }

std::optional<std::string> profilingStep(Profiling& prof, uint64_t nowNs) {
    // The first `period` calls only count. The next call reports averages over `period`. counted
    // restarts at 1 because the reporting pass is itself the first of the next period.
    if (prof.period < 1) return std::nullopt;
    if (prof.counted < prof.period) {
        ++prof.counted;
        return std::nullopt;
    }
    const double n = prof.period;
    std::ostringstream line;
    line << "prof: frame " << prof.frameMs / n << " ms, waterUpdate " << prof.waterUpdateMs / n << ", draw "
         << prof.drawMs / n << ", swapchainWait " << prof.swapchainWaitMs / n << ", wall "
         << static_cast<double>(nowNs - prof.lastReportNs) * 1e-6 / n << " ms/frame\n";
    prof.lastReportNs = nowNs;
    prof.frameMs = prof.waterUpdateMs = prof.drawMs = prof.swapchainWaitMs = 0;
    prof.counted = 1;
    ++prof.reports;
    return line.str();
}

bool profilingDone(const Profiling& prof) { return prof.reports >= 2; }

}  // namespace tlm::client
