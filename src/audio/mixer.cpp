/*
 * Owns the voice list that mix renders, and every call that changes it takes mutex_. play resolves
 * an alias to a variant, plays its secondary alias first and culls far positioned sounds. A
 * keep-alive loop that is already playing is refreshed rather than started again. Otherwise play
 * loads the sample through a lowercase-keyed cache, fills a Voice, admits it through allocSlot's
 * per-pool limits and lets append give it an id. Keep-alive loops must be played again with the
 * current stamp before each sweepLoops, which drops the rest. Blended loops interpolate two
 * aliases and are updated through setBlend.
 */
#include "audio/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <stdexcept>

#include "audio/sound_aliases.hpp"
#include "fs/vfs.hpp"
#include "log/trace.hpp"
#include "util/ascii.hpp"

namespace tlm::audio {
namespace {

// Indexed by channel index; only the menu channel, index 2, keeps playing while the game is
// paused.
constexpr std::array<bool, kChannelCount> kDefaultPause = {true, true, false, true, true, true,
                                                           true, true, true,  true, true};

struct SoundChannel {
    const char* name;
    int32_t priority;
    int32_t index;
    bool world;  // pool 1 unless streamed
};

// Priority and index differ for weapon, voice, item and body: priority drives culling and
// eviction, while the index selects the volume and pause entries.
constexpr SoundChannel kChannels[] = {
    {"auto", 0, 0, true},      {"auto2d", 1, 1, false}, {"menu", 2, 2, false},        {"weapon", 3, 5, true},
    {"voice", 4, 6, true},     {"item", 5, 4, true},    {"body", 6, 3, true},         {"local", 7, 7, false},
    {"music", 8, 8, false},    {"announcer", 9, 9, false}, {"shellshock", 10, 10, false},
};

SoundChannel channelOf(std::string_view name) {
    for (const SoundChannel& c : kChannels)
        if (name == c.name) return c;
    // Unknown channel names get index -1: mix applies no channel volume to them, and setPaused
    // always holds them.
    return {"", 0, -1, true};
}

int32_t poolOf(const SoundChannel& channel, bool streamed) {
    if (streamed) return 2;
    return channel.world ? 1 : 0;
}

// Streamed sounds share 10 slots, world sounds 32 and the rest 8.
int32_t poolLimit(int32_t pool) { return pool == 2 ? 10 : pool == 1 ? 32 : 8; }

// Priorities whose positioned sounds are culled by distance.
bool culledPriority(int32_t priority) { return priority == 0 || (priority >= 3 && priority <= 6); }

// A distMax not above distMin is replaced by five times distMin, so distMin 100 with distMax 0
// gives 500.
float maxDistance(const SoundAlias& a) { return a.distMin < a.distMax ? a.distMax : 5 * a.distMin; }

float squaredDistance(const Vec3& a, const Vec3& b) {
    const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

// A value between lo and hi from one 32-bit draw, in single precision.
float spread(std::mt19937& rng, float lo, float hi) {
    const float unit = static_cast<float>(rng()) / 4294967296.0f;
    return lo + (hi - lo) * unit;
}

// Blend factors outside 0..1 (and NaN) would give negative pitches and distances.
float clampFactor(float f) {
    if (!(f > 0)) return 0;
    return f > 1 ? 1 : f;
}

float blendValue(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

// Wraps to 1 after the largest int32, so 0 stays free as play's failure result.
int32_t nextVoiceIdAfter(int32_t id) { return id >= std::numeric_limits<int32_t>::max() ? 1 : id + 1; }

Mixer::Mixer(const fs::Vfs& vfs, const SoundAliases& aliases, int32_t outputRate)
    : vfs_(vfs), aliases_(aliases), outputRate_(outputRate) {
    // Pitch steps, fade rates and time conversions all divide by the output rate.
    if (outputRate <= 0) throw std::invalid_argument("mixer: output rate must be above 0");
    channelVolume_.fill(1.0f);
    pauseChannel_ = kDefaultPause;
}

void Mixer::setLogging(bool sounds, bool positions) {
    std::lock_guard lock(mutex_);
    logSounds_ = sounds;
    logPositions_ = positions;
}

void Mixer::setSlaveFadeMs(int32_t ms) {
    std::lock_guard lock(mutex_);
    slaveFadeMs_ = ms;
}

void Mixer::setMasterVolume(float volume) {
    std::lock_guard lock(mutex_);
    masterVolume_ = volume;
}

void Mixer::setChannelVolumes(const std::array<float, kChannelCount>& volumes) {
    std::lock_guard lock(mutex_);
    channelVolume_ = volumes;
}

void Mixer::setPauseChannels(const std::array<bool, kChannelCount>& pause) {
    std::lock_guard lock(mutex_);
    pauseChannel_ = pause;
}

void Mixer::setGamePaused(bool paused) {
    std::lock_guard lock(mutex_);
    gamePaused_ = paused;
}

void Mixer::resetLevelSettings() {
    std::lock_guard lock(mutex_);
    reverb_ = EnvReverb{};
    pauseChannel_ = kDefaultPause;
    channelVolume_.fill(1.0f);
}

// A failure is cached as an empty sample too, so a missing or undecodable file warns once and
// later plays of it return 0 without reading it again.
Mixer::Sample Mixer::load(const std::string& file) {
    const std::string key = util::asciiLower(file);
    if (const auto it = sampleCache_.find(key); it != sampleCache_.end()) return it->second;
    Sample sample;
    try {
        const auto bytes = vfs_.read("sound/" + key);
        if (!bytes) {
            std::fprintf(stderr, "warning: missing sound %s\n", file.c_str());
        } else {
            sample = std::make_shared<const Wav>(decodeSound(*bytes, key));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "warning: sound %s: %s\n", file.c_str(), e.what());
    }
    sampleCache_.emplace(key, sample);
    return sample;
}

int32_t Mixer::play(std::string_view alias, std::optional<Vec3> position, float* length, PlayOptions options) {
    std::vector<std::string> started;
    return playChain(alias, position, length, options, started);
}

// started gathers the aliases of this chain, and the secondary alias plays first, recursively,
// with no length result. The subtitle is cleared up front, so an unknown alias leaves it empty.
int32_t Mixer::playChain(std::string_view alias, const std::optional<Vec3>& position, float* length,
                         const PlayOptions& options, std::vector<std::string>& started) {
    bool logSounds;
    {
        std::lock_guard lock(mutex_);
        subtitle_.clear();
        logSounds = logSounds_;
    }
    const SoundAlias* variant = aliases_.pick(alias, rng_);
    if (logSounds)
        log::Trace("sound") << "[snd] " << alias << (variant ? "" : " (unknown)") << (position ? "" : " 2d") << '\n';
    if (variant == nullptr) return 0;

    // Each alias starts at most once per call, so a chain that leads back ends.
    started.push_back(variant->name);
    const std::string& secondary = variant->secondaryAlias;
    if (!secondary.empty() && std::find(started.begin(), started.end(), secondary) == started.end())
        playChain(secondary, position, nullptr, options, started);

    const SoundChannel channel = channelOf(variant->channel);
    const bool local = variant->channel == "local";
    const float maxDist = maxDistance(*variant);
    {
        std::lock_guard lock(mutex_);
        subtitle_ = variant->subtitle;
        // Culling covers only positioned, non-local, non-persistent sounds of priority 0 or 3 to 6
        // that lie beyond maxDist; looping sounds qualify only when keep-alive.
        if (position && culledPriority(channel.priority) && !local && !options.persistent &&
            (!variant->looping || options.keepAlive) && maxDist > 0 &&
            squaredDistance(*position, listenerPos_) > maxDist * maxDist) {
            if (logSounds) log::Trace("sound") << "[snd] " << alias << " (culled)\n";
            return 0;
        }
        // A keep-alive loop with the same owner and alias is refreshed instead of duplicated: its
        // stamp is renewed so sweepLoops keeps it, its position follows the caller, and its id is
        // returned.
        if (variant->looping && options.keepAlive) {
            for (Voice& v : voices_) {
                if (v.keepAlive && v.looping && v.owner == options.owner && v.aliasName == variant->name) {
                    v.stamp = keepAliveStamp_;
                    if (!local) {
                        v.origin = position.value_or(Vec3{});
                        v.positioned = position.has_value();
                    }
                    return v.id;
                }
            }
        }
    }

    const Sample sample = load(variant->file);
    if (!sample || sample->channels <= 0 || sample->samples.size() < static_cast<size_t>(sample->channels)) return 0;
    const double frames = static_cast<double>(frameCount(*sample));

    Voice v;
    v.sample = sample;
    if (options.startMs > 0) {
        // startMs becomes a frame offset, so 1500 ms at 22050 Hz is 33075 frames. A loop wraps it
        // into the sample, while a one-shot starting past its end does not play.
        double offset = static_cast<double>(options.startMs) * sample->sampleRate / 1000.0;
        if (variant->looping) {
            offset = std::fmod(offset, frames);
        } else if (offset >= frames) {
            return 0;
        }
        v.readPos = offset;
    }
    v.volume = spread(rng_, variant->volMin, variant->volMax);
    const float pitch = spread(rng_, variant->pitchMin, variant->pitchMax);
    // step is source frames per output frame: a 22050 Hz sample at pitch 1 on 44100 Hz output
    // advances 0.5, and at pitch 2 it advances 1.
    v.step = static_cast<double>(sample->sampleRate) * pitch / outputRate_;
    if (length != nullptr)
        *length = variant->looping ? 0.0f : static_cast<float>(frames / (static_cast<double>(sample->sampleRate) * pitch));
    // Local sounds stay unpositioned, so gains gives them no falloff or pan.
    if (!local) {
        v.origin = position.value_or(Vec3{});
        v.positioned = position.has_value();
    }
    v.distMin = variant->distMin;
    v.maxDist = maxDist;
    v.falloffCurve = variant->falloffCurve;
    v.looping = variant->looping;
    v.channelIndex = channel.index;
    v.master = variant->master;
    v.slaveLevel = variant->slaveLevel;
    v.noWetLevel = variant->noWetLevel;
    v.owner = options.owner;
    v.persistent = options.persistent;
    v.keepAlive = options.keepAlive;
    v.music = options.music && options.persistent;
    v.priority = channel.priority;
    v.pool = poolOf(channel, variant->streamed);
    v.aliasName = variant->name;
    v.startDelay = static_cast<double>(variant->startDelayMs) * outputRate_ / 1000.0;

    std::lock_guard lock(mutex_);
    if (logSounds_ && logPositions_ && v.positioned) {
        const float dist = std::sqrt(squaredDistance(v.origin, listenerPos_));
        log::tracef("sound",
                    "[snd-pos] %.*s at %.0f,%.0f,%.0f listener %.0f,%.0f,%.0f dist %.0f gain %.3f (dist_min %.0f "
                    "dist_max %.0f)\n",
                    static_cast<int>(alias.size()), alias.data(), v.origin[0], v.origin[1], v.origin[2],
                    listenerPos_[0], listenerPos_[1], listenerPos_[2], dist, falloff(v, dist), v.distMin, v.maxDist);
    }
    // An owned sound above priority 2 with no secondary alias replaces that owner's earlier
    // non-persistent voices of the same priority before taking a slot.
    if (v.owner >= 0 && v.priority > 2 && secondary.empty()) {
        std::erase_if(voices_, [&](const Voice& o) {
            return o.owner == v.owner && o.priority == v.priority && !o.persistent;
        });
    }
    v.stamp = keepAliveStamp_;
    if (!allocSlot(v)) return 0;
    append(v);
    return v.id;
}

void Mixer::append(Voice& voice) {
    voice.id = nextVoiceId_;
    nextVoiceId_ = nextVoiceIdAfter(nextVoiceId_);
    voices_.push_back(std::move(voice));
}

double Mixer::timeLeftMs(const Voice& v) const {
    if (v.looping) return 0;
    const double frames = v.sample ? static_cast<double>(frameCount(*v.sample)) : 0;
    // Remaining source frames divided by step give output frames, which are converted to ms with
    // the start delay added. Loops report 0, so allocSlot's time-left comparison picks them first.
    return (frames - v.readPos) / v.step / outputRate_ * 1000.0 + v.startDelay * 1000.0 / outputRate_;
}

// Persistent voices bypass the limits and are never evicted. When the pool is full, the victim is
// a non-persistent voice of the same pool with no higher priority. It prefers one from the new
// voice's owner, then the lower priority, then the least time left. With no candidate the new
// voice is refused.
bool Mixer::allocSlot(const Voice& voice) {
    if (voice.persistent) return true;
    const auto count = std::count_if(voices_.begin(), voices_.end(),
                                     [&](const Voice& o) { return o.pool == voice.pool && !o.persistent; });
    if (count < poolLimit(voice.pool)) return true;
    auto victim = voices_.end();
    for (auto it = voices_.begin(); it != voices_.end(); ++it) {
        if (it->pool != voice.pool || it->persistent || it->priority > voice.priority) continue;
        if (victim == voices_.end()) {
            victim = it;
            continue;
        }
        bool better;
        if (it->owner != victim->owner && it->owner == voice.owner) {
            better = true;
        } else if (it->owner != victim->owner && victim->owner == voice.owner) {
            better = false;
        } else if (it->priority == victim->priority) {
            better = timeLeftMs(*it) < timeLeftMs(*victim);
        } else {
            better = it->priority < victim->priority;
        }
        if (better) victim = it;
    }
    if (victim == voices_.end()) return false;
    voices_.erase(victim);
    return true;
}

// The loop plays B's sample. Volume, pitch and distMin are interpolated from the two aliases'
// minimum values, while channel, curve and pool come from A. Pitch is fixed here, since setBlend
// updates only volume and position.
int32_t Mixer::playBlend(std::string_view aliasA, std::string_view aliasB, float factor, Vec3 position,
                         int32_t owner) {
    factor = clampFactor(factor);
    const SoundAlias* a = aliases_.pick(aliasA, rng_);
    const SoundAlias* b = aliases_.pick(aliasB, rng_);
    if (a == nullptr || b == nullptr) return 0;
    const Sample sample = load(b->file);
    if (!sample || sample->channels <= 0 || sample->samples.size() < static_cast<size_t>(sample->channels)) return 0;

    const SoundChannel channel = channelOf(a->channel);
    Voice v;
    v.sample = sample;
    v.looping = true;
    v.blend = true;
    v.blendVolA = a->volMin;
    v.blendVolB = b->volMin;
    v.volume = blendValue(a->volMin, b->volMin, factor);
    v.step = static_cast<double>(sample->sampleRate) * blendValue(a->pitchMin, b->pitchMin, factor) / outputRate_;
    v.origin = position;
    v.positioned = true;
    v.distMin = blendValue(a->distMin, b->distMin, factor);
    // Both maximum distances are kept so culling can interpolate them by the current factor.
    v.blendMaxDistA = maxDistance(*a);
    v.blendMaxDistB = maxDistance(*b);
    v.maxDist = v.blendMaxDistB;
    v.falloffCurve = a->falloffCurve;
    v.channelIndex = channel.index;
    v.priority = channel.priority;
    v.pool = poolOf(channel, a->streamed);
    v.owner = owner;
    v.aliasName = a->name;
    v.blendAliasName = b->name;

    std::lock_guard lock(mutex_);
    if (blendCulledLocked(v, factor, position)) return 0;
    v.stamp = keepAliveStamp_;
    if (!allocSlot(v)) return 0;
    append(v);
    return v.id;
}

bool Mixer::blendCulled(const Voice& voice, float factor, Vec3 position) const {
    std::lock_guard lock(mutex_);
    return blendCulledLocked(voice, factor, position);
}

// The caller must hold mutex_; blendCulled is the locking form.
bool Mixer::blendCulledLocked(const Voice& voice, float factor, const Vec3& position) const {
    const float maxDist = blendValue(voice.blendMaxDistA, voice.blendMaxDistB, clampFactor(factor));
    return culledPriority(voice.priority) && maxDist > 0 &&
           squaredDistance(position, listenerPos_) > maxDist * maxDist;
}

bool Mixer::setBlend(int32_t id, float factor, Vec3 position) {
    factor = clampFactor(factor);
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(voices_.begin(), voices_.end(), [&](const Voice& v) { return v.id == id && v.blend; });
    if (it == voices_.end()) return false;
    // A blend that moves out of range is removed and false is returned; only playBlend can start
    // it again.
    if (blendCulledLocked(*it, factor, position)) {
        voices_.erase(it);
        return false;
    }
    it->volume = blendValue(it->blendVolA, it->blendVolB, factor);
    it->origin = position;
    it->positioned = true;
    return true;
}

void Mixer::stop(int32_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(voices_, [&](const Voice& v) { return v.id == id; });
}

void Mixer::stopAll(uint32_t flags) {
    std::lock_guard lock(mutex_);
    std::erase_if(voices_, [&](const Voice& v) {
        // Non-persistent voices survive only with flag 8 and outside the streamed pool; persistent
        // ones survive with flag 2 if music and flag 4 otherwise. Without flag 1 reverb priorities
        // 2 and 1 are deactivated.
        if (!v.persistent) return v.pool == 2 || (flags & 8u) == 0;
        return (flags & (v.music ? 2u : 4u)) == 0;
    });
    if ((flags & 1u) == 0) {
        reverb_.deactivate(2, 0);
        reverb_.deactivate(1, 0);
    }
}

void Mixer::fadeOut(int32_t id, int32_t ms) {
    if (ms < 1) {
        stop(id);
        return;
    }
    // The rate is per output frame: 500 ms at 48000 Hz gives 1/24000, so a gain of 1 reaches 0
    // after 24000 frames.
    const float rate = 1.0f / (static_cast<float>(ms) * 0.001f * static_cast<float>(outputRate_));
    std::lock_guard lock(mutex_);
    for (Voice& v : voices_)
        if (v.id == id) v.fadeRate = rate;
}

void Mixer::fadeIn(int32_t id, int32_t ms) {
    if (ms <= 0) return;
    // The gain restarts at 0 and the negative rate raises it to 1; a non-positive duration leaves
    // the voice unchanged.
    const float rate = -1.0f / (static_cast<float>(ms) * 0.001f * static_cast<float>(outputRate_));
    std::lock_guard lock(mutex_);
    for (Voice& v : voices_) {
        if (v.id != id) continue;
        v.fadeGain = 0;
        v.fadeRate = rate;
    }
}

void Mixer::setListener(Vec3 position, Vec3 forward, Vec3 right) {
    std::lock_guard lock(mutex_);
    listenerPos_ = position;
    listenerForward_ = forward;
    listenerRight_ = right;
}

void Mixer::setPaused(bool paused) {
    std::lock_guard lock(mutex_);
    // Only a change recomputes held: pausing holds voices with no channel or a pause channel, and
    // unpausing releases all of them.
    if (paused == paused_) return;
    paused_ = paused;
    for (Voice& v : voices_)
        v.held = paused && (v.channelIndex < 0 || pauseChannel_[static_cast<size_t>(v.channelIndex)]);
}

void Mixer::setLoading(bool loading) {
    std::lock_guard lock(mutex_);
    loading_ = loading;
}

bool Mixer::loading() const {
    std::lock_guard lock(mutex_);
    return loading_;
}

void Mixer::sweepLoops(int32_t stamp) {
    std::lock_guard lock(mutex_);
    if (paused_) return;
    // play stamps voices with keepAliveStamp_, so loops not played since the last sweep keep an
    // older stamp and are removed before the new stamp takes over. The stamp must change between
    // calls for stale loops to go. While paused the sweep is skipped, so held loops survive.
    std::erase_if(voices_, [&](const Voice& v) { return v.keepAlive && v.looping && v.stamp != keepAliveStamp_; });
    keepAliveStamp_ = stamp;
}

std::vector<std::string> Mixer::describeVoices() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const Voice& v : voices_) {
        const double frames = v.sample ? static_cast<double>(frameCount(*v.sample)) : 0;
        // Remaining seconds leave out the start delay; loops show -1.
        const double rem = v.looping ? -1.0 : (frames - v.readPos) / v.step / outputRate_;
        char line[256];
        std::snprintf(line, sizeof line, "%s pool=%d prio=%d owner=%d loop=%d held=%d rem=%.1fs", v.aliasName.c_str(),
                      v.pool, v.priority, v.owner, v.looping ? 1 : 0, v.held ? 1 : 0, rem);
        lines.emplace_back(line);
    }
    return lines;
}

int32_t Mixer::active() const {
    std::lock_guard lock(mutex_);
    return static_cast<int32_t>(voices_.size());
}

void Mixer::reverbCommand(int32_t priority, std::string_view room, float dry, float wet, float fadeSeconds) {
    std::lock_guard lock(mutex_);
    reverb_.activateCommand(priority, room, dry, wet, fadeSeconds);
}

void Mixer::deactivateReverbCommand(int32_t priority, float fadeSeconds) {
    std::lock_guard lock(mutex_);
    reverb_.deactivateCommand(priority, fadeSeconds);
}

float Mixer::voiceWetLevel(int32_t id) const {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(voices_.begin(), voices_.end(), [&](const Voice& v) { return v.id == id; });
    // Returns 0 for an unknown id, for a voice that opts out of reverb or when reverb is disabled;
    // otherwise it returns the active slot's wet level.
    if (it == voices_.end() || it->noWetLevel || !reverbEnabled_) return 0;
    return reverb_.slots[static_cast<size_t>(reverb_.activeSlot)].wet;
}

std::optional<Mixer::Voice> Mixer::voice(int32_t id) const {
    std::lock_guard lock(mutex_);
    for (const Voice& v : voices_)
        if (v.id == id) return v;
    return std::nullopt;
}

std::string Mixer::subtitle() const {
    std::lock_guard lock(mutex_);
    return subtitle_;
}

float Mixer::duckLevel() const {
    std::lock_guard lock(mutex_);
    return duckLevel_;
}

float Mixer::masterFade() const {
    std::lock_guard lock(mutex_);
    return masterFade_;
}

EnvReverb Mixer::reverb() const {
    std::lock_guard lock(mutex_);
    return reverb_;
}

// Replaying the current alias does nothing. Otherwise the old ambient fades out (it stops at once
// below 1 ms), and the new one starts as a persistent 2D sound and fades in. A failed play clears
// the alias, so the next call retries.
void ClientSoundHandles::playAmbient(Mixer& mixer, std::string_view alias, int32_t fadeMs) {
    if (ambient != 0) {
        if (alias == ambientAlias) return;
        mixer.fadeOut(ambient, fadeMs);
    }
    PlayOptions options;
    options.persistent = true;
    ambient = mixer.play(alias, std::nullopt, nullptr, options);
    ambientAlias = ambient != 0 ? std::string(alias) : std::string();
    if (ambient != 0) mixer.fadeIn(ambient, fadeMs);
}

}  // namespace tlm::audio
