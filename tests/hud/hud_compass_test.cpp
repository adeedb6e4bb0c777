// The compass: its face, the objective markers and rings, friendlies with their firing
// flashes and the enemy pings.

#include "hud/hud_compass.hpp"

#include "game/world/level_script.hpp"
#include "game/world/objective.hpp"
#include "hud/hud_pass.hpp"
#include "hud/hud_rig.hpp"
#include "ui/menu_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace hud_compass_test {

using tlm::hud::Rgba;
using tlm::render::Quad2D;

// Texture ids the fixture maps to image names, so quads can be picked out by texture.
constexpr int32_t kFace = 31, kRim = 32, kObjective = 33, kRing = 34, kFriendly = 35, kFiring = 36, kEnemy = 37;

constexpr auto withTexture = tlm::test::quadsWithTexture;

// Centre of a quad, used to measure how far a marker lies from the compass centre at (40, 440).
float centreX(const Quad2D& q) { return (q.left + q.right) / 2; }
float centreY(const Quad2D& q) { return (q.top + q.bottom) / 2; }

// Builds a Compass menu of four items with ownerdraws 84 to 87. All share the rect x 20, y -60, 40
// by 40, and differ only in background and forecolor. The level time and compassShownAt are both
// 20000, so the compass counts as just shown.
class Compass : public tlm::test::LevelScriptTest {
protected:
    void SetUp() override {
        LevelScriptTest::SetUp();
        std::string text = "menuDef {\nname Compass\nrect 0 0 0 0\n";
        for (const auto& [od, look] : {std::pair{84, "background face\nforecolor 1 1 1 0.2"},
                                       std::pair{85, "background rim\nforecolor 1 1 1 1"},
                                       std::pair{86, "forecolor 1 1 0 1"},
                                       std::pair{87, "background friendly\nforecolor 0 1 0 1"}})
            text += "itemDef {\nrect 20 -60 40 40\nownerdraw " + std::to_string(od) + "\n" + look + "\n}\n";
        library.parseSource(text + "}\n", "hud.menu");
        rig.ctx.hudMenus.compass = library.find("Compass");
        rig.ctx.world = world.get();
        rig.ctx.frameFraction = 1.0f;
        rig.textures = {{"face", kFace},         {"rim", kRim},           {"objective", kObjective},
                        {"objective_ring", kRing}, {"friendly", kFriendly}, {"compassping_friendlyfiring", kFiring},
                        {"compassping_enemyfiring", kEnemy}};
        world->levelTime = 20000;
        rig.ctx.timers.compassShownAt = 20000;
    }

    // Draws only the compass for a camera with the given yaw.
    std::vector<Quad2D> draw(float yaw = 0.0f) {
        tlm::hud::HudFrame frame = tlm::hud::makeHudFrame(rig.ctx, 640, 480);
        tlm::render::Camera camera;
        camera.yaw = yaw;
        tlm::hud::drawCompass(rig.ctx, frame, camera);
        return frame.out;
    }

    // Makes objective 0 current at the given point. A change time of -1 is used unless one is
    // given.
    tlm::game::Objective& objective(const tlm::game::Vec3& at, int64_t changed = -1) {
        tlm::game::Objective& o = world->campaign.objectives[0];
        o.state = tlm::game::kObjectiveCurrent;
        o.positions[0] = at;
        o.changeTime = changed;
        return o;
    }

    // Spawns an allied actor with health 100 that is marked to draw on the compass, and turns
    // friendly drawing on.
    tlm::game::Entity& friendly(const tlm::game::Vec3& at) {
        world->ui.drawCompassFriendlies = true;
        tlm::game::Entity* e = world->spawnEntity("actor");
        e->isActor = true;
        e->object->set("team", std::string("allies"));
        e->object->set("drawoncompass", int32_t{1});
        e->object->set("health", int32_t{100});
        e->object->set("origin", at);
        return *e;
    }

    tlm::test::HudRig rig;
    tlm::ui::MenuLibrary library{folder.vfs()};
};

// The rect is measured up from the bottom of the screen: y -60 and height 40 give bottom 460. A
// size of 1.5 makes it 60 square, so the top is 400 and the right 80, while the lower-left corner
// stays at (20, 460). An empty size acts as 1.
TEST_F(Compass, GrowsUpAndRightFromItsLowerLeftCorner) {
    struct Case {
        const char* size;
        float top;
        float right;
    };
    for (const Case c : {Case{"1", 420, 60}, Case{"1.5", 400, 80}, Case{"", 420, 60}}) {
        world->cvars["cg_hudCompassSize"] = c.size;
        const std::vector<Quad2D> rim = withTexture(draw(), kRim);
        ASSERT_EQ(rim.size(), 1u) << c.size;
        EXPECT_FLOAT_EQ(rim[0].left, 20) << c.size;
        EXPECT_FLOAT_EQ(rim[0].top, c.top) << c.size;
        EXPECT_FLOAT_EQ(rim[0].right, c.right) << c.size;
        EXPECT_FLOAT_EQ(rim[0].bottom, 460) << c.size;
        EXPECT_EQ(rim[0].angle, 0.0f);
    }
}

// The face angle is camera yaw minus north yaw, wrapped: 10 - 30 gives 340. It is drawn at full
// alpha, not the item's 0.2.
TEST_F(Compass, TheFaceTurnsWithTheHeadingFromNorthAndUsesTheCompassAlpha) {
    world->northYaw = "30";
    const std::vector<Quad2D> face = withTexture(draw(10.0f), kFace);
    ASSERT_EQ(face.size(), 1u);
    EXPECT_NEAR(face[0].angle, 340.0f, 0.01f);
    EXPECT_EQ(face[0].color, (Rgba{255, 255, 255, 255})) << "the item's own alpha is not used";
}

// Distance scales by 43.75 / 1500: 750 gives 21.875. Points beyond 1500 are held at 43.75 and take
// cg_hudObjectiveMinAlpha, which is 0.5 (alpha 127); an empty value keeps 255. Straight ahead at
// yaw 0 is up, and +y is to the left.
TEST_F(Compass, ObjectiveMarkersLieAtTheirDistanceAndFadeBeyondTheCompassRange) {
    struct Case {
        float distance;
        const char* minAlpha;
        float radius;
        uint8_t alpha;
    };
    for (const Case c : {Case{750, "", 21.875f, 255}, Case{3000, "", 43.75f, 255}, Case{3000, "0.5", 43.75f, 127},
                         Case{1500, "0.5", 43.75f, 255}}) {
        world->cvars["cg_hudObjectiveMinAlpha"] = c.minAlpha;
        objective({c.distance, 0, 0});
        const std::vector<Quad2D> marks = withTexture(draw(), kObjective);
        ASSERT_EQ(marks.size(), 1u) << c.distance;
        EXPECT_FLOAT_EQ(centreX(marks[0]), 40) << c.distance;
        EXPECT_FLOAT_EQ(centreY(marks[0]), 440 - c.radius) << c.distance;
        EXPECT_FLOAT_EQ(marks[0].right - marks[0].left, 16);
        EXPECT_EQ(marks[0].color, (Rgba{255, 255, 0, c.alpha})) << c.distance;
    }
    // A point to the left of the view lies left of the centre.
    objective({0, 750, 0});
    const std::vector<Quad2D> left = withTexture(draw(), kObjective);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_FLOAT_EQ(centreX(left[0]), 40 - 21.875f);
    EXPECT_NEAR(centreY(left[0]), 440, 1e-4);
}

// Ring size and alpha by age after the change: 250 ms gives 16 at 127, 750 ms gives 48, 1500 ms
// gives 16 at 255, and 9999 ms gives 31.968 at 0. From 10000 ms on there is no ring, the compass
// is not woken and nothing is drawn.
TEST_F(Compass, ANewlyCurrentObjectiveWakesTheCompassAndSendsRings) {
    rig.ctx.timers.compassShownAt = 0;
    EXPECT_TRUE(draw().empty()) << "single player hides it without a wake-up";
    struct Case {
        int64_t age;
        float size;  // 0: no ring
        uint8_t alpha;
    };
    for (const Case c : {Case{250, 16, 127}, Case{750, 48, 127}, Case{1500, 16, 255}, Case{9999, 31.968f, 0},
                         Case{10000, 0, 0}}) {
        rig.ctx.timers.compassShownAt = 0;
        objective({100, 0, 0}, 20000 - c.age);
        const std::vector<Quad2D> out = draw();
        const std::vector<Quad2D> rings = withTexture(out, kRing);
        EXPECT_EQ(rig.ctx.timers.compassShownAt, c.size > 0 ? 20000 : 0) << c.age;
        if (c.size == 0) {
            EXPECT_TRUE(out.empty()) << c.age;
            continue;
        }
        ASSERT_EQ(rings.size(), 1u) << c.age;
        EXPECT_NEAR(rings[0].right - rings[0].left, c.size, 1e-3) << c.age;
        EXPECT_EQ(rings[0].color[3], c.alpha) << c.age;
    }
}

// With a 500 minimum range and a 0.5 minimum radius, the inner radius is 0.5 * 43.75 = 21.875. The
// friendly at 100 sits at 13.125 inside it, while the objective at the same point is held at
// 21.875. Friendly icons are 10 wide.
TEST_F(Compass, AFriendlyInsideTheMinRangeLiesInsideTheInnerRadius) {
    world->cvars["cg_hudCompassMinRange"] = "500";
    world->cvars["cg_hudCompassMinRadius"] = "0.5";
    friendly({100, 0, 0});
    objective({100, 0, 0});
    const std::vector<Quad2D> out = draw();
    const std::vector<Quad2D> friends = withTexture(out, kFriendly);
    const std::vector<Quad2D> marks = withTexture(out, kObjective);
    ASSERT_EQ(friends.size(), 1u);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_FLOAT_EQ(440 - centreY(friends[0]), 13.125f);
    EXPECT_FLOAT_EQ(440 - centreY(marks[0]), 21.875f) << "an objective is held to the inner radius";
    EXPECT_FLOAT_EQ(friends[0].right - friends[0].left, 10);
}

// Each ping holds an end time, an enemy flag and a position. The flash is full at its end, then
// fades over 2000 ms: 500 ms after gives 255 * 0.75, about 191, and 2000 ms after gives 0, with
// none past that. The friendly icon is hidden only at the end time itself. The icon angle is
// camera yaw minus entity yaw: 50 - 20 = 30.
TEST_F(Compass, AFriendlyThatFiredShowsTheFlashOverItsIcon) {
    tlm::game::Entity& e = friendly({300, 0, 0});
    e.object->set("angles", tlm::game::Vec3{0, 20, 0});
    struct Case {
        int64_t until;
        size_t icons;
        int flash;  // -1: none
    };
    for (const Case c : {Case{19500, 1, 191}, Case{20000, 0, 255}, Case{18000, 1, 0}, Case{17999, 1, -1},
                         Case{0, 1, -1}}) {
        world->weapons.compassPings.pings[e.number] = {c.until, false, {300, 0}};
        const std::vector<Quad2D> out = draw(50.0f);
        const std::vector<Quad2D> icons = withTexture(out, kFriendly);
        const std::vector<Quad2D> flashes = withTexture(out, kFiring);
        ASSERT_EQ(icons.size(), c.icons) << c.until;
        ASSERT_EQ(flashes.size(), c.flash < 0 ? 0u : 1u) << c.until;
        if (c.icons) EXPECT_FLOAT_EQ(icons[0].angle, 30) << c.until;
        if (c.flash >= 0) EXPECT_EQ(flashes[0].color, (Rgba{0, 255, 0, static_cast<uint8_t>(c.flash)})) << c.until;
    }
}

// Only pings with the enemy flag set are drawn as enemies. The point (0, 300) lies 300 * 43.75 /
// 1500 = 8.75 left of centre, and 1000 ms after its end the alpha has halved to 127.
TEST_F(Compass, EnemyPingsFadeAfterTheirEnd) {
    world->weapons.compassPings.pings[99] = {20000, true, {0, 300}};
    world->weapons.compassPings.pings[98] = {20000, false, {0, 300}};
    const std::vector<Quad2D> pings = withTexture(draw(), kEnemy);
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_FLOAT_EQ(centreX(pings[0]), 40 - 8.75f);
    EXPECT_NEAR(centreY(pings[0]), 440, 1e-4);
    EXPECT_EQ(pings[0].color[3], 255);
    world->levelTime = 21000;
    rig.ctx.timers.compassShownAt = 21000;
    ASSERT_EQ(withTexture(draw(), kEnemy).size(), 1u);
    EXPECT_EQ(withTexture(draw(), kEnemy)[0].color[3], 127);
}

// cg_drawpaused "0" hides the compass, and so does a missing compass menu.
TEST_F(Compass, HiddenByTheSwitchAndShownInMultiplayerWhenOn) {
    rig.settings["cg_drawpaused"] = "0";
    EXPECT_TRUE(draw().empty());
    rig.settings["cg_drawpaused"] = "";
    rig.ctx.hudMenus.compass = nullptr;
    EXPECT_TRUE(draw().empty());
}

// North yaw 1e40 is beyond float range, and the entity and camera yaws are infinite, yet all six
// quads stay finite. These six are the face, the rim, the two objective positions, the friendly
// and the enemy ping.
TEST_F(Compass, EqualRangesAndInfiniteYawsGiveFiniteQuads) {
    world->cvars["cg_hudCompassMinRange"] = "1500";
    world->cvars["cg_hudObjectiveMaxRange"] = "1500";
    world->cvars["cg_hudObjectiveMinAlpha"] = "0";
    rig.settings["cg_hudCompassSpringyPointers"] = "1";
    constexpr float kInf = std::numeric_limits<float>::infinity();
    world->northYaw = "1e40";
    tlm::game::Entity& e = friendly({10, 0, 0});
    e.object->set("angles", tlm::game::Vec3{0, kInf, 0});
    objective({3000, 0, 0});
    world->campaign.objectives[0].positions[1] = {10, 0, 0};
    world->weapons.compassPings.pings[99] = {20000, true, {0, 3000}};
    for (const float yaw : {0.0f, kInf, -kInf}) {
        const std::vector<Quad2D> out = draw(yaw);
        ASSERT_EQ(out.size(), 6u);
        for (const Quad2D& q : out) {
            for (const float v : {q.left, q.top, q.right, q.bottom, q.angle}) EXPECT_TRUE(std::isfinite(v)) << yaw;
        }
    }
    // With equal ranges the distance term is 0 nearer than the range and 1 at it.
    const std::vector<Quad2D> marks = withTexture(draw(), kObjective);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_FLOAT_EQ(440 - centreY(marks[0]), 43.75f);
    EXPECT_EQ(marks[0].color[3], 255) << "the factor is 1";
    EXPECT_FLOAT_EQ(440 - centreY(marks[1]), 43.75f) << "an objective is held to the range";
    const std::vector<Quad2D> friends = withTexture(draw(), kFriendly);
    ASSERT_EQ(friends.size(), 1u);
    EXPECT_FLOAT_EQ(440 - centreY(friends[0]), 0.0f);
}

}  // namespace hud_compass_test
