// The scope overlay and the current weapon value rule.

#include "hud/hud_scope.hpp"

#include "game/mp/mp_fixture.hpp"
#include "game/turrets/turret_state.hpp"
#include "hud/hud_pieces.hpp"
#include "render/killcam_camera.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace hud_scope_test {

using tlm::render::Quad2D;
using UV = std::array<float, 2>;

// Builds on HudPieces. scoped() writes and holds a rifle whose overlay maps to texture 7, and
// draw() runs only the scope step and returns the quads it queued in frame.scope.
class Scope : public tlm::test::HudPieces {
protected:
    // A scoped rifle whose quarter image is w x h, held fully aimed in.
    void scoped(const std::string& w, const std::string& h) {
        addWeapon("rifle", {{"adsOverlayShader", "scope_overlay"},
                            {"adsOverlayWidth", w},
                            {"adsOverlayHeight", h},
                            {"adsZoomInFrac", "0.5"},
                            {"adsZoomOutFrac", "0.5"}});
        // scoped() is called more than once in some tests with different sizes, and clearing the
        // definitions lets hold() take up the new file.
        world->weapons.definitions.clear();  // read the file again
        hold("rifle");
        weapon.adsFraction = 1.0f;
        weapon.adsButton = true;
        rig.textures["scope_overlay"] = 7;
    }

    std::vector<Quad2D> draw(float width, float height) {
        tlm::hud::HudFrame frame = frameOf(width, height);
        tlm::hud::drawScopeOverlay(rig.ctx, frame);
        // The overlay never writes to out; closing the frame places it later.
        EXPECT_TRUE(frame.out.empty());
        return frame.scope;
    }
};

void expectRect(const Quad2D& q, float l, float t, float r, float b, UV uv0, UV uv1) {
    EXPECT_FLOAT_EQ(q.left, l);
    EXPECT_FLOAT_EQ(q.top, t);
    EXPECT_FLOAT_EQ(q.right, r);
    EXPECT_FLOAT_EQ(q.bottom, b);
    EXPECT_EQ(q.uvTopLeft, uv0);
    EXPECT_EQ(q.uvBottomRight, uv1);
}

TEST_F(Scope, FourMirroredQuartersFillFourToThree) {
    scoped("320", "240");
    const std::vector<Quad2D> q = draw(320, 240);
    ASSERT_EQ(q.size(), 4u);
    // On a 4:3 target each quarter covers a quarter of the screen. The UVs flip u on the right and
    // v on the bottom, so one corner image mirrors into a full overlay.
    expectRect(q[0], 0, 0, 160, 120, {0, 0}, {1, 1});
    expectRect(q[1], 160, 0, 320, 120, {1, 0}, {0, 1});
    expectRect(q[2], 0, 120, 160, 240, {0, 1}, {1, 0});
    expectRect(q[3], 160, 120, 320, 240, {1, 1}, {0, 0});
    for (const Quad2D& quad : q) {
        EXPECT_EQ(quad.texture, 7);
        EXPECT_EQ(quad.color, (tlm::hud::Rgba{255, 255, 255, 255}));
        EXPECT_EQ(quad.uvTurns, 0u);
        EXPECT_FALSE(quad.hasCorners);
    }
}

TEST_F(Scope, AWiderImageIsOneCentredQuad) {
    scoped("321", "240");
    // The whole image, not mirrored, 321 x 240 units in the middle, with four borders.
    const std::vector<Quad2D> big = draw(640, 480);
    ASSERT_EQ(big.size(), 5u);
    // At 640 × 480 s = 1. A width of 321 centred on 320 spans 159.5 to 480.5, and a height of 240
    // centred on 240 spans 120 to 360. big[4] is the bottom border, running from 360 to the edge.
    expectRect(big[0], 159.5f, 120, 480.5f, 360, {0, 0}, {1, 1});
    expectRect(big[4], 159.5f, 360, 480.5f, 480, {0, 0}, {1, 0});
}

TEST_F(Scope, WideScreensGetEdgeBorders) {
    scoped("320", "240");
    const std::vector<Quad2D> q = draw(1920, 1080);  // s = 2.25, xoff = 240
    ASSERT_EQ(q.size(), 6u);
    // The 4:3 area is 640 × 2.25 = 1440 wide, which leaves 240 on each side for the borders.
    expectRect(q[4], 0, 0, 240, 1080, {0, 0}, {0, 1});
    expectRect(q[5], 1680, 0, 1920, 1080, {0, 0}, {0, 1});

    // A smaller image also gets the top and bottom strips between the side borders.
    scoped("100", "100");
    const std::vector<Quad2D> small = draw(640, 480);
    ASSERT_EQ(small.size(), 8u);
    // Four 100-unit quarters make a 200 × 200 square centred at 320, 240, spanning 220 to 420
    // across and 140 to 340 down. The side borders take the full height, and the strips fill above
    // and below between them.
    expectRect(small[4], 0, 0, 220, 480, {0, 0}, {0, 1});
    expectRect(small[5], 420, 0, 640, 480, {0, 0}, {0, 1});
    expectRect(small[6], 220, 0, 420, 140, {0, 0}, {1, 0});
    expectRect(small[7], 220, 340, 420, 480, {0, 0}, {1, 0});
}

TEST_F(Scope, NothingOnATurretOrWithoutAShader) {
    scoped("320", "240");
    // Being on a prone turret suppresses the overlay.
    world->turrets.player.turretFlags = tlm::game::kPlayerTurretProne;
    EXPECT_TRUE(draw(640, 480).empty());
    world->turrets.player.turretFlags = 0;
    EXPECT_EQ(draw(640, 480).size(), 4u);
    // With no aim-in, (0 + 0.5 - 1) / 0.5 is below zero and nothing is drawn.
    weapon.adsFraction = 0.0f;
    EXPECT_TRUE(draw(640, 480).empty());
}

TEST_F(Scope, AMissingMaterialDrawsTheWhiteTexture) {
    scoped("320", "240");
    rig.textures.clear();
    const std::vector<Quad2D> q = draw(640, 480);
    ASSERT_EQ(q.size(), 4u);
    // A material missing from the lookup still draws, on texture 0.
    EXPECT_EQ(q[0].texture, 0);
}

TEST_F(Scope, AlphaIsTruncated) {
    scoped("320", "240");
    // ADS 0.9995 with a zoom fraction of 0.5: (0.9995 + 0.5 - 1) / 0.5 = 0.999.
    weapon.adsFraction = 0.9995f;
    const std::vector<Quad2D> q = draw(640, 480);
    ASSERT_FALSE(q.empty());
    // 0.999 × 255 = 254.745, truncated to 254.
    EXPECT_EQ(q[0].color[3], 254);
}

TEST_F(Scope, OverflowingNumbersDrawWithoutFault) {
    // With NaN, negative infinity and a value past float range as sizes, the overlay is still
    // produced at full alpha.
    for (const char* bad : {"nan", "-inf", "1e40"}) {
        scoped(bad, bad);
        const std::vector<Quad2D> q = draw(640, 480);
        EXPECT_FALSE(q.empty()) << bad;
        for (const Quad2D& quad : q) EXPECT_EQ(quad.color[3], 255) << bad;
    }
}

// The value rule's sources: own weapon, offhand item, binoculars; keys in camelCase.
TEST_F(Scope, TheLocalValueFollowsTheActiveDefinition) {
    addWeapon("rifle", {{"reticleCenter", "own"}});
    addWeapon("frag", {{"reticleCenter", "offhand"}});
    addWeapon("binoculars", {{"reticleCenter", "binoculars"}});
    hold("rifle");
    weapon.offhandDef = tlm::game::weapon(*world, "frag");
    weapon.binocularDef = tlm::game::weapon(*world, "binoculars");
    struct Case {
        bool offhand;
        bool binoculars;
        const char* value;
    };
    // The own weapon answers by default. An active offhand item overrides it, and active
    // binoculars override both. localWeaponValue finds the same value under an upper-case key.
    for (const Case c : {Case{false, false, "own"}, Case{true, false, "offhand"}, Case{true, true, "binoculars"},
                         Case{false, true, "binoculars"}}) {
        weapon.offhandActive = c.offhand;
        weapon.binocularsActive = c.binoculars;
        EXPECT_EQ(tlm::hud::currentWeaponValue(rig.ctx, "reticleCenter"), c.value);
        EXPECT_EQ(tlm::hud::localWeaponValue(rig.ctx, "RETICLECENTER"), c.value);
    }
    rig.ctx.player.weapon = nullptr;
    // Without a held weapon the value is empty.
    EXPECT_EQ(tlm::hud::currentWeaponValue(rig.ctx, "reticleCenter"), "");
}

class KillcamScope : public tlm::test::MpFixture {};

TEST_F(KillcamScope, TheKillcamViewWeaponWinsWhileActive) {
    startMp(1);
    folder.add("weapons/mp/kar98k_mp", tlm::test::weaponFile({{"adsOverlayShader", "kar_scope"}}));
    folder.add("weapons/mp/kar98k_view", tlm::test::weaponFile({{"adsOverlayShader", "kar_view_scope"}}));
    folder.add("weapons/mp/mine", tlm::test::weaponFile({{"adsOverlayShader", "mine"}}));
    tlm::test::HudRig rig;
    tlm::game::PlayerWeapon weapon;
    weapon.weaponName = "mine";
    weapon.weaponDef = tlm::game::weapon(*world, "mine");
    tlm::render::KillcamRig killcam;
    killcam.view.weapon = "kar98k_mp";
    rig.ctx.world = world.get();
    rig.ctx.player.weapon = &weapon;
    rig.ctx.view.killcam = &killcam;
    EXPECT_EQ(tlm::hud::currentWeaponValue(rig.ctx, "adsOverlayShader"), "mine");
    killcam.active = true;
    // While the killcam is active, its view weapon's definition answers instead of the held one.
    EXPECT_EQ(tlm::hud::currentWeaponValue(rig.ctx, "adsOverlayShader"), "kar_scope");
    killcam.view.viewState.viewWeapon = "kar98k_view";
    // Once set, the view state's viewWeapon wins over the killcam's weapon.
    EXPECT_EQ(tlm::hud::currentWeaponValue(rig.ctx, "adsOverlayShader"), "kar_view_scope");
    // The local weapon's own value stays the hold-breath hint's source.
    EXPECT_EQ(tlm::hud::localWeaponValue(rig.ctx, "adsOverlayShader"), "mine");
}

}  // namespace hud_scope_test
