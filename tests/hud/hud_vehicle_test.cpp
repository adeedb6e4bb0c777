// The HUD of a player in a vehicle: the turret weapon's reticle and the tank status, both read
// from the World's vehicle the player rides.

#include "game/vehicles/vehicle_riders.hpp"
#include "game/vehicles/vehicle_script_test.hpp"
#include "hud/hud_crosshair.hpp"
#include "hud/hud_health.hpp"
#include "hud/hud_rig.hpp"
#include "ui/menu_records.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace hud_vehicle_test {

using tlm::render::Quad2D;

// Checks what a player sees while riding a vehicle: the turret weapon's reticle, and the tank
// status items, which turn with the ridden tank. SetUp loads a tank and a truck, gives the tank a
// weapon with a 48-unit reticle, parses a menu whose two ownerdraw items use the hull and turret
// backgrounds, and maps each material to one of these texture numbers. Each draw builds a 640×480
// frame, so units are pixels and the quads can be compared directly. A test must call use before
// the vehicle pieces appear.
constexpr int32_t kReticle = 61;
constexpr int32_t kHull = 62;
constexpr int32_t kTurret = 63;

// Menu "tankstatus" holds ownerdraws 90 and 91, which draw the hull and turret textures.
const char* const kTankMenu = R"(
menuDef {
name tankstatus
rect 0 -200 0 0
itemDef {
rect 10 10 64 64
ownerdraw 90
background hull
forecolor 1 1 1 1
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

class VehicleHud : public tlm::test::VehicleScriptTest {
protected:
    void SetUp() override {
        // The base SetUp comes first because it provides folder, world and the level helpers used
        // below.
        VehicleScriptTest::SetUp();
        folder.add("weapons/sp/tank_mg",
                   tlm::test::weaponFile({{"reticleCenter", "tank_reticle"}, {"reticleCenterSize", "48"}}));
        loadLevel({tlm::test::vehicleEntity("tank", "xmodel/tank", "gunner", "-300 -300 0"),
                   tlm::test::vehicleEntity("truck", "xmodel/truck", "truck", "300 -300 0")});
        state("tank");
        state("truck");
        world->player->object->set("health", 100);
        // The menu is parsed after the level loads, and the library is handed to the context so
        // the health pass can find "tankstatus".
        library.parseSource(kTankMenu, "hud.menu");
        rig.ctx.world = world.get();
        rig.ctx.player.hudLibrary = &library;
        rig.textures = {{"tank_reticle", kReticle}, {"hull", kHull}, {"turret", kTurret}};
    }

    // Puts the World's player into the named vehicle.
    void use(const std::string& vehicle) { tlm::game::useVehicle(*world, named(vehicle), *world->player); }

    std::vector<Quad2D> reticle() {
        // A 640×480 frame gives s = 1 and xoff = 0.
        tlm::hud::HudFrame frame = tlm::hud::makeHudFrame(rig.ctx, 640, 480);
        tlm::hud::drawVehicleReticle(rig.ctx, frame);
        return frame.out;
    }

    tlm::test::HudRig rig;
    tlm::ui::MenuLibrary library{folder.vfs()};
};

TEST_F(VehicleHud, TheTurretWeaponShowsItsReticleWhileRiding) {
    // Before the player mounts, nothing is drawn.
    EXPECT_TRUE(reticle().empty());
    use("tank");
    std::vector<Quad2D> q = reticle();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].texture, kReticle);
    // The 48-unit reticle is centred on (320, 240): 320 - 24 = 296 and 240 + 24 = 264.
    EXPECT_FLOAT_EQ(q[0].left, 296.0f);
    EXPECT_FLOAT_EQ(q[0].top, 216.0f);
    EXPECT_FLOAT_EQ(q[0].right, 344.0f);
    EXPECT_FLOAT_EQ(q[0].bottom, 264.0f);
    // The paused display hides a turret's reticle, not a vehicle's.
    rig.settings["cl_paused"] = "1";
    EXPECT_EQ(reticle().size(), 1u);
    // Bit 19 switches the vehicle's HUD off.
    world->localInput.playerMoveFlags |= 0x80000;
    EXPECT_TRUE(reticle().empty());
}

TEST_F(VehicleHud, TheTankStatusReadsTheRiddenTank) {
    const auto status = [this] {
        tlm::hud::HudFrame frame = tlm::hud::makeHudFrame(rig.ctx, 640, 480);
        tlm::render::Camera camera;
        tlm::hud::drawHealthAndStance(rig.ctx, frame, camera);
        return frame.out;
    };
    // Before mounting, no hull quad is drawn.
    EXPECT_TRUE(tlm::test::quadsWithTexture(status(), kHull).empty());
    named("tank").object->set("angles", tlm::game::Vec3{0, 10, 0});
    use("tank");
    const std::vector<Quad2D> out = status();
    const std::vector<Quad2D> hull = tlm::test::quadsWithTexture(out, kHull);
    ASSERT_EQ(hull.size(), 1u);
    // The hull quad turns by the tank's yaw of 10, with the sign reversed.
    EXPECT_FLOAT_EQ(hull[0].angle, -10.0f);
    EXPECT_EQ(tlm::test::quadsWithTexture(out, kTurret).size(), 1u);
}

}  // namespace hud_vehicle_test
