#pragma once

// The crosshair: the vehicle or turret reticle, and the weapon's centre and side reticles
// opening with the hip spread, coloured by what lies under them.

#include "hud/hud_context.hpp"
#include "hud/hud_frame.hpp"
#include "render/frame_records.hpp"

#include <cstdint>
#include <string>

namespace tlm::hud {

// What the crosshair reads of the killcam view or of the local player, for one frame.
struct CrosshairInputs {
    std::string weapon;
    bool known = false;
    int32_t state = 0;  // the weapon state number
    float ads = 0.0f;
    float spread = 0.0f;  // 0..255
    float viewHeight = 60.0f;
    bool movingIn = false;  // moving into the sights
    bool cooking = false;
    int32_t fuseMs = 0;
};

CrosshairInputs crosshairInputs(const HudContext& ctx);

// The reticle of the turret in use or of the ridden vehicle's turret weapon.
void drawVehicleReticle(HudContext& ctx, HudFrame& frame);
// The weapon's crosshair with its side reticles.
void drawCrosshair(HudContext& ctx, HudFrame& frame, const render::Camera& camera);

}  // namespace tlm::hud
