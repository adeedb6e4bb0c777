#pragma once

// Shell shock: the shock file record and the pure functions that turn a shock and its
// elapsed time into view kick, mouse limits, screen blend and sound control.

#include "game/math.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tlm::game {

inline constexpr int kShockChannels = 11;

// A parsed "shock/<name>.shock" file; a missing key keeps its default.
struct ShockRecord {
    int32_t viewKickFadeTime = 3000;
    float viewKickRate = 0.001f / 0.75f;  // noise positions per ms
    float viewKickRadius = 0.05f;
    int32_t screenBlendFadeTime = 1000;
    int32_t screenBlendTime = 400;
    bool sound = true;
    int32_t soundFadeInTime = 250;
    int32_t soundFadeOutTime = 2500;
    float soundDryLevel = 1.0f;
    float soundWetLevel = 0.5f;
    std::string soundRoomType;  // at most 15 characters
    // By mixer channel: auto, auto2d, menu, body, item, weapon, voice, local, music,
    // announcer, shellshock.
    std::array<float, kShockChannels> channelVolumes{0.1f, 0.1f, 1.0f, 0.1f, 0.1f, 0.5f,
                                                     0.2f, 1.0f, 1.0f, 1.0f, 1.0f};
    int32_t soundModEndDelay = 2000;
    int32_t soundLoopFadeTime = 1500;
    int32_t soundLoopEndDelay = -3000;
    bool mouse = true;
    int32_t mouseFadeTime = 2000;
    float mouseSensitivityScale = 0.5f;
    float mouseMaxPitchSpeed = 90.0f;  // degrees per second; 0 for no limit
    float mouseMaxYawSpeed = 90.0f;
};

// Never fails: unknown keys are skipped and values that are no number read 0.
ShockRecord parseShockFile(std::string_view text);

// Seconds to milliseconds, rounded to the nearest with halves up; NaN gives 0 and values
// beyond the int range are held at its ends.
int32_t shockMs(float seconds);

// The looping noise curve of the view kick.
extern const std::array<std::array<float, 2>, 128> kKick;

struct ShockKick {
    float x = 0.0f;  // sideways
    float y = 0.0f;  // vertical
};

struct ShockMouse {
    float sensitivity = 1.0f;
    float maxPitchSpeed = 0.0f;  // 0 for no limit
    float maxYawSpeed = 0.0f;
};

// The smooth 0..1 fade of the last `fade` ms.
float shellShockRatio(int64_t remaining, int64_t fade);
ShockKick shockViewKick(const ShockRecord& record, int64_t elapsed, int32_t duration);
// Forward, left and up rows turned by the kick.
std::array<Vec3, 3> applyShockKick(const std::array<Vec3, 3>& axes, const ShockKick& kick);
ShockMouse shockMouse(const ShockRecord& record, int64_t elapsed, int32_t duration);
int32_t shockBlendMs(const ShockRecord& record, int64_t remaining);
float shockSoundFraction(const ShockRecord& record, int64_t elapsed, int32_t duration);
float shockChannelVolume(const ShockRecord& record, int channel, float fraction);
// -1 while no loop should play, else the loop's blend toward its silent twin.
float shockLoopBlend(const ShockRecord& record, int64_t elapsed, int32_t duration);
int64_t shockEndSoundMs(const ShockRecord& record, int32_t duration);

// The shock's end sound, one per client.
struct ShockEndSound {
    int64_t triggerTime = 0;  // 0 while the end sound is not playing
    int64_t lateness = 0;     // how far past the trigger it was seen

    // 1 to start the end sound, 2 to abort it, 0 for nothing.
    int update(bool soundOn, int64_t now, int64_t start, int64_t offset);
};

}  // namespace tlm::game
