// The scripts' HUD elements, made by level script text through the real built-ins.

#include "hud/hud_elements.hpp"

#include "game/world/level_script.hpp"
#include "hud/hud_rig.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hud_elements_test {

using tlm::hud::Rgba;
using tlm::render::Quad2D;

// Fixture that runs level script text in a LevelScriptTest world and draws its HUD elements
// through a HudRig.
class HudElements : public tlm::test::LevelScriptTest {
protected:
    void SetUp() override {
        LevelScriptTest::SetUp();
        // The rig must point at the test world before any draw or text lookup.
        rig.ctx.world = world.get();
    }

    // Runs the script and checks that it ran through.
    void script(const std::string& body) {
        // lastError reads "(no error)" when the run finished.
        run(body);
        ASSERT_EQ(lastError(), "(no error)");
    }

    // The elements drawn at the view time on a width x height target.
    tlm::hud::HudFrame drawAt(int64_t viewTime, float width = 640.0f, float height = 480.0f) {
        tlm::hud::HudFrame frame = tlm::hud::makeHudFrame(rig.ctx, width, height);
        // The time is set after makeHudFrame, so fades, moves and timers are sampled at the chosen
        // time whatever the level time is.
        frame.viewTime = viewTime;
        tlm::hud::drawHudElements(rig.ctx, frame);
        return frame;
    }

    void set(const char* name, const char* field, tlm::script::Value value) {
        // Writes straight onto the element stored in level.<name>, which reaches the "$" fields
        // that scripts do not set.
        world->vm.level->get(name).asObject()->set(field, std::move(value));
    }

    std::string shown(const char* name, int64_t viewTime = 0) {
        const tlm::script::ObjectPtr e = world->vm.level->get(name).asObject();
        // Returns the formatted text the element would show at viewTime, without drawing.
        return tlm::hud::hudElementShownText(rig.ctx, *e, viewTime);
    }

    tlm::test::HudRig rig;
};

// The sort keys are 2.5, 1, "high", 1.0, and -1 with foreground. "high" counts as 0, so c comes
// first. b and d tie at 1 and keep their creation order, and a comes last. e goes to
// frame.foreground instead of out.
TEST_F(HudElements, SortIsStableAndForegroundGoesApart) {
    rig.textures = {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}};
    script(
        "e = newhudelem(); e setshader(\"a\", 10, 10); e.sort = 2.5;\n"
        "e = newhudelem(); e setshader(\"b\", 10, 10); e.sort = 1;\n"
        "e = newhudelem(); e setshader(\"c\", 10, 10); e.sort = \"high\";\n"
        "e = newhudelem(); e setshader(\"d\", 10, 10); e.sort = 1.0;\n"
        "e = newhudelem(); e setshader(\"e\", 10, 10); e.sort = -1; e.foreground = 1;\n");
    const tlm::hud::HudFrame frame = drawAt(0);
    std::vector<int32_t> order;
    for (const Quad2D& q : frame.out) order.push_back(q.texture);
    EXPECT_EQ(order, (std::vector<int32_t>{3, 2, 4, 1})) << "a sort that is no number counts as 0";
    ASSERT_EQ(frame.foreground.size(), 1u);
    EXPECT_EQ(frame.foreground[0].texture, 5);
    ASSERT_EQ(world->ui.hudElements.size(), 5u);
    EXPECT_EQ(world->ui.hudElements[0]->get("$shader").asString(), "a") << "the World's list keeps its order";
}

// The fade starts at level time 1000 and lasts 1 s, from opaque white to transparent black. Before
// it starts the element is full. At 1500 it is halfway, 127.5 shown as 127. At 1998, 0.002 * 255 =
// 0.51 becomes 0 yet the quad is still drawn. From 2000 on the alpha is 0 and nothing is drawn.
TEST_F(HudElements, FadeOfAlphaAndColour) {
    world->levelTime = 1000;
    script("level.e = newhudelem(); level.e setshader(\"white\", 10, 10); level.e fadeovertime(1);\n"
           "level.e.alpha = 0; level.e.color = (0, 0, 0);");
    struct Case {
        int64_t viewTime;
        bool drawn;
        Rgba color;
    };
    const std::vector<Case> cases = {
        {500, true, {255, 255, 255, 255}},  {1000, true, {255, 255, 255, 255}}, {1500, true, {127, 127, 127, 127}},
        {1998, true, {0, 0, 0, 0}},         {2000, false, {}},                   {9000, false, {}},
    };
    for (const Case& c : cases) {
        const tlm::hud::HudFrame frame = drawAt(c.viewTime);
        ASSERT_EQ(frame.out.size(), c.drawn ? 1u : 0u) << c.viewTime;
        if (c.drawn) {
            EXPECT_EQ(frame.out[0].color[0], c.color[0]) << c.viewTime;
            EXPECT_EQ(frame.out[0].color[3], c.color[3]) << c.viewTime;
        }
    }
    script("level.e.alpha = 0.001;");
    set("e", "$fadetime", 0.0f);
    // With $fadetime at 0 the set alpha is read directly: 0.001 draws nothing and 0.0011 draws.
    EXPECT_TRUE(drawAt(1500).out.empty()) << "alpha 0.001 is not drawn";
    script("level.e.alpha = 0.0011;");
    EXPECT_EQ(drawAt(1500).out.size(), 1u);
}

// At 1920 x 1080 one unit is 1080 / 480 = 2.25 pixels, so 640 units span 1440 pixels starting at
// 240. Fullscreen stretches x by 3, taking (320, 240) to (960, 540). "right" gives 1680 - 10 *
// 2.25. subleft and subright measure from the real screen edges. Empty or unknown names act as
// left and top, so (1, 1) becomes (242.25, 2.25).
TEST_F(HudElements, AnchorsOnAWideScreen) {
    struct Case {
        const char* horz;
        const char* vert;
        float x;
        float y;
        float left;
        float top;
    };
    const std::vector<Case> cases = {
        {"fullscreen", "fullscreen", 320, 240, 960, 540},   {"right", "top", -10, 0, 1680 - 22.5f, 0},
        {"left", "bottom", 0, -10, 240, 1080 - 22.5f},      {"center", "middle", 10, 10, 960 + 22.5f, 540 + 22.5f},
        {"center_safearea", "center_safearea", 0, 0, 960, 540}, {"subleft", "top", 10, 0, 22.5f, 0},
        {"subright", "top", -10, 0, 1920 - 22.5f, 0},       {"", "", 0, 0, 240, 0},
        {"nonsense", "nonsense", 1, 1, 242.25f, 2.25f},
    };
    for (const Case& c : cases) {
        world->ui.hudElements.clear();
        script(std::string("e = newhudelem(); e setshader(\"s\"); e.horzalign = \"") + c.horz +
               "\"; e.vertalign = \"" + c.vert + "\"; e.x = " + std::to_string(c.x) + "; e.y = " +
               std::to_string(c.y) + ";");
        const tlm::hud::HudFrame frame = drawAt(0, 1920, 1080);
        ASSERT_EQ(frame.out.size(), 1u) << c.horz;
        EXPECT_FLOAT_EQ(frame.out[0].left, c.left) << c.horz;
        EXPECT_FLOAT_EQ(frame.out[0].top, c.top) << c.vert;
    }
}

// Centred on x 320, the 100-wide image spans 270 to 370. Bottom-aligned on y 100, the 50-high
// image spans 50 to 100. The black material keeps the quad black whatever colour is set.
TEST_F(HudElements, ImageSizeAlignmentMoveAndScale) {
    rig.textures["black"] = 8;
    world->levelTime = 0;
    script("level.e = newhudelem(); level.e setshader(\"black\", 100, 50); level.e.x = 320; level.e.y = 100;\n"
           "level.e.alignx = \"center\"; level.e.aligny = \"bottom\"; level.e.color = (1, 0.5, 0.25);");
    tlm::hud::HudFrame frame = drawAt(0);
    ASSERT_EQ(frame.out.size(), 1u);
    EXPECT_FLOAT_EQ(frame.out[0].left, 270.0f);
    EXPECT_FLOAT_EQ(frame.out[0].right, 370.0f);
    EXPECT_FLOAT_EQ(frame.out[0].top, 50.0f);
    EXPECT_FLOAT_EQ(frame.out[0].bottom, 100.0f);
    EXPECT_EQ(frame.out[0].color, (Rgba{0, 0, 0, 255})) << "black stays black";
    EXPECT_EQ(frame.out[0].texture, 8);
    EXPECT_EQ(frame.out[0].uvBottomRight, (std::array<float, 2>{1, 1}));

    // The colour (1, 0.5, 0.25) becomes (255, 127, 63) with fractions dropped. Halfway at 500 ms,
    // x runs from 320 to 370, y from 100 to 150, and the size from 100 x 50 to 150 x 100. Right
    // alignment puts right at x, and middle alignment puts top at y - 50.
    script("level.e setshader(\"img\", 100, 50); level.e.alignx = \"right\"; level.e.aligny = \"middle\";\n"
           "level.e moveovertime(1); level.e.x = 420; level.e.y = 200; level.e scaleovertime(1, 200, 150);");
    frame = drawAt(500);
    ASSERT_EQ(frame.out.size(), 1u);
    EXPECT_EQ(frame.out[0].color, (Rgba{255, 127, 63, 255}));
    // Halfway: x 370, y 150, size 150 x 100.
    EXPECT_FLOAT_EQ(frame.out[0].right, 370.0f);
    EXPECT_FLOAT_EQ(frame.out[0].left, 220.0f);
    EXPECT_FLOAT_EQ(frame.out[0].top, 100.0f);
    EXPECT_FLOAT_EQ(frame.out[0].bottom, 200.0f);
    // By 5000 the move has ended: x 420 and a width of 200 give a left of 220, and y 200 plus half
    // of 150 gives a bottom of 275.
    frame = drawAt(5000);
    EXPECT_FLOAT_EQ(frame.out[0].left, 220.0f);
    EXPECT_FLOAT_EQ(frame.out[0].bottom, 275.0f);
}

// A countdown rounds the time left up to a whole second: at 64001, 999 ms show as 0:01, and at
// 500, 64.5 s show as 1:05. It stays at 0:00 after the end. A count-up rounds down, so 59999 shows
// 0:59, and 750 s shows as 12:30.
TEST_F(HudElements, TimerTexts) {
    world->levelTime = 0;
    script("level.down = newhudelem(); level.down settimer(65);\n"
           "level.long = newhudelem(); level.long settimer(750);\n"
           "level.up = newhudelem(); level.up settimerup(0);");
    struct Case {
        const char* element;
        int64_t viewTime;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"down", 0, "1:05"},   {"down", 64001, "0:01"}, {"down", 65000, "0:00"}, {"down", 99000, "0:00"},
        {"down", 500, "1:05"}, {"long", 0, "12:30"},    {"up", 59999, "0:59"},   {"up", 60000, "1:00"},
        {"up", 0, "0:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(c.element, c.viewTime), c.text) << c.element << " " << c.viewTime;
    set("down", "$timerend", 1e30f);
    // This is 9223372036854775807 seconds, the largest int64, split as 153722867280912930 * 60 +
    // 7.
    EXPECT_EQ(shown("down", 0), "153722867280912930:07") << "held to the largest count";
}

// A "&&1" in a label is replaced by the value. A label without it is put in front of the value. A
// localized key that has no entry shows the key itself.
TEST_F(HudElements, ValuesLabelsAndLocalizedTexts) {
    rig.localization.set("HINT", "Translated");
    rig.localization.set("LABEL", "Ammo: &&1");
    script("level.a = newhudelem(); level.a setvalue(3);\n"
           "level.b = newhudelem(); level.b setvalue(3.5);\n"
           "level.c = newhudelem(); level.c setvalue(10); level.c.label = \"Score: &&1\";\n"
           "level.d = newhudelem(); level.d setvalue(10); level.d.label = \"Score: \";\n"
           "level.e = newhudelem(); level.e settext(&\"HINT\");\n"
           "level.f = newhudelem(); level.f settext(&\"MISSING\");\n"
           "level.g = newhudelem(); level.g setvalue(7); level.g.label = &\"LABEL\";\n"
           "level.h = newhudelem(); level.h.label = \"only\";\n"
           "level.i = newhudelem();\n"
           "level.j = newhudelem(); level.j settext(\"t\"); level.j setvalue(2.0);\n");
    set("a", "$value", 3.0f);
    set("i", "$value", 1e20f);
    // The float 3.0 prints as "3", and 1e20f prints as the integer digits of that float. For j,
    // the setvalue after settext makes it show "2" instead of "t".
    EXPECT_EQ(shown("a"), "3");
    EXPECT_EQ(shown("b"), tlm::script::Value(3.5f).toString());
    EXPECT_EQ(shown("c"), "Score: 10");
    EXPECT_EQ(shown("d"), "Score: 10");
    EXPECT_EQ(shown("e"), "Translated");
    EXPECT_EQ(shown("f"), "MISSING");
    EXPECT_EQ(shown("g"), "Ammo: 7");
    EXPECT_EQ(shown("h"), "only");
    EXPECT_EQ(shown("i"), "100000002004087734272");
    EXPECT_EQ(shown("j"), "2");
}

// Each "[{command}]" is replaced by the keys bound to it, with two keys joined by the KEY_OR text
// and no binding shown as the KEY_UNBOUND text. An unclosed "[{" and a stray "}]" stay as written.
TEST_F(HudElements, KeyNames) {
    rig.localization.set("KEY_UNBOUND", "UNBOUND");
    rig.localization.set("KEY_OR", "or");
    world->campaign.keyBindings["+activate"] = {"F"};
    world->campaign.keyBindings["+attack"] = {"MOUSE1", "ENTER"};
    script("level.a = newhudelem(); level.a settext(\"Press [{+activate}] to use\");\n"
           "level.b = newhudelem(); level.b settext(\"Press [{+frag}] now\");\n"
           "level.c = newhudelem(); level.c settext(\"[{+attack}] [{+activate}] [{\");\n"
           "level.d = newhudelem(); level.d settext(\"[{+ACTIVATE}] }] [{\");\n");
    EXPECT_EQ(shown("a"), "Press F to use");
    EXPECT_EQ(shown("b"), "Press UNBOUND now");
    EXPECT_EQ(shown("c"), "MOUSE1 or ENTER F [{");
    EXPECT_EQ(shown("d"), "UNBOUND }] [{") << "commands are looked up as written";

    // A label that holds the pattern itself ends.
    rig.localization.set("KEY_UNBOUND", "[{x}]");
    // The substituted text is not scanned again, so "[{x}]" stays in the output.
    EXPECT_EQ(shown("b"), "Press [{x}] now");
    EXPECT_EQ(shown("d"), "[{x}] }] [{");
}

// The needle uses the face name with "needle" appended. Its angle is the seconds left over 60
// times 360: 30 s gives 180, 15 s at 15000 gives 90, and 0 s at or after 30000 gives 0. A field
// set in one case stays set for the later cases.
TEST_F(HudElements, ClockNeedle) {
    rig.textures = {{"face", 3}, {"faceneedle", 4}};
    world->levelTime = 0;
    script("level.e = newhudelem(); level.e setclock(30, 60, \"face\", 40, 40);");
    using tlm::script::Value;
    struct Case {
        const char* field;  // set before the draw, when not null
        Value value;
        int64_t viewTime;
        float angle;
    };
    const std::vector<Case> cases = {
        {nullptr, {}, 0, 180.0f},
        {nullptr, {}, 15000, 90.0f},
        {nullptr, {}, 30000, 0.0f},
        {nullptr, {}, 40000, 0.0f},
        {"$clockdur", Value(int32_t{0}), 0, 180.0f},
        {"$timerend", Value(60000.0f), 0, 0.0f},
        {"$timerend", Value(15000.0f), 0, 90.0f},
        {"$clockup", Value(int32_t{1}), 11000, 0.0f},
        {"$timerend", Value(1000.0f), 11000, 60.0f},
    };
    for (const Case& c : cases) {
        if (c.field) set("e", c.field, c.value);
        const tlm::hud::HudFrame frame = drawAt(c.viewTime);
        // The face comes first, unrotated, and the needle shares its left and bottom.
        ASSERT_EQ(frame.out.size(), 2u) << (c.field ? c.field : "");
        EXPECT_EQ(frame.out[0].texture, 3);
        EXPECT_FLOAT_EQ(frame.out[0].angle, 0.0f);
        EXPECT_EQ(frame.out[1].texture, 4);
        EXPECT_NEAR(frame.out[1].angle, c.angle, 0.01f) << (c.field ? c.field : "") << " " << c.viewTime;
        EXPECT_FLOAT_EQ(frame.out[1].left, frame.out[0].left);
        EXPECT_FLOAT_EQ(frame.out[1].bottom, frame.out[0].bottom);
    }
    // Far past the integer range the needle still lands in a turn.
    set("e", "$timerend", 3e38f);
    set("e", "$clockdur", 1e-30f);
    // Even with a 3e38 end and a 1e-30 duration, the angle stays within 0 to 360.
    const tlm::hud::HudFrame frame = drawAt(0);
    ASSERT_EQ(frame.out.size(), 2u);
    EXPECT_GE(frame.out[1].angle, 0.0f);
    EXPECT_LT(frame.out[1].angle, 360.0f);
}

// The setups build on each other. The default small font draws a 12-pixel glyph 9 high, and normal
// at scale 1.4 gives 1.4 * 9 = 12.6. A numeric font and a non-numeric fontscale fall back to the
// small font at 9. "ab" gives two quads.
TEST_F(HudElements, TextFontsAndSize) {
    rig.textures = {{"smallFont_mat", 1}, {"consoleFont_mat", 2}, {"boldFont_mat", 3}, {"normalFont_mat", 4}};
    script("level.e = newhudelem(); level.e settext(\"ab\"); level.e.x = 100; level.e.y = 100;");
    struct Case {
        const char* setup;
        int32_t texture;
        float glyphHeight;  // pixels of a 12-pixel glyph
    };
    const std::vector<Case> cases = {
        {"", 1, 9.0f},
        {"level.e.font = \"smallfixed\";", 2, 12.0f},
        {"level.e.font = \"bigfixed\";", 3, 18.0f},
        {"level.e.font = \"default\"; level.e.fontscale = 1.4;", 4, 12.6f},
        {"level.e.font = 3; level.e.fontscale = \"x\";", 1, 9.0f},
    };
    for (const Case& c : cases) {
        if (*c.setup) script(c.setup);
        const tlm::hud::HudFrame frame = drawAt(0);
        ASSERT_EQ(frame.out.size(), 2u) << c.setup;
        EXPECT_EQ(frame.out[0].texture, c.texture) << c.setup;
        EXPECT_NEAR(frame.out[0].bottom - frame.out[0].top, c.glyphHeight, 1e-4f) << c.setup;
    }
    // A text with fontscale 1 in the default font is 12 units high: its first baseline lies
    // 12 below y.
    script("level.e.font = \"\"; level.e.fontscale = 1;");
    const tlm::hud::HudFrame frame = drawAt(0, 1280, 960);
    ASSERT_EQ(frame.out.size(), 2u);
    // At 1280 x 960 one unit is 2 pixels, so the baseline is at (100 + 12) * 2 = 224 and the
    // 18-pixel glyph sits above it.
    EXPECT_FLOAT_EQ(frame.out[0].top, (100 + 12) * 2.0f - 12 * 1.5f);
    EXPECT_FLOAT_EQ(frame.out[0].left, 100 * 2.0f + 1.5f);
    script("level.e.fontscale = 1.4;");
    // With the font entries and the font file removed, the text draws nothing.
    rig.ctx.fonts.entries.clear();
    rig.folder.remove("fonts/normalFont");
    EXPECT_TRUE(drawAt(0).out.empty()) << "no font, no text";
}

TEST_F(HudElements, WaypointsAndEmptyTextsAreNotDrawn) {
    script("e = newhudelem(); e settext(\"\");\n"
           "e = newhudelem();\n"
           "level.w = newhudelem(); level.w setshader(\"s\", 10, 10);\n");
    set("w", "$waypoint", int32_t{1});
    // The waypoint, the empty text and the bare element draw nothing in either list.
    EXPECT_TRUE(drawAt(0).out.empty());
    EXPECT_TRUE(drawAt(0).foreground.empty());
}

}  // namespace hud_elements_test
