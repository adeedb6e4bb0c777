// A font file.
#include "fuzz.hpp"

#include "assets/font.hpp"
#include "support/font_writer.hpp"

#include <stdexcept>

// The seeds are a font with one ASCII glyph and one glyph above 0x7F, written by the test font
// writer, and an empty default font.
tlm::fuzz::Seeds tlm::fuzz::seeds() {
    tlm::assets::Font font;
    font.name = "fonts/smallfont";
    font.materialName = "fonts/smallfont_glow";
    font.pixelHeight = 16;
    font.glyphs.push_back({'A', 0, -12, 9, 8, 12, 0.0f, 0.0f, 0.25f, 0.25f});
    font.glyphs.push_back({0xE9, 1, -13, 8, 7, 13, 0.25f, 0.0f, 0.5f, 0.25f});
    return {{"font", tlm::test::writeFont(font)}, {"empty", tlm::test::writeFont(tlm::assets::Font{})}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        // Only a runtime_error may leave the parse. The lookup then runs on whatever glyph table
        // was read, an empty one included.
        tlm::assets::Font font = tlm::assets::parseFont(tlm::fuzz::input(data, size));
        font.find('A');
    } catch (const std::runtime_error&) {
    }
    return 0;
}
