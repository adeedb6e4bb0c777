/*
 * Draws the weapon status pieces at the screen edges: the crosshair target name, the ammo counter,
 * the weapon name, grenade counts and the fire-mode icon. currentHudWeapon first settles which
 * weapon the HUD describes, and its clip and stock, from a networked player, the selected
 * inventory weapon or the held one. hudWeaponValue and hudWeaponNumber then read its settings from
 * whichever definition was found. drawWeaponStatus decides from the HUD switch, the vehicle flag
 * and the activity fade which pieces run, each through drawPiece, and the low-clip flash keeps its
 * timer in ctx.timers between frames.
 */
#include "hud/hud_weapon_status.hpp"

#include "game/combat/offhand.hpp"
#include "game/weapons/inventory_ops.hpp"
#include "game/weapons/player_weapon.hpp"
#include "game/weapons/player_weapon_values.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "hud/hud_status.hpp"
#include "hud/hud_text.hpp"
#include "ui/menu_records.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tlm::hud {

namespace {

constexpr Rgba kLowRed = {226, 45, 2, 255};
constexpr Rgba kNoOffhandRed = {227, 46, 3, 255};

// The player's inventory without creating one; null when it has none.
const game::Inventory* findInventory(const game::World& world) {
    // Uses find rather than indexing, so drawing never adds an inventory to the World.
    if (!world.player) return nullptr;
    const auto it = world.weapons.inventories.find(world.player->number);
    return it == world.weapons.inventories.end() ? nullptr : &it->second;
}

std::string localized(const HudContext& ctx, const std::string& text) {
    const std::string* found = findLocalized(ctx, text);
    return found ? *found : text;
}

std::string numberText(const char* format, int32_t value) {
    char buffer[16];
    // Values above 999 print as 999, keeping counters to three digits.
    std::snprintf(buffer, sizeof buffer, format, std::min(value, 999));
    return buffer;
}

void drawCrosshairTarget(HudContext& ctx, HudFrame& frame) {
    if (!ctx.world || ctx.world->weapons.crosshairName.empty()) return;
    const HudFont* font = fontForTextScale(ctx, frame.height, 1.0f / 3.0f);
    if (!font) return;
    // 16 pixels per line at scale 1/3, the same 48-times-scale line height used elsewhere.
    const float g = frame.s * 16.0f / static_cast<float>(font->font.pixelHeight);
    const float x = frame.width / 2.0f + 25.0f * frame.s;
    const game::WeaponsState& w = ctx.world->weapons;
    drawText(ctx, frame.out, localized(ctx, w.crosshairName), x, frame.height / 2.0f - 2.0f * frame.s, g, *font,
             {0, 255, 0, 255}, 0.0f, 1.0f, 3);
    // The sub-name sits 20 units below the name, at alpha 178.
    if (!w.crosshairSubName.empty())
        drawText(ctx, frame.out, localized(ctx, w.crosshairSubName), x, frame.height / 2.0f + 18.0f * frame.s, g,
                 *font, {255, 255, 255, 178}, 0.0f, 1.0f, 3);
}

struct MenuText {
    const HudFont* font = nullptr;
    float scale = 0.0f;  // pixels per font pixel
};

MenuText menuText(HudContext& ctx, const HudFrame& frame, const ui::Item& item) {
    MenuText t;
    t.font = fontForTextScale(ctx, frame.height, item.textScale);
    // Without a font the scale stays 0, and callers skip drawing.
    if (t.font) t.scale = frame.s * 48.0f * item.textScale / static_cast<float>(t.font->font.pixelHeight);
    return t;
}

struct CounterState {
    bool clipOnly = false;
    bool clipLow = false;
    bool stockLow = false;
    int32_t shown = 0;
};

CounterState counterState(const HudContext& ctx, const HudWeapon& weapon) {
    CounterState c;
    // Both caps are 999, matching numberText; an absent key reads as 0.
    const float maxAmmo = std::min(hudWeaponNumber(weapon, "maxAmmo"), 999.0f);
    const float clipSize = std::min(hudWeaponNumber(weapon, "clipSize"), 999.0f);
    c.clipOnly = hudWeaponNumber(weapon, "clipOnly") != 0.0f;
    c.shown = c.clipOnly ? weapon.clip : weapon.stock;
    // A named counter group overrides the count, except for a networked player whose counts come
    // from the snapshot; a negative group result keeps the weapon's own count.
    if (ctx.world && !weapon.counterName.empty() && !ctx.player.networked.active) {
        const int32_t group = game::hudGroupStock(*ctx.world, util::asciiLower(weapon.counterName));
        if (group >= 0) c.shown = group;
    }
    // Example: maxAmmo 120 is low at 24 or fewer rounds; a weapon without maxAmmo reads 0 and is
    // low only at 0 rounds or fewer.
    c.stockLow = maxAmmo >= 0.0f && 0.2f * maxAmmo >= static_cast<float>(std::min(c.shown, 999));
    // Example: clipSize 30 makes the clip low at 9 rounds or fewer, since 0.33 * 30 = 9.9;
    // clip-only weapons never flag a low clip.
    c.clipLow = !c.clipOnly && clipSize > 0.0f && 0.33f * clipSize >= static_cast<float>(std::min(weapon.clip, 999));
    return c;
}

Rgba withRgb(Rgba color, const Rgba& rgb) {
    color[0] = rgb[0];
    color[1] = rgb[1];
    color[2] = rgb[2];
    return color;
}

void drawAmmoCounter(HudContext& ctx, HudFrame& frame, const HudWeapon& weapon, float alpha) {
    const CounterState c = counterState(ctx, weapon);
    const float s = frame.s;
    if (const ui::Item* back = ctx.player.ammoCounterBack; back && !back->background.empty()) {
        Rgba color = colorWithAlpha(back->foreColor, alpha);
        if (c.stockLow) color = withRgb(color, kLowRed);
        // Item rects are offsets from the bottom-right corner: the pixel position adds the scaled
        // offset to the frame's width and height.
        frame.out.push_back(edgeQuad(frame, frame.width + back->rect.x * s, frame.height + back->rect.y * s,
                                     back->rect.w, back->rect.h, color, hudMaterial(ctx, back->background)));
    }
    const ui::Item* item = ctx.player.ammoText;
    if (!item) return;
    const MenuText text = menuText(ctx, frame, *item);
    if (!text.font) return;
    const Rgba c1 = colorWithAlpha(item->foreColor, alpha);
    const Rgba c2 = c.stockLow ? withRgb(c1, kLowRed) : c1;
    const float x0 = frame.width + item->rect.x * s;
    const float y = frame.height + item->rect.y * s;
    const float wpx = item->rect.w * s;
    const std::string shown = numberText("%3i", c.shown);
    const auto draw = [&](const std::string& t, float x, const Rgba& color, float alignX) {
        drawText(ctx, frame.out, t, x, y, text.scale, *text.font, color, alignX, 1.0f, item->textStyle);
    };
    if (c.clipOnly) {
        // Clip-only weapons show one centred number.
        draw(shown, x0 + (wpx - textWidth(shown, *text.font, text.scale)) / 2.0f, c2, 0.0f);
        return;
    }
    const std::string clip = numberText("%2i", weapon.clip);
    // The clip number keeps the item's own colour; only the separator and stock take the low
    // colour.
    draw(clip, x0, c1, 0.0f);
    if (c.clipLow) {
        int64_t& t0 = ctx.timers.lowClipFlashAt;
        // The flash restarts whenever it is more than 800 ms old or lies in the future after a
        // clock reset, giving a repeating 800 ms pulse.
        if (t0 > frame.viewTime || t0 + 800 < frame.viewTime) t0 = frame.viewTime;
        // Example: 200 ms into a pulse f = 600 * 0.00125 = 0.75, falling to 0 at 800 ms; the
        // low-colour copy is drawn over the clip number at min(alpha, f).
        const float f = static_cast<float>(t0 + 800 - frame.viewTime) * 0.00125f;
        Rgba red = kLowRed;
        red[3] = unitByte(std::clamp(std::min(alpha, f), 0.0f, 1.0f));
        draw(clip, x0, red, 0.0f);
    }
    // The separator is centred in the item and nudged 5 units left.
    draw("|", x0 + (wpx - textWidth("|", *text.font, text.scale)) / 2.0f - 5.0f * s, c2, 0.0f);
    // The stock count is right-aligned to the item's right edge.
    draw(shown, x0 + wpx, c2, 1.0f);
}

void drawWeaponName(HudContext& ctx, HudFrame& frame, const HudWeapon& weapon) {
    const ui::Item* item = ctx.player.weaponName;
    if (!item) return;
    // In multiplayer the name stays; in single player it fades out 1800 ms after the weapon-name
    // stamp.
    const float alpha = frame.multiplayer ? 1.0f : showFade(ctx.timers.weaponNameShownAt, 1800, frame.viewTime);
    if (alpha <= 0.0f) return;
    const MenuText text = menuText(ctx, frame, *item);
    if (!text.font) return;
    std::string name = localized(ctx, hudWeaponValue(weapon, "displayName"));
    const std::string mode = hudWeaponValue(weapon, "modeName");
    if (!mode.empty()) name += " / " + localized(ctx, mode);
    // Right-aligned 28 units inside the item's right edge by subtracting the measured width.
    const float x = frame.width + (item->rect.x + item->rect.w - 28.0f) * frame.s -
                    textWidth(name, *text.font, text.scale);
    drawText(ctx, frame.out, name, x, frame.height + item->rect.y * frame.s, text.scale, *text.font,
             colorWithAlpha(item->foreColor, alpha), 0.0f, 1.0f, item->textStyle);
}

struct OffhandCount {
    int32_t count = 0;
    bool any = false;
};

OffhandCount offhandCount(game::World& world, const game::Inventory* inventory, const std::string& offhandClass) {
    OffhandCount c;
    if (!inventory) return c;
    for (const std::string& name : inventory->owned) {
        // Matches the offhand class ignoring case; each matching owned weapon adds both its clip
        // and stock counts, saturating rather than overflowing.
        if (!util::equalsIgnoreAsciiCase(weaponFileValue(world, name, "offhandclass"), offhandClass)) continue;
        // Set even when the counts are zero, so an owned but empty grenade class still shows its
        // zero in the no-offhand colour.
        c.any = true;
        c.count = game::saturatedSum(c.count, game::countOf(inventory->clip, weaponFileValue(world, name, "clipname")));
        c.count = game::saturatedSum(c.count, game::countOf(inventory->stock, weaponFileValue(world, name, "ammoname")));
    }
    return c;
}

void drawOffhandCounts(HudContext& ctx, HudFrame& frame) {
    if (!ctx.world || !ctx.world->player || !ctx.player.hudLibrary) return;
    const uint32_t flags = playerFlags(ctx);
    // In a vehicle the counts hide unless the vehicle HUD-off flag is set.
    if ((flags & kFlagInVehicle) && !(flags & kFlagVehicleHudOff)) return;
    const float alpha = frame.multiplayer ? 1.0f : showFade(ctx.timers.offhandShownAt, 3000, frame.viewTime);
    if (alpha <= 0.0f) return;
    const ui::Menu* menu = ctx.player.hudLibrary->find("offhandinfo");
    if (!menu) return;
    game::World& world = *ctx.world;
    const game::Inventory* inventory = findInventory(world);
    const float s = frame.s;
    for (const auto& owned : menu->items) {
        const ui::Item& item = *owned;
        if (item.ownerDraw < 100 || item.ownerDraw > 105) continue;
        // Owner draws 100 to 105 pair up: even numbers are frag grenades, odd ones smoke; 100 and
        // 101 are icons, 102 and 103 counts, 104 and 105 names.
        const bool frag = item.ownerDraw % 2 == 0;
        const std::string offhandClass = frag ? "Frag Grenade" : "Smoke Grenade";
        const OffhandCount count = offhandCount(world, inventory, offhandClass);
        const std::string off = game::peekPlayerOffhand(world, offhandClass);
        // A class with no offhand and no owned weapon is skipped entirely.
        if (off.empty() && !count.any) continue;
        Rgba color = colorWithAlpha(item.foreColor, alpha);
        // Item rects are relative to the menu's rect, both measured from the bottom-right corner.
        const float x = frame.width + (menu->rect.x + item.rect.x) * s;
        const float y = frame.height + (menu->rect.y + item.rect.y) * s;
        if (item.ownerDraw <= 101) {
            const std::string icon = off.empty() ? std::string() : weaponFileValue(world, off, "hudicon");
            if (!icon.empty())
                frame.out.push_back(edgeQuad(frame, x, y, item.rect.w, item.rect.h, color, hudMaterial(ctx, icon)));
            continue;
        }
        std::string label;
        if (item.ownerDraw <= 103) {
            label = std::to_string(count.count);
            if (count.count == 0) color = withRgb(color, kNoOffhandRed);
        } else {
            label = localized(ctx, frag ? "WEAPON_FRAGGRENADE" : "WEAPON_SMOKEGRENADE");
        }
        const MenuText text = menuText(ctx, frame, item);
        if (text.font)
            drawText(ctx, frame.out, label, x, y, text.scale, *text.font, color, 0.0f, 1.0f, item.textStyle);
    }
}

void drawFireMode(HudContext& ctx, HudFrame& frame, const HudWeapon& weapon, bool on) {
    const ui::Item* item = ctx.player.weaponFireMode;
    if (!item) return;
    const std::string icon = hudWeaponValue(weapon, "modeIcon");
    const float alpha =
        on && !frame.multiplayer ? showFade(ctx.timers.weaponNameShownAt, 1800, frame.viewTime) : (on ? 1.0f : 0.0f);
    if (icon.empty() || alpha <= 0.0f) return;
    frame.out.push_back(edgeQuad(frame, frame.width + item->rect.x * frame.s, frame.height + item->rect.y * frame.s,
                                 item->rect.w, item->rect.h, colorWithAlpha(item->foreColor, alpha),
                                 hudMaterial(ctx, icon)));
}

}  // namespace

HudWeapon currentHudWeapon(const HudContext& ctx) {
    HudWeapon w;
    w.player = ctx.player.weapon;
    const std::string playerName = w.player ? w.player->weaponName : std::string();
    const bool playerDefLoaded = w.player && w.player->weaponDef;
    const NetworkedPlayer& remote = ctx.player.networked;
    game::World* world = ctx.world;
    // A networked player's weapon and counts come straight from the snapshot; known means only
    // that the definition was found.
    if (remote.active) {
        if (world) w.def = game::weapon(*world, remote.weapon);
        w.counterName = remote.weapon;
        w.known = w.def != nullptr;
        w.clip = remote.clip;
        w.stock = remote.stock;
        return w;
    }
    if (world && world->player) {
        const std::string selected = util::asciiLower(ctx.player.selectedWeapon);
        const std::string held = util::asciiLower(playerName);
        const game::Inventory* inventory = findInventory(*world);
        // The selected weapon wins only when the inventory owns it; names are compared
        // lower-cased.
        std::string name2 = !selected.empty() && inventory && inventory->owned.count(selected) ? selected : held;
        if (name2 != held) w.def = game::weapon(*world, name2);
        // The held weapon's definition is looked up only when the player weapon has its def
        // loaded; otherwise w.def stays null and values come from the player's fields.
        if (!w.def && playerDefLoaded) w.def = game::weapon(*world, held);
        if (name2 == held) name2.clear();
        // The counter keeps the held name in its original case, or the selected name lower-cased.
        w.counterName = name2.empty() ? playerName : name2;
    } else {
        w.counterName = playerName;
    }
    // Known depends only on the held name, so a selection with nothing held stays unknown and the
    // ammo, name and fire-mode pieces are skipped.
    w.known = !playerName.empty();
    if (w.def) {
        const game::Inventory* inventory = world ? findInventory(*world) : nullptr;
        // With a definition, counts come from the inventory by its clip and ammo names; without an
        // inventory they keep their defaults.
        if (inventory) {
            w.clip = game::countOf(inventory->clip, hudWeaponValue(w, "clipName"));
            w.stock = game::countOf(inventory->stock, hudWeaponValue(w, "ammoName"));
        }
    } else if (w.player) {
        w.clip = w.player->clip;
        w.stock = w.player->stock;
    }
    return w;
}

std::string hudWeaponValue(const HudWeapon& weapon, std::string_view key) {
    if (weapon.def) return game::weapon_values::lookup(*weapon.def, key);
    if (!weapon.player) return {};
    // Lookup order: the resolved definition, then the player weapon's definition, then its own
    // fields.
    if (weapon.player->weaponDef) return game::PlayerWeapon::defValue(*weapon.player->weaponDef, key);
    return weapon.player->fieldValue(key);
}

float hudWeaponNumber(const HudWeapon& weapon, std::string_view key) {
    if (weapon.def || (weapon.player && weapon.player->weaponDef))
        return static_cast<float>(std::atof(hudWeaponValue(weapon, key).c_str()));
    // Without any definition the number comes from the player weapon's time(), defaulting to 0.
    return weapon.player ? weapon.player->time(key, 0.0f) : 0.0f;
}

std::string weaponFileValue(game::World& world, std::string_view weapon, std::string_view key) {
    const auto& def = game::weapon(world, weapon);
    return def ? game::weapon_values::lookup(*def, key) : std::string();
}

void drawWeaponStatus(HudContext& ctx, HudFrame& frame) {
    // The crosshair target draws regardless of the HUD switch or a vehicle.
    drawPiece(frame, "crosshair target", [&] { drawCrosshairTarget(ctx, frame); });
    const HudWeapon weapon = currentHudWeapon(ctx);
    const bool on = hudSwitchOn(ctx);
    // Only the in-vehicle flag hides the weapon pieces here; the offhand counts check the HUD-off
    // flag themselves.
    const bool hidden = (playerFlags(ctx) & kFlagInVehicle) != 0;
    // Off gives 0; multiplayer always 1; single player fades over the 3000 ms after the ammo
    // stamp.
    const float alpha =
        !on ? 0.0f : frame.multiplayer ? 1.0f : showFade(ctx.timers.ammoShownAt, 3000, frame.viewTime);
    if (weapon.known && !hidden && alpha > 0.0f)
        drawPiece(frame, "ammo counter", [&] { drawAmmoCounter(ctx, frame, weapon, alpha); });
    if (weapon.known && !hidden && on) drawPiece(frame, "weapon name", [&] { drawWeaponName(ctx, frame, weapon); });
    if (on) drawPiece(frame, "offhand counts", [&] { drawOffhandCounts(ctx, frame); });
    // Runs even with the switch off; drawFireMode then gets alpha 0 and draws nothing.
    if (weapon.known && !hidden) drawPiece(frame, "fire mode", [&] { drawFireMode(ctx, frame, weapon, on); });
}

}  // namespace tlm::hud
