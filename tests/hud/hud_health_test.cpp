// The body pieces of the HUD: the low-health pulse, the health bar, the stance icon and the
// tank status.

#include "hud/hud_health.hpp"

#include "game/mp/mp_fixture.hpp"
#include "game/world/level_script.hpp"
#include "hud/hud_rig.hpp"
#include "ui/menu_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace hud_health_test {

using tlm::hud::Rgba;
using tlm::render::Quad2D;

// Texture ids handed to the rig in SetUp, so that quadsWithTexture can pick each HUD piece's quads
// out of one frame's output.
constexpr int32_t kFrame = 21, kFill = 22, kHull = 23, kTurret = 24, kLowHealth = 25, kStand = 26, kCrouch = 27,
                  kFlash = 29;

// The menus are placed from the bottom of a 480-high screen. Health's rect y of -30 puts the frame
// strip at 450 to 460. Stance at -80 puts the icon's top at 400. Tankstatus at -200 with item y 10
// puts the box's top left at (10, 290). The hull's forecolor alpha of 0.5 is the 127 the tank test
// expects.
const char* const kMenus = R"(
menuDef {
name Health
rect 10 -30 100 10
itemDef {
rect 0 0 100 10
ownerdraw 95
background frame
forecolor 1 1 1 1
visible 1
}
itemDef {
rect 0 0 100 10
ownerdraw 79
background fill
forecolor 1 1 1 1
visible 1
}
}
menuDef {
name stance
rect 0 -80 0 0
itemDef {
rect 10 0 40 40
ownerdraw 20
forecolor 1 1 1 1
visible 1
}
}
menuDef {
name tankstatus
rect 0 -200 0 0
itemDef {
rect 10 10 64 64
ownerdraw 90
background hull
forecolor 1 1 1 0.5
visible 1
}
itemDef {
rect 10 10 64 64
ownerdraw 91
background turret
forecolor 1 1 1 1
visible 1
}
}
)";

constexpr auto withTexture = tlm::test::quadsWithTexture;

// LevelScriptTest supplies the world and the folder. The fixture adds a parsed menu library and a
// HUD rig pointed at both.
class Health : public tlm::test::LevelScriptTest {
protected:
    // The library is parsed before rig.ctx points at it. maxhealth is fixed at 100, so each health
    // value in the tests reads directly as a percentage of the bar.
    void SetUp() override {
        LevelScriptTest::SetUp();
        library.parseSource(kMenus, "hud.menu");
        rig.ctx.player.hudLibrary = &library;
        rig.ctx.world = world.get();
        rig.ctx.frameFraction = 1.0f;
        // Turns the health bar on. The Health tests expect it drawn.
        rig.settings["cg_drawHealth"] = "1";
        rig.textures = {{"frame", kFrame},   {"fill", kFill},           {"hull", kHull},
                        {"turret", kTurret}, {"lowhealth", kLowHealth}, {"stance_stand", kStand},
                        {"stance_crouch", kCrouch}, {"stance_flash", kFlash}};
        world->player->object->set("maxhealth", int32_t{100});
    }

    // Sets the level time and health, then draws only the health and stance pieces into a fresh
    // 640x480 frame. The timers in rig.ctx persist across calls, so the order of drawAt calls
    // within a test is part of what it checks.
    std::vector<Quad2D> drawAt(int64_t now, int32_t health, float cameraYaw = 0.0f) {
        world->levelTime = now;
        world->player->object->set("health", health);
        tlm::hud::HudFrame frame = tlm::hud::makeHudFrame(rig.ctx, 640, 480);
        tlm::render::Camera camera;
        // Only the tank status test passes a yaw. The others use 0.
        camera.yaw = cameraYaw;
        tlm::hud::drawHealthAndStance(rig.ctx, frame, camera);
        return frame.out;
    }

    tlm::test::HudRig rig;
    tlm::ui::MenuLibrary library{folder.vfs()};
};

TEST_F(Health, TheBarStaysBelowFullAndFadesOut1300To2000MsAfterIt) {
    drawAt(10000, 50);
    EXPECT_EQ(rig.ctx.timers.healthBarShownAt, 10000);
    struct Case {
        int64_t now;
        int alpha;  // of the frame strip; -1 when not drawn
    };
    // Each case draws at full health, so only the fade started by the 10000 draw decides what is
    // shown.
    for (const Case c : {Case{10050, 255}, Case{11300, 255}, Case{11650, 127}, Case{11999, 0}, Case{12000, -1},
                         Case{12001, -1}}) {
        const std::vector<Quad2D> frames = withTexture(drawAt(c.now, 100), kFrame);
        if (c.alpha < 0) {
            EXPECT_TRUE(frames.empty()) << c.now;
            continue;
        }
        ASSERT_EQ(frames.size(), 1u) << c.now;
        EXPECT_EQ(frames[0].color[3], c.alpha) << c.now;
        EXPECT_FLOAT_EQ(frames[0].left, 10);
        EXPECT_FLOAT_EQ(frames[0].top, 450);
        EXPECT_FLOAT_EQ(frames[0].bottom, 460);
    }
    // The final 12001 draw in the loop is what resets the timer.
    EXPECT_EQ(rig.ctx.timers.healthBarShownAt, 0) << "cleared 2001 ms after";
    // Two draws 20 s apart, both at 99, check that the strip stays opaque for as long as health is
    // below full.
    drawAt(20000, 99);
    const std::vector<Quad2D> later = withTexture(drawAt(40000, 99), kFrame);
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(later[0].color[3], 255) << "below full it never fades";
}

// Below a third of max, the red copy ramps from 255 down to 0 over 500 ms and wraps at 501. At 40
// the ramp lasts 1000 ms: 250 ms gives 255 × 0.75 = 191 and 500 ms gives 127. Dead (0) and full
// (100) draw no copy.
TEST_F(Health, TheFrameFlashesFasterBelowAThird) {
    struct Case {
        int32_t health;
        int64_t age;
        int flash;  // alpha of the red copy; -1 for none
    };
    for (const Case c : {Case{20, 0, 255}, Case{20, 250, 127}, Case{20, 500, 0}, Case{20, 501, 255},
                         Case{40, 250, 191}, Case{40, 500, 127}, Case{40, 1001, 255}, Case{0, 100, -1},
                         Case{100, 100, -1}}) {
        // Clearing the timers keeps one case's pulse from leaking into the next. Setting
        // healthBarShownAt to 9000 keeps the strip drawn even in the full-health case, since 1100
        // ms is inside the 1300 ms hold.
        rig.ctx.timers = {};
        rig.ctx.timers.healthBarShownAt = 9000;
        // The first draw at 10000 fixes the phase that the second draw's age is measured from.
        drawAt(10000, c.health);
        const std::vector<Quad2D> frames = withTexture(drawAt(10000 + c.age, c.health), kFrame);
        ASSERT_EQ(frames.size(), c.flash < 0 ? 1u : 2u) << c.health << " " << c.age;
        if (c.flash < 0) continue;
        // The flash is the second quad carrying the frame texture, drawn after the strip itself.
        EXPECT_EQ(frames[1].color, (Rgba{226, 45, 2, static_cast<uint8_t>(c.flash)})) << c.health << " " << c.age;
    }
}

// The fill's right edge is the item's left 10 plus health percent of its 100 width, so 75 gives
// 85. Its right UV equals the same fraction, so the texture is cropped rather than squeezed.
TEST_F(Health, TheFillTurnsFromGreenToRed) {
    struct Case {
        int32_t health;
        Rgba color;
        float right;
    };
    for (const Case c : {Case{75, {127, 255, 127, 255}, 85}, Case{25, {255, 191, 255, 255}, 35}}) {
        const std::vector<Quad2D> fills = withTexture(drawAt(10000, c.health), kFill);
        ASSERT_GE(fills.size(), 1u) << c.health;
        EXPECT_EQ(fills[0].color, c.color) << c.health;
        EXPECT_FLOAT_EQ(fills[0].right, c.right);
        EXPECT_FLOAT_EQ(fills[0].uvBottomRight[0], c.health / 100.0f);
    }
}

// Health goes from 100 at 9950 to 50 at 10000. A red trail then spans from the fill's end at 60 to
// the old end at 110. It holds for the first frame, then shrinks 120 units a second: 10050 gives
// 104 and 10400 gives 110 − 48 = 62. At 10450 it would be 56, which is below the fill's end, so no
// trail quad is drawn.
TEST_F(Health, TheTrailStandsOneFrameThenShrinksAt1point2PerSecond) {
    // These two earlier draws set the previous health that the trail starts from.
    drawAt(9000, 50);
    drawAt(9950, 100);
    struct Case {
        int64_t now;
        float trailRight;  // 0: no trail
    };
    for (const Case c : {Case{10000, 110}, Case{10050, 104}, Case{10400, 62}, Case{10450, 0}}) {
        const std::vector<Quad2D> fills = withTexture(drawAt(c.now, 50), kFill);
        if (c.trailRight == 0) {
            EXPECT_EQ(fills.size(), 1u) << c.now;
            continue;
        }
        ASSERT_EQ(fills.size(), 2u) << c.now;
        EXPECT_FLOAT_EQ(fills[1].left, 60);
        EXPECT_NEAR(fills[1].right, c.trailRight, 1e-3) << c.now;
        EXPECT_EQ(fills[1].color, (Rgba{255, 0, 0, 255}));
    }
}

// The fields are stored as strings. A non-numeric health drops the fill but keeps the frame. A
// non-numeric max is treated as 100, so health 50 still ends at 10 + 50 = 60.
TEST_F(Health, FieldsThatAreNoNumbers) {
    world->levelTime = 10000;
    world->player->object->set("health", std::string("lots"));
    tlm::hud::HudFrame frame = tlm::hud::makeHudFrame(rig.ctx, 640, 480);
    tlm::hud::drawHealthAndStance(rig.ctx, frame, {});
    EXPECT_TRUE(withTexture(frame.out, kFill).empty()) << "a health that is no number gives no fill";
    EXPECT_EQ(withTexture(frame.out, kFrame).size(), 1u);
    world->player->object->set("maxhealth", std::string("x"));
    const std::vector<Quad2D> fills = withTexture(drawAt(10050, 50), kFill);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_FLOAT_EQ(fills[0].right, 60) << "a max that is no number counts as 100";
}

// With no stance change, no flash is drawn. Move flag 2 shows the crouch icon. A fresh change
// flashes at 204, halves to 102 after 500 ms and is gone at 1000 ms. With the icon shown since
// 8650, a fresh flash starts at 127 instead of 204.
TEST_F(Health, AStanceChangeFlashesForASecondUnderTheIconAlpha) {
    rig.ctx.timers.stanceShownAt = 10000;
    // The flash setting value is used as given.
    rig.settings["cg_hudStanceFlash"] = "1 0";
    drawAt(10000, 100);
    EXPECT_TRUE(withTexture(drawAt(10000, 100), kFlash).empty()) << "no change, no flash";
    world->localInput.playerMoveFlags = 2;
    struct Case {
        int64_t now;
        int64_t shownAt;
        int flash;
    };
    for (const Case c : {Case{10000, 10000, 204}, Case{10500, 10000, 102}, Case{11000, 10000, -1},
                         Case{10000, 8650, 127}}) {
        rig.ctx.timers.stanceShownAt = c.shownAt;
        // Zeroing lastStance makes the crouch read as a new change at 10000. The 10500 and 11000
        // cases keep the stance recorded by the earlier draw, so their flash ages from 10000.
        if (c.now == 10000) rig.ctx.timers.lastStance = 0;
        const std::vector<Quad2D> out = drawAt(c.now, 100);
        ASSERT_EQ(withTexture(out, kCrouch).size(), 1u) << c.now;
        const std::vector<Quad2D> flash = withTexture(out, kFlash);
        ASSERT_EQ(flash.size(), c.flash < 0 ? 0u : 1u) << c.now;
        if (c.flash < 0) continue;
        EXPECT_EQ(flash[0].color, (Rgba{255, 0, 255, static_cast<uint8_t>(c.flash)})) << c.now;
        // Item x 10 in a menu at x 0. The top is 480 − 80 = 400.
        EXPECT_FLOAT_EQ(flash[0].left, 10);
        EXPECT_FLOAT_EQ(flash[0].top, 400);
    }
}

// The callback reports body yaw, turret yaw 120 and whether there is a turret. The hull turns by
// camera yaw minus body yaw: 30 − 10 = 20. For −200 the difference is 230, which wraps to −130. An
// infinite body yaw yields 0. Move flag 0x80000 hides both quads.
TEST_F(Health, TankStatusTurnsTheHullAndTheTurret) {
    struct Case {
        bool hasTurret;
        uint32_t flags;
        float body;
        size_t quads;
        float hullAngle;
    };
    constexpr float kInf = std::numeric_limits<float>::infinity();
    for (const Case c : {Case{false, 0, 10, 1, 20}, Case{true, 0, 10, 2, 20}, Case{true, 0x80000, 10, 0, 0},
                         Case{false, 0, -200, 1, -130}, Case{false, 0, kInf, 1, 0}}) {
        // The callback captures the current case by reference and returns true, so every case
        // reports yaws.
        rig.ctx.player.vehicleYaws = [&c](tlm::hud::VehicleHudYaws& yaws) {
            yaws = {c.body, 120.0f, c.hasTurret};
            return true;
        };
        world->localInput.playerMoveFlags = c.flags;
        const std::vector<Quad2D> out = drawAt(10000, 100, 30.0f);
        const std::vector<Quad2D> hull = withTexture(out, kHull);
        const std::vector<Quad2D> turret = withTexture(out, kTurret);
        EXPECT_EQ(hull.size() + turret.size(), c.quads) << c.body;
        if (c.quads == 0) continue;
        ASSERT_EQ(hull.size(), 1u);
        EXPECT_FLOAT_EQ(hull[0].angle, c.hullAngle) << c.body;
        // Alpha 127 comes from the hull item's forecolor of 0.5.
        EXPECT_EQ(hull[0].color, (Rgba{255, 255, 255, 127}));
        if (!c.hasTurret) continue;
        // d = 30 - 120 = -90: each corner (x, y) from the box's top left (10, 290) turns to (y, -x).
        ASSERT_TRUE(turret[0].hasCorners);
        const float xs[] = {-38, -38, 26, 26};
        const float ys[] = {258, 322, 322, 258};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(turret[0].cornerX[i], xs[i], 1e-3) << i;
            EXPECT_NEAR(turret[0].cornerY[i], ys[i], 1e-3) << i;
        }
    }
    // Without a yaw callback, no tank status is drawn.
    rig.ctx.player.vehicleYaws = nullptr;
    EXPECT_TRUE(withTexture(drawAt(10000, 100), kHull).empty());
}

class LowHealth : public tlm::test::MpFixture {};

// The multiplayer hud file is loaded during the first draw and replaces the single-player Compass
// and weaponinfo. The pointers stored in ctx must follow the new menus. The pulse starts at 0,
// covers the whole 640x480 screen even though its item rect is 1x1, and is suppressed while
// networked. Death, then full health, resets the overlay.
TEST_F(LowHealth, PulsesInMultiplayerAndARespawnResetsIt) {
    folder.add("ui_mp/hud.txt", R"(menuDef {
name "Low Health"
rect 0 0 640 480
itemDef {
rect 0 0 1 1
ownerdraw 109
background lowhealth
forecolor 1 0 0 0.5
}
}
menuDef {
name Compass
}
menuDef {
name weaponinfo
itemDef {
name ammotex
}
}
)");
    startMp(4);
    ASSERT_NE(world->player, nullptr);
    tlm::test::HudRig rig;
    tlm::ui::MenuLibrary library{folder.vfs()};
    // The single-player menus whose pointers are stored below. The test then checks that they were
    // swapped for the multiplayer ones.
    library.parseSource("menuDef {\nname Compass\n}\nmenuDef {\nname weaponinfo\nitemDef {\nname ammotex\n}\n}\n",
                        "ui/hud.menu");
    rig.ctx.hudMenus.compass = library.find("Compass");
    rig.ctx.player.ammoText = library.find("weaponinfo")->items[0].get();
    rig.ctx.player.hudLibrary = &library;
    rig.ctx.world = world.get();
    rig.ctx.frameFraction = 1.0f;
    rig.textures["lowhealth"] = kLowHealth;
    world->player->object->set("maxhealth", int32_t{100});
    // Like Health::drawAt, but it keeps only the low-health quads and uses a default camera.
    const auto drawAt = [&](int64_t now, int32_t health) {
        world->levelTime = now;
        world->player->object->set("health", health);
        tlm::hud::HudFrame frame = tlm::hud::makeHudFrame(rig.ctx, 640, 480);
        tlm::hud::drawHealthAndStance(rig.ctx, frame, {});
        return withTexture(frame.out, kLowHealth);
    };
    EXPECT_TRUE(drawAt(10000, 30).empty()) << "the pulse starts at alpha 0";
    EXPECT_TRUE(rig.ctx.player.mpHudLoaded);
    // The multiplayer menus replaced the single-player ones: the pass holds the new ones.
    ASSERT_EQ(library.menus.size(), 3u);
    EXPECT_EQ(rig.ctx.hudMenus.compass, library.find("Compass"));
    EXPECT_EQ(rig.ctx.player.ammoText, library.find("weaponinfo")->items[0].get());
    EXPECT_EQ(rig.ctx.player.weaponName, nullptr);
    // 75 ms into the pulse the red overlay reads alpha 63, under the item's forecolor alpha of
    // 0.5.
    const std::vector<Quad2D> quads = drawAt(10075, 30);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].color, (Rgba{255, 0, 0, 63}));
    EXPECT_FLOAT_EQ(quads[0].right, 640);
    EXPECT_FLOAT_EQ(quads[0].bottom, 480);
    rig.ctx.player.networked.active = true;
    EXPECT_TRUE(drawAt(10100, 30).empty()) << "not while playing on a remote server";
    rig.ctx.player.networked.active = false;
    // Drawing at health 0 records the death that the following full-health draw clears the overlay
    // after.
    drawAt(10200, 0);
    EXPECT_EQ(rig.ctx.player.previousDead, 6);
    EXPECT_TRUE(drawAt(10300, 100).empty());
    EXPECT_FALSE(rig.ctx.player.overlay.active);
    EXPECT_EQ(rig.ctx.player.overlay.pulseIndex, 0);
    EXPECT_EQ(rig.ctx.player.overlay.lastHealth, 1.0f);
}

}  // namespace hud_health_test
