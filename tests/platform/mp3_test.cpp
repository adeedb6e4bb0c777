// MP3 decoding checked against files that lame encodes from our own WAV files.

#include "platform/mp3.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/wav.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_writer.hpp"

namespace mp3_test {

using tlm::audio::Wav;

// The span views the string's bytes in place, so the string must outlive it.
std::span<const uint8_t> span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// lame's MP3 of `seconds` of a 440 Hz sine at the rate and channel count.
std::string lameMp3(int32_t rate, int channels, double seconds) {
    tlm::test::TempDir dir;
    tlm::test::writeFile(dir / "in.wav", tlm::test::wavFile(rate, channels, tlm::test::sineSamples(rate, channels, 440, seconds)));
    // lame takes the output rate in kHz, so 22050 becomes "22.05" and 44100 becomes "44.1".
    const std::string resample = rate == 22050 ? "22.05" : rate == 44100 ? "44.1" : std::to_string(rate / 1000);
    const auto r = tlm::test::runChild({"/usr/bin/lame", "--quiet", "-b", "64", "--resample", resample, "-m",
                                        channels == 1 ? "m" : "j", (dir / "in.wav").string(), (dir / "out.mp3").string()});
    // If lame fails, the test errors out with lame's stderr instead of decoding an empty file.
    if (r.exitCode != 0) throw std::runtime_error("lame failed: " + r.err);
    return tlm::test::readFile(dir / "out.mp3");
}

// The frequency of the first channel from its sign changes, over the middle of the sound.
double zeroCrossingHz(const Wav& wav) {
    const size_t frames = wav.samples.size() / static_cast<size_t>(wav.channels);
    // The first and last eighth are skipped. For 11025 frames, this counts from 1378 to 9647,
    // which is 8269 frames or 0.375 s at 22050 Hz.
    const size_t from = frames / 8, to = frames - frames / 8;
    int changes = 0;
    for (size_t i = from + 1; i < to; ++i) {
        const bool before = wav.samples[(i - 1) * static_cast<size_t>(wav.channels)] < 0;
        const bool now = wav.samples[i * static_cast<size_t>(wav.channels)] < 0;
        changes += before != now;
    }
    // Each cycle has two sign changes. A 440 Hz tone over 0.375 s gives about 330 changes, and 330
    // / 2 / 0.375 is 440.
    return changes / 2.0 / (static_cast<double>(to - from) / wav.sampleRate);
}

TEST(Mp3, DecodesLameFilesAtTheirOwnRateAndChannels) {
    struct Case {
        int32_t rate;
        int channels;
    };
    for (const Case c : {Case{22050, 1}, Case{44100, 2}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        const Wav wav = tlm::platform::decodeMp3(span(lameMp3(c.rate, c.channels, 0.5)));
        EXPECT_EQ(wav.sampleRate, c.rate);
        ASSERT_EQ(wav.channels, c.channels);
        const double frames = static_cast<double>(wav.samples.size() / static_cast<size_t>(c.channels));
        // The decoded length may differ from the input by up to 1152 frames.
        EXPECT_NEAR(frames, c.rate * 0.5, 1152);
        EXPECT_NEAR(zeroCrossingHz(wav), 440, 440 * 0.02);
        if (c.channels == 2) {
            // The same sine is written on both channels, so after joint-stereo coding each frame's
            // two samples stay within 600 of each other.
            for (size_t i = 4000; i < 4100; ++i) EXPECT_NEAR(wav.samples[2 * i], wav.samples[2 * i + 1], 600) << i;
        }
    }
}

TEST(Mp3, AStreamThatChangesFormatEndsAtTheChange) {
    const std::string first = lameMp3(22050, 1, 0.5);
    const Wav alone = tlm::platform::decodeMp3(span(first));
    // The second stream differs in both rate and channel count, so decoding stops where it starts
    // and keeps the first stream's format.
    const Wav joined = tlm::platform::decodeMp3(span(first + lameMp3(44100, 2, 0.5)));
    EXPECT_EQ(joined.sampleRate, 22050);
    EXPECT_EQ(joined.channels, 1);
    // The joined result may only exceed the first stream alone by a small margin, never by the
    // second stream's samples.
    EXPECT_NEAR(static_cast<double>(joined.samples.size()), static_cast<double>(alone.samples.size()), 1152 * 2);
}

TEST(Mp3, OtherBytesAreAnMp3Error) {
    // `decodeSound` reaches the MP3 decoder through this hook. It is reset at the end so later
    // tests see no decoder set.
    tlm::audio::setMp3Decoder(tlm::platform::decodeMp3);
    const std::string wav = tlm::test::wavFile(22050, 1, tlm::test::sineSamples(22050, 1, 440, 0.1));
    for (const std::string& bytes : {std::string(), std::string("not an mp3 at all"), wav, std::string(5000, '\xff')}) {
        SCOPED_TRACE(bytes.size());
        try {
            tlm::audio::decodeSound(span(bytes), "sound/x.mp3");
            ADD_FAILURE() << "decoded";
        } catch (const std::runtime_error& e) {
            // Every input tried here (empty, text, a WAV file, a run of 0xFF bytes) must fail with
            // a message starting "mp3: ".
            EXPECT_EQ(std::string(e.what()).rfind("mp3: ", 0), 0u) << e.what();
        }
    }
    tlm::audio::setMp3Decoder(nullptr);
}

}  // namespace mp3_test
