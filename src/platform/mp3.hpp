#pragma once

// MP3 samples through libmpg123, for the sound decoder that the client installs
// (`audio::setMp3Decoder(platform::decodeMp3)`).

#include <cstdint>
#include <span>

#include "audio/wav.hpp"

namespace tlm::platform {

// The whole stream from memory as signed 16-bit samples at its own rate and channel count.
// A stream whose rate or channel count changes part-way ends at the change. Errors are
// std::runtime_error with "mp3: " and the library's text.
audio::Wav decodeMp3(std::span<const uint8_t> bytes);

}  // namespace tlm::platform
