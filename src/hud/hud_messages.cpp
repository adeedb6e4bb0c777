/*
 * Draws the HUD's timed texts: the plain and bold message windows, the centre print, the name
 * under the crosshair and the subtitles. Messages and subtitles become WindowRows, each one
 * wrapped line with its shown and hide times. drawMessageRows stacks them upward from a base line,
 * fading each row in and out and sliding the stack while newer rows fade in. Expiry runs before
 * drawing: drawMessageWindows expires the screen messages, and drawSubtitles calls
 * expireSubtitles. Rows are timed on the nanosecond clock; the centre print and crosshair name use
 * the frame's view time in ms.
 */
#include "hud/hud_messages.hpp"

#include "game/killcam/teams.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/spectate.hpp"
#include "game/world/world.hpp"
#include "hud/hud_text.hpp"
#include "ui/menu_records.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tlm::hud {

namespace {

// Only the newest rows are kept: 9 per message window and 10 for subtitles.
constexpr size_t kMaxMessageRows = 9;
constexpr size_t kMaxSubtitleRows = 10;
// A row fades in over its first 250 ms and out over its last 500 ms.
constexpr float kFadeInMs = 250.0f;
constexpr float kFadeOutMs = 500.0f;

// The last colour code (a caret and a digit) in the word; empty when none.
std::string lastColourCode(std::string_view word) {
    // Scans from the end, so "^1red^3blue" gives "^3". A word shorter than two characters has
    // none.
    for (size_t i = word.size(); i >= 2; --i) {
        if (word[i - 2] == '^' && util::isAsciiDigit(word[i - 1])) return std::string(word.substr(i - 2, 2));
    }
    return {};
}

// Milliseconds from a to b (b later), as a float.
float msBetween(uint64_t a, uint64_t b) { return static_cast<float>(static_cast<double>(b - a) / 1e6); }

// A subtitle's translation, or its text when it has none.
std::string subtitleText(const HudContext& ctx, const Subtitle& sub) {
    const std::string* found = findLocalized(ctx, sub.text);
    return found ? *found : sub.text;
}

// The hide fraction of the windows while the objectives list comes up or is shown.
float messageHide(const HudContext& ctx, int64_t viewTime) {
    // With cg_drawpaused at "0" the windows are never hidden. Otherwise they are fully hidden
    // while the objectives are shown, and come back linearly over 300 ms after the objectives
    // change: 150 ms after gives 0.5. A change stamped in the future counts as fully hidden.
    if (settingIs(ctx, "cg_drawpaused", "0")) return 0.0f;
    if (ctx.objectivesShown) return 1.0f;
    if (!ctx.world || ctx.objectivesChangedAt == 0) return 0.0f;
    const int64_t a = viewTime - ctx.objectivesChangedAt;
    if (a > 299) return 0.0f;
    return a < 1 ? 1.0f : static_cast<float>(300 - a) / 300.0f;
}

// The plain window's base line: under the compass in multiplayer, else 100.
float plainWindowY(const HudContext& ctx, const HudFrame& frame) {
    // The base line is 480 plus the compass menu's y, moved up by its height times
    // (cg_hudCompassSize - 1), plus 12, rounded. The defaults (y -140, height 160) at size 1 give
    // 352, and size 1.5 gives 272. A missing or empty size counts as 1, while an unparsable one
    // reads as 0 and lowers the line by a full height.
    if (!frame.multiplayer) return 100.0f;
    float cy = -140.0f;
    float ch = 160.0f;
    if (const ui::Menu* compass = ctx.hudMenus.compass) {
        cy = compass->rect.y;
        ch = compass->rect.h;
    }
    float k1 = 0.0f;
    const auto it = ctx.world->cvars.find("cg_hudCompassSize");
    if (it != ctx.world->cvars.end() && !it->second.empty()) k1 = static_cast<float>(std::atof(it->second.c_str())) - 1.0f;
    return std::floor(480.0f + cy - k1 * ch + 12.0f + 0.5f);
}

// The channel of an obituary text colour: the team colour times the row's byte.
uint8_t mixChannel(float unit, uint8_t channel) {
    // NaN gives 0. The unit is held to 0..1 and scales the row's byte, so 0.5 of 200 gives 100;
    // the row's alpha is kept as it is.
    const double c = std::isnan(unit) ? 0.0 : std::clamp(static_cast<double>(unit), 0.0, 1.0);
    return static_cast<uint8_t>(clampToInt(c * channel, 0, 255));
}

Rgba mixColour(const std::array<float, 3>& team, const Rgba& row) {
    return {mixChannel(team[0], row[0]), mixChannel(team[1], row[1]), mixChannel(team[2], row[2]), row[3]};
}

void drawObitRow(const HudContext& ctx, HudFrame& frame, const game::ScreenMessage::Obit& obit, float x, float y,
                 float g2, float size, const HudFont& font, const Rgba& color) {
    const assets::FontGlyph* space = font.glyph(' ');
    // The gap between texts and icon is one space's advance, or none when the font has no space
    // glyph.
    const float sp = space ? static_cast<float>(space->advance) * g2 : 0.0f;
    float iconX = x;
    if (!obit.leftText.empty()) {
        drawText(ctx, frame.out, obit.leftText, x, y, g2, font, mixColour(obit.leftColor, color), 0.0f, 0.0f, 3);
        iconX = x + sp + textWidth(obit.leftText, font, g2);
    }
    // Icon size is given in row heights: iconSize times the row size, in pixels. The icon is
    // centred vertically in a row of size * frame.s.
    const float iconW = obit.iconSize[0] * size * frame.s;
    const float iconH = obit.iconSize[1] * size * frame.s;
    render::Quad2D q;
    q.left = iconX;
    q.top = y + (size * frame.s - iconH) / 2.0f;
    q.right = q.left + iconW;
    q.bottom = q.top + iconH;
    // A flipped icon swaps its u coordinates, mirroring it left to right.
    if (obit.iconFlipped) {
        q.uvTopLeft = {1.0f, 0.0f};
        q.uvBottomRight = {0.0f, 1.0f};
    }
    // The icon is untinted but takes the row's fading alpha.
    q.color = {255, 255, 255, color[3]};
    q.texture = hudMaterial(ctx, obit.icon);
    frame.out.push_back(q);
    drawText(ctx, frame.out, obit.rightText, iconX + iconW + sp, y, g2, font, mixColour(obit.rightColor, color), 0.0f,
             0.0f, 3);
}

// Nanoseconds of a duration in seconds, saturating; NaN counts as 0.
uint64_t secondsToNs(double seconds) {
    // Non-positive and NaN durations give 0. Anything from 1.8e19 ns up saturates, which keeps the
    // cast below the largest uint64_t.
    if (!(seconds > 0.0)) return 0;
    const double ns = seconds * 1e9;
    return ns >= 1.8e19 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(ns);
}

uint64_t addSaturating(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// A setting held to lo..hi; NaN gives lo.
float clampSetting(float value, float lo, float hi) { return std::isnan(value) ? lo : std::clamp(value, lo, hi); }

}  // namespace

// Widths count bytes, colour codes included, and runs of ASCII space collapse. A word starts a new
// row when the non-empty row plus a space and the word would pass the width; a longer word is
// never split. With colourPrefix, each new row starts with the last colour code seen, with no
// space after it: width 10 on "^1aaa bbbbbb" gives "^1aaa" and "^1bbbbbb".
std::vector<std::string> wrapMessageWords(std::string_view text, size_t width, bool colourPrefix) {
    std::vector<std::string> rows;
    std::string row;
    std::string prefix;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && util::isAsciiSpace(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !util::isAsciiSpace(text[i])) ++i;
        if (i == start) break;
        const std::string_view word = text.substr(start, i - start);
        if (!row.empty() && row.size() + 1 + word.size() > width) {
            rows.push_back(std::move(row));
            row = prefix;
        }
        if (!row.empty() && row != prefix) row += ' ';
        row += word;
        if (colourPrefix) {
            std::string code = lastColourCode(word);
            if (!code.empty()) prefix = std::move(code);
        }
    }
    if (!row.empty()) rows.push_back(std::move(row));
    return rows;
}

std::vector<WindowRow> buildMessageRows(const HudContext& ctx, const std::vector<game::ScreenMessage>& messages,
                                        bool bold, size_t width) {
    std::vector<WindowRow> rows;
    for (const game::ScreenMessage& m : messages) {
        // Each window takes only the messages of its own weight.
        if (m.bold != bold) continue;
        if (m.obit) {
            // An obituary takes one row with no text, pointing at the message's obit record.
            rows.push_back({std::string(), m.shownAt, m.hideAt, m.obit.get()});
            continue;
        }
        for (std::string& text : wrapMessageWords(localizeMessage(ctx, m.text), width, true))
            rows.push_back({std::move(text), m.shownAt, m.hideAt, nullptr});
    }
    // The oldest rows are dropped first, so 12 rows keep their last 9.
    if (rows.size() > kMaxMessageRows) rows.erase(rows.begin(), rows.end() - kMaxMessageRows);
    return rows;
}

void drawMessageRows(const HudContext& ctx, HudFrame& frame, const std::vector<WindowRow>& rows, float x, float y,
                     float step, const HudFont& font, const Rgba& color, float size, float scale) {
    // Without a clock, now is 0, so every timed row counts as not yet shown and is skipped.
    const uint64_t now = ctx.ticksNs ? ctx.ticksNs() : 0;
    float slide = 0.0f;
    // A row not yet shown adds a full step to the slide, and a row fading in adds what is left of
    // its fade. With step 12 and one row 100 ms old, the slide is 0.6 * 12 = 7.2, so the stack is
    // drawn 7 units lower and rises as that row ages. Rows with shownAt 0 are untimed: they never
    // slide or fade.
    for (const WindowRow& row : rows) {
        if (row.shownAt == 0) continue;
        if (now <= row.shownAt) {
            slide += step;
        } else {
            const float age = msBetween(row.shownAt, now);
            if (age < kFadeInMs) slide += (1.0f - age / kFadeInMs) * step;
        }
    }
    const float g2 = size * scale * frame.s / static_cast<float>(font.font.pixelHeight);
    // The newest row is drawn at the bottom, one step above the base line plus the rounded slide,
    // and each older row one step higher. A skipped row still uses its step, since the loop moves
    // yr for it too.
    float yr = y - step + std::floor(slide + 0.5f);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it, yr -= step) {
        const WindowRow& row = *it;
        float f = 1.0f;
        if (row.shownAt != 0) {
            if (now < row.shownAt || now >= row.hideAt) continue;
            const float age = msBetween(row.shownAt, now);
            const float remaining = msBetween(now, row.hideAt);
            // Fade-in is checked before fade-out; 100 ms in gives 0.4 of the colour's alpha.
            if (age < kFadeInMs) f = age / kFadeInMs;
            else if (remaining < kFadeOutMs) f = remaining / kFadeOutMs;
        }
        Rgba rowColor = color;
        rowColor[3] = static_cast<uint8_t>(clampToInt(f * static_cast<float>(color[3]), 0, 255));
        // yr is in menu units, while x is already in pixels.
        if (row.obit) drawObitRow(ctx, frame, *row.obit, x, yr * frame.s, g2, size, font, rowColor);
        else drawText(ctx, frame.out, row.text, x, yr * frame.s, g2, font, rowColor, 0.0f, 0.0f, 3);
    }
}

void drawMessageWindows(HudContext& ctx, HudFrame& frame) {
    // Expired messages are removed before any row is built.
    game::expireScreenMessages(ctx.messages, ctx.ticksNs ? ctx.ticksNs() : 0);
    // While paused the windows are hidden. Otherwise the objectives' hide fraction dims them, and
    // what remains becomes the alpha.
    const float m = settingIs(ctx, "cl_paused", "1") ? 0.0f : 1.0f - messageHide(ctx, frame.viewTime);
    if (!(m > 0.0f)) return;
    const Rgba color{255, 255, 255, unitByte(m)};
    const float v = 0.25f * frame.height / 480.0f;
    // The plain window takes non-bold messages wrapped at 70 characters, 6 units from the left, in
    // 12-unit rows rising from plainWindowY. The bold window wraps at 60 characters, starts at x
    // 320 and rises from y 180 in 16-unit rows.
    if (const HudFont* font = loadFont(ctx.fonts, generalFontName(v))) {
        drawMessageRows(ctx, frame, buildMessageRows(ctx, ctx.messages, false, 70), 6.0f * frame.s + frame.xoff,
                        plainWindowY(ctx, frame), 12.0f, *font, color, 12.0f, 1.0f);
    }
    if (const HudFont* font = loadFont(ctx.fonts, boldFontName(v))) {
        drawMessageRows(ctx, frame, buildMessageRows(ctx, ctx.messages, true, 60), 320.0f * frame.s + frame.xoff,
                        180.0f, 16.0f, *font, color, 12.0f, 1.0f);
    }
}

void drawCentrePrint(HudContext& ctx, HudFrame& frame) {
    // A negative stamp means there is no centre print.
    if (ctx.centrePrintAt < 0) return;
    // Unsigned: a print stamped after the view time counts as old.
    const uint64_t a = static_cast<uint64_t>(frame.viewTime - ctx.centrePrintAt);
    if (a >= 2000) {
        ctx.centrePrintAt = -1;
        return;
    }
    // Alpha stays full until 1900 ms, then falls linearly to 0 over the last 100 ms: at 1950 ms it
    // is 0.5.
    const float alpha = a < 1901 ? 1.0f : static_cast<float>(2000 - a) / 100.0f;
    std::string text = localizeMessage(ctx, ctx.centrePrintText);
    // The text is cut to 75 bytes after localizing.
    if (text.size() > 75) text.resize(75);
    const HudFont* font = loadFont(ctx.fonts, bigFontName(0.28125f * frame.height / 480.0f));
    if (!font) return;
    const std::string y = ctx.settings ? ctx.settings("cg_centerPrintY") : std::string();
    // cg_centerPrintY is an offset from the middle row, 240. When it is unset, the print sits at
    // 180.
    const float cy = y.empty() ? 180.0f : static_cast<float>(std::atof(y.c_str())) + 240.0f;
    drawText(ctx, frame.out, text, frame.width / 2.0f, (cy - 16.2f) * frame.s,
             frame.s * 13.5f / static_cast<float>(font->font.pixelHeight), *font,
             {255, 255, 255, unitByte(std::min(alpha, 1.0f))}, 0.5f, 0.0f, 3);
}

void drawCrosshairNames(HudContext& ctx, HudFrame& frame, const render::Camera& camera) {
    if (settingIs(ctx, "cg_drawCrosshairNames", "0")) return;
    game::World& world = *ctx.world;
    const int32_t local = world.mpState->localClient;
    // The stored target and its time change only when the ray hits a client other than the one the
    // local client follows. Between hits the last name lingers.
    const int32_t c = game::mpCrosshairClient(world, camera.origin, camera.forward());
    if (c >= 0 && c != game::mpFollowing(world, local)) {
        ctx.crosshairClient = c;
        ctx.crosshairAt = frame.viewTime;
    }
    if (ctx.crosshairAt < 0) return;
    // The name shows for 150 ms after the last hit: full until 50 ms, then fading over the last
    // 100. A stamp in the future wraps to a large value and hides it.
    const uint64_t a = static_cast<uint64_t>(frame.viewTime - ctx.crosshairAt);
    if (a >= 150) return;
    const float alpha = a < 51 ? 1.0f : static_cast<float>(150 - a) / 100.0f;
    const game::Entity* entity = game::mpClientEntity(world, ctx.crosshairClient);
    if (!entity) return;
    const int32_t localTeam = game::mpLocalTeam(world);
    const int32_t team = game::mpTeamOf(world, entity);
    // Names show only when the local team is known: spectators see anyone, other players see only
    // team-mates.
    if (localTeam == game::kTeamNone || (localTeam != game::kTeamSpectator && localTeam != team)) return;
    const HudFont* font = loadFont(ctx.fonts, bigFontName(frame.height / 480.0f / 3.0f));
    if (!font) return;
    const std::string& name = game::mpClient(world, ctx.crosshairClient)->name;
    drawText(ctx, frame.out, name, settingNumber(ctx, "cg_drawCrosshairNamesPosX", 300.0f) * frame.s + frame.xoff,
             (settingNumber(ctx, "cg_drawCrosshairNamesPosY", 180.0f) + 16.0f) * frame.s,
             frame.s * 16.0f / static_cast<float>(font->font.pixelHeight), *font,
             {255, 255, 255, unitByte(std::min(alpha, 1.0f))}, 0.0f, 0.0f, 3);
}

namespace {

// Defaults to 3 seconds; a negative setting counts as 0.
float subtitleMinimum(const HudContext& ctx) { return std::max(settingNumber(ctx, "cg_subtitleMinTime", 3.0f), 0.0f); }

uint64_t subtitleEnd(const Subtitle& sub, float minimum) {
    // A subtitle lasts at least the minimum. A NaN duration also takes the minimum, since the
    // comparison fails.
    const float seconds = sub.duration > minimum ? sub.duration : minimum;
    return addSaturating(sub.startedAt, secondsToNs(seconds));
}

}  // namespace

void expireSubtitles(HudContext& ctx) {
    const uint64_t now = ctx.ticksNs ? ctx.ticksNs() : 0;
    const float minimum = subtitleMinimum(ctx);
    // A subtitle ending exactly now is kept for this frame.
    std::erase_if(ctx.subtitles, [&](const Subtitle& sub) { return subtitleEnd(sub, minimum) < now; });
}

void drawSubtitles(HudContext& ctx, HudFrame& frame) {
    // Expiry and the drawn log run even when subtitles are disabled; only the drawing stops.
    const bool enabled = !settingIs(ctx, "cl_paused", "1") && !ctx.objectivesShown &&
                         settingNumber(ctx, "cg_subtitles", 1.0f) != 0.0f;
    const float minimum = subtitleMinimum(ctx);
    const auto endOf = [minimum](const Subtitle& sub) { return subtitleEnd(sub, minimum); };
    expireSubtitles(ctx);
    if (frame.drawn && !ctx.subtitles.empty())
        frame.drawn->push_back("subtitles of " + std::to_string(ctx.subtitles.size()));

    const float ch = clampSetting(settingNumber(ctx, "cg_subtitleCharHeight", 12.0f), 1.0f, 480.0f);
    const float k = settingNumber(ctx, "con_subtitleScale", 1.0f);
    // Strictly wider than 4:3, so that 4:3 itself takes the standard width.
    const bool wide = frame.width * 3.0f > frame.height * 4.0f;
    // The width in characters is held to 20..256 and truncated when used. At 1920 x 1080 the test
    // gives 5760 > 4320, so the widescreen setting is read.
    const float wc = clampSetting(
        settingNumber(ctx, wide ? "cg_subtitleWidthWidescreen" : "cg_subtitleWidthStandard", 80.0f), 20.0f, 256.0f);
    if (!enabled) return;
    // The font size is the character height over 48 units, times con_subtitleScale, in frame
    // pixels.
    const HudFont* font = loadFont(ctx.fonts, generalFontName(k * (ch / 48.0f) * frame.height / 480.0f));
    if (!font) return;

    std::vector<WindowRow> rows;
    for (const Subtitle& sub : ctx.subtitles) {
        const uint64_t end = endOf(sub);
        // Subtitles wrap without colour prefixes, and all rows of one subtitle share its start and
        // end.
        for (std::string& text : wrapMessageWords(subtitleText(ctx, sub), static_cast<size_t>(wc), false))
            rows.push_back({std::move(text), sub.startedAt, end, nullptr});
    }
    if (frame.drawn && !ctx.subtitles.empty()) frame.drawn->push_back("subtitle " + subtitleText(ctx, ctx.subtitles.back()));
    // Only the newest 10 rows across all subtitles are drawn.
    if (rows.size() > kMaxSubtitleRows) rows.erase(rows.begin(), rows.end() - kMaxSubtitleRows);
    // The row step and the text size are both the character height. Rows rise in menu units from
    // cg_subtitlePosY.
    drawMessageRows(ctx, frame, rows, settingNumber(ctx, "cg_subtitlePosX", 120.0f) * frame.s + frame.xoff,
                    settingNumber(ctx, "cg_subtitlePosY", 400.0f), ch, *font, {255, 255, 255, 255}, ch, k);
}

}  // namespace tlm::hud
