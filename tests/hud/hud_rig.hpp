#pragma once

// A HUD context for tests: fonts written into a game folder, a material lookup that records
// the names it is asked for, a settings map and a localization table.

#include "assets/localization.hpp"
#include "hud/hud_context.hpp"
#include "render/frame_records.hpp"
#include "support/font_writer.hpp"
#include "support/game_folder.hpp"

#include <map>
#include <string>
#include <vector>

namespace tlm::test {

// Every printable character has a glyph of advance 10 and 8 x 12 pixels at (1, -12), except
// 'w' (no glyph) and 'z' (advance 5, nothing drawn). The texture rectangle starts at code / 256.
inline assets::Font hudTestFont(const std::string& name, int32_t pixelHeight) {
    assets::Font font;
    font.name = name;
    font.materialName = name + "_mat";
    font.pixelHeight = pixelHeight;
    for (uint16_t c = 32; c < 127; ++c) {
        if (c == 'w') continue;
        assets::FontGlyph g;
        g.code = c;
        g.xOffset = 1;
        g.yOffset = -12;
        g.advance = c == 'z' ? 5 : 10;
        g.width = c == 'z' ? 0 : 8;
        g.height = 12;
        g.texLeft = c / 256.0f;
        g.texTop = 0.25f;
        g.texRight = c / 256.0f + 0.01f;
        g.texBottom = 0.5f;
        font.glyphs.push_back(g);
    }
    return font;
}

struct HudRig {
    HudRig() {
        for (const char* name : {"smallFont", "normalFont", "bigFont", "boldFont", "extraBigFont", "consoleFont"})
            folder.add(std::string("fonts/") + name, writeFont(hudTestFont(name, 16)));
        ctx.fonts.vfs = &folder.vfs();
        ctx.fonts.language = "english";
        ctx.localization = &localization;
        ctx.settings = [this](const std::string& name) {
            const auto it = settings.find(name);
            return it == settings.end() ? std::string() : it->second;
        };
        ctx.materialTexture = [this](const std::string& name) {
            materialsAsked.push_back(name);
            const auto it = textures.find(name);
            return it == textures.end() ? 0 : it->second;
        };
        ctx.ticksMs = [this] { return ticks; };
        ctx.ticksNs = [this] { return nanos; };
    }

    GameFolder folder;
    assets::Localization localization;
    std::map<std::string, std::string> settings;
    std::map<std::string, int32_t> textures;  // material name to texture; others give 0
    std::vector<std::string> materialsAsked;
    uint64_t ticks = 0;  // the wall clock, ms
    uint64_t nanos = 0;  // the same clock in ns, for messages and subtitles
    hud::HudContext ctx;
};

// The glyph quads of the test fonts (texture rows from 0.25) as the text they draw.
struct GlyphRun {
    std::string text;
    std::vector<render::Quad2D> quads;  // one per character of text
};

inline GlyphRun glyphRun(const std::vector<render::Quad2D>& quads) {
    GlyphRun run;
    for (const render::Quad2D& q : quads) {
        if (q.uvTopLeft[1] != 0.25f) continue;
        run.text += static_cast<char>(static_cast<int>(q.uvTopLeft[0] * 256.0f + 0.5f));
        run.quads.push_back(q);
    }
    return run;
}

// The quads of one texture, in order.
inline std::vector<render::Quad2D> quadsWithTexture(const std::vector<render::Quad2D>& quads, int32_t texture) {
    std::vector<render::Quad2D> out;
    for (const render::Quad2D& q : quads)
        if (q.texture == texture) out.push_back(q);
    return out;
}

}  // namespace tlm::test
