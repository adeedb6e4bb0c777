#pragma once

// An 8x8 bitmap font for debug text: ASCII 32 to 126, and '?' for any other character of
// UTF-8 text. The rasterizer is pure; debug_canvas draws its pixels with SDL's renderer.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::platform {

inline constexpr int kDebugGlyphSize = 8;

// Eight rows from the top; bit 7 of a row is its leftmost pixel.
using GlyphRows = std::array<uint8_t, kDebugGlyphSize>;

// The glyph of a code point; '?' for anything outside 32 to 126.
const GlyphRows& debugGlyph(uint32_t codePoint);

// One byte per pixel, rows from the top: 255 where a glyph sets the pixel, else 0.
struct TextBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// One byte per character of UTF-8 text: ASCII 32 to 126 as it is, '?' for anything else.
// A malformed byte counts as one character.
std::string debugTextChars(std::string_view utf8);

// One line of UTF-8 text, 8 pixels per character. A malformed byte counts as one character.
TextBitmap rasterizeDebugText(std::string_view utf8);

}  // namespace tlm::platform
