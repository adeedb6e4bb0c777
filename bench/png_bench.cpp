// Encoding a 1600x900 frame to PNG, as a screenshot or a capture frame does. Goal: at most
// 60 ms an image in a release build.

#include "util/png.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 900;

// Smooth gradients crossed by diagonal stripes and a checker of 40-pixel squares.
std::vector<std::uint8_t> patternedFrame() {
    std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &pixels[(std::size_t(y) * kWidth + x) * 4];
            const bool checker = ((x / 40) + (y / 40)) % 2 == 0;
            p[0] = static_cast<std::uint8_t>(x * 255 / kWidth);
            p[1] = static_cast<std::uint8_t>(y * 255 / kHeight + (checker ? 30 : 0));
            p[2] = static_cast<std::uint8_t>((x + y) % 64 < 8 ? 220 : 90);
            p[3] = 255;
        }
    }
    return pixels;
}

void encodeFrame(benchmark::State& state) {
    const std::vector<std::uint8_t> pixels = patternedFrame();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<std::uint8_t> file = tlm::util::encodePngRgba(pixels, kWidth, kHeight);
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["fileKB"] = double(bytes) / 1024.0;
}

}  // namespace

BENCHMARK(encodeFrame)->Unit(benchmark::kMillisecond);
