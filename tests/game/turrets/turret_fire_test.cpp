// Turret shots: the hold of the fire sounds, the aim pull and spread, effects and shells.

#include "game/turrets/turret_fire.hpp"
#include "script/random.hpp"
#include "support/ai_soldiers.hpp"
#include "turret_level.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::test {
namespace {

using game::Vec3;

// Tests turret shots with shootTurret and turretFireSound on a turret "gun" at the origin. start
// reloads the level with changed weapon keys and a model. It hooks playSound to record aliases and
// stopSound to record handles, and it clears the fx and tracer outboxes and the played list.
// lastShot rebuilds the direction of the latest shot from its tracer. Random draws come from
// world->turrets.random, which starts from kTurretRandomSeed, so the tests can replay the same
// draws.
class TurretFireTest : public TurretLevelTest {
protected:
    // One test may call start several times; each call reloads the level, so no turret state is
    // carried over. stopped is not cleared here.
    void start(const WeaponKeys& changes = {}, const std::string& model = "xmodel/mg") {
        loadLevel({turretEntity("gun", "0 0 0", {}, model)}, changes);
        gun = &named("gun");
        // The handle is the count of aliases played so far. After played is cleared, the next
        // sound gets handle 1, and the loop-stop check relies on that.
        world->hooks.playSound = [this](const std::string& alias, const Vec3*, float*, int32_t) {
            played.push_back(alias);
            return static_cast<int32_t>(played.size());
        };
        world->hooks.stopSound = [this](int32_t handle) { stopped.push_back(handle); };
        world->outbox.fxEvents.clear();
        world->outbox.tracerEvents.clear();
        played.clear();
    }
    // This is valid only after start has set gun.
    game::TurretState& t() { return *gun->turret; }
    // The direction of the last shot, from its tracer.
    Vec3 lastShot() const {
        // A missing tracer fails the test and returns a zero vector instead of reading an empty
        // list.
        if (world->outbox.tracerEvents.empty()) {
            ADD_FAILURE() << "no tracer";
            return {};
        }
        const game::TracerEvent& tracer = world->outbox.tracerEvents.back();
        return game::normalized(game::sub(tracer.end, tracer.start));
    }
    std::vector<std::string> played;
    std::vector<int32_t> stopped;
    game::Entity* gun = nullptr;
};

TEST_F(TurretFireTest, LoopHoldsThreeFireTimesThenStops) {
    start();
    // fireTime 0.1 s gives a hold of 300 ms, which is three fire times.
    game::shootTurret(*world, *gun);
    EXPECT_EQ(t().fireSoundHoldMs, 300);
    EXPECT_EQ(t().fireCount, 1);
    played.clear();
    std::vector<int32_t> holds;
    // Each call that is not from a player lowers the hold by 50 ms. The first call starts mg_loop
    // with handle 1. The call that reaches 0 stops handle 1 and plays mg_stop, which clears
    // loopSound and resets the handle to -1.
    for (int i = 0; i < 6; ++i) {
        game::turretFireSound(*world, *gun, false);
        holds.push_back(t().fireSoundHoldMs);
    }
    EXPECT_EQ(holds, (std::vector<int32_t>{250, 200, 150, 100, 50, 0}));
    EXPECT_EQ(played, (std::vector<std::string>{"mg_loop", "mg_stop"}));
    EXPECT_EQ(stopped, (std::vector<int32_t>{1}));
    EXPECT_EQ(t().loopSound, "");
    EXPECT_EQ(t().loopSoundHandle, -1);
    EXPECT_EQ(t().stopSoundCount, 1);
}

TEST_F(TurretFireTest, PlayerAliasesAndHugeFireTimes) {
    // A fire time of 1e30 s would overflow the millisecond hold, so the hold is capped at the
    // largest int32.
    start({{"fireTime", "1e30"}});
    game::shootTurret(*world, *gun);
    EXPECT_EQ(t().fireSoundHoldMs, std::numeric_limits<int32_t>::max());
    played.clear();
    // The player flag picks the loopFireSoundPlayer alias.
    game::turretFireSound(*world, *gun, true);
    game::turretFireSound(*world, *gun, true);  // the same loop is not restarted
    EXPECT_EQ(played, (std::vector<std::string>{"mg_loop_plr"}));
}

TEST_F(TurretFireTest, FlashShellAndSound) {
    struct Case {
        WeaponKeys changes;
        std::string model;
        std::vector<std::string> effects;
    };
    // The muzzle effect comes from worldFlashEffect at tag_flash, and the shell from
    // shellEjectEffect at tag_brass. A shell of "none" or a bolt action drops the shell. An empty
    // value removes the flash key. The bare model lacks both tags, so it shows neither effect.
    const std::vector<Case> cases = {
        {{}, "xmodel/mg", {"muzzle", "shell"}},
        {{{"shellEjectEffect", "none"}}, "xmodel/mg", {"muzzle"}},
        {{{"boltAction", "1"}}, "xmodel/mg", {"muzzle"}},
        {{{"worldFlashEffect", ""}}, "xmodel/mg", {"shell"}},
        {{}, "xmodel/mg_bare", {}},
    };
    for (const Case& c : cases) {
        WeaponKeys changes = c.changes;
        // With no spread the shot flies straight, so its only impact is on the far wall and no
        // other entity.
        changes.emplace_back("aiSpread", "0");  // a straight shot hits nothing
        start(changes, c.model);
        game::shootTurret(*world, *gun);
        std::vector<std::string> effects;
        for (const game::FxEvent& e : world->outbox.fxEvents) {
            // Impact effects belong to other entity numbers, so only the gun's own effects are
            // kept.
            if (e.entity != gun->number) continue;  // the impact on the far wall
            effects.push_back(e.name);
            EXPECT_EQ(e.tag, e.name == "muzzle" ? "tag_flash" : "tag_brass");
        }
        EXPECT_EQ(effects, c.effects) << c.model;
        EXPECT_EQ(t().fireCount, 1);
        EXPECT_EQ(t().fireSoundHoldMs, 300);
    }
    // The last case, the bare model, logs the missing tag.
    EXPECT_EQ(lines.back(), "turret xmodel/mg_bare has no tag_flash");
    // The shot from the bare model played no sound, even though it still counted as a fire and set
    // the hold.
    EXPECT_TRUE(played.empty());
}

TEST_F(TurretFireTest, AShotPlaysItsFireSoundOnce) {
    start({{"aiSpread", "0"}});
    game::shootTurret(*world, *gun);
    EXPECT_EQ(std::count(played.begin(), played.end(), "mg_fire"), 1) << played.size() << " sounds";
}

TEST_F(TurretFireTest, EarthquakeAtTheTurret) {
    start();
    game::shootTurret(*world, *gun);
    ASSERT_EQ(world->outbox.earthquakes.size(), 1u);
    const game::EarthquakeEvent& q = world->outbox.earthquakes.back();
    EXPECT_EQ(q.source, (Vec3{0, 0, 0}));
    EXPECT_EQ(q.duration, 100);
    EXPECT_FLOAT_EQ(q.scale, 0.05f);
    EXPECT_EQ(played.back(), "mg_fire");
}

TEST_F(TurretFireTest, NoSpreadShootsAlongTheBarrelAndStillDraws) {
    start({{"aiSpread", "0"}});
    // With yaw 10 the shot should run along (cos 10°, sin 10°).
    t().yaw = 10.0f;
    game::shootTurret(*world, *gun);
    const Vec3 d = lastShot();
    EXPECT_NEAR(d[0], std::cos(10.0f * game::kDegToRad), 1e-4f);
    EXPECT_NEAR(d[1], std::sin(10.0f * game::kDegToRad), 1e-4f);
    // Even with zero spread the shot draws two random numbers, so the generator's next value is
    // the third value from the seed.
    script::MersenneTwister expected(game::kTurretRandomSeed);
    expected.next();
    expected.next();
    EXPECT_EQ(world->turrets.random.next(), expected.next());
}

TEST_F(TurretFireTest, AimPullOnlyWhenNotInAPlayersHands) {
    start({{"aiSpread", "0"}, {"playerSpread", "0"}});
    game::Entity& target = placeSoldier(*world, "allies", {300, 20, 0});
    t().aimTarget = target.object;
    t().aimPoint = {300, 20, 20};
    t().flags |= game::kTurretHasAim;
    game::shootTurret(*world, *gun);
    script::MersenneTwister mt(game::kTurretRandomSeed);
    // Each draw maps a 32-bit value into [-1, 1) as value / 2^32 * 2 - 1.
    const auto draw = [&mt] {
        return static_cast<float>(static_cast<double>(mt.next()) * (1.0 / 4294967296.0) * 2.0 - 1.0);
    };
    const float r1 = draw(), r2 = draw();
    // The flash sits 40 ahead of and 20 above the origin, at (40, 0, 20). The flat direction to
    // the target is therefore (260, 20, 0), and side is perpendicular to it. The aim point moves
    // 8·r1 along side and 8·r2 upward, and the shot then points from the flash to that moved
    // point.
    const Vec3 n = game::normalized({260, 20, 0});
    const Vec3 side = game::normalized({n[1], -n[0], 0});
    const Vec3 jittered = game::add(game::add({300, 20, 20}, game::scale(side, 8 * r1)), {0, 0, 8 * r2});
    const Vec3 pulled = game::normalized(game::sub(jittered, {40, 0, 20}));
    const Vec3 d = lastShot();
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(d[i], pulled[i], 1e-3f);

    // When the player owns the turret the aim pull is skipped; with playerSpread 0 the shot runs
    // along the barrel, where x is about 1.
    t().inUse = true;
    t().owner = world->player->object;
    world->outbox.tracerEvents.clear();
    game::shootTurret(*world, *gun);
    const Vec3 barrel = lastShot();
    EXPECT_NEAR(barrel[0], 1.0f, 1e-5f);
}

TEST_F(TurretFireTest, DebugFireCountsTurrets) {
    start();
    // The debug fire returns the number of turrets and logs the model, origin and yaw of each.
    EXPECT_EQ(game::debugFireTurrets(*world), 1);
    EXPECT_EQ(lines.back(), "debug turret xmodel/mg at 0.000000,0.000000,0.000000 yaw 0.000000");
    // Once the gun is freed, the count drops to 0 and nothing is logged.
    world->freeEntity(*gun);
    lines.clear();
    EXPECT_EQ(game::debugFireTurrets(*world), 0);
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace tlm::test
