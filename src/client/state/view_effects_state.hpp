#pragma once

// The view effects' record: the view shake and the jitter generator.

#include "game/weapons/view_recoil.hpp"

#include <cstdint>

namespace tlm::client {

// What the view effects keep across frames.
struct ViewEffectState {
    game::ViewShake shake;
    uint32_t jitterSeed = 12345;
};

}  // namespace tlm::client
