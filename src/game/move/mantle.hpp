#pragma once

// The mantle animations a player climbs with, and the record of a mantle probe.

#include "game/move/player_move.hpp"

#include <cstdint>
#include <string_view>

namespace tlm::assets {
struct XAnim;
}

namespace tlm::game {

// Eleven loaded animations, indexed as mantleAnimName lists them; the owner keeps them alive.
struct MantleAnims {
    const assets::XAnim* anims[11] = {};
    // Every up and over animation is present (the root is not needed).
    bool loaded() const;
};

// "player_mantle_root", "player_mantle_up_57", ...; empty outside 0..10.
std::string_view mantleAnimName(int32_t index);

// What a mantle probe found.
struct MantleResult {
    Vec3 direction{};
    Vec3 start{};
    Vec3 ledge{};
    Vec3 end{};
    int32_t flags = 0;
};

// The length of an animation in ms; 0 when it is missing or has no length.
int32_t mantleAnimLength(const assets::XAnim* anim);

}  // namespace tlm::game
