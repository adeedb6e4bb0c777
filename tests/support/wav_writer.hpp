#pragma once

// RIFF WAVE files of 16-bit PCM samples for sound fixtures.

#include <cstdint>
#include <string>
#include <vector>

namespace tlm::test {

// A "fmt " chunk and a "data" chunk holding the interleaved samples.
std::string wavFile(int32_t sampleRate, int channels, const std::vector<int16_t>& samples);

// Interleaved samples of a sine wave, the same on every channel.
std::vector<int16_t> sineSamples(int32_t sampleRate, int channels, double hz, double seconds,
                                 int16_t amplitude = 16000);

// `frames` frames of one value on every channel.
std::vector<int16_t> constantSamples(int channels, int frames, int16_t value);

}  // namespace tlm::test
