/*
 * Checks how MenuStack decides what an item looks like: visibility from the newest show or hide,
 * and fade steps driven by the clock. It also covers value labels built from dvar settings and
 * enum lists, slider and value-text positions, and colour overrides. Tests open menus from the
 * MenuFixture, or from menu text they pass in. They then change the fake client's environment,
 * settings, language or clock, and read the stack's answers. borderBars is tested on its own, as a
 * free function on raw numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/client/menu_fixture.hpp"
#include "ui/menu_paint.hpp"

namespace menu_paint_test {

using tlm::test::MenuFixture;
using tlm::ui::Color;
using tlm::ui::Rect;

TEST(MenuPaint, TheNewestShowOrHideWins) {
    MenuFixture f;
    f.stack.open("controls");
    const tlm::ui::Item& play = f.item("play");
    // itemVisible follows the most recent setVisible call, so showing again undoes the hide.
    f.fake.env.setVisible("play", false);
    EXPECT_FALSE(f.stack.itemVisible(play));
    f.fake.env.setVisible("play", true);
    EXPECT_TRUE(f.stack.itemVisible(play));
    EXPECT_TRUE(f.stack.flagVisible(play));
}

TEST(MenuPaint, FadeOutStepsWithTheClockAndHidesTheItem) {
    MenuFixture f("menuDef {\nname fader\nfadeCycle 10\nfadeAmount 0.3\nfadeInAmount 0.25\nfadeClamp 0.6\n"
                  "itemDef {\nname b\ntype 1\nvisible 1\nrect 0 0 10 10\n}\n}\n");
    f.stack.open("fader");
    const tlm::ui::Menu& menu = f.menu("fader");
    const tlm::ui::Item& b = *menu.items.front();
    f.fake.env.fade("b", true);
    const struct {
        int32_t now;
        float alpha;
        bool visible;
    } steps[] = {{1, 0.7f, true}, {5, 0.7f, true}, {11, 0.7f, true}, {12, 0.4f, true}, {23, 0.1f, true}, {34, -0.2f, false}};
    for (const auto& step : steps) {
        f.stack.tick(step.now);
        f.stack.paintFade(menu, b, false);
        EXPECT_NEAR(f.stack.foreColor(b).a, step.alpha, 1e-5) << step.now;
        EXPECT_EQ(f.stack.itemVisible(b), step.visible) << step.now;
    }
    f.stack.tick(100);
    f.stack.paintFade(menu, b, false);
    EXPECT_NEAR(f.stack.foreColor(b).a, -0.2f, 1e-5);  // the fade has ended

    // Fading back in makes the item visible again at once, before any alpha step.
    f.fake.env.fade("b", false);  // fades the background in, up to the clamp
    EXPECT_TRUE(f.stack.itemVisible(b));
    // Every 11 ms the back colour's alpha gains 0.25, capped at fadeClamp 0.6, so 0.75 becomes
    // 0.6.
    for (const float alpha : {0.25f, 0.5f, 0.6f, 0.6f}) {
        f.stack.tick(f.stack.now + 11);
        f.stack.paintFade(menu, b, true);
        EXPECT_NEAR(f.stack.backColor(b).a, alpha, 1e-5);
    }
    // Once the cap is reached the item is no longer marked as fading in.
    EXPECT_FALSE(f.stack.itemOverrides[&b].fadingIn);
}

TEST(MenuPaint, ValueLabels) {
    MenuFixture f;
    f.stack.open("controls");
    const struct {
        const char* item;
        const char* dvar;
        const char* value;
        int language;
        const char* label;
    } cases[] = {
        {"volume_value", "snd_volume", "1.5", 2, "1,50"},
        {"volume_value", "snd_volume", "1.5", 0, "1.50"},
        {"volume_value", "snd_volume", "1.5", 5, "1.50"},
        {"volume_value", "snd_volume", "-0.125", 7, "-0,12"},
        {"volume_value", "snd_volume", "2e1", 14, "20,00"},
        {"volume_value", "snd_volume", "abc", 2, "abc"},
        {"volume_value", "snd_volume", "1.5 ", 0, "1.5 "},
        {"volume_value", "snd_volume", "", 0, "0.00"},
        {"volume_value", "snd_volume", "1e39", 0, "inf"},
        {"mode", "r_mode", "2", 0, "1024x768"},
        {"mode", "r_mode", "1920x1080", 0, "1920x1080"},
        {"mode", "r_mode", "800X600", 0, "800x600"},
        {"mode", "r_mode", "-1", 0, "640x480"},
        {"mode", "r_mode", "", 0, "640x480"},
        {"invert", "m_invert", "", 0, "EXE_YES"},
        {"invert", "m_invert", "0", 0, "EXE_NO"},
        {"sens", "sensitivity", "2", 0, "Mid"},
        {"sens", "sensitivity", "9", 0, "Low"},
        {"quality", "r_quality", "HIGH", 0, "High"},
        {"quality", "r_quality", "x", 0, "Low"},
        {"play", "play", "1", 0, ""},
    };
    // Language indices 2, 7 and 14 print a comma decimal, and 0 and 5 a point. Numbers get two
    // decimals, so −0.125 shows as −0,12 and 2e1 as 20,00. Text that does not parse whole, such as
    // abc or 1.5 with a trailing space, is shown as it stands. An empty value reads as 0.00, and
    // 1e39, beyond float range, as inf.
    for (const auto& c : cases) {
        // For r_mode, an index picks from the enum list (2 → 1024x768), a WxH value is shown with
        // a lower-case x, and −1 or empty give 640x480. In the other lists an unmatched value gets
        // the Low label, and HIGH matches High in any case.
        f.fake.settings[c.dvar] = c.value;
        f.fake.languageIndex = c.language;
        EXPECT_EQ(f.stack.valueLabel(f.item(c.item)), c.label) << c.item << " \"" << c.value << '"';
    }
    // With the enum lists cleared the mode label is empty; with no enumValues callback at all it
    // says the dvar is not an enum.
    f.fake.enumLists.clear();
    EXPECT_EQ(f.stack.valueLabel(f.item("mode")), "");
    f.fake.env.enumValues = nullptr;
    EXPECT_EQ(f.stack.valueLabel(f.item("mode")), "<not an enum dvar>");
}

TEST(MenuPaint, OwnerDrawTextAndUnsetEnumList) {
    MenuFixture f("menuDef {\nname od\nitemDef {\nname o\ntype 13\nownerDraw 5\nvisible 1\n}\n}\n");
    const tlm::ui::Item& item = *f.menu("od").items.front();
    // Without an ownerDrawText callback the owner-draw item reports the enum-list message; once
    // one is set, it supplies the label for ownerDraw 5.
    EXPECT_EQ(f.stack.valueLabel(item), "<dvarEnumList not set>");
    f.fake.env.ownerDrawText = [](int ownerDraw) { return ownerDraw == 5 ? std::string("drawn") : std::string(); };
    EXPECT_EQ(f.stack.valueLabel(item), "drawn");
}

TEST(MenuPaint, BorderBarsPerStyle) {
    const struct {
        int32_t style;
        std::vector<Rect> bars;
    } cases[] = {
        {1, {{10, 20, 100, 2}, {10, 68, 100, 2}, {10, 20, 2, 50}, {108, 20, 2, 50}}},
        {2, {{10, 20, 100, 2}, {10, 68, 100, 2}}},
        {3, {{10, 20, 2, 50}, {108, 20, 2, 50}}},
        {4, {}},
        {0, {}},
    };
    // For a 100×50 box at (10, 20) with border 2, style 1 gives top, left, bottom at 20 + 50 − 2 =
    // 68 and right at 10 + 100 − 2 = 108. Style 2 keeps top and bottom, 3 keeps left and right,
    // and 4 and 0 draw none.
    for (const auto& c : cases) EXPECT_EQ(tlm::ui::borderBars(c.style, 10, 20, 100, 50, 2), c.bars) << c.style;
}

TEST(MenuPaint, SliderAndValuePositions) {
    const std::string labelled =
        "menuDef {\nname labels\nrect 100 50 400 300\n"
        "itemDef {\nname s\ntype 10\nvisible 1\ntext Volume\ntextAlignX 10\nrect 10 0 200 20\ndvarFloat v 0 0 2\n}\n"
        "itemDef {\nname beside\ntype 17\nvisible 1\nrect 80 0.005 50 20\ndvar v\n}\n"
        "itemDef {\nname below\ntype 17\nvisible 1\nrect 80 20 50 20\ndvar v\n}\n"
        "itemDef {\nname centred\ntype 17\nvisible 1\ntext Vol\ntextAlign 1\ntextAlignX 300\nrect 0 40 50 20\n}\n"
        "itemDef {\nname right\ntype 17\nvisible 1\ntext Vol\ntextAlign 2\ntextAlignX 300\nrect 0 60 50 20\n}\n}\n";
    MenuFixture f(labelled);
    const tlm::ui::Menu& labels = f.menu("labels");
    const auto item = [&](const std::string& name) -> const tlm::ui::Item& { return f.item("labels", name); };
    // 100 + 10, then the label: 10 + 48 + 8.
    EXPECT_FLOAT_EQ(f.stack.sliderTrackX(labels, item("s")), 176);
    EXPECT_FLOAT_EQ(f.stack.valueTextX(labels, item("beside")), 280);  // 180 lies on the track
    // beside overlaps the slider's row through its y of 0.005, so it is moved; below starts a row
    // lower and stays at 100 + 80.
    EXPECT_FLOAT_EQ(f.stack.valueTextX(labels, item("below")), 180);
    // The centred label is 24 wide around 100 + 300, from 388 to 412, and the value goes 8 past
    // its end. The right-aligned label ends at 400.
    EXPECT_FLOAT_EQ(f.stack.valueTextX(labels, item("centred")), 400 - 12 + 24 + 8);
    EXPECT_FLOAT_EQ(f.stack.valueTextX(labels, item("right")), 400 + 8);
    EXPECT_FLOAT_EQ(f.stack.valueTextX(f.menu("controls"), f.item("volume_value")), 114);

    const struct {
        const char* value;
        float fraction;
    } fractions[] = {{"0.5", 0.25f}, {"3", 1}, {"-1", 0}, {"", 0}};
    // dvarFloat v 0 0 2 sets the range 0 to 2, so 0.5 is a quarter of it. 3 and −1 clamp to 1 and
    // 0, and an empty value reads as 0.
    for (const auto& c : fractions) {
        f.fake.settings["v"] = c.value;
        EXPECT_FLOAT_EQ(f.stack.sliderFraction(item("s")), c.fraction) << c.value;
    }
}

TEST(MenuPaint, ColourOverridesReplaceOnlyTheirColour) {
    MenuFixture f;
    f.stack.open("controls");
    const tlm::ui::Item& play = f.item("play");
    EXPECT_EQ(f.stack.foreColor(play), (Color{1, 1, 1, 1}));
    // Colour overrides match the item name in any case and replace only the colour they name.
    f.fake.env.setItemColor("PLAY", "forecolor", {1, 0, 0, 0.5f});
    f.fake.env.setItemColor("play", "bordercolor", {0, 0, 1, 1});
    EXPECT_EQ(f.stack.foreColor(play), (Color{1, 0, 0, 0.5f}));
    EXPECT_EQ(f.stack.borderColor(play), (Color{0, 0, 1, 1}));
    // backColor, and every colour of items without an override, stay as parsed.
    EXPECT_EQ(f.stack.backColor(play), play.backColor);
    EXPECT_EQ(f.stack.foreColor(f.item("sens")), f.item("sens").foreColor);
}

}  // namespace menu_paint_test
