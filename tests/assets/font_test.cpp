/*
 * Tests the binary font parser. A 16-byte header holds the name offset, pixel height, glyph count
 * and material name offset. It is followed by 24-byte glyph records and zero-terminated names read
 * at their offsets. Cases cover exact error messages, an all-empty font, the largest accepted
 * count, a hand-laid glyph and a writeFont round trip.
 */
#include "assets/font.hpp"
#include "support/bytes.hpp"
#include "support/font_writer.hpp"

#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tlm::assets;
using tlm::test::Bytes;
using tlm::test::writeFont;

namespace font_test {

// Header with both names at byte 8 (the glyph count's low byte, zero when the count is a
// multiple of 256) and `count` zeroed glyph records.
Bytes fontWithGlyphs(uint32_t count, size_t glyphBytes) {
    Bytes b;
    b.u32(8).i32(16).u32(count).u32(8).zeros(glyphBytes);
    return b;
}

std::string errorOf(std::string_view file) {
    return tlm::test::errorOf([&] { parseFont(file); });
}

FontGlyph glyph(uint16_t code, uint8_t advance) {
    FontGlyph g;
    g.code = code;
    g.advance = advance;
    return g;
}

// Glyph counts above 4096 are rejected, and so are counts whose records would not fit between the
// header and the file end. A name offset at or past the end, or a name missing its zero byte,
// gives the same unterminated-name message.
TEST(Font, RejectsMalformedFilesWithExactMessages) {
    Bytes nameAtEnd;
    nameAtEnd.u32(16).i32(0).u32(0).u32(8);
    Bytes unterminated;
    unterminated.u32(16).i32(0).u32(0).u32(16).raw("Courier");
    Bytes materialFar;
    materialFar.u32(8).i32(0).u32(0).u32(0xFFFFFFFFu);
    const struct {
        const char* what;
        std::string file;
        const char* message;
    } cases[] = {
        {"15 bytes", std::string(15, '\0'), "font: truncated"},
        {"empty", "", "font: truncated"},
        {"4097 glyphs", fontWithGlyphs(4097, 24 * 4097).str(), "font: bad glyph count"},
        {"count far beyond the file", fontWithGlyphs(0xFFFFFFFFu, 0).str(), "font: bad glyph count"},
        {"one byte short", fontWithGlyphs(2, 47).str(), "font: bad glyph count"},
        {"16 bytes, one glyph", fontWithGlyphs(1, 0).str(), "font: bad glyph count"},
        {"name offset at the file size", nameAtEnd.str(), "font: unterminated name"},
        {"last name without its zero byte", unterminated.str(), "font: unterminated name"},
        {"material offset far out", materialFar.str(), "font: unterminated name"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.file), c.message) << c.what;
}

// Both names point at byte 8, the zero low byte of the count, so they read as empty.
TEST(Font, HeaderOnlyFontHasEmptyNamesAndNoGlyphs) {
    Font f = parseFont(fontWithGlyphs(0, 0).str());
    EXPECT_EQ(f.name, "");
    EXPECT_EQ(f.materialName, "");
    EXPECT_EQ(f.pixelHeight, 16);
    EXPECT_TRUE(f.glyphs.empty());
}

// 4096 is the largest accepted count, here with exactly 24 × 4096 record bytes.
TEST(Font, MostGlyphsFitExactly) {
    Font f = parseFont(fontWithGlyphs(4096, 24 * 4096).str());
    EXPECT_EQ(f.glyphs.size(), 4096u);
}

// Offset 40 is the 16-byte header plus one 24-byte record, and 45 is 40 plus "font" and its zero
// byte. The offset bytes 0xFF and 0xFE read as signed -1 and -2, while advance 0xFF reads as
// unsigned 255. The 0xAA byte and the trailing text are not checked.
TEST(Font, ReadsAHandLaidGlyph) {
    Bytes b;
    b.u32(40).i32(-3).u32(1).u32(45);
    b.u16(0x00E9).u8(0xFF).u8(0xFE).u8(0xFF).u8(9).u8(12).u8(0xAA);
    b.f32(0.25f).f32(0.5f).f32(0.375f).f32(0.625f);
    b.cstr("font").cstr("fonts/gamefonts_pc").raw("trailing");
    Font f = parseFont(b.str());
    EXPECT_EQ(f.name, "font");
    EXPECT_EQ(f.materialName, "fonts/gamefonts_pc");
    EXPECT_EQ(f.pixelHeight, -3);
    ASSERT_EQ(f.glyphs.size(), 1u);
    const FontGlyph& g = f.glyphs[0];
    EXPECT_EQ(g.code, 0xE9);
    EXPECT_EQ(g.xOffset, -1);
    EXPECT_EQ(g.yOffset, -2);
    EXPECT_EQ(g.advance, 255);
    EXPECT_EQ(g.width, 9);
    EXPECT_EQ(g.height, 12);
    EXPECT_EQ(g.texLeft, 0.25f);
    EXPECT_EQ(g.texTop, 0.5f);
    EXPECT_EQ(g.texRight, 0.375f);
    EXPECT_EQ(g.texBottom, 0.625f);
}

// After the round trip, find returns the first glyph with a code: 'A' gives advance 7, not 9. Code
// 0xFF does not match 0x1FF, so the full 16-bit code is compared.
TEST(Font, FindTakesTheFirstGlyphOfACode) {
    Font font;
    font.name = "smallfont";
    font.materialName = "fonts/smallfont";
    font.pixelHeight = 10;
    font.glyphs = {glyph('A', 7), glyph('B', 8), glyph('A', 9), glyph(0x1FF, 4)};
    Font f = parseFont(writeFont(font));
    EXPECT_EQ(f.name, "smallfont");
    EXPECT_EQ(f.materialName, "fonts/smallfont");
    EXPECT_EQ(f.pixelHeight, 10);
    ASSERT_EQ(f.glyphs.size(), 4u);
    const struct {
        uint16_t code;
        int advance;  // -1: none
    } cases[] = {{'A', 7}, {'B', 8}, {0x1FF, 4}, {0xFF, -1}, {'C', -1}};
    for (const auto& c : cases) {
        const FontGlyph* g = f.find(c.code);
        if (c.advance < 0) {
            EXPECT_EQ(g, nullptr) << c.code;
        } else {
            ASSERT_NE(g, nullptr) << c.code;
            EXPECT_EQ(g->advance, c.advance);
        }
    }
}

}  // namespace font_test
