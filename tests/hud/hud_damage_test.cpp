// Damage feedback: the flash, the direction arrows, the grenade indicator and the hit marker.

#include "hud/hud_damage.hpp"

#include "game/combat/grenades.hpp"
#include "game/weapons/view_recoil.hpp"
#include "hud/hud_pieces.hpp"
#include "log/trace.hpp"
#include "script/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace hud_damage_test {

using tlm::hud::Rgba;
using tlm::render::Quad2D;

// Texture ids that SetUp maps to the four damage-feedback material names.
constexpr int32_t kArrow = 51;
constexpr int32_t kPointer = 52;
constexpr int32_t kGrenade = 53;
constexpr int32_t kHit = 54;

// Fixture that points the view at its own impulses and puts the eye 60 units above the origin, so
// a grenade at z 0 lies level with the feet. The view time in these tests is 10000 ms, as the
// trace line below shows.
class Damage : public tlm::test::HudPieces {
protected:
    void SetUp() override {
        HudPieces::SetUp();
        rig.textures = {{"hit_direction", kArrow},
                        {"hud_grenadepointer", kPointer},
                        {"hud_grenadeicon", kGrenade},
                        {"damage_feedback", kHit}};
        rig.ctx.view.impulses = &impulses;
        camera.origin = {0, 0, 60};
        rig.ctx.view.viewHeight = 60.0f;
    }

    using Piece = void (*)(tlm::hud::HudContext&, tlm::hud::HudFrame&, const tlm::render::Camera&);
    // Serves the pieces that take a camera. The flash and the hit marker go through their own
    // two-argument helpers.
    std::vector<Quad2D> draw(Piece piece, float width = 640, float height = 480) {
        tlm::hud::HudFrame frame = frameOf(width, height);
        piece(rig.ctx, frame, camera);
        return frame.out;
    }
    std::vector<Quad2D> flash(float width = 640, float height = 480) {
        tlm::hud::HudFrame frame = frameOf(width, height);
        tlm::hud::drawDamageFlash(rig.ctx, frame);
        return frame.out;
    }
    std::vector<Quad2D> hitMarker() {
        tlm::hud::HudFrame frame = frameOf(640, 480);
        tlm::hud::drawHitMarker(rig.ctx, frame);
        return frame.out;
    }

    // Spawns a frag at the given point and overwrites its motion, so the indicator sees this
    // position and velocity. A nonzero velocity counts as still moving.
    void grenade(const tlm::game::Vec3& at, const tlm::game::Vec3& velocity) {
        tlm::game::Entity& e = tlm::game::spawnGrenade(*world, nullptr, "frag", at, {0, 0, 0}, 100000);
        tlm::game::GrenadeState* g = tlm::game::grenadeStateOf(*world, e);
        // A failed ASSERT here returns only from this helper, and the calling test then goes on
        // with no grenade.
        ASSERT_NE(g, nullptr);
        g->motionBase = at;
        g->motionDelta = velocity;
    }

    tlm::game::ViewImpulses impulses;
};

TEST_F(Damage, TheFlashOverhangsTheScreenInDarkRed) {
    // Fresh impulses hold no flash.
    EXPECT_TRUE(flash().empty());
    struct Case {
        float pitch;
        int64_t left;  // ms before the flash ends
        uint8_t alpha;
    };
    // min(|pitch * left * 0.002|, 5) * 0.14: 0.7 at most, 0.35 halfway.
    for (const Case c : {Case{10, 500, 178}, Case{5, 250, 89}, Case{-5, 250, 89}, Case{10, 0, 0}}) {
        // For pitch 10 with 500 ms left: 10 * 500 * 0.002 = 10, capped at 5, and 5 * 0.14 = 0.7,
        // so 0.7 * 255 = 178.5 becomes 178. A negative pitch gives the same alpha through the
        // absolute value, and 0 ms left draws nothing.
        impulses.damagePitch = c.pitch;
        impulses.flashEnd = 10000 + c.left;
        const std::vector<Quad2D> q = flash(800, 600);
        if (c.alpha == 0) {
            EXPECT_TRUE(q.empty());
            continue;
        }
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].color, (Rgba{51, 0, 0, c.alpha}));
        EXPECT_EQ(q[0].texture, 0);
        // The quad reaches 10 pixels past each edge of the 800 x 600 frame.
        EXPECT_FLOAT_EQ(q[0].left, -10.0f);
        EXPECT_FLOAT_EQ(q[0].top, -10.0f);
        EXPECT_FLOAT_EQ(q[0].right, 810.0f);
        EXPECT_FLOAT_EQ(q[0].bottom, 610.0f);
    }
}

// With damageTrace on, drawing the flash writes the view time and the flash strength (0.7, traced
// above) to the log ring.
TEST_F(Damage, TheFlashIsTracedWhenAsked) {
    rig.ctx.switches.damageTrace = true;
    impulses.damagePitch = 10;
    impulses.flashEnd = 10500;
    ASSERT_EQ(flash().size(), 1u);
    EXPECT_NE(tlm::log::ringContents().find("damagetrace t=10000 flash=0.700\n"), std::string::npos);
}

// The slot starts age ms before the view time and has 1000 as its length. It stays at 255 through
// 500 ms, then falls linearly: 750 gives 255 * 250 / 500 = 127.5, shown as 127, and 999 gives
// 0.51, shown as 0. An age of 0 or 1000 draws nothing.
TEST_F(Damage, ArrowsFadeOverTheSecondHalfOfTheirTime) {
    struct Case {
        int64_t age;
        int alpha;  // -1: none
    };
    for (const Case c : {Case{0, -1}, Case{1, 255}, Case{500, 255}, Case{750, 127}, Case{999, 0}, Case{1000, -1}}) {
        rig.ctx.view.damageSlots[3] = {10000 - c.age, 1000, 0.0f};
        const std::vector<Quad2D> q = draw(tlm::hud::drawDamageArrows);
        if (c.alpha < 0) {
            EXPECT_TRUE(q.empty()) << c.age;
            continue;
        }
        ASSERT_EQ(q.size(), 1u) << c.age;
        EXPECT_EQ(q[0].color, (Rgba{255, 255, 255, static_cast<uint8_t>(c.alpha)})) << c.age;
        EXPECT_EQ(q[0].texture, kArrow);
        EXPECT_TRUE(q[0].hasCorners);
    }
}

TEST_F(Damage, ArrowsPointTowardTheDamage) {
    struct Case {
        float slotYaw;
        std::array<float, 4> xs;
        std::array<float, 4> ys;
    };
    // 1280 x 960: the centre is (640, 480); the offsets are pixels whatever the size.
    for (const Case c : {Case{30, {704, 576, 576, 704}, {672, 672, 608, 608}},      // same yaw: below
                         Case{210, {576, 704, 704, 576}, {288, 288, 352, 352}},     // behind: above
                         Case{-60, {448, 448, 512, 512}, {544, 416, 416, 544}}}) {  // 90 degrees: left
        // With the camera at yaw 30, a slot yaw of 30 puts the arrow below, 210 puts it above, and
        // -60 puts it to the left. Its centre lies 160 pixels from (640, 480), at (640, 640),
        // (640, 320) and (480, 480). It spans 128 pixels across the direction and 64 along it,
        // with the corner order turning with it.
        camera.yaw = 30.0f;
        rig.ctx.view.damageSlots[0] = {9900, 1000, c.slotYaw};
        const std::vector<Quad2D> q = draw(tlm::hud::drawDamageArrows, 1280, 960);
        ASSERT_EQ(q.size(), 1u);
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(q[0].cornerX[k], c.xs[k], 1e-3) << c.slotYaw << " " << k;
            EXPECT_NEAR(q[0].cornerY[k], c.ys[k], 1e-3) << c.slotYaw << " " << k;
        }
    }
}

// A scope overlay at full ADS hides the arrows. At ADS fraction 0 the one slot's arrow shows
// again.
TEST_F(Damage, NoArrowsWhileScoped) {
    addWeapon("rifle", {{"adsOverlayShader", "scope"}, {"adsZoomInFrac", "0.5"}});
    hold("rifle");
    weapon.adsButton = true;
    weapon.adsFraction = 1.0f;
    rig.ctx.view.damageSlots[0] = {9900, 1000, 0.0f};
    EXPECT_TRUE(draw(tlm::hud::drawDamageArrows).empty());
    weapon.adsFraction = 0.0f;
    EXPECT_EQ(draw(tlm::hud::drawDamageArrows).size(), 1u);
}

TEST_F(Damage, GrenadesAtRestNearbyPointFromTheCentre) {
    struct Case {
        tlm::game::Vec3 at;
        tlm::game::Vec3 velocity;
        float yaw;
        float px;  // NaN: nothing drawn
        float py;
    };
    const float none = std::nanf("");
    // The eye is at z 60. The icon's centre lies 50 pixels from (320, 240) toward the grenade
    // relative to the view yaw: ahead is up, left is left and behind is down. The NaN cases expect
    // nothing drawn.
    const std::vector<Case> cases = {
        {{0, 0, 0}, {0, 0, 0}, 0, 320, 190},        // at the feet: ahead
        {{0, 0, 0}, {0, 0, 0}, 90, 370, 240},       // a = -90 read as 270: to the right
        {{100, 0, 0}, {0, 0, 0}, 0, 320, 190},      // ahead
        {{0, 100, 0}, {0, 0, 0}, 0, 270, 240},      // to the left
        {{-100, 0, 0}, {0, 0, 0}, 0, 320, 290},     // behind: below
        {{0, 0, 0}, {1, 0.5f, 0}, 0, none, none},   // still moving
        {{300, 0, 0}, {0, 0, 0}, 0, none, none},    // out of reach
        {{0, 0, -110}, {0, 0, 0}, 0, none, none},   // too far below
        {{0, 0, 170}, {0, 0, 0}, 0, none, none},    // too far above
    };
    for (const Case& c : cases) {
        // The list is cleared so that each case sees only its own grenade.
        world->combat.grenadeList.clear();
        grenade(c.at, c.velocity);
        camera.yaw = c.yaw;
        const std::vector<Quad2D> q = draw(tlm::hud::drawGrenadeIndicator);
        if (std::isnan(c.px)) {
            EXPECT_TRUE(q.empty()) << c.at[0] << " " << c.at[1] << " " << c.at[2];
            continue;
        }
        ASSERT_EQ(q.size(), 2u);
        EXPECT_EQ(q[0].texture, kPointer);
        EXPECT_EQ(q[1].texture, kGrenade);
        EXPECT_EQ(q[1].color, (Rgba{255, 255, 255, 255}));  // the pulse is at its top at 10 s
        EXPECT_NEAR((q[1].cornerX[0] + q[1].cornerX[2]) / 2, c.px, 1e-3) << c.at[0] << " " << c.at[1];
        EXPECT_NEAR((q[1].cornerY[0] + q[1].cornerY[2]) / 2, c.py, 1e-3) << c.at[0] << " " << c.at[1];
        // The icon is 25 pixels wide.
        EXPECT_NEAR(q[1].cornerX[1] - q[1].cornerX[0], 25.0f, 1e-3);
    }
}

// Each change carries over to the following checks.
TEST_F(Damage, GrenadeIndicatorConditions) {
    grenade({0, 0, 0}, {0, 0, 0});
    ASSERT_EQ(draw(tlm::hud::drawGrenadeIndicator).size(), 2u);
    world->player->object->set("health", tlm::script::Value(0));
    EXPECT_TRUE(draw(tlm::hud::drawGrenadeIndicator).empty());
    // A health that is not a number does not hide the indicator, unlike a health of 0.
    world->player->object->set("health", tlm::script::Value("x"));
    EXPECT_EQ(draw(tlm::hud::drawGrenadeIndicator).size(), 2u);
    addWeapon("rifle", {{"adsOverlayShader", "scope"}, {"adsZoomInFrac", "0.5"}});
    hold("rifle");
    weapon.adsButton = true;
    weapon.adsFraction = 1.0f;
    EXPECT_TRUE(draw(tlm::hud::drawGrenadeIndicator).empty());
    // In full scope the indicator is hidden unless this setting is 1.
    rig.settings["cg_hudGrenadeIconInScope"] = "1";
    EXPECT_EQ(draw(tlm::hud::drawGrenadeIndicator).size(), 2u);
    // The pulse swings down to 0.3.
    world->levelTime = 10000 + 441;  // sin(0.441 * 1.7 * 2 pi) = -0.9999
    const std::vector<Quad2D> q = draw(tlm::hud::drawGrenadeIndicator);
    ASSERT_EQ(q.size(), 2u);
    // q[0] is the pointer. 0.3 * 255 = 76.5, which is shown as 76.
    EXPECT_EQ(q[0].color[3], 76);
}

// Both markers are 500 ms older than the view time, which gives alpha 0.5. Settings "1" and "-1"
// draw white, "2" draws a kill in red, and "0" and "" draw nothing.
TEST_F(Damage, HitMarkerColoursKillsByTheSetting) {
    world->combat.hitMarkerTime = 9500;
    world->combat.killMarkerTime = 9500;
    struct Case {
        const char* setting;
        int red;  // -1: nothing
    };
    for (const Case c : {Case{"1", 0}, Case{"2", 1}, Case{"0", -1}, Case{"-1", 0}, Case{"", -1}}) {
        rig.settings["tlm_hitMarker"] = c.setting;
        const std::vector<Quad2D> q = hitMarker();
        if (c.red < 0) {
            EXPECT_TRUE(q.empty()) << c.setting;
            continue;
        }
        ASSERT_EQ(q.size(), 1u) << c.setting;
        const uint8_t gb = c.red ? 0 : 255;
        EXPECT_EQ(q[0].color, (Rgba{255, gb, gb, 128})) << c.setting;  // 0.5 * 255 rounded
        EXPECT_EQ(q[0].texture, kHit);
        // A 24-pixel square centred on (320, 240).
        EXPECT_FLOAT_EQ(q[0].left, 308.0f);
        EXPECT_FLOAT_EQ(q[0].top, 228.0f);
        EXPECT_FLOAT_EQ(q[0].right, 332.0f);
        EXPECT_FLOAT_EQ(q[0].bottom, 252.0f);
    }
    rig.settings["tlm_hitMarker"] = "2";
    // The hit at 9800 is newer than the kill at 9500, so it is white even with setting "2". At 200
    // ms old it has alpha 0.8 * 255 = 204.
    world->combat.hitMarkerTime = 9800;  // a later hit that did not kill
    std::vector<Quad2D> q = hitMarker();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].color, (Rgba{255, 255, 255, 204}));
    // A hit 1000 ms old, one dated after the view time, and -1 all draw nothing.
    for (const int64_t hit : {int64_t{9000}, int64_t{10001}, int64_t{-1}}) {
        world->combat.hitMarkerTime = hit;
        EXPECT_TRUE(hitMarker().empty()) << hit;
    }
    world->combat.hitMarkerTime = 9800;
    rig.settings["cl_paused"] = "1";
    EXPECT_TRUE(hitMarker().empty());
}

}  // namespace hud_damage_test
