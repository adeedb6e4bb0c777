/*
 * Draws the centre-screen hints: the use hint with its icon, the mantle and hold-breath prompts,
 * and the flashing message for a refused action. Each hint places its text and icons in the 640 x
 * 480 virtual screen, measuring the text in the font of a menu item cached in the view inputs. The
 * first bound key is put in place of an "&&1" marker. The use hint fades through the view's
 * CursorHintFade, which keeps the last hint so that it is still drawn after the World's hint
 * clears. The refused action shows for 1800 after its recorded time and is then cleared.
 */
#include "hud/hud_hints.hpp"

#include "game/input/client_input.hpp"
#include "game/weapons/player_weapon.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/messages.hpp"
#include "game/world/world.hpp"
#include "hud/hud_scope.hpp"
#include "hud/hud_status.hpp"
#include "hud/hud_text.hpp"
#include "log/trace.hpp"
#include "ui/menu_records.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tlm::hud {

namespace {

constexpr uint32_t kFlagNoHoldBreath = 0x4000;  // bit 14
constexpr Rgba kHintWhite = {255, 255, 255, 255};

// Without an input, the player does not count as typing.
bool typing(const HudContext& ctx) { return ctx.view.input && ctx.view.input->textEntry; }

// The translation of a key, or the key itself.
std::string translated(const HudContext& ctx, const std::string& key) {
    const std::string* found = findLocalized(ctx, key);
    return found ? *found : key;
}

// A hint text in its item's font: glyph scale and width in virtual units.
struct HintText {
    const HudFont* font = nullptr;
    float g = 0.0f;
    float width = 0.0f;
};

HintText measure(HudContext& ctx, const HudFrame& frame, const ui::Item& item, const std::string& text) {
    HintText t;
    t.font = fontForTextScale(ctx, frame.height, item.textScale);
    // Without a font, g and the width stay 0, and callers skip drawing.
    if (!t.font) return t;
    // For example, a textScale of 0.5 with a 24-pixel font gives a glyph scale of 1.
    t.g = item.textScale * 48.0f / static_cast<float>(t.font->font.pixelHeight);
    t.width = textWidth(text, *t.font, t.g);
    return t;
}

void drawHintText(HudContext& ctx, HudFrame& frame, const HintText& t, const std::string& text, float x, float y,
                  const Rgba& color, int32_t style) {
    // The virtual position and the glyph scale are both converted to pixels through the frame
    // mapping.
    drawText(ctx, frame.out, text, x * frame.s + frame.xoff, y * frame.s, t.g * frame.s, *t.font, color, 0.0f, 1.0f,
             style);
}

render::Quad2D iconQuad(const HudContext& ctx, const HudFrame& frame, float x, float y, float w, const Rgba& color,
                        const std::string& icon) {
    // Icons are always 40 virtual units tall; their width is 40 or 80.
    render::Quad2D q = virtualQuad(frame, x, y, x + w, y + 40.0f, color);
    q.texture = hudMaterial(ctx, icon);
    return q;
}

void logHint(HudContext& ctx, float a, int64_t nowMs) {
    const game::CursorHintFade::Hint& last = ctx.view.hintFade.last;
    const game::PlayerUseHint& current = ctx.world->weapons.useHint;
    std::string description = "none";
    // A negative fade value means no hint is showing and is logged as "none".
    if (a >= 0.0f) {
        // The texts come from servers and scripts: no control byte may split the line.
        description = "hint " + std::to_string(last.kind) + " weapon '" + game::withoutControlBytes(last.weapon) +
                      "' text '" + game::withoutControlBytes(last.text) + "'";
        if (current.kind == 0 && current.weapon.empty()) description += " (fading)";
    }
    // Only a change of description is logged, so a steady hint writes one line.
    if (description == ctx.view.hintLogged) return;
    log::Trace("hint") << "[hint] t=" << nowMs << " " << description;
    ctx.view.hintLogged = description;
}

// The icon of a hint and its width; an empty icon draws nothing.
std::string hintIcon(HudContext& ctx, const game::CursorHintFade::Hint& hint, float& w) {
    w = 40.0f;
    // A weapon hint uses the weapon's hudicon, or the generic usable icon when the weapon has none
    // or is unknown. A widelisticon value other than "0" doubles the width to 80.
    if (!hint.weapon.empty()) {
        const auto& def = game::weapon(*ctx.world, hint.weapon);
        std::string icon = def ? game::PlayerWeapon::defValue(*def, "hudicon") : std::string();
        if (def) {
            const auto wide = def->find("widelisticon");
            if (wide != def->end() && wide->second != "0") w = 80.0f;
        }
        return icon.empty() ? "gfx/icons/hint_usable" : icon;
    }
    // Without a weapon, the kind chooses the icon. Any other kind gives empty, which drawUseHint
    // treats as nothing to draw.
    switch (hint.kind) {
    case 4: return "hint_friendly";
    case 3: return "hint_health";
    case 2: return "gfx/icons/hint_usable";
    default: return std::string();
    }
}

}  // namespace

std::string keyLabel(const HudContext& ctx, std::initializer_list<const char*> commands) {
    if (!ctx.view.input) return std::string();
    // Commands are tried in order, and the first key of the first command that has any binding
    // wins. With no input or no binding, the label is empty.
    for (const char* command : commands) {
        const std::vector<std::string> keys = ctx.view.input->keysFor(command);
        if (!keys.empty()) return keys.front();
    }
    return std::string();
}

std::string withKeyLabel(std::string text, const std::string& label) {
    // Only the first "&&1" is replaced; text without one comes back unchanged.
    const size_t at = text.find("&&1");
    if (at != std::string::npos) text.replace(at, 3, label);
    return text;
}

const char* refusedActionKey(int32_t index) {
    static constexpr std::array<const char*, 5> kKeys = {"WEAPON_NO_AMMO", "WEAPON_NO_FRAG_GRENADE",
                                                         "WEAPON_NO_SMOKE_GRENADE", "GAME_STAND_BLOCKED",
                                                         "GAME_CROUCH_BLOCKED"};
    // Indices 1..5 map into the table. 0 or any value outside that range gives null, which
    // drawRefusedAction skips.
    return index >= 1 && index <= 5 ? kKeys[static_cast<size_t>(index - 1)] : nullptr;
}

void drawUseHint(HudContext& ctx, HudFrame& frame) {
    game::CursorHintFade& fade = ctx.view.hintFade;
    if (!ctx.world) {
        // Without a World, the fade is reset so a later World does not start with a leftover hint.
        fade.reset();
        return;
    }
    const int64_t nowMs = frame.viewTime;
    const float a = fade.update(ctx.world->weapons.useHint, nowMs, 100, 100);
    // Logging runs before the visibility checks, so hints are recorded even on frames where they
    // are not drawn.
    if (ctx.switches.hintLog) logHint(ctx, a, nowMs);
    const ui::Item* item = ctx.view.cursorHints;
    if (!item || playerOnTurret(ctx) || !(a >= 0.0f)) return;

    const game::CursorHintFade::Hint& last = fade.last;
    std::string t = last.text;
    // A health hint with no text of its own uses the pickup-health string, but only when that key
    // has a translation.
    if (t.empty() && last.weapon.empty() && last.kind == 3 && findLocalized(ctx, "PLATFORM_PICKUPHEALTH"))
        t = "PLATFORM_PICKUPHEALTH";
    float w = 40.0f;
    const std::string icon = hintIcon(ctx, last, w);
    if (icon.empty()) return;
    const Rgba color = {255, 255, 255, unitByte(a)};
    // Without text, the icon alone is centred on 320. With text, the text and icon are centred
    // together, the icon follows the text and moves up to 290. For example, a width of 40 with 100
    // of text puts the text at 250 and the icon at 350.
    float x = 320.0f - w / 2.0f;
    float y = 310.0f;
    if (!t.empty()) {
        std::string label = keyLabel(ctx, {"+activate"});
        // When +activate has no binding, the label falls back to the translation of KEY_USE.
        if (label.empty()) label = translated(ctx, "KEY_USE");
        const std::string text = withKeyLabel(localizeMessage(ctx, t), label);
        const HintText m = measure(ctx, frame, *item, text);
        if (m.font) {
            x = 320.0f - (w + m.width) / 2.0f;
            drawHintText(ctx, frame, m, text, x, 310.0f + std::floor(item->textScale * 48.0f) * 0.5f, color,
                         item->textStyle);
            x += m.width;
            y = 290.0f;
        }
    }
    frame.out.push_back(iconQuad(ctx, frame, x, y, w, color, icon));
}

void drawMantleHint(HudContext& ctx, HudFrame& frame) {
    const ui::Item* item = ctx.view.mantleHint;
    if (!ctx.world || !ctx.view.mantleAvailable || !item || typing(ctx) || !hudSwitchOn(ctx)) return;
    const std::string text =
        withKeyLabel(translated(ctx, "PLATFORM_MANTLE"), keyLabel(ctx, {"+gostand", "+moveup"}));
    const HintText m = measure(ctx, frame, *item, text);
    if (!m.font) return;
    // The text and the 40-wide icon are centred as one; a 120-wide text starts at 240 and the icon
    // at 360.
    const float x = 320.0f - (m.width + 40.0f) / 2.0f;
    drawHintText(ctx, frame, m, text, x, 370.0f + std::floor(item->textScale * 48.0f) * 0.5f, kHintWhite,
                 item->textStyle);
    render::Quad2D q = virtualQuad(frame, x + m.width, 350.0f, x + m.width + 40.0f, 390.0f, kHintWhite);
    q.texture = hudMaterial(ctx, "hint_mantle");
    frame.out.push_back(q);
}

void drawHoldBreathHint(HudContext& ctx, HudFrame& frame) {
    const ui::Item* item = ctx.view.holdBreathHint;
    const game::PlayerWeapon* weapon = ctx.player.weapon;
    if (!ctx.world || !ctx.world->player || !item || !weapon || typing(ctx) || !hudSwitchOn(ctx)) return;
    // No prompt is shown while the client is paused, or when the player is flagged as unable to
    // hold breath or is in a vehicle.
    if (settingIs(ctx, "cl_paused", "1") || (playerFlags(ctx) & (kFlagNoHoldBreath | kFlagInVehicle))) return;
    // Only a fully aimed-down-sights weapon shows the prompt; any partial fraction hides it.
    if (weapon->adsFraction != 1.0f) return;
    const std::string reticle = localWeaponValue(ctx, "adsOverlayReticle");
    // Weapons with no ADS overlay reticle, or of the item class, get no prompt.
    if (reticle.empty() || reticle == "none" || localWeaponValue(ctx, "weaponClass") == "item") return;
    const std::string text = withKeyLabel(translated(ctx, "PLATFORM_HOLD_BREATH"),
                                          keyLabel(ctx, {"+holdbreath", "+melee_breath", "+breath_binoculars"}));
    const HintText m = measure(ctx, frame, *item, text);
    if (!m.font) return;
    // The text is centred on its floored half width; a width of 101 starts at 270.
    drawHintText(ctx, frame, m, text, 320.0f - std::floor(m.width * 0.5f), 110.0f, kHintWhite, item->textStyle);
}

void drawRefusedAction(HudContext& ctx, HudFrame& frame) {
    const ui::Item* item = ctx.view.invalidCmdHint;
    int32_t& index = ctx.view.refusedAction;
    if (!ctx.world || !item || index == 0) return;
    const int64_t nowMs = frame.viewTime;
    const int64_t start = ctx.view.refusedActionAt;
    // Once 1800 has passed, the index is cleared, and nothing is drawn until the index is set
    // again.
    if (nowMs > start + 1800) {
        index = 0;
        return;
    }
    const char* key = refusedActionKey(index);
    if (!key) return;
    const std::string text = translated(ctx, key);
    const HintText m = measure(ctx, frame, *item, text);
    if (!m.font) return;
    const ui::Color& fc = item->foreColor;
    // The alpha ramps from 0 to just under 1 and restarts every 600; at 900 after the start it is
    // 0.5.
    const double phase = static_cast<double>((nowMs - start) % 600) / 600.0;
    const Rgba color = {unitByte(fc.r), unitByte(fc.g), unitByte(fc.b), unitByte(phase)};
    const int64_t tw = clampToInt(m.width, INT32_MIN, INT32_MAX);
    // The width is clamped into the int32 range and halved with nearbyint, which rounds to even in
    // the default mode. A width of 101 gives 50.5, which rounds to 50, so x is 270.
    const float x = 320.0f - static_cast<float>(std::nearbyint(static_cast<double>(tw) / 2.0));
    drawHintText(ctx, frame, m, text, x, 110.0f, color, item->textStyle);
}

}  // namespace tlm::hud
