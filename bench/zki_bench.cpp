// Decoding speed of 1024x1024 zki images, in megapixels of the full-size level a second.

#include "assets/zki.hpp"
#include "support/zki_wavelet_encoder.hpp"
#include "support/zki_writer.hpp"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using tlm::assets::ZkiFormat;

constexpr int kSide = 1024;
constexpr double kPixels = double(kSide) * kSide;

void countPixels(benchmark::State& state) {
    // kIsIterationInvariantRate multiplies the value by the iteration count and divides it by
    // elapsed time, so MP reads as megapixels per second.
    state.counters["MP"] = benchmark::Counter(kPixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

std::string dxtFile(ZkiFormat format) {
    // DXT1 stores each 4x4 block in 8 bytes and DXT5 in 16. With kSide 1024 there are 256 x 256
    // blocks, which is 512 KiB for DXT1 and 1 MiB for DXT5.
    const size_t blockBytes = format == ZkiFormat::DXT1 ? 8 : 16;
    std::string blocks(size_t(kSide / 4) * (kSide / 4) * blockBytes, '\0');
    std::mt19937 rng(5);
    // Fixed-seed random bytes give every run identical block data.
    for (char& c : blocks) c = static_cast<char>(rng() & 0xFF);
    return tlm::test::zkiFile(static_cast<uint8_t>(format), 2, kSide, kSide, blocks);
}

void decodeDxt(benchmark::State& state, ZkiFormat format) {
    const std::string file = dxtFile(format);
    // Parsing happens once, outside the loop, so only decodeToRgba is timed.
    const auto image = tlm::assets::parseZki(tlm::test::byteSpan(file));
    for (auto _ : state) benchmark::DoNotOptimize(tlm::assets::decodeToRgba(image, 0, 0));
    countPixels(state);
}

// A smooth picture with a little noise, and its mip chain made by averaging.
std::string waveletFile(uint8_t format) {
    const size_t bpp = tlm::test::waveletPixelBytes(format);
    const int levelCount = tlm::assets::zkiFullLevelCount(kSide, kSide);
    std::mt19937 rng(9);
    std::vector<std::string> levels;
    std::string full(size_t(kSide) * kSide * bpp, '\0');
    for (size_t y = 0; y < size_t(kSide); ++y) {
        for (size_t x = 0; x < size_t(kSide); ++x) {
            for (size_t p = 0; p < bpp; ++p) {
                // Each channel rises slowly with x and y and gets a noise term of 0 to 5, wrapped
                // to a byte by the mask. For example, x = 8, y = 0, p = 0 gives 1 plus noise.
                const size_t value = (x * (p + 1) + y * (3 - p % 3)) / 8 + rng() % 6;
                full[(y * kSide + x) * bpp + p] = static_cast<char>(value & 0xFF);
            }
        }
    }
    levels.push_back(full);
    for (int k = 1; k < levelCount; ++k) {
        // above is the side of the previous level: level 1 averages the 1024-wide level 0, and
        // level 2 averages the 512-wide level 1.
        const size_t above = size_t(kSide) >> (k - 1);
        levels.push_back(tlm::test::averagedLevel(levels.back(), above, above, 1, bpp));
    }
    const auto payload = tlm::test::encodeWaveletPayload(format, kSide, kSide, 1, levels);
    return tlm::test::zkiFile(format, 0, kSide, kSide, payload.bytes);
}

void decodeWavelet(benchmark::State& state, uint8_t format) {
    const std::string file = waveletFile(format);
    // Here the timed work is parseZki on the whole file. decodeDxt, in contrast, parses once and
    // times only decodeToRgba.
    for (auto _ : state) benchmark::DoNotOptimize(tlm::assets::parseZki(tlm::test::byteSpan(file)));
    countPixels(state);
}

// Each capture registers one instance named after its function and label, such as decodeDxt/DXT1,
// and passes the format argument.
BENCHMARK_CAPTURE(decodeDxt, DXT1, ZkiFormat::DXT1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeDxt, DXT5, ZkiFormat::DXT5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeWavelet, ARGB32, tlm::test::kWavArgb32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeWavelet, L8, tlm::test::kWavL8)->Unit(benchmark::kMillisecond);

}  // namespace
