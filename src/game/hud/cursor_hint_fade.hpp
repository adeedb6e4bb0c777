#pragma once

// The use hint's fade record: the hint shown last, kept while it fades out after it went away.

#include "game/weapons/use_hint.hpp"

#include <cstdint>

namespace tlm::game {

struct CursorHintFade {
    using Hint = PlayerUseHint;

    Hint last;               // the hint shown last
    int64_t lastSeenMs = 0;  // view time at which `last` was last present
    bool active = false;     // a hint is shown or fading

    // 1 while a hint is present or held, a fraction while it fades, -1 when nothing shows.
    float update(const Hint& hint, int64_t nowMs, int64_t holdMs, int64_t fadeMs);
    // Back to no hint.
    void reset();
};

// A hint with a kind or a weapon; a text alone is no hint.
bool hintPresent(const CursorHintFade::Hint& hint);

}  // namespace tlm::game
