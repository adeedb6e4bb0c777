#pragma once

// Button bits of a player's command, as the world reads them.

#include <cstdint>

namespace tlm::game {

inline constexpr uint32_t kButtonAttack = 0x1;
inline constexpr uint32_t kButtonMelee = 0x4;
inline constexpr uint32_t kButtonActivate = 0x8;
inline constexpr uint32_t kButtonUseReload = 0x20;
inline constexpr uint32_t kButtonAds = 0x1000;

}  // namespace tlm::game
