// The open menus painted over the HUD.

#include "hud/hud_menus.hpp"

#include "hud/hud_pass.hpp"
#include "hud/hud_rig.hpp"
#include "support/client/menu_fixture.hpp"
#include "ui/menu_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hud_menus_test {

using tlm::hud::Rgba;
using tlm::render::Quad2D;

// Extra menus added to the fixture's own. The fifth rect number on wide and on the stretched item
// is what the first test sees stretched. Connect, browser, focus and saves each serve one test
// below.
const char* const kExtraMenus = R"(
menuDef {
name wide
rect 0 0 640 480 4
style 1
backcolor 0 0 1 1
 
itemDef {
name box
rect 10 10 100 20
style 1
backcolor 1 0 0 1
visible 1
}
 
itemDef {
name pic
rect 10 40 100 20
style 6
dvar ui_pic
forecolor 1 1 1 1
visible 1
}
}
menuDef {
name narrow
rect 100 0 440 480
style 1
backcolor 0 1 0 1
 
itemDef {
name stretched
rect 10 10 100 20 4
style 1
backcolor 1 0 0 1
visible 1
}
 
itemDef {
name plain
rect 10 40 100 20
style 1
backcolor 1 0 0 1
border 1
bordersize 2
bordercolor 0 0 0 1
visible 1
}
}
menuDef {
name connect
rect 0 0 640 480
}
menuDef {
name browser
rect 0 0 640 480
 
itemDef {
name source
type 0
ownerdraw 220
text "@MENU_SOURCE"
rect 10 10 200 20
visible 1
}
 
itemDef {
name refreshtime
type 0
ownerdraw 247
rect 10 40 200 20
visible 1
}
}
menuDef {
name focus
rect 0 0 640 480
focuscolor 1 0.5 0 1
 
itemDef {
name first
type 1
text "A"
rect 10 10 100 20
visible 1
}
 
itemDef {
name second
type 1
text "B"
rect 10 40 100 20
visible 1
}
 
itemDef {
name field
type 4
text "C"
dvar name
rect 10 70 100 20
visible 1
}
}
menuDef {
name saves
rect 0 0 640 480
 
itemDef {
name shot
rect 20 20 160 120
ownerdraw 258
forecolor 1 1 1 1
visible 1
}
}
)";

using Glyphs = tlm::test::GlyphRun;
constexpr auto glyphsOf = tlm::test::glyphRun;

// Drives only the menu painter and drawHud. The menus come from MenuFixture, with kExtraMenus on
// top.
class Menus : public ::testing::Test {
protected:
    void SetUp() override {
        // Texture 41 is the cursor, 42 the white list highlight and 43 the ui_pic image.
        rig.ctx.menus = &menus.stack;
        rig.textures = {{"ui/assets/3_cursor3", 41}, {"white", 42}, {"pic", 43}, {"ui/assets/scrollbar_thumb.tga", 44}};
    }

    // lastScreenHeight is set before building the frame. The foreground quads are kept in cursor,
    // apart from the returned ones.
    std::vector<Quad2D> paint(float width = 640, float height = 480) {
        rig.ctx.lastScreenHeight = height;
        tlm::hud::HudFrame frame = tlm::hud::makeHudFrame(rig.ctx, width, height);
        tlm::hud::drawMenus(rig.ctx, frame);
        cursor = frame.foreground;
        return frame.out;
    }

    // Resets the stack so exactly one menu is open.
    void open(const char* name) {
        menus.stack.reset();
        ASSERT_TRUE(menus.stack.open(name));
    }

    const tlm::ui::Item& item(const char* menu, const char* name) { return menus.item(menu, name); }

    tlm::test::HudRig rig;
    tlm::test::MenuFixture menus{kExtraMenus};
    std::vector<Quad2D> cursor;
};

// At 960x540, s = 540/480 = 1.125, and 640 units take 720 pixels, centred from 120. The wide menu
// spans 0 to 960. Its box at 10 becomes 10 × 1.5 = 15, its right edge 110 × 1.5 = 165, and its top
// 10 × 1.125 = 11.25. The narrow menu starts at 120 + 112.5. Its plain item starts at 120 + 110 ×
// 1.125, with border bars 2 × 1.125 thick.
TEST_F(Menus, AFullWidthMenuStretchesWithItsItemsOnAWideScreen) {
    open("wide");
    // 960 x 540: s = 1.125, the centred screen starts at 120, full width is 1.5 per unit.
    const std::vector<Quad2D> out = paint(960, 540);
    ASSERT_GE(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0].left, 0);
    EXPECT_FLOAT_EQ(out[0].right, 960);
    EXPECT_FLOAT_EQ(out[0].bottom, 540);
    EXPECT_EQ(out[0].color, (Rgba{0, 0, 255, 255}));
    EXPECT_FLOAT_EQ(out[1].left, 15);
    EXPECT_FLOAT_EQ(out[1].right, 165);
    EXPECT_FLOAT_EQ(out[1].top, 11.25f);
    open("narrow");
    const std::vector<Quad2D> narrow = paint(960, 540);
    ASSERT_EQ(narrow.size(), 7u) << "window, stretched item, item and four border bars";
    EXPECT_FLOAT_EQ(narrow[0].left, 120 + 100 * 1.125f);
    EXPECT_FLOAT_EQ(narrow[1].left, 15) << "a full-width item in a centred menu is stretched alone";
    EXPECT_FLOAT_EQ(narrow[1].right, 165);
    EXPECT_FLOAT_EQ(narrow[2].left, 120 + 110 * 1.125f);
    EXPECT_EQ(narrow[3].color, (Rgba{0, 0, 0, 255}));
    EXPECT_FLOAT_EQ(narrow[3].bottom - narrow[3].top, 2 * 1.125f);
}

// An empty ui_pic draws no image quad. Naming the texture draws exactly one.
TEST_F(Menus, AnImageItemNamedByAnEmptySettingDrawsNoBackground) {
    open("wide");
    for (const auto& [value, count] : {std::pair{"", 0u}, std::pair{"pic", 1u}}) {
        menus.fake.settings["ui_pic"] = value;
        size_t pics = 0;
        for (const Quad2D& q : paint()) pics += q.texture == 43;
        EXPECT_EQ(pics, count) << value;
    }
}

// Ten feeder rows with the first shown row at 4. Only rows 4 to 6 fit. The highlight appears only
// when the selection is among them: 5 is the second shown row, so its bar's top is 100 + 1 + 20 +
// 2. Selections 2 and 9 lie outside, so they draw no bar.
TEST_F(Menus, ListRowsStartBelowTheTopWithBaselinesOneRowDown) {
    open("controls");
    for (int i = 0; i < 10; ++i) menus.fake.feeders[3].push_back("line" + std::to_string(i));
    const tlm::ui::Item& list = item("controls", "servers");
    struct Case {
        int32_t selected;
        bool highlight;
    };
    for (const Case c : {Case{5, true}, Case{2, false}, Case{9, false}}) {
        menus.stack.listStates[&list] = {4, c.selected, 0, 0};
        const std::vector<Quad2D> out = paint();
        const tlm::ui::MenuStack::ListLayout layout = menus.stack.listLayout(list);
        ASSERT_EQ(layout.first, 4);
        const Glyphs g = glyphsOf(out);
        const size_t at = g.text.find("line4line5line6");
        ASSERT_NE(at, std::string::npos) << g.text;
        EXPECT_EQ(g.text.find("line7"), std::string::npos);
        EXPECT_FLOAT_EQ(g.quads[at].bottom, 100 + 21) << "the first shown row's baseline";
        // The first glyph's left minus one scaled font unit (0.55 × 48 / 16 = 1.65) equals 305.
        EXPECT_FLOAT_EQ(g.quads[at].left - 1 * 0.55f * 48 / 16, 305);
        size_t highlights = 0;
        for (const Quad2D& q : out) {
            if (q.texture != 42) continue;
            ++highlights;
            EXPECT_FLOAT_EQ(q.top, 100 + 1 + 20 + 2);
            EXPECT_FLOAT_EQ(q.left, 303);
            EXPECT_FLOAT_EQ(q.right, 483);
        }
        EXPECT_EQ(highlights, c.highlight ? 1u : 0u) << c.selected;
    }
}

// Idle, the field shows five characters. While editing with scroll 5 it shows "fghij". Cursor 7 is
// 7 − 5 = 2 characters in, so the cursor glyph sits 2 × 16.5 after the first. It is '_' by default
// and '|' once overwrite is off.
TEST_F(Menus, AnEditFieldScrolledByFiveDrawsTheCursorAfterTheSecondShownCharacter) {
    open("controls");
    menus.fake.settings["name"] = "abcdefghij";
    const tlm::ui::Item& nick = item("controls", "nick");
    const std::vector<Quad2D> idle = paint();
    EXPECT_NE(glyphsOf(idle).text.find("abcde"), std::string::npos) << "cut to five painted characters";
    menus.stack.editing = true;
    menus.stack.editItem = &nick;
    menus.stack.editScroll = 5;
    menus.stack.cursor = 7;
    const Glyphs g = glyphsOf(paint());
    const size_t at = g.text.find("fghij_");
    ASSERT_NE(at, std::string::npos) << g.text;
    const float advance = 0.55f * 48 / 16 * 10;
    EXPECT_FLOAT_EQ(g.quads[at + 5].left, g.quads[at].left + 2 * advance);
    menus.stack.overwrite = false;
    EXPECT_NE(glyphsOf(paint()).text.find("fghij|"), std::string::npos);
}

// The pulse changes once per 75 ticks. 2475 and 2549 both fall in step 33 and give the same dimmed
// red. Step 11 gives near full brightness. When the item is not waiting for a key, the text is
// grey instead of red.
TEST_F(Menus, AFocusedBindingPulsesInStepsOf75Ms) {
    open("controls");
    const tlm::ui::Item& fire = item("controls", "fire");
    rig.ctx.menuInputs.keysFor = [](const std::string& command) {
        return command == "+attack" ? std::vector<std::string>{"K"} : std::vector<std::string>{};
    };
    menus.stack.focus = &fire;
    struct Case {
        uint64_t ticks;
        bool waiting;
        Rgba color;
    };
    // sin(33) is nearly 1, sin(11) nearly -1.
    for (const Case& c : {Case{2475, true, {204, 0, 0, 204}}, Case{2549, true, {204, 0, 0, 204}},
                          Case{825, true, {254, 254, 254, 254}}, Case{2475, false, {204, 204, 204, 204}}}) {
        rig.ticks = c.ticks;
        menus.stack.bindItem = c.waiting ? &fire : nullptr;
        const Glyphs g = glyphsOf(paint());
        const size_t at = g.text.rfind('K');
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(g.quads[at].color, c.color) << c.ticks << " " << c.waiting;
    }
}

// The focused item's text takes its menu's focus colour and the others keep their own; a
// focused edit field shows its value in the focus colour dimmed by the pulse.
TEST_F(Menus, TheFocusedItemTakesTheMenusFocusColour) {
    open("focus");
    menus.fake.settings["name"] = "v";
    rig.ticks = 2475;  // sin(33) is nearly 1: the pulse dims by nearly 20%
    // The focus colour 1, 0.5, 0 is 255, 127, 0. Dimming by the pulse's 0.8 gives 204, 102, 0 and
    // alpha 204.
    const Rgba white{255, 255, 255, 255}, focus{255, 127, 0, 255}, dimmed{204, 102, 0, 204};
    struct Case {
        const char* focused;
        Rgba a, b, c, value;
    };
    for (const Case& c : {Case{"first", focus, white, white, white}, Case{"second", white, focus, white, white},
                          Case{"field", white, white, focus, dimmed}}) {
        SCOPED_TRACE(c.focused);
        menus.stack.focus = &item("focus", c.focused);
        const Glyphs g = glyphsOf(paint());
        ASSERT_EQ(g.text, "ABCv");
        EXPECT_EQ(g.quads[0].color, c.a);
        EXPECT_EQ(g.quads[1].color, c.b);
        EXPECT_EQ(g.quads[2].color, c.c);
        EXPECT_EQ(g.quads[3].color, c.value);
    }
}

// drawHud paints the cursor last, as texture 41. Its quad starts 8 units before the pointer: (100
// − 8) × 1.125 + 120. Its bottom is 8 below the pointer: (50 + 8) × 1.125. A mouse bypass hides
// the cursor, and with no menu open nothing is drawn.
TEST_F(Menus, TheCursorComesLastUnlessTheMouseBypassesTheMenus) {
    open("wide");
    rig.ctx.menuInputs.cursorX = 100;
    rig.ctx.menuInputs.cursorY = 50;
    const std::vector<Quad2D> out = tlm::hud::drawHud(rig.ctx, 960, 540, {});
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().texture, 41);
    EXPECT_FLOAT_EQ(out.back().left, 120 + 92 * 1.125f);
    EXPECT_FLOAT_EQ(out.back().bottom, 58 * 1.125f);
    rig.ctx.menuInputs.mouseBypass = [] { return true; };
    for (const Quad2D& q : tlm::hud::drawHud(rig.ctx, 960, 540, {})) EXPECT_NE(q.texture, 41);
    menus.stack.reset();
    rig.ctx.menuInputs.mouseBypass = nullptr;
    EXPECT_TRUE(tlm::hud::drawHud(rig.ctx, 960, 540, {}).empty()) << "no menu, no cursor";
}

// Every character appears twice because the shadowed style draws each glyph twice. The "@" text is
// translated. Clearing shown removes both lines.
TEST_F(Menus, TheConnectMenuShowsTheStatusLines) {
    open("connect");
    rig.localization.set("CONNECTING", "Joining");
    rig.ctx.menuInputs.connection = {"@CONNECTING", "to host", true};
    const Glyphs g = glyphsOf(paint());
    EXPECT_EQ(g.text, "JJooiinniinnggttoo  hhoosstt") << "shadowed, style 6";
    rig.ctx.menuInputs.connection.shown = false;
    EXPECT_TRUE(glyphsOf(paint()).text.empty());
}

// Owner-drawn texts appear only with preview on. A key with a translation shows the translation.
// Text that is not a key, or a key without a translation, is drawn as it is. An empty text draws
// nothing.
TEST_F(Menus, OwnerDrawTextsShowTheirTranslationOrThemselves) {
    open("browser");
    rig.localization.set("MENU_SOURCE", "Source");
    rig.localization.set("EXE_LOCAL", "Local");
    menus.fake.env.ownerDrawText = [](int id) {
        return std::string(id == 220 ? "EXE_LOCAL" : "Refreshed 16-12-2026 12:30, &&1");
    };
    EXPECT_EQ(glyphsOf(paint()).text, "Source") << "owner-drawn texts only with the preview switch on";
    rig.ctx.menuInputs.preview = true;
    EXPECT_EQ(glyphsOf(paint()).text, "Source LocalRefreshed 16-12-2026 12:30, &&1");
    // A key without a translation shows as it is.
    menus.fake.env.ownerDrawText = [](int id) { return std::string(id == 220 ? "EXE_FAVORITES" : ""); };
    EXPECT_EQ(glyphsOf(paint()).text, "Source EXE_FAVORITES");
}

// Only an index whose name has an existing material file shows that load screen. Missing files, an
// empty name, and indexes 3 and −1 show texture 52. After the files are swapped, results stay the
// same, because each name's lookup is cached.
TEST_F(Menus, TheSelectedSaveShowsItsLoadScreenOnlyWhenTheMaterialFileExists) {
    open("saves");
    rig.folder.add("materials/loadscreen_a", "x");
    rig.textures["loadscreen_a"] = 51;
    rig.textures["unknownsave"] = 52;
    rig.ctx.menuInputs.saveLoadScreens = {"loadscreen_a", "loadscreen_b", ""};
    struct Case {
        int32_t selected;
        int32_t texture;
    };
    for (const Case& c : {Case{0, 51}, Case{1, 52}, Case{2, 52}, Case{3, 52}, Case{-1, 52}}) {
        rig.ctx.menuInputs.selectedSave = c.selected;
        EXPECT_EQ(tlm::test::quadsWithTexture(paint(), c.texture).size(), 1u) << c.selected;
    }
    // The files are looked up once per name, not at every frame.
    rig.folder.remove("materials/loadscreen_a");
    rig.folder.add("materials/loadscreen_b", "x");
    for (const Case& c : {Case{0, 51}, Case{1, 52}}) {
        rig.ctx.menuInputs.selectedSave = c.selected;
        EXPECT_EQ(tlm::test::quadsWithTexture(paint(), c.texture).size(), 1u) << c.selected;
    }
}

// With advance 10 and width 70, "aaa bbb" fills exactly 70. Adding " cc" would reach 100, so that
// line is pushed and "cc d" stays pending. Each call empties the word it consumed.
TEST(WrappedWords, ALineMovesOnWhenTheNextWordWouldOverflow) {
    tlm::test::HudRig rig;
    const tlm::hud::HudFont* font = tlm::hud::loadFont(rig.ctx.fonts, "normalFont");
    ASSERT_NE(font, nullptr);
    tlm::ui::Item item;
    item.textScale = 1.0f / 3.0f;  // one pixel per font pixel: advance 10
    item.rect.w = 70;
    std::vector<std::string> lines;
    std::string line;
    for (const char* w : {"aaa", "bbb", "cc", "d"}) {
        std::string word = w;
        tlm::hud::appendWrappedWord(item, *font, line, word, lines);
        EXPECT_TRUE(word.empty());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"aaa bbb"}));
    EXPECT_EQ(line, "cc d");
}

}  // namespace hud_menus_test
