/*
 * Builds the per-frame screen mapping and supplies small conversions that the HUD pieces share:
 * clamping to integer ranges, colour bytes, virtual-to-pixel quads and number lookups.
 * makeHudFrame fixes the scale and offset that virtualQuad later reads, so a frame must be made
 * before any quad is placed with it. Client settings come through the context's optional settings
 * callback, and World settings come from the World's cvars map; each lookup falls back to the
 * given default.
 */
#include "hud/hud_frame.hpp"

#include "game/world/view_time.hpp"
#include "game/world/world.hpp"
#include "hud/hud_context.hpp"
#include "util/ascii.hpp"

#include <cmath>
#include <cstdlib>

namespace tlm::hud {

bool coversArea(const std::vector<render::Quad2D>& quads, size_t first) {
    for (size_t i = first; i < quads.size(); ++i)
        if (quads[i].right > quads[i].left && quads[i].bottom > quads[i].top) return true;
    return false;
}

HudFrame makeHudFrame(const HudContext& ctx, float width, float height) {
    HudFrame f;
    f.width = width;
    f.height = height;
    // The 640 x 480 virtual screen is scaled to the height and centred. On a 1920 x 1080 target, s
    // is 2.25, the virtual screen is 1440 pixels wide, and xoff is 240.
    f.s = height / 480.0f;
    f.xoff = (width - 640.0f * f.s) / 2.0f;
    f.viewTime = hudViewTime(ctx);
    f.multiplayer = ctx.world && ctx.world->isMultiplayer();
    return f;
}

int64_t hudViewTime(const HudContext& ctx) {
    return ctx.world ? game::viewTime(ctx.world->levelTime, ctx.frameFraction) : 0;
}

int64_t clampToInt(double value, int64_t lo, int64_t hi) {
    if (std::isnan(value)) value = 0.0;
    // The comparisons are made in double before the cast, so out-of-range values never reach the
    // integer conversion. For example, with 0..255, 300.7 gives 255, -0.5 gives 0 and 2.9 gives 2.
    if (value <= static_cast<double>(lo)) return lo;
    if (value >= static_cast<double>(hi)) return hi;
    return static_cast<int64_t>(value);
}

// For example, 0.5 gives 127.5, which truncates to 127.
uint8_t unitByte(double value) { return static_cast<uint8_t>(clampToInt(value * 255.0, 0, 255)); }

float settingNumber(const HudContext& ctx, const std::string& name, float fallback) {
    const std::string text = ctx.settings ? ctx.settings(name) : std::string();
    // Non-numeric text still goes through atof and gives 0, not the fallback.
    return text.empty() ? fallback : static_cast<float>(std::atof(text.c_str()));
}

int32_t menuIntSetting(const HudContext& ctx, const std::string& name, int32_t fallback) {
    const std::string text = ctx.settings ? ctx.settings(name) : std::string();
    return text.empty() ? fallback : util::textToInt(text);
}

bool settingIs(const HudContext& ctx, const std::string& name, const char* text) {
    // Without a settings callback, this is false for every text.
    return ctx.settings && ctx.settings(name) == text;
}

render::Quad2D virtualQuad(const HudFrame& frame, float x, float y, float right, float bottom, const Rgba& color) {
    render::Quad2D q;
    q.left = x * frame.s + frame.xoff;
    q.top = y * frame.s;
    q.right = right * frame.s + frame.xoff;
    q.bottom = bottom * frame.s;
    q.color = color;
    return q;
}

float worldSettingNumber(const HudContext& ctx, const std::string& name, float fallback) {
    if (!ctx.world) return fallback;
    const auto it = ctx.world->cvars.find(name);
    // A present but empty value gives 0 through atof here, unlike in worldSettingOrDefault.
    return it == ctx.world->cvars.end() ? fallback : static_cast<float>(std::atof(it->second.c_str()));
}

float worldSettingOrDefault(const HudContext& ctx, const std::string& name, float fallback) {
    if (!ctx.world) return fallback;
    const auto it = ctx.world->cvars.find(name);
    if (it == ctx.world->cvars.end() || it->second.empty()) return fallback;
    return static_cast<float>(std::atof(it->second.c_str()));
}

}  // namespace tlm::hud
