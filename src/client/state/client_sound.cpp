/*
 * Turns profile settings into mixer settings, hands them to the mixer, and fills the audio
 * device's buffer from the mixer. The ClientSound destructor closes the device.
 */
#include "client/state/client_sound.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tlm::client {

namespace {

// atoi without its overflow: the leading number, clamped to the range given.
int leadingInt(const std::string& text, int low, int high) {
    errno = 0;
    // strtol saturates on overflow and returns 0 for text with no leading number, so with the
    // clamp "99999999999" gives 5000 and "abc" gives 0.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, low, high));
}

}  // namespace

SoundSettings soundSettingsOf(const std::map<std::string, std::string>& settings) {
    SoundSettings out;
    // Each spelling that is present overwrites slaveFadeMs in turn;
    // {"snd_slavefadetime":"100","snd_slaveFadeTime":"200"} gives 200.
    for (const char* name : {"snd_slavefadetime", "snd_slaveFadeTime"}) {
        const auto it = settings.find(name);
        if (it != settings.end()) out.slaveFadeMs = leadingInt(it->second, 0, 5000);
    }
    const auto volume = settings.find("snd_volume");
    if (volume != settings.end()) {
        const double value = std::atof(volume->second.c_str());
        // atof reads bad text as 0. NaN is caught first because std::clamp would pass it through
        // unchanged. Then 0..1 maps to 0..0.75, so "0.5" gives 0.375.
        out.masterVolume = std::isnan(value) ? 0.0f : static_cast<float>(std::clamp(value, 0.0, 1.0) * 0.75);
    }
    return out;
}

void applySoundSettings(audio::Mixer& mixer, const SoundSettings& settings) {
    if (settings.slaveFadeMs) mixer.setSlaveFadeMs(*settings.slaveFadeMs);
    if (settings.masterVolume) mixer.setMasterVolume(*settings.masterVolume);
}

void feedAudioStream(audio::Mixer& mixer, uint8_t* buffer, int bytes) {
    if (bytes <= 0) return;
    // The whole buffer is zeroed so bytes past the last whole stereo frame play as silence; 4100
    // bytes give 1025 floats, rounded to 1024, which is 512 frames, and the last 4 bytes stay
    // zero.
    std::memset(buffer, 0, static_cast<size_t>(bytes));
    const int floats = bytes / 4 / 2 * 2;
    // Fewer than 8 bytes cannot hold one stereo frame, so the buffer stays silent.
    if (floats == 0) return;
    mixer.mix(reinterpret_cast<float*>(buffer), floats / 2);
}

ClientSound::~ClientSound() { platform::closeAudio(device); }

}  // namespace tlm::client
