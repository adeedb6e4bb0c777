/*
 * Builds the members of the demo game's client pack as name and bytes pairs: 2D materials over
 * generated zki pictures, a bitmap font, menu and HUD scripts with their string tables, box view
 * models with hand animations, the player body and its animations, sounds, particle effects, intro
 * videos and configuration. demoClientPack calls one add helper per kind in a fixed order, and
 * each helper appends to the same vector, so the member order and bytes are the same on every run.
 * Several pieces must agree by name: a material and its image, the menu files and the lists that
 * load them, the @ labels and the string tables' references, and the weapon keys with the models,
 * clips and effects added here. kKeyBinds feeds both default.cfg and demoKeyBinds, and the glyph
 * constants tie the font sheet to every font's texture coordinates.
 */
#include "support/demo_game_client.hpp"

#include "assets/font.hpp"
#include "assets/material.hpp"
#include "platform/debug_font.hpp"
#include "support/box_models.hpp"
#include "support/demo_game.hpp"
#include "support/font_writer.hpp"
#include "support/material_writer.hpp"
#include "support/model_files.hpp"
#include "support/player_anim_files.hpp"
#include "support/roq_writer.hpp"
#include "support/wav_writer.hpp"
#include "support/xanim_writer.hpp"
#include "support/xmodel_writer.hpp"
#include "support/zki_writer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tlm::test {

namespace {

using Rgb = std::array<int, 3>;

// --- images and materials -------------------------------------------------------------

std::string flatImage(int side, Rgb color) {
    // Every pixel gets the same colour, and the image is side by side. Both dimensions are
    // narrowed to int16_t as zkiFile takes them, so side must fit that type.
    return zkiFile(1, 2, int16_t(side), int16_t(side), argbPixels(side, side, [color](int, int) { return color; }));
}

// One ARGB32 level with alpha: `alpha(x, y)` 0 to 255 over a flat colour.
template <typename F>
std::string alphaImage(int width, int height, Rgb color, F alpha) {
    std::string out;
    // Rows go top to bottom, and each pixel is four bytes in blue, green, red, alpha order, so the
    // {red, green, blue} colour is written reversed: {220, 60, 50} with alpha 255 becomes the
    // bytes 50, 60, 220, 255. The alpha callable's result is cast to char, so it must stay within
    // 0 to 255.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out += {char(color[2]), char(color[1]), char(color[0]), char(alpha(x, y))};
    // Uses the same leading zkiFile arguments as flatImage, with these raw pixel bytes in place of
    // argbPixels' output.
    return zkiFile(1, 2, int16_t(width), int16_t(height), out);
}

// Builds a material with a single color-map texture that names the image without its folder or
// .zki suffix, and leaves the rest of the texture record empty. The callers pass the technique:
// "2d" for HUD and menu pictures, the effect techniques for particles and "l_demo" for the two
// model materials.
std::string material2d(const std::string& technique, const std::string& image) {
    assets::Material m;
    m.techniqueSet = technique;
    m.textures.push_back({"colorMap", 0, assets::kSemanticColorMap, image, {}});
    return writeMaterial(m);
}

// A HUD or menu picture: "materials/<name>" over "images/<image>.zki".
void addPicture(std::vector<ZipMember>& out, const std::string& name, const std::string& zki,
                const std::string& technique = "2d") {
    std::string image = name;
    for (char& c : image)
        if (c == '/') c = '_';
    out.push_back({"materials/" + name, material2d(technique, image)});
    out.push_back({"images/" + image + ".zki", zki});
}

// A ring of the radius and width on a side x side image, transparent elsewhere.
std::string ringImage(int side, float radius, float width, Rgb color) {
    // Pixel centres are measured from the image's middle, and a pixel is opaque when its distance
    // lies within `width` of `radius` on either side, so the band is twice `width` thick. For
    // ringImage(64, 28, 3) the band runs from distance 25 to 31: pixel (60, 31) has dx 28.5, dy
    // -0.5 and a distance of about 28.5, so it is opaque.
    return alphaImage(side, side, color, [=](int x, int y) {
        const float dx = float(x) + 0.5f - float(side) / 2, dy = float(y) + 0.5f - float(side) / 2;
        return std::fabs(std::sqrt(dx * dx + dy * dy) - radius) < width ? 255 : 0;
    });
}

// A soft round puff: opaque `peak` in the middle, fading to clear at the edge.
std::string puffImage(int side, Rgb color, float peak) {
    // Alpha falls with the square of the distance from the middle, reaching zero at half the side
    // and staying zero in the corners. For puffImage(32, ..., 160), a pixel at distance 8 has fade
    // 0.5 and alpha 40, and the centre pixels, at a distance of about 0.71, get about 146. `peak`
    // must stay at most 255 for alphaImage's char cast.
    return alphaImage(side, side, color, [=](int x, int y) {
        const float half = float(side) / 2;
        const float dx = float(x) + 0.5f - half, dy = float(y) + 0.5f - half;
        const float fade = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / half);
        return int(peak * fade * fade);
    });
}

// A cross of two bars through the middle.
std::string crossImage(int side, int bar, Rgb color) {
    // `bar` is a half width: |x - mid| < bar opens 2 * bar - 1 columns and rows. On a 32-pixel
    // side mid is 16, so bar 1 gives a one-pixel cross on column and row 16, and bar 2 covers
    // columns 15 to 17.
    return alphaImage(side, side, color, [=](int x, int y) {
        const int mid = side / 2;
        return (std::abs(x - mid) < bar || std::abs(y - mid) < bar) ? 255 : 0;
    });
}

// An arrow pointing up.
std::string arrowImage(int side, Rgb color) {
    return alphaImage(side, side, color, [=](int x, int y) {
        const int mid = side / 2;
        // The head is a triangle whose half width grows by one pixel every two rows from its tip
        // on row 0, down to three quarters of the side. Below it, a stem less than side / 8 from
        // the middle fills the last quarter. With side 16, the head covers rows 0 to 11 and
        // reaches x 3 to 13 on row 11, and the stem covers x 7 to 9 on rows 12 to 15.
        return std::abs(x - mid) * 2 <= y && y < side * 3 / 4 ? 255 : (std::abs(x - mid) < side / 8 && y >= side * 3 / 4 ? 255 : 0);
    });
}

// The compass face: a ring with a marker at its north.
std::string compassFaceImage(int side, Rgb ring, Rgb north) {
    // Written pixel by pixel instead of through alphaImage because the marker takes a colour of
    // its own. The ring has a radius of 0.3 * side and is about three pixels thick. Pixels off
    // both shapes are transparent but still carry the ring's colour.
    std::string out;
    const float mid = float(side) / 2, radius = float(side) * 0.3f;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const float dx = float(x) + 0.5f - mid, dy = float(y) + 0.5f - mid;
            const bool onRing = std::fabs(std::sqrt(dx * dx + dy * dy) - radius) < 1.5f;
            // The marker is a triangle above the ring: its point is side / 6 beyond the ring's
            // top, and its base, on the ring, is side / 6 wide. For side 64 the radius is 19.2, so
            // the marker spans dy from about -29.9 to -19.2 with a base half width of about 5.3.
            const bool marker = dy < -radius && dy > -radius - float(side) / 6 && std::fabs(dx) * 2 < dy + radius + float(side) / 6;
            const Rgb c = marker ? north : ring;
            out += {char(c[2]), char(c[1]), char(c[0]), char(onRing || marker ? 255 : 0)};
        }
    return zkiFile(1, 2, int16_t(side), int16_t(side), out);
}

// A panel with a light frame.
std::string panelImage(int side, Rgb fill, Rgb frame) {
    // The outer two pixels on each edge take the frame colour and the rest take the fill. On a
    // 16-pixel side that is rows and columns 0, 1, 14 and 15 around a 12 by 12 fill.
    return zkiFile(1, 2, int16_t(side), int16_t(side), argbPixels(side, side, [=](int x, int y) {
                       const bool edge = x < 2 || y < 2 || x >= side - 2 || y >= side - 2;
                       return edge ? frame : fill;
                   }));
}

// Diagonal stripes of two colours.
std::string stripeImage(int side, Rgb a, Rgb b) {
    // Bands are eight steps of x + y wide, so each runs along a diagonal. Odd bands take `a` and
    // even ones take `b`, which puts `b` at the top-left pixel.
    return zkiFile(1, 2, int16_t(side), int16_t(side),
                   argbPixels(side, side, [=](int x, int y) { return ((x + y) / 8) % 2 ? a : b; }));
}

// Each call adds one material and its image, under the names the HUD and menu scripts, the weapon
// keys and the scoreboard look up. The menus' backgrounds use menu/background, menu/button and
// menu/panel, each weapon's hudIcon is hud_ followed by the weapon name, and the model materials
// reuse the image of "white".
void addHudPictures(std::vector<ZipMember>& out) {
    const Rgb white{255, 255, 255}, green{120, 220, 120}, red{220, 60, 50}, amber{240, 190, 60};
    addPicture(out, "white", flatImage(8, white));
    addPicture(out, "black", flatImage(8, {0, 0, 0}));
    addPicture(out, "gfx/reticle/center_cross", crossImage(32, 1, white));
    addPicture(out, "gfx/reticle/side", crossImage(16, 1, white));
    addPicture(out, "gfx/hud/hud@compass_back", ringImage(64, 28, 3, {200, 200, 190}));
    addPicture(out, "gfx/hud/hud@compass_face", compassFaceImage(64, {230, 230, 220}, red));
    addPicture(out, "gfx/hud/hud@compass_friendly", arrowImage(16, green));
    addPicture(out, "gfx/hud/hud@compass_vehicle", panelImage(16, {60, 90, 60}, green));
    addPicture(out, "objective", arrowImage(16, amber));
    addPicture(out, "objective_ring", ringImage(32, 13, 2, amber));
    addPicture(out, "gfx/hud/hud@compass_north", arrowImage(16, red));
    addPicture(out, "gfx/hud/objective", arrowImage(16, amber));
    addPicture(out, "compassping_enemyfiring", ringImage(16, 6, 2, red));
    addPicture(out, "compassping_friendlyfiring", ringImage(16, 6, 2, green));
    addPicture(out, "hudcolorbar", flatImage(8, white));
    addPicture(out, "gfx/hud/hud@health_back", panelImage(32, {30, 30, 30}, {160, 160, 150}));
    addPicture(out, "gfx/hud/hud@health_bar", flatImage(8, green));
    addPicture(out, "stance_stand", arrowImage(32, white));
    addPicture(out, "stance_crouch", arrowImage(32, amber));
    addPicture(out, "stance_prone", arrowImage(32, red));
    addPicture(out, "stance_flash", flatImage(8, white));
    // Clear within distance 16 of the middle, then 12 alpha per unit further out, capped at 255
    // from a distance of about 37.3. Only the corners reach that cap; the middle of each edge, at
    // a distance of about 31.5, gets 186.
    addPicture(out, "gfx/hud/hud@low_health", alphaImage(64, 64, red, [](int x, int y) {
                   const float dx = float(x) - 31.5f, dy = float(y) - 31.5f;
                   return std::min(255, int(std::max(0.0f, std::sqrt(dx * dx + dy * dy) - 16.0f) * 12.0f));
               }));
    addPicture(out, "gfx/hud/hud@tank_body", panelImage(32, {60, 70, 50}, {150, 160, 130}));
    addPicture(out, "gfx/hud/hud@tank_turret", panelImage(16, {80, 90, 70}, {170, 180, 150}));
    addPicture(out, "checkbox_active", panelImage(16, {40, 40, 40}, {200, 200, 200}));
    addPicture(out, "checkbox_current", panelImage(16, {40, 40, 40}, {255, 255, 255}));
    addPicture(out, "checkbox_done", crossImage(16, 2, green));
    addPicture(out, "hud_firemode_auto", stripeImage(16, {40, 40, 40}, {220, 200, 120}));
    addPicture(out, "hud_firemode_single", panelImage(16, {40, 40, 40}, {220, 200, 120}));
    addPicture(out, "gfx/hud/hud@ammo_back", panelImage(32, {25, 25, 25}, {120, 120, 110}));
    // Columns 2 to 5 of the 8 by 16 image are opaque: a bar four pixels wide down the full height.
    addPicture(out, "gfx/hud/hud@bullet", alphaImage(8, 16, amber, [](int x, int) { return x > 1 && x < 6 ? 255 : 0; }));
    addPicture(out, "hud_thompson_mp", stripeImage(32, {60, 60, 60}, {150, 120, 80}));
    addPicture(out, "hud_m1garand_mp", stripeImage(32, {70, 50, 30}, {170, 140, 90}));
    addPicture(out, "damage_feedback", crossImage(32, 2, white));
    addPicture(out, "hit_direction", arrowImage(32, red));
    addPicture(out, "hint_mantle", arrowImage(32, white));
    addPicture(out, "hud_grenadeicon", ringImage(32, 10, 4, amber));
    addPicture(out, "hud_grenadepointer", arrowImage(16, amber));
    addPicture(out, "gfx/icons/hint_usable", ringImage(32, 12, 3, white));
    addPicture(out, "ui/assets/3_cursor3", arrowImage(32, white));
    addPicture(out, "ui/assets/checkbox_fail", crossImage(16, 2, red));
    addPicture(out, "ui/assets/sliderbutt_1", panelImage(16, {180, 180, 170}, white));
    addPicture(out, "ui/assets/slider2.tga", flatImage(8, {90, 95, 85}));
    addPicture(out, "ui/assets/scrollbar.tga", flatImage(8, {50, 56, 48}));
    addPicture(out, "ui/assets/scrollbar_thumb.tga", panelImage(16, {120, 130, 110}, {180, 190, 160}));
    addPicture(out, "ui/assets/scrollbar_arrow_up_a.tga", arrowImage(16, {180, 190, 160}));
    // The up arrow's head turned over. It is clear on rows 0 to 3, widest on row 4 at x 3 to 13,
    // and narrows to a single pixel at x 8 on the last row.
    addPicture(out, "ui/assets/scrollbar_arrow_dwn_a.tga", alphaImage(16, 16, {180, 190, 160}, [](int x, int y) {
                   return std::abs(x - 8) * 2 <= 15 - y && y >= 4 ? 255 : 0;
               }));
    addPicture(out, "menu/background", stripeImage(64, {40, 48, 40}, {52, 60, 50}));
    addPicture(out, "menu/button", panelImage(32, {70, 80, 70}, {180, 190, 160}));
    addPicture(out, "menu/panel", panelImage(32, {20, 24, 20}, {120, 130, 110}));
    // The scoreboard's banners: none (the team-less list), the two teams and the spectators.
    addPicture(out, "mpflag_none", panelImage(32, {45, 55, 45}, {110, 120, 100}));
    addPicture(out, "mpflag_german", panelImage(32, {70, 75, 95}, {130, 135, 160}));
    addPicture(out, "mpflag_american", panelImage(32, {70, 85, 45}, {140, 150, 100}));
    addPicture(out, "mpflag_spectator", panelImage(32, {50, 50, 50}, {110, 110, 110}));
    // The load screen is 128 by 96, a 4:3 picture, and its material name ends with mp_demo, the
    // same text as kDemoMap.
    addPicture(out, "loadscreen_mp_demo", demoLoadScreen(128, 96));
}

// --- fonts ----------------------------------------------------------------------------

// Printable ASCII in a 16 x 6 grid of 16 x 16 cells, white on transparent: each 8 x 8 glyph
// sits in the middle of its cell, so filtered and mipmapped reads never reach a neighbour.
constexpr int kGlyphCell = 16, kGlyphPad = 4, kSheetWidth = 256, kSheetHeight = 128;

// The 256 by 128 sheet has room for eight rows of 16-pixel cells, but only the first six are
// filled, so rows 96 to 127 stay clear. kGlyphPad places each 8 by 8 glyph at pixels 4 to 11 of
// its cell.
std::string glyphSheet() {
    constexpr int kCols = 16, kRows = 6;
    return alphaImage(kSheetWidth, kSheetHeight, {255, 255, 255}, [](int x, int y) {
        const int col = x / kGlyphCell, row = y / kGlyphCell;
        const int gx = x % kGlyphCell - kGlyphPad, gy = y % kGlyphCell - kGlyphPad;
        if (col >= kCols || row >= kRows || gx < 0 || gx >= 8 || gy < 0 || gy >= 8) return 0;
        // A pixel's cell gives the code, 32 + row * 16 + col, and its place in the glyph picks one
        // bit of that glyph row, with the leftmost pixel taken from the highest bit. Pixel (53,
        // 20) lies in column 3 of row 1 at glyph x 1, y 0, so it reads bit 6 of row 0 of code 51.
        // The last cell holds code 127, which fontFile never points at.
        const platform::GlyphRows& rows = platform::debugGlyph(uint32_t(32 + row * kCols + col));
        return (rows[size_t(gy)] >> (7 - gx)) & 1 ? 255 : 0;
    });
}

// Describes the 95 printable codes 32 to 126 over the shared sheet, giving each glyph the same
// size, offsets and advance, so each font is monospaced. Fonts differ only in their name and pixel
// height.
std::string fontFile(const std::string& name, int pixelHeight) {
    assets::Font font;
    font.name = "fonts/" + name;
    font.materialName = "fonts/demo_glyphs";
    font.pixelHeight = pixelHeight;
    // The glyphs are five pixels wide, one pixel in; drawn narrower than tall, as a game's
    // fonts are, with a blank of a sixteenth of the height (at least a pixel) to the next.
    const int width = (pixelHeight * 7 + 8) / 16, advance = width + std::max(1, pixelHeight / 16);
    // The width is 7/16 of the height rounded half up, and the advance adds the gap. Height 8
    // gives width 4 and advance 5, 16 gives 7 and 8, 24 gives 11 and 12, and 32 gives 14 and 16.
    for (int code = 32; code < 127; ++code) {
        const int cell = code - 32, col = cell % 16, row = cell / 16;
        // The cell's place follows glyphSheet's layout through the shared constants. For code 65,
        // cell 33 is column 1 of row 2, so left is 20 and top is 36. The texture window then runs
        // from x 21 to 26 out of 256 and from y 36 to 44 out of 128.
        const int left = col * kGlyphCell + kGlyphPad, top = row * kGlyphCell + kGlyphPad;
        assets::FontGlyph g;
        g.code = uint16_t(code);
        g.xOffset = 0;
        // The negated height must fit int8_t, and the width, height and advance must fit uint8_t,
        // so pixelHeight stays at most 128. The fonts here use 8 to 32.
        g.yOffset = int8_t(-pixelHeight);
        g.advance = uint8_t(advance);
        g.width = uint8_t(width);
        g.height = uint8_t(pixelHeight);
        g.texLeft = float(left + 1) / kSheetWidth;
        g.texTop = float(top) / kSheetHeight;
        g.texRight = float(left + 6) / kSheetWidth;
        g.texBottom = float(top + 8) / kSheetHeight;
        font.glyphs.push_back(g);
    }
    return writeFont(font);
}

// Each font file names fonts/demo_glyphs as its material, so the sheet is added under that name
// first. boldFont and consoleFont get the same heights as normalFont and smallFont, so only their
// names tell them apart.
void addFonts(std::vector<ZipMember>& out) {
    addPicture(out, "fonts/demo_glyphs", glyphSheet());
    const std::pair<const char*, int> fonts[] = {{"smallFont", 8},    {"normalFont", 16}, {"bigFont", 24},
                                                 {"extraBigFont", 32}, {"boldFont", 16},   {"consoleFont", 8}};
    for (const auto& [name, height] : fonts) out.push_back({std::string("fonts/") + name, fontFile(name, height)});
}

// --- menus and strings -----------------------------------------------------------------

const char* const kMenuList = R"({
    loadMenu { "ui/main.menu" }
    loadMenu { "ui/options.menu" }
    loadMenu { "ui/popups.menu" }
}
)";

// Holds only the pregame menu. Each path named in the three lists is a member that addMenus adds.
const char* const kIngameList = R"({
    loadMenu { "ui/pregame.menu" }
}
)";

// The multiplayer list brings its own main, join and setup menus but reuses the options and popup
// files of ui/. Both main files define a menu named main, so "open main" reaches whichever one its
// list loaded.
const char* const kMpMenuList = R"({
    loadMenu { "ui_mp/main.menu" }
    loadMenu { "ui_mp/join.menu" }
    loadMenu { "ui_mp/createserver.menu" }
    loadMenu { "ui/options.menu" }
    loadMenu { "ui/popups.menu" }
}
)";

// One keyword a line, as the game's menu files are written: the parser takes a keyword's
// arguments from its own line only.
using Lines = std::vector<std::string>;

// Adds no escaping, so text must hold no double quote.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Each keyword line gets a four-space indent inside the item's braces; menuDef later appends the
// finished blocks unchanged.
std::string itemDef(const Lines& lines) {
    std::string out = "itemDef {\n";
    for (const std::string& line : lines) out += "    " + line + "\n";
    return out + "}\n";
}

// The menu's own keywords come first, unindented, then each item block in order, all inside one
// pair of braces.
std::string menuDef(const Lines& lines, const std::vector<std::string>& items) {
    std::string out = "menuDef {\n";
    for (const std::string& line : lines) out += line + "\n";
    for (const std::string& item : items) out += item;
    return out + "}\n";
}

// The focused item's text in every menu: amber, apart from the white of the others on the
// dark backdrops, panels and buttons.
const char* const kFocusColor = "focuscolor 0.98 0.827 0.58 1";

// A full-screen menu's keywords, and its backdrop and title.
Lines fullScreen(const std::string& name) {
    // Each full-screen menu covers the 640 by 480 frame that the other rects are given in, and
    // starts with visible 0.
    return {"name " + name, "fullscreen 1", "rect 0 0 640 480", "visible 0", kFocusColor};
}

// The title sits at x 40, y 40 at text scale 0.5. The full-screen menus are given this pair before
// their own items.
std::vector<std::string> backdrop(const std::string& title) {
    // The backdrop spans the whole width of a wide screen; the items keep to the 4:3 middle.
    return {itemDef({"name back", "style 3", "background \"menu/background\"", "rect 0 0 640 480 4 0", "visible 1",
                     "decoration"}),
            itemDef({"name title", "type 0", "text " + quoted(title), "textscale 0.5", "rect 40 40 560 40",
                     "textalignx 0", "textaligny 32", "forecolor 1 1 1 1", "visible 1", "decoration"})};
}

// A button that clicks and runs `action`; `rect` is x y w h in its menu.
std::string button(const std::string& name, const std::string& label, const std::string& rect,
                   const std::string& action, const std::string& textScale = "0.3") {
    // Each button plays the menu_click alias before its action. The action goes inside the same
    // braces, so it may be several commands joined by semicolons, as "close join; open main" is.
    return itemDef({"name " + name, "type 1", "style 3", "background \"menu/button\"", "text " + quoted(label),
                    "textscale " + textScale, "rect " + rect, "textalignx 8", "textaligny 20", "forecolor 1 1 1 1",
                    "visible 1", "action { play \"menu_click\"; " + action + " }"});
}

// A line of text that only shows.
std::string label(const std::string& name, const std::string& text, const std::string& rect) {
    // Unlike button, a label has no style, background or action, and it is marked as a decoration.
    return itemDef({"name " + name, "type 0", "text " + quoted(text), "textscale 0.25", "rect " + rect,
                    "textaligny 12", "forecolor 0.9 0.9 0.8 1", "visible 1", "decoration"});
}

// An options row: `kind` is its item type, `setting` its keyword line (dvar or dvarFloat).
std::string optionRow(const std::string& name, int kind, const std::string& text, int y,
                      const std::string& setting, const Lines& more = {}) {
    // Rows sit at x 60 and are 400 wide; a type 14 row is 20 high and any other kind is 24. The
    // setting line follows the fixed keywords, and `more` follows it: optionRow("playername", 4,
    // ..., 200, "dvar name", {"maxChars 15"}) gives rect 60 200 400 24 and ends with dvar name,
    // then maxChars 15.
    Lines lines = {"name " + name, "type " + std::to_string(kind), "text " + quoted(text), "textscale 0.3",
                   "rect 60 " + std::to_string(y) + " 400 " + (kind == 14 ? "20" : "24"), "textaligny 18",
                   "forecolor 1 1 1 1", "visible 1", setting};
    lines.insert(lines.end(), more.begin(), more.end());
    return itemDef(lines);
}

// A main menu: the demo's title and a column of buttons (name, label, action), the first
// one focused.
using Buttons = std::vector<std::array<std::string, 3>>;

// `buttons` must not be empty, since the first entry's name is the one focused on open. The empty
// onEsc gives escape nothing to run on a main menu, and menu_music is named as the menu's sound
// loop.
std::string mainMenu(const Buttons& buttons) {
    Lines menu = fullScreen("main");
    menu.insert(menu.end(),
                {"soundloop \"menu_music\"", "onOpen { setfocus " + buttons.front()[0] + " }", "onEsc { }"});
    std::vector<std::string> items = backdrop("@MENU_TALMORA_DEMO");
    // Buttons start at y 120 and step 40, and each is 28 high, so four buttons fill y 120 to 268
    // with 12 between them.
    for (size_t i = 0; i < buttons.size(); ++i)
        items.push_back(button(buttons[i][0], buttons[i][1], "60 " + std::to_string(120 + 40 * i) + " 280 28",
                               buttons[i][2], "0.35"));
    return menuDef(menu, items);
}

// Game mode starts here; Multiplayer switches to the multiplayer menus.
std::string singlePlayerMain() {
    // The first button hands over to the multiplayer menus through uiScript startmultiplayer;
    // Options and Quit are the same entries the multiplayer main has.
    return mainMenu({{"multiplayer", "@MENU_MULTIPLAYER", "uiScript startmultiplayer"},
                     {"options", "@MENU_OPTIONS", "open options"},
                     {"quit", "@MENU_QUIT", "uiScript quit"}});
}

std::string multiplayerMain() {
    // The first two entries open the menus named join and createserver, both defined in files of
    // the multiplayer list.
    return mainMenu({{"join", "@MENU_JOIN_SERVER", "open join"},
                     {"start", "@MENU_START_NEW_SERVER", "open createserver"},
                     {"options", "@MENU_OPTIONS", "open options"},
                     {"quit", "@MENU_QUIT", "uiScript quit"}});
}

// The server browser and the connect screen.
std::string joinMenus() {
    // The returned text holds two menus, join and then connect. Opening join asks for a server
    // refresh, and escape leaves it for main the same way the Back button does.
    Lines join = fullScreen("join");
    join.insert(join.end(), {"onOpen { uiScript refreshServers }", "onEsc { close join; open main }"});
    std::vector<std::string> items = backdrop("@MENU_JOIN_SERVER");
    // The list's source and gametype filter are owner-drawn: a click cycles them.
    items.push_back(itemDef({"name source", "type 0", "ownerdraw 220", "text \"@MENU_SOURCE\"", "textscale 0.3",
                             "rect 40 90 200 20", "textaligny 16", "forecolor 1 1 1 1", "visible 1"}));
    items.push_back(itemDef({"name gametype", "type 0", "ownerdraw 253", "text \"@MENU_GAME_TYPE\"",
                             "textscale 0.3", "rect 260 90 200 20", "textaligny 16", "forecolor 1 1 1 1",
                             "visible 1"}));
    items.push_back(itemDef({"name refreshtime", "type 0", "ownerdraw 247", "textscale 0.25", "rect 40 112 300 16",
                             "textaligny 12", "forecolor 0.8 0.8 0.8 1", "visible 1", "decoration"}));
    items.push_back(label("hostname", "@MENU_SERVER_NAME", "54 132 150 14"));
    items.push_back(label("mapname", "@MENU_MAP_NAME", "212 132 110 14"));
    items.push_back(label("players", "@MENU_NUMPLAYERS", "332 132 70 14"));
    items.push_back(label("gamecol", "@MENU_TYPE1", "422 132 100 14"));
    // The LAN browser's columns by number: the password flag, none, host name, map, players
    // and gametype.
    items.push_back(itemDef({"name servers", "type 6", "style 3", "background \"menu/panel\"", "feeder 2",
                             "rect 40 148 560 224", "elementwidth 120", "elementheight 20", "textscale 0.25",
                             "textaligny 16", "forecolor 1 1 1 1", "visible 1",
                             "columns 6 2 10 1 2 10 1 14 150 12 170 110 9 290 80 8 380 100 16",
                             "doubleClick { uiScript joinServer }"}));
    // The bottom rows hold three buttons at y 384, and Back at y 420 beside the password field,
    // all at text scale 0.25.
    items.push_back(button("refresh", "@MENU_REFRESH_LIST", "40 384 170 28", "uiScript refreshServers", "0.25"));
    items.push_back(button("favorite", "@MENU_ADD_TO_FAVORITES", "220 384 200 28", "uiScript addFavorite", "0.25"));
    items.push_back(button("joinit", "@MENU_JOIN_SERVER", "430 384 170 28", "uiScript joinServer", "0.25"));
    items.push_back(button("back", "@MENU_BACK", "40 420 170 28", "close join; open main", "0.25"));
    // The password a server may ask of the players who join it.
    items.push_back(itemDef({"name password", "type 4", "text \"@MENU_PASSWORD\"", "textscale 0.25",
                             "rect 230 422 370 24", "textaligny 18", "forecolor 1 1 1 1", "visible 1",
                             "dvar password", "maxChars 20"}));

    // Apart from the backdrop, the connect screen holds only an owner-drawn status line, and its
    // escape runs disconnect instead of opening another menu.
    std::vector<std::string> status = backdrop("@MENU_CONNECTING");
    status.push_back(itemDef({"name status", "type 0", "ownerdraw 262", "textscale 0.3", "rect 60 200 520 20",
                              "forecolor 1 1 1 1", "visible 1", "decoration"}));
    Lines connect = fullScreen("connect");
    connect.push_back("onEsc { exec \"disconnect\" }");
    return menuDef(join, items) + menuDef(connect, status);
}

// The server setup: the gametype that a click cycles, the map list with the map's picture,
// and the page of bots and weapons beside them, open from the start.
std::string createServerMenu() {
    // Opening the setup first loads the arena list and then opens a second menu. Escape and Back
    // both close the setup and reopen main.
    Lines menu = fullScreen("createserver");
    menu.insert(menu.end(), {"onOpen { uiScript loadArenas; open tlm_createserver_ext }",
                             "onEsc { close createserver; open main }"});
    std::vector<std::string> items = backdrop("@MENU_START_NEW_SERVER");
    items.push_back(itemDef({"name gametype", "type 0", "ownerdraw 245", "text \"@MENU_GAME_TYPE\"", "textscale 0.3",
                             "rect 380 100 220 20", "textaligny 16", "forecolor 1 1 1 1", "visible 1"}));
    items.push_back(label("maplabel", "@MENU_MAP_NAME", "380 124 220 14"));
    // The map list is 84 high, enough for four rows of its 20-high elements.
    items.push_back(itemDef({"name maps", "type 6", "style 3", "background \"menu/panel\"", "feeder 4",
                             "rect 380 140 220 84", "elementwidth 200", "elementheight 20", "textscale 0.25",
                             "textaligny 16", "forecolor 1 1 1 1", "outlinecolor 0.4 0.5 0.3 1", "visible 1"}));
    // The preview is 140 by 105, the same 4:3 shape as the 128 by 96 load screen.
    items.push_back(itemDef({"name preview", "ownerdraw 255", "rect 420 232 140 105", "forecolor 1 1 1 1",
                             "visible 1", "decoration"}));
    items.push_back(button("startit", "@MENU_START", "430 384 170 28", "uiScript startServer"));
    items.push_back(button("back", "@MENU_BACK", "40 420 170 28", "close createserver; open main", "0.25"));
    return menuDef(menu, items);
}

// A key binding row of the options: item name, label and the bound command.
struct BindRow {
    const char* name;
    const char* label;
    const char* command;
};

// The sixteen commands are the same set that kKeyBinds binds, in another order, and each label's
// part after @MENU_ is a reference in menu.str. optionsMenu places the first eight in its left
// column.
constexpr BindRow kBindRows[] = {
    {"forward", "@MENU_FORWARD", "+forward"},         {"back", "@MENU_BACKPEDAL", "+back"},
    {"left", "@MENU_MOVE_LEFT", "+moveleft"},         {"right", "@MENU_MOVE_RIGHT", "+moveright"},
    {"stand", "@MENU_STAND_JUMP", "+gostand"},        {"crouch", "@MENU_CROUCH", "togglecrouch"},
    {"use", "@MENU_USE", "+activate"},                {"scores", "@MENU_SHOW_SCORES", "+scores"},
    {"attack", "@MENU_ATTACK", "+attack"},            {"aim", "@MENU_AIM_DOWN_THE_SIGHT", "toggleads"},
    {"reload", "@MENU_RELOAD_WEAPON", "+reload"},     {"nextweapon", "@MENU_NEXT_WEAPON", "weapnext"},
    {"chat", "@MENU_CHAT", "chatmodepublic"},         {"teamchat", "@MENU_TEAM_CHAT", "chatmodeteam"},
    {"menu", "@MENU_MENU", "togglemenu"},             {"screenshot", "@MENU_SCREENSHOT", "screenshotJpeg"},
};

std::string optionsMenu() {
    Lines menu = fullScreen("options");
    menu.push_back("onEsc { close options; open main }");
    std::vector<std::string> items = backdrop("@MENU_OPTIONS");
    // Three sliders and the name field fill y 110 to 224, before the binding rows begin at 232.
    items.push_back(optionRow("sensitivity", 10, "@MENU_MOUSE_SENSITIVITY", 110, "dvarFloat sensitivity 5 1 30"));
    items.push_back(optionRow("volume", 10, "@MENU_EFFECTS_VOLUME", 140, "dvarFloat snd_volume 0.8 0 1"));
    items.push_back(optionRow("gamma", 10, "@MENU_BRIGHTNESS", 170, "dvarFloat r_gamma 1 0.5 3"));
    items.push_back(optionRow("playername", 4, "@MENU_NAME", 200, "dvar name", {"maxChars 15"}));
    // Every command the demo's configuration binds, in two columns.
    for (size_t i = 0; i < std::size(kBindRows); ++i) {
        const BindRow& row = kBindRows[i];
        // Entries 0 to 7 go in the column at x 40 and entries 8 to 15 at x 330; each column starts
        // at y 232 and steps 22. The attack row, entry 8, therefore sits at 330, 232, and the last
        // row of each column ends at y 406, above the Back button at 420.
        const std::string x = i < 8 ? "40" : "330";
        // Binding rows are built here instead of through optionRow: type 14, 270 wide, with the
        // quoted command as their dvar line.
        items.push_back(itemDef({"name " + std::string(row.name), "type 14", "text " + quoted(row.label),
                                 "textscale 0.3", "rect " + x + " " + std::to_string(232 + 22 * int(i % 8)) + " 270 20",
                                 "textaligny 18", "forecolor 1 1 1 1", "visible 1",
                                 "dvar " + quoted(row.command)}));
    }
    items.push_back(button("done", "@MENU_BACK", "60 420 240 28", "close options; open main", "0.35"));
    return menuDef(menu, items);
}

// A popup named error_popmenu. Its message item shows dvar com_errorMessage, and OK runs uiScript
// clearError before closing; escape closes the popup without that step.
std::string popupMenus() {
    const Lines menu = {"name error_popmenu", "popup", "rect 120 160 400 160", "style 3",
                        "background \"menu/panel\"", "visible 0", kFocusColor, "onEsc { close error_popmenu }"};
    // The message stays clear of the panel's frame, which the stretch makes 25 by 10 units.
    return menuDef(menu, {itemDef({"name message", "type 0", "dvar com_errorMessage", "textscale 0.3",
                                   "rect 40 30 320 70", "textalign 1", "textalignx 160", "textaligny 20",
                                   "autowrapped", "forecolor 1 1 1 1", "visible 1", "decoration"}),
                          button("ok", "@MENU_OK", "150 120 100 28", "uiScript clearError; close error_popmenu")});
}

// Not full screen: a 400 by 200 panel with a title and a Resume button. Resume and escape both
// only close the menu.
std::string pregameMenu() {
    const Lines menu = {"name pregame", "fullscreen 0", "rect 0 0 640 480", "visible 0", kFocusColor,
                        "onEsc { close pregame }"};
    return menuDef(menu, {itemDef({"name panel", "style 3", "background \"menu/panel\"", "rect 120 120 400 200",
                                   "visible 1", "decoration"}),
                          itemDef({"name title", "type 0", "text \"@MENU_TALMORA_DEMO\"", "textscale 0.4",
                                   "rect 140 140 360 30", "textaligny 24", "forecolor 1 1 1 1", "visible 1",
                                   "decoration"}),
                          button("resume", "@MENU_RESUME_GAME", "200 200 240 28", "close pregame", "0.35")});
}

// A panel in the middle of the screen for dm.gsc's menus.
Lines scriptPanel(const std::string& name) {
    // The 320 by 240 panel at 160, 120 is centred on the 640 by 480 frame, since 160 + 320 + 160 =
    // 640 and 120 + 240 + 120 = 480.
    return {"name " + name, "rect 160 120 320 240", "style 3", "background \"menu/panel\"", "visible 0", kFocusColor};
}

std::string panelTitle(const std::string& text) {
    return itemDef({"name title", "type 0", "text " + quoted(text), "textscale 0.4", "rect 10 10 300 30",
                    "textaligny 24", "forecolor 1 1 1 1", "visible 1", "decoration"});
}

// Sends `response` through scriptMenuResponse after the click. Buttons are 240 wide at x 40, and
// the callers space them 40 apart starting at y 60.
std::string responseButton(const std::string& name, const std::string& text, int y, const std::string& response) {
    return button(name, text, "40 " + std::to_string(y) + " 240 28", "scriptMenuResponse " + quoted(response));
}

// dm.gsc's menus: a team, then a weapon, and the in-game menu of g_scriptMainMenu; each in
// its own file, where the client looks for it by name.
std::vector<std::pair<std::string, std::string>> scriptMenus() {
    // Only ingame gets an escape handler. addMenus writes each pair to
    // ui_mp/scriptmenus/<name>.menu, and each menu's name inside matches its file name. The weapon
    // responses thompson_mp and m1garand_mp are the two weapon names demoViewWeaponKeys tells
    // apart, and changeweapon is sent after the in-game menu closes.
    Lines ingame = scriptPanel("ingame");
    ingame.push_back("onEsc { close ingame }");
    return {
        {"team_select", menuDef(scriptPanel("team_select"),
                                {panelTitle("@MPUI_SELECT_TEAM"), responseButton("allies", "@MPUI_ALLIES", 60, "allies"),
                                 responseButton("axis", "@MPUI_AXIS", 100, "axis"),
                                 responseButton("autoassign", "@MPUI_AUTOASSIGN", 140, "autoassign")})},
        {"weapon_american",
         menuDef(scriptPanel("weapon_american"),
                 {panelTitle("@MPUI_SELECT_WEAPON"), responseButton("thompson", "@WEAPON_THOMPSON", 60, "thompson_mp"),
                  responseButton("garand", "@WEAPON_M1GARAND", 100, "m1garand_mp")})},
        {"ingame", menuDef(ingame, {button("resume", "@MENU_RESUME_GAME", "40 30 240 28", "close ingame"),
                                    button("weapon", "@MPUI_CHANGE_WEAPON", "40 70 240 28",
                                           "close ingame; scriptMenuResponse \"changeweapon\""),
                                    button("leave", "@MENU_LEAVE_GAME", "40 110 240 28", "exec \"disconnect\""),
                                    button("quit", "@MENU_QUIT", "40 150 240 28", "uiScript quit")})},
    };
}

// The HUD, one keyword a line as the menu files have them. The weapon pieces hang from the
// lower right corner and the body pieces and the compass from the lower left, so their y (and
// the weapon pieces' x) count back from the screen's edge. The compass's menu reaches over the
// health bar: a match's messages and kill feed stack upwards from its top. On a 4:3 screen the
// pieces along the bottom keep clear of the scoreboard (x 120 to 520, down to y 452).
const char* const kHudMenus = R"(menuDef {
name Compass
rect 8 -140 100 128
fullscreen 0
visible 1
itemDef {
    name back
    ownerdraw 85
    background "gfx/hud/hud@compass_back"
    rect 0 28 100 100
    forecolor 1 1 1 0.9
    visible 1
    decoration
}
itemDef {
    name face
    ownerdraw 84
    background "gfx/hud/hud@compass_face"
    rect 6 34 88 88
    forecolor 1 1 1 1
    visible 1
    decoration
}
itemDef {
    name objectives
    ownerdraw 86
    rect 6 34 88 88
    forecolor 1 1 1 1
    visible 1
    decoration
}
itemDef {
    name friendlies
    ownerdraw 87
    background "gfx/hud/hud@compass_friendly"
    rect 6 34 88 88
    forecolor 1 1 1 1
    visible 1
    decoration
}
itemDef {
    name vehicles
    ownerdraw 88
    background "gfx/hud/hud@compass_vehicle"
    rect 6 34 88 88
    forecolor 1 1 1 1
    visible 1
    decoration
}
}
menuDef {
name weaponinfo
rect 0 0 640 480
fullscreen 0
visible 1
itemDef {
    name ammocounterback
    style 3
    background "gfx/hud/hud@ammo_back"
    rect -118 -62 112 54
    forecolor 1 1 1 0.85
    visible 1
    decoration
}
itemDef {
    name ammotex
    textscale 0.33
    textstyle 3
    rect -92 -16 82 16
    forecolor 1 1 1 1
    visible 1
    decoration
}
itemDef {
    name weapname
    textscale 0.25
    textstyle 3
    rect -112 -44 106 14
    forecolor 1 1 1 1
    visible 1
    decoration
}
itemDef {
    name weaponfiremode
    rect -112 -28 18 12
    forecolor 1 1 1 1
    visible 1
    decoration
}
}
menuDef {
name offhandinfo
rect -250 -28 80 28
fullscreen 0
visible 1
itemDef {
    name fragicon
    ownerdraw 100
    rect 0 0 20 20
    forecolor 1 1 1 1
    visible 1
    decoration
}
itemDef {
    name fragcount
    ownerdraw 102
    textscale 0.25
    textstyle 3
    rect 22 12 16 16
    forecolor 1 1 1 1
    visible 1
    decoration
}
itemDef {
    name smokeicon
    ownerdraw 101
    rect 44 0 20 20
    forecolor 1 1 1 1
    visible 1
    decoration
}
itemDef {
    name smokecount
    ownerdraw 103
    textscale 0.25
    textstyle 3
    rect 66 12 16 16
    forecolor 1 1 1 1
    visible 1
    decoration
}
}
menuDef {
name Health
rect 8 -126 100 10
fullscreen 0
visible 1
itemDef {
    name healthframe
    ownerdraw 95
    background "gfx/hud/hud@health_back"
    rect 0 0 100 8
    forecolor 1 1 1 0.9
    visible 1
    decoration
}
itemDef {
    name healthbar
    ownerdraw 79
    background "gfx/hud/hud@health_bar"
    rect 1 1 98 6
    forecolor 1 1 1 1
    visible 1
    decoration
}
}
menuDef {
name stance
rect 112 -28 22 26
fullscreen 0
visible 1
itemDef {
    name stanceicon
    ownerdraw 20
    rect 0 0 22 26
    forecolor 1 1 1 1
    visible 1
    decoration
}
}
menuDef {
name tankstatus
rect 8 -200 48 64
fullscreen 0
visible 1
itemDef {
    name hull
    ownerdraw 90
    background "gfx/hud/hud@tank_body"
    rect 4 8 40 48
    forecolor 1 1 1 0.9
    visible 1
    decoration
}
itemDef {
    name turret
    ownerdraw 91
    background "gfx/hud/hud@tank_turret"
    rect 24 40 16 40
    forecolor 1 1 1 0.9
    visible 1
    decoration
}
}
menuDef {
name objectiveinfo
rect 40 70 560 300
fullscreen 0
visible 1
itemDef {
    name objectiveheader
    textscale 0.4
    textstyle 3
    rect 0 0 400 24
    forecolor 1 1 1 1
    visible 1
    decoration
}
itemDef {
    name objectivecheckbox
    textscale 0.3
    textstyle 3
    rect 0 40 16 16
    forecolor 1 1 1 1
    visible 1
    decoration
}
}
menuDef {
name deadscreen
rect 0 0 640 480
fullscreen 0
visible 0
itemDef {
    name quote
    type 0
    dvar ui_deadquote
    textscale 0.35
    rect 80 380 480 40
    forecolor 1 1 1 1
    visible 1
    decoration
}
}
menuDef {
name Cursorhints
rect 304 260 32 32
visible 1
itemDef {
    name chRect
    rect 0 0 32 32
    textscale 0.3
    textstyle 3
    visible 1
    decoration
}
}
menuDef {
name MantleHint
rect 304 260 32 32
visible 1
itemDef {
    name chRect
    rect 0 0 32 32
    textscale 0.3
    textstyle 3
    visible 1
    decoration
}
}
menuDef {
name InvalidCmdHint
rect 220 300 200 24
visible 1
itemDef {
    name chRect
    rect 0 0 200 24
    textscale 0.3
    forecolor 1 0.3 0.3 1
    visible 1
    decoration
}
}
menuDef {
name HoldBreathHint
rect 220 330 200 24
visible 1
itemDef {
    name chRect
    rect 0 0 200 24
    textscale 0.3
    forecolor 1 1 1 1
    visible 1
    decoration
}
}
)";

// The multiplayer HUD: the low-health pulse over the whole screen and the score bar.
const char* const kMpHudMenus = R"(menuDef {
name "Low Health"
rect 0 0 640 480
fullscreen 0
visible 1
itemDef {
    name overlay
    ownerdraw 109
    background "gfx/hud/hud@low_health"
    rect 0 0 640 480
    forecolor 1 1 1 0.8
    visible 1
    decoration
}
}
menuDef {
name scorebar
rect 500 10 130 24
fullscreen 0
visible 1
itemDef {
    name back
    style 3
    background "menu/panel"
    rect 0 0 130 24
    visible 1
    decoration
}
}
)";

}  // namespace

// Writes the header, then one REFERENCE and LANG_ENGLISH pair per row with a blank line after it,
// then ENDMARKER; with no rows, only the header and ENDMARKER remain. Each keyword is padded to
// twenty columns, and text goes between quotes unescaped, so it must hold no double quote. For
// example, {"OK", "OK"} becomes REFERENCE OK and LANG_ENGLISH "OK".
std::string strFile(const StringRows& rows) {
    std::string out = "VERSION             \"1\"\nCONFIG              \"C:\\demo\\talmora.cfg\"\nFILENOTES           \"\"\n\n";
    for (const auto& [reference, text] : rows)
        out += std::string("REFERENCE           ") + reference + "\nLANG_ENGLISH        \"" + text + "\"\n\n";
    return out + "ENDMARKER\n";
}

namespace {

// Adds the lists first, then each menu file they name, the script menus, the two HUD files and the
// string tables. The paths must match the loadMenu lines exactly.
void addMenus(std::vector<ZipMember>& out) {
    out.push_back({"ui/menus.txt", kMenuList});
    out.push_back({"ui/ingame.txt", kIngameList});
    out.push_back({"ui_mp/menus.txt", kMpMenuList});
    // The two HUD lists are built inline; each loads the one HUD menu file added a few members
    // later.
    out.push_back({"ui/hud.txt", "{\n    loadMenu { \"ui/hud.menu\" }\n}\n"});
    out.push_back({"ui_mp/hud.txt", "{\n    loadMenu { \"ui_mp/hud.menu\" }\n}\n"});
    out.push_back({"ui/main.menu", singlePlayerMain()});
    out.push_back({"ui_mp/main.menu", multiplayerMain()});
    out.push_back({"ui/options.menu", optionsMenu()});
    out.push_back({"ui/popups.menu", popupMenus()});
    out.push_back({"ui/pregame.menu", pregameMenu()});
    out.push_back({"ui_mp/join.menu", joinMenus()});
    out.push_back({"ui_mp/createserver.menu", createServerMenu()});
    for (const auto& [name, text] : scriptMenus()) out.push_back({"ui_mp/scriptmenus/" + name + ".menu", text});
    out.push_back({"ui/hud.menu", kHudMenus});
    out.push_back({"ui_mp/hud.menu", kMpHudMenus});
    // Each reference is the part after @MENU_ of a label in the menus above, such as TALMORA_DEMO
    // for the titles and LEAVE_GAME for the in-game Disconnect button.
    out.push_back({"localizedstrings/menu.str",
                   strFile({{"TALMORA_DEMO", "Talmora Demo"},
                            {"ERROR", "Error"},
                            {"NOTICE", "Notice"},
                            {"MULTIPLAYER", "Multiplayer"},
                            {"JOIN_SERVER", "Join Server"},
                            {"START_NEW_SERVER", "Start New Server"},
                            {"START", "Start"},
                            {"OPTIONS", "Options"},
                            {"QUIT", "Quit"},
                            {"SERVER_NAME", "Server Name"},
                            {"MAP_NAME", "Map"},
                            {"NUMPLAYERS", "Players"},
                            {"TYPE1", "Type"},
                            {"REFRESH_LIST", "Refresh List"},
                            {"PASSWORD", "Password"},
                            {"ADD_TO_FAVORITES", "Add to Favourites"},
                            {"SOURCE", "Source"},
                            {"GAME_TYPE", "Game Type"},
                            {"CONNECTING", "Connecting"},
                            {"MOUSE_SENSITIVITY", "Mouse Sensitivity"},
                            {"EFFECTS_VOLUME", "Volume"},
                            {"BRIGHTNESS", "Brightness"},
                            {"NAME", "Name"},
                            {"FORWARD", "Forward"},
                            {"BACKPEDAL", "Back"},
                            {"MOVE_LEFT", "Move Left"},
                            {"MOVE_RIGHT", "Move Right"},
                            {"ATTACK", "Attack"},
                            {"RELOAD_WEAPON", "Reload"},
                            {"STAND_JUMP", "Stand / Jump"},
                            {"CROUCH", "Crouch"},
                            {"USE", "Use"},
                            {"SHOW_SCORES", "Scores"},
                            {"AIM_DOWN_THE_SIGHT", "Aim"},
                            {"NEXT_WEAPON", "Next Weapon"},
                            {"CHAT", "Chat"},
                            {"TEAM_CHAT", "Team Chat"},
                            {"MENU", "Menu"},
                            {"SCREENSHOT", "Screenshot"},
                            {"BACK", "Back"},
                            {"OK", "OK"},
                            {"RESUME_GAME", "Resume Game"},
                            {"LEAVE_GAME", "Disconnect"}})});
    // The server browser's owner-drawn texts.
    // The server browser's owner-drawn texts, the error dialogs' reasons and the chat prompts.
    out.push_back({"localizedstrings/exe.str", strFile({{"LOCAL", "Local"},
                                                        {"INTERNET", "Internet"},
                                                        {"FAVORITES", "Favourites"},
                                                        {"ALL", "All"},
                                                        {"REFRESHTIME", "Refreshed &&1"},
                                                        {"YES", "Yes"},
                                                        {"NO", "No"},
                                                        {"SAY", "Say"},
                                                        {"SAYTEAM", "Say Team"},
                                                        {"BADSERVERADDRESS", "Bad server address"},
                                                        {"DISCONNECTED_FROM_SERVER", "Disconnected from the server"},
                                                        {"SERVER_DISCONNECTED", "The server disconnected"},
                                                        {"DISCONNECTED", "Disconnected"},
                                                        {"SERVERQUIT", "The server quit"},
                                                        {"SERVERISFULL", "The server is full"},
                                                        {"PLAYERKICKED", "Kicked from the server"},
                                                        {"TIMEDOUT", "Timed out"},
                                                        {"LOSTRELIABLECOMMANDS", "Lost reliable commands"},
                                                        {"SERVERCOMMANDOVERFLOW", "Server command overflow"}})});
    // What the level's and the match's messages and the HUD's hints print.
    out.push_back({"localizedstrings/game.str", strFile({{"OBJECTIVECOMPLETED", "Objective completed"},
                                                         {"OBJECTIVEFAILED", "Objective failed"},
                                                         {"OBJECTIVESUPDATED", "Objectives updated"},
                                                         {"STAND_BLOCKED", "You cannot stand here"},
                                                         {"CROUCH_BLOCKED", "You cannot crouch here"},
                                                         {"PICKUP_AMMO", "Picked up ammo for &&1"},
                                                         {"PICKUP_CLIPONLY_AMMO", "Picked up a clip for &&1"},
                                                         {"CANT_GET_PRIMARY_WEAP_MESSAGE", "You cannot take that"},
                                                         {"ALLIES", "Allies"},
                                                         {"AXIS", "Axis"},
                                                         {"SPECTATOR", "Spectator"},
                                                         {"DEAD", "Dead"},
                                                         {"INVALIDPASSWORD", "Invalid password"},
                                                         {"RADIO_CHECK", "Radio check. Hold the yard."}})});
    out.push_back({"localizedstrings/platform.str", strFile({{"PICKUPNEWWEAPON", "Press &&1 to pick up"},
                                                             {"SWAPWEAPONS", "Press &&1 to swap weapons"},
                                                             {"PICKUPHEALTH", "Press &&1 to pick up health"},
                                                             {"MANTLE", "Press &&1 to climb"},
                                                             {"HOLD_BREATH", "Hold &&1 to steady"}})});
    out.push_back({"localizedstrings/key.str", strFile({{"UNBOUND", "(unbound)"}, {"OR", "or"}, {"USE", "Use"}})});
    out.push_back({"localizedstrings/mpscript.str",
                   strFile({{"PRESS_ACTIVATE_TO_RESPAWN", "Press [{+activate}] to respawn"}})});
    // DEMO_YARD is also the key that demoClientPack writes into the map's csv. The team and weapon
    // prompts serve the script menus' @MPUI_ labels.
    out.push_back({"localizedstrings/mpui.str", strFile({{"SELECT_TEAM", "Select a Team"},
                                                         {"ALLIES", "Allies"},
                                                         {"AXIS", "Axis"},
                                                         {"AUTOASSIGN", "Auto-Assign"},
                                                         {"SELECT_WEAPON", "Select a Weapon"},
                                                         {"CHANGE_WEAPON", "Change Weapon"},
                                                         {"DEATHMATCH", "Deathmatch"},
                                                         {"DEMO_YARD", "Demo Yard"}})});
    // THOMPSON and M1GARAND serve the weapon menu's @WEAPON_ labels.
    out.push_back({"localizedstrings/weapon.str", strFile({{"THOMPSON", "Thompson"},
                                                           {"M1GARAND", "M1 Garand"},
                                                           {"RIFLE", "Rifle"},
                                                           {"MACHINE_GUN", "Machine Gun"},
                                                           {"NO_AMMO", "No ammo"},
                                                           {"NO_FRAG_GRENADE", "No frag grenades"},
                                                           {"NO_SMOKE_GRENADE", "No smoke grenades"}})});
    // Holds the kill messages, the objectives header and the scoreboard's column headings.
    out.push_back({"localizedstrings/cgame.str", strFile({{"YOUKILLED", "You killed &&1"},
                                                          {"YOUWEREKILLED", "You were killed by &&1"},
                                                          {"TEAMMATE", "teammate"},
                                                          {"MISSIONOBJECTIVES", "Mission Objectives"},
                                                          {"FOLLOWING", "Following"},
                                                          {"SPECTATORS", "Spectators"},
                                                          {"LISTENSERVER", "Listen Server"},
                                                          {"SB_PLAYER", "Player"},
                                                          {"SB_PLAYERS", "Players"},
                                                          {"SB_SCORE", "Score"},
                                                          {"SB_DEATHS", "Deaths"},
                                                          {"SB_PING", "Ping"}})});
}

// --- models ----------------------------------------------------------------------------

void addModel(std::vector<ZipMember>& out, const DemoModel& m) {
    // boxModelFiles turns one DemoModel into its pack members, and each is moved into `out` in the
    // order returned.
    for (ZipMember& file : boxModelFiles(m)) out.push_back(std::move(file));
}

// Two keys on one bone: moved by `move` over the animation.
std::string boneAnim(const char* bone, uint16_t frames, int16_t rate, std::array<float, 3> move, bool looping) {
    // Builds a clip with a single bone and one translation track of two keys, at frame 0 and at
    // the last frame, moving from the origin to `move`; flags is 1 for a looping clip and 0
    // otherwise. frames must be at least 1, since the last key is frames - 1 in uint16_t. For
    // idle, 41 frames at rate 20 put the second key on frame 40.
    XAnimFile anim;
    anim.frameCount = frames;
    anim.frameRate = rate;
    anim.flags = looping ? 1 : 0;
    XAnimFileBone b;
    b.name = bone;
    b.trans.frames = {0, uint16_t(frames - 1)};
    b.trans.keys = {{0, 0, 0}, move};
    anim.bones.push_back(b);
    return writeXAnim(anim);
}

// Hands holding the gun at tag_weapon, and each gun with its flash and brass tags.
void addViewModels(std::vector<ZipMember>& out) {
    const std::array<uint8_t, 4> skin{130, 100, 80, 255}, metal{70, 70, 75, 255}, wood{110, 70, 40, 255};
    // The hands carry tag_weapon, the bone that every hand clip moves; each gun is built around
    // its own tag_origin.
    addModel(out, {"demo_hands",
                   {{"tag_origin", -1, {}, {}}, {"tag_weapon", 0, {14, -6, -8}, {}}},
                   {{0, {6, -10, -15}, {18, -5, -10}, skin}},
                   "demo/viewmodel",
                   {}});
    for (const char* gun : {"thompson", "m1garand"}) {
        // Only m1garand counts as the rifle. Its length of 40, against the Thompson's 28, sets the
        // flash tag's x, the first box's far end at half the length and the second box's start at
        // minus the length.
        const bool rifle = std::string(gun) == "m1garand";
        const float length = rifle ? 40.0f : 28.0f;
        addModel(out, {std::string("demo_") + gun,
                       {{"tag_origin", -1, {}, {}},
                        {"tag_flash", 0, {length, 0, 2}, {}},
                        {"tag_brass", 0, {10, 1, 3}, {}}},
                       {{0, {-10, -2, -4}, {length / 2, 2, 1}, wood}, {1, {-length, -1.5f, -1}, {0, 1.5f, 1.5f}, metal}},
                       "demo/viewmodel",
                       {}});
    }
    const struct {
        const char* name;
        uint16_t frames;
        std::array<float, 3> move;
        bool looping;
    } anims[] = {{"idle", 41, {0, 0, 0.5f}, true},   {"fire", 5, {-2, 0, 0.5f}, false},
                 {"reload", 41, {0, 0, -6}, false},   {"raise", 7, {0, 0, 8}, false},
                 {"drop", 7, {0, 0, -8}, false},       {"ads_up", 5, {0, 6, 2}, false},
                 {"ads_down", 5, {0, -6, -2}, false}, {"ads_fire", 5, {-1, 0, 0}, false}};
    // Eight hand clips, all at rate 20 on tag_weapon, of which only idle loops. Each is stored as
    // xanim/demo_hands_<name>, the names demoViewWeaponKeys gives for its animation keys.
    for (const auto& a : anims)
        out.push_back({std::string("xanim/demo_hands_") + a.name, boneAnim("tag_weapon", a.frames, 20, a.move, a.looping)});
}

// The players' soldier of boxes.
void addBody(std::vector<ZipMember>& out) { addModel(out, boxSoldier("demo_body", "demo/body", {90, 100, 60, 255})); }

// How one leaf of the player tree moves the body; a one-off's rate is four times the
// fixture's.
BodyMotion bodyMotion(const std::string& leaf) {
    // A prefix test: rfind from position 0 only matches at the start of the leaf.
    auto starts = [&](const char* p) { return leaf.rfind(p, 0) == 0; };
    // Exact names are tried first, then the prefixes in order, and the first match wins. A leaf
    // starting run_ takes the run_ entry, and any leaf none of these catch falls through to the
    // jolt on the last line.
    if (leaf == "stand_idle" || leaf == "relaxed") return {3, 4, 2, 0, true, 20, 10};
    if (leaf == "stand_rifle") return {2, 6, 3, 0, true, 20, 10};
    if (starts("run_")) return {35, 25, 4, 0, true, 8, 12};
    if (starts("walk_")) return {20, 12, 2, 0, true, 12, 12};
    if (starts("climb_")) return {30, 40, 0, 0, true, 8, 10};
    if (starts("death_")) return {20, 40, 70, 30, false, 5, 0};
    if (leaf == "jump_legs") return {30, 20, 0, 0, false, 5, 0};
    if (leaf == "mantle_45") return {40, 60, 20, 0, false, 5, 0};
    if (leaf == "reload_torso") return {0, 40, 5, 0, false, 5, 0};
    return {0, 10, -8, 0, false, 5, 0};  // firing and shell shock: a jolt of the upper body
}

// The leaf's animation on the body's bones. A one-off keeps the fixture's length.
std::string bodyAnim(const std::string& leaf, int16_t fixtureRate) {
    // Looping motions keep the rate bodyMotion gives them. A one-off's rate is replaced by four
    // times the fixture's, so a fixture rate of 10 gives 40. The product is narrowed to int16_t,
    // so fixtureRate must stay at most 8191.
    BodyMotion m = bodyMotion(leaf);
    if (!m.looping) m.rate = int16_t(4 * fixtureRate);
    return writeXAnim(bodyMotionAnim(m));
}

// The player animation script and its tree as the fixture of the animation tests lays them
// out, with an animation for every leaf that moves the body's bones.
void addPlayerAnims(std::vector<ZipMember>& out) {
    // The script and tree come from a GameFolder filled by addPlayerAnimFiles. Its files are
    // walked instead of listed by hand, so this pack follows whatever that fixture lays out.
    GameFolder folder;
    addPlayerAnimFiles(folder);
    std::vector<std::string> names;
    // Paths are taken relative to the folder in generic form, with forward slashes, to serve as
    // member names. Sorting them keeps the member order the same however the directory iterator
    // returns entries.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
        if (entry.is_regular_file()) names.push_back(entry.path().lexically_relative(folder.path()).generic_string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name.rfind("codescripts/", 0) == 0) continue;  // the folder's own struct script
        if (name.rfind("xanim/", 0) == 0) {
            // The leaf is the path after the six characters of xanim/. Its rate is the last match
            // in kPlayerAnimRates, or 10 when the leaf has no entry, and the folder's own
            // animation bytes are not used.
            const std::string leaf = name.substr(6);
            int16_t rate = 10;
            for (const auto& [l, r] : kPlayerAnimRates)
                if (l == leaf) rate = r;
            out.push_back({name, bodyAnim(leaf, rate)});
            continue;
        }
        // Every other file is copied byte for byte from the folder's vfs; the code relies on the
        // read finding the file just listed.
        const auto bytes = folder.vfs().read(name);
        out.push_back({name, std::string(bytes->begin(), bytes->end())});
    }
}

// --- sounds, video, effects, configuration -------------------------------------------

// Two notes a fifth apart, again and again.
std::vector<int16_t> twoNoteLoop() {
    // 220 and 330 stand in the ratio 3 to 2, a fifth, and the higher note's samples are appended
    // after the lower's. The 2 given to both sineSamples calls is also the channel count that
    // addSounds gives wavFile for this loop.
    std::vector<int16_t> out = sineSamples(22050, 2, 220, 0.5, 6000);
    const std::vector<int16_t> second = sineSamples(22050, 2, 330, 0.5, 6000);
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

void addSounds(std::vector<ZipMember>& out) {
    // The columns are name, file, loadspec, channel and looping. File paths are relative to
    // sound/, where the WAV members below are stored. menu_click is the alias each button plays,
    // and menu_music, the main menus' sound loop, is the only looping alias.
    out.push_back({"soundaliases/demo_client.csv",
                   "name,file,loadspec,channel,looping\n"
                   "menu_click,menu/click.wav,,menu,\n"
                   "menu_music,music/menu_loop.wav,,music,looping\n"
                   "weap_raise,weapons/raise.wav,,weapon,\n"
                   "weap_putaway,weapons/putaway.wav,,weapon,\n"});
    out.push_back({"sound/menu/click.wav", wavFile(22050, 1, sineSamples(22050, 1, 1200, 0.04))});
    out.push_back({"sound/music/menu_loop.wav", wavFile(22050, 2, twoNoteLoop())});
    out.push_back({"sound/weapons/raise.wav", wavFile(22050, 1, sineSamples(22050, 1, 500, 0.08, 6000))});
    out.push_back({"sound/weapons/putaway.wav", wavFile(22050, 1, sineSamples(22050, 1, 400, 0.08, 6000))});
}

// Writes a particle block with one material, a size curve that is the same at 0 and 1, and the
// life and count as given. `velocity` is pasted before the closing brace, and both callers pass it
// empty, so the muzzle flash gets life 60, count 2 and a constant size 4.
std::string spriteEffect(const char* material, const char* life, const char* size, const char* count,
                         const char* velocity) {
    return std::string("Particle\n{\n life ") + life + "\n count " + count + "\n shaders\n [\n " + material +
           "\n ]\n size\n {\n  curve\n  [\n  0 " + size + "\n  1 " + size + "\n  ]\n }\n" + velocity + "}\n";
}

// Three small dust puffs that start just off the wall, drift out and apart, grow and
// fade.
const char* const kImpactDust =
    "Particle\n{\n name dust\n flags useAlpha\n life 400 600\n count 3\n org 1 -1 -1 1 1 1\n"
    " shaders\n [\n fx/demo_dust\n ]\n"
    " size\n {\n  curve\n  [\n  0 1.5\n  1 4\n  ]\n }\n"
    " alpha\n {\n  curve\n  [\n  0 0.7\n  1 0\n  ]\n }\n"
    " velocityx\n {\n  curve\n  [\n  0 6\n  1 0\n  ]\n }\n"
    " velocityy\n {\n  curve\n  [\n  0 1\n  1 1\n  ]\n  scale -10 10\n }\n"
    " velocityz\n {\n  curve\n  [\n  0 1\n  1 1\n  ]\n  scale -4 10\n }\n}\n";

void addEffects(std::vector<ZipMember>& out) {
    // The flash uses the effect_add technique, while the smoke and dust use effect_blend. Their
    // images are rings and a puff instead of the HUD's 2d pictures.
    addPicture(out, "fx/demo_flash_add", ringImage(32, 8, 8, {255, 210, 120}), "effect_add");
    addPicture(out, "fx/demo_smoke", ringImage(32, 6, 10, {150, 150, 140}), "effect_blend");
    out.push_back({"fx/demo/muzzle_flash.efx", spriteEffect("fx/demo_flash_add", "60", "4", "2", "")});
    out.push_back({"fx/demo/shell_eject.efx", spriteEffect("fx/demo_smoke", "400", "1", "1", "")});
    addPicture(out, "fx/demo_dust", puffImage(32, {170, 160, 140}, 160), "effect_blend");
    out.push_back({"fx/demo/bullet_impact.efx", kImpactDust});
    // Three bullet kinds times four surfaces give twelve rows after the header, and all of them
    // point at the same dust effect.
    std::string table = "type,surface,effect\n";
    for (const char* kind : {"bullet_small_normal", "bullet_large_normal", "bullet_ap_normal"})
        for (const char* surface : {"default", "brick", "wood", "concrete"})
            table += std::string(kind) + "," + surface + ",fx/demo/bullet_impact.efx\n";
    out.push_back({"fx/demo_impacts.csv", table});
}

// Sixteen binds, one per command in kBindRows. default.cfg puts unbindall before them, and
// demoKeyBinds returns the same text.
const char* const kKeyBinds =
    "bind w +forward\n"
    "bind s +back\n"
    "bind a +moveleft\n"
    "bind d +moveright\n"
    "bind SPACE +gostand\n"
    "bind c togglecrouch\n"
    "bind MOUSE1 +attack\n"
    "bind MOUSE2 toggleads\n"
    "bind r +reload\n"
    "bind f +activate\n"
    "bind q weapnext\n"
    "bind t chatmodepublic\n"
    "bind y chatmodeteam\n"
    "bind TAB +scores\n"
    "bind ESCAPE togglemenu\n"
    "bind F12 screenshotJpeg\n";

}  // namespace

std::string demoKeyBinds() { return kKeyBinds; }

// Any weapon other than m1garand_mp, whatever its name, gets the Thompson's model and the
// automatic fire-mode icon. hudIcon is hud_ plus the name, so thompson_mp and m1garand_mp find the
// pictures that addHudPictures adds.
WeaponKeys demoViewWeaponKeys(const std::string& weapon) {
    const std::string gun = weapon == "m1garand_mp" ? "demo_m1garand" : "demo_thompson";
    // Each animation key names a hand clip from addViewModels; the last-shot and empty-reload keys
    // reuse the fire and reload clips. The effect keys drop the .efx suffix of the members that
    // addEffects writes.
    return {{"handModel", "demo_hands"},
            {"gunModel", gun},
            {"idleAnim", "demo_hands_idle"},
            {"fireAnim", "demo_hands_fire"},
            {"lastShotAnim", "demo_hands_fire"},
            {"reloadAnim", "demo_hands_reload"},
            {"reloadEmptyAnim", "demo_hands_reload"},
            {"raiseAnim", "demo_hands_raise"},
            {"dropAnim", "demo_hands_drop"},
            {"adsUpAnim", "demo_hands_ads_up"},
            {"adsDownAnim", "demo_hands_ads_down"},
            {"adsFireAnim", "demo_hands_ads_fire"},
            {"adsLastShotAnim", "demo_hands_ads_fire"},
            {"viewFlashEffect", "fx/demo/muzzle_flash"},
            {"worldFlashEffect", "fx/demo/muzzle_flash"},
            {"shellEjectEffect", "fx/demo/shell_eject"},
            {"hudIcon", "hud_" + weapon},
            {"modeIcon", weapon == "m1garand_mp" ? "hud_firemode_single" : "hud_firemode_auto"},
            {"reticleCenter", "gfx/reticle/center_cross"},
            {"reticleSide", "gfx/reticle/side"},
            {"reticleCenterSize", "4"},
            {"reticleSideSize", "8"},
            {"adsZoomFov", "50"}};
}

std::vector<ZipMember> demoClientPack() {
    std::vector<ZipMember> out;
    // The csv ties mp_demo to the DEMO_YARD reference, which mpui.str spells out.
    out.push_back({"maps/mp/mp_demo.csv", "DEMO_YARD,Demo Yard\n"});
    // The arena entry names the map, its long name and the dm gametype, the entries that the setup
    // menu's loadArenas call reads.
    out.push_back({"mp/mp_demo.arena", "{\n    map \"mp_demo\"\n    longname \"Demo Yard\"\n    gametype \"dm\"\n}\n"});
    out.push_back({"maps/mp/gametypes/dm.txt", "\"Deathmatch\"\n"});
    // Both model materials use technique l_demo over the image white, which addHudPictures adds as
    // images/white.zki.
    out.push_back({"materials/demo/viewmodel", material2d("l_demo", "white")});
    out.push_back({"materials/demo/body", material2d("l_demo", "white")});
    // The helpers only append, so their call order here is the member order of the pack.
    addHudPictures(out);
    addFonts(out);
    addMenus(out);
    addViewModels(out);
    addBody(out);
    addPlayerAnims(out);
    addSounds(out);
    addEffects(out);
    // The intro's four videos: the logo for 2 s, the others a blink each.
    out.push_back({"video/ZK_logo.roq", roqPattern(320, 240, 60, 30, true)});
    // The other three videos are 6 frames each, with the logo's other arguments.
    for (const char* video : {"legal", "wenk", "qyv_intro"})
        out.push_back({std::string("video/") + video + ".roq", roqPattern(320, 240, 6, 30, true)});
    // unbindall comes first, so the defaults are exactly kKeyBinds' sixteen binds.
    out.push_back({"default.cfg", std::string("unbindall\n") + kKeyBinds});
    out.push_back({"shock/hold_breath.shock",
                   "mouse 1\nmouse_sensitivityscale 0.5\nmouse_maxpitchspeed 20\nmouse_maxyawspeed 20\n"
                   "sound 0\nviewKickRadius 0\n"});
    return out;
}

}  // namespace tlm::test
