/*
 * Builds the crosshair quads for one HUD frame. crosshairInputs gathers the weapon, its state, the
 * sight fraction and the spread from an active killcam view or else from the local player.
 * drawCrosshair uses these inputs to decide whether to draw, where the centre sits and how large
 * it is. The side reticles open by the weapon definition's hip spread range, scaled by the current
 * spread and projected through the vertical field of view. drawVehicleReticle separately puts a
 * white centre reticle for turret weapons at (320, 240) of the virtual screen. Every quad is
 * appended to frame.out.
 */
#include "hud/hud_crosshair.hpp"

#include "game/math.hpp"
#include "game/move/player_move.hpp"
#include "game/turrets/player_turret.hpp"
#include "game/vehicles/vehicle_riders.hpp"
#include "game/weapons/player_weapon.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "hud/hud_scope.hpp"
#include "hud/hud_status.hpp"
#include "hud/hud_text.hpp"
#include "render/killcam_camera.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tlm::hud {

namespace {

// True only when cl_paused is "1" and the HUD switch is on; the turret reticle is held back only
// in this case.
bool pausedHud(const HudContext& ctx) { return settingIs(ctx, "cl_paused", "1") && hudSwitchOn(ctx); }

bool ridingVehicle(const HudContext& ctx) {
    // A vehicle counts only while the in-vehicle flag is set and the vehicle-HUD-off flag is
    // clear.
    const uint32_t flags = playerFlags(ctx);
    return (flags & kFlagInVehicle) && !(flags & kFlagVehicleHudOff);
}

// A z by z quad of the virtual screen from (x, y).
render::Quad2D reticleQuad(const HudFrame& frame, float x, float y, float z, const Rgba& color, int32_t texture,
                           uint32_t turns) {
    // The quad spans z both ways, so reticles are square; the turn count is stored for the
    // renderer, and drawSideReticles passes 0 to 3 so one side texture serves all four positions.
    render::Quad2D q = virtualQuad(frame, x, y, x + z, y + z, color);
    q.texture = texture;
    q.uvTurns = turns;
    return q;
}

Rgba targetColor(const HudContext& ctx, uint8_t alpha) {
    // With no world, no target flags apply and the colour is white; friendly is tested first, so a
    // value with both flags comes out green.
    const uint32_t flags = ctx.world ? ctx.world->weapons.crosshairFlags : 0;
    if (flags & game::kCrosshairFriendly) return {63, 255, 63, alpha};
    if (flags & game::kCrosshairEnemy) return {255, 63, 63, alpha};
    return {255, 255, 255, alpha};
}

bool hidesCrosshair(int32_t state) {
    using S = game::PlayerWeapon::State;
    // The state is compared as an integer because CrosshairInputs keeps it as a raw number, which
    // in a killcam comes straight from the replayed view.
    for (const S s : {S::Raise, S::Drop, S::Reload, S::Melee, S::MeleeRecovery})
        if (state == static_cast<int32_t>(s)) return true;
    return false;
}

game::HipSpread hipSpreadOf(const game::WeaponDef& def) {
    using game::PlayerWeapon;
    game::HipSpread h;
    // Reads the six hip spread numbers by name so hipSpreadRange can pick a min and max for the
    // view height.
    h.standMin = PlayerWeapon::defNumber(def, "hipspreadstandmin");
    h.duckedMin = PlayerWeapon::defNumber(def, "hipspreadduckedmin");
    h.proneMin = PlayerWeapon::defNumber(def, "hipspreadpronemin");
    h.max = PlayerWeapon::defNumber(def, "hipspreadmax");
    h.duckedMax = PlayerWeapon::defNumber(def, "hipspreadduckedmax");
    h.proneMax = PlayerWeapon::defNumber(def, "hipspreadpronemax");
    return h;
}

void drawSideReticles(HudContext& ctx, HudFrame& frame, const CrosshairInputs& in, const game::WeaponDef& def,
                      float verticalFov, float c, float k, const Rgba& color) {
    const std::string side = currentWeaponValue(ctx, "reticleSide");
    const float z = k * currentWeaponNumber(ctx, "reticleSideSize");
    const game::SpreadRange range = game::hipSpreadRange(hipSpreadOf(def), in.viewHeight);
    // Spread 0..255 interpolates between range.min and range.max: min 2, max 6, spread 127.5 and k
    // 1 give g = 4 degrees.
    const float g = k * (range.min + (range.max - range.min) * in.spread / 255.0f);
    // Projects the spread angle onto the virtual half-height of 240: with g 4 and a vertical fov
    // of 64.4, tan(4°)/tan(32.2°) is about 0.111, so o is about 26.6.
    float o = 240.0f * std::tan(g * game::kDegToRad) / std::tan(verticalFov / 2.0f * game::kDegToRad);
    // The offset is clamped to reticleMinOfs before the side position pulls it inward, so the
    // final offset can still end up below the minimum.
    o = std::max(o, currentWeaponNumber(ctx, "reticleMinOfs"));
    o -= currentWeaponNumber(ctx, "hipReticleSidePos") * z;
    // One eighth of the size shifts the top, bottom and left quads, but not the right one.
    const float e = z / 8.0f;
    const int32_t t = hudMaterial(ctx, side);
    // The quads are top, right, bottom and left, with turn counts 0 to 3 in that order.
    frame.out.push_back(reticleQuad(frame, 320.0f - z / 2.0f, c - z - o - e, z, color, t, 0));
    frame.out.push_back(reticleQuad(frame, 320.0f + o, c - z / 2.0f, z, color, t, 1));
    frame.out.push_back(reticleQuad(frame, 320.0f - z / 2.0f - e, c + o, z, color, t, 2));
    frame.out.push_back(reticleQuad(frame, 320.0f - z - o - e, c - z / 2.0f - e, z, color, t, 3));
}

}  // namespace

CrosshairInputs crosshairInputs(const HudContext& ctx) {
    CrosshairInputs in;
    // In a killcam, known also requires the weapon to exist in the world, and cooking and fuseMs
    // keep their defaults.
    if (ctx.view.killcam && ctx.view.killcam->active) {
        const game::MpViewState& v = ctx.view.killcam->view.viewState;
        in.weapon = render::killcamViewWeapon(ctx.view.killcam->view);
        in.known = ctx.world && game::weapon(*ctx.world, in.weapon) != nullptr;
        in.state = v.weaponState;
        in.ads = v.adsFraction;
        in.spread = v.spread;
        in.viewHeight = v.viewHeight;
        in.movingIn = v.adsIn;
        return in;
    }
    const game::PlayerWeapon* w = ctx.player.weapon;
    // With no weapon, the defaults leave known false, so drawCrosshair returns early.
    if (!w) return in;
    in.weapon = w->weaponName;
    in.known = !in.weapon.empty();
    in.state = static_cast<int32_t>(w->state);
    in.ads = w->adsFraction;
    in.spread = ctx.view.aimSpread;
    in.viewHeight = ctx.view.viewHeight;
    in.movingIn = w->adsButton;
    in.cooking = w->cooking();
    // Seconds become milliseconds, clamped to the int32 range before the cast so huge values
    // cannot overflow it.
    in.fuseMs = static_cast<int32_t>(clampToInt(w->fuseLeft * 1000.0f, INT32_MIN, INT32_MAX));
    return in;
}

void drawVehicleReticle(HudContext& ctx, HudFrame& frame) {
    if (!ctx.world) return;
    const bool onTurret = playerOnTurret(ctx);
    const bool vehicle = ridingVehicle(ctx);
    // Draws when riding a vehicle but not on a turret, or when on a turret while the HUD is not
    // paused.
    if (!((vehicle && !onTurret) || (onTurret && !pausedHud(ctx)))) return;
    const std::string name =
        onTurret ? game::playerTurretWeapon(*ctx.world) : game::playerVehicleTurretWeapon(*ctx.world);
    if (name.empty()) return;
    const auto& def = game::weapon(*ctx.world, name);
    if (!def) return;
    const std::string m = game::PlayerWeapon::defValue(*def, "reticlecenter");
    const float z = game::PlayerWeapon::defNumber(*def, "reticlecentersize");
    // Needs both a material and a positive size; the negated test also rejects a NaN size.
    if (m.empty() || !(z > 0.0f)) return;
    frame.out.push_back(
        reticleQuad(frame, 320.0f - z / 2.0f, 240.0f - z / 2.0f, z, {255, 255, 255, 255}, hudMaterial(ctx, m), 0));
}

void drawCrosshair(HudContext& ctx, HudFrame& frame, const render::Camera& camera) {
    const CrosshairInputs in = crosshairInputs(ctx);
    const float a = hudScopeAlpha(ctx);
    // Either spelling of the setting set to "0" hides the crosshair.
    if (settingIs(ctx, "cg_drawCrosshair", "0") || settingIs(ctx, "cg_drawcrosshair", "0")) return;
    if (pausedHud(ctx) || playerOnTurret(ctx) || ridingVehicle(ctx) || !in.known) return;
    // Returns when the scope overlay leaves less than 0.01 of opacity, when fully in the sights,
    // or in a hiding state.
    if (!(1.0f - a >= 0.01f) || in.ads == 1.0f || hidesCrosshair(in.state)) return;

    // Scales the tangent of half of camera.fov by 0.75 to get a vertical angle: a fov of 80 gives
    // 2·atan(0.75·0.839) ≈ 64.4 degrees.
    const float verticalFov = 2.0f * std::atan(0.75f * std::tan(camera.fov / 2.0f * game::kDegToRad)) * game::kRadToDeg;
    float c = 240.0f;
    float k = 1.0f;
    // Only the last r of the sight transition moves and shrinks the crosshair: r 0.4 and ads 0.8
    // give h 0.2, q 0.5 and k 0.75, with the centre lowered by half of adsAimPitch in screen
    // terms.
    if (in.ads != 0.0f) {
        const float r = currentWeaponNumber(ctx, in.movingIn ? "adsCrosshairInFrac" : "adsCrosshairOutFrac");
        const float h = in.ads + r - 1.0f;
        if (r != 0.0f && h > 0.0f) {
            const float q = h / r;
            c = 240.0f + q * (480.0f / verticalFov) * currentWeaponNumber(ctx, "adsAimPitch");
            k = 1.0f - q / 2.0f;
        }
    }
    // Alpha falls with scope opacity and with spread: no scope and spread 51 give 0.8, and full
    // spread gives 0.
    const Rgba color = targetColor(ctx, unitByte((1.0f - a) * (1.0f - in.spread / 255.0f)));

    const std::string centre = currentWeaponValue(ctx, "reticleCenter");
    if (!centre.empty()) {
        float z = currentWeaponNumber(ctx, "reticleCenterSize");
        // While cooking, the centre grows by 0.01 per millisecond of the fuse's fractional second:
        // fuseMs 2350 adds 3.5.
        if (in.cooking && in.fuseMs != 0) z += static_cast<float>(in.fuseMs % 1000) * 0.01f;
        z *= k;
        frame.out.push_back(reticleQuad(frame, 320.0f - z / 2.0f, c - z / 2.0f, z, color, hudMaterial(ctx, centre), 0));
    }
    // The definition is looked up again by name because the side reticles need its hip spread
    // fields.
    if (currentWeaponValue(ctx, "reticleSide").empty() || !ctx.world) return;
    const auto& def = game::weapon(*ctx.world, in.weapon);
    if (def) drawSideReticles(ctx, frame, in, *def, verticalFov, c, k, color);
}

}  // namespace tlm::hud
