#pragma once

// The body pieces of the HUD: the low-health pulse of multiplayer, the health bar, the
// stance icon and the tank status.

#include "hud/hud_context.hpp"
#include "hud/hud_frame.hpp"
#include "render/frame_records.hpp"

namespace tlm::hud {

// The pulse's tuning from the "hud_healthOverlay_*" client settings.
game::HealthOverlayParams healthOverlayParams(const HudContext& ctx);

// The pieces in their drawing order.
void drawHealthAndStance(HudContext& ctx, HudFrame& frame, const render::Camera& camera);

}  // namespace tlm::hud
