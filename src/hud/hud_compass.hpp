#pragma once

// The compass: a face turned by the heading, and markers for objectives, friendlies,
// friendly vehicles and enemies heard firing.

#include "hud/hud_context.hpp"
#include "hud/hud_frame.hpp"
#include "render/frame_records.hpp"

namespace tlm::hud {

// Wakes the compass on a newly current objective, then draws it.
void drawCompass(HudContext& ctx, HudFrame& frame, const render::Camera& camera);

}  // namespace tlm::hud
