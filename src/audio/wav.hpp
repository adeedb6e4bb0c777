#pragma once

// Decoded sounds: RIFF WAVE files with 16-bit PCM data, and MP3 through a decoder that the
// client installs.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tlm::audio {

// A whole sound, decoded at once.
struct Wav {
    int32_t sampleRate = 0;        // frames per second, > 0
    int32_t channels = 0;          // 1 or 2
    std::vector<int16_t> samples;  // interleaved left/right for 2 channels
};

// Frames of a decoded sound; 0 when it has no channels.
inline size_t frameCount(const Wav& wav) {
    return wav.channels > 0 ? wav.samples.size() / static_cast<size_t>(wav.channels) : 0;
}

// Reads a RIFF WAVE file; errors are std::runtime_error with a "wav: " text.
Wav parseWav(std::span<const uint8_t> bytes);

// Decodes MP3 bytes; errors are std::runtime_error with an "mp3: " text.
using Mp3Decoder = Wav (*)(std::span<const uint8_t> bytes);
// Installs the MP3 decoder (null removes it). Without one, MP3 files fail with an "mp3: " error.
void setMp3Decoder(Mp3Decoder decoder);

// A name ending in ".mp3" (any case) goes to the MP3 decoder, anything else to parseWav.
Wav decodeSound(std::span<const uint8_t> bytes, std::string_view name);

}  // namespace tlm::audio
