/*
 * Draws damage feedback each frame from view and world state. A full-screen red flash takes its
 * alpha from the view impulses. An arrow is drawn for each active damage slot, turned by its yaw
 * relative to the camera. Pointer-and-icon pairs mark grenades near the player, and a hit marker
 * fades at the screen centre. Arrows and grenade pointers are four-corner quads rotated about a
 * centre, while the flash and the hit marker are axis-aligned. Each function appends to frame.out
 * and returns early when its world, player or input is absent.
 */
#include "hud/hud_damage.hpp"

#include "game/combat/grenades.hpp"
#include "game/math.hpp"
#include "game/weapons/view_recoil.hpp"
#include "game/world/world.hpp"
#include "hud/hud_scope.hpp"
#include "hud/hud_text.hpp"
#include "log/trace.hpp"
#include "script/value.hpp"
#include "ui/menu_stack.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace tlm::hud {

namespace {

// The player's "health" field: a number above 0, or anything that is no number.
bool playerAlive(const game::World& world) {
    const script::Value* v = world.player && world.player->object ? world.player->object->find("health") : nullptr;
    // Only a numeric health of 0 or less means dead; a missing player, object or field, or a
    // non-number, counts as alive.
    return !v || !v->isNumber() || v->asFloat() > 0.0f;
}

// A quad drawn from its four corners.
render::Quad2D cornerQuad(const std::array<float, 4>& xs, const std::array<float, 4>& ys, const Rgba& color,
                          int32_t texture) {
    render::Quad2D q;
    q.hasCorners = true;
    q.cornerX = xs;
    q.cornerY = ys;
    // The bounds take corners 0 and 2 as an opposite pair, which for a rotated quad need not be
    // its extremes.
    q.left = xs[0];
    q.top = ys[0];
    q.right = xs[2];
    q.bottom = ys[2];
    q.color = color;
    q.texture = texture;
    return q;
}

// Degrees brought into 0..360 through a 16-bit angle; a value that is not finite gives 0.
float angleIn16Bits(double degrees) {
    // fmod keeps the sign, and the 16-bit mask wraps it: -90 gives -16384 units, masked to 49152,
    // which is 270 degrees. fmod of an infinity is NaN, so that case returns 0.
    const double turns = std::fmod(degrees, 360.0);
    if (!std::isfinite(turns)) return 0.0f;
    const auto units = static_cast<int64_t>(turns * 65536.0 / 360.0) & 0xFFFF;
    return static_cast<float>(static_cast<double>(units) * 360.0 / 65536.0);
}

}  // namespace

void drawDamageFlash(HudContext& ctx, HudFrame& frame) {
    if (!ctx.view.impulses) return;
    const float f = ctx.view.impulses->damageFlashAlpha(frame.viewTime);
    // The negated test rejects zero, negative and NaN alpha.
    if (!(f > 0.0f)) return;
    if (ctx.switches.damageTrace)
        log::tracef("damage", "damagetrace t=%lld flash=%.3f\n", static_cast<long long>(frame.viewTime),
                    static_cast<double>(f));
    render::Quad2D q;
    // The quad overhangs the frame by 10 pixels on every side.
    q.left = -10.0f;
    q.top = -10.0f;
    q.right = frame.width + 10.0f;
    q.bottom = frame.height + 10.0f;
    q.color = {51, 0, 0, unitByte(std::min(f, 1.0f))};
    frame.out.push_back(q);
}

void drawDamageArrows(HudContext& ctx, HudFrame& frame, const render::Camera& camera) {
    // Arrows are hidden whenever any scope overlay shows; cx includes xoff so arrows centre on the
    // virtual screen.
    if (!ctx.world || hudScopeAlpha(ctx) > 0.0f) return;
    const float cx = 320.0f * frame.s + frame.xoff;
    const float cy = 240.0f * frame.s;
    // The unrotated arrow spans x ±64 and lies 128 to 192 below the centre before it is turned by
    // theta.
    static constexpr std::array<float, 4> kA = {64.0f, -64.0f, -64.0f, 64.0f};
    static constexpr std::array<float, 4> kB = {192.0f, 192.0f, 128.0f, 128.0f};
    for (const DamageSlot& slot : ctx.view.damageSlots) {
        const int64_t d = frame.viewTime - slot.start;
        // A slot shows from 1 ms after its start until its duration ends.
        if (d < 1 || d >= slot.duration) continue;
        // remainder wraps the yaw difference into -180..180 before converting to radians.
        const double theta = std::remainder(static_cast<double>(camera.yaw) - slot.yaw, 360.0) * game::kDegToRad;
        const float sn = static_cast<float>(std::sin(theta));
        const float cs = static_cast<float>(std::cos(theta));
        std::array<float, 4> xs{};
        std::array<float, 4> ys{};
        for (size_t k = 0; k < 4; ++k) {
            xs[k] = cx + kA[k] * cs - kB[k] * sn;
            ys[k] = cy + kA[k] * sn + kB[k] * cs;
        }
        // Alpha holds at 1 for the first half of the slot, then falls linearly: duration 1000 and
        // d 750 give 0.5.
        double a = 2.0 - 2.0 * static_cast<double>(d) / slot.duration;
        if (a >= 1.0) a = 1.0;
        frame.out.push_back(cornerQuad(xs, ys, {255, 255, 255, unitByte(a)}, hudMaterial(ctx, "hit_direction")));
    }
}

void drawGrenadeIndicator(HudContext& ctx, HudFrame& frame, const render::Camera& camera) {
    if (!ctx.world || !ctx.world->player) return;
    // In a scope, grenades show only when cg_hudGrenadeIconInScope is non-zero.
    if (hudScopeAlpha(ctx) > 0.0f && settingNumber(ctx, "cg_hudGrenadeIconInScope", 0.0f) == 0.0f) return;
    if (!playerAlive(*ctx.world)) return;
    const std::vector<game::HudGrenade> grenades = game::hudGrenades(*ctx.world);
    if (grenades.empty()) return;
    // The pulse swings 1.7 times a second between 0.3 and 1.85, so values above 1 reach unitByte
    // for part of each cycle.
    const double pulse = 1.075 + 0.775 * std::sin(static_cast<double>(frame.viewTime) * 1.7 * 2.0 * std::numbers::pi / 1000.0);
    const Rgba color = {255, 255, 255, unitByte(pulse)};
    const float s = frame.s;
    const float viewHeight = ctx.view.viewHeight;
    const game::Vec3 eye = camera.origin;
    const float feetZ = eye[2] - viewHeight;
    const int32_t pointer = hudMaterial(ctx, "hud_grenadepointer");
    const int32_t icon = hudMaterial(ctx, "hud_grenadeicon");
    static constexpr std::array<float, 4> kL = {-12.0f, 13.0f, 13.0f, -12.0f};
    static constexpr std::array<float, 4> kM = {-27.0f, -27.0f, -15.0f, -15.0f};
    for (const game::HudGrenade& g : grenades) {
        const game::Vec3& v = g.motionDelta;
        // Grenades whose motionDelta has a squared length above 1 are skipped.
        if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 1.0f) continue;
        const game::Vec3& p = g.motionBase;
        const float dz = p[2] - feetZ;
        // Height window from 104 below the feet to 104 above eye height.
        if (dz < -104.0f || dz > viewHeight + 104.0f) continue;
        const float dx = p[0] - eye[0];
        const float dy = p[1] - eye[1];
        // 62500 is 250 squared, so only grenades within 250 units are shown.
        if (dx * dx + dy * dy + dz * dz > 62500.0f) continue;
        const double bearing = dx == 0.0f && dy == 0.0f ? 0.0 : std::atan2(dy, dx) * game::kRadToDeg;
        const float a = angleIn16Bits(bearing - camera.yaw) * game::kDegToRad;
        const float sa = std::sin(a);
        const float ca = std::cos(a);
        // The pointer sits 50 scaled units from the centre: relative bearing 0 puts it straight
        // above, and 90 degrees puts it to the left.
        const float px = frame.width / 2.0f - sa * 50.0f * s;
        const float py = frame.height / 2.0f - ca * 50.0f * s;
        std::array<float, 4> xs{};
        std::array<float, 4> ys{};
        for (size_t k = 0; k < 4; ++k) {
            // The corner offsets are rotated by the same angle about the pointer centre.
            xs[k] = px + kL[k] * s * ca + kM[k] * s * sa;
            ys[k] = py - kL[k] * s * sa + kM[k] * s * ca;
        }
        frame.out.push_back(cornerQuad(xs, ys, color, pointer));
        const float h = 12.5f * s;
        // The icon is an unrotated 25-unit square on the same centre.
        frame.out.push_back(cornerQuad({px - h, px + h, px + h, px - h}, {py - h, py - h, py + h, py + h}, color, icon));
    }
}

void drawHitMarker(HudContext& ctx, HudFrame& frame) {
    if (!ctx.world || !ctx.world->player) return;
    // Hidden while any menu is open or the game is paused.
    if ((ctx.menus && !ctx.menus->stack.empty()) || settingIs(ctx, "cl_paused", "1")) return;
    const float mode = settingNumber(ctx, "tlm_hitMarker", 0.0f);
    // A mode of 0 disables the marker; 1.5 or more also enables the red kill colour.
    if (mode == 0.0f || !playerAlive(*ctx.world)) return;
    const int64_t hit = ctx.world->combat.hitMarkerTime;
    const int64_t d = frame.viewTime - hit;
    // A negative hit time means no hit yet, and a negative d means the hit lies in the future.
    if (hit < 0 || d < 0) return;
    const double a = 1.0 - static_cast<double>(d) / 1000.0;
    // Visible for one second and fading linearly: d 250 gives an alpha of 0.75.
    if (static_cast<double>(d) / 1000.0 >= 1.0 || a <= 0.0) return;
    const bool kill = mode >= 1.5f && hit == ctx.world->combat.killMarkerTime;
    const Rgba color = {255, static_cast<uint8_t>(kill ? 0 : 255), static_cast<uint8_t>(kill ? 0 : 255),
                        static_cast<uint8_t>(clampToInt(std::min(a, 1.0) * 255.0 + 0.5, 0, 255))};
    // A 24 by 24 virtual square centred on (320, 240).
    render::Quad2D q = virtualQuad(frame, 308.0f, 228.0f, 332.0f, 252.0f, color);
    q.texture = hudMaterial(ctx, "damage_feedback");
    frame.out.push_back(q);
}

}  // namespace tlm::hud
