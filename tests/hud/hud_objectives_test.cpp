// The single-player objectives list and the death quote.

#include "hud/hud_objectives.hpp"

#include "game/world/level_script.hpp"
#include "hud/hud_pass.hpp"
#include "hud/hud_rig.hpp"
#include "hud/hud_text.hpp"
#include "ui/menu_records.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace hud_objectives_test {

using tlm::hud::Rgba;
using tlm::render::Quad2D;

// Turns the glyph's u coordinate back into a character code, rounding u × 256 to the nearest whole
// number.
char charOf(const Quad2D& q) { return static_cast<char>(static_cast<int>(q.uvTopLeft[0] * 256.0f + 0.5f)); }

TEST(ObjectiveTexts, ArgumentsFillTheirPlaces) {
    tlm::test::HudRig rig;
    // Arguments follow the key, separated by the \x1f byte. &&1 takes the first argument and &&2
    // the second.
    rig.localization.set("OBJ", "Take &&1 to &&2");
    EXPECT_EQ(tlm::hud::objectiveRowText(rig.ctx, "OBJ\x1fX\x1fY"), "Take X to Y");
    EXPECT_EQ(tlm::hud::objectiveRowText(rig.ctx, "OBJ\x1fX\x1fY\x1fZ"), "Take X to Y") << "a third is left out";
    // A missing argument leaves its place marker as written.
    EXPECT_EQ(tlm::hud::objectiveRowText(rig.ctx, "OBJ\x1fX"), "Take X to &&2");
    // Text that is not a localization key still has its places filled.
    EXPECT_EQ(tlm::hud::objectiveRowText(rig.ctx, "raw &&1\x1fX"), "raw X");
    EXPECT_EQ(tlm::hud::objectiveRowText(rig.ctx, "raw"), "raw");
    EXPECT_EQ(tlm::hud::objectiveRowText(rig.ctx, ""), "");
}

TEST(DeathQuoteLines, WordsWrapAndLineFeedsEndLines) {
    tlm::test::HudRig rig;
    const tlm::hud::HudFont* font = tlm::hud::loadFont(rig.ctx.fonts, "smallFont");
    ASSERT_NE(font, nullptr);
    using Lines = std::vector<std::string>;
    struct Case {
        const char* text;
        float width;
        Lines lines;
    };
    const std::vector<Case> cases = {
        {"aaa bbb", 60, {"aaa bbb"}},   {"aaa bbb", 50, {"aaa", "bbb"}},  {"a\t b", 100, {"a b"}},
        {"x\n", 100, {"x"}},            {"\n\n", 100, {"", ""}},          {"aaa\n\nccc", 100, {"aaa", "", "ccc"}},
        {"aaaaaaaaaa b", 10, {"aaaaaaaaaa", "b"}}, {"", 100, {}},
    };
    // At glyph scale 0.75 a character is 7.5 wide, as the later tests also assume. So "aaa bbb" is
    // 52.5 wide and fits 60 but not 50. A 75-wide word stays whole on a 10-wide line. A tab run
    // becomes one space. A trailing line feed adds no line, while each line feed of "\n\n" ends an
    // empty line.
    for (const Case& c : cases) EXPECT_EQ(tlm::hud::wrapQuoteLines(c.text, *font, 0.75f, c.width), c.lines) << c.text;
}

class Objectives : public tlm::test::LevelScriptTest {
protected:
    // The list at (20, 100) with 16-unit checkboxes and text scale 0.25 (rows 20 apart).
    void SetUp() override {
        // The base setup runs first so that world exists before the context points at it.
        LevelScriptTest::SetUp();
        info.rect = {20, 60, 600, 400};
        box.rect = {0, 40, 16, 16};
        box.textScale = 0.25f;
        header.rect = {0, 10, 0, 0};
        header.textScale = 0.25f;
        header.foreColor = {1, 0.8f, 0.6f, 0.1f};
        quote.rect = {100, 300, 200, 50};
        quote.textScale = 0.25f;
        quote.textAlignX = 100;
        quote.foreColor = {1, 1, 1, 0.8f};
        rig.ctx.world = world.get();
        // Slots are compass, info menu, checkbox item, objective header and quote. The list needs
        // the checkbox and header items (see the last fade test).
        rig.ctx.hudMenus = {nullptr, &info, &box, &header, &quote};
        rig.localization.set("CGAME_MISSIONOBJECTIVES", "Obj");
        // Texture ids stand in for the checkbox states and the custom "mine" icon, so each box can
        // be identified by its texture.
        rig.textures = {{"checkbox_active", 1}, {"checkbox_done", 2}, {"checkbox_current", 3}, {"mine", 4},
                        {"ui/assets/checkbox_fail", 5}};
        // Holding the scores key shows the list without any fade.
        rig.ctx.showScores = true;
    }

    void setObjective(size_t i, int32_t state, const std::string& text, const std::string& icon = "") {
        world->campaign.objectives[i].state = state;
        world->campaign.objectives[i].text = text;
        world->campaign.objectives[i].icon = icon;
    }

    std::vector<Quad2D> drawAt(int64_t viewTime, float width = 640) {
        // The HUD's view time is 50 ms behind levelTime.
        world->levelTime = viewTime + 50;
        return tlm::hud::drawHud(rig.ctx, width, 480, {});
    }

    tlm::test::HudRig rig;
    tlm::ui::Menu info;
    tlm::ui::Item box;
    tlm::ui::Item header;
    tlm::ui::Item quote;
};

TEST_F(Objectives, RowsGapsConnectorAndHeading) {
    setObjective(0, 1, "A");
    setObjective(1, 2, "hidden");
    setObjective(2, 3, "B", "mine");
    setObjective(3, 0, "empty");
    const std::vector<Quad2D> out = drawAt(1000);
    // Two boxes with one glyph each, the connector's shadow and line, the three heading glyphs,
    // and the underline's shadow and line.
    ASSERT_EQ(out.size(), 11u);
    // Active at y 100, the invisible row left empty, done at 140.
    EXPECT_EQ(out[0].texture, 1);
    // State 1 (active) draws checkbox_active tinted 153 grey. The 16-unit box stands on the row
    // line at y 100, from x 20.
    EXPECT_EQ(out[0].color, (Rgba{153, 153, 153, 255}));
    EXPECT_EQ((std::vector<float>{out[0].left, out[0].top, out[0].right, out[0].bottom}),
              (std::vector<float>{20, 84, 36, 100}));
    EXPECT_EQ(charOf(out[1]), 'A');
    // The text starts at 48, 12 past the box's right edge at 36; the 0.75 is the glyph's offset at
    // this scale.
    EXPECT_FLOAT_EQ(out[1].left, 48.0f + 0.75f);
    EXPECT_FLOAT_EQ(out[1].bottom, 100.0f);
    EXPECT_EQ(out[2].texture, 2) << "done keeps its own box";
    EXPECT_EQ(out[2].color, (Rgba{89, 89, 89, 255}));
    // The state 2 row at 120 is left empty, so the done row's box spans 124 to 140. The state 0
    // row adds nothing.
    EXPECT_FLOAT_EQ(out[2].top, 124.0f);
    EXPECT_FLOAT_EQ(out[3].bottom, 140.0f);
    // The connector from 12 above the first row to the top of the last box: shadow, line.
    EXPECT_EQ((std::vector<float>{out[4].left, out[4].top, out[4].right, out[4].bottom}),
              (std::vector<float>{42.5f, 89, 43.5f, 125}));
    // The shadow is the line moved 1 right and 1 down.
    EXPECT_EQ(out[4].color, (Rgba{0, 0, 0, 255}));
    EXPECT_EQ((std::vector<float>{out[5].left, out[5].top, out[5].right, out[5].bottom}),
              (std::vector<float>{41.5f, 88, 42.5f, 124}));
    EXPECT_EQ(out[5].color, (Rgba{89, 89, 89, 255}));
    EXPECT_EQ(out[5].texture, 0);
    // The heading in the header's colour (its own alpha not used), then its underline.
    EXPECT_EQ(out[6].color, (Rgba{255, 204, 153, 255}));
    // The heading stands on 70, the info rect top 60 plus the header's 10.
    EXPECT_FLOAT_EQ(out[6].bottom, 70.0f);
    EXPECT_EQ((std::vector<float>{out[9].left, out[9].top, out[9].right, out[9].bottom}),
              (std::vector<float>{21, 72, 621, 73}));
    // The underline spans the info rect's 600 width from x 20, with its shadow again 1 right and 1
    // down.
    EXPECT_EQ((std::vector<float>{out[10].left, out[10].top, out[10].right, out[10].bottom}),
              (std::vector<float>{20, 71, 620, 72}));
    EXPECT_EQ(out[10].color, out[6].color);
}

TEST_F(Objectives, CheckboxOfEachState) {
    struct Case {
        int32_t state;
        const char* icon;
        int32_t texture;
        Rgba color;
    };
    // A custom icon replaces the active (1) and current (4) boxes. Done (3) and failed (5) keep
    // their own textures. Current is drawn white, and failed uses the ui/assets path tinted 102,
    // 76, 76.
    for (const Case c : {Case{1, "", 1, {153, 153, 153, 255}}, Case{1, "mine", 4, {153, 153, 153, 255}},
                         Case{3, "mine", 2, {89, 89, 89, 255}}, Case{4, "", 3, {255, 255, 255, 255}},
                         Case{4, "mine", 4, {255, 255, 255, 255}}, Case{5, "mine", 5, {102, 76, 76, 255}}}) {
        setObjective(0, c.state, "x", c.icon);
        const std::vector<Quad2D> out = drawAt(1000);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0].texture, c.texture) << c.state << " " << c.icon;
        EXPECT_EQ(out[0].color, c.color) << c.state;
    }
}

TEST_F(Objectives, FadeAfterTheScoresKeyIsReleased) {
    setObjective(0, 1, "x");
    rig.ctx.showScores = false;
    rig.ctx.scoresReleasedAt = 1000;
    struct Case {
        int64_t at;
        int alpha;  // -1: not drawn
    };
    // After release the list fades over 300 ms: at 150 ms alpha is 127, and from 300 ms it is not
    // drawn.
    for (const Case c : {Case{1000, 255}, Case{1150, 127}, Case{1299, 0}, Case{1300, -1}}) {
        const std::vector<Quad2D> out = drawAt(c.at);
        if (c.alpha < 0) {
            EXPECT_TRUE(out.empty()) << c.at;
            continue;
        }
        ASSERT_FALSE(out.empty()) << c.at;
        EXPECT_EQ(out[0].color[3], c.alpha) << c.at;
    }
    rig.ctx.scoresReleasedAt = 0;
    // A release time of 0 means the key was never released, so nothing is drawn.
    EXPECT_TRUE(drawAt(1000).empty()) << "never released";
    rig.ctx.showScores = true;
    rig.settings["cg_drawpaused"] = "0";
    // With cg_drawpaused at "0" the list is hidden even while the scores key is held. Setting it
    // to "" below restores drawing.
    EXPECT_TRUE(drawAt(1000).empty());
    rig.settings["cg_drawpaused"] = "";
    rig.ctx.hudMenus.objectiveHeader = nullptr;
    EXPECT_TRUE(drawAt(1000).empty()) << "both items are needed";
}

TEST_F(Objectives, WrapWidthByScreenShapeAndLinesStartWithTheirSpace) {
    std::string text;
    // Nine 'a's and a space per word after the first: 8 × 9 + 7 = 79 characters, 79 × 7.5 = 592.5.
    for (int i = 0; i < 8; ++i) text += (i ? " " : "") + std::string(9, 'a');  // 79 characters, 592.5 wide
    setObjective(0, 1, text);
    setObjective(1, 1, std::string(100, 'b'));
    struct Case {
        float width;  // 480 high
        std::vector<size_t> lineLengths;
    };
    // On 640 × 480 the 79-character row fits on one line. At 768 wide it breaks after 69
    // characters into 69 + 10. The 100 'b's have no space and stay on one line in both.
    for (const Case& c : {Case{640, {79, 100}}, Case{768, {69, 10, 100}}}) {
        const std::vector<Quad2D> out = drawAt(1000, c.width);
        std::vector<size_t> lengths;
        std::vector<char> firsts;
        float bottom = -1;
        for (const Quad2D& q : out) {
            if (q.uvTopLeft[1] != 0.25f || q.bottom < 90) continue;  // glyphs of the rows only
            // A new bottom edge starts a new line, and its first glyph is recorded.
            if (q.bottom != bottom) {
                lengths.push_back(0);
                firsts.push_back(charOf(q));
                bottom = q.bottom;
            }
            ++lengths.back();
        }
        EXPECT_EQ(lengths, c.lineLengths) << c.width;
        if (c.lineLengths.size() == 3) EXPECT_EQ(firsts[1], ' ') << "the broken line starts with its space";
    }
}

TEST_F(Objectives, DeathQuoteAfterADeathFadingIn) {
    rig.ctx.showScores = false;
    rig.localization.set("QUOTE", "aaa bbb\n\nccc");
    // The leading @ makes the cvar name a localization key, here QUOTE.
    world->cvars["ui_deadquote"] = "@QUOTE";
    struct Case {
        int64_t death;
        int64_t at;
        const char* fadeTime;  // null: unset
        int alpha;             // -1: not drawn
    };
    // A death time of 0 means no death, so nothing is drawn. The alpha rises to the quote's 0.8
    // (204) over the fade time, and at the death time itself nothing is drawn. Unset, 500 ms gives
    // 102, half of 204. "0" shows 204 at once, and "500" reaches half after 250 ms.
    const std::vector<Case> cases = {{0, 1000, nullptr, -1},    {1000, 1000, nullptr, -1}, {1000, 1500, nullptr, 102},
                                     {1000, 3000, nullptr, 204}, {1000, 1500, "0", 204},    {1000, 1250, "500", 102}};
    for (const Case& c : cases) {
        rig.ctx.deathTime = c.death;
        if (c.fadeTime) world->cvars["hud_deathQuoteFadeTime"] = c.fadeTime;
        else world->cvars.erase("hud_deathQuoteFadeTime");
        const std::vector<Quad2D> out = drawAt(c.at);
        if (c.alpha < 0) {
            EXPECT_TRUE(out.empty()) << c.death << " " << c.at;
            continue;
        }
        // The glyphs are drawn without shadows: seven for "aaa bbb" and three for "ccc".
        ASSERT_EQ(out.size(), 10u) << "two lines and an empty one between";
        EXPECT_EQ(out[0].color, (Rgba{255, 255, 255, static_cast<uint8_t>(c.alpha)})) << c.at;
        // Centred on (100 + 100), standing on 300; the third line 2 * (12 + 5) lower.
        EXPECT_FLOAT_EQ(out[0].left, 200.0f - 7 * 7.5f / 2 + 0.75f);
        // 334 = 300 + 2 × (12 + 5), with the empty line between taking a full line.
        EXPECT_FLOAT_EQ(out[0].bottom, 300.0f);
        EXPECT_FLOAT_EQ(out[7].bottom, 334.0f);
    }
    world->cvars.erase("ui_deadquote");
    // Without ui_deadquote no quote is drawn even after a death.
    EXPECT_TRUE(drawAt(3000).empty());
}

}  // namespace hud_objectives_test
