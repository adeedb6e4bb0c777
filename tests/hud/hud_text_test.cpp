// HUD text: the screen mapping, fonts and their cache, materials and the text layout.

#include "hud/hud_text.hpp"

#include "game/world/level_fixture.hpp"
#include "hud/hud_frame.hpp"
#include "hud/hud_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace hud_text_test {

using tlm::hud::Rgba;
using tlm::render::Quad2D;

const Rgba kCaller{10, 20, 30, 40};

class HudText : public ::testing::Test {
protected:
    // Loads through the rig's cache and reports a null result as a test failure before
    // dereferencing it; a null would still crash here.
    const tlm::hud::HudFont& font(const std::string& name = "normalFont") {
        const tlm::hud::HudFont* f = tlm::hud::loadFont(rig.ctx.fonts, name);
        EXPECT_NE(f, nullptr) << name;
        return *f;
    }
    // Each call runs a fresh drawText into an empty vector at scale 1, so the tests see only that
    // call's quads.
    std::vector<Quad2D> draw(const std::string& text, float alignX = 0.0f, float alignY = 0.0f, int32_t style = 0) {
        std::vector<Quad2D> out;
        tlm::hud::drawText(rig.ctx, out, text, 100.0f, 200.0f, 1.0f, font(), kCaller, alignX, alignY, style);
        return out;
    }

    tlm::test::HudRig rig;
};

TEST_F(HudText, ScreenMappingOfAWideTarget) {
    // Wide target: s = 1080 / 480 = 2.25, so 640 units become 1440 pixels, and xoff = (1920 -
    // 1440) / 2 = 240 centres them; x = 640 maps to 1680.
    const tlm::hud::HudFrame f = tlm::hud::makeHudFrame(rig.ctx, 1920.0f, 1080.0f);
    EXPECT_FLOAT_EQ(f.s, 2.25f);
    EXPECT_FLOAT_EQ(f.xoff, 240.0f);
    EXPECT_FLOAT_EQ(640.0f * f.s + f.xoff, 1680.0f);
    EXPECT_EQ(f.viewTime, 0) << "no World";
    EXPECT_FALSE(f.multiplayer);
    const tlm::hud::HudFrame square = tlm::hud::makeHudFrame(rig.ctx, 640.0f, 480.0f);
    EXPECT_FLOAT_EQ(square.s, 1.0f);
    EXPECT_FLOAT_EQ(square.xoff, 0.0f);
}

TEST_F(HudText, LinesAndVerticalAlignment) {
    // Line height 16; a glyph's top is 12 above its baseline.
    const std::vector<Quad2D> bottom = draw("a\nb", 0.0f, 1.0f);
    // With alignY 1 the last line's baseline sits at y = 200, so its glyph top is 188 and the line
    // above sits one line height higher, at 172.
    ASSERT_EQ(bottom.size(), 2u);
    EXPECT_FLOAT_EQ(bottom[1].top, 200.0f - 12.0f) << "the second baseline lies at y";
    EXPECT_FLOAT_EQ(bottom[0].top, 200.0f - 16.0f - 12.0f);
    const std::vector<Quad2D> top = draw("a\nb");
    ASSERT_EQ(top.size(), 2u);
    EXPECT_FLOAT_EQ(top[0].top, 200.0f + 16.0f - 12.0f) << "the first baseline lies at y + L";
    // The glyph's left bearing is 1 and its width 8 at scale 1, and its texture column starts at
    // the character code over 256.
    EXPECT_FLOAT_EQ(top[0].left, 101.0f);
    EXPECT_FLOAT_EQ(top[0].right, 109.0f);
    EXPECT_FLOAT_EQ(top[0].bottom, top[0].top + 12.0f);
    EXPECT_FLOAT_EQ(top[0].uvTopLeft[0], 'a' / 256.0f);
    EXPECT_FLOAT_EQ(top[0].uvBottomRight[1], 0.5f);
    EXPECT_TRUE(draw("").empty());
    // Text made only of newlines produces no quads, the same as empty text.
    EXPECT_EQ(draw("\n\n").size(), 0u);
}

TEST_F(HudText, ColourCodes) {
    // Eight glyphs remain once the two codes are removed: "red" and " back".
    const std::vector<Quad2D> q = draw("^1red^7 back");
    ASSERT_EQ(q.size(), 8u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(q[i].color, (Rgba{255, 0, 0, 40})) << i;
    for (size_t i = 3; i < 8; ++i) EXPECT_EQ(q[i].color, kCaller) << i;
    // Three glyphs of advance 10, then the bearing of 1; the codes add no width.
    EXPECT_FLOAT_EQ(q[3].left, 100.0f + 30.0f + 1.0f) << "codes take no room";

    // Without a World, codes 8 and 9 leave the caller's colour in place.
    const std::vector<Quad2D> singlePlayer = draw("^8x^9x");
    ASSERT_EQ(singlePlayer.size(), 2u);
    EXPECT_EQ(singlePlayer[0].color, kCaller);
    EXPECT_EQ(singlePlayer[1].color, kCaller);

    const std::vector<Quad2D> caret = draw("50^");
    ASSERT_EQ(caret.size(), 3u);
    EXPECT_FLOAT_EQ(caret[2].uvTopLeft[0], '^' / 256.0f);
    // Only a caret followed by a digit is read as a code.
    const std::vector<Quad2D> caretLetter = draw("^a");
    ASSERT_EQ(caretLetter.size(), 2u) << "a caret before a non-digit is a glyph";

    const std::vector<Quad2D> lines = draw("^1a\nb^2c");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].color, (Rgba{255, 0, 0, 40}));
    EXPECT_EQ(lines[1].color, kCaller) << "each line starts in the caller's colour";
    EXPECT_EQ(lines[2].color, (Rgba{0, 255, 0, 40}));
}

TEST_F(HudText, ShadowsGlyphsWithoutImageAndMissingGlyphs) {
    // Style 3 adds a black copy of each glyph, drawn before it and offset by one unit right and
    // down.
    const std::vector<Quad2D> shadowed = draw("ab", 0.0f, 0.0f, 3);
    ASSERT_EQ(shadowed.size(), 4u);
    EXPECT_EQ(shadowed[0].color, (Rgba{0, 0, 0, 40}));
    EXPECT_FLOAT_EQ(shadowed[0].left, shadowed[1].left + 1.0f);
    EXPECT_FLOAT_EQ(shadowed[0].top, shadowed[1].top + 1.0f);
    EXPECT_EQ(shadowed[1].color, kCaller);
    EXPECT_EQ(shadowed[2].color, (Rgba{0, 0, 0, 40}));
    // With style 6 the shadow is offset by 2; style 4 draws no shadow.
    const std::vector<Quad2D> wide = draw("a", 0.0f, 0.0f, 6);
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_FLOAT_EQ(wide[0].right, wide[1].right + 2.0f);
    EXPECT_EQ(draw("ab", 0.0f, 0.0f, 4).size(), 2u);

    const std::vector<Quad2D> blank = draw("aza");
    ASSERT_EQ(blank.size(), 2u) << "a glyph of width 0 draws nothing";
    // 'a' advances 10 and 'z' 5, so the second 'a' starts at 100 + 15 plus its bearing of 1.
    EXPECT_FLOAT_EQ(blank[1].left, 100.0f + 15.0f + 1.0f) << "but moves the pen";
    const std::vector<Quad2D> missing = draw("awa");
    ASSERT_EQ(missing.size(), 2u);
    // 'w' is absent from the font, so the second 'a' follows straight after the first.
    EXPECT_FLOAT_EQ(missing[1].left, 100.0f + 10.0f + 1.0f) << "a missing glyph does not move the pen";
}

TEST_F(HudText, HorizontalAlignmentAndTexture) {
    rig.textures["normalFont_mat"] = 7;
    // Right alignment moves the pen back by the line's width, 20 for "ab"; the colour code does
    // not count.
    const std::vector<Quad2D> right = draw("^1ab", 1.0f);
    ASSERT_EQ(right.size(), 2u);
    EXPECT_FLOAT_EQ(right[0].left, 100.0f - 20.0f + 1.0f);
    EXPECT_EQ(right[0].texture, 7);
    // Each line is centred on its own width: "ab" moves back 10 and "abcd" moves back 20;
    // centred[2] is the first glyph of the second line.
    const std::vector<Quad2D> centred = draw("ab\nabcd", 0.5f);
    ASSERT_EQ(centred.size(), 6u);
    EXPECT_FLOAT_EQ(centred[0].left, 100.0f - 10.0f + 1.0f);
    EXPECT_FLOAT_EQ(centred[2].left, 100.0f - 20.0f + 1.0f);
    EXPECT_EQ(rig.materialsAsked, (std::vector<std::string>{"normalFont_mat", "normalFont_mat"}))
        << "one material lookup per call";
    // The code takes no room, and 'a' and the trailing caret advance 10 each: (10 + 10) × 2 = 40.
    EXPECT_FLOAT_EQ(tlm::hud::textWidth("^1a^", font(), 2.0f), 40.0f);
}

TEST_F(HudText, ScaledGlyphs) {
    std::vector<Quad2D> out;
    // Scale 2 doubles every metric: bearing 2, right edge (1 + 8) × 2 = 18, baseline 32, glyph top
    // 24 above it.
    tlm::hud::drawText(rig.ctx, out, "a", 0.0f, 0.0f, 2.0f, font(), kCaller, 0.0f, 0.0f, 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0].left, 2.0f);
    EXPECT_FLOAT_EQ(out[0].top, 32.0f - 24.0f);
    EXPECT_FLOAT_EQ(out[0].right, 18.0f);
}

TEST_F(HudText, SizeRules) {
    struct Case {
        float v;
        const char* general;
        const char* bold;
        const char* big;
    };
    // Boundaries: 0.25 still gives smallFont and 0.3 gives normalFont; between 0.4 and 0.5 bold
    // and big differ from general; from 0.55 general moves on to extraBigFont, while bold and big
    // stay put.
    const std::vector<Case> cases = {
        {0.2f, "smallFont", "smallFont", "smallFont"},    {0.25f, "smallFont", "smallFont", "smallFont"},
        {0.3f, "normalFont", "normalFont", "normalFont"}, {0.4f, "bigFont", "boldFont", "bigFont"},
        {0.5f, "bigFont", "boldFont", "bigFont"},         {0.55f, "extraBigFont", "boldFont", "bigFont"},
        {2.0f, "extraBigFont", "boldFont", "bigFont"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tlm::hud::generalFontName(c.v), c.general) << c.v;
        EXPECT_EQ(tlm::hud::boldFontName(c.v), c.bold) << c.v;
        EXPECT_EQ(tlm::hud::bigFontName(c.v), c.big) << c.v;
        EXPECT_EQ(tlm::hud::elementFontName(rig.ctx, c.v), c.general) << "without a World: the defaults";
    }
}

TEST_F(HudText, FontForScaleByTypeAndHeight) {
    struct Case {
        float height;
        float scale;
        int32_t type;
        const char* font;
    };
    const std::vector<Case> cases = {
        {480, 0.3f, 4, "normalFont"},  {1080, 0.3f, 4, "boldFont"},   {480, 2.0f, 2, "bigFont"},
        {480, 0.1f, 2, "bigFont"},     {480, 1.0f, 3, "smallFont"},   {480, 1.0f, 5, "consoleFont"},
        {480, 0.25f, 4, "smallFont"},  {480, 0.3f, 0, "normalFont"},  {1080, 0.3f, 0, "extraBigFont"},
        {480, 0.45f, 1, "bigFont"},
    };
    for (const Case& c : cases) {
        // The choice also depends on the last screen height, so it is set before each lookup: the
        // same scale 0.3 and type give normalFont at 480 and boldFont at 1080.
        rig.ctx.lastScreenHeight = c.height;
        const tlm::hud::HudFont* f = tlm::hud::fontForScale(rig.ctx, c.scale, c.type);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->font.name, c.font) << c.height << " " << c.scale << " " << c.type;
    }
    const tlm::hud::HudFont* text = tlm::hud::fontForTextScale(rig.ctx, 1080.0f, 0.2f);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->font.name, "bigFont");
}

TEST_F(HudText, MaterialAliases) {
    rig.ctx.materialAliases["$x"] = "m";
    rig.textures["m"] = 5;
    rig.textures["$Y"] = 9;
    struct Case {
        const char* name;
        int32_t texture;
        const char* asked;
    };
    // The alias key matches "$x" and "$X" alike and sends the lookup on to "m"; names with no
    // alias, including "x" without the "$", are looked up as written, and unknown ones give
    // texture 0.
    for (const Case c : {Case{"$x", 5, "m"}, Case{"$X", 5, "m"}, Case{"$Y", 9, "$Y"}, Case{"nothing", 0, "nothing"},
                         Case{"x", 0, "x"}}) {
        rig.materialsAsked.clear();
        EXPECT_EQ(tlm::hud::hudMaterial(rig.ctx, c.name), c.texture) << c.name;
        EXPECT_EQ(rig.materialsAsked, std::vector<std::string>{c.asked}) << c.name;
    }
    // With no material lookup function, even an aliased name resolves to 0.
    rig.ctx.materialTexture = nullptr;
    EXPECT_EQ(tlm::hud::hudMaterial(rig.ctx, "$x"), 0);
}

TEST_F(HudText, FontCacheReadsOnce) {
    tlm::test::GameFolder other;
    other.add("fonts/onlyHere", tlm::test::writeFont(tlm::test::hudTestFont("plain", 20)));
    other.add("fonts/both", tlm::test::writeFont(tlm::test::hudTestFont("plain", 20)));
    // The language folder's copy of a font comes before the plain one.
    other.add("fonts/english/both", tlm::test::writeFont(tlm::test::hudTestFont("localized", 24)));
    tlm::hud::FontCache cache;
    cache.vfs = &other.vfs();
    cache.language = "english";
    const tlm::hud::HudFont* plain = tlm::hud::loadFont(cache, "onlyHere");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->font.pixelHeight, 20);
    const tlm::hud::HudFont* localized = tlm::hud::loadFont(cache, "both");
    ASSERT_NE(localized, nullptr);
    EXPECT_EQ(localized->font.name, "localized");
    const tlm::hud::HudFont* otherCase = tlm::hud::loadFont(cache, "Both");
    ASSERT_NE(otherCase, nullptr) << "the file system finds either spelling";
    EXPECT_NE(otherCase, localized) << "the cache keys names exactly";

    // Pointing the cache at an empty folder shows that a cached font is never read again.
    tlm::test::GameFolder empty;
    cache.vfs = &empty.vfs();
    EXPECT_EQ(tlm::hud::loadFont(cache, "onlyHere"), plain) << "a second call reads nothing";
    other.remove("fonts/onlyHere");
    cache.vfs = &other.vfs();
    EXPECT_EQ(tlm::hud::loadFont(cache, "onlyHere"), plain);
    // The test font has advance 10 for 'a', no 'w', and no glyph for code 200.
    EXPECT_EQ(plain->glyph('a')->advance, 10);
    EXPECT_EQ(plain->glyph('w'), nullptr);
    EXPECT_EQ(plain->glyph(200), nullptr);
}

TEST_F(HudText, DamagedFontsWarnOnce) {
    tlm::assets::Font flat = tlm::test::hudTestFont("flat", 0);
    rig.folder.add("fonts/flat", tlm::test::writeFont(flat));
    rig.folder.add("fonts/broken", "xx");
    struct Case {
        const char* name;
        std::string warning;
    };
    for (const Case& c : {Case{"flat", "warning: font flat: font: bad pixel height\n"},
                          Case{"broken", "warning: font broken: font: truncated\n"}, Case{"absent", ""}}) {
        // Each font is loaded twice under one capture, so any warning must appear exactly once; an
        // absent file warns nothing.
        testing::internal::CaptureStderr();
        EXPECT_EQ(tlm::hud::loadFont(rig.ctx.fonts, c.name), nullptr);
        EXPECT_EQ(tlm::hud::loadFont(rig.ctx.fonts, c.name), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << c.name;
    }
    // A valid file added later is still refused, because the failure itself is cached.
    rig.folder.add("fonts/flat", tlm::test::writeFont(tlm::test::hudTestFont("flat", 16)));
    EXPECT_EQ(tlm::hud::loadFont(rig.ctx.fonts, "flat"), nullptr) << "a failed font is not tried again";
}

TEST_F(HudText, LocalizedTexts) {
    rig.localization.set("KEY", "Translated");
    rig.localization.set("GREETING", "Caf\xe9 &&1");
    EXPECT_EQ(tlm::hud::localizeKey(rig.ctx, "@KEY"), "Translated");
    // A key without '@' is still looked up, and the match ignores case; "@@" escapes to a literal
    // '@'; an unknown key loses its '@'.
    EXPECT_EQ(tlm::hud::localizeKey(rig.ctx, "key"), "Translated");
    EXPECT_EQ(tlm::hud::localizeKey(rig.ctx, "@@KEY"), "@KEY");
    EXPECT_EQ(tlm::hud::localizeKey(rig.ctx, "@none"), "none");
    // The argument after the 0x15 separator replaces "&&1", and the single high byte is rewritten
    // as its two-byte UTF-8 form.
    EXPECT_EQ(tlm::hud::localizeServerText(rig.ctx, "GREETING\x15" "Bob"), "Caf\xc3\xa9 Bob");
    rig.ctx.localization = nullptr;
    // With no localization table, the key comes back without its '@'.
    EXPECT_EQ(tlm::hud::localizeKey(rig.ctx, "@KEY"), "KEY");
}

TEST_F(HudText, SettingNumbersAndConversions) {
    rig.settings = {{"a", "2.5"}, {"b", "abc"}, {"c", ""}};
    // Text that does not parse as a number reads as 0, but an empty or unset value gives the
    // default.
    EXPECT_FLOAT_EQ(tlm::hud::settingNumber(rig.ctx, "a", 7.0f), 2.5f);
    EXPECT_FLOAT_EQ(tlm::hud::settingNumber(rig.ctx, "b", 7.0f), 0.0f);
    EXPECT_FLOAT_EQ(tlm::hud::settingNumber(rig.ctx, "c", 7.0f), 7.0f);
    EXPECT_FLOAT_EQ(tlm::hud::settingNumber(rig.ctx, "unset", 7.0f), 7.0f);
    EXPECT_FLOAT_EQ(tlm::hud::worldSettingNumber(rig.ctx, "a", 3.0f), 3.0f) << "no World";

    struct Case {
        double value;
        uint8_t byte;
    };
    // The value is scaled by 255, truncated and clamped: 0.5 gives 127; NaN gives 0 and infinities
    // clamp to the ends.
    for (const Case c : {Case{0.0, 0}, Case{1.0, 255}, Case{0.5, 127}, Case{-3.0, 0}, Case{7.0, 255}, Case{NAN, 0},
                         Case{INFINITY, 255}, Case{-INFINITY, 0}})
        EXPECT_EQ(tlm::hud::unitByte(c.value), c.byte) << c.value;
    // Values are truncated toward zero and clamped to the range; NaN gives the lower bound.
    EXPECT_EQ(tlm::hud::clampToInt(1e30, -5, 5), 5);
    EXPECT_EQ(tlm::hud::clampToInt(-2.7, -5, 5), -2);
    EXPECT_EQ(tlm::hud::clampToInt(NAN, 3, 5), 3);
}

TEST(HudSwitches, ReadFromTheEnvironment) {
    setenv("TLM_HUD_TEXT", "BANNER", 1);
    setenv("TLM_HUD_FADED", "", 1);
    unsetenv("TLM_NO_HUD");
    unsetenv("TLM_BOLD_MESSAGE");
    // The switches are read when the call is made, so the variables can be removed right after it
    // without affecting s.
    const tlm::hud::HudSwitches s = tlm::hud::readHudSwitches();
    unsetenv("TLM_HUD_TEXT");
    unsetenv("TLM_HUD_FADED");
    EXPECT_EQ(s.hudText, std::optional<std::string>("BANNER"));
    EXPECT_TRUE(s.hudFaded) << "set with an empty value";
    EXPECT_FALSE(s.noHud);
    EXPECT_FALSE(s.boldMessage.has_value());
    // Nothing is cached across calls: once the variable is gone, a second read sees no text.
    EXPECT_FALSE(tlm::hud::readHudSwitches().hudText.has_value());
}

class HudTextWorld : public tlm::test::LevelFixture {
protected:
    tlm::test::HudRig rig;
};

TEST_F(HudTextWorld, ExtraColoursOnlyInMultiplayer) {
    for (const bool mp : {false, true}) {
        // Each pass loads a fresh level, single-player first, then multiplayer.
        load({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}}, mp);
        rig.ctx.world = world.get();
        std::vector<Quad2D> out;
        tlm::hud::drawText(rig.ctx, out, "^8x^9y", 0.0f, 0.0f, 1.0f, *tlm::hud::loadFont(rig.ctx.fonts, "normalFont"),
                           kCaller, 0.0f, 0.0f, 0);
        ASSERT_EQ(out.size(), 2u);
        // Only in multiplayer do codes 8 and 9 pick colours; they keep the caller's alpha.
        EXPECT_EQ(out[0].color, mp ? (Rgba{128, 128, 255, 40}) : kCaller) << mp;
        EXPECT_EQ(out[1].color, mp ? (Rgba{255, 128, 128, 40}) : kCaller) << mp;
        // The context's pointer is cleared before the World is destroyed, so the context never
        // points at freed memory.
        rig.ctx.world = nullptr;
        world.reset();
    }
}

TEST_F(HudTextWorld, ElementFontLimitsFromTheWorld) {
    load({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
    rig.ctx.world = world.get();
    // Limits set by the World's cvars replace the defaults seen in SizeRules.
    world->cvars["ui_smallFont"] = "0.1";
    world->cvars["ui_bigFont"] = "0.2";
    world->cvars["ui_extraBigFont"] = "";
    EXPECT_EQ(tlm::hud::elementFontName(rig.ctx, 0.1f), "smallFont");
    EXPECT_EQ(tlm::hud::elementFontName(rig.ctx, 0.15f), "extraBigFont") << "an empty value reads as 0";
    // Sizes at or below ui_smallFont, including 0, give smallFont.
    EXPECT_EQ(tlm::hud::elementFontName(rig.ctx, 0.0f), "smallFont");
    world->cvars["ui_extraBigFont"] = "0.3";
    EXPECT_EQ(tlm::hud::elementFontName(rig.ctx, 0.25f), "bigFont");
    EXPECT_EQ(tlm::hud::elementFontName(rig.ctx, 0.3f), "extraBigFont");
    EXPECT_FLOAT_EQ(tlm::hud::worldSettingNumber(rig.ctx, "ui_bigFont", 9.0f), 0.2f);
    EXPECT_FLOAT_EQ(tlm::hud::worldSettingNumber(rig.ctx, "absent", 9.0f), 9.0f);
}

}  // namespace hud_text_test
