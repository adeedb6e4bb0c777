// Random bytes into the sound decoder with the platform's MP3 decoder installed: an MP3 name
// when the first byte is odd, else a WAV name. Only "wav: " and "mp3: " errors may escape; a
// decoded sound has 1 or 2 channels and a rate above 0.
#include <stdexcept>
#include <string>

#include "audio/wav.hpp"
#include "fuzz.hpp"
#include "platform/mp3.hpp"
#include "support/wav_writer.hpp"

using tlm::fuzz::check;

namespace {

// MPEG-1 layer III frames at 128 kbit/s and 44.1 kHz, 417 bytes each, of silence. The first
// byte (0xFF) is odd, so the input takes the MP3 path.
std::string silentMp3Frames(int count) {
    std::string frames;
    for (int i = 0; i < count; ++i) frames += std::string("\xff\xfb\x90\x64", 4) + std::string(413, '\0');
    return frames;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"mono", tlm::test::wavFile(22050, 1, tlm::test::sineSamples(22050, 1, 440, 0.01))},
        {"stereo", tlm::test::wavFile(44100, 2, tlm::test::sineSamples(44100, 2, 440, 0.01))},
        {"mp3", silentMp3Frames(4)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (tlm::audio::setMp3Decoder(tlm::platform::decodeMp3), true);
    (void)installed;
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
