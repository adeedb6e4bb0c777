/*
 * Exercises rocket projectiles in a walled concrete room with a water pool and a wall that
 * swallows projectiles. The room is built by the RocketRoom fixture, and each test registers its
 * weapons with addRocket before buildRoom loads the map. Rockets are then spawned or fired and the
 * world is stepped one frame at a time. Each frame advances level time by 50 ms, as the
 * first-frame positions show. The checks read recorded sound aliases, effect events, body health,
 * the world random state and each rocket's RocketState record. The debug tests set or clear
 * TLM_ROCKET_DEBUG and reset the cached switch around a flight, then read the captured lines with
 * takeLines.
 */
#include "game/combat/rockets.hpp"

#include "game/combat/bullet_room.hpp"
#include "game/combat/bullets.hpp"
#include "game/combat/damage.hpp"
#include "game/combat/rocket_debug.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::test::WeaponKeys;

namespace rockets_test {

// OR'd into the sky material's surface flags on top of the concrete flags, which gives the wall at
// x 600 its swallowing surface.
constexpr uint32_t kSwallowSurface = 0x10;

// Test names from the cases' descriptions.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    // gtest accepts only letters, digits and underscores in parameter names, so every other
    // character becomes an underscore; "falling at 30" becomes "falling_at_30".
    std::string n = info.param.name;
    // The cast to unsigned char keeps isalnum defined for bytes above 127.
    std::replace_if(n.begin(), n.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) == 0; }, '_');
    return n;
}

// The bullet room with a water pool (x -1000..-600, y 400..800, z 0..100) and a wall at
// x 600..601 (y -1000..-600) whose surface swallows projectiles.
class RocketRoom : public tlm::test::BulletRoom {
protected:
    void buildRoom(bool mp = false) {
        // Each row pairs an event and surface name with an effect file. There is no default
        // grenade row, so the grenade case below uses surface 5, which picks a concrete row.
        folder.add("fx/rockets.csv", "bullet_small_normal,water,fx/splash.efx\n"
                                     "bullet_small_reflect,water,fx/spray.efx\n"
                                     "rocket_explode,default,fx/boom.efx\n"
                                     "rocket_explode,concrete,fx/boom_concrete.efx\n"
                                     "grenade_explode,concrete,fx/gboom.efx\n");
        tlm::test::MapBuilder map;
        const int concrete = map.material("test/concrete", 1, tlm::test::kRoomConcreteSurface);
        const int water = map.material("test/water", 0x20, 20u << 20);
        const int swallow = map.material("test/sky", 1, tlm::test::kRoomConcreteSurface | kSwallowSurface);
        // Walls at ±1024 in x and y: the fired rocket ends on the y 1024 wall, and the debug
        // rocket ends on the x 1024 wall.
        map.room({-1024, -1024, 0}, {1024, 1024, 512}, 16, concrete);
        // Water from z 0 to 100, so a trace from z 150 down to 20 enters it, and a trace from z 90
        // starts inside it.
        map.box({-1000, 400, 0}, {-600, 800, 100}, water);
        // The wall spans y -1000..-600, so a rocket at y -800 flying along +x meets it at x 600.
        map.box({600, -1000, 0}, {601, -600, 400}, swallow);
        addBody();
        // The player starts at x -900, where the escape test's rocket flying along -x hits it.
        load(map, {{{"classname", "info_player_start"}, {"origin", "-900 0 0"}}}, mp);
        world->cvars["g_player_maxhealth"] = "100";
        world->spawnMapEntities();
        // Appends " at" when a position is passed, so expectations can tell positioned sounds from
        // unpositioned ones.
        world->hooks.playSound = [this](const std::string& alias, const Vec3* at, float*, int32_t) {
            sounds.push_back(alias + (at ? " at" : ""));
            return 1;
        };
    }

    // The defaults describe a 1000 units/s rocket that explodes on impact, dealing 50 direct and
    // 200 splash damage within 300 units.
    void addRocket(const std::string& name, WeaponKeys extra) {
        WeaponKeys keys = {{"weaponType", "projectile"},
                           {"projectileSpeed", "1000"},
                           {"damage", "50"},
                           {"projImpactExplode", "1"},
                           {"explosionInnerDamage", "200"},
                           {"explosionOuterDamage", "200"},
                           {"explosionRadius", "300"},
                           {"projExplosionType", "rocket"}};
        // An extra key that is already present overwrites the value in place, and an unknown key
        // is appended. Each key therefore appears once, and the defaults keep their order.
        for (const auto& kv : extra) {
            const std::string& key = kv.first;
            const auto it = std::find_if(keys.begin(), keys.end(), [&key](const auto& e) { return e.first == key; });
            if (it != keys.end()) it->second = kv.second;
            else keys.push_back(kv);
        }
        addWeapon(name, keys);
    }

    // Frames until the rocket is gone; false when it lives past the limit.
    bool flyOut(const Entity* rocket, int limit = 100) {
        // Stops as soon as the rocket is freed, so the caller's later checks see the world right
        // after the removal frame.
        for (int i = 0; i < limit && !rocket->object->freed; ++i) world->frame(true);
        return rocket->object->freed;
    }

    // flyOut with the debug switch set, read again before and after.
    bool flyWithDebug(const Entity* rocket) {
        ::setenv("TLM_ROCKET_DEBUG", "1", 1);
        // The switch is cached, so it is read again after the variable changes and once more after
        // the variable is cleared. This keeps the debug state from leaking into later tests.
        resetRocketDebugSwitch();
        const bool gone = flyOut(rocket);
        ::unsetenv("TLM_ROCKET_DEBUG");
        resetRocketDebugSwitch();
        return gone;
    }

    std::vector<std::string> fxNames() const {
        std::vector<std::string> out;
        for (const FxEvent& e : world->outbox.fxEvents) out.push_back(e.name);
        return out;
    }

    const FxEvent* fx(const std::string& name) const {
        for (const FxEvent& e : world->outbox.fxEvents)
            if (e.name == name) return &e;
        return nullptr;
    }

    std::vector<std::string> sounds;
};

// A rocket of speed 0 never moves, so it ends only by running out its lifetime.
TEST_F(RocketRoom, ARocketOfSpeedZeroExplodesWhereFiredThirtySecondsLater) {
    addRocket("still", {{"projectileSpeed", "0"}, {"projExplosionEffect", "fx/extra.efx"},
                        {"destabilizeDistance", "10"}, {"destabilizationAngleMax", "30"}});
    buildRoom();
    // This body stands 100 units away, inside the 300-unit radius, so it shows that the timeout
    // explosion still deals splash damage.
    Entity* near = body({100, 0, 0}, "allies");
    Entity* rocket = spawnRocket(*world, nullptr, "still", {0, 0, 30}, {1, 0, 0});
    const int64_t launch = world->levelTime;
    // The random state is kept to show that a destabilize distance of 10 never triggers a draw
    // when the speed is 0.
    const uint32_t drawsBefore = world->combat.random.state;

    world->frame(true);
    // Jumps to 100 ms before expiry. The next frame ends at lifetime minus 50 and leaves the
    // rocket alive, and the frame after ends exactly at the lifetime and frees it.
    world->levelTime = launch + kRocketLifeMs - 100;
    world->frame(true);
    EXPECT_FALSE(rocket->object->freed);
    EXPECT_EQ(rocket->object->get("origin").asVector(), (Vec3{0, 0, 30}));
    EXPECT_TRUE(sounds.empty());

    world->frame(true);
    ASSERT_TRUE(rocket->object->freed);
    EXPECT_EQ(world->levelTime, launch + kRocketLifeMs);
    // It never wobbled: no draws.
    EXPECT_EQ(world->combat.random.state, drawsBefore);
    EXPECT_EQ(sounds, (std::vector<std::string>{"rocket_explode_default at"}));
    ASSERT_NE(fx("fx/boom.efx"), nullptr);
    EXPECT_EQ(fx("fx/boom.efx")->origin, (Vec3{0, 0, 30}));
    // No surface was struck, so the explosion faces straight up.
    EXPECT_EQ(fx("fx/boom.efx")->direction, (Vec3{0, 0, 1}));
    ASSERT_NE(fx("fx/extra.efx"), nullptr);
    EXPECT_EQ(fx("fx/extra.efx")->direction, (Vec3{0, 0, 1}));
    EXPECT_LT(health(near), 1000);
    // Pruned after the pass, record and all.
    EXPECT_TRUE(world->combat.rocketList.empty());
    EXPECT_TRUE(world->combat.rockets.empty());
}

// A fired rocket gets its model, trail, owner and fire sound, starts its flight one frame early
// and explodes on the far wall.
TEST_F(RocketRoom, FiredRocketsFlyFromTheMuzzleWithTheirTrail) {
    addRocket("rpg", {{"projectileModel", "xmodel/rocket"}, {"projTrailEffect", "fx/trail.efx"},
                      {"firesound", "rpg_fire"}});
    buildRoom();
    Entity* shooter = body({-600, 0, 0}, "axis");
    const uint32_t before = world->combat.random.state;
    const Vec3 kick = fireWeaponShot(*world, *shooter, "rpg", {-600, 0, 50}, {0, 1, 0}, true, 0.0f);
    EXPECT_NEAR(kick[0], 0.0f, 1e-4f);
    // The returned vector is 64 along the aim direction (0,1,0).
    EXPECT_NEAR(kick[1], 64.0f, 1e-4f);
    EXPECT_EQ(kick[2], 0.0f);
    EXPECT_FALSE(world->combat.firingLastShot);
    // Only the spread's two draws.
    WorldRandom model{before};
    // Replaying two draws from the saved state must reproduce the world state, which shows that
    // spawning the rocket draws nothing beyond the spread.
    model.draw();
    model.draw();
    EXPECT_EQ(world->combat.random.state, model.state);

    ASSERT_EQ(world->combat.rocketList.size(), 1u);
    EXPECT_EQ(world->combat.rocketsSpawned, 1);
    Entity* rocket = world->entityByNumber(world->combat.rocketList[0]);
    ASSERT_NE(rocket, nullptr);
    EXPECT_EQ(rocket->classname, "rocket");
    EXPECT_EQ(rocket->object->get("model").toString(), "xmodel/rocket");
    const Vec3 angles = rocket->object->get("angles").asVector();
    EXPECT_NEAR(angles[0], 0.0f, 1e-4f);
    // A yaw of 90 degrees matches the +y aim.
    EXPECT_NEAR(angles[1], 90.0f, 1e-4f);
    const RocketState& r = world->combat.rockets.at(rocket->number);
    EXPECT_EQ(r.owner, shooter->number);
    // Motion is timed from 50 ms before launch, so after one 50 ms frame the rocket has flown 100
    // ms, which is 100 units at 1000 units/s.
    EXPECT_EQ(r.motionTime, world->levelTime - 50);
    EXPECT_NEAR(r.motionDelta[1], 1000.0f, 1e-3f);
    EXPECT_EQ(damageWeapon(*world, rocket, shooter), "rpg");
    ASSERT_NE(fx("fx/trail.efx"), nullptr);
    EXPECT_EQ(fx("fx/trail.efx")->entity, rocket->number);
    EXPECT_EQ(fx("fx/trail.efx")->tag, "tag_origin");
    // The fire sound must play once, whether or not it carries a position.
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "rpg_fire at") + std::count(sounds.begin(), sounds.end(), "rpg_fire"), 1);

    // The first frame flies from the muzzle to where 100 ms of flight put it.
    world->frame(true);
    EXPECT_NEAR(rocket->object->get("origin").asVector()[1], 100.0f, 1e-2f);
    // The far wall (y 1024) ends it with the concrete explosion.
    ASSERT_TRUE(flyOut(rocket));
    EXPECT_NE(std::find(sounds.begin(), sounds.end(), "rocket_explode_concrete at"), sounds.end());
    ASSERT_NE(fx("fx/boom_concrete.efx"), nullptr);
    EXPECT_NEAR(fx("fx/boom_concrete.efx")->origin[1], 1024.0f, 0.5f);
    // The explosion faces the wall's normal, back toward the shooter.
    EXPECT_EQ(fx("fx/boom_concrete.efx")->direction, (Vec3{0, -1, 0}));
}

struct StrikeCase {
    const char* name;
    const char* damage;
    const char* impactExplode;
    int32_t struckLoss;    // of the entity hit
    bool neighbourHurt;    // splash reached the body beside it
    bool explosionHeard;
};

// With an impact explosion, the struck body loses exactly the direct damage while the body beside
// it is hurt by the splash. Without one, only the direct damage happens: there is no explosion
// sound and no effect.
const StrikeCase kStrikes[] = {
    {"direct damage and a splash that spares the struck", "50", "1", 50, true, true},
    {"no direct damage still spares the struck", "0", "1", 0, true, true},
    {"no impact explosion: direct damage only", "50", "0", 50, false, false},
};

class RocketStrikeTest : public RocketRoom, public ::testing::WithParamInterface<StrikeCase> {};

TEST_P(RocketStrikeTest, StruckEntityAndSplash) {
    const StrikeCase& c = GetParam();
    addRocket("rpg", {{"damage", c.damage}, {"projImpactExplode", c.impactExplode}});
    buildRoom();
    // This body stands in the path of the rocket flying along +x from x 0. The second body, 60
    // units to its side, is within the 300-unit splash radius.
    Entity* struck = body({200, 0, 0}, "allies");
    Entity* beside = body({200, 60, 0}, "allies");
    Entity* rocket = spawnRocket(*world, nullptr, "rpg", {0, 0, 50}, {1, 0, 0});
    ASSERT_TRUE(flyOut(rocket));
    // The loss is measured from a starting health of 1000.
    EXPECT_EQ(1000 - health(struck), c.struckLoss);
    EXPECT_EQ(health(beside) < 1000, c.neighbourHurt);
    const bool heard = std::find(sounds.begin(), sounds.end(), "rocket_explode_default at") != sounds.end();
    EXPECT_EQ(heard, c.explosionHeard);
    EXPECT_EQ(fxNames().empty(), !c.explosionHeard);
    // An explosion on a model leaves no marks.
    if (c.explosionHeard) {
        ASSERT_NE(fx("fx/boom.efx"), nullptr);
        // The rocket struck a body rather than the world, so the explosion event carries noDecals.
        EXPECT_TRUE(fx("fx/boom.efx")->noDecals);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RocketStrikeTest, ::testing::ValuesIn(kStrikes),
                         caseName<StrikeCase>);

TEST_F(RocketRoom, ASwallowingSurfaceRemovesTheRocketSilently) {
    addRocket("rpg", {});
    buildRoom();
    // From y -800 along +x, the rocket reaches the swallowing wall at x 600 before anything else.
    Entity* rocket = spawnRocket(*world, nullptr, "rpg", {0, -800, 50}, {1, 0, 0});
    ASSERT_TRUE(flyOut(rocket));
    EXPECT_TRUE(sounds.empty());
    EXPECT_TRUE(world->outbox.fxEvents.empty());
}

struct SplashCase {
    const char* name;
    Vec3 start;
    float speedZ;
    bool splashes;
};

// Only a vertical speed above 30 in magnitude splashes: -31 splashes, -30 does not, and a rising
// 200 does. A trace that starts inside the water makes no entry at all.
const SplashCase kSplashes[] = {
    {"falling fast", {-800, 600, 150}, -31.0f, true},
    {"falling at 30", {-800, 600, 150}, -30.0f, false},
    {"rising fast", {-800, 600, 150}, 200.0f, true},
    {"starting in the water", {-800, 600, 90}, -200.0f, false},
};

class RocketWaterTraceTest : public RocketRoom, public ::testing::WithParamInterface<SplashCase> {};

TEST_P(RocketWaterTraceTest, WaterSplashesOnlyAbove30UnitsPerSecond) {
    const SplashCase& c = GetParam();
    buildRoom();
    // Goes straight down to z 20, crossing the water top at z 100 unless the trace starts below
    // it.
    const Vec3 end{c.start[0], c.start[1], 20.0f};
    // The splash check reads the velocity argument, not the trace direction, which is why a rising
    // speed on a falling trace still splashes.
    const TraceResult tr = missileTrace(*world, c.start, end, kMissileMask, -1, {100.0f, 0.0f, c.speedZ});
    // The projectile goes on through the water either way.
    EXPECT_EQ(tr.fraction, 1.0f);
    EXPECT_EQ(world->combat.projectileWaterEntries, c.splashes ? 1 : 0);
    if (!c.splashes) {
        EXPECT_TRUE(sounds.empty());
        EXPECT_TRUE(world->outbox.fxEvents.empty());
        return;
    }
    EXPECT_EQ(sounds, (std::vector<std::string>{"bullet_small_water at"}));
    ASSERT_EQ(fxNames(), (std::vector<std::string>{"fx/splash.efx", "fx/spray.efx"}));
    // The splash effect sits at the trace start and faces up.
    EXPECT_EQ(world->outbox.fxEvents[0].origin, c.start);
    EXPECT_EQ(world->outbox.fxEvents[0].direction, (Vec3{0, 0, 1}));
    const Vec3 n = normalized(Vec3{100.0f, 0.0f, c.speedZ});
    // The spray faces along the velocity with its z made positive. For (100, 0, -31), z becomes
    // +0.296 after normalizing.
    EXPECT_EQ(world->outbox.fxEvents[1].direction, (Vec3{n[0], n[1], std::fabs(n[2])}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RocketWaterTraceTest, ::testing::ValuesIn(kSplashes),
                         caseName<SplashCase>);

struct WobbleCase {
    const char* name;
    const char* weaponType;
    bool stableShooter;
    bool wobbles;
};

// Wobbling needs a weapon type of exactly "projectile" and a shooter without $stablemissile.
// "Projectile" shows that the comparison is case sensitive.
const WobbleCase kWobbles[] = {
    {"a projectile weapon wobbles", "projectile", false, true},
    {"a stable shooter's rocket flies straight", "projectile", true, false},
    {"the weapon type is matched exactly", "Projectile", false, false},
};

class RocketWobbleTest : public RocketRoom, public ::testing::WithParamInterface<WobbleCase> {};

TEST_P(RocketWobbleTest, FirstWobbleAfterTheDestabilizeDistance) {
    const WobbleCase& c = GetParam();
    // 150 units at 1000 units/s: 150 ms, timed from 50 ms before launch.
    addRocket("rpg", {{"weaponType", c.weaponType}, {"destabilizeDistance", "150"},
                      {"destabilizationAngleMax", "20"}, {"destabilizationBaseTime", "0.4"}});
    buildRoom();
    Entity* shooter = body({-900, 0, 0}, "axis");
    if (c.stableShooter) shooter->object->set("$stablemissile", 1);
    Entity* rocket = spawnRocket(*world, shooter, "rpg", {-800, 0, 200}, {1, 0, 0});
    const RocketState& r = world->combat.rockets.at(rocket->number);
    // The interval is 150 / 1000 · 1000 = 150 ms.
    EXPECT_FLOAT_EQ(r.destabilizeInterval, 150.0f);
    const int64_t launch = world->levelTime;

    world->frame(true);
    world->frame(true);
    EXPECT_FALSE(r.destabilized);
    const uint32_t before = world->combat.random.state;
    // The wobble is due at launch + 100, which is launch - 50 plus 150. This third frame, at
    // launch + 150, is the first to pass it strictly.
    world->frame(true);
    EXPECT_EQ(r.destabilized, c.wobbles);
    if (!c.wobbles) {
        EXPECT_EQ(world->combat.random.state, before);
        EXPECT_EQ(r.motionDelta, (Vec3{1000, 0, 0}));
        return;
    }
    WorldRandom model{before};
    // A wobble makes exactly three random draws.
    for (int i = 0; i < 3; ++i) model.draw();
    EXPECT_EQ(world->combat.random.state, model.state);
    // A new straight segment from where the rocket is, turned by at most the angle.
    EXPECT_EQ(r.motionTime, launch + 150);
    EXPECT_EQ(r.motionBase, rocket->object->get("origin").asVector());
    EXPECT_NEAR(length(r.motionDelta), 1000.0f, 0.1f);
    // The turn from +x stays below atan(tan 20° · √3), about 32.2°.
    EXPECT_LT(std::acos(r.motionDelta[0] / 1000.0f), std::atan(std::tan(20.0f * kDegToRad) * std::sqrt(3.0f)) + 1e-3f);
    // After the first wobble, the interval switches to the base time: 0.4 s becomes 400 ms.
    EXPECT_FLOAT_EQ(r.destabilizeInterval, 400.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, RocketWobbleTest, ::testing::ValuesIn(kWobbles),
                         caseName<WobbleCase>);

// "rpg" wobbles at a 50 ms interval, then 200 ms, then 100 ms. "far" has an interval too large
// ever to come due, and "once" has a 0 interval followed by a 1e30 s base time.
TEST_F(RocketRoom, LaterWobblesShrinkByTheRatioAndHugeIntervalsNeverCome) {
    addRocket("rpg", {{"destabilizeDistance", "50"}, {"destabilizationBaseTime", "0.2"},
                      {"destabilizationTimeReductionRatio", "0.5"}});
    addRocket("far", {{"destabilizeDistance", "2147483647"}, {"projectileSpeed", "1"}});
    addRocket("once", {{"destabilizeDistance", "0"}, {"destabilizationBaseTime", "1e30"}});
    buildRoom();
    Entity* rocket = spawnRocket(*world, nullptr, "rpg", {-800, 0, 250}, {1, 0, 0});
    Entity* slow = spawnRocket(*world, nullptr, "far", {-800, 100, 250}, {1, 0, 0});
    Entity* once = spawnRocket(*world, nullptr, "once", {-800, -100, 250}, {1, 0, 0});
    const RocketState& r = world->combat.rockets.at(rocket->number);
    const RocketState& s = world->combat.rockets.at(slow->number);
    const RocketState& o = world->combat.rockets.at(once->number);
    const int64_t launch = world->levelTime;
    std::vector<int64_t> wobbleTimes;
    for (int i = 0; i < 12; ++i) {
        const int64_t before = r.motionTime;
        world->frame(true);
        if (r.motionTime != before) wobbleTimes.push_back(r.motionTime);
    }
    // The first wobble is due at launch and passes at launch + 50. The next is due 200 ms later
    // and passes at +300, a difference of 250. The one after is due 100 ms later, at +400, and
    // passes at +450, a difference of 150.
    ASSERT_GE(wobbleTimes.size(), 3u);
    // 50 ms after the launch's start time, then 200 ms, then 100 ms (each strictly passed).
    EXPECT_EQ(wobbleTimes[1] - wobbleTimes[0], 250);
    EXPECT_EQ(wobbleTimes[2] - wobbleTimes[1], 150);
    EXPECT_FALSE(s.destabilized);
    // Its first wobble was due at once; the next lies beyond any level time.
    EXPECT_TRUE(o.destabilized);
    // With a zero interval, the wobble is due at launch - 50 and fires on the first frame, at
    // launch + 50.
    EXPECT_EQ(o.motionTime, launch + 50);
}

TEST_F(RocketRoom, SpeedsBeyondTheIntegerRangeSaturate) {
    addRocket("fast", {{"projectileSpeed", "99999999999"}, {"destabilizeDistance", "99999999999"}});
    addRocket("back", {{"projectileSpeed", "-99999999999"}});
    buildRoom();
    const RocketState& f =
        world->combat.rockets.at(spawnRocket(*world, nullptr, "fast", {0, 0, 50}, {1, 0, 0})->number);
    const RocketState& b =
        world->combat.rockets.at(spawnRocket(*world, nullptr, "back", {0, 0, 50}, {1, 0, 0})->number);
    // Both the speed and the distance saturate to 2147483647. The interval is therefore 2147483647
    // / 2147483647 · 1000 = 1000 ms.
    EXPECT_EQ(f.motionDelta[0], 2147483647.0f);
    EXPECT_FLOAT_EQ(f.destabilizeInterval, 1000.0f);
    EXPECT_EQ(b.motionDelta[0], -2147483647.0f);
}

TEST_F(RocketRoom, PruningDropsRocketsFreedFromOutsideAndKeepsTheOrder) {
    addRocket("rpg", {});
    buildRoom();
    Entity* a = spawnRocket(*world, nullptr, "rpg", {-800, -200, 250}, {0, 0, 1});
    Entity* b = spawnRocket(*world, nullptr, "rpg", {-800, 0, 250}, {0, 0, 1});
    Entity* c = spawnRocket(*world, nullptr, "rpg", {-800, 200, 250}, {0, 0, 1});
    // The rocket is freed outside the rocket pass, so only pruneMissiles removes it from
    // rocketList and rockets.
    world->freeEntity(*b);
    pruneMissiles(*world);
    EXPECT_EQ(world->combat.rocketList, (std::vector<int32_t>{a->number, c->number}));
    EXPECT_EQ(world->combat.rockets.count(b->number), 0u);
    // The spawn counter is not lowered by pruning.
    EXPECT_EQ(world->combat.rocketsSpawned, 3);
}

TEST_F(RocketRoom, RocketDangerRecordFollowsTheFlight) {
    // Not a "projectile" weapon: no wobble moves the segment after the record is taken.
    addRocket("rpg", {{"weaponType", "turret"}});
    buildRoom();
    Entity* shooter = body({-900, 0, 0}, "axis");
    Entity* rocket = spawnRocket(*world, shooter, "rpg", {-800, 0, 250}, {1, 0, 0});
    const RocketState& r = world->combat.rockets.at(rocket->number);
    // At spawn the record holds gravity motion, surface bounce and a ping time of -1000. The first
    // frame then replaces these with the rocket's own linear segment.
    EXPECT_EQ(r.danger.motionType, kMotionGravity);
    EXPECT_TRUE(r.danger.surfaceBounce);
    EXPECT_EQ(r.danger.lastPingTime, -1000);
    world->frame(true);
    EXPECT_EQ(r.danger.motionType, kMotionLinear);
    EXPECT_FALSE(r.danger.surfaceBounce);
    EXPECT_EQ(r.danger.weapon, "rpg");
    EXPECT_EQ(r.danger.owner, shooter->number);
    EXPECT_EQ(r.danger.explodeTime, r.dieTime);
    EXPECT_EQ(r.danger.motionBase, r.motionBase);
    EXPECT_EQ(r.danger.motionDelta, r.motionDelta);
}

TEST_F(RocketRoom, ExplosionKindsBySurfaceAndType) {
    struct Case {
        const char* type;
        int32_t surface;
        std::vector<std::string> sounds;
        std::vector<std::string> effects;
    };
    // An empty type gives the grenade rows, and "Rocket" and "1" give the rocket rows. "2" and
    // "mortar" produce nothing, and neither does surface 23, even for "rocket".
    const std::vector<Case> cases = {
        {"", 5, {"grenade_explode_concrete at"}, {"fx/gboom.efx"}},
        {"Rocket", 0, {"rocket_explode_default at"}, {"fx/boom.efx"}},
        {"1", 5, {"rocket_explode_concrete at"}, {"fx/boom_concrete.efx"}},
        {"2", 5, {}, {}},
        {"mortar", 5, {}, {}},
        {"rocket", 23, {}, {}},
    };
    int index = 0;
    // The weapons are named w0, w1 and so on, so the loop below finds each case's weapon by its
    // index.
    for (const Case& c : cases) addRocket("w" + std::to_string(index++), {{"projExplosionType", c.type}});
    buildRoom();
    index = 0;
    for (const Case& c : cases) {
        sounds.clear();
        world->outbox.fxEvents.clear();
        missileExplosionEvent(*world, "w" + std::to_string(index++), {1, 2, 3}, {0, 1, 0}, c.surface, true);
        EXPECT_EQ(sounds, c.sounds) << c.type;
        EXPECT_EQ(fxNames(), c.effects) << c.type;
        for (const FxEvent& e : world->outbox.fxEvents) EXPECT_TRUE(e.noDecals);
    }
}

}  // namespace rockets_test

namespace rockets_test {

TEST_F(RocketRoom, TheDebugLineTakesNamesAsText) {
    // The name holds format sequences, and the expected line shows them printed literally.
    addRocket("r%s%n", {});
    buildRoom();
    Entity* rocket = spawnRocket(*world, nullptr, "r%s%n", {0, 0, 50}, {1, 0, 0});
    const bool gone = flyWithDebug(rocket);
    ASSERT_TRUE(gone);
    // The rocket ends on the x 1024 wall, level with its launch height of 50.
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"rocket r%s%n hits world at 1023.875000,0.000000,50.000000"}));
}

TEST_F(RocketRoom, TheDebugSwitchIsReadOnceUntilReset) {
    addRocket("r", {});
    buildRoom();
    struct Step {
        bool set;    // the variable as the rocket flies
        bool reset;  // the switch read again before it
        size_t lines;
    };
    // The lines follow the cached switch rather than the variable. Clearing without a reset still
    // logs, and setting without a reset still stays silent until the next reset.
    const Step steps[] = {{true, true, 1}, {false, false, 1}, {false, true, 0}, {true, false, 0}, {true, true, 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.set << step.reset);
        if (step.set) ::setenv("TLM_ROCKET_DEBUG", "1", 1);
        else ::unsetenv("TLM_ROCKET_DEBUG");
        if (step.reset) resetRocketDebugSwitch();
        const bool gone = flyOut(spawnRocket(*world, nullptr, "r", {0, 0, 50}, {1, 0, 0}));
        ASSERT_TRUE(gone);
        EXPECT_EQ(takeLines().size(), step.lines);
    }
    ::unsetenv("TLM_ROCKET_DEBUG");
    // Leaves the switch off for the tests that follow.
    resetRocketDebugSwitch();
}

TEST_F(RocketRoom, TheDebugLineEscapesTheClassNameOfWhatItHits) {
    addRocket("r", {});
    buildRoom();
    // The player's class name carries an escape byte, which the debug line must print as \x1B.
    world->player->classname = "pl\x1b[2Jayer";
    // From x -700 along -x, the rocket reaches the player at x -900 before the wall.
    Entity* rocket = spawnRocket(*world, nullptr, "r", {-700, 0, 40}, {-1, 0, 0});
    const bool gone = flyWithDebug(rocket);
    ASSERT_TRUE(gone);
    const std::vector<std::string> lines = takeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("rocket r hits pl\\x1B[2Jayer at ", 0), 0u) << lines[0];
}

}  // namespace rockets_test
