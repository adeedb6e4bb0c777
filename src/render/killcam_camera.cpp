/*
 * Places the camera for a multiplayer killcam and keeps a KillcamRig stepping across frames. Each
 * call to killcamCamera prefers the world's own killcam view over the network's and logs the
 * changes. It resets the rig's motion state when a killcam starts or the weapon changes. It then
 * steps aim blend, sway, bob and recoil by the elapsed milliseconds before setting the camera's
 * origin, angles and field of view. The scope alpha functions read rig.view, which the last active
 * killcamCamera call stored. Weapon values come from the world as strings and are parsed with
 * atof.
 */
#include "render/killcam_camera.hpp"

#include "game/mp/mp_state.hpp"
#include "game/weapons/player_weapon.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "log/events.hpp"
#include "log/trace.hpp"
#include "render/draw_list_pass.hpp"
#include "render/view_weapon.hpp"
#include "util/ascii.hpp"
#include "util/clock.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tlm::render {

using tlm::game::MpKillcamView;
using tlm::game::Vec3;

namespace {

// Recoil kicks turned out in one pass at most; a larger jump of the shot count is not replayed shot by shot.
constexpr int64_t kMaxKicksPerPass = 64;

bool overlayNamed(const std::string& shader, const std::string& reticle) {
    return !shader.empty() || (!reticle.empty() && reticle != "none");
}

bool hasReticle(const std::string& reticle) { return !reticle.empty() && reticle != "none"; }

// Weapon states in which the sights do not blend in: reload, reload start and the offhand states.
bool blocksAimBlend(int32_t state) { return state == 5 || state == 7 || (state >= 12 && state <= 16); }

// The seen fields advance only while events are enabled, so the comparisons use the state from the
// last logged pass.
void logEvents(KillcamRig::Seen& seen, const MpKillcamView& view) {
    if (!tlm::log::eventsEnabled())
        return;
    const std::string weapon = util::escapeControlBytes(view.weapon);
    if (view.active != seen.active) {
        seen.active = view.active;
        if (view.active)
            tlm::log::Event("life") << "killcam start, following client " << view.client << ", weapon " << weapon;
        else
            tlm::log::event("life", "killcam end");
    } else if (view.active) {
        if (view.weapon != seen.weapon)
            tlm::log::Event("killcam") << "weapon " << util::escapeControlBytes(seen.weapon) << " -> " << weapon;
        // The shot count is subtracted in 64 bits.
        if (view.fireCount != seen.fireCount)
            tlm::log::Event("killcam") << "fire, " << int64_t(view.fireCount) - seen.fireCount << " shot(s), frame "
                                       << view.frameNumber << ", clip " << view.clip;
    }
    seen.fireCount = view.fireCount;
    seen.weapon = view.weapon;
}

void trace(const tlm::game::World& world, float lerp, const MpKillcamView& view) {
    const tlm::game::MpViewState& s = view.viewState;
    tlm::log::tracef("killcam",
                     "kctrace view t=%lld lerp=%.2f frame=%lld ft=%lld killer=%d eye=%.1f,%.1f,%.1f ang=%.1f,%.1f "
                     "fire=%d fireAge=%d clip=%d ads=%.2f state=%d anim=%s/%d\n",
                     static_cast<long long>(world.levelTime), double(lerp), static_cast<long long>(view.frameNumber),
                     static_cast<long long>(view.frameTime), view.number, double(view.eye[0]), double(view.eye[1]),
                     double(view.eye[2]), double(view.angles[0]), double(view.angles[1]), view.fireCount, view.fireAge,
                     view.clip, double(s.adsFraction), s.weaponState, util::escapeControlBytes(s.animKey).c_str(),
                     s.animTime);
}

// Milliseconds since the previous active pass, 0 to 100; 16 for the first.
int32_t frameMs(KillcamRig& rig) {
    const auto now = static_cast<int64_t>(util::ticksMs());
    // The first pass of a run, or a pass with no previous tick, takes 16 ms. Larger gaps are
    // clamped, so a 250 ms stall counts as 100.
    const int32_t dt = rig.active && rig.lastTicks >= 0 ? int32_t(std::clamp<int64_t>(now - rig.lastTicks, 0, 100)) : 16;
    rig.lastTicks = now;
    return dt;
}

// The pass's recoil: one kick per new shot, one flash request for them all.
void fireKicks(KillcamRig& rig, tlm::game::World* world, const MpKillcamView& view,
               const tlm::game::WeaponKeyLookup& keys) {
    const float ads = view.viewState.adsFraction;
    // killcamCamera sets lastFire to the count when a run starts, so that pass kicks nothing. A
    // jump of 200 shots kicks 64 times, and the flash is requested once whatever the count.
    if (rig.lastFire >= 0 && view.fireCount > rig.lastFire) {
        const int64_t shots = std::min<int64_t>(int64_t(view.fireCount) - rig.lastFire, kMaxKicksPerPass);
        for (int64_t k = 0; k < shots; ++k) rig.recoil.fire(keys, ads, false);
        rig.flash->pendingFlash = true;
        // A missing or non-numeric boltAction reads as 0, so the shell is ejected.
        if (std::atof(weaponValue(world, killcamViewWeapon(view), "boltAction").c_str()) == 0.0)
            rig.flash->pendingEject = true;
    }
    rig.lastFire = view.fireCount;
}

void placeCamera(Camera& camera, const KillcamRig& rig, const MpKillcamView& view, const tlm::game::ViewBob& bob,
                 bool reticle) {
    const float p = view.angles[0] * tlm::game::kDegToRad, y = view.angles[1] * tlm::game::kDegToRad;
    // The right vector lies in the horizontal plane, from pitch and yaw. The bob lifts the eye by
    // bob.up and shifts it along this vector by bob.right.
    const Vec3 right = tlm::game::normalizedOrSelf({std::cos(p) * std::sin(y), -std::cos(p) * std::cos(y), 0.0f});
    camera.origin = tlm::game::add(tlm::game::add(view.eye, Vec3{0.0f, 0.0f, bob.up}), tlm::game::scale(right, bob.right));
    camera.yaw = view.angles[1] + rig.recoil.viewKick[1];
    camera.pitch = view.angles[0] + rig.recoil.viewKick[0];
    camera.roll = 0.0f;
    const float ads = view.viewState.adsFraction;
    if (ads != 0.0f) {
        // gunBobPlainPrev holds the plain gun bob from the pass before this one, because
        // killcamCamera saves it before recomputing.
        const tlm::game::GunBob scoped = tlm::game::scopedViewBob(rig.gunBobPlainPrev, ads, reticle);
        camera.pitch += scoped.pitch;
        camera.yaw += scoped.yaw;
        camera.roll += scoped.roll;
    }
    camera.pitch += bob.pitch;
    camera.yaw += bob.yaw;
}

float scopeAlpha(bool named, float ads, bool adsIn, float zoomIn, float zoomOut) {
    // The alpha is 0 without an overlay. Aiming in uses the zoom-in fraction, and aiming out uses
    // the zoom-out fraction.
    return named ? tlm::game::scopeOverlayAlpha(true, ads, adsIn ? zoomIn : zoomOut) : 0.0f;
}

}  // namespace

KillcamRig::KillcamRig() : flash(std::make_shared<ViewFlash>()) {}

std::string weaponValue(tlm::game::World* world, std::string_view weapon, std::string_view key) {
    return world ? tlm::game::weaponField(*world, weapon, key) : std::string();
}

std::string killcamViewWeapon(const MpKillcamView& view) {
    return view.viewState.viewWeapon.empty() ? view.weapon : view.viewState.viewWeapon;
}

float killcamWeaponNumber(tlm::game::World* world, const MpKillcamView& view, std::string_view key) {
    return float(std::atof(weaponValue(world, killcamViewWeapon(view), key).c_str()));
}

std::optional<MpKillcamView> killcamCamera(Camera& camera, float lerp, tlm::game::World* world, KillcamRig& rig,
                                           const MpKillcamView& networkView) {
    // Marking the rig inactive makes the next shown killcam reset its state.
    if (!world || !world->mpState) {
        rig.active = false;
        return std::nullopt;
    }
    MpKillcamView local = tlm::game::mpKillcamView(*world, lerp);
    const MpKillcamView& view = local.active ? local : networkView;
    logEvents(rig.seen, view);
    // The flash tag is cleared so no muzzle flash stays attached after the killcam ends.
    if (!view.active) {
        rig.active = false;
        rig.flash->hasFlashTag = false;
        return std::nullopt;
    }

    // frameMs runs before rig.active is set below, so the first pass of a run uses 16 ms.
    const int32_t dt = frameMs(rig);
    const std::string viewWeapon = killcamViewWeapon(view);
    const auto text = [&](const char* key) { return weaponValue(world, viewWeapon, key); };
    const auto number = [&](const char* key) { return float(std::atof(text(key).c_str())); };
    const tlm::game::WeaponKeyLookup keys = [&](std::string_view key) { return killcamWeaponNumber(world, view, key); };
    const bool reticle = hasReticle(text("adsOverlayReticle"));

    // lastFire is reset only when a run starts. A weapon change during a run still compares
    // against the previous shot count.
    if (!rig.active || view.weapon != rig.weapon || viewWeapon != rig.viewWeapon) {
        rig.motion = {};
        rig.recoil = {};
        rig.aimBlend = {};
        rig.weapon = view.weapon;
        rig.viewWeapon = viewWeapon;
        if (!rig.active)
            rig.lastFire = view.fireCount;
        rig.anim.clear();
    }
    const tlm::game::MpViewState& s = view.viewState;
    if (rig.anim != s.animKey)
        rig.anim = s.animKey;
    rig.animTimeMs = s.animTime;
    rig.animTime = float(s.animTime);

    // The sights blend in only while aiming and outside the blocking states, and dt is passed in
    // seconds.
    rig.aimBlend.update(s.adsIn && !blocksAimBlend(s.weaponState), float(dt) / 1000.0f);
    const float speed = std::hypot(s.velocity[0], s.velocity[1]);
    // The stance comes from targetViewHeight: below 12 gives 2, 12 to 40 gives 1, and higher gives
    // 0. For example, 40 gives 1 and 60 gives 0.
    const int stance = s.targetViewHeight < 12 ? 2 : s.targetViewHeight < 41 ? 1 : 0;
    const float ads = s.adsFraction;
    rig.motion.update(keys, dt, speed, 190.0f, s.viewHeight, ads, s.lean);
    rig.motion.sway(keys, dt, view.angles[0], view.angles[1], ads, stance, reticle, 0.0f);

    const float bobFactor = number("adsBobFactor");
    rig.gunBob = tlm::game::gunBob(s.bobCycle, speed, s.targetViewHeight, ads, bobFactor, reticle);
    // The previous plain bob is saved before recomputing, because placeCamera's scoped bob reads
    // it.
    rig.gunBobPlainPrev = rig.gunBobPlain;
    rig.gunBobPlain = tlm::game::gunBob(s.bobCycle, speed, s.targetViewHeight, ads, bobFactor, false);
    const tlm::game::ViewBob bob = tlm::game::viewBob(s.bobCycle, speed, s.targetViewHeight, ads, number("adsViewBobMult"));
    rig.viewBobAngles = {bob.pitch, bob.yaw};

    fireKicks(rig, world, view, keys);
    rig.recoil.update(keys, dt, !view.weapon.empty(), ads);

    // The stored view is what killcamScopeAlpha reads later.
    rig.view = view;
    rig.active = true;

    placeCamera(camera, rig, view, bob, reticle);
    // A zoom FOV of 0, missing or negative falls back to 80.
    const float zoom = number("adsZoomFov") > 0.0f ? number("adsZoomFov") : 80.0f;
    camera.fov = tlm::game::adsFov(80.0f, zoom, number("adsZoomInFrac"), number("adsZoomOutFrac"), ads, s.adsIn);
    if (killcamTraceSwitch())
        trace(*world, lerp, view);
    return view;
}

float killcamScopeAlpha(const KillcamRig& rig, tlm::game::World* world) {
    if (!rig.active)
        return 0.0f;
    const std::string weapon = killcamViewWeapon(rig.view);
    const auto number = [&](const char* key) { return float(std::atof(weaponValue(world, weapon, key).c_str())); };
    const tlm::game::MpViewState& s = rig.view.viewState;
    return scopeAlpha(overlayNamed(weaponValue(world, weapon, "adsOverlayShader"),
                                   weaponValue(world, weapon, "adsOverlayReticle")),
                      s.adsFraction, s.adsIn, number("adsZoomInFrac"), number("adsZoomOutFrac"));
}

float viewScopeAlpha(const KillcamRig& rig, tlm::game::World* world, const tlm::game::PlayerWeapon& weapon) {
    // While a killcam is applied, the replayed weapon's overlay wins over the local one.
    if (rig.active)
        return killcamScopeAlpha(rig, world);
    // Without a weapon name there is no overlay unless binoculars are up.
    if (weapon.weaponName.empty() && !weapon.binocularsActive)
        return 0.0f;
    return scopeAlpha(overlayNamed(weapon.field("adsOverlayShader"), weapon.field("adsOverlayReticle")),
                      weapon.adsFraction, weapon.adsButton, weapon.number("adsZoomInFrac"),
                      weapon.number("adsZoomOutFrac"));
}

}  // namespace tlm::render
