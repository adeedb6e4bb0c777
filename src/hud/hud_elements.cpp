/*
 * Draws script-driven HUD elements and icons anchored in the world. Each element is a script
 * object whose position, alignment, colour, alpha, font, shader and timer fields are read anew
 * each frame. Fade, move and scale animations interpolate from a "from" field toward the current
 * value by the elapsed fraction of a start and duration pair. drawHudElements orders visible
 * non-waypoint elements by sort key and hands each to drawElement. drawElement resolves anchor and
 * alignment, then draws a shader image with an optional clock needle, or text. Waypoints and
 * multiplayer head icons are projected through the camera by drawWorldIcon.
 */
#include "hud/hud_elements.hpp"

#include "assets/localization.hpp"
#include "game/hud/message_text.hpp"
#include "game/killcam/teams.hpp"
#include "game/mp/player_damage.hpp"
#include "game/world/world.hpp"
#include "hud/hud_text.hpp"
#include "ui/menu_stack.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tlm::hud {

float elemNumber(const script::Object& element, const char* field, float fallback) {
    const script::Value v = element.get(field);
    // A missing or non-number field gives the fallback.
    return v.isNumber() ? v.asFloat() : fallback;
}

float elemProgress(const script::Object& element, const char* startField, const char* durationField,
                   int64_t viewTime) {
    const script::Value start = element.get(startField);
    const script::Value duration = element.get(durationField);
    // Returns 1, meaning finished, unless both fields are numbers and the duration is positive:
    // start 1000, duration 500 and viewTime 1250 give 0.5.
    if (!start.isNumber() || !duration.isNumber() || !(duration.asFloat() > 0.0f)) return 1.0f;
    const double p = (static_cast<double>(viewTime) - start.asFloat()) / duration.asFloat();
    return static_cast<float>(std::clamp(p, 0.0, 1.0));
}

void drawWorldIcon(const HudContext& ctx, HudFrame& frame, const render::Camera& camera, const game::Vec3& position,
                   float size, bool constantSize, float minRadius, const std::string& material, float alpha) {
    const float yaw = camera.yaw * game::kDegToRad;
    const float pitch = camera.pitch * game::kDegToRad;
    // Builds the camera basis: forward from yaw and pitch with positive pitch looking down, right
    // as its horizontal perpendicular, and up as right cross forward.
    const game::Vec3 f{std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), -std::sin(pitch)};
    const game::Vec3 r = game::normalizedOrSelf(game::Vec3{f[1], -f[0], 0.0f});
    const game::Vec3 u = game::cross(r, f);
    // The atan and tan cancel, so focal is 1/(0.75·tan(fov/2)), matching the crosshair's vertical
    // fov.
    const float focal = 1.0f / std::tan(std::atan(std::tan(camera.fov * 0.5f * game::kDegToRad) * 0.75f));
    const game::Vec3 d = game::sub(position, camera.origin);
    const float depth = game::dot(d, f);
    // Points less than 1 unit in front of the camera, and NaN depths, are not drawn.
    if (!(depth >= 1.0f)) return;
    // k is pixels per world unit at this depth; h is the half-size of the square.
    const float k = focal * frame.height * 0.5f / depth;
    const float x = frame.width * 0.5f + k * game::dot(d, r);
    const float y = frame.height * 0.5f - k * game::dot(d, u);
    // Constant size ignores depth, and either size is raised to minRadius times the frame height.
    float h = constantSize ? size * 0.0043f * frame.height : size * k;
    h = std::max(h, minRadius * frame.height);
    render::Quad2D q;
    q.left = x - h;
    q.top = y - h;
    q.right = x + h;
    q.bottom = y + h;
    q.color = {255, 255, 255, unitByte(alpha)};
    q.texture = hudMaterial(ctx, material);
    frame.out.push_back(q);
}

void drawHeadIcons(const HudContext& ctx, HudFrame& frame, const render::Camera& camera) {
    const float minRadius = settingNumber(ctx, "cg_headIconMinScreenRadius", 0.02f);
    // Constant sizing applies only when the setting is exactly "1".
    const bool constant = ctx.settings && ctx.settings("cg_constantSizeHeadIcons") == "1";
    // Expects ctx.world to be set.
    for (const game::MpHeadIcon& icon : game::mpHeadIcons(*ctx.world))
        drawWorldIcon(ctx, frame, camera, icon.origin, icon.size, constant, minRadius, icon.material, 1.0f);
}

void drawWaypoints(const HudContext& ctx, HudFrame& frame, const render::Camera& camera) {
    for (const script::ObjectPtr& element : ctx.world->ui.hudElements) {
        const script::Object& e = *element;
        // Only waypoint-flagged, visible elements with a string shader are drawn here.
        if (!e.get("$waypoint").truthy() || !game::mpHudElemVisible(*ctx.world, e)) continue;
        const script::Value shader = e.get("$shader");
        if (!shader.is<std::string>()) continue;
        const game::Vec3 position{elemNumber(e, "x", 0.0f), elemNumber(e, "y", 0.0f), elemNumber(e, "z", 0.0f)};
        const float size = elemNumber(e, "$width", 0.0f);
        const float alpha = elemNumber(e, "alpha", 1.0f);
        // Waypoints pass a minRadius of 0, so no size floor applies.
        if (size != 0.0f && alpha > 0.0f)
            drawWorldIcon(ctx, frame, camera, position, size, e.get("$waypointconst").truthy(), 0.0f,
                          shader.asString(), alpha);
    }
}

namespace {

// Origin and scale of an element's position along one axis.
struct Anchor {
    float origin = 0.0f;
    float scale = 1.0f;
};

Anchor horizontalAnchor(const HudFrame& f, const std::string& align) {
    // fullscreen stretches 640 units to the frame width; subleft and subright pin to the real
    // frame edges; right is the right edge of the virtual area; any other value anchors at xoff.
    if (align == "fullscreen") return {0.0f, f.width / 640.0f};
    if (align == "subleft") return {0.0f, f.s};
    if (align == "subright") return {f.width, f.s};
    if (align == "right") return {f.xoff + 640.0f * f.s, f.s};
    if (align == "center" || align == "center_safearea") return {f.width / 2.0f, f.s};
    return {f.xoff, f.s};
}

Anchor verticalAnchor(const HudFrame& f, const std::string& align) {
    // Vertical anchors have no offset, so any other value anchors at the top, 0.
    if (align == "fullscreen") return {0.0f, f.height / 480.0f};
    if (align == "middle" || align == "center_safearea") return {f.height / 2.0f, f.s};
    if (align == "bottom") return {f.height, f.s};
    return {0.0f, f.s};
}

// Two fields (0 when missing) on their way from the values of the "from" fields (the
// fields' own values when missing) over the animation of the start and duration fields.
std::array<float, 2> animatedPair(const script::Object& e, std::array<const char*, 2> fields,
                                  std::array<const char*, 2> from, const char* start, const char* duration,
                                  int64_t viewTime) {
    // Move example: x 100, $movex 0 and progress 0.25 give 25.
    std::array<float, 2> v{elemNumber(e, fields[0], 0.0f), elemNumber(e, fields[1], 0.0f)};
    const float p = elemProgress(e, start, duration, viewTime);
    if (p < 1.0f) {
        for (size_t i = 0; i < 2; ++i) {
            const float v0 = elemNumber(e, from[i], v[i]);
            v[i] = v0 + (v[i] - v0) * p;
        }
    }
    return v;
}

std::string textField(const script::Object& e, const char* field) {
    const script::Value v = e.get(field);
    // Undefined gives an empty string, so a missing alignment falls to the default branch.
    if (v.isUndefined()) return {};
    return v.toString();
}

// A text field: a localized string becomes its translation, or its key without one.
std::string shownField(const HudContext& ctx, const script::Object& e, const char* field) {
    const script::Value v = e.get(field);
    if (const auto* loc = v.getIf<script::LocalizedString>()) {
        const std::string* found = ctx.localization ? ctx.localization->find(loc->key) : nullptr;
        return found ? *found : loc->key;
    }
    return textField(e, field);
}

// A number without a fractional part in decimal, without converting it to an integer.
std::string valueText(const script::Value& v) {
    if (v.isNumber()) {
        const double d = v.asFloat();
        // NaN, infinities and fractions fall through to toString.
        if (std::isfinite(d) && std::floor(d) == d) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.0f", d);
            return buffer;
        }
    }
    return v.toString();
}

std::string timerText(const script::Object& e, float end, int64_t viewTime) {
    // $timerup counts up from end, otherwise down toward it rounded up, so 0.2 s left shows 0:01;
    // negatives clamp to 0, and 65 s shows "1:05".
    double seconds = e.get("$timerup").isNumber() ? std::trunc((static_cast<double>(viewTime) - end) / 1000.0)
                                                  : std::ceil((static_cast<double>(end) - viewTime) / 1000.0);
    const int64_t whole = clampToInt(seconds, 0, std::numeric_limits<int64_t>::max());
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(whole / 60),
                  static_cast<long long>(whole % 60));
    return buffer;
}

std::string fontNameOf(const HudContext& ctx, const std::string& font, float v) {
    if (font == "smallfixed") return "consoleFont";
    // bigfixed picks by the scaled size v: at most ui_smallFont gives small, below ui_bigFont
    // gives normal, anything else gives bold.
    if (font == "bigfixed") {
        if (v <= worldSettingNumber(ctx, "ui_smallFont", 0.25f)) return "smallFont";
        return v < worldSettingNumber(ctx, "ui_bigFont", 0.4f) ? "normalFont" : "boldFont";
    }
    return elementFontName(ctx, v);
}

// The needle's angle in 16-bit steps of a turn.
float needleAngle(double elapsed, double duration) {
    // A duration makes one full turn per duration, and 0 makes one turn per 60000 ms: elapsed
    // 15000 over 60000 gives 16384 steps, which is 90 degrees.
    const double steps = duration != 0.0 ? elapsed * 360.0 / duration * 65536.0 / 360.0 : elapsed * 65536.0 / 60000.0;
    double turn = std::fmod(std::trunc(steps), 65536.0);
    // NaN, including fmod of an infinite elapsed time, returns 0; negatives wrap into 0..65535.
    if (std::isnan(turn)) return 0.0f;
    if (turn < 0.0) turn += 65536.0;
    return static_cast<float>(turn * 360.0 / 65536.0);
}

void drawImageElement(const HudContext& ctx, const HudFrame& frame, const script::Object& e,
                      std::vector<render::Quad2D>& target, float X, float Y, float ax, float ay, const Anchor& h,
                      const Anchor& v, Rgba color) {
    const auto [w, ht] = animatedPair(e, {"$width", "$height"}, {"$scalew", "$scaleh"}, "$scalestart", "$scaletime",
                                      frame.viewTime);
    const std::string shader = e.get("$shader").asString();
    // The shader named "black" forces black while keeping alpha.
    if (shader == "black") color = {0, 0, 0, color[3]};
    render::Quad2D q;
    // ax and ay shift the box by its scaled size, so 0.5 centres it on X or Y.
    q.left = X - w * ax * h.scale;
    q.top = Y - ht * ay * v.scale;
    q.right = q.left + w * h.scale;
    q.bottom = q.top + ht * v.scale;
    q.color = color;
    q.texture = hudMaterial(ctx, shader);
    target.push_back(q);

    const script::Value clock = e.get("$clockdur");
    if (!clock.isNumber()) return;
    const double reference = elemNumber(e, "$timerend", 0.0f);
    // $clockup measures time since $timerend, otherwise time until it, never below 0; the needle
    // copies the image quad.
    double elapsed = e.get("$clockup").truthy() ? static_cast<double>(frame.viewTime) - reference
                                                : reference - static_cast<double>(frame.viewTime);
    elapsed = std::max(elapsed, 0.0);
    render::Quad2D needle = q;
    needle.texture = hudMaterial(ctx, shader + "needle");
    needle.angle = needleAngle(elapsed, clock.asFloat());
    target.push_back(needle);
}

void drawTextElement(HudContext& ctx, const HudFrame& frame, const script::Object& e,
                     std::vector<render::Quad2D>& target, float X, float Y, float ax, float ay, const Rgba& color) {
    const std::string text = hudElementShownText(ctx, e, frame.viewTime);
    if (text.empty()) return;
    const script::Value fontField = e.get("font");
    const std::string font = fontField.is<std::string>() ? fontField.asString() : std::string();
    // Base scale by font: bigfixed 0.5, smallfixed 1/3, others 0.25, then multiplied by fontscale.
    const float m = font == "bigfixed" ? 0.5f : font == "smallfixed" ? 1.0f / 3.0f : 0.25f;
    const float fs = elemNumber(e, "fontscale", 1.0f) * m;
    const HudFont* f = loadFont(ctx.fonts, fontNameOf(ctx, font, fs * frame.s));
    if (!f) return;
    // The scale fits the 48-unit size to the font's pixel height: fs 0.25, s 2 and pixelHeight 24
    // give 1.
    drawText(ctx, target, text, X, Y, frame.s * fs * 48.0f / static_cast<float>(f->font.pixelHeight), *f, color, ax,
             ay, 0);
}

void drawElement(HudContext& ctx, HudFrame& frame, const script::Object& e) {
    // Elements flagged foreground go to frame.foreground instead of frame.out.
    std::vector<render::Quad2D>& target = e.get("foreground").truthy() ? frame.foreground : frame.out;
    float alpha = elemNumber(e, "alpha", 1.0f);
    const script::Value colorField = e.get("color");
    game::Vec3 color = colorField.is<game::Vec3>() ? colorField.asVector() : game::Vec3{1.0f, 1.0f, 1.0f};
    const float fade = elemProgress(e, "$fadestart", "$fadetime", frame.viewTime);
    // While fading, alpha and colour interpolate from $fadealpha and $fadecolor toward the current
    // values.
    if (fade < 1.0f) {
        const float a0 = elemNumber(e, "$fadealpha", alpha);
        alpha = a0 + (alpha - a0) * fade;
        const script::Value c0 = e.get("$fadecolor");
        if (c0.is<game::Vec3>())
            for (size_t i = 0; i < 3; ++i) color[i] = c0.asVector()[i] + (color[i] - c0.asVector()[i]) * fade;
    }
    // Alpha of 0.001 or less, or NaN, draws nothing.
    if (!(alpha > 0.001f)) return;

    const auto [x, y] = animatedPair(e, {"x", "y"}, {"$movex", "$movey"}, "$movestart", "$movetime", frame.viewTime);
    const Anchor h = horizontalAnchor(frame, textField(e, "horzalign"));
    const Anchor v = verticalAnchor(frame, textField(e, "vertalign"));
    const std::string alignX = textField(e, "alignx");
    const std::string alignY = textField(e, "aligny");
    const float ax = alignX == "right" ? 1.0f : alignX == "center" ? 0.5f : 0.0f;
    const float ay = alignY == "bottom" ? 1.0f : alignY == "middle" ? 0.5f : 0.0f;
    const float X = h.origin + x * h.scale;
    const float Y = v.origin + y * v.scale;
    const Rgba bytes{unitByte(color[0]), unitByte(color[1]), unitByte(color[2]), unitByte(alpha)};

    // A string $shader makes an image; anything else is drawn as text.
    if (e.get("$shader").is<std::string>()) drawImageElement(ctx, frame, e, target, X, Y, ax, ay, h, v, bytes);
    else drawTextElement(ctx, frame, e, target, X, Y, ax, ay, bytes);
}

}  // namespace

std::string substituteKeyNames(const HudContext& ctx, std::string text) {
    static const std::vector<std::string> kNoKeys;
    const auto translate = [&ctx](const std::string& key) -> std::optional<std::string> {
        const std::string* found = ctx.localization ? ctx.localization->find(key) : nullptr;
        return found ? std::optional<std::string>(*found) : std::nullopt;
    };
    // Each "[{command}]" becomes the label of its bound keys, with an empty list when the command
    // is unbound or there is no world; an unterminated "[{" stops the scan and leaves the rest as
    // it is.
    for (size_t from = 0;;) {
        const size_t open = text.find("[{", from);
        if (open == std::string::npos) break;
        const size_t close = text.find("}]", open + 2);
        if (close == std::string::npos) break;
        const std::string command = text.substr(open + 2, close - open - 2);
        const std::vector<std::string>* keys = &kNoKeys;
        if (ctx.world) {
            const auto it = ctx.world->campaign.keyBindings.find(command);
            if (it != ctx.world->campaign.keyBindings.end()) keys = &it->second;
        }
        const std::string label = ui::keyBindingLabel(*keys, translate);
        text.replace(open, close + 2 - open, label);
        // Go on after the label: a label may itself hold "[{".
        from = open + label.size();
    }
    return text;
}

std::string hudElementShownText(const HudContext& ctx, const script::Object& e, int64_t viewTime) {
    std::string text = shownField(ctx, e, "$text");
    const script::Value end = e.get("$timerend");
    const script::Value value = e.get("$value");
    // A numeric timer wins over $value, which wins over $text; the label is then combined in and
    // key names substituted.
    if (end.isNumber()) text = timerText(e, end.asFloat(), viewTime);
    else if (!value.isUndefined()) text = valueText(value);
    return substituteKeyNames(ctx, game::hudElemText(shownField(ctx, e, "label"), text));
}

void drawHudElements(HudContext& ctx, HudFrame& frame) {
    // Sort keys are read once; NaN counts as 0 so the order stays strict.
    std::vector<std::pair<float, const script::Object*>> order;
    // Expects ctx.world to be set.
    for (const script::ObjectPtr& element : ctx.world->ui.hudElements) {
        float key = elemNumber(*element, "sort", 0.0f);
        if (std::isnan(key)) key = 0.0f;
        order.emplace_back(key, element.get());
    }
    // stable_sort keeps script order among equal keys, so their quads are appended in list order.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, element] : order) {
        // Waypoints are skipped here because drawWaypoints draws them.
        if (!game::mpHudElemVisible(*ctx.world, *element) || element->get("$waypoint").truthy()) continue;
        drawElement(ctx, frame, *element);
    }
}

}  // namespace tlm::hud
