/*
 * Builds the whole 2D overlay of one frame as a list of quads, whose order is the drawing order.
 * drawHud makes a HudFrame, runs each HUD piece in a fixed order (most through drawPiece under a
 * name), and ends with closeHudFrame. That step splices the scope quads in where the scripts'
 * elements began, empties the list for the multiplayer intermission scoreboard, appends the
 * foreground list, the screen fade, the frame rate and the version label. Across frames the
 * context keeps the last quad count for reserving, the fade state, the screen height and the
 * intermission flag.
 */
#include "hud/hud_pass.hpp"

#include "assets/localization.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/spectate.hpp"
#include "game/world/world.hpp"
#include "hud/hud_chat.hpp"
#include "hud/hud_compass.hpp"
#include "hud/hud_crosshair.hpp"
#include "hud/hud_damage.hpp"
#include "hud/hud_elements.hpp"
#include "hud/hud_health.hpp"
#include "hud/hud_hints.hpp"
#include "hud/hud_menus.hpp"
#include "hud/hud_messages.hpp"
#include "hud/hud_objectives.hpp"
#include "hud/hud_scoreboard.hpp"
#include "hud/hud_scope.hpp"
#include "hud/hud_text.hpp"
#include "hud/hud_weapon_status.hpp"
#include "log/logfiles.hpp"
#include "ui/menu_records.hpp"
#include "ui/menu_stack.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace tlm::hud {

namespace {

void startFrame(HudContext& ctx, const HudFrame& frame) {
    // The intermission flag is recomputed only for local multiplayer; otherwise it keeps its
    // previous value.
    ctx.lastScreenHeight = frame.height;
    if (frame.multiplayer && !ctx.remoteConnection)
        ctx.intermission =
            game::mpSessionState(*ctx.world, ctx.world->mpState->localClient) == game::kSessionIntermission;
}

void drawBanner(HudContext& ctx, HudFrame& frame) {
    if (!ctx.switches.hudText) return;
    const std::string& value = *ctx.switches.hudText;
    // The banner text is translated when the localization has it as a key, else shown as given.
    const std::string* translated = ctx.localization ? ctx.localization->find(value) : nullptr;
    const HudFont* font = loadFont(ctx.fonts, "bigFont");
    if (!font) return;
    drawText(ctx, frame.out, translated ? *translated : value, frame.width / 2.0f, 80.0f * frame.s, 0.8f * frame.s,
             *font, {255, 230, 120, 255}, 0.5f, 0.0f, 0);
}

void placeScopeOverlay(HudFrame& frame) {
    // The scope quads go in before the elements, beneath the elements and everything drawn after
    // them. The min keeps the position within the list.
    const size_t at = std::min(frame.elementsStart, frame.out.size());
    frame.out.insert(frame.out.begin() + static_cast<std::ptrdiff_t>(at), frame.scope.begin(), frame.scope.end());
    frame.scope.clear();
}

void drawFrameRate(HudContext& ctx, HudFrame& frame) {
    const std::string setting = ctx.settings ? ctx.settings("tlm_showFps") : std::string();
    // An absent setting gives an empty string, which atoi reads as 0, so no counter is drawn.
    if (std::atoi(setting.c_str()) == 0) return;
    const HudFont* font = loadFont(ctx.fonts, "normalFont");
    if (!font) return;
    const float pixels = static_cast<float>(font->font.pixelHeight);
    drawText(ctx, frame.out, std::to_string(ctx.frameRate) + " FPS", frame.width - 8.0f * frame.s, 20.0f * frame.s,
             frame.s * 14.4f / pixels, *font, {255, 255, 0, 255}, 1.0f, 1.0f, 3);
}

bool mainMenuOpen(const HudContext& ctx) {
    if (!ctx.menus) return false;
    // True when any non-null menu on the stack is named "main".
    return std::any_of(ctx.menus->stack.begin(), ctx.menus->stack.end(),
                       [](const ui::Menu* m) { return m && m->name == "main"; });
}

void drawVersionLabel(HudContext& ctx, HudFrame& frame) {
    // The label appears only with no world loaded and the main menu open.
    if (ctx.world || !mainMenuOpen(ctx)) return;
    const HudFont* font = loadFont(ctx.fonts, "normalFont");
    if (!font) return;
    // The first character of the build version string is dropped.
    const std::string label = "Talmora " + log::buildVersion().substr(1);
    drawText(ctx, frame.out, label, frame.width - 8.0f * frame.s, frame.height - 6.0f * frame.s,
             frame.s * 10.56f / static_cast<float>(font->font.pixelHeight), *font, {200, 200, 200, 160}, 1.0f, 1.0f,
             0);
}

}  // namespace

void closeHudFrame(HudContext& ctx, HudFrame& frame) {
    drawBanner(ctx, frame);
    placeScopeOverlay(frame);
    // The intermission discards everything drawn so far, banner and scope included, and draws only
    // the scoreboard. The foreground, fade, frame rate and label still go on top.
    if (frame.multiplayer && ctx.intermission) {
        frame.out.clear();
        drawScoreboard(ctx, frame);
    }
    // The foreground list is appended after everything else, so it draws over it.
    frame.out.insert(frame.out.end(), frame.foreground.begin(), frame.foreground.end());
    frame.foreground.clear();
    // The fade is added here only if no earlier piece drew it this frame.
    if (!frame.fadeDrawn) drawScreenFade(ctx, frame);
    drawFrameRate(ctx, frame);
    drawVersionLabel(ctx, frame);
}

void drawScreenFade(HudContext& ctx, HudFrame& frame) {
    ScreenFade& fade = ctx.fade;
    const uint64_t ticks = ctx.ticksMs ? ctx.ticksMs() : 0;
    // Once the fade's window (start + duration) lies before the view time, the fade jumps to its
    // target.
    if (static_cast<int64_t>(fade.start) + fade.duration < frame.viewTime) {
        fade.current = fade.target;
    } else if (fade.current == fade.target) {
        // At the target, only the tick is tracked, so the next fade starts from a fresh elapsed
        // time.
        fade.lastTick = ticks;
    } else {
        const int64_t d = static_cast<int64_t>(ticks - fade.lastTick);
        fade.lastTick = ticks;
        // Each call moves by elapsed wall-clock ms over the duration: duration 1000 and 16 ms give
        // 0.016. Gaps outside 1..499 ms, such as a stall, skip the step but still reset lastTick.
        if (fade.duration >= 1 && d >= 1 && d <= 499) {
            const float step = static_cast<float>(d) / static_cast<float>(fade.duration);
            fade.current = fade.current < fade.target ? std::min(fade.current + step, fade.target)
                                                      : std::max(fade.current - step, fade.target);
        }
    }
    frame.fadeDrawn = true;
    // Nothing is drawn at zero, below it, or for NaN.
    if (!(fade.current > 0.0f)) return;
    render::Quad2D q;
    q.right = frame.width;
    q.bottom = frame.height;
    // A full-screen black quad with alpha min(current, 1) * 255, rounded and clamped.
    q.color = {0, 0, 0,
               static_cast<uint8_t>(clampToInt(std::round(std::min(fade.current, 1.0f) * 255.0), 0, 255))};
    frame.out.push_back(q);
}

std::vector<render::Quad2D> drawHud(HudContext& ctx, float width, float height, const render::Camera& camera) {
    HudFrame frame = makeHudFrame(ctx, width, height);
    // One allocation of the size the last frame needed: growing the list step by step
    // hands each larger block back and faults fresh pages in every frame.
    frame.out.reserve(ctx.lastQuadCount + ctx.lastQuadCount / 4);
    ctx.drawnPieces.clear();
    // The names of drawn pieces are gathered only when the drawnLog switch is on; the list is
    // cleared each frame.
    if (ctx.switches.drawnLog) frame.drawn = &ctx.drawnPieces;
    const auto run = [&](const char* name, auto&& draw) { drawPiece(frame, name, draw); };
    // 1. The frame's mapping, the stored height and the intermission flag.
    startFrame(ctx, frame);
    // 2. Head icons and waypoints.
    if (frame.multiplayer) {
        run("head icons", [&] { drawHeadIcons(ctx, frame, camera); });
        run("waypoints", [&] { drawWaypoints(ctx, frame, camera); });
    }
    // 3. The scripts' HUD elements; the scope overlay goes in where they begin.
    frame.elementsStart = frame.out.size();
    if (ctx.world) run("hud elements", [&] { drawHudElements(ctx, frame); });
    else frame.elementsStart = 0;
    // 4. The plain and bold message windows.
    run("messages", [&] { drawMessageWindows(ctx, frame); });
    // 5. The centre print and the names under the crosshair.
    if (frame.multiplayer) {
        run("centre print", [&] { drawCentrePrint(ctx, frame); });
        run("crosshair names", [&] { drawCrosshairNames(ctx, frame, camera); });
    }
    // 6.
    run("subtitles", [&] { drawSubtitles(ctx, frame); });
    // 7.
    if (ctx.world) run("scope", [&] { drawScopeOverlay(ctx, frame); });
    // 8. The hints, the damage flash and the damage arrows.
    run("use hint", [&] { drawUseHint(ctx, frame); });
    run("damage flash", [&] { drawDamageFlash(ctx, frame); });
    run("damage arrows", [&] { drawDamageArrows(ctx, frame, camera); });
    run("mantle hint", [&] { drawMantleHint(ctx, frame); });
    run("hold breath hint", [&] { drawHoldBreathHint(ctx, frame); });
    run("refused action", [&] { drawRefusedAction(ctx, frame); });
    // 9. The scoreboard, the followed player, chat, the objectives, the death quote, the
    // reticles, the crosshair, the grenade indicator and the hit marker.
    if (!ctx.intermission) run("scoreboard", [&] { drawScoreboard(ctx, frame); });
    if (frame.multiplayer) {
        // The followed player is shown only on a local connection while the scoreboard is hidden.
        if (!ctx.remoteConnection && !ctx.scoreboard.shown) run("following", [&] { drawFollowing(ctx, frame); });
        run("chat", [&] { drawChat(ctx, frame); });
    }
    run("objectives", [&] { drawObjectives(ctx, frame); });
    run("death quote", [&] { drawDeathQuote(ctx, frame); });
    run("vehicle reticle", [&] { drawVehicleReticle(ctx, frame); });
    run("crosshair", [&] { drawCrosshair(ctx, frame, camera); });
    run("grenade indicator", [&] { drawGrenadeIndicator(ctx, frame, camera); });
    run("hit marker", [&] { drawHitMarker(ctx, frame); });
    // 10. The weapon pieces, the health and stance pieces, the compass.
    drawWeaponStatus(ctx, frame);
    drawHealthAndStance(ctx, frame, camera);
    run("compass", [&] { drawCompass(ctx, frame, camera); });
    // 11. The open menus over everything so far, the cursor into the foreground.
    run("menus", [&] { drawMenus(ctx, frame); });
    // 12. The closing steps.
    closeHudFrame(ctx, frame);
    // 13.
    ctx.lastQuadCount = frame.out.size();
    return std::move(frame.out);
}

}  // namespace tlm::hud
