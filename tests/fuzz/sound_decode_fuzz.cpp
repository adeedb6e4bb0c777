// Random bytes into the sound decoder: an MP3 name when the first byte is odd, else a WAV
// name. Only "wav: " and "mp3: " errors may escape; a decoded sound has 1 or 2 channels and
// a rate above 0.
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "audio/wav.hpp"
#include "fuzz.hpp"
#include "support/wav_writer.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"mono", tlm::test::wavFile(22050, 1, tlm::test::sineSamples(22050, 1, 440, 0.01))},
        {"stereo", tlm::test::wavFile(44100, 2, tlm::test::sineSamples(44100, 2, 440, 0.01))},
        {"mp3", std::string("\x49\x44\x33\x03\x00\x00\x00\x00\x00\x00\xff\xfb\x90\x64", 14)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool mp3 = size > 0 && (data[0] & 1) != 0;
    try {
        const tlm::audio::Wav wav = tlm::audio::decodeSound({data, size}, mp3 ? "fuzz.MP3" : "fuzz.wav");
        check(wav.channels == 1 || wav.channels == 2);
        check(wav.sampleRate > 0);
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        check(text.rfind(mp3 ? "mp3: " : "wav: ", 0) == 0);
    }
    return 0;
}
