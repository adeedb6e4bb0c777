// The audio devices on SDL's disk driver, which writes what the device plays to a file.

#include "platform/audio_device.hpp"

#include "audio/mixer.hpp"
#include "audio/sound_aliases.hpp"
#include "support/child_process.hpp"
#include "support/game_folder.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_writer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace audio_device_test {

using namespace tlm::platform;
using tlm::test::readFile;
using tlm::test::TempDir;

// Plays the devices into <dir>/played.raw, 2 ms per buffer, and restores the environment.
class DiskAudio : public ::testing::Test {
protected:
    void SetUp() override {
        // Any values these variables already had are saved so that TearDown can put them back. All
        // three are set before any device is opened in a test.
        for (const char* name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"})
            if (const char* value = std::getenv(name))
                saved_.emplace_back(name, value);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", played().c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "2", 1);
    }
    void TearDown() override {
        // All three are unset first and then only the saved ones are set again, so a variable that
        // was absent before the test stays absent.
        for (const char* name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"})
            unsetenv(name);
        for (const auto& [name, value] : saved_)
            setenv(name.c_str(), value.c_str(), 1);
    }
    std::string played() const { return (dir_ / "played.raw").string(); }

    TempDir dir_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

// Waits until `done`; the limit (30 s) only guards against a hang on a loaded machine.
template <typename Done>
bool waitFor(Done done) {
    // 6000 rounds of 5 ms make the 30 s limit. done() is checked once more after the loop, so a
    // condition met during the last sleep still counts.
    for (int i = 0; i < 6000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

TEST_F(DiskAudio, MixDevicePlaysWhatItsFeedWrites) {
    std::atomic<long> frames{0};
    std::atomic<int> oddCalls{0};
    double phase = 0.0;
    // Each frame is 8 bytes: two floats, the left a 0.5-amplitude sine and the right 0. oddCalls
    // counts requests that are not whole frames. The phase step 2π·440/48000 gives 440 Hz at the
    // device's 48000 rate.
    AudioFeed sine = [&](uint8_t* buffer, int bytes) {
        if (bytes % 8 != 0)
            ++oddCalls;
        const int count = bytes / 8;
        for (int i = 0; i < count; ++i) {
            const float frame[2] = {0.5f * float(std::sin(phase)), 0.0f};
            std::memcpy(buffer + i * 8, frame, 8);
            phase += 2.0 * M_PI * 440.0 / 48000.0;
        }
        frames += count;
    };
    std::string error;
    AudioDevice device = openMixAudio(sine, error);
    ASSERT_TRUE(device) << error;
    EXPECT_EQ(device.rate, 48000);
    EXPECT_EQ(device.channels, 2);
    // The device opens paused, so no feed calls are expected during these 20 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(frames.load(), 0) << "fed while paused";
    pauseAudio(device, false);
    // 24000 frames is half a second at 48000 Hz.
    EXPECT_TRUE(waitFor([&] { return frames.load() >= 24000; }));
    closeAudio(device);
    // Closing leaves the device testing false.
    EXPECT_FALSE(device);
    EXPECT_EQ(oddCalls.load(), 0);

    const std::string raw = readFile(played());
    ASSERT_EQ(raw.size() % 8, 0u);
    std::vector<float> samples(raw.size() / 4);
    std::memcpy(samples.data(), raw.data(), raw.size());
    // Silence while paused, then the sine on the left and silence on the right.
    std::size_t first = 0;
    // Whole frames are skipped while the left sample is exactly 0, which drops the paused silence.
    // It also drops the sine's first frame, since sin(0) = 0.
    while (first < samples.size() && samples[first] == 0.0f)
        first += 2;
    const std::size_t frameCount = (samples.size() - first) / 2;
    ASSERT_GE(frameCount, 24000u);
    int crossings = 0;
    float peak = 0.0f;
    // At 440 Hz, half a second holds 220 cycles with two sign changes each, so 440 crossings are
    // expected. A sample of exactly 0 counts as non-negative.
    for (std::size_t i = 0; i < 24000; ++i) {
        const float left = samples[first + 2 * i];
        peak = std::max(peak, std::fabs(left));
        if (i > 0 && (samples[first + 2 * i - 2] < 0.0f) != (left < 0.0f))
            ++crossings;
    }
    EXPECT_NEAR(crossings, 440, 2) << "upward and downward crossings in half a second";
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    // Odd indices are the right channel of each frame, across the whole file, silence included.
    for (std::size_t i = 1; i < samples.size(); i += 2)
        ASSERT_EQ(samples[i], 0.0f) << "right channel, frame " << i / 2;
}

TEST_F(DiskAudio, MixDeviceWithoutFeedPlaysSilence) {
    std::string error;
    // Even with no feed the device opens, and it plays zeros once unpaused.
    AudioDevice device = openMixAudio(nullptr, error);
    ASSERT_TRUE(device) << error;
    pauseAudio(device, false);
    EXPECT_TRUE(waitFor([&] {
        std::error_code error;
        const auto size = std::filesystem::file_size(played(), error);
        return !error && size >= 65536;
    }));
    closeAudio(device);
    const std::string raw = readFile(played());
    EXPECT_GE(raw.size(), 65536u);
    EXPECT_EQ(raw.find_first_not_of('\0'), std::string::npos);
}

TEST_F(DiskAudio, QueueDeviceWritesWhatWasQueued) {
    std::string error;
    AudioDevice device = openQueueAudio(error);
    ASSERT_TRUE(device) << error;
    EXPECT_EQ(device.rate, 22050);
    EXPECT_EQ(device.channels, 2);
    // 11025 frames of two 16-bit samples make 44100 bytes, half a second at 22050 Hz. The left
    // samples stay in 1000..20999 and the right in -20999..-1000, so no queued byte pair is
    // silence and the block cannot be confused with the zero padding around it.
    std::vector<int16_t> samples;
    for (int i = 0; i < 11025; ++i) {
        samples.push_back(int16_t(1000 + (i * 37) % 20000));
        samples.push_back(int16_t(-1000 - (i * 11) % 20000));
    }
    const auto bytes = uint32_t(samples.size() * 2);
    ASSERT_TRUE(queueAudio(device, samples.data(), bytes, error)) << error;
    EXPECT_EQ(queuedAudioBytes(device), bytes);
    pauseAudio(device, false);
    // The queue drains as the device plays; after closeAudio the count stays 0.
    EXPECT_TRUE(waitFor([&] { return queuedAudioBytes(device) == 0; }));
    closeAudio(device);
    EXPECT_EQ(queuedAudioBytes(device), 0u);

    const std::string raw = readFile(played());
    const std::string queued(reinterpret_cast<const char*>(samples.data()), bytes);
    // The queued bytes must appear contiguously in the file, with only zero bytes before them.
    const std::size_t at = raw.find(queued);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(raw.substr(0, at).find_first_not_of('\0'), std::string::npos) << "only silence before";
}

// The mixer as the device's feed: a centred full-scale mono menu loop plays at 0.375 on both
// sides (half on each side, times the master volume 0.75); Python reads the captured floats.
TEST_F(DiskAudio, MixerFeedsTheMixDevice) {
    tlm::test::GameFolder game;
    // 4800 full-scale mono samples at 48000 Hz are 0.1 s of sound. The alias row makes "hum" a
    // looping sound on the menu channel, so it fills the whole half second.
    game.add("sound/full.wav", tlm::test::wavFile(48000, 1, tlm::test::constantSamples(1, 4800, 32767)))
        .add("soundaliases/t.csv", "name,file,channel,loop\nhum,full.wav,menu,looping\n");
    tlm::audio::SoundAliases aliases;
    aliases.load(game.vfs(), "menu", false, "all_sp");
    tlm::audio::Mixer mixer(game.vfs(), aliases, 48000);
    std::atomic<long> frames{0};
    AudioFeed feed = [&](uint8_t* buffer, int bytes) {
        // bytes / 8 is the number of stereo float frames the mixer writes into the buffer.
        mixer.mix(reinterpret_cast<float*>(buffer), bytes / 8);
        frames += bytes / 8;
    };
    std::string error;
    AudioDevice device = openMixAudio(feed, error);
    ASSERT_TRUE(device) << error;
    // The sound is started while the device is still paused, before any feed call. A return of 0
    // would mean nothing is playing.
    ASSERT_NE(mixer.play("hum"), 0);
    pauseAudio(device, false);
    EXPECT_TRUE(waitFor([&] { return frames.load() >= 24000; }));
    closeAudio(device);

    // The script reads the file as little-endian floats, drops exact zeros and prints the count,
    // minimum and maximum of the rest.
    const char* const script =
        "import struct, sys\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "values = struct.unpack('<%df' % (len(data) // 4), data[:len(data) // 4 * 4])\n"
        "sound = [v for v in values if v != 0.0]\n"
        "print(len(sound), min(sound), max(sound))\n";
    const auto r = tlm::test::runChild({"/usr/bin/python3", "-c", script, played()}, {});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    long count = 0;
    double low = 0, high = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%ld %lf %lf", &count, &low, &high), 3) << r.out;
    // At least 24000 frames of two nonzero samples each are expected. An even count shows that
    // both sides carry sound in every frame.
    EXPECT_GE(count, 2 * 24000);
    EXPECT_EQ(count % 2, 0);
    EXPECT_NEAR(low, 0.375, 1e-4);
    EXPECT_NEAR(high, 0.375, 1e-4);
}

TEST_F(DiskAudio, FailedOpenGivesSdlsText) {
    // This overrides the driver set in SetUp; TearDown still restores the environment.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // Both open functions must fail, and each passes SDL's message, which names the unknown
    // driver, into error.
    for (bool mix : {true, false}) {
        std::string error;
        AudioDevice device = mix ? openMixAudio(nullptr, error) : openQueueAudio(error);
        EXPECT_FALSE(device);
        EXPECT_NE(error.find("no-such-driver"), std::string::npos) << error;
    }
}

}  // namespace audio_device_test
