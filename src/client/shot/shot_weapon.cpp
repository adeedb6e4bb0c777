/*
 * Drives the player's weapon through a timeline of 20 ms steps for the one-shot view, then applies
 * stance height, lean and field of view to the view. stageShotWeaponSteps builds a ShotWeaponRig
 * of references into the client's weapon frame and raises the weapon. It then runs the
 * TLM_SHOT_SCRIPT entries, each applied once when its time is reached, turning the weapon's events
 * into world actions and logging progress lines to stdout. When the script turns, each step also
 * draws the view model at a back-dated clock to report its flash tag. runShotUse and fireShotGrid
 * separately press the use button through world frames and fire a grid of bullets.
 */
#include "client/shot/shot_weapon.hpp"

#include "client/play/weapon_frame.hpp"
#include "client/shot/one_shot.hpp"
#include "client/shot/shot_world.hpp"
#include "client/state/client_app.hpp"
#include "client/view/frame.hpp"
#include "game/combat/bullets.hpp"
#include "game/combat/melee.hpp"
#include "game/combat/offhand.hpp"
#include "game/killcam/client_events.hpp"
#include "game/killcam/killcam_replay.hpp"
#include "game/killcam/view_state.hpp"
#include "game/move/buttons.hpp"
#include "game/move/player_move.hpp"
#include "game/turrets/player_turret.hpp"
#include "game/weapons/player_weapon.hpp"
#include "game/weapons/view_motion.hpp"
#include "game/world/world.hpp"
#include "render/killcam_camera.hpp"
#include "render/view_weapon.hpp"
#include "util/ascii.hpp"
#include "util/text_pieces.hpp"

#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace tlm::client {

namespace {

using ScriptWeapon = game::PlayerWeapon;

// Both constants describe the same step, which makes 50 steps per second; shotScriptSteps relies
// on that rate.
constexpr float kScriptStepSeconds = 0.02f;
constexpr int32_t kScriptStepMs = 20;
// The view origin is taken to sit at this height, and the stance height is applied as an offset
// from it.
constexpr float kStandingEyeHeight = 60.0f;

// Member pointers let applyShotAction set or clear any flag from its script name without a branch
// per flag; "binoc" maps to binoculars.
struct ShotActionFlag {
    std::string_view name;
    bool ShotWeaponInput::*flag;
};
constexpr ShotActionFlag kShotActionFlags[] = {
    {"fire", &ShotWeaponInput::fire},   {"reload", &ShotWeaponInput::reload}, {"ads", &ShotWeaponInput::ads},
    {"frag", &ShotWeaponInput::frag},   {"smoke", &ShotWeaponInput::smoke},   {"melee", &ShotWeaponInput::melee},
    {"binoc", &ShotWeaponInput::binoculars}, {"use", &ShotWeaponInput::use},
};

// turnRate and use are not copied, because the weapon's input has no place for them.
ScriptWeapon::Input scriptWeaponInput(const ShotWeaponInput& in) {
    ScriptWeapon::Input out;
    out.fire = in.fire;
    out.reload = in.reload;
    out.ads = in.ads;
    out.melee = in.melee;
    out.fragGrenade = in.frag;
    out.smokeGrenade = in.smoke;
    out.binoculars = in.binoculars;
    out.weapon = in.weapon;
    return out;
}

// Any named overlay except "none" counts as an overlay reticle.
bool shotHasOverlayReticle(const ScriptWeapon& weapon) {
    const std::string overlay = weapon.field("adsOverlayReticle");
    return !overlay.empty() && overlay != "none";
}

// Stance code from eye height: 11 or below gives 2, up to 40 gives 1, and anything higher gives 0.
// For example, 40 gives 1 and 60 gives 0.
int shotStanceOf(float stanceHeight) {
    if (stanceHeight <= 11.0f) return 2;
    return stanceHeight <= 40.0f ? 1 : 0;
}

// The flash is always requested, but brass ejection only when the weapon's "boltAction" reads 0.
void requestShotFlash(ShotWeaponRig& rig) {
    rig.flash.pendingFlash = true;
    if (rig.weapon.number("boltAction") == 0.0f) rig.flash.pendingEject = true;
}

game::Vec3 shotViewAngles(const render::Camera& view) { return {view.pitch, view.yaw, 0.0f}; }

// The weapon's events of one step, each at the view.
void handleShotEvents(ShotWeaponRig& rig, float t, bool lateOrTurning) {
    ScriptWeapon& weapon = rig.weapon;
    std::vector<ScriptWeapon::Event> events;
    // Swapping the events out empties weapon.events, so each event is handled exactly once, even
    // if handling it adds new ones.
    events.swap(weapon.events);
    game::World* world = rig.world;
    for (const ScriptWeapon::Event& e : events) {
        switch (e.kind) {
        case ScriptWeapon::kMeleeBlow:
            // Without a world, melee, grenade and binocular events have no world effect but are
            // still logged below.
            if (world) game::playerMelee(*world, rig.view.origin, shotViewAngles(rig.view));
            break;
        case ScriptWeapon::kGrenadeThrow:
            if (world)
                game::playerThrowGrenade(*world, e.weapon, rig.view.origin, shotViewAngles(rig.view), {},
                                         game::clampToInt32(double(weapon.fuseLeft) * 1000.0));
            // The fuse is cleared even when there is no world to throw into.
            weapon.fuseLeft = 0.0f;
            break;
        case ScriptWeapon::kLeaveSights:
            // rig.adsToggle is a reference to the client's ADS toggle key state, so leaving sights
            // also clears the toggle for later frames.
            rig.adsToggle = false;
            break;
        case ScriptWeapon::kEjectBrass:
            // Outside turning or late steps, an ejection event is ignored, and requestShotFlash
            // alone decides on ejection.
            if (lateOrTurning) rig.flash.pendingEject = true;
            break;
        default:
            // Binocular kinds from kBinocularsUp through kBinocularsLowering index kBinocNotify by
            // their offset from kBinocularsUp.
            if (world && e.kind >= ScriptWeapon::kBinocularsUp && e.kind <= ScriptWeapon::kBinocularsLowering)
                game::notifyPlayer(*world, kBinocNotify[e.kind - ScriptWeapon::kBinocularsUp]);
            break;
        }
        rig.out << "shot-script t=" << t << " event " << e.kind << " " << util::escapeControlBytes(e.weapon) << '\n';
    }
}

void stepShotViewMotion(ShotWeaponRig& rig) {
    const ScriptWeapon& w = rig.weapon;
    // The aim blend restarts from its defaults whenever the weapon name changes, so a newly drawn
    // weapon does not inherit the previous blend.
    if (w.weaponName != rig.aimBlendWeapon) {
        rig.aimBlendWeapon = w.weaponName;
        rig.aimBlend = {};
    }
    rig.aimBlend.update(w.viewAiming(), kScriptStepSeconds);
    const game::WeaponKeyLookup keys = [&w](std::string_view key) { return w.number(key); };
    rig.motion.update(keys, kScriptStepMs, 0.0f, 190.0f, rig.stanceHeight, w.adsFraction, rig.lean);
}

// A turning script's view model of step s, drawn at its own clock.
void shotTurnStep(ShotWeaponRig& rig, int32_t s, int32_t count, float t, int32_t shots) {
    const ScriptWeapon& w = rig.weapon;
    const game::WeaponKeyLookup keys = [&w](std::string_view key) { return w.number(key); };
    rig.motion.sway(keys, kScriptStepMs, rig.view.pitch, rig.view.yaw, w.adsFraction, shotStanceOf(rig.stanceHeight),
                    shotHasOverlayReticle(w), 0.0f);
    // Sway is advanced even without a turnView. Only the drawing and the tag report need one, and
    // turnView is only set when a world exists.
    if (!rig.turnView) return;
    render::Camera eye = rig.view;
    const game::Vec3 lean = game::leanOffset(rig.lean, rig.view.yaw);
    for (int c = 0; c < 3; ++c) eye.origin[c] += lean[c];
    // The lean and stance offsets go onto a copy, because finishShotView applies them to the real
    // view only after the whole script.
    eye.origin[2] += rig.stanceHeight - kStandingEyeHeight;
    // The clock is back-dated so the last step lands on levelTime. For example, with a count of
    // 150, step 0 draws at levelTime − 149 × 20 = levelTime − 2980 ms.
    const int64_t clock = rig.levelTime - int64_t(count - 1 - s) * kScriptStepMs;
    const std::optional<game::Vec3> tag = rig.turnView(clock, eye);
    if (shots > 0) {
        // When the draw found no flash tag, the logged tag is 0,0,0.
        const game::Vec3 at = tag.value_or(game::Vec3{});
        rig.out << "shot-script t=" << t << " turn flash yaw " << rig.view.yaw << " tag " << at[0] << "," << at[1]
                << "," << at[2] << '\n';
    }
}

}  // namespace

// The switch is a comma-separated list of "time:action" pieces. The time is the text before the
// first colon, and the action keeps any later colons, so "0.5:fire+" gives time 0.5 and action
// "fire+". Pieces with no colon are skipped.
std::vector<ShotScriptEntry> parseShotScript(std::string_view text) {
    std::vector<ShotScriptEntry> entries;
    for (const std::string& piece : util::splitText(text, ',')) {
        const size_t colon = piece.find(':');
        if (colon == std::string::npos) continue;
        const float time = shotStrictFloat("TLM_SHOT_SCRIPT", piece, std::string_view(piece).substr(0, colon));
        entries.push_back({time, piece.substr(colon + 1)});
    }
    return entries;
}

// With no script, or a script that parsed to nothing, the run is 100 steps whatever the seconds
// say. A script without seconds runs 150 steps. Otherwise the count is seconds × 50, so "2" gives
// 100.
int32_t shotScriptSteps(bool emptyScript, const char* seconds) {
    if (emptyScript) return 100;
    if (!seconds) return 150;
    return game::clampToInt32(double(util::textToFloat(seconds) * 50.0f));
}

ShotWeaponSwitches parseShotWeaponSwitches(const char* frag, const char* script, const char* seconds) {
    ShotWeaponSwitches s;
    // Only presence matters: any value of TLM_SHOT_FRAG, even empty, sets frag.
    s.frag = frag != nullptr;
    if (script) s.script = parseShotScript(script);
    s.steps = shotScriptSteps(s.script.empty(), seconds);
    return s;
}

ShotWeaponSwitches readShotWeaponSwitches() {
    return parseShotWeaponSwitches(std::getenv("TLM_SHOT_FRAG"), std::getenv("TLM_SHOT_SCRIPT"),
                                   std::getenv("TLM_SHOT_SECONDS"));
}

bool hasTurnAction(const std::vector<ShotScriptEntry>& script) {
    for (const ShotScriptEntry& e : script)
        if (e.action.starts_with("turn=")) return true;
    return false;
}

// "weapon=" and "turn=" carry values, and the turn rate is added to yaw per second of script time.
// Any other action needs a trailing '+' to set or '-' to clear a named flag. Unknown names, a bare
// sign or other endings change nothing.
void applyShotAction(std::string_view action, ShotWeaponInput& input) {
    if (action.starts_with("weapon=")) {
        input.weapon = std::string(action.substr(7));
        return;
    }
    if (action.starts_with("turn=")) {
        input.turnRate = util::textToFloat(action.substr(5));
        return;
    }
    if (action.size() < 2) return;
    const char sign = action.back();
    if (sign != '+' && sign != '-') return;
    const std::string_view name = action.substr(0, action.size() - 1);
    for (const ShotActionFlag& f : kShotActionFlags)
        if (f.name == name) input.*(f.flag) = sign == '+';
}

// Shots 0 to 24 fill a 5 × 5 grid with offsets from −2 to +2 around the view. For example, shot 7
// gives pitch −1 (7/5 = 1) and yaw +0 (7 % 5 = 2). Shots from 25 onward keep raising the pitch
// offset.
ShotAngles shootGridAngles(float viewPitch, float viewYaw, int32_t shot) {
    return {viewPitch + float(shot / 5) - 2.0f, viewYaw + float(shot % 5) - 2.0f};
}

game::Vec3 shotDirection(const ShotAngles& angles) {
    render::Camera c;
    c.pitch = angles.pitch;
    c.yaw = angles.yaw;
    return c.forward();
}

// A one-second update with no input runs first. Then an update of fireSeconds follows, with fire
// held only when that is positive. The events of both updates are dropped, so raising the weapon
// yields no melee, grenade or log lines.
int32_t raiseShotWeapon(ShotWeaponRig& rig, float fireSeconds, bool ads) {
    rig.weapon.update(1.0f, {});
    ScriptWeapon::Input fire;
    fire.fire = fireSeconds > 0.0f;
    fire.ads = ads;
    const int32_t shots = rig.weapon.update(fireSeconds, fire);
    if (shots > 0) requestShotFlash(rig);
    rig.weapon.events.clear();
    return shots;
}

int32_t runShotScript(ShotWeaponRig& rig, const ShotWeaponSwitches& switches) {
    // The entries are copied because each is marked done by setting its time to −1.
    std::vector<ShotScriptEntry> script = switches.script;
    ShotWeaponInput input;
    input.frag = switches.frag;
    const int32_t count = switches.steps;
    const bool turning = rig.world && hasTurnAction(script);
    const bool multiplayer = rig.world && rig.world->isMultiplayer();
    ScriptWeapon& w = rig.weapon;
    for (int32_t s = 0; s < count; ++s) {
        const float t = float(s) * kScriptStepSeconds;
        for (ShotScriptEntry& e : script) {
            // An entry applies at the first step whose time has reached it, and only once. For
            // example, 0.05 applies at step 3, where t is 0.06. Entries within one step apply in
            // list order, and a negative time never applies.
            if (!(e.time >= 0.0f && e.time <= t)) continue;
            applyShotAction(e.action, input);
            e.time = -1.0f;
        }
        rig.view.yaw += input.turnRate * kScriptStepSeconds;
        ScriptWeapon::Input step = scriptWeaponInput(input);
        // While the binoculars are zooming in or up, ADS is held regardless of the script.
        if (w.state == ScriptWeapon::State::BinocularZoomIn || w.state == ScriptWeapon::State::BinocularUp) step.ads = true;
        const int32_t shots = w.update(kScriptStepSeconds, step);
        if (multiplayer) {
            game::PlayerState rest;
            rest.currentViewHeight = rig.stanceHeight;
            rest.aimSpread = 255.0f;
            game::mpSetLocalViewState(*rig.world, game::mpViewStateOf(w, rest));
        }
        // The last five steps are "late". Shots there, or shots with no script or while turning,
        // request a flash; shots in the middle of a non-turning script do not.
        const bool late = s >= count - 5;
        if (shots > 0 && (script.empty() || turning || late)) requestShotFlash(rig);
        handleShotEvents(rig, t, turning || late);
        // The state line is printed every 13th step, at t = 0, 0.26, 0.52 and so on.
        if (s % 13 == 0)
            rig.out << "shot-script t=" << t << " weapon " << util::escapeControlBytes(w.weaponName) << " state "
                    << int32_t(w.state) << " anim " << util::escapeControlBytes(w.anim) << " clip " << w.clip
                    << " stock " << w.stock << " ads " << w.adsFraction << '\n';
        stepShotViewMotion(rig);
        // The turning view is drawn after the motion update, so it uses this step's sway and aim
        // blend.
        if (turning) shotTurnStep(rig, s, count, t, shots);
    }
    if (input.frag)
        rig.out << "shot weapon state " << int32_t(w.state) << " anim " << util::escapeControlBytes(w.anim) << " t "
                << w.animTime << '\n';
    rig.out << std::flush;
    // A zero or negative step count runs no steps and returns 0.
    return count > 0 ? count : 0;
}

void finishShotView(ShotWeaponRig& rig, bool onTurret) {
    render::Camera& view = rig.view;
    view.origin[2] += rig.stanceHeight - kStandingEyeHeight;
    const game::Vec3 lean = game::leanOffset(rig.lean, view.yaw);
    for (int c = 0; c < 3; ++c) view.origin[c] += lean[c];
    const ScriptWeapon& w = rig.weapon;
    // A missing or non-positive "adsZoomFov" falls back to 80, the same as the unzoomed field of
    // view.
    const float zoom = w.number("adsZoomFov") > 0.0f ? w.number("adsZoomFov") : 80.0f;
    const float fov =
        game::adsFov(80.0f, zoom, w.number("adsZoomInFrac"), w.number("adsZoomOutFrac"), w.adsFraction, w.adsButton);
    view.fov = game::playerViewFov(fov, onTurret);
}

namespace {

// One world frame of the use sequence with the given buttons.
void shotUseFrame(game::World& world, const render::Camera& view, uint32_t buttons) {
    game::LocalInput& input = world.localInput;
    input.inputMove = {0, 0};
    // Only buttons not held in the previous frame are added to pressedButtons. That is why
    // runShotUse releases before pressing.
    input.pressedButtons |= buttons & ~input.heldButtons;
    input.heldButtons = buttons;
    input.inputAngles = shotViewAngles(view);
    input.viewHeight = kStandingEyeHeight;
    world.frame(true);
}

ShotWeaponRig clientWeaponRig(ClientApp& app, OneShot& shot) {
    WeaponFrame& wf = app.weaponFrame;
    // The flash is created on first use, so the rig can hold a reference to it.
    if (!wf.viewFlash) wf.viewFlash = std::make_shared<render::ViewFlash>();
    game::World* world = app.world.world.get();
    // The rig holds references into the app's weapon frame, input and options. The level time is 0
    // when there is no world.
    return {wf.weapon,          world,        shot.view, *wf.viewFlash,          wf.aimBlend,
            wf.aimBlendWeapon,  wf.motion,    app.input.keys.adsToggle, std::cout, app.options.eyeHeight,
            app.options.lean,   world ? world->levelTime : 0, {}};
}

// The view model of a turning step, into a list that is thrown away, at its own clock.
std::optional<game::Vec3> drawTurnView(ClientApp& app, int64_t clock, const render::Camera& eye) {
    WeaponFrame& wf = app.weaponFrame;
    fillDrawContext(app);
    render::ViewWeaponContext context = viewWeaponContext(app);
    // The sprite time is overridden only for this draw and reset afterwards, and the draw items
    // themselves are discarded. Only the flash tag the draw records is kept.
    app.frame.draw.spriteTime = clock;
    const render::LocalViewWeapon local{wf.weapon, wf.aimBlend, wf.motion, wf.gunBob, wf.recoil, wf.viewFlash};
    std::vector<render::DrawItem> discarded;
    render::addLocalViewWeapon(context, discarded, eye, local, true);
    app.frame.fx.sprites(clock);
    app.frame.draw.spriteTime.reset();
    if (!wf.viewFlash->hasFlashTag) return std::nullopt;
    const auto& o = wf.viewFlash->flashOrigin;
    return game::Vec3{o[0], o[1], o[2]};
}

void printShotKillcamLine(ClientApp& app, const OneShot& shot, const game::MpKillcamView& view) {
    game::World& world = *app.world.world;
    script::Object& player = *world.player->object;
    const auto attacker = world.combat.lastAttackers.find(world.player->number);
    // The last attacker reads −1 when none is recorded for the player.
    const int32_t last = attacker == world.combat.lastAttackers.end() ? -1 : attacker->second;
    auto text = [&player](const char* key) { return util::escapeControlBytes(player.get(key).toString()); };
    std::cout << "shot killcam: follows entity " << view.number << " weapon " << util::escapeControlBytes(view.weapon)
              << ", spectatorclient " << text("spectatorclient") << ", last attacker " << last << ", state "
              << text("sessionstate") << " archivetime " << text("archivetime") << " eye " << view.eye[0] << " "
              << view.eye[1] << " " << view.eye[2] << " cam " << shot.view.origin[0] << " " << shot.view.origin[1]
              << '\n'
              << std::flush;
}

}  // namespace

void runShotUse(ClientApp& app, OneShot& shot) {
    game::World* world = app.world.world.get();
    // Nothing happens unless the use option is on and a world exists.
    if (!app.options.use || !world) return;
    // The frames go release, press, release, so activate arrives as a fresh press and is let go
    // again.
    shotUseFrame(*world, shot.view, 0);
    shotUseFrame(*world, shot.view, game::kButtonActivate);
    shotUseFrame(*world, shot.view, 0);
    const bool onTurret = game::playerTurretEntity(*world) != nullptr;
    if (onTurret) {
        // On a turret, the view is clamped to its limits and a further frame is run before the eye
        // is looked up.
        game::clampPlayerView(*world, shot.view.pitch, shot.view.yaw);
        shotUseFrame(*world, shot.view, 0);
        float pitch = 0.0f, yaw = 0.0f;
        game::Vec3 eye{};
        if (game::playerTurretAnglesFor(*world, shotViewAngles(shot.view), pitch, yaw) &&
            game::playerTurretEyeAt(*world, pitch, yaw, eye)) {
            shot.view.origin = eye;
            // Adding 60 minus the eye height cancels the stance offset that finishShotView adds
            // later, leaving the origin at the turret eye.
            shot.view.origin[2] += kStandingEyeHeight - app.options.eyeHeight;
        }
    }
    std::cout << "use: on turret " << (onTurret ? 1 : 0) << '\n' << std::flush;
}

void fireShotGrid(ClientApp& app, OneShot& shot) {
    game::World* world = app.world.world.get();
    // A shoot count below 1 fires nothing and leaves shot.shot unset.
    if (!world || app.options.shoot < 1) return;
    for (int32_t i = 0; i < app.options.shoot; ++i)
        game::playerFire(*world, shot.view.origin, shotDirection(shootGridAngles(shot.view.pitch, shot.view.yaw, i)),
                         false, 0.0f, {});
    std::cout << "shoot: " << world->combat.impactCount << " impacts\n";
    shot.shot = true;
}

void stageShotWeaponSteps(ClientApp& app, OneShot& shot) {
    const ShotWeaponSwitches switches = readShotWeaponSwitches();
    ShotWeaponRig rig = clientWeaponRig(app, shot);
    // turnView is set only with a world, so a script without one never draws turning views.
    if (rig.world) rig.turnView = [&app](int64_t clock, const render::Camera& eye) { return drawTurnView(app, clock, eye); };
    raiseShotWeapon(rig, app.options.fireSeconds, app.options.ads);
    runShotScript(rig, switches);
    game::World* world = app.world.world.get();
    finishShotView(rig, world && game::playerTurretEntity(*world) != nullptr);
    // The weapon frame keeps the finished field of view of the shot view.
    app.weaponFrame.fieldOfView = shot.view.fov;
    const std::optional<game::MpKillcamView> killcam = render::killcamCamera(
        shot.view, app.loop.timing.alpha, world, app.frame.killcam, app.net.step.killcamView);
    // The killcam line is printed only when the killcam is active and the player has a script
    // object to read.
    if (killcam && killcam->active && world && world->player && world->player->object)
        printShotKillcamLine(app, shot, *killcam);
}

}  // namespace tlm::client
