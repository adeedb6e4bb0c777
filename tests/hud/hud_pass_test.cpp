// The HUD pass: the drawing order, the closing steps, the screen fade, head icons and
// waypoints.

#include "hud/hud_pass.hpp"

#include "game/mp/mp_fixture.hpp"
#include "game/weapons/player_weapon.hpp"
#include "game/weapons/view_recoil.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/level_script.hpp"
#include "hud/hud_elements.hpp"
#include "hud/hud_rig.hpp"
#include "support/client/fake_menu_env.hpp"
#include "support/weapon_writer.hpp"
#include "ui/menu_stack.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace hud_pass_test {

using tlm::hud::Rgba;
using tlm::render::Quad2D;

// A black quad over the whole target.
bool isFade(const Quad2D& q, float width, float height) {
    // Alpha is not compared, so a fade of any strength matches. Texture 0 is what the rig's
    // material lookup returns for unknown names. The exact float checks require the quad to span
    // precisely from the origin to the target size.
    return q.left == 0.0f && q.top == 0.0f && q.right == width && q.bottom == height && q.color[0] == 0 &&
           q.color[1] == 0 && q.color[2] == 0 && q.texture == 0;
}

// Reduces quads to their texture ids in draw order, so a test can compare the order of pieces as a
// plain list.
std::vector<int32_t> texturesOf(const std::vector<Quad2D>& quads) {
    std::vector<int32_t> out;
    for (const Quad2D& q : quads) out.push_back(q.texture);
    return out;
}

TEST(HudClosing, ScopeOverlayGoesWhereTheElementsBegan) {
    tlm::test::HudRig rig;
    struct Case {
        size_t elementsStart;
        std::vector<int32_t> expected;
    };
    // With out = {1, 2, 3} and scope = {9}: elementsStart 2 puts 9 just before quad 3, 0 puts it
    // first, and 3 appends it. A start of 7 lies past the end and also appends, so an out-of-range
    // start is clamped instead of faulting.
    for (const Case& c : {Case{2, {1, 2, 9, 3}}, Case{0, {9, 1, 2, 3}}, Case{3, {1, 2, 3, 9}}, Case{7, {1, 2, 3, 9}}}) {
        tlm::hud::HudFrame frame = tlm::hud::makeHudFrame(rig.ctx, 640, 480);
        for (int32_t t : {1, 2, 3}) frame.out.push_back(Quad2D{.texture = t});
        frame.scope.push_back(Quad2D{.texture = 9});
        frame.elementsStart = c.elementsStart;
        tlm::hud::closeHudFrame(rig.ctx, frame);
        EXPECT_EQ(texturesOf(frame.out), c.expected) << c.elementsStart;
        // Closing drains the scope list into out, so the overlay cannot be inserted a second time.
        EXPECT_TRUE(frame.scope.empty());
    }
}

TEST(HudClosing, IntermissionDropsTheScopeOverlayButNotTheForeground) {
    tlm::test::HudRig rig;
    rig.ctx.intermission = true;
    for (const bool multiplayer : {true, false}) {
        tlm::hud::HudFrame frame = tlm::hud::makeHudFrame(rig.ctx, 640, 480);
        frame.multiplayer = multiplayer;
        frame.out.push_back(Quad2D{.texture = 1});
        frame.scope.push_back(Quad2D{.texture = 9});
        frame.foreground.push_back(Quad2D{.texture = 5});
        tlm::hud::closeHudFrame(rig.ctx, frame);
        // In multiplayer intermission the closed frame holds only the foreground quad 5, with both
        // the ordinary quad 1 and the scope 9 dropped. In single player nothing is dropped, and
        // with the elementsStart that makeHudFrame leaves, the scope lands before quad 1.
        EXPECT_EQ(texturesOf(frame.out), multiplayer ? std::vector<int32_t>{5} : (std::vector<int32_t>{9, 1, 5}))
            << multiplayer;
        // The foreground list is drained into out in both modes.
        EXPECT_TRUE(frame.foreground.empty());
    }
}

TEST(HudClosing, NoWorldNoElementAndViewTimeZero) {
    tlm::test::HudRig rig;
    // The first field, which ScreenFade shows current stepping towards, already equals current at
    // 1, so the fade is fully black without any stepping.
    rig.ctx.fade = {1.0f, 1.0f, 0, 0, 0};
    const tlm::hud::HudFrame frame = tlm::hud::makeHudFrame(rig.ctx, 800, 600);
    // Without a world the view time falls to zero and drawHud has nothing to draw but the fade.
    EXPECT_EQ(frame.viewTime, 0);
    const std::vector<Quad2D> out = tlm::hud::drawHud(rig.ctx, 800, 600, {});
    ASSERT_EQ(out.size(), 1u) << "only the fade";
    EXPECT_TRUE(isFade(out[0], 800, 600));
    // The target height is recorded even on a frame that draws only the fade.
    EXPECT_FLOAT_EQ(rig.ctx.lastScreenHeight, 600.0f);
}

// The pass names what it drew only while TLM_HUD_DRAWN is on: the subtitles with the size of
// the list and the newest line, until the last one has expired.
TEST(HudDrawnLog, PiecesAreNamedOnlyWhileTheSwitchIsOn) {
    tlm::test::HudRig rig;
    constexpr uint64_t kMs = 1000000;
    rig.localization.set("SUB_KEY", "Radio check");
    rig.ctx.subtitles = {{"first", 1000 * kMs, 1.0f}, {"SUB_KEY", 2000 * kMs, 1.0f}};
    rig.nanos = 2500 * kMs;
    EXPECT_FALSE(tlm::hud::drawHud(rig.ctx, 640, 480, {}).empty());
    // With the switch off the subtitles still draw, but drawnPieces stays empty.
    EXPECT_TRUE(rig.ctx.drawnPieces.empty());

    rig.ctx.switches.drawnLog = true;
    struct Step {
        uint64_t ms;
        std::vector<std::string> named;
    };
    // At 2500 ms both subtitles are live and the newest, SUB_KEY, is named by its localized text.
    // At 4500 the first has expired, leaving one. By 5001 the last is gone, nothing is named and
    // the list has been emptied.
    for (const Step& s : {Step{2500, {"subtitles of 2", "subtitle Radio check", "subtitles"}},
                          Step{4500, {"subtitles of 1", "subtitle Radio check", "subtitles"}}, Step{5001, {}}}) {
        rig.nanos = s.ms * kMs;
        tlm::hud::drawHud(rig.ctx, 640, 480, {});
        EXPECT_EQ(rig.ctx.drawnPieces, s.named) << s.ms;
    }
    EXPECT_TRUE(rig.ctx.subtitles.empty());
}

TEST(ScreenFade, StepsOnTheWallClockAndNeverJumps) {
    tlm::test::HudRig rig;
    tlm::hud::HudFrame frame = tlm::hud::makeHudFrame(rig.ctx, 640, 480);
    frame.viewTime = 100;
    tlm::hud::ScreenFade& fade = rig.ctx.fade;
    // Current starts at 0 and, as the steps show, climbs towards the first field at 1 / duration
    // per ms, so the full range takes 1000 ms.
    fade = {1.0f, 0.0f, 0, 1000, 0};
    struct Step {
        uint64_t ticks;
        float current;
        uint8_t alpha;  // of the quad; 0 = no quad
    };
    // A step is applied only when less than 500 ms passed since lastTick; a longer gap just moves
    // the clock. Alpha is current × 255 rounded: 0.1 gives 25.5 → 26, 0.599 gives 152.7 → 153, and
    // 0.8 gives 204. At 4200 the 400 ms step would reach 1.2 and is clamped to 1.0.
    const std::vector<Step> steps = {
        {1000, 0.0f, 0},     // the first step only takes the clock: 1000 ms is too long
        {1100, 0.1f, 26},    {1100, 0.1f, 26},    // the tick count stood still
        {1700, 0.1f, 26},    // a frame of 600 ms
        {2199, 0.599f, 153}, // 499 ms moves
        {2699, 0.599f, 153}, // 500 ms do not
        {2700, 0.6f, 153},   {3600, 0.6f, 153},   {3800, 0.8f, 204},
        {4200, 1.0f, 255},   {4300, 1.0f, 255},
    };
    for (const Step& s : steps) {
        rig.ticks = s.ticks;
        frame.out.clear();
        frame.fadeDrawn = false;
        tlm::hud::drawScreenFade(rig.ctx, frame);
        // fadeDrawn is set even when current is 0 and no quad is emitted.
        EXPECT_TRUE(frame.fadeDrawn);
        EXPECT_NEAR(fade.current, s.current, 1e-4f) << s.ticks;
        // lastTick follows the clock on every call, including calls whose step is skipped.
        EXPECT_EQ(fade.lastTick, s.ticks);
        ASSERT_EQ(frame.out.size(), s.alpha ? 1u : 0u) << s.ticks;
        if (s.alpha) EXPECT_EQ(frame.out[0].color[3], s.alpha) << s.ticks;
    }

    // Past its end the fade stands at its target at once; fading out stops at the target.
    fade = {0.0f, 1.0f, 0, 50, 4300};
    // 100 ms at duration 50 would carry current down by 2; it stops at 0, and a fade at 0 draws no
    // quad.
    rig.ticks = 4400;
    frame.out.clear();
    tlm::hud::drawScreenFade(rig.ctx, frame);
    EXPECT_EQ(fade.current, 0.0f);
    EXPECT_TRUE(frame.out.empty());
    fade = {0.2f, 0.3f, 0, 1000, 4400};
    // Moving down from 0.3 for 490 ms at 1 / 1000 per ms would overshoot to -0.19; current is held
    // at the lower target 0.2.
    rig.ticks = 4890;
    tlm::hud::drawScreenFade(rig.ctx, frame);
    EXPECT_FLOAT_EQ(fade.current, 0.2f);
    fade = {0.0f, 1.0f, 0, 0, 0};
    frame.viewTime = 0;
    rig.ticks = 100;
    tlm::hud::drawScreenFade(rig.ctx, frame);
    EXPECT_EQ(fade.current, 1.0f) << "a fade of no duration does not step";
}

// Runs level scripts against a world that the HUD context points at. The font materials are mapped
// to 3 and 4, so glyph quads of the big and normal fonts can be told apart from element quads.
class HudPass : public tlm::test::LevelScriptTest {
protected:
    void SetUp() override {
        LevelScriptTest::SetUp();
        rig.ctx.world = world.get();
        rig.textures = {{"back", 1}, {"front", 2}, {"bigFont_mat", 3}, {"normalFont_mat", 4}};
    }

    tlm::test::HudRig rig;
};

TEST_F(HudPass, ForegroundComesAfterLaterQuadsAndTheFadeCoversIt) {
    run("e = newhudelem(); e setshader(\"front\", 10, 10); e.foreground = 1; e.sort = -5;\n"
        "e = newhudelem(); e setshader(\"back\", 10, 10);");
    rig.ctx.switches.hudText = "x";
    rig.settings["tlm_showFps"] = "1";
    rig.ctx.frameRate = 60;
    rig.ctx.fade = {0.5f, 0.5f, 0, 0, 0};
    // The foreground element has sort -5 yet still comes after the banner glyph. The fade (0.5 ×
    // 255 = 127.5, drawn as 128) covers every quad before it, while the frame counter stays on
    // top.
    const std::vector<Quad2D> out = tlm::hud::drawHud(rig.ctx, 640, 480, {});
    // back, the banner's glyph, front, the fade, then "60 FPS" shadowed.
    ASSERT_EQ(out.size(), 4u + 12u);
    EXPECT_EQ(texturesOf({out.begin(), out.begin() + 3}), (std::vector<int32_t>{1, 3, 2}));
    EXPECT_TRUE(isFade(out[3], 640, 480));
    EXPECT_EQ(out[3].color[3], 128);
    for (size_t i = 4; i < out.size(); ++i) EXPECT_EQ(out[i].texture, 4) << i;
    EXPECT_EQ(out[5].color, (Rgba{255, 255, 0, 255}));
    // Shadow and text alternate per glyph: out[4] is the black shadow of the first character and
    // out[5] is its yellow glyph.
    EXPECT_EQ(out[4].color, (Rgba{0, 0, 0, 255}));
    size_t fades = 0;
    for (const Quad2D& q : out) fades += isFade(q, 640, 480);
    EXPECT_EQ(fades, 1u) << "the fade is drawn once";
}

TEST_F(HudPass, ScopeBelowTheElementsThenFlashCrosshairAndHitMarker) {
    run("e = newhudelem(); e setshader(\"back\", 10, 10);");
    folder.add("weapons/sp/rifle", tlm::test::weaponFile({{"adsOverlayShader", "scope"},
                                                          {"adsOverlayWidth", "320"},
                                                          {"adsOverlayHeight", "240"},
                                                          {"adsZoomInFrac", "0.5"},
                                                          {"reticleCenter", "reticle"},
                                                          {"reticleCenterSize", "10"}}));
    tlm::game::PlayerWeapon weapon;
    weapon.weaponName = "rifle";
    weapon.weaponDef = tlm::game::weapon(*world, "rifle");
    weapon.adsButton = true;
    weapon.adsFraction = 0.75f;  // scope alpha (0.75 + 0.5 - 1) / 0.5 = 0.5
    tlm::game::ViewImpulses impulses;
    impulses.damagePitch = 10;
    impulses.flashEnd = 10500;
    world->levelTime = 10000;
    world->combat.hitMarkerTime = 9900;
    rig.ctx.frameFraction = 1.0f;
    rig.ctx.player.weapon = &weapon;
    rig.ctx.view.impulses = &impulses;
    rig.ctx.view.damageSlots[0] = {9900, 1000, 0.0f};  // no arrow while scoped
    rig.settings["tlm_hitMarker"] = "1";
    rig.textures["scope"] = 5;
    rig.textures["reticle"] = 6;
    rig.textures["damage_feedback"] = 7;
    const std::vector<Quad2D> out = tlm::hud::drawHud(rig.ctx, 640, 480, {});
    // Four scope quarters come first, under the element (1). Then come texture 0 for the damage
    // flash, the reticle (6) and the hit marker (7). The damage slot would draw an arrow, but none
    // appears while scoped.
    EXPECT_EQ(texturesOf(out), (std::vector<int32_t>{5, 5, 5, 5, 1, 0, 6, 7}));
    ASSERT_EQ(out.size(), 8u);
    // The scope and reticle alpha of 0.5 × 255 = 127.5 is truncated to 127.
    EXPECT_EQ(out[0].color, (Rgba{255, 255, 255, 127}));
    EXPECT_EQ(out[6].color, (Rgba{255, 255, 255, 127}));
    EXPECT_EQ(out[5].color, (Rgba{51, 0, 0, 178}));
}

TEST_F(HudPass, BannerOfTheSwitch) {
    rig.localization.set("BANNER_KEY", "ab");
    struct Case {
        std::optional<std::string> value;
        size_t glyphs;
    };
    for (const Case& c : {Case{"BANNER_KEY", 2}, Case{"xyx", 3}, Case{std::nullopt, 0}}) {
        // A key found in the localization table is drawn as its text ("ab", 2 glyphs). An unknown
        // value is drawn as written ("xyx", 3 glyphs). An unset switch draws nothing.
        rig.ctx.switches.hudText = c.value;
        const std::vector<Quad2D> out = tlm::hud::drawHud(rig.ctx, 1280, 960, {});
        ASSERT_EQ(out.size(), c.glyphs) << c.value.value_or("unset");
        if (c.glyphs == 0) continue;
        EXPECT_EQ(out[0].color, (Rgba{255, 230, 120, 255}));
        EXPECT_EQ(out[0].texture, 3) << "the big font";
        // Centred at W/2 with glyph scale 0.8 s = 1.6; its top line's baseline at 80 s + L.
        const float width = static_cast<float>(c.glyphs) * 10.0f * 1.6f;
        // At 1280 wide s = 2. The first glyph's left edge is the centred start plus the font's
        // xOffset 1 scaled by 1.6; for "ab" that is 640 - 16 + 1.6 = 625.6.
        EXPECT_FLOAT_EQ(out[0].left, 640.0f - width / 2.0f + 1.6f);
        // The baseline is 160 + 16 × 1.6 = 185.6, and the glyph rises 12 × 1.6 above it, giving a
        // top of 166.4.
        EXPECT_FLOAT_EQ(out[0].top, 160.0f + 16.0f * 1.6f - 12.0f * 1.6f);
    }
    EXPECT_EQ(rig.ctx.fonts.entries.count("bigfont"), 0u) << "one cache entry for the big font";
}

TEST_F(HudPass, FrameCounterSetting) {
    rig.ctx.frameRate = 144;
    struct Case {
        const char* value;
        size_t quads;
    };
    // "abc", "0" and an empty value leave the counter off, while "2" and "-1" turn it on. "144
    // FPS" is seven glyphs, each with a shadow, making 14 quads.
    for (const Case c : {Case{"abc", 0}, Case{"0", 0}, Case{"", 0}, Case{"2", 14}, Case{"-1", 14}}) {
        rig.settings["tlm_showFps"] = c.value;
        const std::vector<Quad2D> out = tlm::hud::drawHud(rig.ctx, 640, 480, {});
        ASSERT_EQ(out.size(), c.quads) << c.value;
        if (c.quads == 0) continue;
        // Right-aligned at W - 8 s, bottom at 20 s: scale 14.4 / 16.
        const float scale = 14.4f / 16.0f;
        // The right-aligned text ends at 632 after the last advance of 10. The glyph reaches only
        // xOffset 1 + width 8 = 9 into that advance, so the quad's right edge is 632 - 0.9.
        EXPECT_FLOAT_EQ(out.back().right, 632.0f - scale * 10.0f + scale * 9.0f);
        EXPECT_FLOAT_EQ(out.back().bottom, 20.0f);
    }
}

TEST_F(HudPass, VersionLabelOnlyOnTheMainMenuWithoutAWorld) {
    tlm::test::GameFolder menus;
    tlm::ui::MenuLibrary library{menus.vfs()};
    library.parseSource("menuDef {\nname \"main\"\nrect 0 0 640 480\n}\nmenuDef {\nname \"other\"\nrect 0 0 640 480\n}\n",
                        "test.menu");
    tlm::test::FakeMenuEnv env;
    tlm::ui::MenuStack stack{library, env.env};
    rig.ctx.menus = &stack;
    rig.ctx.menuInputs.mouseBypass = [] { return true; };  // no cursor
    struct Case {
        const char* open;
        bool world;
        size_t quads;
    };
    // The label needs both the main menu on top and no world; a world, another menu or an empty
    // stack each hide it.
    for (const Case c : {Case{"main", false, 13}, Case{"main", true, 0}, Case{"other", false, 0}, Case{"", false, 0}}) {
        stack.reset();
        if (*c.open) ASSERT_TRUE(stack.open(c.open));
        rig.ctx.world = c.world ? world.get() : nullptr;
        const std::vector<Quad2D> out = tlm::hud::drawHud(rig.ctx, 640, 480, {});
        ASSERT_EQ(out.size(), c.quads) << c.open << " " << c.world;
        if (c.quads == 0) continue;
        EXPECT_EQ(out[0].color, (Rgba{200, 200, 200, 160}));
        // At 640 × 480 s = 1, so the bottom is 480 - 6 = 474.
        EXPECT_FLOAT_EQ(out.back().bottom, 474.0f) << "the glyphs stand on H - 6 s";
    }
}

class HudPassMp : public tlm::test::MpFixture {
protected:
    // The local player in slot 0 (axis) at the origin; a playing ally in slot 1.
    void SetUp() override {
        startMp(4);
        world->mpState->localClient = 0;
        occupy(0, "playing", "axis");
        occupy(1, "playing", "allies").object->set("origin", tlm::game::Vec3{100, 0, 0});
        rig.ctx.world = world.get();
        rig.textures = {{"icon", 5}, {"wp", 6}, {"elem", 7}, {"front", 8}};
        camera.fov = 80.0f;
    }

    // The projection of the icon code, for a point straight ahead.
    float pixelsPerUnitAt(float depth, float height) const {
        // For an 80° horizontal field on a 4:3 target, the vertical half-angle tangent is tan 40°
        // × 0.75 ≈ 0.629. That makes the focal factor about 1.589, so at depth 100 on 480 lines
        // one unit spans about 3.81 pixels.
        const float focal = 1.0f / std::tan(std::atan(std::tan(40.0f * tlm::game::kDegToRad) * 0.75f));
        return focal * height * 0.5f / depth;
    }

    tlm::test::HudRig rig;
    tlm::render::Camera camera;
};

TEST_F(HudPassMp, HeadIconsSizeAndMinimumRadius) {
    playerEntity(1).object->set("headicon", "icon");
    struct Case {
        const char* constant;
        float distance;
        float halfSize;  // fraction of H
    };
    // k100 is that span as a fraction of H, about 0.0079.
    const float k100 = pixelsPerUnitAt(100, 480) / 480.0f;
    // With a constant size the half-size is 0.043 H at any distance. Otherwise it is 10 world
    // units projected, about 38 pixels at depth 100, with a floor of 0.02 H (9.6 pixels) that the
    // far case hits. An empty setting behaves as 0.
    const std::vector<Case> cases = {
        {"1", 100, 0.043f}, {"1", 3000, 0.043f}, {"0", 100, 10 * k100}, {"0", 100000, 0.02f}, {"", 100000, 0.02f},
    };
    for (const Case& c : cases) {
        rig.settings["cg_constantSizeHeadIcons"] = c.constant;
        // A z of -82 cancels the icon's height above the origin, so the icon projects onto the
        // view centre.
        playerEntity(1).object->set("origin", tlm::game::Vec3{c.distance, 0, -82});
        const std::vector<Quad2D> out = tlm::hud::drawHud(rig.ctx, 640, 480, camera);
        ASSERT_EQ(out.size(), 1u) << c.distance;
        EXPECT_EQ(out[0].texture, 5);
        EXPECT_NEAR(out[0].right - out[0].left, 2 * c.halfSize * 480, 1e-3f) << c.constant << " " << c.distance;
        EXPECT_FLOAT_EQ((out[0].left + out[0].right) / 2, 320.0f);
        EXPECT_FLOAT_EQ((out[0].top + out[0].bottom) / 2, 240.0f);
    }
    rig.settings["cg_headIconMinScreenRadius"] = "0.1";
    // With the last case still at 100000 units, the raised minimum radius sets the half-size to
    // 0.1 × 480 = 48.
    EXPECT_NEAR(tlm::hud::drawHud(rig.ctx, 640, 480, camera)[0].right - 320.0f, 48.0f, 1e-3f);

    // Above the view centre by the projected height; nothing behind or too close.
    playerEntity(1).object->set("origin", tlm::game::Vec3{100, 0, 0});
    const std::vector<Quad2D> above = tlm::hud::drawHud(rig.ctx, 640, 480, camera);
    ASSERT_EQ(above.size(), 1u);
    EXPECT_NEAR((above[0].top + above[0].bottom) / 2, 240.0f - 82.0f * pixelsPerUnitAt(100, 480), 1e-3f);
    // One point lies behind the camera and the other only 0.5 units ahead; neither draws.
    for (const tlm::game::Vec3 at : {tlm::game::Vec3{-100, 0, -82}, tlm::game::Vec3{0.5f, 50, -82}}) {
        playerEntity(1).object->set("origin", at);
        EXPECT_TRUE(tlm::hud::drawHud(rig.ctx, 640, 480, camera).empty());
    }
}

TEST_F(HudPassMp, WaypointsAndVisibility) {
    run("level.w = newhudelem(); level.w setshader(\"wp\", 8, 8); level.w setwaypoint(1);\n"
        "level.w.x = 200; level.w.y = 0; level.w.z = 0;\n"
        "level.t = newteamhudelem(\"allies\"); level.t setshader(\"wp\", 8, 8); level.t setwaypoint(0);\n"
        "level.t.x = 200;\n"
        "level.a = newteamhudelem(\"allies\"); level.a setshader(\"elem\", 8, 8);\n"
        "level.b = newteamhudelem(\"axis\"); level.b setshader(\"elem\", 8, 8);\n");
    ASSERT_EQ(lastError(), "(no error)");
    std::vector<Quad2D> out = tlm::hud::drawHud(rig.ctx, 640, 480, camera);
    // The local player is axis, so the allies-team elements level.t and level.a are hidden, while
    // level.b and the untargeted waypoint show. Waypoints come before ordinary elements.
    ASSERT_EQ(texturesOf(out), (std::vector<int32_t>{6, 7})) << "the waypoint, then the axis element";
    // setwaypoint(1) gives a constant size of 8 × 0.0043 × 480 on each side, about 33 pixels wide.
    EXPECT_NEAR(out[0].right - out[0].left, 2 * 8 * 0.0043f * 480, 1e-3f) << "constant size";

    // Clearing $waypointconst sizes the waypoint by distance: 8 units projected at depth 200.
    world->vm.level->get("w").asObject()->set("$waypointconst", int32_t{0});
    world->vm.level->get("w").asObject()->set("alpha", 0.5f);
    out = tlm::hud::drawHud(rig.ctx, 640, 480, camera);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0].right - out[0].left, 2 * 8 * pixelsPerUnitAt(200, 480), 1e-3f);
    // An alpha of 0.5 truncates to 127.
    EXPECT_EQ(out[0].color, (Rgba{255, 255, 255, 127}));

    // An alpha of 0 or a $width of 0 each hide the waypoint alone, leaving the axis element.
    world->vm.level->get("w").asObject()->set("alpha", 0.0f);
    EXPECT_EQ(texturesOf(tlm::hud::drawHud(rig.ctx, 640, 480, camera)), std::vector<int32_t>{7});
    world->vm.level->get("w").asObject()->set("alpha", 1.0f);
    world->vm.level->get("w").asObject()->set("$width", int32_t{0});
    EXPECT_EQ(texturesOf(tlm::hud::drawHud(rig.ctx, 640, 480, camera)), std::vector<int32_t>{7});
}

TEST_F(HudPassMp, IntermissionKeepsOnlyTheClosingPieces) {
    playerEntity(1).object->set("headicon", "icon");
    run("e = newhudelem(); e setshader(\"elem\", 8, 8);\n"
        "e = newhudelem(); e setshader(\"front\", 8, 8); e.foreground = 1;");
    rig.ctx.switches.hudText = "x";
    rig.settings["tlm_showFps"] = "1";
    rig.ctx.fade = {1.0f, 1.0f, 0, 0, 0};
    rig.ctx.frameRate = 60;
    rig.textures["normalFont_mat"] = 4;

    std::vector<Quad2D> out = tlm::hud::drawHud(rig.ctx, 640, 480, camera);
    EXPECT_FALSE(rig.ctx.intermission);
    EXPECT_EQ(out.size(), 1u + 1u + 1u + 1u + 1u + 12u) << "icon, element, banner, foreground, fade, counter";

    // The scoreboard, then the foreground element, the fade and the counter.
    const auto closingAfterBoard = [&](const std::vector<Quad2D>& quads) {
        ASSERT_GT(quads.size(), 1u + 1u + 12u);
        // 14 is the foreground element, the fade and the 12 quads of "60 FPS". The banner glyph is
        // gone too, so every quad before this index belongs to the board.
        const size_t board = quads.size() - 14;
        EXPECT_EQ(quads[0].color, (Rgba{0, 0, 0, 204})) << "the board's frame first";
        // No head icon (5) and no ordinary element (7) is drawn among the board's quads.
        for (size_t i = 0; i < board; ++i) EXPECT_TRUE(quads[i].texture != 5 && quads[i].texture != 7) << i;
        EXPECT_EQ(quads[board].texture, 8);
        EXPECT_TRUE(isFade(quads[board + 1], 640, 480));
        EXPECT_EQ(quads[board + 2].texture, 4);
    };
    // In a local game the local player's session state alone switches intermission on.
    playerEntity(0).object->set("sessionstate", "intermission");
    out = tlm::hud::drawHud(rig.ctx, 640, 480, camera);
    EXPECT_TRUE(rig.ctx.intermission);
    closingAfterBoard(out);

    // Connected to a remote server the network code owns the flag.
    rig.ctx.remoteConnection = true;
    rig.ctx.intermission = false;
    rig.ctx.scoreboard = {};
    // With a remote connection the session state no longer raises the flag, and the frame is the
    // full 17 quads again. Setting the flag directly brings the board back even while the player
    // is playing.
    EXPECT_EQ(tlm::hud::drawHud(rig.ctx, 640, 480, camera).size(), 17u);
    EXPECT_FALSE(rig.ctx.intermission);
    playerEntity(0).object->set("sessionstate", "playing");
    rig.ctx.intermission = true;
    closingAfterBoard(tlm::hud::drawHud(rig.ctx, 640, 480, camera));
}

}  // namespace hud_pass_test
