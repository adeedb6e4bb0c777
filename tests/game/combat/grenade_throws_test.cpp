/*
 * Tests the planning side of actor grenade throws on the grenade level. This covers the full
 * throwSolution check, the per-method flight solver, arc clearance traces, bounce shortening of
 * the aim, grenade hint selection and lobs, and landing prediction for live grenades.
 * throwSolution is exercised end to end, while solveThrow, throwArcClear, bounceAim and the hint
 * helpers are called on their own with fixed starts and targets. Landing prediction stores its
 * answer in the grenade's state, where later tests read it and where a second request does not
 * overwrite it.
 */
#include "game/combat/grenade_throws.hpp"

#include "game/ai/actor_ai.hpp"
#include "game/combat/grenades.hpp"
#include "game/world/world.hpp"
#include "game/ai/grenade_level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tlm::game;

namespace grenade_throws_test {

class GrenadeThrowsTest : public tlm::test::GrenadeLevel {
protected:
    void SetUp() override { build(); }
};

// The target stands on the dirt patch; the thrower 800 units away.
constexpr Vec3 kTarget{400.0f, 0.0f, 1.0f};

// Only enemies may stand near the target. An axis thrower is blocked by axis or neutral soldiers
// 280 units from the target but not at 282. Allies at 100 units do not block the throw.
TEST_F(GrenadeThrowsTest, SentientsNearTheTargetThatAreNoEnemiesBlockTheThrow) {
    struct Case {
        const char* team;
        float distance;
        bool throws;
    };
    // 1.1 × 256 = 281.6.
    const Case cases[] = {
        {"axis", 280.0f, false}, {"axis", 282.0f, true}, {"neutral", 280.0f, false}, {"allies", 100.0f, true},
    };
    Entity& t = thrower("axis", {-400.0f, 0.0f, 0.0f});
    for (const Case& c : cases) {
        Entity& other = soldier(c.team, {kTarget[0] + c.distance, 0.0f, 0.0f});
        Vec3 start{}, velocity{};
        const bool ok = throwSolution(*world, t, {-400.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 64.0f}, "min energy", kTarget,
                                      false, start, velocity);
        EXPECT_EQ(ok, c.throws) << c.team << " at " << c.distance;
        // Moves the soldier far away and clears isActor, so it cannot affect the next case.
        other.object->set("origin", Vec3{-900.0f, 900.0f, 0.0f});
        other.isActor = false;
    }
}

TEST_F(GrenadeThrowsTest, TheThrowerNearItsTargetBlocksItsOwnThrow) {
    // The thrower standing 200 units from its own target counts as a blocker too.
    Entity& t = thrower("axis", {kTarget[0] - 200.0f, 0.0f, 0.0f});
    Vec3 start{}, velocity{};
    EXPECT_FALSE(throwSolution(*world, t, {kTarget[0] - 200.0f, 0.0f, 0.0f}, {0, 0, 64}, "min energy", kTarget, false,
                               start, velocity));
}

TEST_F(GrenadeThrowsTest, StartTurnsTheOffsetByTheThrowersYawAndAGrenadeInCareRefuses) {
    // Yaw 90 turns the offset (10, 0, 64) into (0, 10, 64), which is then added to the origin
    // (−400, 0, 0).
    Entity& t = thrower("axis", {-400.0f, 0.0f, 0.0f}, 90.0f);
    Vec3 start{}, velocity{};
    ASSERT_TRUE(throwSolution(*world, t, {-400.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 64.0f}, "min energy", kTarget, false,
                              start, velocity));
    EXPECT_NEAR(start[0], -400.0f, 1e-3f);
    EXPECT_NEAR(start[1], 10.0f, 1e-3f);
    EXPECT_NEAR(start[2], 64.0f, 1e-3f);

    Entity& g = restingGrenade(nullptr, {0.0f, 500.0f, 0.0f});
    // While the thrower has a grenade in its care, the solution is refused unless the final
    // argument is true.
    t.ai.grenade = &g;
    EXPECT_FALSE(throwSolution(*world, t, {-400.0f, 0.0f, 0.0f}, {0, 0, 64}, "min energy", kTarget, false, start,
                               velocity));
    EXPECT_TRUE(throwSolution(*world, t, {-400.0f, 0.0f, 0.0f}, {0, 0, 64}, "min energy", kTarget, true, start,
                              velocity));
}

TEST_F(GrenadeThrowsTest, MethodsSolveTheirFlightTimes) {
    Entity& t = thrower("axis", {-600.0f, 0.0f, 0.0f});
    const Vec3 start{-600.0f, 0.0f, 100.0f};
    Vec3 v{};
    // g × (dz + L) ≤ 810000 at g 800: 1012.5 units on level ground.
    EXPECT_TRUE(solveThrow(*world, t, "min energy", start, {start[0] + 1012.0f, 0.0f, 100.0f}, v));
    // On level ground the squared speed is about g × distance, here 800 × 1012.
    EXPECT_NEAR(v[0] * v[0] + v[2] * v[2], 800.0f * 1012.0f, 800.0f);
    EXPECT_FALSE(solveThrow(*world, t, "min energy", start, {start[0] + 1013.0f, 0.0f, 100.0f}, v));

    // "min time" finds no throw for a target only half a unit away.
    EXPECT_FALSE(solveThrow(*world, t, "min time", start, {start[0] + 0.5f, 0.0f, 100.0f}, v));

    const Vec3 aim{start[0] + 1000.0f, 0.0f, 100.0f};
    Vec3 fast{}, lob{};
    // Both methods reach the aim at the maximum speed of 900, since 900² = 810000.
    ASSERT_TRUE(solveThrow(*world, t, "min time", start, aim, fast));
    ASSERT_TRUE(solveThrow(*world, t, "max time", start, aim, lob));
    // Both at 900 units per second, the lob higher and slower across.
    EXPECT_NEAR(std::sqrt(fast[0] * fast[0] + fast[2] * fast[2]), 900.0f, 1.0f);
    EXPECT_NEAR(std::sqrt(lob[0] * lob[0] + lob[2] * lob[2]), 900.0f, 1.0f);
    EXPECT_GT(lob[2], fast[2]);
    EXPECT_LT(lob[0], fast[0]);

    // An unknown method name raises an error that quotes the value passed in.
    try {
        solveThrow(*world, t, "high", start, aim, v);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "checkGrenadeThrow: method must be 'min energy', 'min time', or 'max time' - value "
                               "passed in was 'high'");
    }
}

TEST_F(GrenadeThrowsTest, AnArcMustLandWithinATenthOfTheAim) {
    Entity& t = thrower("axis", {-600.0f, 0.0f, 0.0f});
    const Vec3 start{-600.0f, 0.0f, 100.0f};
    const Vec3 aim{0.0f, 0.0f, 100.0f};
    Vec3 v{};
    ASSERT_TRUE(solveThrow(*world, t, "min energy", start, aim, v));
    // The solved arc lands on the aim. Asking for an aim 0.2 units off in x or in y fails.
    EXPECT_TRUE(throwArcClear(*world, t, start, v, aim));
    EXPECT_FALSE(throwArcClear(*world, t, start, v, {aim[0] + 0.2f, aim[1], aim[2]}));
    EXPECT_FALSE(throwArcClear(*world, t, start, v, {aim[0], aim[1] - 0.2f, aim[2]}));
}

TEST_F(GrenadeThrowsTest, TheLastChordMayEndOnAnEnemyOrOnTheWorldNearTheAim) {
    Entity& t = thrower("axis", {-600.0f, 0.0f, 0.0f});
    struct Case {
        const char* name;
        const char* team;  // a soldier standing at the aim, or none
        Vec3 aim;
        bool clear;
    };
    // An arc may end on an enemy, but not on a team mate or a neutral. Ending 1 unit short of the
    // wall counts as clear, while ending inside the wall does not.
    const Case cases[] = {
        {"an enemy", "allies", {200.0f, 0.0f, 40.0f}, true},
        {"a team mate", "axis", {200.0f, 0.0f, 40.0f}, false},
        {"a neutral", "neutral", {200.0f, 0.0f, 40.0f}, false},
        {"the wall 1 short", nullptr, {1022.0f, 0.0f, 100.0f}, true},
        {"inside the wall", nullptr, {1030.0f, 0.0f, 100.0f}, false},
    };
    for (const Case& c : cases) {
        Entity* other = c.team ? &soldier(c.team, {c.aim[0], 0.0f, 0.0f}) : nullptr;
        // Syncs clips so the soldier standing at the aim is present for the trace.
        world->syncEntityClips();
        const Vec3 start{c.aim[0] - 800.0f, 0.0f, 100.0f};
        const Vec3 d = sub(c.aim, start);
        // The velocity reaches the aim after tf seconds. The horizontal part is d/tf, and the
        // vertical part adds 400·tf, which cancels the drop under gravity 800.
        const float tf = std::sqrt(2.0f * length(d) / 800.0f);
        const Vec3 v{d[0] / tf, d[1] / tf, d[2] / tf + 400.0f * tf};
        EXPECT_EQ(throwArcClear(*world, t, start, v, c.aim), c.clear) << c.name;
        // Freed so the next case starts without this soldier.
        if (other) world->freeEntity(*other);
    }
}

TEST_F(GrenadeThrowsTest, BounceAimShortensByTheTargetSurface) {
    Entity& t = thrower("axis", {-400.0f, 0.0f, 0.0f});
    const Vec3 start{-400.0f, 0.0f, 64.0f};
    // Returns the fraction of the x distance that the bounce-adjusted aim keeps.
    const auto fraction = [&](const std::string& weapon, const Vec3& target) {
        const Vec3 aim = bounceAim(*world, t, weapon, start, target);
        return (aim[0] - start[0]) / (target[0] - start[0]);
    };
    // Dirt 0.5 / 0.2: 1 − (0.5 − 0.3 × 0.9397).
    EXPECT_NEAR(fraction("frag", kTarget), 0.78191f, 1e-5f);
    // A target at (0, 300, 0) keeps 0.7 of the distance. A weapon named "nothing" keeps the full
    // distance.
    EXPECT_NEAR(fraction("frag", {0.0f, 300.0f, 0.0f}), 0.7f, 1e-5f);
    EXPECT_NEAR(fraction("nothing", kTarget), 1.0f, 1e-6f);
}

TEST_F(GrenadeThrowsTest, HintArcSetting) {
    EXPECT_FLOAT_EQ(grenadeHintArc(*world), 150.0f);
    // The arc setting is clamped to [0, 180], and an empty setting falls back to 150.
    const std::vector<std::pair<std::string, float>> cases = {{"200", 180.0f}, {"-5", 0.0f}, {"90", 90.0f}, {"", 150.0f}};
    for (const auto& [text, arc] : cases) {
        world->cvars["ai_debugGrenadeHintArc"] = text;
        EXPECT_FLOAT_EQ(grenadeHintArc(*world), arc) << text;
    }
}

TEST_F(GrenadeThrowsTest, HintsMustStandAboveNearAndBetween) {
    const Vec3 start{0.0f, 0.0f, 0.0f};
    const Vec3 target{400.0f, 0.0f, 0.0f};
    struct Case {
        const char* name;
        Vec3 hint;
        bool picked;
    };
    // At arc 150, a hint 10 units up qualifies but 9 units up does not. A hint 193 short of the
    // target, beyond the target, or 90 degrees aside does not qualify either.
    const Case cases[] = {
        {"between, 10 up", {300.0f, 0.0f, 10.0f}, true},
        {"between, 9 up", {300.0f, 0.0f, 9.0f}, false},
        {"193 short of the target", {207.0f, 0.0f, 50.0f}, false},
        {"beyond the target", {500.0f, 0.0f, 50.0f}, false},
        {"aside at 90 degrees", {400.0f, 100.0f, 50.0f}, false},
    };
    for (const Case& c : cases) {
        Vec3 out{};
        const std::vector<Vec3> hints{c.hint};
        EXPECT_EQ(grenadeHintPick(hints, start, target, 150.0f, out), c.picked) << c.name;
    }
    // At arc 180 a hint 90 degrees aside qualifies; the nearest to the target wins.
    Vec3 out{};
    const std::vector<Vec3> hints{{250.0f, 0.0f, 20.0f}, {400.0f, 100.0f, 50.0f}, {350.0f, 0.0f, 20.0f}};
    // At arc 180 the aside hint qualifies, but (350, 0, 20) is nearest the target, so it wins.
    ASSERT_TRUE(grenadeHintPick(hints, start, target, 180.0f, out));
    EXPECT_EQ(out, (Vec3{350.0f, 0.0f, 20.0f}));
}

TEST_F(GrenadeThrowsTest, HintLobPassesThroughTheHint) {
    const Vec3 start{0.0f, 0.0f, 0.0f};
    const Vec3 hint{200.0f, 0.0f, 150.0f};
    const Vec3 target{400.0f, 30.0f, 0.0f};
    Vec3 v{}, landing{};
    ASSERT_TRUE(grenadeHintLob(hint, start, target, 800.0f, v, landing));
    // The landing is measured along the start-to-target line, so its x is hypot(400, 30) ≈ 401.12
    // and its height is 0.
    EXPECT_NEAR(landing[0], std::hypot(400.0f, 30.0f), 1e-3f);
    EXPECT_NEAR(landing[2], 0.0f, 1e-6f);
    // The time to reach the hint horizontally. At that time the height under gravity 800 must be
    // the hint's 150.
    const float th = 200.0f / v[0];
    EXPECT_NEAR(v[2] * th - 400.0f * th * th, 150.0f, 0.05f);
    EXPECT_FALSE(grenadeHintLob({-100.0f, 0.0f, 150.0f}, start, target, 800.0f, v, landing)) << "behind";
    EXPECT_FALSE(grenadeHintLob({500.0f, 0.0f, 150.0f}, start, target, 800.0f, v, landing)) << "past the target";
}

TEST_F(GrenadeThrowsTest, ThrowBackSortsTheHintsAndTakesTheFirstReachable) {
    world->grenadeHints = {{900.0f, 0.0f, 80.0f}, {100.0f, 0.0f, 80.0f}, {-300.0f, 0.0f, 80.0f}};
    Entity& t = thrower("axis", {0.0f, 0.0f, 0.0f});
    Vec3 v{};
    // From above the floor: a chord swept from a point on it counts as blocked.
    ASSERT_TRUE(grenadeHintFromLanding(*world, t, {0.0f, 0.0f, 20.0f}, v));
    EXPECT_EQ(world->grenadeHints.front(), (Vec3{100.0f, 0.0f, 80.0f}));
    EXPECT_EQ(world->grenadeHints.back(), (Vec3{900.0f, 0.0f, 80.0f}));
    EXPECT_GT(v[0], 0.0f);
    world->grenadeHints.clear();
    // With no hints there is no throw back.
    EXPECT_FALSE(grenadeHintFromLanding(*world, t, {0.0f, 0.0f, 20.0f}, v));
}

TEST_F(GrenadeThrowsTest, LandingOfARestingGrenadeIsWhereItLies) {
    // A resting grenade is predicted to land where it lies and to rest until its fuse runs out, at
    // levelTime + 2000.
    Entity& g = restingGrenade(nullptr, {100.0f, 50.0f, 0.0f}, 2000);
    predictGrenadeLanding(*world, g);
    const GrenadeState& s = *grenadeStateOf(*world, g);
    EXPECT_EQ(s.predictedLanding, (Vec3{100.0f, 50.0f, 0.0f}));
    EXPECT_EQ(s.predictedRestTime, world->levelTime + 2000);
}

TEST_F(GrenadeThrowsTest, LandingOfADroppedGrenadeRestsOnTheFloorAfterItsBounces) {
    // Dropped from a height of 100 with no velocity and a 5000 ms fuse, it bounces in place on the
    // floor.
    Entity& g = spawnGrenade(*world, nullptr, "frag", {0.0f, 0.0f, 100.0f}, {}, 5000);
    predictGrenadeLanding(*world, g);
    const GrenadeState& s = *grenadeStateOf(*world, g);
    EXPECT_NEAR(s.predictedLanding[2], 0.0f, 0.5f);
    EXPECT_NEAR(s.predictedLanding[0], 0.0f, 1e-3f);
    // 400, 120 and 36 units per second leave the floor; 10.8 does not.
    EXPECT_GT(s.predictedRestTime, world->levelTime + 800);
    EXPECT_LT(s.predictedRestTime, world->levelTime + 5000);
    // A second request keeps the first answer.
    const Vec3 first = s.predictedLanding;
    // Moving the grenade does not change the prediction, because the first answer is kept.
    grenadeStateOf(*world, g)->motionBase = {500.0f, 500.0f, 100.0f};
    predictGrenadeLanding(*world, g);
    EXPECT_EQ(grenadeStateOf(*world, g)->predictedLanding, first);
}

TEST_F(GrenadeThrowsTest, AWallNeverStopsTheGrenade) {
    // No bounce at all: the wall leaves it still in the air, the floor then stops it.
    Entity& g = spawnGrenade(*world, nullptr, "nothing", {900.0f, 0.0f, 200.0f}, {400.0f, 0.0f, 0.0f}, 5000);
    predictGrenadeLanding(*world, g);
    const GrenadeState& s = *grenadeStateOf(*world, g);
    EXPECT_NEAR(s.predictedLanding[2], 0.0f, 0.5f);
    // It comes down beyond x = 1000, having passed the wall without stopping there.
    EXPECT_GT(s.predictedLanding[0], 1000.0f);
}

TEST_F(GrenadeThrowsTest, PredictionLooksTenSecondsAhead) {
    Entity& g = spawnGrenade(*world, nullptr, "frag", {0.0f, 0.0f, 100.0f}, {}, 5000);
    GrenadeState& s = *grenadeStateOf(*world, g);
    s.motionType = kMotionLinear;
    s.motionTime = world->levelTime;
    s.motionBase = {0.0f, 0.0f, 100.0f};
    s.motionDelta = {10.0f, 0.0f, 0.0f};
    s.explodeTime = world->levelTime + 1000000000;
    predictGrenadeLanding(*world, g);
    // Linear motion at 10 units per second, with a very long fuse, is followed for 10 seconds to
    // reach x = 100. The rest time is then the explode time.
    EXPECT_NEAR(s.predictedLanding[0], 100.0f, 0.01f);
    EXPECT_EQ(s.predictedRestTime, s.explodeTime);
}

TEST_F(GrenadeThrowsTest, RandomRangeNeverReachesItsTop) {
    world->combat.random.state = 0xe7bdc4ecu;  // the next draw is 32767
    const float top = randomRange(*world, 0.0f, 1.0f);
    EXPECT_LT(top, 1.0f);
    // The top draw maps to 32767/32768, so the range never reaches its upper bound. Equal bounds
    // return that bound.
    EXPECT_FLOAT_EQ(top, 32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(randomRange(*world, 5.0f, 5.0f), 5.0f);
}

}  // namespace grenade_throws_test
