#pragma once

// The scope overlay, and the rules by which the HUD reads the current weapon's values and
// the view's scope alpha.

#include "hud/hud_context.hpp"
#include "hud/hud_frame.hpp"

#include <string>
#include <string_view>

namespace tlm::hud {

// The current weapon's value of a key (any letter case): the killcam view's weapon while a
// killcam view is applied, else the local weapon's active definition. Empty when absent.
std::string currentWeaponValue(const HudContext& ctx, std::string_view key);
// The local weapon's value of its active definition: binoculars, offhand item, own weapon.
std::string localWeaponValue(const HudContext& ctx, std::string_view key);
// atof of the current weapon's value; 0 when absent.
float currentWeaponNumber(const HudContext& ctx, std::string_view key);

// Whether the local player uses a turret; false without a World.
bool playerOnTurret(const HudContext& ctx);
// The scope alpha of the view: the killcam's or the local weapon's; 0 without a World.
float hudScopeAlpha(const HudContext& ctx);

// The weapon's scope overlay and its edge borders, into the frame's scope list.
void drawScopeOverlay(HudContext& ctx, HudFrame& frame);

}  // namespace tlm::hud
