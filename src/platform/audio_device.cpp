/*
 * Opens SDL playback devices in two ways: a pull device whose SDL callback forwards each buffer to
 * a heap-held AudioFeed, and a queue device with no callback that the caller fills through
 * queueAudio. Each successful open takes a reference on SDL's audio subsystem that closeAudio
 * releases, and a failed open releases its own, so opens and closes must be paired.
 */
#include "platform/audio_device.hpp"

#include <SDL2/SDL.h>

#include <cstring>

namespace tlm::platform {

namespace {

// Runs on SDL's audio thread with the userdata set in openDevice; an empty feed gets zero bytes,
// which is silence for float samples.
void pull(void* userdata, Uint8* stream, int bytes) {
    const auto& feed = *static_cast<const AudioFeed*>(userdata);
    if (feed)
        feed(stream, bytes);
    else
        std::memset(stream, 0, std::size_t(bytes));
}

AudioDevice openDevice(SDL_AudioSpec wanted, std::unique_ptr<AudioFeed> feed, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return {};
    }
    // SDL keeps this heap address, and moving the unique_ptr into the record keeps it stable; for
    // the queue device it is null and no callback is set.
    wanted.userdata = feed.get();
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (id == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return {};
    }
    AudioDevice device;
    device.id = id;
    device.rate = obtained.freq;
    device.channels = obtained.channels;
    device.feed = std::move(feed);
    return device;
}

}  // namespace

AudioDevice openMixAudio(AudioFeed feed, std::string& error) {
    SDL_AudioSpec wanted{};
    wanted.freq = 48000;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    wanted.callback = pull;
    return openDevice(wanted, std::make_unique<AudioFeed>(std::move(feed)), error);
}

AudioDevice openQueueAudio(std::string& error) {
    SDL_AudioSpec wanted{};
    wanted.freq = 22050;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    return openDevice(wanted, nullptr, error);
}

void pauseAudio(const AudioDevice& device, bool paused) {
    if (device)
        SDL_PauseAudioDevice(device.id, paused ? 1 : 0);
}

bool queueAudio(const AudioDevice& device, const void* bytes, uint32_t count, std::string& error) {
    if (SDL_QueueAudio(device.id, bytes, count) != 0) {
        error = SDL_GetError();
        return false;
    }
    return true;
}

uint32_t queuedAudioBytes(const AudioDevice& device) { return device ? SDL_GetQueuedAudioSize(device.id) : 0; }

void closeAudio(AudioDevice& device) {
    if (!device)
        return;
    SDL_CloseAudioDevice(device.id);  // waits for a running callback to return
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device = AudioDevice{};
}

}  // namespace tlm::platform
