// Shock file text parsed, then every shock function asked about the record over the edges
// of a shock's time.
#include "fuzz.hpp"

#include "game/weapons/shell_shock.hpp"

#include <cmath>
#include <cstdlib>

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"keys", "cg_shock_viewKickPeriod 0.25\nviewKickRadius \"0.5\"\r\nsoundLoopEndDelay -20\nvolume_weapon 0.3\n"},
        {"odd", "mouse_fadeTime nan\nviewKickPeriod inf\nsoundFadeInTime -1e39\nsoundRoomType \"a\n\"\n"},
        {"blank", "\n\r\n \t \n"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tlm::game;
    const ShockRecord r = parseShockFile(tlm::fuzz::input(data, size));
    // Each fade time must come out at 1 or more whatever the text gives, including the seeds'
    // negative, infinite and NaN values.
    if (r.viewKickFadeTime < 1 || r.soundFadeInTime < 1 || r.soundFadeOutTime < 1 || r.mouseFadeTime < 1) std::abort();
    if (r.soundLoopEndDelay < -10000 || r.soundModEndDelay > 10000 || r.soundRoomType.size() > 15) std::abort();
    // The negated range tests also reject NaN, because every comparison with NaN is false.
    if (!(r.viewKickRadius >= 0.0f && r.viewKickRadius <= 1.0f) || !(r.viewKickRate > 0.0f)) std::abort();
    for (const float v : r.channelVolumes) {
        if (!(v >= 0.0f && v <= 1.0f)) std::abort();
    }
    // The durations go from zero to long. The elapsed values fall before the start, at it, inside,
    // exactly at the end and past every duration. With duration 0, elapsed 1200 already lies past
    // the end.
    for (const int32_t duration : {0, 1, 2500, 60000}) {
        for (const int64_t elapsed : {int64_t{-5}, int64_t{0}, int64_t{1200}, int64_t{duration}, int64_t{70000}}) {
            const ShockKick kick = shockViewKick(r, elapsed, duration);
            if (!std::isfinite(kick.x) || !std::isfinite(kick.y)) std::abort();
            shockMouse(r, elapsed, duration);
            // The remaining time can be negative, e.g. 0 - 1200 = -1200, so the blend and ratio
            // functions are also asked about times after a shock ended.
            shockBlendMs(r, duration - elapsed);
            const float fraction = shockSoundFraction(r, elapsed, duration);
            for (int c = 0; c < kShockChannels; ++c) shockChannelVolume(r, c, fraction);
            const float loop = shockLoopBlend(r, elapsed, duration);
            // Exactly -1.0 is allowed as a result of its own; any other loop blend must lie in
            // 0..1, and NaN fails.
            if (loop != -1.0f && !(loop >= 0.0f && loop <= 1.0f)) std::abort();
            shellShockRatio(duration - elapsed, r.viewKickFadeTime);
        }
    }
    return 0;
}
