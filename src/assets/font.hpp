#pragma once

// Bitmap font files: pixel metrics and texture rectangles of each glyph, plus the font's
// name and the material that holds the glyph image.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::assets {

inline constexpr uint32_t kFontMaxGlyphs = 4096;
inline constexpr size_t kFontHeaderSize = 16;
inline constexpr size_t kFontGlyphSize = 24;

struct FontGlyph {
    uint16_t code = 0;  // a byte of the game's code page
    int8_t xOffset = 0;
    int8_t yOffset = 0;
    uint8_t advance = 0;
    uint8_t width = 0;
    uint8_t height = 0;
    float texLeft = 0.0f;
    float texTop = 0.0f;
    float texRight = 0.0f;
    float texBottom = 0.0f;
};

struct Font {
    std::string name;
    std::string materialName;
    int32_t pixelHeight = 0;
    std::vector<FontGlyph> glyphs;

    // The first glyph with this code, or null.
    const FontGlyph* find(uint16_t code) const;
};

Font parseFont(std::string_view bytes);

}  // namespace tlm::assets
