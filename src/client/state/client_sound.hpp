#pragma once

// Sound of the run: the alias tables, the mixer, the profile's sound settings and the audio
// device. The device closes on destruction, before the mixer and the tables go.

#include "audio/mixer.hpp"
#include "audio/sound_aliases.hpp"
#include "platform/audio_device.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tlm::client {

// What the profile sets of the mixer; absent values leave the mixer's own.
struct SoundSettings {
    std::optional<int> slaveFadeMs;      // 0..5000
    std::optional<float> masterVolume;   // 0..0.75
};

// Reads "snd_slavefadetime", then "snd_slaveFadeTime" (which wins), and "snd_volume"
// leniently: a bad value reads as 0 and never ends the start.
SoundSettings soundSettingsOf(const std::map<std::string, std::string>& settings);
// Hands the settings that are present to the mixer through its locked setters.
void applySoundSettings(audio::Mixer& mixer, const SoundSettings& settings);

// The audio device's pull: bytes / 4 rounded down to an even count m of floats, the buffer
// zeroed and m / 2 stereo frames mixed into it. Runs on the audio thread; allocates nothing.
void feedAudioStream(audio::Mixer& mixer, uint8_t* buffer, int bytes);

struct ClientSound {
    ClientSound() = default;
    ~ClientSound();
    ClientSound(const ClientSound&) = delete;
    ClientSound& operator=(const ClientSound&) = delete;

    audio::SoundAliases aliases;
    std::unique_ptr<audio::Mixer> mixer;  // uses the aliases
    SoundSettings settings;
    platform::AudioDevice device;  // open only with audio on and no shot path
};

}  // namespace tlm::client
