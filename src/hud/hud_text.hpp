#pragma once

// HUD text and images: materials, fonts, text layout into quads and localized texts.

#include "hud/hud_context.hpp"
#include "hud/hud_frame.hpp"
#include "render/frame_records.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::hud {

// Texture index of a material; a name starting with '$' goes through the alias table
// first (lower-cased). 0 when there is no lookup or no material.
int32_t hudMaterial(const HudContext& ctx, const std::string& name);

// The cached font of that name from "fonts/<language>/" or "fonts/", or null. A font that
// is missing or damaged stays null for the run; a damaged one warns once.
const HudFont* loadFont(FontCache& cache, const std::string& name);

// Font names by size value v (text scale x screen height / 480).
std::string generalFontName(float v);
std::string boldFontName(float v);
std::string bigFontName(float v);
// The general rule with the World's "ui_smallFont", "ui_bigFont" and "ui_extraBigFont".
std::string elementFontName(const HudContext& ctx, float v);

// The font of a menu item's font type and text scale, at the last frame's screen height.
const HudFont* fontForScale(HudContext& ctx, float scale, int32_t type);
// The general rule's font for a text scale at a screen height.
const HudFont* fontForTextScale(HudContext& ctx, float screenHeight, float scale);

// Appends one quad per drawn glyph (two with the shadow styles 3 and 6). x, y in pixels;
// scale in pixels per font pixel; alignments 0..1 of the text's width and height.
void drawText(const HudContext& ctx, std::vector<render::Quad2D>& out, std::string_view text, float x, float y,
              float scale, const HudFont& font, const Rgba& color, float alignX, float alignY, int32_t style);

// Sum of the advances times scale, without colour codes.
float textWidth(std::string_view line, const HudFont& font, float scale);

// The translation of a key, or null.
const std::string* findLocalized(const HudContext& ctx, std::string_view key);
// A server or printed text through localizeTextMessage with the context's strings.
std::string localizeMessage(const HudContext& ctx, std::string_view text);
// One leading '@' removed, then the translation or the text itself.
std::string localizeKey(const HudContext& ctx, std::string_view text);
// The server text localized, as UTF-8.
std::string localizeServerText(const HudContext& ctx, std::string_view text);

}  // namespace tlm::hud
