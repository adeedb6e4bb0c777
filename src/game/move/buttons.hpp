/*
 * Defines the button flags of a player's command. Each flag is a single distinct bit, so a command
 * holds any combination, and a button is tested with a bitwise and, for example (buttons &
 * kButtonAds) != 0.
 */
#pragma once

// Button bits of a player's command.

#include <cstdint>

namespace tlm::game {

inline constexpr uint32_t kButtonAttack = 0x1;
inline constexpr uint32_t kButtonMelee = 0x4;
inline constexpr uint32_t kButtonActivate = 0x8;
inline constexpr uint32_t kButtonReload = 0x10;
inline constexpr uint32_t kButtonUseReload = 0x20;
inline constexpr uint32_t kButtonLeanLeft = 0x40;
inline constexpr uint32_t kButtonLeanRight = 0x80;
inline constexpr uint32_t kButtonProne = 0x100;
inline constexpr uint32_t kButtonCrouch = 0x200;
inline constexpr uint32_t kButtonJump = 0x400;
inline constexpr uint32_t kButtonAds = 0x1000;
inline constexpr uint32_t kButtonStanceKey = 0x2000;
inline constexpr uint32_t kButtonBinoculars = 0x4000;
inline constexpr uint32_t kButtonHoldBreath = 0x8000;
inline constexpr uint32_t kButtonFrag = 0x10000;
inline constexpr uint32_t kButtonSmoke = 0x20000;

}  // namespace tlm::game
