/*
 * Builds 16-bit PCM WAVE file images in memory, along with the interleaved sample vectors that
 * fill them: sineSamples and constantSamples make frames, and wavFile wraps them in a header.
 */
#include "support/wav_writer.hpp"

#include <cmath>

#include "support/bytes.hpp"

namespace tlm::test {

std::string wavFile(int32_t sampleRate, int channels, const std::vector<int16_t>& samples) {
    // Each sample takes two bytes, so 2 channels of 3 frames (6 samples) give 12 data bytes.
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    const auto blockAlign = static_cast<uint16_t>(channels * 2);
    Bytes b;
    // The RIFF size counts everything after its own field: 4 bytes of "WAVE", 24 of the fmt chunk
    // and 8 of the data chunk header make the 36.
    b.raw("RIFF").u32(36 + dataBytes).raw("WAVE");
    b.raw("fmt ").u32(16).u16(1).u16(static_cast<uint16_t>(channels)).u32(static_cast<uint32_t>(sampleRate));
    // The byte rate is the rate times the block align; 44100 Hz stereo gives 44100 * 4 = 176400.
    b.u32(static_cast<uint32_t>(sampleRate) * blockAlign).u16(blockAlign).u16(16);
    b.raw("data").u32(dataBytes);
    for (int16_t s : samples) b.i16(s);
    return b.take();
}

std::vector<int16_t> sineSamples(int32_t sampleRate, int channels, double hz, double seconds, int16_t amplitude) {
    // Frames are rounded, so 0.5 s at 22050 Hz gives 11025 frames.
    const auto frames = static_cast<size_t>(std::lround(seconds * sampleRate));
    std::vector<int16_t> samples;
    samples.reserve(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / sampleRate);
        for (int c = 0; c < channels; ++c) samples.push_back(static_cast<int16_t>(std::lround(value)));
    }
    return samples;
}

std::vector<int16_t> constantSamples(int channels, int frames, int16_t value) {
    return std::vector<int16_t>(static_cast<size_t>(channels * frames), value);
}

}  // namespace tlm::test
