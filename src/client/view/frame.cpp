/*
 * Builds the game view each frame and the HUD context it draws with. drawFrame drives a pass: it
 * adds view offsets (bob, kick, shake, shock) to the view angles, places the camera, poses the gun
 * and collects the scene's draw items. When the window can be drawn, it then prepares the renderer
 * (fog, effect lights, water, time), works out blur and shell-shock feedback, builds the HUD
 * quads, draws into a kept target and writes any pending image, capture or screenshot. The angles
 * and roll are restored at the end so the offsets never build up. FrameState holds what carries
 * between passes, and resetFrameState clears it. The HUD and draw contexts are refilled from
 * ClientApp on every call.
 */
#include "client/view/frame.hpp"

#include "assets/efx_legacy.hpp"
#include "client/host/host_hooks.hpp"
#include "client/host/settings.hpp"
#include "client/menus/menu_env.hpp"
#include "client/menus/menu_helpers.hpp"
#include "client/state/client_app.hpp"
#include "client/view/capture.hpp"
#include "client/view/view_effects.hpp"
#include "game/turrets/player_turret.hpp"
#include "game/weapons/inventory.hpp"
#include "game/weapons/shell_shock.hpp"
#include "game/weapons/shell_shock_world.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/view_time.hpp"
#include "hud/hud_messages.hpp"
#include "hud/hud_pass.hpp"
#include "net/game_client.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/dedicated.hpp"
#include "netgame/prediction.hpp"
#include "netgame/records.hpp"
#include "netgame/remote_view.hpp"
#include "netgame/weapon_ammo.hpp"
#include "platform/jpeg.hpp"
#include "platform/window.hpp"
#include "render/capture.hpp"
#include "render/dlights.hpp"
#include "render/glow_filter.hpp"
#include "render/killcam_view.hpp"
#include "render/renderer.hpp"
#include "render/scene_materials.hpp"
#include "render/uploader.hpp"
#include "render/water.hpp"
#include "script/value.hpp"
#include "ui/menu_defaults.hpp"
#include "util/ascii.hpp"
#include "util/clock.hpp"
#include "util/png.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

namespace tlm::client {

// Clears everything one pass leaves for the next. A lastShockTickMs of -1 means no earlier drawn
// frame, so the first shock-feedback frame after a reset gets a frameMs of 0.
void resetFrameState(FrameState& frame) {
    frame.fx.clear();
    frame.viewEffects = ViewEffectState{};
    frame.draw.prevPoses.clear();
    frame.draw.prevTreadTimes.clear();
    frame.draw.prevAims.clear();
    frame.draw.prevAnimStates.clear();
    frame.draw.tagRecorder = render::DrawnTagRegistry{};
    frame.draw.killcamViewActive = false;
    frame.killcam = render::KillcamRig{};
    frame.lastShockTickMs = -1;
    frame.hudTextures = SceneTextures{};
}

// The cache belongs to one scene id. A different id drops every id held so far. load runs only on
// a miss, and whatever it returns is kept, so it is not called again for that name while the scene
// stays the same.
int32_t sceneTexture(SceneTextures& cache, uint64_t scene, const std::string& name,
                     const std::function<int32_t()>& load) {
    if (cache.scene != scene) cache = SceneTextures{scene, {}};
    const auto found = cache.ids.find(name);
    if (found != cache.ids.end()) return found->second;
    const int32_t texture = load();
    cache.ids.emplace(name, texture);
    return texture;
}

namespace {

// tan of 40 degrees, the divisor of the effect range scale: a field of view of 80 degrees gives a
// scale of 1.
constexpr float kTan40 = 0.83909963f;

bool hasOverlay(const game::PlayerWeapon& w) {
    const std::string overlay = w.field("adsOverlayReticle");
    // An empty field and "none" both mean the weapon has no scope overlay.
    return !overlay.empty() && overlay != "none";
}

int stanceNumber(game::Stance stance) {
    // Prone gives 2, Crouching 1, any other stance 0.
    return stance == game::Stance::Prone ? 2 : stance == game::Stance::Crouching ? 1 : 0;
}

// The effect lights' limit: "r_dlightLimit", else "r_dlightlimit", else the registered default.
int dlightLimitFrom(const std::map<std::string, std::string>& settings) {
    auto found = settings.find("r_dlightLimit");
    if (found == settings.end()) found = settings.find("r_dlightlimit");
    const std::string text = found != settings.end() ? found->second : ui::registeredDefault("r_dlightLimit");
    // Clamped to 0 through 32: a value of 64 gives 32, and -3 gives 0.
    return std::clamp(util::textToInt(text), 0, 32);
}

// The farthest the effects draw: the linear fog's end or the cull distance, the larger.
float effectFarDistance(const game::World* world, int64_t viewTime) {
    // No world means no range at all. Exponential fog does not count: a linear fog ending at 4000
    // with a cull distance of 3000 gives 4000, while exponential fog with the same cull gives
    // 3000.
    if (!world) return 0.0f;
    const game::FogSetting fog = world->fog.fogState.current(viewTime);
    const float fogEnd = fog.on && !fog.exponential ? fog.end : 0.0f;
    return std::max(fogEnd, world->fog.cullDistance);
}

// The previous-pass maps are rebuilt from the history, keyed by entity index. Invalid poses are
// skipped, and an aim, tread time or animation state is stored only when the history holds one.
void copyHistory(FrameState& frame, const InterpolationHistory& history) {
    frame.draw.prevPoses.clear();
    frame.draw.prevAnimStates.clear();
    frame.draw.prevAims.clear();
    frame.draw.prevTreadTimes.clear();
    for (size_t n = 0; n < history.poses.size(); ++n) {
        const EntityPose& pose = history.poses[n];
        if (!pose.valid) continue;
        frame.draw.prevPoses[static_cast<int32_t>(n)] = {pose.origin, pose.angles};
        if (pose.aim) frame.draw.prevAims[static_cast<int32_t>(n)] = *pose.aim;
        if (pose.treadTime) frame.draw.prevTreadTimes[static_cast<int32_t>(n)] = *pose.treadTime;
        if (history.animValid[n] && history.anims[n])
            frame.draw.prevAnimStates.insert_or_assign(static_cast<int32_t>(n), *history.anims[n]);
    }
}

// Pose of the gun from the view's state, kept for the weapon step of the next pass.
void poseViewWeapon(ClientApp& app, const render::Camera& camera, float scopeAlpha, int64_t viewTime) {
    const game::World* world = app.world.world.get();
    WeaponFrame& wf = app.weaponFrame;
    const game::PlayerWeapon& w = wf.weapon;
    const game::PmType type = app.player.state.pmType;
    // Each early return leaves wf.gunAim as the last pass set it: there is no world, noclip or ufo
    // movement is on, the view is held, or the player is in a vehicle without binoculars.
    if (!world || type == game::PmType::Noclip || type == game::PmType::Ufo || app.player.flags.viewHeld()) return;
    if (app.player.flags.inVehicle && !game::isBinocularState(w.state)) return;
    const bool scoped = scopeAlpha > 0.0f;
    game::GunAimPose pose;
    pose.enabled = w.number("aimDownSight") != 0.0f;
    pose.ads = w.adsFraction;
    pose.overlayShown = scoped;
    pose.viewAngles = {camera.pitch, camera.yaw, camera.roll};
    pose.gunOffset = wf.motion.posOut;
    pose.bobAngles = {wf.gunBob.pitch, wf.gunBob.yaw, wf.gunBob.roll};
    pose.swayShift = wf.motion.swayOffset;
    const game::ViewAngles2 kick = wf.impulses.gunDamageKick(viewTime, w.adsFraction, scoped);
    // The ADS pitch is scaled by the ADS fraction: an adsAimPitch of 2 at half ADS adds 1 to the
    // kick's pitch. The landing dip is a quarter of the land offset.
    pose.gunAngles = {kick.pitch + w.number("adsAimPitch") * w.adsFraction, kick.yaw};
    pose.dip = wf.impulses.landOffset(viewTime) * 0.25f;
    wf.gunAim = game::computeGunAim(pose);
}

// The texture of a HUD material in the window's scene, loaded into it on first use.
int32_t hudTexture(ClientApp& app, const std::string& name) {
    render::Scene& scene = app.window.scene;
    // The material is loaded with a short-lived uploader, and only its colour map id is kept in
    // the per-scene cache.
    return sceneTexture(app.frame.hudTextures, scene.id, name, [&] {
        render::Uploader uploader(app.platform.gpu);
        return render::sceneMaterial(scene, app.platform.gpu, uploader, app.files.vfs, name).colorMap;
    });
}

void writeCapture(ClientApp& app, const render::Camera& camera, const std::vector<render::DrawItem>& items,
                  float blur, int width, int height) {
    const std::optional<CaptureRequest>& request = app.switches.capture;
    game::World* world = app.world.world.get();
    // Nothing is captured without a capture request and a world, or when captureFramePath gives no
    // path for this counter.
    if (!request || !world) return;
    const std::optional<std::string> path = captureFramePath(*request, app.frame.captureCounter);
    if (!path) return;
    std::error_code ignored;
    // An error while making the folder is ignored; a failure to write then shows up as the
    // exception reported below.
    std::filesystem::create_directories(request->folder, ignored);
    std::printf("capture t=%lld anim=%s weapon=%s\n", static_cast<long long>(world->levelTime),
                app.weaponFrame.weapon.anim.c_str(), app.weaponFrame.weapon.weaponName.c_str());
    // The capture is taken at the window size divided by the request's scale: 1920x1080 at scale 2
    // gives 960x540. The HUD is rebuilt at that size so its quads fit.
    const int w = width / request->scale, h = height / request->scale;
    try {
        const std::vector<render::Quad2D> quads = frameHud(app, float(w), float(h), camera);
        render::screenshot(app.platform.gpu, app.window.renderer, app.window.scene, camera, unsigned(w), unsigned(h),
                           *path, items, blur, quads);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
    }
}

void takeScreenshot(ClientApp& app, const render::Camera& camera, const std::vector<render::DrawItem>& items,
                    const std::vector<render::Quad2D>& quads, float blur, int width, int height) {
    int& request = app.input.screenshotRequest;
    const std::vector<uint8_t> pixels = render::captureRgba(app.platform.gpu, app.window.renderer, app.window.scene,
                                                            camera, unsigned(width), unsigned(height), items, blur, quads);
    // A request of 1 writes a JPEG and any other value a PNG. The request goes back to 0
    // afterwards, so each request gives one file.
    writeScreenshot(screenshotFile(app.profile.userFolder, request), request, pixels, width, height);
    request = 0;
}

void writePendingImage(ClientApp& app, const render::Camera& camera, const std::vector<render::DrawItem>& items,
                       const std::vector<render::Quad2D>& quads, float blur, int width, int height) {
    // The path is moved out and then cleared, so it is left empty and the image is tried only
    // once, even if the screenshot throws.
    const std::string path = std::move(app.upkeep.pendingImagePath);
    app.upkeep.pendingImagePath.clear();
    try {
        render::screenshot(app.platform.gpu, app.window.renderer, app.window.scene, camera, unsigned(width),
                           unsigned(height), path, items, blur, quads);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
    }
}

void keepTarget(platform::RenderTarget& target, int width, int height) {
    // The target is kept while it exists and has this size; otherwise it is released and made
    // again at the new size.
    if (target && target.width == width && target.height == height) return;
    platform::releaseRenderTarget(target);
    target = platform::createRenderTarget(width, height, false);
}

// The HUD menu items the client found in its HUD menus. The first multiplayer world of the
// run loads "ui_mp/hud.txt" over them, which replaces menus of the same names: the items are
// found again.
void feedHudMenus(ClientApp& app, hud::HudContext& ctx) {
    ui::MenuLibrary* library = app.ui.hudMenus.get();
    ctx.player.hudLibrary = library;
    // mpHudLoaded limits the load to once per HUD context, and both the early and the late
    // references are taken again from the menus that replaced the old ones.
    if (library && ctx.world && ctx.world->isMultiplayer() && !ctx.player.mpHudLoaded) {
        library->loadList("ui_mp/hud.txt");
        ctx.player.mpHudLoaded = true;
        takeEarlyHudRefs(*library, app.ui.hud);
        takeLateHudRefs(*library, app.ui.hud);
    }
    const HudRefs& refs = app.ui.hud;
    ctx.hudMenus.compass = refs.compass;
    ctx.hudMenus.objectiveInfo = refs.objectiveInfo;
    ctx.hudMenus.objectiveCheckbox = refs.objectiveCheckbox;
    ctx.hudMenus.objectiveHeader = refs.objectiveHeader;
    ctx.hudMenus.deathQuote = refs.deadQuote;
    ctx.player.ammoCounterBack = refs.ammoCounterBack;
    ctx.player.ammoText = refs.ammoTexture;
    ctx.player.weaponName = refs.weaponName;
    ctx.player.weaponFireMode = refs.weaponFireMode;
    ctx.view.cursorHints = refs.cursorHint;
    ctx.view.mantleHint = refs.mantleHint;
    ctx.view.holdBreathHint = refs.holdBreathHint;
    ctx.view.invalidCmdHint = refs.invalidCmdHint;
}

// The scores key: the flag while held, the view time of its release.
void feedScoresKey(ClientApp& app, hud::HudContext& ctx, int64_t viewTime) {
    const bool held = app.input.keys.scoresHeld;
    // The release time is set only on the frame where the key goes from held to released.
    if (ctx.showScores && !held) ctx.scoresReleasedAt = viewTime;
    ctx.showScores = held;
}

// The local player as the remote server's newest snapshot, applied to the mirror world, has it.
hud::NetworkedPlayer networkedPlayer(ClientApp& app, game::World* world) {
    hud::NetworkedPlayer p;
    p.active = true;
    // The predicted weapon name wins when it is set; otherwise the local weapon frame's name is
    // used. Without a world player object only active and weapon are filled in.
    p.weapon = app.player.prediction.weaponName.empty() ? app.weaponFrame.weapon.weaponName
                                                        : app.player.prediction.weaponName;
    if (!world || !world->player || !world->player->object) return p;
    const script::Object& o = *world->player->object;
    const auto number = [&o](const char* name) {
        const script::Value* v = o.find(name);
        // A field that is missing or not a number reads as 0.
        return v && v->isNumber() ? v->asInt() : 0;
    };
    p.health = number("health");
    p.maxHealth = number("maxhealth");
    // Clip and stock are counted only for a weapon the world knows; otherwise they keep their
    // defaults.
    if (!p.weapon.empty() && game::weapon(*world, p.weapon)) {
        const game::Inventory& inventory = world->inventory(*world->player);
        p.clip = game::countOf(inventory.clip, netgame::weaponAmmoName(*world, p.weapon, true));
        p.stock = game::countOf(inventory.stock, netgame::weaponAmmoName(*world, p.weapon, false));
    }
    return p;
}

// What the HUD reads of a connection to a remote server; all cleared without one.
void feedNetwork(ClientApp& app, hud::HudContext& ctx) {
    net::GameClient* client = app.connection.client.get();
    ctx.remoteConnection = client != nullptr;
    // Without a client the network fields, the networked player and the remote player state are
    // all reset, so nothing from an earlier connection stays visible.
    if (!client) {
        ctx.network = hud::HudNetwork{};
        ctx.player.networked = hud::NetworkedPlayer{};
        ctx.player.remotePlayerState = nullptr;
        return;
    }
    ctx.network.clientNumber = client->clientNum;
    ctx.network.serverInfo = configstring(*client, netgame::kCsServerInfo);
    ctx.network.serverAddress = client->server.toString();
    ctx.network.clientInfo = [client](int32_t number, std::string& name, int32_t& team) {
        // No player info is given until the client holds a valid newest snapshot.
        return client->newest.valid && netgame::RemoteView::clientInfo(client->newest, number, name, team);
    };
    ctx.network.sendReliable = [client](const std::string& command) { client->addReliableCommand(command); };
    ctx.player.networked = networkedPlayer(app, ctx.world);
    ctx.player.remotePlayerState = client->newest.valid ? &client->newest.playerState : nullptr;
    // The server's player state tells the intermission; the pass sets it only for a local world.
    ctx.intermission =
        client->newest.valid && netgame::readPs(client->newest.playerState).pm_type == netgame::kPmIntermission;
}

// The load-screen picture of a save: that of its map.
std::string saveLoadScreen(const SaveRow& row) {
    // Only a map name that passes plainGameName gets a load-screen name; any other gives an empty
    // string.
    return netgame::plainGameName(row.info.mapName) ? "loadscreen_" + row.info.mapName : std::string();
}

// While a connection is under way: the server's address over the connect menu, and the step
// the connection is at as the status text.
void feedConnectionStatus(const net::GameClient* client, hud::MenuPaintInputs& in) {
    // Connecting means a client exists whose state is neither Disconnected nor Active; with no
    // client every field is cleared or emptied.
    const bool connecting = client && client->state != net::ClientState::Disconnected &&
                            client->state != net::ClientState::Active;
    in.connection.shown = connecting;
    in.connection.titleKey = connecting ? client->server.toString() : std::string();
    in.connection.detail.clear();
    in.statusText = connecting ? net::clientStateName(client->state) : "";
}

void feedMenuInputs(ClientApp& app, hud::MenuPaintInputs& in) {
    // The menus show the owner-drawn texts and load-screen pictures of the browser and the setup.
    in.preview = true;
    in.browser = &app.menuData.browser;
    in.serverSetup = &app.menuData.serverSetup;
    const SaveList& saves = app.menuData.saves;
    in.selectedSave = saves.selectedRow;
    in.saveLoadScreens.clear();
    // One entry for each save row, in row order, empty for rows with no load screen, so an index
    // into the rows also indexes these pictures.
    for (const SaveRow& row : saves.rows) in.saveLoadScreens.push_back(saveLoadScreen(row));
    in.saveText = saves.selectedDetail;
    in.cursorX = app.ui.cursorX;
    in.cursorY = app.ui.cursorY;
    const ClientConnection& connection = app.connection;
    // A connection being joined is shown in preference to the established client.
    feedConnectionStatus(connection.joining ? connection.joining.get() : connection.client.get(), in);
    // Both hooks are bound once and keep a reference to the app, so later calls leave them as they
    // are.
    if (!in.mouseBypass) in.mouseBypass = [&app] { return menuPassesMouse(app); };
    if (!in.keysFor)
        in.keysFor = [&app](const std::string& command) { return app.input.keys.keysFor(command); };
}

// "hud drawn: " and the pieces, each time they change.
void printDrawnPieces(const std::vector<std::string>& pieces, std::string& last) {
    std::string line;
    // Pieces are joined with ", " ({"compass", "ammo"} gives "compass, ammo"), and the line is
    // printed only when it differs from the last one printed.
    for (const std::string& piece : pieces) line += (line.empty() ? "" : ", ") + piece;
    if (line == last) return;
    last = line;
    std::printf("hud drawn: %s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

std::vector<float> openMenuBlurs(const ClientApp& app) {
    std::vector<float> blurs;
    // One value for each menu on the stack, in stack order, including menus whose blur is 0.
    if (app.ui.stack)
        for (const ui::Menu* menu : app.ui.stack->stack) blurs.push_back(menu->blurWorld);
    return blurs;
}

namespace {

void bindHudSettings(ClientApp& app) {
    hud::HudContext& ctx = app.hud;
    // Bound only once; the settings are read through the app at the time of each lookup.
    if (!ctx.settings) ctx.settings = [&app](const std::string& name) { return getSetting(app, name); };
}

}  // namespace

void prepareHudContext(ClientApp& app) {
    hud::HudContext& ctx = app.hud;
    ctx.world = app.world.world.get();
    ctx.frameFraction = app.loop.timing.alpha;
    bindHudSettings(app);
    ctx.localization = &app.ui.strings;
    ctx.fonts.vfs = &app.files.vfs;
    ctx.fonts.language = app.files.language;
    ctx.menus = app.ui.stack.get();
    ctx.frameRate = app.loop.fps.rate;
    feedHudMenus(app, ctx);
    feedMenuInputs(app, ctx.menuInputs);
    feedScoresKey(app, ctx, passViewTime(app));
    feedNetwork(app, ctx);
    const ChatField& chat = app.input.chat;
    ctx.chatField = {chat.open, chat.team, chat.text};
    ctx.player.weapon = &app.weaponFrame.weapon;
    // With a remote connection the predicted weapon is shown as selected, otherwise the weapon the
    // player has asked to switch to.
    ctx.player.selectedWeapon = ctx.remoteConnection ? app.player.prediction.weaponName : app.weaponFrame.desiredWeapon;
    ctx.view.killcam = &app.frame.killcam;
    ctx.view.impulses = &app.weaponFrame.impulses;
    ctx.view.input = &app.input.keys;
    ctx.view.aimSpread = app.player.state.aimSpread;
    ctx.view.viewHeight = app.player.state.currentViewHeight;
    ctx.view.mantleAvailable = (app.player.state.mantleFlags & 8) != 0;
    ctx.view.refusedAction = app.player.notice.code;
    ctx.view.refusedActionAt = app.player.notice.start;
    // Each HUD damage slot is copied from the indicator at the same index.
    for (size_t i = 0; i < ctx.view.damageSlots.size(); ++i) {
        const DamageIndicator& from = app.worldOutputs.indicators[i];
        ctx.view.damageSlots[i] = {from.start, from.duration, from.yaw};
    }
    // The material hook is bound once, and only when the GPU has a context to load textures into.
    if (!ctx.materialTexture && app.platform.gpu.context)
        ctx.materialTexture = [&app](const std::string& name) { return hudTexture(app, name); };
}

render::ViewWeaponContext viewWeaponContext(ClientApp& app) {
    render::EffectCache& cache = app.frame.effectCache;
    return {app.frame.draw, app.frame.viewAnims,
            [&cache](const std::string& name) { return render::loadEffect(cache, name); }};
}

float frameBlur(ScreenBlur& blur, int64_t realMs, int64_t viewTime, const std::vector<float>& menuBlurs, bool world,
                float optionBlur) {
    // A start of 0 means no blur transition is running. The blur moves in a straight line in real
    // or view time: from 0 to 4 between 1000 and 2000, a time of 1500 gives 2. At the end it
    // settles on the target and the transition is cleared.
    if (blur.start != 0) {
        const int64_t t = blur.realTime ? realMs : viewTime;
        if (t < blur.end) {
            const float f = static_cast<float>(t - blur.start) / static_cast<float>(blur.end - blur.start);
            blur.current = blur.from + (blur.to - blur.from) * f;
        } else {
            blur.current = blur.to;
            blur.start = blur.end = 0;
            blur.priority = 0;
        }
    }
    float menus = 0.0f;
    // Menu blurs count only over a world and combine as the root of the sum of squares, as does
    // the command blur: 3 and 4 give 5. The option blur then acts as a floor, so an option of 6
    // gives 6.
    if (world)
        for (const float b : menuBlurs)
            if (b != 0.0f) menus = std::sqrt(menus * menus + b * b);
    return std::max(std::sqrt(blur.current * blur.current + menus * menus), optionBlur);
}

std::optional<int32_t> shockScreenBlend(const game::ShockRecord* record, int64_t start, int32_t duration,
                                        int64_t viewTime) {
    // No record, a start of 0 or a duration of 0 means no feedback. Otherwise the time left is
    // passed on: a start of 10000 and a duration of 3000 at view time 12500 leave 500 ms, and at
    // 13000 or later nothing is returned.
    if (!record || start == 0 || duration == 0) return std::nullopt;
    const int64_t left = start + duration - viewTime;
    if (left < 1) return std::nullopt;
    return game::shockBlendMs(*record, left);
}

std::filesystem::path screenshotFile(const std::filesystem::path& userFolder, int request) {
    const std::filesystem::path folder = userFolder / "screenshots";
    std::error_code ignored;
    // An error while making the folder is ignored; the file write then fails and is reported by
    // writeScreenshot.
    std::filesystem::create_directories(folder, ignored);
    return util::screenshotPath(folder, request == 1 ? "jpg" : "png");
}

bool writeScreenshot(const std::filesystem::path& path, int request, const std::vector<uint8_t>& pixels, int width,
                     int height) {
    // An empty path counts as a failure. A JPEG is written at quality 95, and an exception from
    // the PNG writer is turned into a false result.
    bool written = !path.empty();
    if (written && request == 1) {
        written = tlmview::writeJpegRgba(path.string(), pixels, width, height, 95);
    } else if (written) {
        try {
            util::writePngRgba(path, pixels, width, height);
        } catch (const std::exception&) {
            written = false;
        }
    }
    if (written)
        std::printf("Wrote %s\n", path.string().c_str());
    else
        std::fputs("ScreenShot: Couldn't create a file\n", stdout);
    return written;
}

ViewOffsets frameViewOffsets(ClientApp& app, int64_t viewTime) {
    game::World* world = app.world.world.get();
    WeaponFrame& wf = app.weaponFrame;
    const game::PlayerWeapon& w = wf.weapon;
    ViewEffectInput in;
    in.world = world != nullptr;
    in.linked = app.player.flags.viewHeld();
    in.dead = app.player.flags.dead;
    // Only the exact text "1" counts as paused.
    in.paused = getSetting(app, "cl_paused") == "1";
    in.viewTime = viewTime;
    in.viewOrigin = world ? app.player.eye : app.input.cameraOrigin;
    in.kick = wf.recoil.viewKick;
    // The turret's jitter shakes the view only in the frames where it fired.
    if (world && in.linked && app.player.flags.onTurret && world->turrets.player.turretFire == 2) {
        const std::string turret = game::playerTurretWeapon(*world);
        if (!turret.empty() && game::weapon(*world, turret))
            in.turretJitter = std::array<float, 2>{game::weaponFloat(*world, turret, "vertviewjitter"),
                                                   game::weaponFloat(*world, turret, "horizviewjitter")};
    }
    if (world) {
        // The world's queued earthquakes are moved out and the queue is cleared, so each one
        // reaches exactly one pass.
        in.earthquakes = std::move(world->outbox.earthquakes);
        world->outbox.earthquakes.clear();
        if (auto record = game::shellShockRecord(*world)) {
            const game::ShellShockState shock = game::shellShock(*world);
            in.shock = ViewShockInput{std::move(record), shock.start, shock.duration};
        }
    }
    in.hasWeapon = !w.weaponName.empty();
    in.ads = w.adsFraction;
    in.overlay = hasOverlay(w);
    in.stance = stanceNumber(app.player.state.stance);
    in.breathScale = app.player.state.breathScale;
    // Frame time is scaled by the time scale, so slowed time also slows bob and sway.
    in.frameSeconds = app.loop.timing.dt * app.loop.timing.timeScale;
    in.weaponKeys = [&w](std::string_view key) { return w.number(key); };
    in.hipBob = wf.plainGunBob;
    in.viewBob = {app.player.viewBob.pitch, app.player.viewBob.yaw};
    in.impulses = &wf.impulses;
    return viewEffectOffsets(in, app.frame.viewEffects, wf.motion);
}

void setEffectView(ClientApp& app, const render::Camera& camera, float aspect, int64_t viewTime) {
    game::FxSystem& fx = app.frame.fx;
    fx.viewOrigin = camera.origin;
    // The effect range follows the field of view against 80 degrees: 80 gives 1, and 60 gives tan
    // 30 / tan 40, about 0.69.
    fx.rangeScale = std::tan(camera.fov * 0.5f * game::kDegToRad) / kTan40;
    fx.hasView = true;
    render::setFxFrustum(fx, camera, aspect);
    fx.viewForward = camera.forward();
    fx.farCullDistance = effectFarDistance(app.world.world.get(), viewTime);
}

render::Camera placeFrameCamera(ClientApp& app, float aspect, int64_t viewTime) {
    game::World* world = app.world.world.get();
    render::Camera camera;
    // With a world the camera sits at the player's eye, otherwise at the free camera origin.
    // killcamCamera may then move it.
    camera.origin = world ? app.player.eye : app.input.cameraOrigin;
    camera.yaw = app.input.view.yaw;
    camera.pitch = app.input.view.pitch;
    camera.roll = app.player.roll;
    camera.fov = world ? app.weaponFrame.fieldOfView : app.input.fieldOfView;
    render::killcamCamera(camera, app.loop.timing.alpha, world, app.frame.killcam, app.net.step.killcamView);
    // The camera's final origin is written back. drawFrame undoes this only when the killcam view
    // was active.
    app.input.cameraOrigin = camera.origin;
    const ViewAxes axes = viewAxes(camera.yaw, camera.pitch);
    app.frame.draw.viewRight = axes.right;
    app.frame.draw.viewUp = axes.up;
    setEffectView(app, camera, aspect, viewTime);
    return camera;
}

void stepFrameEffects(ClientApp& app, const render::Camera& camera, float aspect, int64_t viewTime) {
    // The effect view is set again from the final camera before the draw context is filled, so the
    // events and sprites are culled against this pass's view.
    setEffectView(app, camera, aspect, viewTime);
    fillDrawContext(app);
    app.frame.draw.effectEvents();
    app.frame.fx.sprites(viewTime);
}

void fillDrawContext(ClientApp& app) {
    FrameState& frame = app.frame;
    render::SceneDrawContext& draw = frame.draw;
    draw.world = app.world.world.get();
    draw.device = &app.platform.gpu;
    draw.scene = &app.window.scene;
    draw.vfs = &app.files.vfs;
    draw.frameAlpha = app.loop.timing.alpha;
    draw.gameClient = app.connection.client.get();
    // The server time the network step shows this pass, and the pass's start.
    draw.clientClock = draw.gameClient && app.net.remoteTime ? static_cast<int64_t>(*app.net.remoteTime) : 0;
    // The pass start in nanoseconds becomes microseconds.
    draw.frameMicros = app.loop.passStartNs / 1000;
    draw.effects = &frame.fx;
    const TurretAim& aim = app.player.turretView;
    draw.playerTurretView = {aim.pitch, aim.yaw, aim.valid};
    installEffectHooks(app);
    copyHistory(frame, app.loop.history);
}

void installEffectHooks(ClientApp& app) {
    FrameState& frame = app.frame;
    frame.effectCache.vfs = &app.files.vfs;
    game::FxSystem& fx = frame.fx;
    // All four effect hooks are set together, once, guarded by the loader. The vfs pointer is
    // refreshed on every call.
    if (!fx.effectLoader) {
        render::EffectCache& cache = frame.effectCache;
        fx.effectLoader = [&cache](const std::string& name) { return render::loadEffect(cache, name); };
        fx.seed = assets::fxGeneratorSeed();
        fx.atlasSource = [&app](const std::string& material) { return materialAtlasSize(app, material); };
        fx.traceFn = [&app](const game::Vec3& start, const game::Vec3& end, const game::Vec3& mins,
                            const game::Vec3& maxs, float& fraction, game::Vec3& normal) {
            return traceFxSegment(app.world.world.get(), start, end, mins, maxs, fraction, normal);
        };
    }
    if (!frame.draw.effectEvents)
        frame.draw.effectEvents = [&frame] { render::pumpEffectEvents(frame.draw, frame.effectCache); };
}

std::vector<render::DrawItem> frameDrawList(ClientApp& app, const render::Camera& camera) {
    fillDrawContext(app);
    game::World* world = app.world.world.get();
    FrameState& frame = app.frame;
    WeaponFrame& wf = app.weaponFrame;
    render::ViewWeaponContext context = viewWeaponContext(app);
    std::vector<render::DrawItem> firstPerson;
    const game::PmType type = app.player.state.pmType;
    // A spectating or frozen player on a remote connection sees no gun of their own.
    const bool watching = app.connection.client && (type == game::PmType::Spectator || type == game::PmType::Frozen);
    const bool inVehicle = app.player.flags.inVehicle && !game::isBinocularState(wf.weapon.state);
    if (!wf.viewFlash) wf.viewFlash = std::make_shared<render::ViewFlash>();
    const render::LocalViewWeapon local{wf.weapon, wf.aimBlend, wf.motion, wf.gunBob, wf.recoil, wf.viewFlash};
    if (!watching && (!world || (!app.player.flags.viewHeld() && !inVehicle))) {
        const float scope = world ? render::viewScopeAlpha(frame.killcam, world, wf.weapon) : 0.0f;
        if (scope <= 0.0f) {
            render::addLocalViewWeapon(context, firstPerson, camera, local, true);
        } else if (wf.viewFlash->pendingFlash || wf.viewFlash->pendingEject) {
            std::vector<render::DrawItem> discarded;
            render::addLocalViewWeapon(context, discarded, camera, local, false);
        }
    }
    std::vector<render::DrawItem> items;
    // An active killcam view replaces the player's own gun with the killcam's and builds the
    // killcam scene in place of the normal one.
    if (frame.killcam.active && frame.killcam.view.active) {
        firstPerson.clear();
        render::addKillcamViewWeapon(context, frame.killcam, firstPerson, camera, frame.killcam.view);
        frame.draw.killcamViewActive = true;
        items = render::buildKillcamScene(frame.draw, camera, 1.0f);
    } else {
        frame.draw.killcamViewActive = false;
        items = render::buildSceneDrawList(frame.draw, camera);
    }
    // The first-person items go after the scene's items.
    items.insert(items.end(), firstPerson.begin(), firstPerson.end());
    return items;
}

std::vector<render::Quad2D> frameHud(ClientApp& app, float width, float height, const render::Camera& camera) {
    if (app.hud.switches.noHud) {
        // Nothing is drawn, but the queued subtitles still expire.
        bindHudSettings(app);
        hud::expireSubtitles(app.hud);
        return {};
    }
    prepareHudContext(app);
    std::vector<render::Quad2D> quads = hud::drawHud(app.hud, width, height, camera);
    // The HUD may clear an expired notice, so its code is copied back to the player.
    app.player.notice.code = app.hud.view.refusedAction;  // the HUD clears an expired notice
    if (app.hud.switches.drawnLog) printDrawnPieces(app.hud.drawnPieces, app.frame.hudDrawnLine);
    return quads;
}

void prepareRenderer(ClientApp& app, const render::Camera& camera, int64_t viewTime) {
    render::Renderer& renderer = app.window.renderer;
    game::World* world = app.world.world.get();
    renderer.setFog(world ? world->fog.fogState.consts(viewTime) : game::FogConsts{});
    renderer.setTextureFilter(4, 16.0f);
    renderer.dlights.clear();
    // The effect frustum planes are repacked as normal and distance for choosing the effect
    // lights.
    const std::vector<std::array<float, 4>> planes = [&] {
        std::vector<std::array<float, 4>> out;
        for (const game::FxPlane& p : app.frame.fx.frustumPlanes) out.push_back({p.normal[0], p.normal[1], p.normal[2], p.dist});
        return out;
    }();
    for (const game::FxLight& light :
         render::selectDlights(app.frame.fx.lights, camera.origin, dlightLimitFrom(app.profile.settings), planes))
        renderer.dlights.push_back({light.origin[0], light.origin[1], light.origin[2], light.radius, light.color[0],
                                    light.color[1], light.color[2]});
    // Without a world the real clock in ms drives water and time: 12345 gives a time fraction of
    // 0.345 and a water time of 12.345 s.
    const int64_t clock = world ? viewTime : static_cast<int64_t>(util::ticksMs());
    const uint64_t waterStart = util::ticksNs();
    render::Uploader uploader(app.platform.gpu);
    for (const render::WaterMat& water : app.window.scene.waterMats)
        render::uploadWaterMap(uploader, water, static_cast<float>(clock) / 1000.0f, app.frame.waterLevels);
    uploader.flush();
    app.loop.prof.waterUpdateMs += static_cast<double>(util::ticksNs() - waterStart) * 1e-6;
    renderer.timeFraction = static_cast<float>(clock % 1000) / 1000.0f;
    renderer.timeMs = world ? viewTime : 0;
    renderer.gamma = game::gammaFrom(app.profile.settings);
    renderer.zFeather = game::zFeatherFrom(app.profile.settings);
}

void drawFrame(ClientApp& app, int width, int height, bool drawable) {
    // The view angles, roll and origin are saved so the offsets below apply to this pass only.
    const float savedYaw = app.input.view.yaw, savedPitch = app.input.view.pitch, savedRoll = app.player.roll;
    const game::Vec3 savedOrigin = app.input.cameraOrigin;
    const int64_t viewTime = passViewTime(app);
    const ViewOffsets offsets = frameViewOffsets(app, viewTime);
    app.input.view.pitch += offsets.pitch;
    app.input.view.yaw += offsets.yaw;
    app.player.roll += offsets.roll;
    // A height of 0 gives an aspect of 1 rather than a division by zero.
    const float aspect = height > 0 ? float(width) / float(height) : 1.0f;
    const render::Camera camera = placeFrameCamera(app, aspect, viewTime);
    app.frame.camera = camera;
    game::World* world = app.world.world.get();
    poseViewWeapon(app, camera, world ? render::viewScopeAlpha(app.frame.killcam, world, app.weaponFrame.weapon) : 0.0f,
                   viewTime);
    // The draw list is built even when nothing is drawn, so the effects, history and gun step
    // still move on.
    const std::vector<render::DrawItem> items = frameDrawList(app, camera);
    if (drawable && width > 0 && height > 0) {
        prepareRenderer(app, camera, viewTime);
        const int64_t realMs = static_cast<int64_t>(util::ticksMs());
        const float blur = frameBlur(app.commands.blur, realMs, viewTime, openMenuBlurs(app), world != nullptr,
                                     app.options.blur);
        render::Renderer& renderer = app.window.renderer;
        renderer.feedback = false;
        if (world) {
            const auto record = game::shellShockRecord(*world);
            const game::ShellShockState shock = game::shellShock(*world);
            if (const auto blend = shockScreenBlend(record.get(), shock.start, shock.duration, viewTime)) {
                renderer.feedback = true;
                renderer.feedbackBlendMs = *blend;
                // Frame time since the last drawn frame, 0 on the first one after a reset; the
                // stamp is renewed on every drawn frame, shocked or not.
                renderer.frameMs = app.frame.lastShockTickMs < 0 ? 0 : int(realMs - app.frame.lastShockTickMs);
            }
        }
        app.frame.lastShockTickMs = realMs;
        const std::vector<render::Quad2D> quads = frameHud(app, float(width), float(height), camera);
        keepTarget(app.frame.target, width, height);
        const uint64_t drawStart = util::ticksNs();
        renderer.draw(app.frame.target, unsigned(width), unsigned(height), app.window.scene, camera, items, quads, blur);
        app.loop.prof.drawMs += static_cast<double>(util::ticksNs() - drawStart) * 1e-6;
        // Pending image, then capture, then screenshot, each drawn again from the same camera,
        // items and blur.
        if (!app.upkeep.pendingImagePath.empty()) writePendingImage(app, camera, items, quads, blur, width, height);
        writeCapture(app, camera, items, blur, width, height);
        if (app.input.screenshotRequest != 0) takeScreenshot(app, camera, items, quads, blur, width, height);
    }
    // Restoring the angles and roll keeps the offsets from piling up from pass to pass.
    app.input.view.yaw = savedYaw;
    app.input.view.pitch = savedPitch;
    app.player.roll = savedRoll;
    // The origin is put back only after a killcam view, so the killcam's camera does not move the
    // free camera.
    if (app.frame.draw.killcamViewActive) app.input.cameraOrigin = savedOrigin;
}

}  // namespace tlm::client
