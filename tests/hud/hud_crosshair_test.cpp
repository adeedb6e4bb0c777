// The crosshair: centre and side reticles with the hip spread, the ADS slide, the target
// colours, and the turret reticle.

#include "hud/hud_crosshair.hpp"

#include "game/turrets/player_turret.hpp"
#include "game/turrets/turret_level.hpp"
#include "game/weapons/weapons_state.hpp"
#include "hud/hud_pieces.hpp"
#include "hud/hud_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace hud_crosshair_test {

using tlm::hud::Rgba;
using tlm::render::Quad2D;

// Texture ids that SetUp maps to the two reticle material names, so a quad's texture shows whether
// it is the centre reticle or a side reticle.
constexpr int32_t kCentre = 21;
constexpr int32_t kSide = 22;

// Fixture that holds an "mp40" with a 20-unit centre reticle, 8-unit side reticles and a 3-degree
// hip spread, and gives the camera a 60-degree vertical field of view on the 640 x 480 frame that
// draw() uses.
class Crosshair : public tlm::test::HudPieces {
protected:
    void SetUp() override {
        HudPieces::SetUp();
        // Both spread bounds are 3, so the side offsets checked below come from a 3-degree spread.
        // The ADS keys drive the shrink-and-slide tests.
        addWeapon("mp40", {{"reticleCenter", "ret_c"},
                           {"reticleCenterSize", "20"},
                           {"reticleSide", "ret_s"},
                           {"reticleSideSize", "8"},
                           {"hipSpreadStandMin", "3"},
                           {"hipSpreadMax", "3"},
                           {"adsCrosshairInFrac", "0.5"},
                           {"adsCrosshairOutFrac", "0"},
                           {"adsAimPitch", "2"}});
        hold("mp40");
        // camera.fov then receives the horizontal angle: the tangent of half of it is tan 30
        // divided by 0.75, which is 480 / 640.
        rig.textures = {{"ret_c", kCentre}, {"ret_s", kSide}};
        // A vertical field of view of 60 degrees.
        camera.fov = 2.0f * std::atan(std::tan(30.0f * tlm::game::kDegToRad) / 0.75f) * tlm::game::kRadToDeg;
    }

    // Draws the crosshair into a fresh 640 x 480 frame and returns its quads in draw order, which
    // in these tests is the centre reticle first and then the side reticles.
    std::vector<Quad2D> draw() {
        tlm::hud::HudFrame frame = frameOf(640, 480);
        tlm::hud::drawCrosshair(rig.ctx, frame, camera);
        return frame.out;
    }
};

// The centre point is (320, 240), so the 20-unit centre spans 310 to 330. A half-height of 240
// pixels spans tan 30, so a 3-degree spread lands 240 tan 3 / tan 30 pixels from the centre.
TEST_F(Crosshair, SideReticlesSitAtTheHipSpread) {
    const std::vector<Quad2D> q = draw();
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q[0].texture, kCentre);
    EXPECT_FLOAT_EQ(q[0].left, 310.0f);
    EXPECT_FLOAT_EQ(q[0].top, 230.0f);
    EXPECT_FLOAT_EQ(q[0].right, 330.0f);
    // 240 tan 3 / tan 30 = 21.79 units out; e = 8 / 8.
    const float o = 240.0f * std::tan(3.0f * tlm::game::kDegToRad) / std::tan(30.0f * tlm::game::kDegToRad);
    EXPECT_NEAR(o, 21.79f, 0.01f);
    // Index i equals the side's uvTurns: 0 is above, 1 right, 2 below and 3 left of the centre.
    // The reticles above and to the left sit one pixel farther out than the offset. The cross-axis
    // positions also differ by one pixel: 316 against 315, and 236 against 235.
    const float top[] = {240 - 8 - o - 1, 236, 240 + o, 236 - 1};
    const float left[] = {316, 320 + o, 315, 320 - 8 - o - 1};
    for (uint32_t i = 0; i < 4; ++i) {
        const Quad2D& side = q[1 + i];
        EXPECT_EQ(side.texture, kSide);
        EXPECT_EQ(side.uvTurns, i);
        EXPECT_NEAR(side.left, left[i], 1e-3) << i;
        EXPECT_NEAR(side.top, top[i], 1e-3) << i;
        EXPECT_NEAR(side.right - side.left, 8.0f, 1e-4);
        EXPECT_NEAR(side.bottom - side.top, 8.0f, 1e-4);
    }
}

// The alpha is 255 minus aimSpread with the fraction dropped, so 127.5 gives 127. Every quad, the
// centre and each side, carries that alpha.
TEST_F(Crosshair, TheSpreadFadesIt) {
    struct Case {
        float spread;
        uint8_t alpha;
    };
    for (const Case c : {Case{0, 255}, Case{127.5f, 127}, Case{255, 0}}) {
        rig.ctx.view.aimSpread = c.spread;
        const std::vector<Quad2D> q = draw();
        ASSERT_FALSE(q.empty());
        for (const Quad2D& quad : q) EXPECT_EQ(quad.color[3], c.alpha) << c.spread;
    }
}

// Each change stays in place for the steps after it, so every step tests one more hiding condition
// on top of the state left before it.
TEST_F(Crosshair, SettingsAndStatesHideIt) {
    rig.settings["cg_drawCrosshair"] = "1";
    // With the mixed-case key at 1 and the lower-case key at 0, nothing is drawn, so here the
    // lower-case key decides.
    rig.settings["cg_drawcrosshair"] = "0";
    EXPECT_TRUE(draw().empty());
    rig.settings["cg_drawcrosshair"] = "1";
    EXPECT_EQ(draw().size(), 5u);
    using S = tlm::game::PlayerWeapon::State;
    // Each of these weapon states hides the crosshair. Going back to Fire shows all five quads
    // again.
    for (const S s : {S::Raise, S::Drop, S::Reload, S::Melee, S::MeleeRecovery}) {
        weapon.state = s;
        EXPECT_TRUE(draw().empty()) << static_cast<int>(s);
    }
    weapon.state = S::Fire;
    EXPECT_EQ(draw().size(), 5u);
    world->localInput.playerMoveFlags = 0x20000;  // in a vehicle
    EXPECT_TRUE(draw().empty());
    // The flag is cleared so that the pause checks below see only the pause.
    world->localInput.playerMoveFlags = 0;
    rig.settings["cl_paused"] = "1";
    EXPECT_TRUE(draw().empty());
    // cl_paused is still 1, yet setting cg_drawpaused to 0 is enough to bring the five quads back.
    rig.settings["cg_drawpaused"] = "0";
    EXPECT_EQ(draw().size(), 5u);
    weapon.weaponName.clear();
    EXPECT_TRUE(draw().empty());
}

// With the button up the out fraction applies. Because it is 0, at 0.9 the centre keeps its full
// 20 units and its top of 230, and only at exactly 1.0 is nothing drawn.
TEST_F(Crosshair, AZeroOutFractionKeepsTheFullCrosshairUntilFullyIn) {
    weapon.adsButton = false;  // moving out: "adsCrosshairOutFrac" is 0
    weapon.adsFraction = 0.9f;
    std::vector<Quad2D> q = draw();
    ASSERT_EQ(q.size(), 5u);
    EXPECT_FLOAT_EQ(q[0].top, 230.0f);
    EXPECT_FLOAT_EQ(q[0].right - q[0].left, 20.0f);
    weapon.adsFraction = 1.0f;
    EXPECT_TRUE(draw().empty());
}

TEST_F(Crosshair, MovingInShrinksAndSlidesTowardTheAimPitch) {
    weapon.adsButton = true;
    weapon.adsFraction = 0.75f;  // h = 0.25, q = 0.5: c = 240 + 0.5 * 8 * 2, k = 0.75
    const std::vector<Quad2D> q = draw();
    ASSERT_EQ(q.size(), 5u);
    // 15 = 20 * 0.75, the k above.
    EXPECT_FLOAT_EQ(q[0].right - q[0].left, 15.0f);
    // The centre now sits at c = 248, so its top is 248 minus half of its 15-unit width.
    EXPECT_FLOAT_EQ(q[0].top, 248.0f - 7.5f);
    // q[2] is the reticle to the right, so left minus right gives minus its width.
    EXPECT_FLOAT_EQ(q[2].left - q[2].right, -6.0f);  // side size 8 * 0.75
}

// The offhand frag's definition decides the reticle here. With 2.35 s of fuse left, its 20-unit
// centre is drawn 23.5 wide.
TEST_F(Crosshair, ACookedGrenadeGrowsTheCentre) {
    addWeapon("frag", {{"weaponType", "grenade"}, {"cookOffHold", "1"}, {"reticleCenter", "ret_c"},
                       {"reticleCenterSize", "20"}});
    weapon.offhandActive = true;
    weapon.offhandDef = tlm::game::weapon(*world, "frag");
    weapon.fuseLeft = 2.35f;
    const std::vector<Quad2D> q = draw();
    ASSERT_EQ(q.size(), 1u);  // the grenade has no side reticle
    EXPECT_FLOAT_EQ(q[0].right - q[0].left, 23.5f);
}

// The weaponDef also carries side-reticle keys, yet with no definition stored under "ghost" only
// the centre reticle is drawn.
TEST_F(Crosshair, AWeaponWithoutACachedDefinitionDrawsTheCentreOnly) {
    weapon.weaponName = "ghost";
    weapon.weaponDef = std::make_shared<const tlm::game::WeaponDef>(
        tlm::game::WeaponDef{{"reticlecenter", "ret_c"}, {"reticlecentersize", "20"}, {"reticleside", "ret_s"},
                             {"reticlesidesize", "8"}});
    const std::vector<Quad2D> q = draw();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].texture, kCentre);
}

TEST_F(Crosshair, TheTargetColoursIt) {
    struct Case {
        uint32_t flags;
        Rgba color;
    };
    // With neither flag the colour is white. Friendly gives (63, 255, 63) and enemy gives (255,
    // 63, 63). With both flags set, the friendly colour wins. Both the centre q[0] and the last
    // side q[4] are checked.
    for (const Case c : {Case{0, {255, 255, 255, 255}}, Case{tlm::game::kCrosshairFriendly, {63, 255, 63, 255}},
                         Case{tlm::game::kCrosshairEnemy, {255, 63, 63, 255}},
                         Case{tlm::game::kCrosshairFriendly | tlm::game::kCrosshairEnemy, {63, 255, 63, 255}}}) {
        world->weapons.crosshairFlags = c.flags;
        const std::vector<Quad2D> q = draw();
        ASSERT_FALSE(q.empty());
        EXPECT_EQ(q[0].color, c.color) << c.flags;
        EXPECT_EQ(q[4].color, c.color) << c.flags;
    }
}

TEST_F(Crosshair, WildNumbersStayDefined) {
    // "1e40" is beyond float range. Each bad value fills every numeric key at once, with a 1e30
    // fuse and a NaN spread on top, and five quads still come out.
    for (const char* bad : {"nan", "-inf", "1e40"}) {
        addWeapon("bad", {{"reticleCenter", "ret_c"}, {"reticleCenterSize", bad}, {"reticleSide", "ret_s"},
                          {"reticleSideSize", bad}, {"hipSpreadStandMin", bad}, {"hipSpreadMax", bad},
                          {"adsCrosshairInFrac", bad}, {"adsAimPitch", bad}});
        // The definitions are emptied before hold, so each pass starts with no definition left
        // over from the pass before it.
        world->weapons.definitions.clear();
        hold("bad");
        weapon.adsButton = true;
        weapon.adsFraction = 0.5f;
        weapon.fuseLeft = 1e30f;
        rig.ctx.view.aimSpread = std::nanf("");
        const std::vector<Quad2D> q = draw();
        EXPECT_EQ(q.size(), 5u) << bad;
        for (const Quad2D& quad : q) EXPECT_EQ(quad.color[3], 0) << bad;  // a NaN spread gives alpha 0
    }
}

// Fixture for the turret reticle. It loads a level holding one turret "gun" whose reticle is
// "mg_ret" at 32 units, drawn with texture 31, through a HudRig of its own that points at the
// loaded world.
class TurretReticle : public tlm::test::TurretLevelTest {
protected:
    void start() {
        loadLevel({turretEntity("gun")}, {{"reticleCenter", "mg_ret"}, {"reticleCenterSize", "32"}}, "-60 0 0");
        rig.ctx.world = world.get();
        rig.textures["mg_ret"] = 31;
    }

    std::vector<Quad2D> draw() {
        // This frame comes from makeHudFrame on rig.ctx, and drawVehicleReticle takes no camera.
        tlm::hud::HudFrame frame = tlm::hud::makeHudFrame(rig.ctx, 640, 480);
        tlm::hud::drawVehicleReticle(rig.ctx, frame);
        return frame.out;
    }

    tlm::test::HudRig rig;
};

// Nothing is drawn until the player uses the turret. After that, the 32-unit reticle is centred:
// 320 plus or minus 16 across, a top of 240 - 16, and white. Pausing hides it unless cg_drawpaused
// is 0, as for the crosshair.
TEST_F(TurretReticle, ShownOnTheTurretUnlessPaused) {
    start();
    EXPECT_TRUE(draw().empty());
    tlm::game::playerUseTurret(*world, named("gun"));
    std::vector<Quad2D> q = draw();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].texture, 31);
    EXPECT_FLOAT_EQ(q[0].left, 304.0f);
    EXPECT_FLOAT_EQ(q[0].top, 224.0f);
    EXPECT_FLOAT_EQ(q[0].right, 336.0f);
    EXPECT_EQ(q[0].color, (Rgba{255, 255, 255, 255}));
    rig.settings["cl_paused"] = "1";
    EXPECT_TRUE(draw().empty());
    rig.settings["cg_drawpaused"] = "0";
    EXPECT_EQ(draw().size(), 1u);
}

TEST_F(TurretReticle, NeedsAMaterialAndASize) {
    // The material is present but its size is 0, and that alone leaves nothing drawn.
    loadLevel({turretEntity("gun")}, {{"reticleCenter", "mg_ret"}, {"reticleCenterSize", "0"}}, "-60 0 0");
    rig.ctx.world = world.get();
    tlm::game::playerUseTurret(*world, named("gun"));
    EXPECT_TRUE(draw().empty());
}

}  // namespace hud_crosshair_test
