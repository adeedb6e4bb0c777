#pragma once

// The software mixer: the playing voices, their start, placement, fades and pools, and the
// mix into interleaved stereo floats. `mix` runs on the audio thread; every public operation
// takes the one mutex. Variant picks, the generator and the sample cache belong to the main
// thread and are used before the lock is taken.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/reverb.hpp"
#include "audio/wav.hpp"

namespace tlm::fs {
class Vfs;
}

namespace tlm::audio {

class SoundAliases;
struct SoundAlias;

using Vec3 = std::array<float, 3>;

inline constexpr int kChannelCount = 11;

struct PlayOptions {
    int32_t owner = -1;  // entity number, -1 for none
    bool persistent = false;
    bool music = false;   // counts only with persistent
    int32_t startMs = 0;  // start offset into the sample; 0 or less from the start
    bool keepAlive = false;
};

// The id handed out after `id`: ids run 1 .. 2^31 - 1 and then start again at 1.
int32_t nextVoiceIdAfter(int32_t id);

class Mixer {
public:
    struct Voice {
        int32_t id = 0;
        std::shared_ptr<const Wav> sample;
        double readPos = 0;  // sample frames
        double step = 1;     // sample frames per output frame
        float volume = 1;
        Vec3 origin{};
        bool positioned = false;
        float distMin = 0;
        float maxDist = 0;
        bool looping = false;
        bool blend = false;
        float fadeGain = 1;
        float fadeRate = 0;  // taken off fadeGain per output frame; negative fades in
        bool master = false;
        float slaveLevel = -1;
        bool noWetLevel = false;
        bool held = false;
        int32_t owner = -1;
        int32_t priority = 0;
        int32_t pool = 0;  // 0 other, 1 world, 2 streamed
        bool persistent = false;
        bool music = false;
        bool keepAlive = false;
        int32_t stamp = 0;
        std::string aliasName;
        std::string blendAliasName;
        double startDelay = 0;  // output frames of silence still to come
        int32_t channelIndex = -1;
        float blendVolA = 0;
        float blendVolB = 0;
        float blendMaxDistA = 0;
        float blendMaxDistB = 0;
        std::vector<std::pair<float, float>> falloffCurve{{0.0f, 1.0f}, {1.0f, 0.0f}};
    };

    // Both references must outlive the mixer. A rate of 0 or less throws std::invalid_argument.
    Mixer(const fs::Vfs& vfs, const SoundAliases& aliases, int32_t outputRate);
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Settings, written under the lock.
    void setLogging(bool sounds, bool positions);
    void setSlaveFadeMs(int32_t ms);
    void setMasterVolume(float volume);
    void setChannelVolumes(const std::array<float, kChannelCount>& volumes);
    void setPauseChannels(const std::array<bool, kChannelCount>& pause);
    void setGamePaused(bool paused);
    // A level's fresh start: initial reverb, default pause table, channel volumes 1.
    void resetLevelSettings();

    // The voice id, 0 when nothing started. `length` receives the sound's length in
    // seconds (0 for a loop) once the variant's sample is known.
    int32_t play(std::string_view alias, std::optional<Vec3> position = std::nullopt, float* length = nullptr,
                 PlayOptions options = {});
    // A looping positioned voice between two aliases; the factor is clamped to 0..1.
    int32_t playBlend(std::string_view aliasA, std::string_view aliasB, float factor, Vec3 position, int32_t owner);
    // Moves a blend voice; false when it is gone or culled now.
    bool setBlend(int32_t id, float factor, Vec3 position);
    // The distance test of setBlend alone.
    bool blendCulled(const Voice& voice, float factor, Vec3 position) const;

    void stop(int32_t id);
    // Bit 0 keeps the reverb; bit 1 keeps music, bit 2 other persistent voices, bit 3 the
    // voices that are neither persistent nor streamed.
    void stopAll(uint32_t flags);
    void fadeOut(int32_t id, int32_t ms);
    void fadeIn(int32_t id, int32_t ms);
    void setListener(Vec3 position, Vec3 forward, Vec3 right);
    void setPaused(bool paused);
    void setLoading(bool loading);
    bool loading() const;
    // Ends keep-alive loops not refreshed since the last sweep.
    void sweepLoops(int32_t stamp);
    std::vector<std::string> describeVoices() const;
    int32_t active() const;

    // Overall fade towards `target` over `ms`, advanced by fadeStep and by the mix.
    void fade(float target, int32_t ms);
    void fadeStep(float ms);
    // Overwrites 2 x frames floats with the voices' sound. Allocates nothing.
    void mix(float* out, int32_t frames);

    void reverbCommand(int32_t priority, std::string_view room, float dry, float wet, float fadeSeconds);
    void deactivateReverbCommand(int32_t priority, float fadeSeconds);
    float voiceWetLevel(int32_t id) const;

    // Copies under the lock, for the client's display and for tests.
    std::optional<Voice> voice(int32_t id) const;
    std::string subtitle() const;
    float duckLevel() const;
    float masterFade() const;
    EnvReverb reverb() const;

private:
    using Sample = std::shared_ptr<const Wav>;

    int32_t playChain(std::string_view alias, const std::optional<Vec3>& position, float* length,
                      const PlayOptions& options, std::vector<std::string>& started);
    Sample load(const std::string& file);
    bool allocSlot(const Voice& voice);
    double timeLeftMs(const Voice& voice) const;
    bool blendCulledLocked(const Voice& voice, float factor, const Vec3& position) const;
    void append(Voice& voice);
    static float falloff(const Voice& voice, float dist);
    std::pair<float, float> gains(const Voice& voice) const;
    void renderVoice(Voice& voice, float* out, int32_t frames, float left, float right);

    // Settings.
    bool logSounds_ = false;
    bool logPositions_ = false;
    int32_t slaveFadeMs_ = 500;
    float masterVolume_ = 0.75f;
    std::array<float, kChannelCount> channelVolume_;
    std::array<bool, kChannelCount> pauseChannel_;
    bool gamePaused_ = false;

    // State.
    float masterFade_ = 1;
    float masterFadeTarget_ = 1;
    float masterFadeRate_ = 0;
    EnvReverb reverb_;
    bool reverbEnabled_ = true;
    std::string subtitle_;
    bool paused_ = false;
    bool loading_ = false;
    const fs::Vfs& vfs_;
    const SoundAliases& aliases_;
    int32_t outputRate_;
    std::mt19937 rng_{1234};                    // main thread
    std::map<std::string, Sample> sampleCache_;  // main thread; null for a failed file
    mutable std::mutex mutex_;
    std::vector<Voice> voices_;
    Vec3 listenerPos_{0, 0, 0};
    Vec3 listenerForward_{1, 0, 0};
    Vec3 listenerRight_{0, -1, 0};
    int32_t nextVoiceId_ = 1;
    double reverbClockMs_ = 0;
    double fadeClockMs_ = 0;
    int32_t keepAliveStamp_ = 0;
    float duckLevel_ = 0;
};

// The client's long-running voices.
struct ClientSoundHandles {
    int32_t music = 0;    // voice id, managed by the client
    int32_t ambient = 0;  // voice id, 0 for none
    std::string ambientAlias;

    // Cross-fades the ambient loop to `alias` over `fadeMs`; the same alias changes nothing.
    void playAmbient(Mixer& mixer, std::string_view alias, int32_t fadeMs);
};

}  // namespace tlm::audio
