/*
 * Serializes a Font as a header of name offset, pixel height, glyph count and material offset, one
 * record per glyph, then the name and the material name, each ending in a zero byte.
 */
#include "support/font_writer.hpp"

#include "support/bytes.hpp"

namespace tlm::test {

std::string writeFont(const assets::Font& font) {
    const size_t nameOffset = assets::kFontHeaderSize + assets::kFontGlyphSize * font.glyphs.size();
    // The material name starts right after the name's zero byte; e.g. name "f" puts it two bytes
    // after nameOffset.
    const size_t materialOffset = nameOffset + font.name.size() + 1;
    Bytes b;
    b.u32(static_cast<uint32_t>(nameOffset)).i32(font.pixelHeight);
    b.u32(static_cast<uint32_t>(font.glyphs.size())).u32(static_cast<uint32_t>(materialOffset));
    for (const assets::FontGlyph& g : font.glyphs) {
        // The offsets are stored as single bytes, so a negative offset keeps its two's-complement
        // low byte.
        b.u16(g.code).u8(static_cast<uint8_t>(g.xOffset)).u8(static_cast<uint8_t>(g.yOffset));
        b.u8(g.advance).u8(g.width).u8(g.height).u8(0);
        b.f32(g.texLeft).f32(g.texTop).f32(g.texRight).f32(g.texBottom);
    }
    b.cstr(font.name).cstr(font.materialName);
    return b.take();
}

}  // namespace tlm::test
