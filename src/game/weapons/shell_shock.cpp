/*
 * Turns shock file text into a ShockRecord, then computes view kick, mouse limits, screen blend
 * and sound levels from that record, the shock's elapsed milliseconds and its duration.
 * parseShockFile splits the text into key and value pairs and hands each pair to applyShockKey,
 * which clamps the value into its field's range. The view kick period is kept aside and becomes a
 * rate only after the last line is read. The per-frame functions share only the record and the
 * kKick noise table. ShockEndSound alone keeps state between calls, comparing it on each update so
 * that the end sound starts or aborts once.
 */
#include "game/weapons/shell_shock.hpp"

#include "game/weapons/weapon_def.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tlm::game {

namespace {

// Stripped from a key before matching, so "cg_shock_sound" and "sound" set the same field.
constexpr std::string_view kShockKeyPrefix = "cg_shock_";
// The longest soundRoomType that is kept; a longer value is cut, not rejected.
constexpr size_t kShockRoomTypeLength = 15;
// Same order as ShockRecord::channelVolumes: a "volume_<name>" key writes the index at which its
// name sits here.
constexpr std::array<std::string_view, kShockChannels> kShockChannelNames{
    "auto", "auto2d", "menu", "body", "item", "weapon", "voice", "local", "music", "announcer", "shellshock"};

// Clamped into lo..hi; NaN reads as lo.
float clampShockValue(float v, float lo, float hi) { return v >= lo ? std::min(v, hi) : lo; }

// Values below 1 ms, negative values and NaN all become 1 ms, so later divisions by a fade time
// never see 0; anything above 10 s is held at 10000 ms. Example: 0.0004 gives 1 and 2.5 gives
// 2500.
int32_t shockTimeMs(float seconds) { return seconds >= 0.001f ? shockMs(std::min(seconds, 10.0f)) : 1; }

// Delays may be negative and are held in -10000..10000 ms; NaN fails the comparison and gives
// -10000.
int32_t shockDelayMs(float seconds) { return seconds >= -10.0f ? shockMs(std::min(seconds, 10.0f)) : -10000; }

// The value after the key: trailing spaces and carriage returns off, then one pair of
// enclosing quotes.
std::string_view cleanShockValue(std::string_view v) {
    while (!v.empty() && (v.back() == ' ' || v.back() == '\r')) v.remove_suffix(1);
    // Only one matching pair of quotes is removed, and a value made of a single quote character
    // stays as it is, because it needs at least two characters.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return v;
}

// Keys and values are separated by any run of spaces or tabs.
bool isShockBlank(char c) { return c == ' ' || c == '\t'; }

// Key matching is case-sensitive, a repeated key overwrites the earlier one, and an unknown key
// falls through every branch and changes nothing. period is an out-parameter because the record
// stores a rate that can only be derived once the whole file is read; the period itself is clamped
// to 0.001..10 s.
void applyShockKey(ShockRecord& r, float& period, std::string_view key, std::string_view value) {
    // Parsed once for all numeric keys; the two boolean keys read the raw text through
    // weaponValueInt instead, and any nonzero result means on.
    const float v = util::textToFloat(value);
    if (key == "viewKickFadeTime") r.viewKickFadeTime = shockTimeMs(v);
    else if (key == "screenBlendTime") r.screenBlendTime = shockTimeMs(v);
    else if (key == "screenBlendFadeTime") r.screenBlendFadeTime = shockTimeMs(v);
    else if (key == "soundFadeInTime") r.soundFadeInTime = shockTimeMs(v);
    else if (key == "soundFadeOutTime") r.soundFadeOutTime = shockTimeMs(v);
    else if (key == "soundLoopFadeTime") r.soundLoopFadeTime = shockTimeMs(v);
    else if (key == "mouse_fadeTime") r.mouseFadeTime = shockTimeMs(v);
    else if (key == "soundModEndDelay") r.soundModEndDelay = shockDelayMs(v);
    else if (key == "soundLoopEndDelay") r.soundLoopEndDelay = shockDelayMs(v);
    else if (key == "viewKickPeriod") period = clampShockValue(v, 0.001f, 10.0f);
    else if (key == "viewKickRadius") r.viewKickRadius = clampShockValue(v, 0.0f, 1.0f);
    else if (key == "soundDryLevel") r.soundDryLevel = clampShockValue(v, 0.0f, 1.0f);
    else if (key == "soundWetLevel") r.soundWetLevel = clampShockValue(v, 0.0f, 1.0f);
    else if (key == "mouse_sensitivityscale") r.mouseSensitivityScale = clampShockValue(v, 0.0f, 2.0f);
    else if (key == "mouse_maxpitchspeed") r.mouseMaxPitchSpeed = clampShockValue(v, 0.0f, std::numeric_limits<float>::infinity());
    else if (key == "mouse_maxyawspeed") r.mouseMaxYawSpeed = clampShockValue(v, 0.0f, std::numeric_limits<float>::infinity());
    else if (key == "sound") r.sound = weaponValueInt(value) != 0;
    else if (key == "mouse") r.mouse = weaponValueInt(value) != 0;
    else if (key == "soundRoomType") r.soundRoomType = std::string(value.substr(0, kShockRoomTypeLength));
    else if (key.starts_with("volume_")) {
        // key.substr(7) is the text after "volume_"; a name missing from the list leaves every
        // volume unchanged.
        const auto it = std::find(kShockChannelNames.begin(), kShockChannelNames.end(), key.substr(7));
        // The index is the name's distance from the start of the list, so "volume_weapon" writes
        // channelVolumes[5].
        if (it != kShockChannelNames.end()) r.channelVolumes[static_cast<size_t>(it - kShockChannelNames.begin())] = clampShockValue(v, 0.0f, 1.0f);
    }
}

// The kickCubic through four neighbouring noise rows at f in 0..1 between the middle two.
float kickCubic(float y0, float y1, float y2, float y3, float f) {
    // A cubic that gives y1 at f = 0 and y2 at f = 1, with y0 and y3 shaping the slopes. At f = 1,
    // a + b + c + y1 reduces to (y0 - y1) + (y2 - y0) + y1 = y2, so consecutive segments meet
    // without a jump.
    const float a = (y3 - y2) - (y0 - y1);
    const float b = (y0 - y1) - a;
    const float c = y2 - y0;
    return a * f * f * f + b * f * f + c * f + y1;
}

// Eases 0..1 with zero slope at both ends: 0.25 gives 0.15625, 0.5 gives 0.5 and 1 gives 1. Inputs
// are not clamped here; both callers pass values in 0..1.
float shockSmoothStep(float x) { return x * x * (3.0f - 2.0f * x); }

}  // namespace

// Two columns, sideways and vertical, read four consecutive rows at a time by shockViewKick.
// Indices wrap with & 127, which relies on the table having exactly 128 rows.
const std::array<std::array<float, 2>, 128> kKick{{
    {{-0.563551f, -0.004430f}}, {{-0.282062f, -0.757933f}},
    {{0.413047f, 0.244246f}}, {{0.527895f, -0.723897f}},
    {{-0.752678f, 0.941527f}}, {{-0.012299f, 0.180944f}},
    {{0.771416f, 0.555162f}}, {{0.737419f, 0.484970f}},
    {{-0.518784f, 0.757500f}}, {{-0.766106f, -0.844417f}},
    {{-0.873653f, 0.524522f}}, {{-0.887448f, 0.061678f}},
    {{-0.456587f, -0.824274f}}, {{0.269448f, 0.911924f}},
    {{-0.743645f, -0.563463f}}, {{-0.227882f, -0.833308f}},
    {{-0.004975f, -0.441267f}}, {{0.157689f, -0.897214f}},
    {{0.818537f, 0.437788f}}, {{0.304178f, -0.533250f}},
    {{0.532517f, 0.663076f}}, {{-0.935606f, 0.156713f}},
    {{0.085910f, -0.560167f}}, {{0.848506f, -0.631642f}},
    {{-0.363567f, 0.319315f}}, {{-0.656423f, -0.355998f}},
    {{-0.028962f, -0.325236f}}, {{0.557299f, 0.260353f}},
    {{0.969665f, 0.861812f}}, {{-0.626698f, 0.394818f}},
    {{0.799249f, -0.000885f}}, {{0.806146f, 0.505905f}},
    {{0.525864f, 0.308145f}}, {{0.141942f, 0.366008f}},
    {{-0.167882f, 0.948912f}}, {{-0.845210f, -0.815424f}},
    {{0.527879f, -0.710990f}}, {{0.583666f, 0.258095f}},
    {{-0.458968f, 0.544420f}}, {{0.058626f, -0.415021f}},
    {{0.076449f, -0.272134f}}, {{-0.335246f, 0.882992f}},
    {{0.630482f, -0.155492f}}, {{0.328959f, 0.446394f}},
    {{0.548265f, -0.729667f}}, {{-0.780633f, 0.280618f}},
    {{-0.188513f, 0.251930f}}, {{-0.655873f, 0.951353f}},
    {{-0.255470f, -0.535447f}}, {{-0.464278f, 0.586535f}},
    {{0.325236f, 0.567186f}}, {{0.010895f, -0.532395f}},
    {{0.789605f, -0.309977f}}, {{-0.308512f, 0.648793f}},
    {{-0.783746f, -0.206030f}}, {{0.474776f, 0.040498f}},
    {{-0.220740f, 0.838069f}}, {{0.640309f, 0.395489f}},
    {{-0.643910f, -0.306558f}}, {{0.581286f, 0.634938f}},
    {{0.178991f, 0.740837f}}, {{-0.952635f, 0.951537f}},
    {{0.216468f, -0.911069f}}, {{-0.913144f, -0.872372f}},
    {{-0.027192f, -0.648366f}}, {{-0.124424f, 0.506088f}},
    {{-0.606922f, -0.079012f}}, {{-0.380169f, -0.950316f}},
    {{-0.438704f, -0.325846f}}, {{-0.278665f, -0.070162f}},
    {{0.878780f, -0.948607f}}, {{-0.608814f, -0.921873f}},
    {{0.410382f, 0.442366f}}, {{0.900571f, 0.141942f}},
    {{0.086886f, -0.181372f}}, {{0.655690f, 0.278481f}},
    {{0.449446f, 0.550035f}}, {{0.284463f, -0.772698f}},
    {{-0.374920f, -0.658132f}}, {{0.922605f, -0.903134f}},
    {{0.220008f, -0.769341f}}, {{0.885739f, -0.696097f}},
    {{-0.181555f, -0.423811f}}, {{-0.083163f, 0.102329f}},
    {{-0.225867f, -0.012970f}}, {{0.194311f, -0.860225f}},
    {{-0.016999f, 0.117038f}}, {{-0.710013f, 0.478805f}},
    {{0.322855f, 0.270791f}}, {{-0.736564f, 0.520310f}},
    {{0.449324f, 0.754814f}}, {{-0.919126f, 0.267373f}},
    {{0.634388f, 0.912351f}}, {{0.545457f, 0.365459f}},
    {{-0.664480f, -0.220374f}}, {{0.926817f, 0.358501f}},
    {{0.182897f, -0.699637f}}, {{0.477767f, 0.596728f}},
    {{0.071444f, 0.036348f}}, {{0.024384f, 0.234352f}},
    {{-0.953185f, 0.311747f}}, {{0.818903f, -0.245277f}},
    {{-0.328837f, 0.728629f}}, {{-0.159520f, -0.539415f}},
    {{0.557237f, 0.990844f}}, {{0.734367f, 0.366070f}},
    {{-0.242714f, 0.974120f}}, {{-0.426740f, 0.929075f}},
    {{0.696280f, 0.979614f}}, {{-0.367534f, 0.060640f}},
    {{0.333842f, -0.891171f}}, {{0.362835f, -0.150487f}},
    {{0.245766f, 0.697012f}}, {{0.750725f, 0.438704f}},
    {{0.309854f, -0.257790f}}, {{0.252541f, 0.492111f}},
    {{-0.314615f, -0.731132f}}, {{-0.509079f, -0.311747f}},
    {{0.772881f, 0.561449f}}, {{-0.100314f, 0.679434f}},
    {{0.841487f, 0.207434f}}, {{0.506027f, 0.952208f}},
    {{-0.987609f, 0.886227f}}, {{-0.963439f, 0.028779f}},
    {{-0.715079f, 0.841182f}}, {{-0.464583f, 0.445235f}},
    {{-0.706839f, -0.026521f}}, {{-0.318705f, -0.055574f}},
}};

// NaN is answered first because converting NaN to an integer has no defined result.
int32_t shockMs(float seconds) {
    if (std::isnan(seconds)) return 0;
    // Adding 0.5 before floor rounds halves upward, for negative values too: 1.2345 s gives
    // floor(1235.00005) = 1235, and -0.0014 s gives floor(-0.9) = -1.
    const double ms = std::floor(static_cast<double>(seconds) * 1000.0 + 0.5);
    // Clamped while still a double so the cast is always in range; 3e6 seconds gives the int32
    // maximum.
    return static_cast<int32_t>(std::clamp(ms, double{std::numeric_limits<int32_t>::min()},
                                           double{std::numeric_limits<int32_t>::max()}));
}

// Lines end at '\n', and a '\r' before it is removed; blank and whitespace-only lines yield an
// empty key and are skipped.
ShockRecord parseShockFile(std::string_view text) {
    ShockRecord r;
    // Kept apart from the record and defaulted to 0.75 s, so a file without viewKickPeriod still
    // ends with the record's default rate.
    float period = 0.75f;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line needs no newline: when no '\n' is left, the rest of the text is the line
        // and the loop then ends.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t i = 0;
        while (i < line.size() && isShockBlank(line[i])) ++i;
        const size_t keyStart = i;
        while (i < line.size() && !isShockBlank(line[i])) ++i;
        std::string_view key = line.substr(keyStart, i - keyStart);
        if (key.empty()) continue;
        while (i < line.size() && isShockBlank(line[i])) ++i;
        // Only one prefix is removed, after the key has been cut out of the line.
        if (key.starts_with(kShockKeyPrefix)) key.remove_prefix(kShockKeyPrefix.size());
        // The value runs from the first non-blank after the key to the end of the line, so spaces
        // inside it stay.
        applyShockKey(r, period, key, cleanShockValue(line.substr(i)));
    }
    // period is at least 0.001 after clamping, so the rate lies between 0.0001 and 1 noise
    // positions per ms; the default 0.75 s gives one position every 750 ms.
    r.viewKickRate = 0.001f / period;
    return r;
}

// Example: 250 remaining with a fade of 1000 gives x = 0.25 and a ratio of 0.15625. Remaining at
// or beyond the fade gives 1, and 0 or less gives 0; a fade of 0 also gives 1 for any positive
// remaining, without dividing.
float shellShockRatio(int64_t remaining, int64_t fade) {
    if (remaining < 1) return 0.0f;
    const float x = remaining < fade ? static_cast<float>(remaining) / static_cast<float>(fade) : 1.0f;
    return shockSmoothStep(x);
}

// The amplitude fades by smoothstep over the last viewKickFadeTime ms, which is at least 1 both by
// default and after parsing. p counts noise positions since the shock began: whole picks the row,
// f the place between rows, and the duration adds a per-shock row offset. Example with the default
// rate, duration 2000 and 1125 elapsed: p = 1.5, n = 122000 + 1, and n & 127 = 17, so rows 17 to
// 20 are blended at f = 0.5.
ShockKick shockViewKick(const ShockRecord& record, int64_t elapsed, int32_t duration) {
    const int64_t left = int64_t{duration} - elapsed;
    // Returns no kick once the shock is over, which also keeps t positive.
    if (left < 1) return {};
    const float t = std::min(static_cast<float>(left) / static_cast<float>(record.viewKickFadeTime), 1.0f);
    const float amp = record.viewKickRadius * shockSmoothStep(t);
    const float p = record.viewKickRate * static_cast<float>(elapsed);
    const float whole = std::floor(p);
    const float f = p - whole;
    // Unsigned so that long shocks wrap instead of overflowing; only the low 7 bits count.
    const uint32_t n = static_cast<uint32_t>(duration) * 61u + static_cast<uint32_t>(static_cast<int64_t>(whole));
    const auto& y0 = kKick[n & 127u];
    const auto& y1 = kKick[(n + 1) & 127u];
    const auto& y2 = kKick[(n + 2) & 127u];
    const auto& y3 = kKick[(n + 3) & 127u];
    return {amp * kickCubic(y0[0], y1[0], y2[0], y3[0], f), amp * kickCubic(y0[1], y1[1], y2[1], y3[1], f)};
}

// Builds an orthonormal basis from the kick and re-expresses the input rows in it. e1 is the unit
// vector along (1, x, y); e2 is perpendicular to it, since their dot product is -x d² + x d² = 0;
// e3 = e1 × e2. A zero kick gives d = 1 and the identity basis, so the axes come back unchanged.
std::array<Vec3, 3> applyShockKick(const std::array<Vec3, 3>& axes, const ShockKick& kick) {
    const float d = 1.0f / std::sqrt(1.0f + kick.x * kick.x + kick.y * kick.y);
    const Vec3 e1{d, kick.x * d, kick.y * d};
    Vec3 e2{-kick.x * d, d, 0.0f};
    // e2's second component is d > 0, so its length is never 0.
    e2 = scale(e2, 1.0f / length(e2));
    const Vec3 e3 = cross(e1, e2);
    std::array<Vec3, 3> out{};
    const std::array<Vec3, 3> coefficients{e1, e2, e3};
    for (size_t row = 0; row < 3; ++row) {
        const Vec3& c = coefficients[row];
        out[row] = add(add(scale(axes[0], c[0]), scale(axes[1], c[1])), scale(axes[2], c[2]));
    }
    return out;
}

// Until the last mouseFadeTime ms, the record's full values apply. During the fade, f runs from 1
// toward 0, pulling sensitivity linearly back to 1 and multiplying the speed limits by 1/f.
// Example: a fade of 2000 with 1000 ms left, a scale of 0.5 and a limit of 90 give sensitivity
// 0.75 and limits of 180. With no mouse effect, or once the shock is over, the defaults give
// sensitivity 1 and no limit.
ShockMouse shockMouse(const ShockRecord& record, int64_t elapsed, int32_t duration) {
    if (!record.mouse) return {};
    const int64_t r = int64_t{duration} - elapsed;
    if (r >= record.mouseFadeTime)
        return {record.mouseSensitivityScale, record.mouseMaxPitchSpeed, record.mouseMaxYawSpeed};
    if (r < 1) return {};
    const float f = static_cast<float>(r) / static_cast<float>(record.mouseFadeTime);
    return {1.0f + (record.mouseSensitivityScale - 1.0f) * f, record.mouseMaxPitchSpeed / f,
            record.mouseMaxYawSpeed / f};
}

// Linear, not smoothstep: the default values with 250 ms left give 400 × 250 / 1000 = 100 ms.
int32_t shockBlendMs(const ShockRecord& record, int64_t remaining) {
    if (remaining < 1) return 0;
    if (remaining < record.screenBlendFadeTime)
        return static_cast<int32_t>(std::lround(static_cast<double>(record.screenBlendTime) * static_cast<double>(remaining) /
                                                record.screenBlendFadeTime));
    return record.screenBlendTime;
}

// Ramps up linearly over soundFadeInTime from the start, and down over soundFadeOutTime once
// soundModEndDelay has passed after the end. Example: a duration of 5000 and the default 2000 ms
// delay put the fade-out at 7000; at 8250 ms, with a fade time of 2500, the fraction is 1 -
// 1250/2500 = 0.5.
float shockSoundFraction(const ShockRecord& record, int64_t elapsed, int32_t duration) {
    if (!record.sound) return 0.0f;
    const int64_t fadeOut = int64_t{duration} + record.soundModEndDelay;
    // Checked before the fade-in, so the fade-out wins when both would apply.
    if (elapsed > fadeOut)
        return std::max(1.0f - static_cast<float>(elapsed - fadeOut) / static_cast<float>(record.soundFadeOutTime), 0.0f);
    if (elapsed < record.soundFadeInTime) return static_cast<float>(elapsed) / static_cast<float>(record.soundFadeInTime);
    return 1.0f;
}

// A fraction of 0 leaves the channel at 1 and a fraction of 1 reaches its shock volume; the weapon
// channel's default 0.5 at fraction 0.5 gives 0.75. A channel outside 0..10 stays at 1.
float shockChannelVolume(const ShockRecord& record, int channel, float fraction) {
    if (channel < 0 || channel >= kShockChannels) return 1.0f;
    return 1.0f + (record.channelVolumes[static_cast<size_t>(channel)] - 1.0f) * fraction;
}

// b counts the ms until the loop stops: soundLoopEndDelay past the end of the shock, plus one fade
// length. With the defaults (delay -3000, fade 1500) and duration 5000, b = 3500 - elapsed. At
// 2750 elapsed, b = 750 and the blend is 0.5; early on, b exceeds the fade and the blend stays at
// 0.
float shockLoopBlend(const ShockRecord& record, int64_t elapsed, int32_t duration) {
    const int64_t fade = record.soundLoopFadeTime;
    const int64_t b = int64_t{duration} + record.soundLoopEndDelay + fade - elapsed;
    if (b < 1) return -1.0f;
    // Guards the division below.
    if (fade == 0) return 0.0f;
    return std::max(1.0f - static_cast<float>(b) / static_cast<float>(fade), 0.0f);
}

// With the default -3000 ms delay, the end sound is due 3000 ms before the shock ends.
int64_t shockEndSoundMs(const ShockRecord& record, int32_t duration) {
    return int64_t{duration} + record.soundLoopEndDelay;
}

// start + offset is the trigger time. If the same trigger is already recorded, the call returns 0,
// so the sound starts once per trigger; a different trigger, such as a new shock, starts it again.
// When sound is off or the trigger has not been reached, a recorded trigger is cleared and 2 is
// returned once.
int ShockEndSound::update(bool soundOn, int64_t now, int64_t start, int64_t offset) {
    const int64_t trigger = start + offset;
    if (soundOn && now >= trigger) {
        if (triggerTime == trigger) return 0;
        triggerTime = trigger;
        // How many ms after the trigger this call came.
        lateness = now - trigger;
        return 1;
    }
    if (triggerTime != 0) {
        triggerTime = 0;
        return 2;
    }
    return 0;
}

}  // namespace tlm::game
