/*
 * Draws the single-player objectives list and the death-screen quote as quads appended to
 * frame.out. drawObjectives checks the world, the mode, the three menu items and the cg_drawpaused
 * setting, and takes a fade alpha from the scores key. It then lets drawObjectiveRows lay out one
 * checkbox and its wrapped text per objective, with a connector line, before drawObjectivesHeading
 * adds the translated heading and its underline. objectiveRowText fills an objective's extra
 * pieces into its translated text. drawDeathQuote fades the quote in after death and wraps it with
 * wrapQuoteLines.
 */
#include "hud/hud_objectives.hpp"

#include "game/world/objective.hpp"
#include "game/world/world.hpp"
#include "hud/hud_text.hpp"
#include "ui/menu_records.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::hud {

namespace {

struct ObjectiveLook {
    Rgba color;
    const char* checkbox;  // used when the objective has no icon, or always for done and failed
    // When true and the objective has an icon, the icon replaces the checkbox texture.
    bool iconFirst;
};

// The look of states 1 to 5; state 2 (invisible) is never drawn.
ObjectiveLook objectiveLook(int32_t state) {
    // Active, done and current have their own looks; every other state, failed included, falls to
    // the default. drawObjectiveRows skips invisible objectives before calling this.
    switch (state) {
    case game::kObjectiveActive: return {{153, 153, 153, 255}, "checkbox_active", true};
    case game::kObjectiveDone: return {{89, 89, 89, 255}, "checkbox_done", false};
    case game::kObjectiveCurrent: return {{255, 255, 255, 255}, "checkbox_current", true};
    default: return {{102, 76, 76, 255}, "ui/assets/checkbox_fail", false};
    }
}

// Cumulative glyph advances (font pixels) of the text's prefixes, colour codes skipped.
std::vector<int64_t> prefixAdvances(std::string_view text, const HudFont& font) {
    // sums[i] is the advance of text[0..i), so the advance of any slice a..b is sums[b] - sums[a].
    // For "^1ab" with advance 10 per glyph the result is [0,0,0,10,20].
    std::vector<int64_t> sums(text.size() + 1, 0);
    for (size_t i = 0; i < text.size(); ++i) {
        sums[i + 1] = sums[i];
        // A '^' followed by a digit is a colour code: both bytes add nothing, and the skipped
        // entry is still filled so a cut inside the code has a defined width.
        if (text[i] == '^' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
            sums[i + 2] = sums[i];
            ++i;
            continue;
        }
        // A byte with no glyph in the font adds no advance.
        if (const assets::FontGlyph* g = font.glyph(static_cast<unsigned char>(text[i]))) sums[i + 1] += g->advance;
    }
    return sums;
}

// The objectives' alpha 0..1 from the scores key; negative when not shown.
float objectivesAlpha(const HudContext& ctx, int64_t now) {
    // While the key is held the list is at full alpha; after release it fades out over 300
    // view-time units.
    if (ctx.showScores) return 1.0f;
    const int64_t t0 = ctx.scoresReleasedAt;
    const int64_t d = now - t0;
    // A zero release time means the key was never released, so the list is not shown. With d = 150
    // the alpha is 150/300 = 0.5.
    if (t0 == 0 || d > 299) return -1.0f;
    const float a = d < 1 ? 1.0f : static_cast<float>(300 - d) / 300.0f;
    return a > 0.0f ? a : -1.0f;
}

// The checkbox rows and their wrapped texts; returns the last drawn checkbox's bottom and
// colour through the arguments, false when none was drawn.
bool drawObjectiveRows(HudContext& ctx, HudFrame& frame, const ui::Item& box, float cx, float cy, uint8_t alpha,
                       float& lastY, Rgba& lastColor) {
    // Without a font nothing is drawn, and lastY and lastColor keep their callers' values.
    const HudFont* font = fontForTextScale(ctx, frame.height, box.textScale);
    if (!font) return false;
    const float s = frame.s;
    // g scales font pixels to textScale * 48 virtual units; for example, textScale 0.25 and a
    // 24-pixel font give g = 0.5.
    const float g = box.textScale * 48.0f / static_cast<float>(font->font.pixelHeight);
    const float lineHeight = std::nearbyint(box.textScale * 48.0f);
    // A row is as tall as the larger of the text line and the checkbox, plus a 4-unit gap between
    // rows.
    const float rowHeight = std::max(lineHeight, box.rect.h);
    const float step = rowHeight + 4.0f;
    // Wider than about 4:3 the text wraps at 530 virtual units instead of 600. width() below
    // measures in the same units, because it uses g without s.
    const float wrap = frame.width / frame.height <= 1.3334334f ? 600.0f : 530.0f;
    const float textX = std::nearbyint((cx + box.rect.w + 12.0f) * s);
    bool drawn = false;
    float y = cy;
    for (const game::Objective& objective : ctx.world->campaign.objectives) {
        // States outside active..failed take no space. An invisible objective still advances y, so
        // its row is left empty.
        if (objective.state < game::kObjectiveActive || objective.state > game::kObjectiveFailed) continue;
        if (objective.state == game::kObjectiveInvisible) {
            y += step;
            continue;
        }
        const ObjectiveLook look = objectiveLook(objective.state);
        Rgba color = look.color;
        // The scores-key fade replaces the alpha of each look.
        color[3] = alpha;
        render::Quad2D q;
        q.left = cx * s;
        // y is the checkbox's bottom edge, so the box reaches rect.h above it.
        q.top = (y - box.rect.h) * s;
        q.right = (cx + box.rect.w) * s;
        q.bottom = y * s;
        q.color = color;
        q.texture = hudMaterial(ctx, look.iconFirst && !objective.icon.empty() ? objective.icon : look.checkbox);
        frame.out.push_back(q);
        drawn = true;
        // The last drawn checkbox's bottom and colour are kept for the connector line.
        lastY = y;
        lastColor = color;

        const std::string text = objectiveRowText(ctx, objective.text);
        // The prefix sums let the wrap loop measure any slice without re-walking the glyphs.
        const std::vector<int64_t> sums = prefixAdvances(text, *font);
        const auto width = [&](size_t a, size_t b) {
            return std::nearbyint(static_cast<float>(sums[b] - sums[a]) * g);
        };
        // The text is centred vertically in the row by half the difference between row height and
        // checkbox height, and scaled by g * s to screen pixels.
        const auto drawLine = [&](size_t a, size_t b) {
            drawText(ctx, frame.out, std::string_view(text).substr(a, b - a), textX,
                     std::nearbyint((y + (rowHeight - box.rect.h) / 2.0f) * s), g * s, *font, color, 0.0f, 1.0f,
                     box.textStyle);
        };
        size_t start = 0;
        // While the rest is too wide, this searches back from the end for the last space whose
        // slice from start fits. If none fits, the rest is drawn whole on one line, even if it is
        // too wide.
        while (width(start, text.size()) > wrap && text.size() - start >= 2) {
            size_t cut = 0;
            // p > start keeps the search off the space that a previous cut left at start.
            for (size_t p = text.size() - 1; p > start; --p) {
                if (text[p] == ' ' && width(start, p) <= wrap) {
                    cut = p;
                    break;
                }
            }
            if (cut == 0) break;
            drawLine(start, cut);
            start = cut;  // the next line begins with the space
            y += step;
        }
        drawLine(start, text.size());
        y += step;
    }
    // The line runs from the top of the first row's text to the top of the last checkbox. It is
    // skipped when these coincide, for example one objective whose checkbox is exactly lineHeight
    // tall.
    if (drawn) {
        // The connector from under the heading to the last checkbox.
        const float r = std::nearbyint(s);
        const float top = cy - lineHeight;
        const float bottom = lastY - box.rect.h;
        if (bottom != top) {
            // r is s rounded to whole pixels and gives the line width. The shadow is a 1-pixel
            // strip just right of the line, shifted down one unit.
            const float lx = (cx + box.rect.w + (12.0f - r) / 2.0f) * s;
            render::Quad2D shadow;
            shadow.left = lx + r;
            shadow.top = (top + 1.0f) * s;
            shadow.right = lx + r + 1.0f;
            shadow.bottom = (bottom + 1.0f) * s;
            shadow.color = {0, 0, 0, alpha};
            frame.out.push_back(shadow);
            render::Quad2D line;
            line.left = lx;
            line.top = top * s;
            line.right = lx + r;
            line.bottom = bottom * s;
            line.color = lastColor;
            frame.out.push_back(line);
        }
    }
    return drawn;
}

void drawObjectivesHeading(HudContext& ctx, HudFrame& frame, const ui::Menu& menu, const ui::Item& header,
                           uint8_t alpha) {
    const float s = frame.s;
    // The heading colour comes from the item's fore colour, with the fade alpha in place of its
    // own.
    const Rgba color{unitByte(header.foreColor.r), unitByte(header.foreColor.g), unitByte(header.foreColor.b), alpha};
    const float px = (menu.rect.x + header.rect.x) * s;
    const float py = (menu.rect.y + header.rect.y) * s;
    if (const HudFont* font = fontForTextScale(ctx, frame.height, header.textScale)) {
        drawText(ctx, frame.out, localizeKey(ctx, "CGAME_MISSIONOBJECTIVES"), std::nearbyint(px), std::nearbyint(py),
                 s * (header.textScale * 48.0f / static_cast<float>(font->font.pixelHeight)), *font, color, 0.0f,
                 1.0f, header.textStyle);
    }
    // The underline is r pixels tall, r below the heading origin, and reaches width - px so it is
    // symmetric about the screen. Its shadow sits r pixels right and is 1 pixel tall beneath it.
    const float r = std::nearbyint(s);
    render::Quad2D shadow;
    shadow.left = px + r;
    shadow.top = py + 2.0f * r;
    shadow.right = frame.width - px + r;
    shadow.bottom = py + 2.0f * r + 1.0f;
    shadow.color = {0, 0, 0, alpha};
    frame.out.push_back(shadow);
    render::Quad2D line;
    line.left = px;
    line.top = py + r;
    line.right = frame.width - px;
    line.bottom = py + 2.0f * r;
    line.color = color;
    frame.out.push_back(line);
}

}  // namespace

// Example: "KEY\x1fA\x1fB", with KEY translating to "Go to &&1 then &&2", gives "Go to A then B".
// Only the first "&&k" of each k is replaced. Text without 0x1f is translated whole, since
// substr(0, npos) takes all of it.
std::string objectiveRowText(const HudContext& ctx, std::string_view text) {
    const size_t first = text.find('\x1f');
    std::string out = localizeKey(ctx, text.substr(0, first));
    if (first == std::string_view::npos) return out;
    size_t k = 1;
    for (size_t start = first + 1;; ++k) {
        const size_t end = text.find('\x1f', start);
        // For the last piece, npos as the length takes everything after start.
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
        const std::string mark = "&&" + std::to_string(k);
        const size_t at = out.find(mark);
        if (at != std::string::npos) out.replace(at, mark.size(), piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

std::vector<std::string> wrapQuoteLines(std::string_view text, const HudFont& font, float g, float width) {
    std::vector<std::string> lines;
    std::string line;
    std::string word;
    const auto addWord = [&] {
        if (word.empty()) return;
        // This is greedy filling: the current line is pushed when adding a space and the word
        // would exceed width. A single word wider than width still gets a line of its own.
        if (!line.empty() && textWidth(line + " " + word, font, g) > width) lines.push_back(std::exchange(line, {}));
        if (!line.empty()) line += ' ';
        line += word;
        word.clear();
    };
    for (const char c : text) {
        // Runs of spaces or tabs give empty words, which addWord ignores.
        if (c == ' ' || c == '\t') {
            addWord();
        } else if (c == '\n') {
            addWord();
            // A line feed pushes the line even when empty, so "a\n\nb" gives "a", "", "b".
            lines.push_back(std::exchange(line, {}));
        } else {
            word += c;
        }
    }
    addWord();
    // A trailing empty line is dropped, so text ending in "\n" gets no blank last line.
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

void drawObjectives(HudContext& ctx, HudFrame& frame) {
    const HudMenuItems& menus = ctx.hudMenus;
    // The list is drawn only in single player, with a world and all three menu items present.
    if (!ctx.world || frame.multiplayer || !menus.objectiveInfo || !menus.objectiveCheckbox || !menus.objectiveHeader)
        return;
    if (settingIs(ctx, "cg_drawpaused", "0")) return;
    const float a = objectivesAlpha(ctx, frame.viewTime);
    if (a < 0.0f) return;
    const uint8_t alpha = unitByte(std::min(a, 1.0f));
    const ui::Menu& menu = *menus.objectiveInfo;
    const ui::Item& box = *menus.objectiveCheckbox;
    float lastY = 0.0f;
    Rgba lastColor{};
    // The first checkbox is placed at the menu origin plus the checkbox item's offset, in virtual
    // units.
    drawObjectiveRows(ctx, frame, box, menu.rect.x + box.rect.x, menu.rect.y + box.rect.y, alpha, lastY, lastColor);
    // The heading goes into the list after the rows.
    drawObjectivesHeading(ctx, frame, menu, *menus.objectiveHeader, alpha);
}

void drawDeathQuote(HudContext& ctx, HudFrame& frame) {
    const ui::Item* item = ctx.hudMenus.deathQuote;
    // Drawn only once a death time is set and it lies strictly before the view time.
    if (!ctx.world || !item || ctx.deathTime == 0 || ctx.deathTime >= frame.viewTime) return;
    const auto quote = ctx.world->cvars.find("ui_deadquote");
    if (quote == ctx.world->cvars.end()) return;
    const float ts = item->textScale;
    // The font is picked by the item's text scale in screen pixels, relative to a 480-unit-high
    // screen.
    const HudFont* font = loadFont(ctx.fonts, elementFontName(ctx, ts * frame.height / 480.0f));
    if (!font) return;
    const auto fadeSetting = ctx.world->cvars.find("hud_deathQuoteFadeTime");
    // Without the hud_deathQuoteFadeTime setting the fade lasts 1000.
    const int32_t fade = fadeSetting == ctx.world->cvars.end() ? 1000 : util::textToInt(fadeSetting->second);
    const int64_t e = frame.viewTime - ctx.deathTime;
    // The alpha factor ramps over the fade, so fade 1000 and e = 250 give 0.25. A fade of zero or
    // less shows the quote at full alpha at once.
    const float m = fade <= 0 || e > fade ? 1.0f : static_cast<float>(e) / static_cast<float>(fade);
    const ui::Color& fore = item->foreColor;
    const Rgba color{unitByte(fore.r), unitByte(fore.g), unitByte(fore.b), unitByte(m * fore.a)};
    const float g = ts * 48.0f / static_cast<float>(font->font.pixelHeight);
    // Only x is shifted by frame.xoff; y is scaled alone.
    const float x = (item->rect.x + item->textAlignX) * frame.s + frame.xoff;
    float y = (item->rect.y + item->textAlignY) * frame.s;
    // Lines are floor(ts * 48) + 5 virtual units apart; with ts 0.3 that is 14 + 5 = 19.
    const float lineStep = (std::floor(ts * 48.0f) + 5.0f) * frame.s;
    // The wrap width is the item's width in virtual units, matching the virtual glyph scale g.
    for (const std::string& line : wrapQuoteLines(localizeKey(ctx, quote->second), *font, g, item->rect.w)) {
        drawText(ctx, frame.out, line, x, y, frame.s * g, *font, color, 0.5f, 1.0f, item->textStyle);
        y += lineStep;
    }
}

}  // namespace tlm::hud
