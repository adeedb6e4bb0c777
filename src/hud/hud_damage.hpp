#pragma once

// Damage feedback: the red flash, the arrows toward recent damage, the grenades lying near
// the player and the hit marker.

#include "hud/hud_context.hpp"
#include "hud/hud_frame.hpp"
#include "render/frame_records.hpp"

namespace tlm::hud {

void drawDamageFlash(HudContext& ctx, HudFrame& frame);
void drawDamageArrows(HudContext& ctx, HudFrame& frame, const render::Camera& camera);
void drawGrenadeIndicator(HudContext& ctx, HudFrame& frame, const render::Camera& camera);
void drawHitMarker(HudContext& ctx, HudFrame& frame);

}  // namespace tlm::hud
