#pragma once

// The HUD pass: the whole 2D overlay of one frame, in drawing order.

#include "hud/hud_context.hpp"
#include "hud/hud_frame.hpp"
#include "render/frame_records.hpp"

#include <vector>

namespace tlm::hud {

// The overlay of a width x height frame seen from the camera.
std::vector<render::Quad2D> drawHud(HudContext& ctx, float width, float height, const render::Camera& camera);

// The closing steps: the banner, the scope overlay put in where the elements began, the
// intermission's emptying, the foreground list, the fade unless drawn, the counters.
void closeHudFrame(HudContext& ctx, HudFrame& frame);

// Steps the screen fade on the wall clock and appends its black quad while it covers the
// screen; marks the fade drawn for the frame.
void drawScreenFade(HudContext& ctx, HudFrame& frame);

}  // namespace tlm::hud
