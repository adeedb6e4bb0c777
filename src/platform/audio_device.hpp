#pragma once

// Audio output devices of SDL: the mixer's device, pulled by SDL's audio thread, and a
// device fed by queueing samples. Both start paused.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tlm::platform {

// Fills SDL's buffer of `bytes` bytes. It runs on SDL's audio thread: it must not allocate
// and may hold a lock only briefly.
using AudioFeed = std::function<void(uint8_t* buffer, int bytes)>;

struct AudioDevice {
    uint32_t id = 0;  // 0: not open
    int rate = 0;     // frames per second
    int channels = 0;
    std::unique_ptr<AudioFeed> feed;  // the pull device's feed, at an address SDL keeps
    explicit operator bool() const { return id != 0; }
};

// The default playback device with 32-bit float stereo at 48,000 Hz, whose callback hands
// its buffer to `feed` (silence when the feed is empty). On failure the device is not open
// and `error` holds SDL's text.
AudioDevice openMixAudio(AudioFeed feed, std::string& error);
// The default playback device with 16-bit stereo at 22,050 Hz, fed by queueAudio.
AudioDevice openQueueAudio(std::string& error);

void pauseAudio(const AudioDevice& device, bool paused);
// Appends samples to a queue device; false with SDL's text in `error` when SDL refuses.
bool queueAudio(const AudioDevice& device, const void* bytes, uint32_t count, std::string& error);
// Bytes queued and not yet played.
uint32_t queuedAudioBytes(const AudioDevice& device);
// Stops the callback, closes the device and lets SDL's audio go when no device is left.
void closeAudio(AudioDevice& device);

}  // namespace tlm::platform
