/*
 * Renders one staged frame offscreen and exits. runOneShot calls the steps in a fixed order on one
 * OneShot record. The view comes from the scene's start view and the options, and may be walked
 * forward under player movement. The world then runs a set number of frames with built input,
 * while helpers record messages, obituaries, rides and level changes into the record. After that
 * the HUD and cameras are staged, the renderer is built, the weapon and effect camera are placed,
 * and the draw list and image are produced. Reports go to standard output along the way.
 */
#include "client/shot/one_shot.hpp"

#include "client/app/shutdown.hpp"
#include "client/host/host_hooks.hpp"
#include "client/menus/menu_helpers.hpp"
#include "client/play/level_lifecycle.hpp"
#include "client/play/player_frame.hpp"
#include "client/play/weapon_frame.hpp"
#include "client/shot/shot_cameras.hpp"
#include "client/shot/shot_menus.hpp"
#include "client/shot/shot_weapon.hpp"
#include "client/shot/shot_world.hpp"
#include "client/state/client_app.hpp"
#include "client/view/frame.hpp"
#include "client/view/view_effects.hpp"
#include "game/move/buttons.hpp"
#include "game/move/player_move.hpp"
#include "game/world/world.hpp"
#include "render/capture.hpp"
#include "render/renderer.hpp"
#include "render/scene.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace tlm::client {

namespace {

// Eye height above the feet, used to convert between the view origin and the player origin.
constexpr float kShotViewHeight = 60.0f;
// The move-flag bit the input is tested against for riding.
constexpr uint32_t kInVehicle = 0x20000;

// Copies the camera into the player eye, input camera, angles, roll and both field-of-view values.
// Later steps call it again, so each one reads the shot camera whatever ran before it.
void putViewInPlayer(ClientApp& app, const render::Camera& view) {
    app.player.eye = view.origin;
    app.input.cameraOrigin = view.origin;
    app.input.view.yaw = view.yaw;
    app.input.view.pitch = view.pitch;
    app.player.roll = view.roll;
    app.weaponFrame.fieldOfView = view.fov;
    app.input.fieldOfView = view.fov;
}

// The local player's input block of one simulated frame.
void writeShotInput(ClientApp& app, const OneShot& shot, int frame) {
    game::World& world = *app.world.world;
    const ClientOptions& options = app.options;
    game::LocalInput& input = world.localInput;
    const bool riding = (input.playerMoveFlags & kInVehicle) != 0;
    // A player that is neither linked nor riding is placed every frame with its feet 60 below the
    // view, facing the view yaw.
    if (!playerLinked(world) && !riding)
        world.setPlayerOrigin({shot.view.origin[0], shot.view.origin[1], shot.view.origin[2] - kShotViewHeight},
                              {0.0f, shot.view.yaw, 0.0f});
    uint32_t buttons = 0;
    input.inputMove = {0, 0};
    // Ride input starts once frame/20 reaches rideAfter; a rideAfter of 1.5 starts at frame 30.
    if (options.rideSet && riding && static_cast<float>(frame) / 20.0f >= options.rideAfter) {
        input.inputMove = {options.rideMove[0], options.rideMove[1]};
        if (options.rideFire) buttons = game::kButtonAttack;
    }
    // Only buttons newly down are added to pressed, so attack held over frames counts as one
    // press.
    input.pressedButtons |= buttons & ~input.heldButtons;
    input.heldButtons = buttons;
    input.inputAngles = {shot.view.pitch, shot.view.yaw, 0.0f};
    input.inputStance = game::Stance::Standing;
    input.inputAdsFraction = 0.0f;
    input.viewHeight = kShotViewHeight;
    input.onGround = true;
    input.cookedFuseMs = 0;
    input.lean = 0.0f;
    input.weaponState = 0;
}

// The frame's effects: the view, the world's events, the effect system stepped.
void stepShotEffects(ClientApp& app, const OneShot& shot) {
    // The effects' view time is the level time, or 0 without a world.
    const int64_t viewTime = app.world.world ? app.world.world->levelTime : 0;
    // A height floor of 1 keeps the aspect finite; 1280x720 gives about 1.78.
    const float aspect = float(app.options.width) / float(std::max(app.options.height, 1));
    stepFrameEffects(app, shot.view, aspect, viewTime);
}

}  // namespace

void chooseShotVideoDriver(const ClientOptions& options) {
    // Only a shot run, one with a shot path, changes the driver.
    if (options.shotPath.empty()) return;
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("SDL_VIDEODRIVER")) return;
    // Reached only when none of the three variables is set, so the overwrite flag never replaces a
    // user's choice.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
}

void startShotView(ClientApp& app, OneShot& shot) {
    const ClientOptions& options = app.options;
    shot.view = app.window.scene.startView;
    if (options.viewPosSet) shot.view.origin = {options.viewPos[0], options.viewPos[1], options.viewPos[2]};
    if (options.viewYawSet) shot.view.yaw = options.viewYaw;
    if (options.viewPitchSet) shot.view.pitch = options.viewPitch;
    // An alpha of 1 makes blending code use the newest values.
    app.loop.timing.alpha = 1.0f;
}

void loadShotLevelStrings(ClientApp& app) {
    const char* aliases = std::getenv("TLM_SHOT_ALIASES");
    const std::string map = app.options.mapName();
    // TLM_SHOT_ALIASES takes precedence over the map name; with both missing, nothing is loaded.
    if (!aliases && map.empty()) return;
    loadLevelStrings(app.files.vfs, aliases ? std::string(aliases) : map, app.hud.materialAliases);
}

void stageShotMenuStep(ClientApp& app) {
    const ShotMenuSwitches switches = readShotMenuSwitches();
    if (!app.ui.stack || !shotMenusWanted(app.options.menu, switches)) return;
    stageShotMenus(switches, clientShotMenuActions(app), app.ui.cursorX, app.ui.cursorY);
}

void walkShotView(ClientApp& app, OneShot& shot, float seconds) {
    const game::CollisionWorld* collision = app.window.scene.collision.get();
    // The negated test also rejects NaN. Without a collision world the view stays put.
    if (!(seconds > 0.0f) || !collision) return;
    game::PlayerState state;
    // The feet start 8 units above the view minus the eye height.
    state.origin = {shot.view.origin[0], shot.view.origin[1], shot.view.origin[2] - kShotViewHeight + 8.0f};
    state.currentViewHeight = kShotViewHeight;
    game::PlayerInput input;
    input.yaw = shot.view.yaw;
    const game::MoveParams& params = singlePlayerMoveParams(app.player);
    // Twenty idle steps of 0.05 s, one second in all, settle the player before walking.
    for (int step = 0; step < 20; ++step) game::playerMove(*collision, state, input, 0.05f, params);
    input.forward = 1.0f;
    // Steps are truncated to whole 1/60 s frames, so 2.5 s gives 150 steps.
    const int steps = static_cast<int>(seconds * 60.0f);
    for (int step = 0; step < steps; ++step) game::playerMove(*collision, state, input, 1.0f / 60.0f, params);
    shot.view.origin = {state.origin[0], state.origin[1], state.origin[2] + state.currentViewHeight};
    std::cout << "walked to " << shot.view.origin[0] << ", " << shot.view.origin[1] << ", " << shot.view.origin[2]
              << '\n'
              << std::flush;
}

void runShotFrames(ClientApp& app, OneShot& shot) {
    game::World* world = app.world.world.get();
    const int count = app.options.simFrames;
    if (!world || count <= 0) return;
    ShotWorldStaging& staging = shot.worldStaging;
    staging.schedule = parseShotWorldSchedule(readShotWorldSwitches());
    // Per frame: staging, input, scheduled events, the world frame, then client-side work. A level
    // change breaks out before that frame's effects and captures.
    for (int frame = 0; frame < count; ++frame) {
        stageShotDebugItem(app, staging, frame);
        writeShotInput(app, shot, frame);
        runShotScheduledEvents(app, staging, frame, count);
        world->frame(true);
        if (takeShotLevelChange(app)) break;
        stepShotEffects(app, shot);
        followShotRide(app, shot, frame);
        keepShotObituaries(app, shot);
        runShotWorldCommands(app, shot);
    }
}

void afterShotFrames(ClientApp& app, OneShot& shot) {
    // Menu fades are settled before the HUD is staged.
    if (app.ui.stack) app.ui.stack->settleFades();
    stageShotHud(app, shot);
    placeShotCameras(app, shot);
    runShotUse(app, shot);
}

void reportShotWorld(const ClientApp& app) {
    const game::World* world = app.world.world.get();
    if (!world) return;
    std::cout << "script errors: " << world->vm.errors.size() << ", live threads: " << world->vm.liveThreadCount()
              << ", hud elements: " << world->ui.hudElements.size() << '\n'
              << std::flush;
}

void initShotRenderer(ClientApp& app) {
    app.window.renderer.init(app.platform.gpu, platform::TextureFormat::Rgba8,
                             render::readMsaaSetting(app.profile.settings));
    app.window.rendererBuilt = true;
    if (app.world.world) {
        // The flag keeps the weapon hooks from being installed twice. The held weapon is equipped
        // on every call with a world.
        if (!app.weaponFrame.hooksInstalled) {
            installWeaponHooks(app, app.weaponFrame.weapon);
            app.weaponFrame.hooksInstalled = true;
        }
        equipHeldWeapon(app, app.weaponFrame);
    }
}

void stageShotWeapon(ClientApp& app, OneShot& shot) {
    stageShotWeaponSteps(app, shot);
    putViewInPlayer(app, shot.view);
}

void placeShotEffectCamera(ClientApp& app, const OneShot& shot) {
    putViewInPlayer(app, shot.view);
    // The view axes are stored for drawing that faces the camera.
    const ViewAxes axes = viewAxes(shot.view.yaw, shot.view.pitch);
    app.frame.draw.viewRight = axes.right;
    app.frame.draw.viewUp = axes.up;
    const int64_t viewTime = app.world.world ? app.world.world->levelTime : 0;
    setEffectView(app, shot.view, float(app.options.width) / float(std::max(app.options.height, 1)), viewTime);
}

std::vector<render::DrawItem> shotDrawList(ClientApp& app, const OneShot& shot) {
    putViewInPlayer(app, shot.view);
    return frameDrawList(app, shot.view);
}

void reportShotEffects(const ClientApp& app, const OneShot& shot) {
    const game::FxSystem& fx = app.frame.fx;
    std::cout << "effect particles: " << fx.particles.size() << '\n';
    for (const game::FxLight& light : fx.lights)
        std::cout << "fx light " << light.origin[0] << "," << light.origin[1] << "," << light.origin[2] << " radius "
                  << light.radius << " rgb " << light.color[0] << "," << light.color[1] << "," << light.color[2]
                  << '\n';
    // Marks are counted only after the grid was fired.
    if (shot.shot) std::cout << "marks: " << app.window.scene.marks.marks.size() << '\n';
    std::cout << std::flush;
}

void writeShotImage(ClientApp& app, const OneShot& shot, const std::vector<render::DrawItem>& items) {
    const game::World* world = app.world.world.get();
    const int64_t viewTime = world ? world->levelTime : 0;
    prepareRenderer(app, shot.view, viewTime);
    app.window.renderer.timeMs = viewTime;
    // Fraction of the current second, so 12345 ms gives 0.345.
    app.window.renderer.timeFraction = static_cast<float>(viewTime % 1000) / 1000.0f;
    // A fresh ScreenBlur is passed, so a blur set by scr_blur in app.commands does not affect the
    // shot.
    ScreenBlur none;
    const float blur = frameBlur(none, 0, viewTime, openMenuBlurs(app), world != nullptr, app.options.blur);
    const std::vector<render::Quad2D> quads =
        frameHud(app, float(app.options.width), float(app.options.height), shot.view);
    render::screenshot(app.platform.gpu, app.window.renderer, app.window.scene, shot.view, unsigned(app.options.width),
                       unsigned(app.options.height), app.options.shotPath, items, blur, quads);
}

int runOneShot(ClientApp& app) {
    OneShot shot;
    startShotView(app, shot);
    loadShotLevelStrings(app);
    showErrorDialog(app);
    stageShotMenuStep(app);
    walkShotView(app, shot, app.options.walkSeconds);
    runShotFrames(app, shot);
    afterShotFrames(app, shot);
    reportShotWorld(app);
    fireShotGrid(app, shot);
    initShotRenderer(app);
    stageShotWeapon(app, shot);
    placeShotEffectCamera(app, shot);
    runShotEffectTests(app, shot);
    const std::vector<render::DrawItem> items = shotDrawList(app, shot);
    reportShotEffects(app, shot);
    writeShotImage(app, shot, items);
    // Shuts down before returning; the exit code is 0 whenever the steps return normally.
    shutDown(app);
    return 0;
}

}  // namespace tlm::client
