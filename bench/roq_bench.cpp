// Decoding a 640x480 RoQ stream frame by frame: the writer's patterned stream (every block
// code, a codebook every 8 frames, stereo sound), as the cinematic player asks for frames.
// Goal: at least 300 frames per second in release, a tenth of a 30 fps frame each.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "support/roq_writer.hpp"
#include "video/roq.hpp"

namespace {

constexpr int kFrames = 64;

void BM_RoqNextFrame(benchmark::State& state) {
    static const std::string file = tlm::test::roqPattern(640, 480, kFrames);
    const std::vector<uint8_t> bytes(file.begin(), file.end());
    tlm::video::RoqDecoder decoder(bytes);
    int64_t frames = 0;
    for (auto _ : state) {
        if (!decoder.nextFrame()) {
            state.PauseTiming();
            decoder = tlm::video::RoqDecoder(bytes);
            state.ResumeTiming();
            decoder.nextFrame();
        }
        decoder.audio.clear();
        benchmark::DoNotOptimize(decoder.rgba.data());
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] = static_cast<double>(file.size()) / kFrames;
}
BENCHMARK(BM_RoqNextFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
