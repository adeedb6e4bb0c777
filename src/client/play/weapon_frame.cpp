/*
 * Runs the weapon half of the local player's frame from runWeaponFrame in a fixed order. The order
 * is client commands, the cycle request, the weapon's input, equipping, the desired-weapon change
 * and the weapon step or its network prediction, then HUD stamps, pickups, weapon events, shell
 * shock and breath sounds, view effects and the shots. WeaponFrame carries what one frame leaves
 * for the next: the last buttons for the reload edge, the last damage event, the HUD's last pitch,
 * yaw and buttons, and the last weapon state. When the world hosts a listen server, weapon
 * happenings are also pushed as local client events.
 */
#include "client/play/weapon_frame.hpp"

#include "client/host/host_hooks.hpp"
#include "client/host/settings.hpp"
#include "client/menus/menu_helpers.hpp"
#include "client/play/player_frame.hpp"
#include "client/state/client_app.hpp"
#include "game/combat/bullets.hpp"
#include "game/combat/melee.hpp"
#include "game/combat/offhand.hpp"
#include "game/killcam/client_events.hpp"
#include "game/killcam/view_state.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/inventory_ops.hpp"
#include "game/weapons/item_ammo.hpp"
#include "game/weapons/shell_shock_world.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "hud/hud_frame.hpp"
#include "log/trace.hpp"
#include "netgame/remote_view.hpp"
#include "render/view_weapon.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tlm::client {

namespace {

using State = game::PlayerWeapon::State;

// Caps every step that uses it: a 0.25 s hitch steps 0.1 s, and frame milliseconds become at most
// 100.
constexpr float kMaxStepSeconds = 0.1f;
// Holds the crouch (0x200) and prone (0x100) toggles together with 0x2000.
constexpr uint32_t kStanceBits = 0x2300;
// The frag (0x10000) and smoke (0x20000) buttons that fillWeaponInput reads.
constexpr uint32_t kGrenadeBits = 0x30000;
// Contains all of kStanceBits plus 0x800. In stampActivity a change of 0x800 alone is therefore
// the only button change that leaves the activity stamp alone.
constexpr uint32_t kQuietButtons = 0x2b00;

// Switches read once a run rather than at every frame.
bool stanceTraceSwitch() {
    static const bool set = std::getenv("TLM_STANCE_TRACE") != nullptr;
    return set;
}

bool bobTraceSwitch() {
    static const bool set = std::getenv("TLM_BOB_TRACE") != nullptr;
    return set;
}

bool shotObjectivesSwitch() {
    static const bool set = std::getenv("TLM_SHOT_OBJECTIVES") != nullptr;
    return set;
}

// A local world with a multiplayer player and no network client connection.
bool hostsListenServer(const ClientApp& app) {
    const game::World* world = app.world.world.get();
    return world && hasMpLocalPlayer(*world) && !app.connection.client;
}

bool hasOverlay(const game::PlayerWeapon& w) {
    const std::string overlay = w.field("adsOverlayReticle");
    return !overlay.empty() && overlay != "none";
}

// Degrees to a unit vector, with positive pitch pointing down. Pitch 0 and yaw 90 give about (0,
// 1, 0); pitch 90 gives about (0, 0, -1).
game::Vec3 viewForward(float pitch, float yaw) {
    const float p = pitch * game::kDegToRad, y = yaw * game::kDegToRad;
    return {std::cos(y) * std::cos(p), std::sin(y) * std::cos(p), -std::sin(p)};
}

// Step 3: the weapon-cycle request between the two primary slots.
void cycleWeapon(ClientApp& app, WeaponFrame& wf) {
    game::World& world = *app.world.world;
    const int request = app.input.keys.weaponCycle;
    // The request is consumed even when it is refused below, so a blocked press is not replayed on
    // a later frame.
    app.input.keys.weaponCycle = 0;
    if (request == 0 || !world.player) return;
    if (getSetting(app, "cl_paused") == "1" || app.player.flags.inVehicle || world.ui.controlsFrozen) return;
    const int64_t delay = hud::clampToInt(world.cvarFloat("cg_weaponCycleDelay", 0.0f), INT64_MIN, INT64_MAX);
    // With a delay of 200 and a last cycle at 1000, requests up to 1199 are dropped and 1200
    // passes.
    if (world.levelTime - wf.lastCycleTime < delay) return;
    wf.lastCycleTime = world.levelTime;
    const game::Inventory& inventory = world.inventory(*world.player);
    // Alternates: holding primaryb aims at primary, and anything else aims at primaryb. An empty
    // target changes nothing, though the delay has already restarted.
    const std::string& target = wf.desiredWeapon == inventory.primaryb ? inventory.primary : inventory.primaryb;
    if (!target.empty()) wf.desiredWeapon = target;
}

// Step 4: the weapon's input from the frame's buttons.
void fillWeaponInput(ClientApp& app, WeaponFrame& wf) {
    game::World& world = *app.world.world;
    const ClientPlayer& player = app.player;
    const PlayerFrameFlags& f = player.flags;
    const uint32_t b = player.buttons;
    game::PlayerWeapon::Input& in = wf.input;
    in = {};
    in.fire = b & 0x1;
    // True only on the frame the bit appears, since previousButtons is last frame's word, stored
    // at the end of runWeaponFrame.
    in.reload = (b & 0x10) && !(wf.previousButtons & 0x10);
    in.melee = b & 0x4;
    in.fragGrenade = b & 0x10000;
    in.smokeGrenade = b & 0x20000;
    // On a turret, in a vehicle or in free camera ADS follows button 0x1000 directly; otherwise
    // the movement state's adsActive decides.
    in.ads = (f.onTurret || f.inVehicle || f.freeCamera) ? (b & 0x1000) != 0 : player.state.adsActive;
    in.lowered = game::moveLowersWeapon(player.state, f.inVehicle);
    in.binoculars = b & 0x4000;
    int32_t pmType = 0;
    // A network client takes its own pmType. Locally, spectating gives 4 and intermission 5, both
    // above the 3 that clears the weapon.
    if (app.connection.client) pmType = static_cast<int32_t>(player.state.pmType);
    else if (f.spectating) pmType = 4;
    else if (f.intermission) pmType = 5;
    bool following = false;
    if (app.connection.client) {
        const net::ClientSnapshot& newest = app.connection.client->newest;
        // A missing valid snapshot counts as following, so the weapon is cleared until one
        // arrives.
        following = !newest.valid || netgame::RemoteView::following(newest);
    }
    in.clearWeapon = f.dead || pmType > 3 || following;
    // True for one frame for each change of the damage counter.
    in.damaged = world.combat.damageFeedbackEvent != wf.lastDamageEvent;
    wf.lastDamageEvent = world.combat.damageFeedbackEvent;
    const auto exit = world.cvars.find("player_scopeExitOnDamage");
    in.scopeExitOnDamage = exit != world.cvars.end() && std::atoi(exit->second.c_str()) != 0;
    // Dropped after everything else is filled, so in a vehicle even button 0x1000's ADS is
    // cleared; lowered and binoculars remain.
    if (f.inVehicle) in.fire = in.reload = in.ads = in.melee = in.fragGrenade = in.smokeGrenade = false;
}

// The frame's shot and ejected shell become the view weapon's flash and eject requests.
void raiseViewFlash(WeaponFrame& wf) {
    // Made on first use; both requests are only ever raised here.
    if (!wf.viewFlash) wf.viewFlash = std::make_shared<render::ViewFlash>();
    if (wf.fired) wf.viewFlash->pendingFlash = true;
    if (wf.eject) wf.viewFlash->pendingEject = true;
}

// Step 5: a new desired weapon clears the ADS toggle unless it is the weapon's alternate.
void takeDesiredWeapon(ClientApp& app, WeaponFrame& wf, int64_t viewTime) {
    if (wf.desiredWeapon != wf.previousDesired) {
        if (!wf.previousDesired.empty()) {
            // Switching to the held weapon's altWeapon keeps the ADS toggle. The first desired
            // weapon, with the previous one empty, never clears it.
            const bool alternate =
                wf.weapon.weaponName == wf.previousDesired && wf.weapon.field("altWeapon") == wf.desiredWeapon;
            if (!alternate) app.input.keys.adsToggle = false;
        }
        if (!wf.desiredWeapon.empty()) app.hud.timers.weaponAt = app.hud.timers.weaponNameShownAt = viewTime;
        wf.previousDesired = wf.desiredWeapon;
    }
    wf.input.weapon = wf.desiredWeapon;
}

// Step 6: the weapon step or its network prediction; the shots fired.
int32_t stepWeapon(ClientApp& app, WeaponFrame& wf, float scaledDt) {
    game::World& world = *app.world.world;
    // A network client with a player and a sent command predicts the weapon from the connection
    // instead of stepping it locally.
    if (app.connection.client && world.player && app.connection.client->lastCommand())
        return netgame::runPredictedWeapon(app.player.prediction, *app.connection.client, world, wf.weapon,
                                           app.player.flags.inVehicle);
    // On a turret the weapon does not step and fires nothing.
    if (app.player.flags.onTurret) return 0;
    return wf.weapon.update(std::min(scaledDt, kMaxStepSeconds), wf.input);
}

// Step 11: the HUD's activity stamps. A stamp of 0 reads as never: one at the level's first
// view time is kept at 1.
void stampActivity(ClientApp& app, WeaponFrame& wf, int64_t frameViewTime) {
    const int64_t viewTime = std::max<int64_t>(frameViewTime, 1);
    hud::HudTimers& t = app.hud.timers;
    const ClientPlayer& player = app.player;
    const uint32_t b = player.buttons;
    const std::string& current = wf.weapon.weaponName;
    if (current != wf.hudWeapon) {
        // Stamping only when the name changes and is non-empty means that dropping to no weapon
        // leaves the stamps as they were.
        if (!current.empty()) t.ammoShownAt = t.weaponNameShownAt = t.weaponAt = viewTime;
        wf.hudWeapon = current;
    }
    if (getSetting(app, "cl_paused") == "1" && getSetting(app, "cg_drawpaused") != "0")
        t.ammoShownAt = t.stanceShownAt = t.weaponAt = t.activityAt = viewTime;
    const bool acting =
        !player.flags.onTurret && ((b & 0x1) || ((b & 0x30) && !player.state.mantling));
    if (acting) t.ammoShownAt = t.weaponAt = viewTime;
    // ORing in last frame's word stamps both the press and the release of a stance toggle.
    if ((b | wf.hudButtons) & kStanceBits) t.stanceShownAt = viewTime;
    if (b & kGrenadeBits) t.ammoShownAt = viewTime;
    // Any activity, a button change outside 0x800, a turned view or a non-zero move sum restamps
    // activityAt.
    const bool unchanged = !acting && ((b ^ wf.hudButtons) & ~kQuietButtons) == 0 &&
                           ((b ^ wf.hudButtons) & kStanceBits) == 0 && app.input.view.pitch == wf.hudPitch &&
                           app.input.view.yaw == wf.hudYaw && player.move.forwardSum == 0 && player.move.rightSum == 0;
    if (!unchanged) t.activityAt = viewTime;
    wf.hudPitch = app.input.view.pitch;
    wf.hudYaw = app.input.view.yaw;
    wf.hudButtons = b;
}

// Step 12: TLM_STANCE_TRACE, at most every 250 ms.
void traceStance(ClientApp& app, WeaponFrame& wf, int64_t viewTime) {
    // With the last trace at 1000, frames before 1250 print nothing.
    if (!stanceTraceSwitch() || viewTime - wf.lastStanceTrace < 250) return;
    wf.lastStanceTrace = viewTime;
    const game::PlayerState& s = app.player.state;
    log::tracef("stance", "stancetrace t=%lld menu=%d buttons=0x%x stance=%d ads=%g breath=%d breathScale=%g net=%d\n",
                static_cast<long long>(viewTime), app.ui.stack && !app.ui.stack->stack.empty() ? 1 : 0,
                app.player.buttons, static_cast<int>(s.stance), static_cast<double>(wf.weapon.adsFraction),
                s.holdingBreath ? 1 : 0, static_cast<double>(s.breathScale), app.connection.client ? 1 : 0);
}

// Step 14: pickups may bring a weapon up.
void takePickups(ClientApp& app, WeaponFrame& wf, int64_t viewTime) {
    game::World& world = *app.world.world;
    hud::HudTimers& t = app.hud.timers;
    for (const game::PickupEvent& pickup : world.weapons.pickupEvents) {
        // Action 1 brings the picked-up weapon up and stamps its name and ammo, action 2 only
        // stamps the ammo, and any other action does nothing.
        const int32_t action =
            game::pickupHudAction(pickup.isItem, pickup.isOffhand, !wf.desiredWeapon.empty(), !wf.offhandName.empty());
        if (action == 1) {
            wf.desiredWeapon = pickup.weapon;
            t.ammoShownAt = t.weaponNameShownAt = t.weaponAt = viewTime;
        } else if (action == 2) {
            t.ammoShownAt = viewTime;
        }
    }
    // Cleared after the loop, so each pickup is handled on one frame only.
    world.weapons.pickupEvents.clear();
}

// Step 17: what the weapon reported.
void takeWeaponEvents(ClientApp& app, WeaponFrame& wf, int64_t viewTime) {
    game::World& world = *app.world.world;
    ClientPlayer& player = app.player;
    const bool listen = hostsListenServer(app);
    const game::Vec3 eye = player.eye;
    const game::Vec3 angles{app.input.view.pitch, app.input.view.yaw, 0.0f};
    std::vector<game::PlayerWeapon::Event> events;
    // The swap leaves the weapon's list empty, so events raised while these are handled wait for
    // the next frame.
    events.swap(wf.weapon.events);
    for (const game::PlayerWeapon::Event& e : events) {
        switch (e.kind) {
        case game::PlayerWeapon::kMeleeSwing:
            if (listen) game::mpPushLocalClientEvent(world, 163, e.weapon);
            break;
        case game::PlayerWeapon::kMeleeBlow:
            game::playerMelee(world, eye, angles);
            if (listen) game::mpPushLocalClientEvent(world, 164, e.weapon);
            break;
        case game::PlayerWeapon::kGrenadeThrow:
            game::playerThrowGrenade(world, e.weapon, eye, angles, player.state.velocity,
                                     static_cast<int32_t>(wf.weapon.fuseLeft * 1000.0f));
            wf.weapon.fuseLeft = 0.0f;
            if (listen) game::mpPushLocalClientEvent(world, 166, e.weapon);
            break;
        case game::PlayerWeapon::kGrenadeInHand:
            if (world.player) game::playerGrenadeInHand(world, eye, e.weapon);
            break;
        case game::PlayerWeapon::kNoGrenade: {
            app.hud.timers.ammoShownAt = viewTime;
            const int32_t code = noGrenadeNotice(e.weapon);
            // Only a different code restamps, so a repeated notice keeps its first time.
            if (player.notice.code != code) player.notice = {code, viewTime};
            break;
        }
        case game::PlayerWeapon::kLeaveSights:
            app.input.keys.adsToggle = false;
            // An event without a weapon name also drops the movement state's ADS.
            if (e.weapon.empty()) player.state.adsActive = false;
            break;
        case game::PlayerWeapon::kEmptyTrigger:
            if (player.notice.code != 1) player.notice = {1, viewTime};
            break;
        case game::PlayerWeapon::kOutOfAmmo:
            if (world.player) {
                const std::string next = game::outOfAmmoSwitch(world, world.inventory(*world.player), e.weapon);
                if (!next.empty()) wf.desiredWeapon = next;
            }
            break;
        case game::PlayerWeapon::kRaised:
            // A raise with the flag keeps at least 128 of the current spread; without it the
            // spread resets to 255.
            player.state.aimSpread = e.flag ? std::max(player.state.aimSpread, 128.0f) : 255.0f;
            break;
        case game::PlayerWeapon::kEjectBrass:
            wf.eject = true;
            break;
        case game::PlayerWeapon::kStateCode:
            if (listen) game::mpPushLocalClientEvent(world, e.code, e.weapon);
            break;
        default:
            // The binocular kinds index kBinocNotify by their offset from kBinocularsUp.
            if (e.kind >= game::PlayerWeapon::kBinocularsUp && e.kind <= game::PlayerWeapon::kBinocularsLowering)
                game::notifyPlayer(world, kBinocNotify[e.kind - game::PlayerWeapon::kBinocularsUp]);
            break;
        }
    }
}

// Steps 18 to 22: shell shock, channel volumes, the loop and the hold-breath sounds.
void shockAndBreath(ClientApp& app, WeaponFrame& wf, float scaledDt, int64_t viewTime) {
    game::World& world = *app.world.world;
    audio::Mixer* mixer = app.sound.mixer.get();
    ClientVoices& voices = app.world.voices;
    const auto record = game::shellShockRecord(world);
    const game::ShellShockState shock = game::shellShock(world);
    // The ratio is taken from the milliseconds left: with start 1000, duration 3000 and view time
    // 2500, it receives 1500.
    wf.shockRatio = record ? game::shellShockRatio(shock.start + shock.duration - viewTime, record->viewKickFadeTime) : 0.0f;
    auto stopVoice = [mixer](int32_t& voice) {
        if (voice != 0 && mixer) mixer->stop(voice);
        voice = 0;
    };
    // A vanished record or a new shock start stops the old loop, so the block further down starts
    // a fresh one.
    if (!record || shock.start != voices.shockStart) stopVoice(voices.shockLoop);
    voices.shockStart = record ? shock.start : -1;
    const int64_t endOffset = record ? game::shockEndSoundMs(*record, shock.duration) : 0;
    // Results 1 and 2 pick the two end sounds; any other result plays nothing.
    const int endSound = wf.shockEnd.update(record && record->sound, viewTime, shock.start, endOffset);
    if (mixer && endSound == 1) mixer->play("shellshock_end");
    if (mixer && endSound == 2) mixer->play("shellshock_end_abort");
    const float fraction =
        record && record->sound ? game::shockSoundFraction(*record, viewTime - shock.start, shock.duration) : 0.0f;

    VolumeSource level, breath, shocked;
    if (wf.levelVolumes.active) {
        // The floor of 1 keeps a zero fade from dividing by zero. With a 500 ms fade and 250 ms
        // elapsed, t is 0.5.
        const float fade = static_cast<float>(std::max(wf.levelVolumes.fadeMs, 1));
        const float t = std::clamp(static_cast<float>(viewTime - wf.levelVolumes.start) / fade, 0.0f, 1.0f);
        level = {true, shockVolumes(wf.levelVolumes.record, t)};
    }
    if (wf.breath.holdBlend != 0.0f && app.window.holdBreath)
        breath = {true, shockVolumes(*app.window.holdBreath, wf.breath.holdBlend)};
    if (fraction > 0.0f) shocked = {true, shockVolumes(*record, fraction)};
    // Only one source applies: shock over hold breath over level, otherwise all ones.
    wf.channelVolumes = chooseChannelVolumes(shocked, breath, level);
    if (mixer) {
        std::array<float, audio::kChannelCount> volumes{};
        volumes.fill(1.0f);
        // Mixer channels beyond the chosen volumes stay at 1.
        std::copy_n(wf.channelVolumes.begin(), std::min(volumes.size(), wf.channelVolumes.size()), volumes.begin());
        mixer->setChannelVolumes(volumes);
    }

    if (record && record->sound && mixer) {
        const float blend = game::shockLoopBlend(*record, viewTime - shock.start, shock.duration);
        // A non-negative blend starts the loop once and then updates it; a negative blend stops
        // it.
        if (blend >= 0.0f && voices.shockLoop == 0)
            voices.shockLoop = mixer->playBlend("shellshock_loop", "shellshock_loop_silent", blend, app.player.eye, -1);
        else if (blend < 0.0f)
            stopVoice(voices.shockLoop);
        else
            mixer->setBlend(voices.shockLoop, blend, app.player.eye);
    }

    const game::PlayerWeapon& w = wf.weapon;
    const bool noWeapon = w.weaponName.empty() && !w.binocularsActive;
    const bool vehicleOutsideBinoculars = app.player.flags.inVehicle && !game::isBinocularState(w.state);
    // The early return also skips the breath update, so no breath or heartbeat sound runs on a
    // turret, without a weapon or in a vehicle outside binoculars.
    if (app.player.flags.onTurret || noWeapon || vehicleOutsideBinoculars) {
        stopVoice(voices.heartbeat);
        return;
    }
    // The 0.1 s cap bounds this at 100.
    const int32_t frameMs = static_cast<int32_t>(std::min(scaledDt, kMaxStepSeconds) * 1000.0f);
    const bool beating = wf.breath.update(app.player.state.holdingBreath, frameMs, {2.0f, 1.0f, 4.5f},
                                          [&app](std::string_view alias) { return playBreathSound(app, std::string(alias)); });
    if (!beating) stopVoice(voices.heartbeat);
}

// Steps 23 to 29: weapon motion, gun bob, recoil, field of view, weapon sounds, listener.
void viewEffects(ClientApp& app, WeaponFrame& wf, float scaledDt) {
    const game::PlayerWeapon& w = wf.weapon;
    const game::PlayerState& s = app.player.state;
    const ViewAngles& view = app.input.view;
    const game::WeaponKeyLookup keys = [&w](std::string_view key) { return w.number(key); };
    const int32_t frameMs = static_cast<int32_t>(std::min(scaledDt, kMaxStepSeconds) * 1000.0f);
    // The horizontal speed only; vertical velocity does not drive motion or bob.
    const float speed = std::hypot(s.velocity[0], s.velocity[1]);
    const int32_t viewHeight = static_cast<int32_t>(s.currentViewHeight);
    const bool overlay = hasOverlay(w);
    // Stance as 2 prone, 1 crouching and 0 otherwise, for the sway.
    const int stance = s.stance == game::Stance::Prone ? 2 : s.stance == game::Stance::Crouching ? 1 : 0;
    wf.motion.update(keys, frameMs, speed, 190.0f, s.currentViewHeight, w.adsFraction, s.leanFraction);
    wf.motion.sway(keys, frameMs, view.pitch, view.yaw, w.adsFraction, stance, overlay, wf.shockRatio);
    const float bobFactor = w.number("adsBobFactor");
    // The view's bob takes the ADS overlay into account.
    wf.gunBob = game::gunBob(s.bobCycle, speed, viewHeight, w.adsFraction, bobFactor, overlay);
    wf.previousGunBob = wf.plainGunBob;
    // The plain bob ignores the overlay, and the previous frame's plain bob is kept beside it.
    wf.plainGunBob = game::gunBob(s.bobCycle, speed, viewHeight, w.adsFraction, bobFactor, false);
    if (bobTraceSwitch())
        log::tracef("bob", "bob cycle %d xy %g vht %d ground %d gunBob %g,%g,%g move %g,%g anim %s dt %g\n", s.bobCycle,
                    static_cast<double>(speed), viewHeight, s.onGround ? 1 : 0, static_cast<double>(wf.gunBob.pitch),
                    static_cast<double>(wf.gunBob.yaw), static_cast<double>(wf.gunBob.roll),
                    static_cast<double>(wf.motion.posOut[0]), static_cast<double>(wf.motion.posOut[1]), w.anim.c_str(),
                    static_cast<double>(scaledDt));
    wf.recoil.update(keys, frameMs, true, w.adsFraction);
    // Without a positive adsZoomFov, ADS zooms to the same 80 as the hip view.
    const float zoom = w.number("adsZoomFov") > 0.0f ? w.number("adsZoomFov") : 80.0f;
    const bool zoomingIn = w.adsButton;
    const float fov = game::adsFov(80.0f, zoom, w.number("adsZoomInFrac"), w.number("adsZoomOutFrac"), w.adsFraction,
                                   zoomingIn);
    wf.fieldOfView = game::playerViewFov(fov, app.player.flags.onTurret);

    audio::Mixer* mixer = app.sound.mixer.get();
    if (mixer)
        for (const std::string& sound : wf.weapon.sounds) mixer->play(sound);
    wf.weapon.sounds.clear();
    if (mixer) {
        const float yaw = view.yaw * game::kDegToRad;
        // The right vector is the yaw direction turned a quarter to the right: at yaw 0 forward is
        // (1, 0, 0) and right is (0, -1, 0).
        mixer->setListener(app.player.eye, viewForward(view.pitch, view.yaw), {std::sin(yaw), -std::cos(yaw), 0.0f});
    }
}

}  // namespace

void equipHeldWeapon(ClientApp& app, WeaponFrame& wf) {
    // A reference, so equipping may rewrite the prediction's weapon name or the desired weapon.
    std::string& wanted = app.connection.client ? app.player.prediction.weaponName : wf.desiredWeapon;
    render::equipViewWeapon(*app.world.world,
                            {wf.weapon, wf.input, [&app](game::PlayerWeapon& w) { installWeaponHooks(app, w); },
                             app.connection.client.get(), app.player.prediction.selection, wf.heldWeapon, wanted});
}

void fireShots(ClientApp& app, int32_t shots, float startSpread) {
    WeaponFrame& wf = app.weaponFrame;
    game::World& world = *app.world.world;
    game::PlayerWeapon& w = wf.weapon;
    game::PlayerState& s = app.player.state;
    const ViewAngles& view = app.input.view;
    // The gun's own aim and offset apply only outside vehicles; otherwise bullets leave along the
    // view with no offset.
    const bool aimed = wf.gunAim.valid && !app.player.flags.inVehicle;
    const float pitch = aimed ? wf.gunAim.pitch : view.pitch;
    const float yaw = aimed ? wf.gunAim.yaw : view.yaw;
    const game::Vec3 offset = aimed ? wf.gunAim.offset : game::Vec3{};
    const game::WeaponKeyLookup keys = [&w](std::string_view key) { return w.number(key); };
    game::HipSpread fireAdd;
    fireAdd.fireAdd = w.number("hipSpreadFireAdd");
    // Spread and kicks are all added before any bullet is traced, so every bullet of the frame
    // sees the same state.
    for (int k = 0; k < shots; ++k) game::addFireSpread(s, fireAdd, w.adsFraction);
    for (int k = 0; k < shots; ++k) wf.recoil.fire(keys, w.adsFraction, w.reducedKickMs > 0);
    wf.fired = true;
    // Any weapon that is not bolt action ejects a shell on the frame it fires.
    if (w.number("boltAction") == 0.0f) wf.eject = true;
    const std::string current = w.weaponName;
    const auto& def = game::weapon(world, current);
    for (int k = 0; k < shots; ++k) {
        float spread = 0.0f;
        // Without a weapon definition the spread stays 0.
        if (def) {
            game::HipSpread hip;
            hip.standMin = game::PlayerWeapon::defNumber(*def, "hipspreadstandmin");
            hip.duckedMin = game::PlayerWeapon::defNumber(*def, "hipspreadduckedmin");
            hip.proneMin = game::PlayerWeapon::defNumber(*def, "hipspreadpronemin");
            hip.max = game::PlayerWeapon::defNumber(*def, "hipspreadmax");
            hip.duckedMax = game::PlayerWeapon::defNumber(*def, "hipspreadduckedmax");
            hip.proneMax = game::PlayerWeapon::defNumber(*def, "hipspreadpronemax");
            spread = game::fireSpreadDegrees(hip, s.currentViewHeight, startSpread, w.adsFraction,
                                             game::PlayerWeapon::defNumber(*def, "adsspread"));
        }
        // Only the final bullet of the frame can carry the last-round flag, and only when the clip
        // has run dry.
        const bool lastRound = k == shots - 1 && w.clip == 0;
        const game::Vec3 push = game::playerFire(world, app.player.eye, viewForward(pitch, yaw), lastRound, spread, offset);
        // Each bullet's returned push is taken off the player's velocity.
        for (int c = 0; c < 3; ++c) s.velocity[c] -= push[c];
    }
    std::printf("%s %d/%d  hits %d kills %d\n", current.c_str(), w.clip, w.stock, world.combat.bulletHits,
                world.combat.actorKills);
}

ChannelVolumes shockVolumes(const game::ShockRecord& record, float fraction) {
    ChannelVolumes out{};
    for (int c = 0; c < game::kShockChannels; ++c)
        out[static_cast<size_t>(c)] = game::shockChannelVolume(record, c, fraction);
    return out;
}

ChannelVolumes chooseChannelVolumes(const VolumeSource& shock, const VolumeSource& breath, const VolumeSource& level) {
    if (shock.active) return shock.volumes;
    if (breath.active) return breath.volumes;
    if (level.active) return level.volumes;
    ChannelVolumes ones{};
    ones.fill(1.0f);
    return ones;
}

int32_t noGrenadeNotice(const std::string& name) { return name == "Frag Grenade" ? 2 : 3; }

void runWeaponFrame(ClientApp& app, float scaledDt) {
    runClientCommands(app);
    game::World* world = app.world.world.get();
    if (!world) return;
    WeaponFrame& wf = app.weaponFrame;
    if (!wf.hooksInstalled) {
        installWeaponHooks(app, wf.weapon);
        wf.hooksInstalled = true;
    }
    const int64_t viewTime = passViewTime(app);
    // Reset every frame; the shots and weapon events set them again before raiseViewFlash.
    wf.fired = wf.eject = false;
    // Grenade cooking is on unless tlm_grenadeCook is set to 0.
    wf.weapon.cookFragGrenades = world->cvarFloat("tlm_grenadeCook", 1.0f) != 0.0f;
    cycleWeapon(app, wf);
    fillWeaponInput(app, wf);
    equipHeldWeapon(app, wf);
    takeDesiredWeapon(app, wf, viewTime);
    wf.shots = stepWeapon(app, wf, scaledDt);
    if (hostsListenServer(app)) game::mpSetLocalViewState(*world, game::mpViewStateOf(wf.weapon, app.player.state));
    // Breath reacts only on frames that fired.
    if (wf.shots > 0)
        game::breathOnFire(app.player.state, singlePlayerMoveParams(app.player).breath, wf.weapon.adsFraction,
                           app.player.input.breathAllowed);
    if (wf.weapon.weaponName != wf.aimBlendWeapon) {
        wf.aimBlendWeapon = wf.weapon.weaponName;
        // A weapon change restarts the aim blend from its defaults.
        wf.aimBlend = {};
    }
    wf.aimBlend.update(wf.weapon.viewAiming(), std::min(scaledDt, kMaxStepSeconds));
    // The script's "$weapon" is mirrored only while both a held and a desired weapon exist.
    if (world->player && world->player->object && !wf.weapon.weaponName.empty() && !wf.desiredWeapon.empty()) {
        const script::Value* held = world->player->object->find("$weapon");
        if (!held || !held->is<std::string>() || held->asString() != wf.weapon.weaponName) {
            world->player->object->set("$weapon", script::Value(wf.weapon.weaponName));
            wf.heldWeapon = wf.weapon.weaponName;  // our own write is no script's change
        }
    }
    stampActivity(app, wf, viewTime);
    traceStance(app, wf, viewTime);
    // With TLM_SHOT_OBJECTIVES set, the scores key leaves the objectives display alone.
    if (!shotObjectivesSwitch() && app.input.keys.scoresHeld != wf.scoresHeld) {
        wf.scoresHeld = app.input.keys.scoresHeld;
        app.hud.objectivesShown = wf.scoresHeld;
        app.hud.objectivesChangedAt = viewTime;
    }
    takePickups(app, wf, viewTime);
    const int32_t state = static_cast<int32_t>(wf.weapon.state);
    // Pushed only on the frame the weapon enters OffhandHold, naming the offhand when it is
    // active.
    if (hostsListenServer(app) && state == static_cast<int32_t>(State::OffhandHold) && wf.lastWeaponState != state)
        game::mpPushLocalClientEvent(*world, 165, wf.weapon.offhandActive ? wf.weapon.offhandName : wf.weapon.weaponName);
    wf.lastWeaponState = state;
    // Read after takePickups, so pickups compare against last frame's offhand.
    wf.offhandName = world->player ? world->inventory(*world->player).offhand : std::string();
    takeWeaponEvents(app, wf, viewTime);
    shockAndBreath(app, wf, scaledDt, viewTime);
    viewEffects(app, wf, scaledDt);
    // Shots go last, after the view effects, using this frame's gun aim and spread.
    if (wf.shots > 0) fireShots(app, wf.shots, app.player.startSpread);
    raiseViewFlash(wf);
    // Stored last, so the next frame's reload edge compares against this frame's buttons.
    wf.previousButtons = app.player.buttons;
}

}  // namespace tlm::client
