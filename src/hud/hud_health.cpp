/*
 * Draws the body pieces of the HUD from menus in the player's HUD library, keeping timers in the
 * context from one frame to the next. drawHealthAndStance runs the low-health overlay, the health
 * bar, the stance icon and the tank status in that order, each through drawPiece so that a
 * drawn-pieces list can note it. Menus are looked up by name on each frame. In multiplayer, the
 * first low-health pass loads the multiplayer HUD list and then finds the cached menu and item
 * pointers again, because the reload replaces menus. The fades, flashes and the health trail all
 * advance from the frame's view time.
 */
#include "hud/hud_health.hpp"

#include "game/vehicles/vehicle_riders.hpp"
#include "game/world/world.hpp"
#include "hud/hud_status.hpp"
#include "hud/hud_text.hpp"
#include "netgame/records.hpp"
#include "script/value.hpp"
#include "ui/menu_records.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tlm::hud {

namespace {

constexpr int32_t kDead = 6;

// The scan runs to the end, so when names repeat the last matching item wins. A null menu or no
// match gives null.
const ui::Item* lastItemNamed(const ui::Menu* menu, std::string_view name) {
    const ui::Item* last = nullptr;
    if (menu)
        for (const auto& item : menu->items) last = item->name == name ? item.get() : last;
    return last;
}

// The HUD menus and items, found again in the library.
void retakeHudMenuRefs(HudContext& ctx) {
    // This requires hudLibrary to be non-null; its caller checks for that first.
    const ui::MenuLibrary& library = *ctx.player.hudLibrary;
    HudMenuItems& menus = ctx.hudMenus;
    menus.compass = library.find("Compass");
    menus.objectiveInfo = library.find("objectiveinfo");
    // The items are looked up through the menus just found, so a menu missing from the library
    // leaves its items null as well.
    menus.objectiveCheckbox = lastItemNamed(menus.objectiveInfo, "objectivecheckbox");
    menus.objectiveHeader = lastItemNamed(menus.objectiveInfo, "objectiveheader");
    menus.deathQuote = lastItemNamed(library.find("deadscreen"), "quote");
    const ui::Menu* info = library.find("weaponinfo");
    HudPlayerInputs& p = ctx.player;
    p.ammoCounterBack = lastItemNamed(info, "ammocounterback");
    p.ammoText = lastItemNamed(info, "ammotex");
    p.weaponName = lastItemNamed(info, "weapname");
    p.weaponFireMode = lastItemNamed(info, "weaponfiremode");
    HudViewInputs& v = ctx.view;
    v.cursorHints = lastItemNamed(library.find("Cursorhints"), "chRect");
    v.mantleHint = lastItemNamed(library.find("MantleHint"), "chRect");
    v.holdBreathHint = lastItemNamed(library.find("HoldBreathHint"), "chRect");
    v.invalidCmdHint = lastItemNamed(library.find("InvalidCmdHint"), "chRect");
}

const ui::Menu* hudMenu(const HudContext& ctx, const char* name) {
    return ctx.player.hudLibrary ? ctx.player.hudLibrary->find(name) : nullptr;
}

// A script field of the player as an integer; the fallback when it is no number.
int32_t playerField(const game::World& world, const char* name, int32_t fallback, bool* isNumber = nullptr) {
    // Both a player and its script object are needed. Without them the field reports no number and
    // the fallback is returned.
    const script::Value* v = world.player && world.player->object ? world.player->object->find(name) : nullptr;
    const bool number = v && v->isNumber();
    if (isNumber) *isNumber = number;
    return number ? v->asInt() : fallback;
}

int32_t deadState(const HudContext& ctx, const game::World& world) {
    // When a remote player state is present, its movement type is used directly. Otherwise only a
    // numeric health of 0 or less counts as dead, so a missing health field counts as alive.
    if (ctx.player.remotePlayerState) return netgame::readPs(*ctx.player.remotePlayerState).pm_type;
    bool number = false;
    const int32_t health = playerField(world, "health", 0, &number);
    return number && health <= 0 ? kDead : 0;
}

// health / max held to 0..1; 0 for a dead player or a zero health or max.
float healthFraction(int32_t health, int32_t max, int32_t dead) {
    // For example, 150 of 100 is held to 1, and -20 of 100 is held to 0.
    if (dead == kDead || health == 0 || max == 0) return 0.0f;
    const float f = static_cast<float>(health) / static_cast<float>(max);
    return f < 0.0f ? 0.0f : std::min(f, 1.0f);
}

void drawLowHealth(HudContext& ctx, HudFrame& frame) {
    if (!ctx.world || !frame.multiplayer) return;
    // The multiplayer HUD list is loaded once per player, on the first multiplayer frame that has
    // a library.
    if (!ctx.player.mpHudLoaded && ctx.player.hudLibrary) {
        ctx.player.hudLibrary->loadList("ui_mp/hud.txt");
        ctx.player.mpHudLoaded = true;
        // A menu loaded again replaces the one of its name: the items held from it are gone.
        retakeHudMenuRefs(ctx);
    }
    const ui::Menu* menu = hudMenu(ctx, "Low Health");
    if (!ctx.world->player || !menu) return;
    const game::HealthOverlayParams params = healthOverlayParams(ctx);
    const int32_t dead = deadState(ctx, *ctx.world);
    // On the step from dead to alive, the pulse starts over with the current tuning. The state is
    // then stored for the next frame's comparison.
    if (ctx.player.previousDead != 0 && dead == 0) ctx.player.overlay.reset(params);
    ctx.player.previousDead = dead;
    const float frac =
        healthFraction(playerField(*ctx.world, "health", 0), playerField(*ctx.world, "maxhealth", 100), dead);
    // A fraction of 0 means the player is dead or has zero health or max; the overlay is then
    // neither advanced nor drawn.
    if (frac == 0.0f) return;
    ctx.player.overlay.update(frac, frame.viewTime, params);
    const float a = ctx.player.overlay.alpha(frame.viewTime);
    // The test !(a > 0) also rejects NaN. While a networked player is active, nothing is drawn,
    // even though the overlay has already been advanced.
    if (!(a > 0.0f) || ctx.player.networked.active) return;
    for (const auto& item : menu->items) {
        // Only items of this owner-draw kind that have a background become a full-screen quad. The
        // item's fore alpha scales the overlay alpha, and the result is clamped to 0..1.
        if (item->ownerDraw != 109 || item->background.empty()) continue;
        render::Quad2D q;
        q.right = frame.width;
        q.bottom = frame.height;
        q.color = colorWithAlpha(item->foreColor, std::clamp(a * item->foreColor.a, 0.0f, 1.0f));
        q.texture = hudMaterial(ctx, item->background);
        frame.out.push_back(q);
    }
}

// Horizontal strips of one item's row.
struct Strip {
    // The row's pixel top and height are held here, so each draw only supplies the horizontal span
    // and the texture's u range; v always spans 0..1.
    const HudContext& ctx;
    HudFrame& frame;
    float top = 0.0f;
    float height = 0.0f;

    void draw(float x0, float x1, float u0, float u1, const std::array<float, 4>& color,
              const std::string& material) const {
        render::Quad2D q;
        q.left = x0;
        q.right = x1;
        q.top = top;
        q.bottom = top + height;
        q.uvTopLeft = {u0, 0.0f};
        q.uvBottomRight = {u1, 1.0f};
        q.color = {unitByte(color[0]), unitByte(color[1]), unitByte(color[2]), unitByte(color[3])};
        q.texture = hudMaterial(ctx, material);
        frame.out.push_back(q);
    }
};

// The trail marks where health recently was. A rise, or an equal value, moves the trail up at once
// and arms a hold of 1, which any later frame with a positive dt clears. After that, the trail
// falls by 0.0012 per view-time unit but never below f. For example, a trail of 0.8 with f 0.5 and
// dt 50 becomes 0.74.
void stepTrail(HudTimers& timers, float f, int64_t dt) {
    if (f >= timers.healthTrail) {
        timers.healthTrail = f;
        timers.healthTrailHold = 1;
    } else if (timers.healthTrailHold != 0) {
        timers.healthTrailHold = std::max<int64_t>(timers.healthTrailHold - dt, 0);
    } else {
        timers.healthTrail = std::max(f, timers.healthTrail - 0.0012f * static_cast<float>(dt));
    }
}

void drawHealthBar(HudContext& ctx, HudFrame& frame) {
    const ui::Menu* menu = hudMenu(ctx, "Health");
    if (!menu || !ctx.world || !ctx.world->player) return;
    if (std::atof(ctx.settings ? ctx.settings("cg_drawHealth").c_str() : "") == 0.0) return;
    HudTimers& timers = ctx.timers;
    const int64_t now = frame.viewTime;
    // dt is 0 on the first frame, when no earlier time is stored, and whenever time stands still
    // or runs back; on those frames the trail and the hold do not move.
    const int64_t dt = now > timers.healthBarLastAt && timers.healthBarLastAt != 0 ? now - timers.healthBarLastAt : 0;
    timers.healthBarLastAt = now;
    const NetworkedPlayer& remote = ctx.player.networked;
    const int32_t health = remote.active ? remote.health : playerField(*ctx.world, "health", 0);
    const int32_t max = remote.active ? remote.maxHealth : playerField(*ctx.world, "maxhealth", 100);
    // Health below 1 or a max below 1 gives 0, and over-full health is held to 1. For example, 45
    // of 100 gives 0.45.
    const float f = health >= 1 && max >= 1 ? std::min(static_cast<float>(health) / static_cast<float>(max), 1.0f) : 0.0f;
    // A bar below full keeps its shown time moving up to now. At full health the shown time is
    // kept until 2001 after it was last set, just past the 2000 span given to showFade, and is
    // then reset to 0.
    if (f != 1.0f) {
        if (timers.healthBarShownAt < now) timers.healthBarShownAt = now;
    } else if (timers.healthBarShownAt != 0 && now - timers.healthBarShownAt >= 2001) {
        timers.healthBarShownAt = 0;
    }
    // The timers above are updated before this check, so they keep running while the HUD switch is
    // off.
    if (!hudSwitchOn(ctx)) return;
    const float b = showFade(timers.healthBarShownAt, 2000, now);
    if (b == 0.0f) return;
    stepTrail(timers, f, dt);
    const float s = frame.s;
    for (const auto& owned : menu->items) {
        const ui::Item& item = *owned;
        if ((item.ownerDraw != 95 && item.ownerDraw != 79) || item.background.empty()) continue;
        // The menu and item y are added to the frame height, which places the row relative to the
        // bottom edge. x is taken from the left with no xoff.
        const Strip strip{ctx, frame, frame.height + (menu->rect.y + item.rect.y) * s, item.rect.h * s};
        const float x = (menu->rect.x + item.rect.x) * s;
        const float wpx = item.rect.w * s;
        std::array<float, 4> c = {item.foreColor.r, item.foreColor.g, item.foreColor.b, b};
        if (item.ownerDraw == 95) {
            strip.draw(x, x + wpx, 0.0f, 1.0f, c, item.background);
            if (f > 0.0f && f < 1.0f) {
                // Below a third of full health, the flash repeats twice as fast. The flash start
                // restarts when it lies in the future or more than a period back. Its alpha then
                // falls linearly over the period: with a period of 1000 and 250 elapsed, alpha is
                // 0.75, capped by b.
                const int64_t period = f >= 0.33f ? 1000 : 500;
                int64_t& t0 = timers.healthFlashAt;
                if (t0 > now || t0 < now - period) t0 = now;
                const float a = static_cast<float>(t0 + period - now) / static_cast<float>(period);
                strip.draw(x, x + wpx, 0.0f, 1.0f, {0.89f, 0.18f, 0.01f, std::min(b, a)}, item.background);
            }
        } else if (f > 0.0f) {
            // Above half health, red and blue shrink toward 0 as health nears full; at 0.75 they
            // are halved. At or below half, green becomes (f + 0.2) g + 0.3, which gives 0.6 for f
            // 0.4 and g 0.5.
            if (f > 0.5f) {
                c[0] *= 2.0f * (1.0f - f);
                c[2] *= 2.0f * (1.0f - f);
            } else {
                c[1] = (f + 0.2f) * c[1] + 0.3f;
            }
            // The fill covers the left f of the item and uses the matching u range, so the texture
            // is cropped rather than squeezed.
            strip.draw(x, x + wpx * f, 0.0f, f, c, item.background);
            // The red strip runs from the current fraction to the trail's fraction, showing health
            // that was lost recently.
            if (timers.healthTrail > f)
                strip.draw(x + wpx * f, x + wpx * timers.healthTrail, f, timers.healthTrail, {1.0f, 0.0f, 0.0f, b},
                           item.background);
        }
    }
}

// The flash colour of "cg_hudStanceFlash"; numbers it lacks stay 1.
std::array<float, 4> stanceFlashColor(const HudContext& ctx) {
    std::array<float, 4> c = {1.0f, 1.0f, 1.0f, 1.0f};
    const std::string text = ctx.settings ? ctx.settings("cg_hudStanceFlash") : std::string();
    // sscanf stops at the first entry it cannot read, so every later entry also stays 1.
    std::sscanf(text.c_str(), "%f %f %f %f", &c[0], &c[1], &c[2], &c[3]);
    return c;
}

void drawStance(HudContext& ctx, HudFrame& frame) {
    const ui::Menu* menu = hudMenu(ctx, "stance");
    if (!menu || !ctx.world) return;
    HudTimers& timers = ctx.timers;
    const int64_t now = frame.viewTime;
    const uint32_t flags = playerFlags(ctx);
    // The low two bits of the flags give the stance. A change from the last frame, or a stored
    // time ahead of now, restarts the flash clock.
    const int32_t stance = static_cast<int32_t>(flags & 3u);
    if (timers.stanceChangedAt > now || stance != timers.lastStance) timers.stanceChangedAt = now;
    timers.lastStance = stance;
    if (!hudSwitchOn(ctx)) return;
    const float a = showFade(timers.stanceShownAt, 1700, now);
    // Inside a vehicle, the icon is drawn only when the vehicle-HUD-off flag is also set.
    if (a == 0.0f || ((flags & kFlagInVehicle) && !(flags & kFlagVehicleHudOff))) return;
    // Prone takes precedence over crouched.
    const char* icon = (flags & kFlagProne) ? "stance_prone" : (flags & kFlagCrouched) ? "stance_crouch" : "stance_stand";
    const float s = frame.s;
    for (const auto& owned : menu->items) {
        const ui::Item& item = *owned;
        if (item.ownerDraw != 20) continue;
        const float x = (menu->rect.x + item.rect.x) * s;
        const float y = frame.height + (menu->rect.y + item.rect.y) * s;
        frame.out.push_back(
            edgeQuad(frame, x, y, item.rect.w, item.rect.h, colorWithAlpha(item.foreColor, a), hudMaterial(ctx, icon)));
        // The flash lasts 1000 after a stance change. Its alpha falls from 0.8 toward 0 and never
        // exceeds the icon's alpha; with 400 left it is 0.32.
        const int64_t f = timers.stanceChangedAt + 1000 - now;
        if (f <= 0) continue;
        const std::array<float, 4> c = stanceFlashColor(ctx);
        const float alpha = std::min(static_cast<float>(f) * 0.001f * 0.8f, a);
        frame.out.push_back(edgeQuad(frame, x, y, item.rect.w, item.rect.h,
                                     {unitByte(c[0]), unitByte(c[1]), unitByte(c[2]), unitByte(alpha)},
                                     hudMaterial(ctx, "stance_flash")));
    }
}

// The difference in -180..180; an angle that is not finite counts as 0.
float yawDifference(float from, float to) {
    // std::remainder rounds to the nearest multiple, so a difference of 340 becomes -20.
    const float d = std::remainder(from - to, 360.0f);
    return std::isfinite(d) ? d : 0.0f;
}

void drawTankStatus(HudContext& ctx, HudFrame& frame, const render::Camera& camera) {
    const ui::Menu* menu = hudMenu(ctx, "tankstatus");
    if (!menu || !ctx.world || (playerFlags(ctx) & kFlagVehicleHudOff)) return;
    VehicleHudYaws yaws;
    // When a yaw callback is set on the player, it replaces the World's own lookup. A failure from
    // either source draws nothing.
    if (ctx.player.vehicleYaws ? !ctx.player.vehicleYaws(yaws)
                               : !game::playerVehicleHudYaws(*ctx.world, yaws.body, yaws.turret, yaws.hasTurret))
        return;
    const float s = frame.s;
    for (const auto& owned : menu->items) {
        const ui::Item& item = *owned;
        const bool hull = item.ownerDraw == 90;
        // The hull item is always drawn and the turret item only when the vehicle has a turret;
        // all other items are skipped.
        if (!hull && !(item.ownerDraw == 91 && yaws.hasTurret)) continue;
        const float d = yawDifference(camera.yaw, hull ? yaws.body : yaws.turret);
        const ui::Color& fc = item.foreColor;
        render::Quad2D q = edgeQuad(frame, (menu->rect.x + item.rect.x) * s,
                                    frame.height + (menu->rect.y + item.rect.y) * s, item.rect.w, item.rect.h,
                                    {unitByte(fc.r), unitByte(fc.g), unitByte(fc.b), unitByte(fc.a)},
                                    hudMaterial(ctx, item.background));
        if (hull) {
            // The hull turns as a whole by the yaw difference, through the quad's angle.
            q.angle = d;
        } else {
            // The turret corners are offsets from a pivot at its horizontal middle, three quarters
            // of the way down the image. Rotating these offsets and adding them to (left, top)
            // places that pivot on the quad's top-left point. The corners run top-right, top-left,
            // bottom-left, bottom-right.
            const float w = item.rect.w * s;
            const float h = item.rect.h * s;
            const std::array<float, 4> cx = {0.5f * w, -0.5f * w, -0.5f * w, 0.5f * w};
            const std::array<float, 4> cy = {-0.75f * h, -0.75f * h, 0.25f * h, 0.25f * h};
            const float cosD = std::cos(d * game::kDegToRad);
            const float sinD = std::sin(d * game::kDegToRad);
            q.hasCorners = true;
            for (size_t i = 0; i < 4; ++i) {
                q.cornerX[i] = q.left + cx[i] * cosD - cy[i] * sinD;
                q.cornerY[i] = q.top + cx[i] * sinD + cy[i] * cosD;
            }
        }
        frame.out.push_back(q);
    }
}

}  // namespace

game::HealthOverlayParams healthOverlayParams(const HudContext& ctx) {
    const game::HealthOverlayParams d;
    const auto ms = [&ctx](const char* name, int32_t fallback) {
        // Each duration is read as a float and clamped into the int32 range before narrowing, so a
        // setting of 1e12 becomes INT32_MAX instead of overflowing. An absent or empty setting
        // keeps the default-constructed value.
        return static_cast<int32_t>(clampToInt(settingNumber(ctx, name, static_cast<float>(fallback)), INT32_MIN, INT32_MAX));
    };
    game::HealthOverlayParams p;
    p.pulseStart = settingNumber(ctx, "hud_healthOverlay_pulseStart", d.pulseStart);
    p.regenPauseTime = ms("hud_healthOverlay_regenPauseTime", d.regenPauseTime);
    p.phaseOneDuration = ms("hud_healthOverlay_phaseOne_pulseDuration", d.phaseOneDuration);
    p.phaseTwoMultiplier = settingNumber(ctx, "hud_healthOverlay_phaseTwo_toAlphaMultiplier", d.phaseTwoMultiplier);
    p.phaseTwoDuration = ms("hud_healthOverlay_phaseTwo_pulseDuration", d.phaseTwoDuration);
    p.phaseThreeMultiplier =
        settingNumber(ctx, "hud_healthOverlay_phaseThree_toAlphaMultiplier", d.phaseThreeMultiplier);
    p.phaseThreeDuration = ms("hud_healthOverlay_phaseThree_pulseDuration", d.phaseThreeDuration);
    p.endAlpha = settingNumber(ctx, "hud_healthOverlay_phaseEnd_toAlpha", d.endAlpha);
    p.endDuration = ms("hud_healthOverlay_phaseEnd_pulseDuration", d.endDuration);
    return p;
}

void drawHealthAndStance(HudContext& ctx, HudFrame& frame, const render::Camera& camera) {
    drawPiece(frame, "low health", [&] { drawLowHealth(ctx, frame); });
    drawPiece(frame, "health bar", [&] { drawHealthBar(ctx, frame); });
    drawPiece(frame, "stance", [&] { drawStance(ctx, frame); });
    drawPiece(frame, "tank status", [&] { drawTankStatus(ctx, frame, camera); });
}

}  // namespace tlm::hud
