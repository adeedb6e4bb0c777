/*
 * Reads a bitmap font: a 16-byte little-endian header holds the name offset, pixel height, glyph
 * count and material offset, and 24-byte glyph records follow it. Both names are NUL-terminated
 * strings found by offset anywhere in the bytes.
 */
#include "assets/font.hpp"

#include "util/le.hpp"

#include <stdexcept>

namespace tlm::assets {

namespace {

std::string readName(std::string_view bytes, uint32_t offset) {
    // An offset at or past the end throws, and so does a name with no NUL before the end.
    size_t end = offset < bytes.size() ? bytes.find('\0', offset) : std::string_view::npos;
    if (end == std::string_view::npos) throw std::runtime_error("font: unterminated name");
    return std::string(bytes.substr(offset, end - offset));
}

FontGlyph readGlyph(const char* p) {
    FontGlyph g;
    g.code = util::loadU16(p);
    g.xOffset = static_cast<int8_t>(p[2]);
    g.yOffset = static_cast<int8_t>(p[3]);
    g.advance = static_cast<uint8_t>(p[4]);
    g.width = static_cast<uint8_t>(p[5]);
    // Byte 7 of the record is skipped.
    g.height = static_cast<uint8_t>(p[6]);
    g.texLeft = util::loadF32(p + 8);
    g.texTop = util::loadF32(p + 12);
    g.texRight = util::loadF32(p + 16);
    g.texBottom = util::loadF32(p + 20);
    return g;
}

}  // namespace

Font parseFont(std::string_view bytes) {
    if (bytes.size() < kFontHeaderSize) throw std::runtime_error("font: truncated");
    const char* p = bytes.data();
    uint32_t nameOffset = util::loadU32(p);
    int32_t pixelHeight = util::loadI32(p + 4);
    uint32_t glyphCount = util::loadU32(p + 8);
    uint32_t materialOffset = util::loadU32(p + 12);
    // The 64-bit product stops a huge count from wrapping; 3 glyphs need at least 16 + 72 = 88
    // bytes.
    if (glyphCount > kFontMaxGlyphs || bytes.size() < kFontHeaderSize + uint64_t(kFontGlyphSize) * glyphCount)
        throw std::runtime_error("font: bad glyph count");

    Font font;
    font.name = readName(bytes, nameOffset);
    font.materialName = readName(bytes, materialOffset);
    font.pixelHeight = pixelHeight;
    font.glyphs.reserve(glyphCount);
    for (uint32_t i = 0; i < glyphCount; ++i) font.glyphs.push_back(readGlyph(p + kFontHeaderSize + kFontGlyphSize * i));
    return font;
}

const FontGlyph* Font::find(uint16_t code) const {
    // This is a linear scan, so among glyphs with the same code the earliest wins.
    for (const FontGlyph& g : glyphs)
        if (g.code == code) return &g;
    return nullptr;
}

}  // namespace tlm::assets
