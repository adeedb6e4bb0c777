#pragma once

// The drawing third of a pass: the view effects on the angles, the camera, the view weapon's
// pose, the draw list, the GPU frame with its fog, lights, blur and HUD, the one-shot image,
// the frame capture and the player's screenshots, then the present.

#include "client/state/frame_state.hpp"
#include "client/view/view_effects.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tlm::game {
struct ShockRecord;
}

namespace tlm::client {

struct ClientApp;
struct ScreenBlur;

// Every per-level record of the frame back to its start.
void resetFrameState(FrameState& frame);

// The id of `name`'s texture in the scene numbered `scene`: the cached one when the cache
// holds that scene's ids, else `load`'s answer, kept. A cache of another scene is emptied.
int32_t sceneTexture(SceneTextures& cache, uint64_t scene, const std::string& name,
                     const std::function<int32_t()>& load);

// Steps the blur transition to `t` (the wall clock for a real-time one, else the view time),
// then combines it with the open menus' blurs (only with a world) as root sum of squares,
// never below the command line's blur.
float frameBlur(ScreenBlur& blur, int64_t realMs, int64_t viewTime, const std::vector<float>& menuBlurs, bool world,
                float optionBlur);

// The shock's screen blend time while at least 1 ms is left; none otherwise.
std::optional<int32_t> shockScreenBlend(const game::ShockRecord* record, int64_t start, int32_t duration,
                                        int64_t viewTime);

// The screenshot's file: "jpg" for request 1, else "png", the first free name under
// "screenshots" in the user folder; empty when all are taken.
std::filesystem::path screenshotFile(const std::filesystem::path& userFolder, int request);
// Writes the pixels; "Wrote <path>" on success, else "ScreenShot: Couldn't create a file".
// True when the file was written.
bool writeScreenshot(const std::filesystem::path& path, int request, const std::vector<uint8_t>& pixels, int width,
                     int height);

// The angles' offsets of this frame from the client's state (see viewEffectOffsets).
ViewOffsets frameViewOffsets(ClientApp& app, int64_t viewTime);
// The effect system's view: position, range scale, frustum for `aspect`, forward, far distance.
void setEffectView(ClientApp& app, const render::Camera& camera, float aspect, int64_t viewTime);
// The effect system's hooks (effect loader, generator seed, atlas sizes, collision trace) and
// the draw list's effect-event pump, once.
void installEffectHooks(ClientApp& app);
// The effect view, then the world's queued effects played and the effect system stepped to
// the view time, as the draw list does, for frames that are not drawn.
void stepFrameEffects(ClientApp& app, const render::Camera& camera, float aspect, int64_t viewTime);
// The blurs of the open menus, bottom first.
std::vector<float> openMenuBlurs(const ClientApp& app);
// The draw list's context of this pass: world, scene, device, files, effects, previous poses,
// the client clock and the pass's time stamp. The draw list counts its own passes.
void fillDrawContext(ClientApp& app);
// The view weapon's context over the pass's draw context, animations and effect cache.
render::ViewWeaponContext viewWeaponContext(ClientApp& app);
// The frame's camera from the eye, the angles and the weapon's field of view, then the
// killcam's; the effect system's view follows it for a target of `aspect`.
render::Camera placeFrameCamera(ClientApp& app, float aspect, int64_t viewTime);
// The scene list, then the first-person items.
std::vector<render::DrawItem> frameDrawList(ClientApp& app, const render::Camera& camera);
// Hands the HUD what it reads of the client this frame: world, fonts, menus, the player's view
// inputs, damage arrows, mantle flag and refused-action notice.
void prepareHudContext(ClientApp& app);
// The HUD's quads for a target of width x height (none with TLM_NO_HUD).
std::vector<render::Quad2D> frameHud(ClientApp& app, float width, float height, const render::Camera& camera);
// Fog, samplers, lights, time and settings of the renderer for the frame.
void prepareRenderer(ClientApp& app, const render::Camera& camera, int64_t viewTime);

// One drawn frame for a window of width x height pixels; `drawable` false for a hidden or
// minimized window (nothing drawn, nothing written, requests wait).
void drawFrame(ClientApp& app, int width, int height, bool drawable);

}  // namespace tlm::client
