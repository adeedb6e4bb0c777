#pragma once

// Sound of the run: the alias tables, the profile's sound settings and the audio device.
// The device closes on destruction, before the tables go.

#include "audio/sound_aliases.hpp"
#include "platform/audio_device.hpp"

#include <map>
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

struct ClientSound {
    ClientSound() = default;
    ~ClientSound();
    ClientSound(const ClientSound&) = delete;
    ClientSound& operator=(const ClientSound&) = delete;

    audio::SoundAliases aliases;
    SoundSettings settings;
    platform::AudioDevice device;  // open only with audio on and no shot path
};

}  // namespace tlm::client
