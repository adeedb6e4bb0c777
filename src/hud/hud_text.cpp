/*
 * Turns HUD text into textured quads. Fonts are read from the virtual file system once per name
 * and cached, and a font is picked by the size value, scale times screen height over 480. drawText
 * lays out lines, colour codes and shadows glyph by glyph. Material names resolve through an alias
 * table to texture indices, and text keys translate through the context's localization table.
 */
#include "hud/hud_text.hpp"

#include "assets/localization.hpp"
#include "fs/vfs.hpp"
#include "game/hud/message_text.hpp"
#include "game/world/world.hpp"
#include "hud/hud_frame.hpp"
#include "util/ascii.hpp"
#include "util/codepage.hpp"

#include <iostream>
#include <stdexcept>

namespace tlm::hud {

HudFont::HudFont(assets::Font f) : font(std::move(f)) {
    // Maps character codes 0..255 to glyph indices; -1 means the font has no glyph for that code.
    index.fill(-1);
    for (size_t i = 0; i < font.glyphs.size() && i < 32768; ++i) {
        const uint16_t code = font.glyphs[i].code;
        // When two glyphs share a code the first wins; the 32768 cap keeps every index within
        // int16_t.
        if (code < 256 && index[code] < 0) index[code] = static_cast<int16_t>(i);
    }
}

int32_t hudMaterial(const HudContext& ctx, const std::string& name) {
    if (!ctx.materialTexture) return 0;
    if (!name.empty() && name[0] == '$') {
        // An alias name absent from the table falls through to a lookup of the name as written.
        const auto it = ctx.materialAliases.find(util::asciiLower(name));
        if (it != ctx.materialAliases.end()) return ctx.materialTexture(it->second);
    }
    return ctx.materialTexture(name);
}

namespace {

std::optional<std::vector<uint8_t>> readFontFile(const FontCache& cache, const std::string& name) {
    if (!cache.vfs) return std::nullopt;
    // The language folder wins; the plain folder is tried only when that read yields nothing.
    if (auto bytes = cache.vfs->read("fonts/" + cache.language + "/" + name)) return bytes;
    return cache.vfs->read("fonts/" + name);
}

}  // namespace

const HudFont* loadFont(FontCache& cache, const std::string& name) {
    // The entry is inserted before reading, so a failed load leaves an empty slot and later calls
    // return null without reading again.
    auto [it, added] = cache.entries.try_emplace(name);
    if (!added) return it->second ? &*it->second : nullptr;
    try {
        const auto bytes = readFontFile(cache, name);
        // A missing file returns null quietly; only parse errors and a bad pixel height reach the
        // warning.
        if (!bytes) return nullptr;
        assets::Font font =
            assets::parseFont(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        // Every glyph scale divides by the pixel height.
        if (font.pixelHeight < 1) throw std::runtime_error("font: bad pixel height");
        it->second.emplace(std::move(font));
        return &*it->second;
    } catch (const std::exception& e) {
        std::cerr << "warning: font " << name << ": " << e.what() << "\n";
        return nullptr;
    }
}

std::string generalFontName(float v) {
    if (v <= 0.25f) return "smallFont";
    if (v >= 0.55f) return "extraBigFont";
    // Example: scale 0.3 on a 720-pixel screen gives v = 0.45, at least 0.4 and below 0.55, so
    // bigFont.
    return v < 0.4f ? "normalFont" : "bigFont";
}

std::string boldFontName(float v) {
    if (v <= 0.25f) return "smallFont";
    return v < 0.4f ? "normalFont" : "boldFont";
}

std::string bigFontName(float v) {
    if (v <= 0.25f) return "smallFont";
    return v < 0.4f ? "normalFont" : "bigFont";
}

std::string elementFontName(const HudContext& ctx, float v) {
    if (v <= worldSettingNumber(ctx, "ui_smallFont", 0.25f)) return "smallFont";
    if (v >= worldSettingNumber(ctx, "ui_extraBigFont", 0.55f)) return "extraBigFont";
    return v < worldSettingNumber(ctx, "ui_bigFont", 0.4f) ? "normalFont" : "bigFont";
}

const HudFont* fontForScale(HudContext& ctx, float scale, int32_t type) {
    // Types 5, 3 and 2 always use one fixed font whatever the scale.
    if (type == 5) return loadFont(ctx.fonts, "consoleFont");
    if (type == 3) return loadFont(ctx.fonts, "smallFont");
    if (type == 2) return loadFont(ctx.fonts, "bigFont");
    const float v = scale * ctx.lastScreenHeight / 480.0f;
    if (v <= 0.25f) return loadFont(ctx.fonts, "smallFont");
    // Type 4 uses normalFont above 0.25 and below 0.55, and boldFont from 0.55 up instead of
    // extraBigFont.
    if (type == 4) return loadFont(ctx.fonts, v < 0.55f ? "normalFont" : "boldFont");
    return loadFont(ctx.fonts, generalFontName(v));
}

const HudFont* fontForTextScale(HudContext& ctx, float screenHeight, float scale) {
    return loadFont(ctx.fonts, generalFontName(scale * screenHeight / 480.0f));
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Applies the colour code of a digit to the current colour.
void applyColorCode(char digit, Rgba& current, const Rgba& caller, bool multiplayer) {
    static constexpr std::array<std::array<uint8_t, 3>, 10> kCodes = {{{0, 0, 0},
                                                                       {255, 0, 0},
                                                                       {0, 255, 0},
                                                                       {255, 255, 0},
                                                                       {0, 0, 255},
                                                                       {0, 255, 255},
                                                                       {255, 0, 255},
                                                                       {0, 0, 0},
                                                                       {128, 128, 255},
                                                                       {255, 128, 128}}};
    const int code = digit - '0';
    // Code 7 restores the caller's colour; the other codes change only rgb, so the alpha always
    // stays the caller's.
    if (code == 7) {
        current = caller;
        return;
    }
    // Codes 8 and 9 are ignored outside multiplayer.
    if (code >= 8 && !multiplayer) return;
    for (size_t i = 0; i < 3; ++i) current[i] = kCodes[static_cast<size_t>(code)][i];
}

}  // namespace

float textWidth(std::string_view line, const HudFont& font, float scale) {
    float w = 0.0f;
    for (size_t i = 0; i < line.size(); ++i) {
        // A '^' followed by a digit is a colour code and has no width; a '^' at the end of the
        // line is measured as a glyph.
        if (line[i] == '^' && i + 1 < line.size() && isDigit(line[i + 1])) {
            ++i;
            continue;
        }
        if (const assets::FontGlyph* g = font.glyph(static_cast<unsigned char>(line[i])))
            w += static_cast<float>(g->advance) * scale;
    }
    return w;
}

void drawText(const HudContext& ctx, std::vector<render::Quad2D>& out, std::string_view text, float x, float y,
              float scale, const HudFont& font, const Rgba& color, float alignX, float alignY, int32_t style) {
    const int32_t texture = hudMaterial(ctx, font.font.materialName);
    const bool multiplayer = ctx.world && ctx.world->isMultiplayer();
    const float shadow = style == 3 ? 1.0f : style == 6 ? 2.0f : 0.0f;

    std::vector<std::string_view> lines;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        // A trailing newline yields a final empty line, which still takes a line of height.
        lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    const float lineHeight = scale * static_cast<float>(font.font.pixelHeight);
    // Example with two lines and alignY 1: the baseline starts at y - 2 * lineHeight and each line
    // adds lineHeight before drawing, so the last line sits on y; with alignY 0 the first line
    // sits on y + lineHeight.
    float baseline = y - lineHeight * alignY * static_cast<float>(lines.size());
    for (std::string_view line : lines) {
        float pen = x - alignX * textWidth(line, font, scale);
        baseline += lineHeight;
        // Colour codes last only to the end of their line.
        Rgba current = color;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '^' && i + 1 < line.size() && isDigit(line[i + 1])) {
                applyColorCode(line[++i], current, color, multiplayer);
                continue;
            }
            const assets::FontGlyph* g = font.glyph(static_cast<unsigned char>(line[i]));
            if (!g) continue;
            // Glyphs with no area emit no quad but still advance the pen.
            if (g->width != 0 && g->height != 0) {
                render::Quad2D q;
                q.left = pen + static_cast<float>(g->xOffset) * scale;
                q.top = baseline + static_cast<float>(g->yOffset) * scale;
                q.right = q.left + static_cast<float>(g->width) * scale;
                q.bottom = q.top + static_cast<float>(g->height) * scale;
                q.uvTopLeft = {g->texLeft, g->texTop};
                q.uvBottomRight = {g->texRight, g->texBottom};
                q.texture = texture;
                // The shadow is pushed first so the glyph covers it, offset down and right by 1
                // pixel for style 3 or 2 pixels for style 6.
                if (shadow > 0.0f) {
                    render::Quad2D s = q;
                    s.left += shadow;
                    s.right += shadow;
                    s.top += shadow;
                    s.bottom += shadow;
                    s.color = {0, 0, 0, current[3]};
                    out.push_back(s);
                }
                q.color = current;
                out.push_back(q);
            }
            pen += static_cast<float>(g->advance) * scale;
        }
    }
}

const std::string* findLocalized(const HudContext& ctx, std::string_view key) {
    return ctx.localization ? ctx.localization->find(key) : nullptr;
}

std::string localizeMessage(const HudContext& ctx, std::string_view text) {
    return game::localizeTextMessage(text, [&ctx](const std::string& key) { return findLocalized(ctx, key); });
}

std::string localizeKey(const HudContext& ctx, std::string_view text) {
    if (!text.empty() && text[0] == '@') text.remove_prefix(1);
    if (const std::string* found = findLocalized(ctx, text)) return *found;
    return std::string(text);
}

std::string localizeServerText(const HudContext& ctx, std::string_view text) {
    // The code page follows the font language, so one setting picks both the font folder and the
    // text conversion.
    return util::codePageToUtf8(localizeMessage(ctx, text), util::codePageForLanguage(ctx.fonts.language));
}

}  // namespace tlm::hud
