// The one-shot view's HUD forcing, camera placements and test effects: the switches, the
// camera geometry, and the HUD records written on a single-player box.

#include "../player_fixture.hpp"
#include "client/shot/one_shot.hpp"
#include "client/shot/shot_cameras.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

namespace shot_cameras_test {

using namespace tlm::client;

// Sets switches for one test and unsets them after.
class Env {
public:
    // Only the pointers are stored, so each name must outlive the Env; previous values are not
    // restored, since the destructor only unsets.
    Env(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            setenv(name, value, 1);
            names_.push_back(name);
        }
    }
    ~Env() {
        for (const char* name : names_) unsetenv(name);
    }

private:
    std::vector<const char*> names_;
};

// Text is "fraction,flash,age". A missing field keeps its default (flash -1, age 0). An unreadable
// fraction, as in "x,1", drops the whole text and gives 100, -1 and 0.
TEST(ShotCameraSwitches, HealthFieldsKeepTheirDefaults) {
    const struct {
        const char* text;
        float fraction, flash, age;
    } cases[] = {{"0.5", 0.5f, -1.0f, 0.0f}, {"0.5,0.25,300", 0.5f, 0.25f, 300.0f}, {"x,1", 100.0f, -1.0f, 0.0f},
                 {"", 100.0f, -1.0f, 0.0f}};
    for (const auto& c : cases) {
        const ShotHealth h = parseShotHealth(c.text);
        EXPECT_FLOAT_EQ(h.fraction, c.fraction) << c.text;
        EXPECT_FLOAT_EQ(h.flash, c.flash) << c.text;
        EXPECT_FLOAT_EQ(h.age, c.age) << c.text;
    }
}

// A fraction up to 1 scales the max (0.5 of 150 gives 75), and with no max it scales 100. A value
// above 1 is taken as health itself, cut to an integer (1.5 gives 1). 1e30 clamps to INT32_MAX,
// and NaN gives 0.
TEST(ShotCameraSwitches, HealthValue) {
    const struct {
        float fraction;
        std::optional<int32_t> max;
        int32_t health;
    } cases[] = {{0.5f, 200, 100}, {0.5f, 150, 75},  {150.0f, 200, 150},        {0.5f, std::nullopt, 50},
                 {1.0f, 150, 150}, {1.5f, 200, 1},   {1e30f, 100, INT32_MAX}, {NAN, 100, 0}};
    for (const auto& c : cases) EXPECT_EQ(shotHealthValue(c.fraction, c.max), c.health) << c.fraction;
}

// A leading number is kept ("3x" gives 3), text with no number gives 0, and overflow clamps to
// INT32_MAX. An unreadable distance gives 0 rather than the 150 used when the switch is absent.
TEST(ShotCameraSwitches, NumbersReadLeniently) {
    const std::map<std::string, std::string> values{
        {"TLM_FIRE_TURRETS", "abc"}, {"TLM_FX_MS", "0"}, {"TLM_FX_STEP", "abc"},       {"TLM_SHOT_HINT", "99999999999"},
        {"TLM_TRACER_TEST", "3x"},   {"TLM_SHOT_ENT", "7"}, {"TLM_FX_TEST_DIST", "nope"}};
    // A lookup is passed in place of the process environment, so this test sets no real variables.
    const ShotCameraSwitches s = parseShotCameraSwitches([&values](const char* name) -> const char* {
        const auto it = values.find(name);
        return it == values.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(s.turret, 0);
    EXPECT_EQ(s.fxMs, 0);
    EXPECT_EQ(s.fxStep, 0);
    EXPECT_EQ(s.hint, INT32_MAX);
    EXPECT_EQ(s.tracers, 3);
    EXPECT_FLOAT_EQ(s.fxDistance, 0.0f);
    ASSERT_TRUE(s.entity);
    EXPECT_EQ(s.entity->entity, 7);
    const ShotCameraSwitches none = parseShotCameraSwitches([](const char*) -> const char* { return nullptr; });
    EXPECT_FALSE(none.turret || none.fxMs || none.entity || none.health || none.hint || none.aimSpread);
    EXPECT_FLOAT_EQ(none.fxDistance, 150.0f);
    EXPECT_EQ(parseShotEnt("1e20,5").entity, INT32_MAX);
}

TEST(ShotCameraGeometry, EntityCameraWithOnlyANumber) {
    // With only "12", the camera's offsets take their defaults. From an entity at (100,0,0) with
    // angle 0, the camera sits 120 ahead in y and at height 50, facing yaw -90, with a pitch of
    // atan(1/3), about 18.4349 degrees.
    const ShotEntCamera at = parseShotEnt("12");
    EXPECT_EQ(at.entity, 12);
    tlm::render::Camera view;
    entityCamera(view, {100.0f, 0.0f, 0.0f}, 0.0f, at);
    EXPECT_NEAR(view.origin[0], 100.0f, 1e-3f);
    EXPECT_NEAR(view.origin[1], 120.0f, 1e-3f);
    EXPECT_FLOAT_EQ(view.origin[2], 50.0f);
    EXPECT_NEAR(view.yaw, -90.0f, 1e-3f);
    EXPECT_NEAR(view.pitch, 18.4349f, 1e-3f);
}

TEST(ShotCameraGeometry, TurretCameraStandsBehindAtItsYawPlusHundred) {
    tlm::render::Camera view;
    // Yaw -100 plus 100 is 0, so the camera stands 150 along +x and 60 up, at (160,20,90), and
    // faces back at 180 with pitch 15. Yaw -10 gives 90, so it stands at y 150 facing -90.
    turretCamera(view, {10.0f, 20.0f, 30.0f}, -100.0f);
    EXPECT_NEAR(view.origin[0], 160.0f, 1e-3f);
    EXPECT_NEAR(view.origin[1], 20.0f, 1e-3f);
    EXPECT_FLOAT_EQ(view.origin[2], 90.0f);
    EXPECT_NEAR(std::fabs(view.yaw), 180.0f, 1e-3f);
    EXPECT_FLOAT_EQ(view.pitch, 15.0f);
    turretCamera(view, {0.0f, 0.0f, 0.0f}, -10.0f);
    EXPECT_NEAR(view.origin[1], 150.0f, 1e-3f);
    EXPECT_NEAR(view.yaw, -90.0f, 1e-3f);
}

TEST(ShotCameraGeometry, VehicleOrbit) {
    tlm::render::Camera view;
    // The traced result is a camera 400 out at 12 degrees of pitch: horizontally 400·cos 12° along
    // -y, and 60 plus 400·sin 12° up, facing yaw 90 back toward the centre.
    vehicleOrbit(view, {0.0f, 0.0f, 0.0f}, 90.0f, 180.0f, 12.0f, 400.0f);
    const float p = 12.0f * tlm::game::kDegToRad;
    EXPECT_NEAR(view.origin[0], 0.0f, 1e-2f);
    EXPECT_NEAR(view.origin[1], -400.0f * std::cos(p), 1e-2f);
    EXPECT_NEAR(view.origin[2], 60.0f + 400.0f * std::sin(p), 1e-2f);
    EXPECT_NEAR(view.yaw, 90.0f, 1e-3f);
    EXPECT_FLOAT_EQ(view.pitch, 12.0f);
}

TEST(ShotCameraGeometry, TracersFanOutAlongY) {
    tlm::render::Camera view;
    view.origin = {0.0f, 0.0f, 100.0f};
    // Tracer starts share one point 30 off the eye in y and 15 below it at z 85. Ends lie at x
    // 1500 and step 10 in y per index, so index 2 is 20 from index 0.
    const TracerPath first = testTracer(view, 0);
    const TracerPath third = testTracer(view, 2);
    EXPECT_NEAR(first.start[0], 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(first.start[1]), 30.0f, 1e-4f);
    EXPECT_FLOAT_EQ(first.start[2], 85.0f);
    EXPECT_FLOAT_EQ(first.end[0], 1500.0f);
    EXPECT_FLOAT_EQ(third.end[1] - first.end[1], 20.0f);
    EXPECT_FLOAT_EQ(third.start[1], first.start[1]);
}

// The HUD clock is fixed at 100 s in nanoseconds (kNow) and level time at 20000 ms, so every
// staged time can be checked as an exact number.
class ShotHud : public tlm::test::PlayerBox {
protected:
    ShotHud() {
        makeWorld();
        app.hud.ticksNs = [] { return uint64_t{100'000'000'000}; };
        world().levelTime = 20000;
    }
    static constexpr uint64_t kNow = 100'000'000'000;
    static constexpr uint64_t kSecond = 1'000'000'000;
    OneShot shot;
};

TEST_F(ShotHud, RecentMessagesShowDatedBackAndOldPlainOnesDoNot) {
    // Each message is text, level time in ms and bold. At level time 20000, "gmb" is 6 s old and
    // "new" 1 s old and both are kept. Plain "gm" at 6 s and bold "old" at 9 s are dropped.
    shot.messages = {{"gm", 14000, false}, {"gmb", 14000, true}, {"new", 19000, false}, {"old", 11000, true}};
    stageShotHud(app, shot);
    ASSERT_EQ(app.hud.messages.size(), 2u);
    const tlm::game::ScreenMessage& bold = app.hud.messages[0];
    EXPECT_EQ(bold.text, "gmb");
    EXPECT_TRUE(bold.bold);
    // Shown times are dated back by their age. The bold message hides 8 s after it was shown, the
    // plain one 5 s after, and the bold one also expires 600 s on.
    EXPECT_EQ(bold.shownAt, kNow - 6 * kSecond);
    EXPECT_EQ(bold.hideAt, kNow + 2 * kSecond);
    EXPECT_EQ(bold.expiresAt, kNow + 600 * kSecond);
    EXPECT_EQ(app.hud.messages[1].text, "new");
    EXPECT_EQ(app.hud.messages[1].shownAt, kNow - kSecond);
    EXPECT_EQ(app.hud.messages[1].hideAt, kNow + 4 * kSecond);
}

TEST_F(ShotHud, ForcedPiecesLandInTheirRecords) {
    const Env env{{"TLM_SHOT_CHATFIELD", "hello"}, {"TLM_SHOT_HINT", "4"}, {"TLM_SHOT_OBJECTIVES", "1"},
                  {"TLM_SHOT_HEALTH", "0.5,0.75,250"}};
    app.hud.switches.boldMessage = "BOLD";
    world().player->object->set("maxhealth", tlm::script::Value(int32_t{200}));
    stageShotHud(app, shot);
    EXPECT_TRUE(app.input.chat.open);
    EXPECT_FALSE(app.input.chat.team);
    EXPECT_EQ(app.input.chat.text, "hello");
    EXPECT_EQ(app.hud.view.hintFade.last.kind, 4);
    // Hint 4 is dated 300 ms before level time: 20000 - 300 = 19700.
    EXPECT_EQ(app.hud.view.hintFade.lastSeenMs, 19700);
    EXPECT_TRUE(app.hud.objectivesShown);
    // A fraction of 0.5 against a maxhealth of 200 gives a health of 100; flash 0.75 becomes
    // alphaTo, and age 250 puts hurtTime at 20000 - 250 = 19750.
    EXPECT_EQ(world().player->object->get("health").toString(), "100");
    EXPECT_FLOAT_EQ(app.hud.player.overlay.alphaTo, 0.75f);
    EXPECT_EQ(app.hud.player.overlay.hurtTime, 19750);
    ASSERT_EQ(app.hud.messages.size(), 1u);
    EXPECT_EQ(app.hud.messages[0].text, "BOLD");
    EXPECT_EQ(app.hud.messages[0].shownAt, kNow - kSecond);
    EXPECT_EQ(app.hud.messages[0].hideAt, kNow + 600 * kSecond);
    EXPECT_EQ(app.hud.timers.compassShownAt, 20000);
    EXPECT_EQ(app.hud.timers.healthBarShownAt, 20000);
}

// With the HUD faded, the forced pieces stay off and the ammo clock stays at 0.
TEST_F(ShotHud, FadedHudKeepsItsClocks) {
    app.hud.switches.hudFaded = true;
    stageShotHud(app, shot);
    EXPECT_EQ(app.hud.timers.ammoShownAt, 0);
    EXPECT_FALSE(app.hud.objectivesShown);
    EXPECT_FALSE(app.input.chat.open);
}

TEST_F(ShotHud, EntityCameraNeedsAnEntityWithAnOrigin) {
    const int32_t player = world().player->number;
    world().player->object->set("origin", tlm::script::Value(tlm::game::Vec3{0.0f, 0.0f, 0.0f}));
    world().player->object->set("angles", tlm::script::Value(tlm::game::Vec3{0.0f, 0.0f, 0.0f}));
    shot.view.origin = {5.0f, 5.0f, 5.0f};
    {
        const Env env{{"TLM_SHOT_ENT", "99999"}};
        // Entity 99999 does not exist, so placeShotCameras leaves the view where it was, at x 5.
        placeShotCameras(app, shot);
        EXPECT_FLOAT_EQ(shot.view.origin[0], 5.0f);
    }
    const std::string number = std::to_string(player);
    const Env env{{"TLM_SHOT_ENT", number.c_str()}};
    placeShotCameras(app, shot);
    // The player at the origin with zero angles gives the same y of 120 and pitch as the
    // parsed-number camera traced above.
    EXPECT_NEAR(shot.view.origin[1], 120.0f, 1e-3f);
    EXPECT_NEAR(shot.view.pitch, 18.4349f, 1e-3f);
}

TEST_F(ShotHud, TracerTestStartsAtLevelTimeWithZeroMs) {
    const Env env{{"TLM_TRACER_TEST", "40"}, {"TLM_FX_MS", "0"}, {"TLM_AIM_SPREAD", "40"}};
    // Forty tracers are requested; with TLM_FX_MS at 0, every kept tracer starts at level time
    // 20000, and the aim spread is copied into the player's state.
    runShotEffectTests(app, shot);
    // The effect system keeps a random share of the tracers it is given.
    ASSERT_FALSE(app.frame.fx.tracers.empty());
    EXPECT_LT(app.frame.fx.tracers.size(), 40u);
    for (const auto& tracer : app.frame.fx.tracers) EXPECT_EQ(tracer.startTime, 20000);
    EXPECT_FLOAT_EQ(app.player.state.aimSpread, 40.0f);
}

// The effect test plays the user's own effect files, named "file:" and a path.
TEST_F(ShotHud, EffectTestPlaysAFileOfTheUser) {
    tlm::test::TempDir dir;
    // A Particle block with an empty body is enough for one particle to be spawned.
    tlm::test::writeFile(dir / "spark.efx", "Particle\n{\n}\n");
    const std::string name = "file:" + (dir / "spark.efx").string();
    const Env env{{"TLM_FX_TEST", name.c_str()}};
    runShotEffectTests(app, shot);
    ASSERT_EQ(app.frame.fx.particles.size(), 1u);
    // With no TLM_FX_MS set here, the particle is dated 200 ms before level time: 20000 - 200 =
    // 19800.
    EXPECT_EQ(app.frame.fx.particles[0].spawnTime, 20000 - 200);
}

}  // namespace shot_cameras_test
