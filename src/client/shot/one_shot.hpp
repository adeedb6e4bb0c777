#pragma once

// The one-shot view: one staged frame of the viewer rendered offscreen to a PNG file, without
// a window, then the end of the program.

#include "client/shot/shot_world.hpp"
#include "game/killcam/killcam_state.hpp"
#include "render/frame_records.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tlm::client {

struct ClientApp;
struct ClientOptions;

// A message captured from the world's commands during the simulated frames.
struct ShotMsg {
    std::string text;
    int64_t time = 0;  // view time, ms
    bool bold = false;
};

struct OneShot {
    render::Camera view;
    std::vector<ShotMsg> messages;
    std::vector<std::pair<game::MpObituary, int64_t>> obituaries;  // with the level time taken
    bool shot = false;  // --shoot fired its grid
    // The world switches' schedule, read once per run, and what it keeps across frames.
    ShotWorldStaging worldStaging;
};

// With none of DISPLAY, WAYLAND_DISPLAY and SDL_VIDEODRIVER set, a shot run asks SDL for its
// offscreen driver.
void chooseShotVideoDriver(const ClientOptions& options);

// Steps of the path, in order.
void startShotView(ClientApp& app, OneShot& shot);
void loadShotLevelStrings(ClientApp& app);
void stageShotMenuStep(ClientApp& app);
// Settles the player at the view, walks forward for `seconds` and moves the view to the eye.
void walkShotView(ClientApp& app, OneShot& shot, float seconds);
void runShotFrames(ClientApp& app, OneShot& shot);
void afterShotFrames(ClientApp& app, OneShot& shot);
void reportShotWorld(const ClientApp& app);
void initShotRenderer(ClientApp& app);
void stageShotWeapon(ClientApp& app, OneShot& shot);
void placeShotEffectCamera(ClientApp& app, const OneShot& shot);
void runShotEffectTests(ClientApp& app, OneShot& shot);
std::vector<render::DrawItem> shotDrawList(ClientApp& app, const OneShot& shot);
void reportShotEffects(const ClientApp& app, const OneShot& shot);
// Renders the frame to the shot path; "wrote" and the path. A write failure throws.
void writeShotImage(ClientApp& app, const OneShot& shot, const std::vector<render::DrawItem>& items);

// The whole path; returns the exit code.
int runOneShot(ClientApp& app);

}  // namespace tlm::client
