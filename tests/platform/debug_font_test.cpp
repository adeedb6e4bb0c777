/*
 * Tests the debug bitmap font. A glyph is eight row masks whose high bit is the leftmost pixel.
 * rasterizeDebugText lays glyphs side by side, 8 pixels each, into a one-byte-per-pixel bitmap
 * holding only 0 and 255. Control characters, non-ASCII code points and malformed UTF-8 show as
 * '?'. debugTextChars gives the matching one-byte-per-character string. drawDebugText paints the
 * lit pixels of that same bitmap onto an offscreen canvas, and readCanvasRgba reads the canvas
 * back for comparison.
 */
#include "platform/debug_canvas.hpp"
#include "platform/debug_font.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <set>

namespace debug_font_test {

using namespace tlm::platform;

// The bitmap is row-major, width bytes per row, and any nonzero byte counts as lit.
bool lit(const TextBitmap& bitmap, int x, int y) {
    return bitmap.pixels[std::size_t(y) * std::size_t(bitmap.width) + std::size_t(x)] != 0;
}

TEST(DebugFont, HiRasterizesToItsGlyphRows) {
    // For example, 0x7C is 01111100, which lights columns 1 to 5 for the H's crossbar, while 0x44
    // lights only columns 1 and 5.
    const GlyphRows h = {0x44, 0x44, 0x44, 0x7C, 0x44, 0x44, 0x44, 0x00};
    const GlyphRows i = {0x10, 0x00, 0x30, 0x10, 0x10, 0x10, 0x38, 0x00};
    EXPECT_EQ(debugGlyph('H'), h);
    EXPECT_EQ(debugGlyph('i'), i);
    const TextBitmap bitmap = rasterizeDebugText("Hi");
    ASSERT_EQ(bitmap.width, 16);
    ASSERT_EQ(bitmap.height, 8);
    ASSERT_EQ(bitmap.pixels.size(), 128u);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const GlyphRows& glyph = x < 8 ? h : i;
            // Pixels 0 to 7 come from H and 8 to 15 from i; within a glyph, column x is tested
            // with the bit 0x80 >> (x % 8).
            EXPECT_EQ(lit(bitmap, x, y), (glyph[y] & (0x80 >> (x % 8))) != 0) << x << "," << y;
        }
    for (uint8_t v : bitmap.pixels)
        EXPECT_TRUE(v == 0 || v == 255);
}

TEST(DebugFont, OtherCharactersShowAsQuestionMarks) {
    struct Case {
        const char* name;
        std::string_view utf8;
        std::string_view shown;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"two-byte letter", "caf\xc3\xa9", "caf?"},
        {"three-byte sign", "5\xe2\x82\xac", "5?"},
        {"four-byte symbol", "\xf0\x9f\x98\x80!", "?!"},
        {"control characters", "a\tb\x7f", "a?b?"},
        {"stray bytes", "a\xff\x80z", "a??z"},
        {"cut-off sequence", "x\xe2\x82", "x??"},
        {"lead byte before ASCII", "\xc3" "A", "?A"},
    };
    for (const Case& c : cases) {
        const TextBitmap got = rasterizeDebugText(c.utf8);
        const TextBitmap want = rasterizeDebugText(c.shown);
        // Each shown character is 8 pixels wide.
        EXPECT_EQ(got.width, int(c.shown.size()) * 8) << c.name;
        EXPECT_EQ(got.pixels, want.pixels) << c.name;
    }
    // Code points can also be passed directly: one outside ASCII and one control code both give
    // the '?' glyph.
    EXPECT_EQ(debugGlyph(0x263A), debugGlyph('?'));
    EXPECT_EQ(debugGlyph(31), debugGlyph('?'));
}

TEST(DebugFont, TextCharsAreOneBytePerCharacter) {
    // The same replacement rules as in the bitmap: one '?' per complete character and one per
    // stray byte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"status ~", "status ~"},
        {"a\xC3\xA9" "b", "a?b"},    // one two-byte character
        {"\xE2\x82\xAC", "?"},       // one three-byte character
        {"\xC3x", "?x"},              // a lead byte without its continuation
        {"\x80\x80", "??"},           // stray continuation bytes
        {"\t\x7F", "??"},             // control bytes
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(debugTextChars(in), out) << in;
}

TEST(DebugFont, EveryPrintableGlyphIsItsOwn) {
    std::set<GlyphRows> seen;
    // 33 to 126 are the printable ASCII characters without space. The mask 0x83 covers columns 0,
    // 6 and 7, so every glyph must keep its pixels in columns 1 to 5.
    for (uint32_t c = 33; c <= 126; ++c) {
        const GlyphRows& glyph = debugGlyph(c);
        EXPECT_NE(glyph, GlyphRows{}) << char(c);
        EXPECT_TRUE(seen.insert(glyph).second) << "glyph of " << char(c) << " repeats another";
        for (uint8_t row : glyph)
            EXPECT_EQ(row & 0x83, 0) << char(c) << ": pixels outside the glyph's five columns";
    }
    EXPECT_EQ(debugGlyph(' '), GlyphRows{});
}

TEST(DebugCanvas, DrawsTheRasterizedText) {
    // On a 24×12 canvas, the text drawn at (3, 2) covers x 3..18 and y 2..9, the 16×8 bitmap.
    Canvas canvas = createOffscreenCanvas(24, 12);
    clearCanvas(canvas, {0, 0, 40, 255});
    drawDebugText(canvas, 3.0f, 2.0f, "Hi", {255, 200, 0, 255});
    const std::vector<uint8_t> pixels = readCanvasRgba(canvas);
    // The pixels were already copied into the vector, so the canvas can be released before they
    // are checked.
    releaseCanvas(canvas);
    const TextBitmap text = rasterizeDebugText("Hi");
    ASSERT_EQ(pixels.size(), 24u * 12u * 4u);
    int drawn = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 24; ++x) {
            const bool inText = x >= 3 && x < 19 && y >= 2 && y < 10 && lit(text, x - 3, y - 2);
            drawn += inText;
            // RGBA, 4 bytes per pixel, row-major over 24 columns. Every pixel must be exactly the
            // text colour or the clear colour.
            const uint8_t* p = &pixels[(std::size_t(y) * 24 + std::size_t(x)) * 4];
            const std::array<uint8_t, 4> want = inText ? std::array<uint8_t, 4>{255, 200, 0, 255} : std::array<uint8_t, 4>{0, 0, 40, 255};
            EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), want) << x << "," << y;
        }
    // At least 20 lit pixels are required, so the comparison cannot pass on an empty bitmap.
    EXPECT_GT(drawn, 20);
}

}  // namespace debug_font_test
