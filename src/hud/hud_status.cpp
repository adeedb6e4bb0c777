/*
 * Helpers for the edge-hung HUD pieces: showFade turns an activity stamp into an alpha, edgeQuad
 * sizes quads in scaled units from a pixel corner, and playerFlags reads the local player's move
 * flags.
 */
#include "hud/hud_status.hpp"

#include "game/world/world.hpp"
#include "ui/menu_records.hpp"

#include <algorithm>

namespace tlm::hud {

float showFade(int64_t stamp, int64_t window, int64_t viewTime) {
    if (stamp == 0 || viewTime - stamp > window - 1) return 0.0f;
    const int64_t r = window - (viewTime - stamp);
    // Example: window 3000 and 2650 ms elapsed leave r = 350, an alpha of 0.5.
    return r >= 700 ? 1.0f : static_cast<float>(r) / 700.0f;
}

bool hudSwitchOn(const HudContext& ctx) { return !settingIs(ctx, "cg_drawpaused", "0"); }

Rgba colorWithAlpha(const ui::Color& color, float alpha) {
    return {unitByte(color.r), unitByte(color.g), unitByte(color.b), unitByte(alpha)};
}

render::Quad2D edgeQuad(const HudFrame& frame, float left, float top, float w, float h, const Rgba& color,
                        int32_t texture) {
    render::Quad2D q;
    q.left = left;
    q.top = top;
    q.right = left + w * frame.s;
    q.bottom = top + h * frame.s;
    q.color = color;
    q.texture = texture;
    return q;
}

uint32_t playerFlags(const HudContext& ctx) { return ctx.world ? ctx.world->localInput.playerMoveFlags : 0; }

}  // namespace tlm::hud
