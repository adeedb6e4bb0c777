#pragma once

// The drawing's state across frames: effects, draw-list caches, killcam, capture count.

#include "client/state/view_effects_state.hpp"
#include "game/fx/fx_system.hpp"
#include "platform/gpu_resources.hpp"
#include "render/draw_list.hpp"
#include "render/frame_records.hpp"
#include "render/fx_events.hpp"
#include "render/killcam_camera.hpp"
#include "render/view_weapon.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tlm::client {

// Texture ids of one scene by material name: they index that scene's textures only.
struct SceneTextures {
    uint64_t scene = 0;  // the id of the scene the ids belong to
    std::map<std::string, int32_t> ids;
};

struct FrameState {
    uint64_t captureCounter = 0;  // frames the capture has seen, for the whole run
    ViewEffectState viewEffects;
    game::FxSystem fx;
    render::EffectCache effectCache;
    render::SceneDrawContext draw;  // the draw list's caches between frames
    render::KillcamRig killcam;
    render::ViewAnimCache viewAnims;
    render::Camera camera;  // of the last drawn frame
    platform::RenderTarget target;  // the window's frame before the present; released at shutdown
    int64_t lastShockTickMs = -1;  // the clock of the previous frame that reached the shock step
    SceneTextures hudTextures;  // the HUD's material textures
    std::vector<std::vector<uint8_t>> waterLevels;  // storage of the water height levels between frames
    std::string hudDrawnLine;  // TLM_HUD_DRAWN: the pieces last printed
};

}  // namespace tlm::client
