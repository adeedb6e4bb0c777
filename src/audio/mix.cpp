/*
 * Renders the voices into an interleaved stereo float buffer. mix runs once per output block under
 * the mixer lock. It advances the reverb and master-fade clocks and updates ducking. For each
 * playable voice it multiplies the positional gains by the channel, master and duck factors and
 * calls renderVoice, which resamples and saves its progress in the voice. Finished voices are then
 * removed.
 */
#include <algorithm>
#include <cmath>

#include "audio/mixer.hpp"

namespace tlm::audio {
namespace {

constexpr float kSampleScale = 1.0f / 32768.0f;

}  // namespace

// Below 1 ms the fade jumps straight to the target; otherwise the rate is change per millisecond,
// e.g. going from 1 to 0 over 250 ms gives -0.004.
void Mixer::fade(float target, int32_t ms) {
    std::lock_guard lock(mutex_);
    masterFadeTarget_ = target;
    if (ms < 1) {
        masterFade_ = target;
        masterFadeRate_ = 0;
    } else {
        masterFadeRate_ = (target - masterFade_) / static_cast<float>(ms);
    }
}

void Mixer::fadeStep(float ms) {
    std::lock_guard lock(mutex_);
    glide(masterFade_, masterFadeRate_, masterFadeTarget_, ms);
}

// Between distMin and maxDist the normalized distance is looked up in the piecewise-linear curve:
// distMin 100, maxDist 500 and distance 300 give t 0.5, which the curve (0,1),(1,0) maps to 0.5. A
// curve that does not reach t yields -1, which gains clamps to 0.
float Mixer::falloff(const Voice& voice, float dist) {
    const float x = dist - voice.distMin;
    if (x <= 0) return 1;
    if (voice.distMin == voice.maxDist) return 0;
    const float t = x / (voice.maxDist - voice.distMin);
    if (t >= 1) return 0;
    const auto& curve = voice.falloffCurve;
    for (size_t k = 1; k < curve.size(); ++k) {
        const auto [x0, y0] = curve[k - 1];
        const auto [x1, y1] = curve[k];
        if (t <= x1) return y0 + (t - x0) / (x1 - x0) * (y1 - y0);
    }
    return -1;
}

// Pan is the source direction projected on listenerRight_: a source straight to the right gives
// pan 1, so left 0 and right full. A source at the listener itself stays centred. Stereo samples
// ignore pan.
std::pair<float, float> Mixer::gains(const Voice& voice) const {
    float a = voice.volume;
    float pan = 0.5f;
    if (voice.positioned) {
        Vec3 v;
        for (int i = 0; i < 3; ++i) v[i] = voice.origin[i] - listenerPos_[i];
        const float sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        const float dist = std::sqrt(sq);
        a *= std::max(falloff(voice, dist), 0.0f);
        if (sq > 0) {
            const float side = v[0] * listenerRight_[0] + v[1] * listenerRight_[1] + v[2] * listenerRight_[2];
            pan = 0.5f * (1 + side / dist);
        }
    }
    if (voice.sample->channels == 2) return {a, a};
    return {a * (1 - pan), a * pan};
}

void Mixer::renderVoice(Voice& v, float* out, int32_t frames, float left, float right) {
    const Wav& wav = *v.sample;
    const int16_t* s = wav.samples.data();
    const size_t count = frameCount(wav);
    const double end = static_cast<double>(count);
    const bool stereo = wav.channels == 2;
    // Locals, so that the writes to `out` do not make the compiler reload the voice.
    const double step = v.step;
    double readPos = v.readPos;
    double startDelay = v.startDelay;
    float fadeGain = v.fadeGain;
    float fadeRate = v.fadeRate;
    bool looping = v.looping;
    for (int32_t i = 0; i < frames; ++i) {
        // fadeRate is subtracted, so a positive rate fades out and a negative one fades in and
        // stops at 1; a fade-out reaching 0 ends the voice so mix removes it.
        if (fadeRate != 0) {
            fadeGain -= fadeRate;
            if (fadeRate < 0 && fadeGain >= 1) {
                fadeGain = 1;
                fadeRate = 0;
            } else if (fadeGain <= 0) {
                readPos = end;
                looping = false;
                break;
            }
        }
        if (startDelay > 0) {
            startDelay -= 1;
            continue;
        }
        if (readPos >= end) {
            if (!looping) break;
            readPos = std::fmod(readPos, end);
        }
        // A position that is not a number or out of range (an infinite step) ends the voice.
        if (!(readPos >= 0 && readPos < end)) {
            readPos = end;
            looping = false;
            break;
        }
        const size_t i0 = static_cast<size_t>(readPos);
        size_t i1 = i0 + 1;
        // Past the last frame a loop blends into frame 0, while a one-shot repeats its last frame.
        if (i1 >= count) i1 = looping ? 0 : i0;
        const float t = static_cast<float>(readPos - static_cast<double>(i0));
        float l, r;
        if (stereo) {
            l = (s[2 * i0] * (1 - t) + t * s[2 * i1]) * kSampleScale;
            r = (s[2 * i0 + 1] * (1 - t) + t * s[2 * i1 + 1]) * kSampleScale;
        } else {
            l = r = (s[i0] * (1 - t) + t * s[i1]) * kSampleScale;
        }
        out[2 * i] += l * left * fadeGain;
        out[2 * i + 1] += r * right * fadeGain;
        readPos += step;
    }
    v.readPos = readPos;
    v.startDelay = startDelay;
    v.fadeGain = fadeGain;
    v.fadeRate = fadeRate;
    v.looping = looping;
}

void Mixer::mix(float* out, int32_t frames) {
    if (out == nullptr || frames <= 0) return;
    const size_t floats = 2 * static_cast<size_t>(frames);
    std::fill(out, out + floats, 0.0f);
    std::lock_guard lock(mutex_);

    // The clocks pass on only whole milliseconds and carry the fraction: 512 frames at 48000 Hz is
    // 10.67 ms, so 10 ms go out now and 0.67 is kept for the next block.
    const double ms = static_cast<double>(frames) * 1000.0 / outputRate_;
    reverbClockMs_ += ms;
    if (reverbClockMs_ >= 1) {
        const double whole = std::floor(reverbClockMs_);
        reverb_.tick(static_cast<int32_t>(std::min(whole, 2147483647.0)));
        reverbClockMs_ -= whole;
    }
    fadeClockMs_ += ms;
    if (fadeClockMs_ >= 1) {
        const double whole = std::floor(fadeClockMs_);
        glide(masterFade_, masterFadeRate_, masterFadeTarget_, static_cast<float>(whole));
        fadeClockMs_ -= whole;
    }

    const bool anyMaster = std::any_of(voices_.begin(), voices_.end(), [](const Voice& v) { return v.master; });
    // The duck level moves toward 1 while any master voice plays and toward 0 otherwise, crossing
    // the full range in slaveFadeMs: 480 frames at 48000 Hz with 100 ms step it by 0.1.
    if (slaveFadeMs_ < 1) {
        duckLevel_ = anyMaster ? 1.0f : 0.0f;
    } else {
        const double change = static_cast<double>(anyMaster ? frames : -frames) * 1000.0 /
                              (static_cast<double>(outputRate_) * slaveFadeMs_);
        duckLevel_ = std::clamp(static_cast<float>(duckLevel_ + change), 0.0f, 1.0f);
    }

    for (Voice& v : voices_) {
        if (v.held || loading_) continue;
        if (gamePaused_ && v.channelIndex >= 0 && pauseChannel_[static_cast<size_t>(v.channelIndex)]) continue;
        if (frameCount(*v.sample) == 0) continue;
        const auto [left, right] = gains(v);
        const float channel = v.channelIndex < 0 ? 1.0f : channelVolume_[static_cast<size_t>(v.channelIndex)];
        float duck = 1;
        // Non-master voices with a slaveLevel of 0 or more are pulled from 1 toward slaveLevel:
        // duck 0.5 and slaveLevel 0.2 give 1 - 0.5 × 0.8 = 0.6.
        if (duckLevel_ > 0 && !v.master && v.slaveLevel >= 0) duck = 1 - duckLevel_ * (1 - v.slaveLevel);
        const float g = duck * channel * masterVolume_ * masterFade_;
        renderVoice(v, out, frames, left * g, right * g);
    }

    std::erase_if(voices_, [](const Voice& v) { return !v.looping && v.readPos >= static_cast<double>(frameCount(*v.sample)); });

    // NaN from a bad setting or sample becomes silence.
    for (size_t i = 0; i < floats; ++i) {
        const float x = out[i];
        out[i] = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
    }
}

}  // namespace tlm::audio
