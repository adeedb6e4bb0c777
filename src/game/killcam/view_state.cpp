/*
 * Converts view animation keys to and from their wire indices, interpolates two networked view
 * states and formats one as a debug line. Interpolation starts from a copy of the later state and
 * blends only the bob cycle, velocity, view height, lean, aim fraction and animation time. Every
 * other field, such as the weapon names and weapon state, always comes from `to`.
 */
#include "game/killcam/view_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tlm::game {

namespace {

// Rounds halves away from zero into the int32 range; NaN gives 0.
int32_t roundToInt32(double value) {
    // The clamp keeps the int32 cast defined for huge values. For example, 3e9 gives 2147483647,
    // and -2.5 rounds to -3.
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(rounded, lo, hi));
}

float lerp(float from, float to, float f) { return from + (to - from) * f; }

}  // namespace

int32_t viewAnimKeyIndex(std::string_view key) {
    const auto it = std::find(kViewAnimKeys.begin(), kViewAnimKeys.end(), key);
    // An unknown key maps to 0, the same index as the first key, so the two cannot be told apart
    // once sent.
    return it == kViewAnimKeys.end() ? 0 : static_cast<int32_t>(it - kViewAnimKeys.begin());
}

std::string_view viewAnimKeyName(int32_t index) {
    // Index 0 and every out-of-range index both return the first key.
    if (index < 1 || index >= static_cast<int32_t>(kViewAnimKeys.size())) return kViewAnimKeys[0];
    return kViewAnimKeys[static_cast<size_t>(index)];
}

MpViewState lerpMpViewState(const MpViewState& from, const MpViewState& to, float fraction, int32_t intervalMs) {
    MpViewState out = to;
    // NaN counts as 0, like any fraction below the range.
    const float f = fraction >= 1.0f ? 1.0f : fraction > 0.0f ? fraction : 0.0f;
    // At a fraction of 1 or more, the result is exactly `to`.
    if (f == 1.0f) return out;

    // The bob cycle always runs forward.
    int32_t d = (to.bobCycle & 0xFF) - (from.bobCycle & 0xFF);
    if (d < 0) d += 256;
    // The 64-bit sum keeps a large raw bobCycle from overflowing before the mask.
    const int64_t bob = int64_t{from.bobCycle} + roundToInt32(static_cast<double>(f * static_cast<float>(d)));
    out.bobCycle = static_cast<int32_t>(bob & 0xFF);

    for (size_t i = 0; i < 3; ++i) out.velocity[i] = lerp(from.velocity[i], to.velocity[i], f);
    out.viewHeight = lerp(from.viewHeight, to.viewHeight, f);
    out.lean = lerp(from.lean, to.lean, f);
    out.adsFraction = lerp(from.adsFraction, to.adsFraction, f);

    // The time is blended only when both states play the same key on the same view weapon and the
    // time did not go back. A restart of the same animation therefore takes the other path.
    const bool sameAnim = from.animKey == to.animKey && from.viewWeapon == to.viewWeapon && to.animTime >= from.animTime;
    if (sameAnim) {
        out.animTime = roundToInt32(from.animTime + (static_cast<double>(to.animTime) - from.animTime) * f);
    } else {
        // A new animation started in between: count back from where it is now.
        const double back = (1.0 - f) * std::max(intervalMs, 0);
        out.animTime = std::max(roundToInt32(to.animTime - back), 0);
    }
    return out;
}

std::string mpViewStateText(const MpViewState& v) {
    char line[512];
    // snprintf cuts off anything past 511 characters, for example very long weapon names.
    std::snprintf(line, sizeof line,
                  "weapon '%s' view '%s' state %d anim %s@%d ads %.4f%s bob %d vel %.3f,%.3f,%.3f heights %d/%.3f "
                  "lean %.3f spread %.1f",
                  v.weapon.c_str(), v.viewWeapon.c_str(), v.weaponState, v.animKey.c_str(), v.animTime,
                  static_cast<double>(v.adsFraction), v.held ? " held" : "", v.bobCycle,
                  static_cast<double>(v.velocity[0]), static_cast<double>(v.velocity[1]),
                  static_cast<double>(v.velocity[2]), v.targetViewHeight, static_cast<double>(v.viewHeight),
                  static_cast<double>(v.lean), static_cast<double>(v.spread));
    return line;
}

}  // namespace tlm::game
