#pragma once

// Helpers shared by the weapon, health and compass pieces, which hang from the screen's
// edges and fade in on the client's activity stamps.

#include "hud/hud_context.hpp"
#include "hud/hud_frame.hpp"

#include <cstdint>

namespace tlm::ui {
struct Color;
struct Item;
struct Menu;
}

namespace tlm::hud {

// 0 when the stamp is 0 or older than window - 1 ms; else 1, falling to 0 over the last 700 ms.
float showFade(int64_t stamp, int64_t window, int64_t viewTime);
// The HUD switch: the client setting "cg_drawpaused" is anything but "0".
bool hudSwitchOn(const HudContext& ctx);
// The colour's rgb as bytes with an alpha 0..1.
Rgba colorWithAlpha(const ui::Color& color, float alpha);
// A quad at the pixel (left, top) of w by h units.
render::Quad2D edgeQuad(const HudFrame& frame, float left, float top, float w, float h, const Rgba& color,
                        int32_t texture);
// The player state flags of the World's local player; 0 without a World.
uint32_t playerFlags(const HudContext& ctx);

inline constexpr uint32_t kFlagProne = 0x1;
inline constexpr uint32_t kFlagCrouched = 0x2;
inline constexpr uint32_t kFlagInVehicle = 0x20000;
inline constexpr uint32_t kFlagVehicleHudOff = 0x80000;

}  // namespace tlm::hud
