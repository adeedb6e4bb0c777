/*
 * Turns the time since the last present hint into an opacity: full until holdMs - fadeMs, then
 * linear down to holdMs.
 */
#include "game/hud/cursor_hint_fade.hpp"

namespace tlm::game {

bool hintPresent(const CursorHintFade::Hint& hint) { return hint.kind != 0 || !hint.weapon.empty(); }

float CursorHintFade::update(const Hint& hint, int64_t nowMs, int64_t holdMs, int64_t fadeMs) {
    if (hintPresent(hint)) {
        last = hint;
        lastSeenMs = nowMs;
        active = true;
        return 1.0f;
    }
    if (!active) return -1.0f;
    const int64_t d = nowMs - lastSeenMs;
    // A clock that went back, or the zero left by reset, ends the fade; hold 1000, fade 250, d 900
    // gives 0.4.
    if (d < 0 || lastSeenMs == 0) {
        active = false;
        return -1.0f;
    }
    const int64_t r = holdMs - d;
    if (r <= 0) {
        active = false;
        return -1.0f;
    }
    if (r >= fadeMs) return 1.0f;
    return static_cast<float>(r) / static_cast<float>(fadeMs);
}

void CursorHintFade::reset() {
    last = Hint{};
    lastSeenMs = 0;
    active = false;
}

}  // namespace tlm::game
