/*
 * Reads the current weapon's fields for the HUD and draws the weapon's scope overlay. While a
 * killcam is active, values come from the killcam view's weapon, otherwise from the local player's
 * weapon. drawScopeOverlay puts its quads in frame.scope, not frame.out; closeHudFrame later
 * inserts them where the HUD elements begin.
 */
#include "hud/hud_scope.hpp"

#include "game/turrets/turret_state.hpp"
#include "game/weapons/player_weapon.hpp"
#include "game/weapons/view_motion.hpp"
#include "game/world/world.hpp"
#include "hud/hud_text.hpp"
#include "render/killcam_camera.hpp"

#include <algorithm>
#include <cstdlib>

namespace tlm::hud {

namespace {

bool killcamShown(const HudContext& ctx) { return ctx.view.killcam && ctx.view.killcam->active; }

render::Quad2D scopeQuad(float left, float top, float right, float bottom, std::array<float, 2> uv0,
                         std::array<float, 2> uv1, const Rgba& color, int32_t texture) {
    render::Quad2D q;
    q.left = left;
    q.top = top;
    q.right = right;
    q.bottom = bottom;
    q.uvTopLeft = uv0;
    q.uvBottomRight = uv1;
    q.color = color;
    q.texture = texture;
    return q;
}

}  // namespace

std::string localWeaponValue(const HudContext& ctx, std::string_view key) {
    // Gives an empty string when the player has no weapon.
    return ctx.player.weapon ? ctx.player.weapon->field(key) : std::string();
}

std::string currentWeaponValue(const HudContext& ctx, std::string_view key) {
    // An active killcam takes precedence over the local weapon.
    if (killcamShown(ctx))
        return render::weaponValue(ctx.world, render::killcamViewWeapon(ctx.view.killcam->view), key);
    return localWeaponValue(ctx, key);
}

float currentWeaponNumber(const HudContext& ctx, std::string_view key) {
    return game::weaponValueFloat(currentWeaponValue(ctx, key));
}

bool playerOnTurret(const HudContext& ctx) { return ctx.world && ctx.world->turrets.player.onTurret(); }

float hudScopeAlpha(const HudContext& ctx) {
    if (!ctx.world) return 0.0f;
    // Without a world or a weapon the alpha is 0. Outside the killcam, a default rig stands for no
    // killcam in the view computation.
    if (killcamShown(ctx)) return render::killcamScopeAlpha(*ctx.view.killcam, ctx.world);
    if (!ctx.player.weapon) return 0.0f;
    static const render::KillcamRig kNoKillcam;
    return render::viewScopeAlpha(kNoKillcam, ctx.world, *ctx.player.weapon);
}

void drawScopeOverlay(HudContext& ctx, HudFrame& frame) {
    const float a = game::scopeOverlayDrawAlpha(hudScopeAlpha(ctx), playerOnTurret(ctx));
    // Nothing is drawn for an alpha of zero or less, or NaN.
    if (!(a > 0.0f)) return;
    const std::string name = currentWeaponValue(ctx, "adsOverlayShader");
    if (name.empty()) return;
    const int32_t t = hudMaterial(ctx, name);
    const float w = currentWeaponNumber(ctx, "adsOverlayWidth");
    const float h = currentWeaponNumber(ctx, "adsOverlayHeight");
    const Rgba color = {255, 255, 255, unitByte(a)};
    const float s = frame.s;
    // The centre of the 640x480 virtual screen, shifted by xoff horizontally.
    const float cx = 320.0f * s + frame.xoff;
    const float cy = 240.0f * s;
    std::vector<render::Quad2D>& out = frame.scope;
    const size_t first = out.size();
    // An overlay wider than 320 or taller than 240 is one centred image of w x h. Otherwise four
    // mirrored quadrants cover 2w x 2h; for example, 256x192 gives 512x384.
    if (w > 320.0f || h > 240.0f) {
        const float left = cx - w / 2.0f * s;
        const float top = cy - h / 2.0f * s;
        out.push_back(scopeQuad(left, top, left + w * s, top + h * s, {0, 0}, {1, 1}, color, t));
    } else {
        // The image is the upper-left quarter; the others mirror it.
        out.push_back(scopeQuad(cx - w * s, cy - h * s, cx, cy, {0, 0}, {1, 1}, color, t));
        out.push_back(scopeQuad(cx, cy - h * s, cx + w * s, cy, {1, 0}, {0, 1}, color, t));
        out.push_back(scopeQuad(cx - w * s, cy, cx, cy + h * s, {0, 1}, {1, 0}, color, t));
        out.push_back(scopeQuad(cx, cy, cx + w * s, cy + h * s, {1, 1}, {0, 0}, color, t));
    }
    // The bounding box of the quads just added, whose edges the fill bands below start from.
    float l = out[first].left, r = out[first].right, top = out[first].top, b = out[first].bottom;
    for (size_t i = first; i < out.size(); ++i) {
        l = std::min(l, out[i].left);
        r = std::max(r, out[i].right);
        top = std::min(top, out[i].top);
        b = std::max(b, out[i].bottom);
    }
    // The image's left column and top row stretched over the rest of the screen.
    const float W = frame.width;
    const float H = frame.height;
    if (l > 0.0f) out.push_back(scopeQuad(0, 0, l, H, {0, 0}, {0, 1}, color, t));
    if (r < W) out.push_back(scopeQuad(r, 0, W, H, {0, 0}, {0, 1}, color, t));
    // The top and bottom bands span only l..r, since the side bands already cover the full height.
    if (top > 0.0f) out.push_back(scopeQuad(l, 0, r, top, {0, 0}, {1, 0}, color, t));
    if (b < H) out.push_back(scopeQuad(l, b, r, H, {0, 0}, {1, 0}, color, t));
}

}  // namespace tlm::hud
