/*
 * Drives grenades through a fixed test room one frame at a time and checks their flight, bouncing,
 * resting, fuse and explosion against the state that grenadeStateOf exposes. GrenadeRoom builds
 * the map, the effect table and the weapon files in SetUp, then routes every played sound into its
 * sounds vector. Each test can then compare sound aliases and source numbers alongside the effect
 * events left in the world's outbox. Most tests call step, which moves level time on by 50 ms and
 * runs only the one grenade, while a few run whole world frames to show that the entity pass and
 * list pruning take part. Random draws are checked by copying the world's generator and drawing
 * from the copy.
 */
#include "game/combat/grenades.hpp"

#include "game/combat/combat_state.hpp"
#include "game/combat/damage.hpp"
#include "game/combat/missile_trace.hpp"
#include "game/combat/rockets.hpp"
#include "game/world/level_fixture.hpp"
#include "game/world/object_keys.hpp"
#include "support/model_files.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace tlm::game;

namespace grenades_test {

// Surface types sit in the bits from 20 up: floors made with these read back as surface 5 and 25
// in the bounce records below.
constexpr uint32_t kConcrete = 5u << 20;
constexpr uint32_t kOddSurface = 25u << 20;

// One call of the playSound hook; positioned says whether a point was passed, and at stays zero
// when none was.
struct HeardSound {
    std::string alias;
    bool positioned = false;
    Vec3 at{};
    int32_t source = 0;
};

// A concrete room (x, y -1024..1024, z 0..512) with a wall whose face is x = 200, a floor
// patch of surface type 25 around (-500, -500), a patch on which projectiles vanish around
// (-500, 500), a pool of water at x 600..800, y -100..100, up to z 100, and inline model 1,
// a 64 x 64 block 32 high.
class GrenadeRoom : public tlm::test::LevelFixture {
protected:
    void SetUp() override {
        tlm::test::MapBuilder map;
        const int concrete = map.material("test/concrete", 1, kConcrete);
        const int odd = map.material("test/odd", 1, kOddSurface);
        // Concrete plus an extra flag; the vanishing test shows a grenade landing on this patch is
        // freed without exploding.
        const int vanish = map.material("test/sky", 1, kConcrete | 0x10);
        const int water = map.material("test/water", 0x20, 20u << 20);
        map.room({-1024, -1024, 0}, {1024, 1024, 512}, 16, concrete);
        map.box({200, -300, 0}, {216, 300, 512}, concrete);
        map.box({-600, -600, 0}, {-400, -400, 1}, odd);
        map.box({-600, 400, 0}, {-400, 600, 1}, vanish);
        map.box({600, -100, 0}, {800, 100, 100}, water);
        map.beginModel();
        map.box({-32, -32, 0}, {32, 32, 32}, concrete);
        map.endModel();
        // Rows are event, surface name and effect file; an explosion away from any surface uses
        // the default row, and no row names surface 25.
        folder.add("fx/grenades.csv", "grenade_bounce,concrete,fx/bounce.efx\n"
                                      "grenade_explode,concrete,fx/blast.efx\n"
                                      "grenade_explode,default,fx/air_blast.efx\n"
                                      "rocket_explode,concrete,fx/rocket_blast.efx\n"
                                      "bullet_small_normal,water,fx/splash.efx\n"
                                      "bullet_small_reflect,water,fx/spray.efx\n");
        // The 0.5 bounce factors make the frag rebound; dud has no bounce keys and the tests show
        // it then stops dead on contact.
        addWeapon("frag", {{"offhandClass", "Frag Grenade"},
                           {"explosionRadius", "256"},
                           {"explosionInnerDamage", "300"},
                           {"explosionOuterDamage", "50"},
                           {"projExplosionEffect", "fx/frag_extra.efx"},
                           {"projExplosionSound", "frag_blast"},
                           {"projectileModel", "xmodel/frag"},
                           {"parallelConcreteBounce", "0.5"},
                           {"perpendicularConcreteBounce", "0.5"},
                           {"parallelDefaultBounce", "0.5"},
                           {"perpendicularDefaultBounce", "0.5"}});
        // potato has no offhand class, so its bounce alias is built from its own name rather than
        // the grenade prefix.
        addWeapon("potato", {{"parallelConcreteBounce", "0.5"}, {"perpendicularConcreteBounce", "0.5"}});
        addWeapon("dud", {});
        // The mixed-case class still marks a smoke grenade, which the smoke test shows holds its
        // fuse until it lies still.
        addWeapon("smoke", {{"offhandClass", "SMOKE grenade"}});
        // launcher and flare differ only in explosion type, which selects the rocket rows, or the
        // flare effect with no sound at all.
        addWeapon("launcher", {{"projExplosionType", "Rocket"}});
        addWeapon("flare", {{"projExplosionType", "flare"}, {"projExplosionEffect", "fx/flare.efx"}});
        load(map, {{{"classname", "info_player_start"}, {"origin", "-900 0 0"}}});
        world->spawnMapEntities();
        // Records each sound instead of playing it and reports success; looping tests clear the
        // vector themselves.
        world->hooks.playSound = [this](const std::string& alias, const Vec3* at, float*, int32_t source) {
            sounds.push_back({alias, at != nullptr, at ? *at : Vec3{}, source});
            return 1;
        };
    }

    void addWeapon(const std::string& name, const tlm::test::WeaponKeys& keys) {
        folder.add("weapons/sp/" + name, tlm::test::weaponFile(keys));
    }

    // One frame of the grenade alone.
    void step(Entity& g) {
        // Only the level clock and this grenade move, so no other entity runs during the frame.
        world->levelTime += 50;
        runGrenade(*world, g);
    }

    GrenadeState& state(Entity& g) {
        // Fails the test when the grenade has no state; the returned reference lets tests force a
        // motion type or hold.
        GrenadeState* s = grenadeStateOf(*world, g);
        EXPECT_NE(s, nullptr);
        return *s;
    }

    Entity& target(const Vec3& origin) {
        Entity* e = world->spawnEntity("script_origin");
        e->object->set("origin", origin);
        // 1000 health, so splash damage shows as health below 1000 and its absence as exactly
        // 1000.
        e->object->set("health", 1000);
        keys::kTakeDamage.set(*e->object, 1);
        return *e;
    }

    std::vector<std::string> aliases() const {
        std::vector<std::string> out;
        for (const HeardSound& s : sounds) out.push_back(s.alias);
        return out;
    }

    std::vector<std::string> fxNames() const {
        std::vector<std::string> out;
        for (const FxEvent& e : world->outbox.fxEvents) out.push_back(e.name);
        return out;
    }

    std::vector<HeardSound> sounds;
};

TEST_F(GrenadeRoom, SpawnSetsTheFlightAndTakesTwoDraws) {
    world->levelTime = 1000;
    // Drawing twice from a copy taken before the spawn and comparing states proves spawnGrenade
    // took exactly two draws, one per tumble speed.
    WorldRandom expected = world->combat.random;
    const int32_t q1 = expected.draw();
    const int32_t q2 = expected.draw();
    Entity& g = spawnGrenade(*world, world->player, "frag", {0, 0, 100}, {100, 0, 100}, 3500);
    EXPECT_EQ(g.classname, "grenade");
    EXPECT_EQ(world->combat.random.state, expected.state);
    const GrenadeState& s = state(g);
    EXPECT_EQ(s.weapon, "frag");
    EXPECT_EQ(s.owner, world->player->number);
    // The fuse counts from the level time: 1000 + 3500 = 4500.
    EXPECT_EQ(s.explodeTime, 4500);
    EXPECT_EQ(s.motionType, kMotionGravity);
    EXPECT_EQ(s.motionTime, 1000);
    EXPECT_EQ(s.motionDelta, (Vec3{100, 0, 100}));
    EXPECT_NEAR(s.angleBase[0], wrapAngle(-165.0f), 1e-3f);
    EXPECT_NEAR(s.angleBase[1], 0.0f, 1e-4f);
    // Pitch tumbles at 675 plus 90 scaled by the first draw over 32768, yaw not at all, and roll
    // at 315 plus the same scaling of the second draw.
    EXPECT_FLOAT_EQ(s.angleSpeed[0], 675.0f + 90.0f * static_cast<float>(q1) / 32768.0f);
    EXPECT_FLOAT_EQ(s.angleSpeed[1], 0.0f);
    EXPECT_FLOAT_EQ(s.angleSpeed[2], 315.0f + 90.0f * static_cast<float>(q2) / 32768.0f);
    EXPECT_EQ(g.object->get("origin").asVector(), (Vec3{0, 0, 100}));
    EXPECT_EQ(g.object->get("model").asString(), "xmodel/frag");
    EXPECT_EQ(world->combat.grenadeList, std::vector<int32_t>{g.number});
    EXPECT_EQ(world->combat.grenadesSpawned, 1);
}

TEST_F(GrenadeRoom, WithoutBounceKeysAGrenadeRestsAtOnceOnTheFloor) {
    // Thrown steeply down from z 20, it stops on its first floor contact, with motion and tumble
    // zeroed, within ten frames.
    Entity& g = spawnGrenade(*world, nullptr, "dud", {0, 0, 20}, {50, 0, -300}, 10000);
    for (int i = 0; i < 10 && !state(g).atRest; ++i) step(g);
    const GrenadeState& s = state(g);
    ASSERT_TRUE(s.atRest);
    EXPECT_EQ(s.motionType, kMotionStationary);
    EXPECT_EQ(s.motionDelta, (Vec3{}));
    EXPECT_EQ(s.angleSpeed, (Vec3{}));
    EXPECT_EQ(s.angleTime, 0);
    EXPECT_NEAR(g.object->get("origin").asVector()[2], 0.0f, 2.0f);
    // Nothing rebounded, so no bounce surface was recorded.
    EXPECT_TRUE(s.bounceSurfaces.empty());
}

TEST_F(GrenadeRoom, WithoutBounceKeysAGrenadeDropsDownAWall) {
    // At 2000 units per second a 50 ms frame would carry it from x 150 to 250, past the wall face
    // at 200; it halts just short of the face with its speed zeroed but keeps falling.
    Entity& g = spawnGrenade(*world, nullptr, "dud", {150, 0, 300}, {2000, 0, 0}, 10000);
    step(g);
    const GrenadeState& s = state(g);
    EXPECT_EQ(s.motionType, kMotionGravity);
    EXPECT_FALSE(s.atRest);
    EXPECT_EQ(s.motionDelta, (Vec3{}));
    const float x = g.object->get("origin").asVector()[0];
    EXPECT_NEAR(x, 199.85f, 0.3f);
    const float z = g.object->get("origin").asVector()[2];
    step(g);
    step(g);
    const Vec3 later = g.object->get("origin").asVector();
    // Later frames keep x fixed, so the horizontal speed stays zero after the wall hit.
    EXPECT_FLOAT_EQ(later[0], x);
    EXPECT_LT(later[2], z);
}

TEST_F(GrenadeRoom, AGrenadeJustAboveTheFloorIsSnappedToIt) {
    // Starting 1.2 above the floor, one frame puts it at rest near z 1.5 despite its upward speed
    // of 20, and motionBase takes the snapped origin.
    Entity& g = spawnGrenade(*world, nullptr, "frag", {0, 0, 1.2f}, {10, 0, 20}, 10000);
    step(g);
    const GrenadeState& s = state(g);
    EXPECT_TRUE(s.atRest);
    EXPECT_EQ(s.motionType, kMotionStationary);
    EXPECT_NEAR(g.object->get("origin").asVector()[2], 1.5f, 0.2f);
    EXPECT_EQ(s.motionBase, g.object->get("origin").asVector());
}

TEST_F(GrenadeRoom, TheGroundSnapNeverLandsOnAnEntity) {
    Entity* block = world->spawnEntity("script_brushmodel");
    block->object->set("model", "*1");
    block->object->set("origin", Vec3{500, 0, 0});
    world->syncEntityClips();
    // The block top is at z 32, so this grenade is 1.2 above it like the floor case, yet it keeps
    // flying; after 50 ms it is back at 33.2 because 20 × 0.05 up equals ½ × 800 × 0.05² down.
    Entity& g = spawnGrenade(*world, nullptr, "frag", {500, 0, 33.2f}, {10, 0, 20}, 10000);
    step(g);
    const GrenadeState& s = state(g);
    EXPECT_FALSE(s.atRest);
    EXPECT_EQ(s.motionType, kMotionGravity);
    EXPECT_NEAR(g.object->get("origin").asVector()[2], 33.2f, 1e-3f);
}

struct BounceSoundCase {
    const char* weapon;
    const char* alias;
};

// Upper-case POTATO still finds the lower-case alias, so the name is matched without regard to
// case; the frag's grenade offhand class gives it the grenade prefix instead of its own name.
const BounceSoundCase kBounceSounds[] = {
    {"frag", "grenade_bounce_concrete"},
    {"potato", "potato_bounce_concrete"},
    {"POTATO", "potato_bounce_concrete"},
};

TEST_F(GrenadeRoom, AHardBounceOffTheWorldSoundsBySurfaceAndWeapon) {
    for (const BounceSoundCase& c : kBounceSounds) {
        sounds.clear();
        world->outbox.fxEvents.clear();
        // Dropped at 400 downward from z 10, it meets concrete within the frame and rebounds
        // upward faster than 150 with the 0.5 factors.
        Entity& g = spawnGrenade(*world, nullptr, c.weapon, {0, 0, 10}, {0, 0, -400}, 10000);
        step(g);
        const GrenadeState& s = state(g);
        EXPECT_EQ(s.bounceSurfaces, std::vector<int32_t>{5}) << c.weapon;
        EXPECT_EQ(s.lastSurface, 5) << c.weapon;
        EXPECT_EQ(s.motionType, kMotionGravity) << c.weapon;
        EXPECT_GT(s.motionDelta[2], 150.0f) << c.weapon;
        ASSERT_EQ(sounds.size(), 1u) << c.weapon;
        EXPECT_EQ(sounds[0].alias, c.alias);
        EXPECT_TRUE(sounds[0].positioned);
        EXPECT_EQ(sounds[0].source, 2046);
        const std::vector<std::string> fx = fxNames();
        EXPECT_EQ(fx, std::vector<std::string>{"fx/bounce.efx"}) << c.weapon;
        // Freed so that each case starts with only its own grenade.
        world->freeEntity(g);
    }
}

TEST_F(GrenadeRoom, AnUnnamedSurfaceIsRecordedWithoutSound) {
    // Surface 25 has no row in the effect table, so the bounce is stored but makes neither sound
    // nor effect.
    Entity& g = spawnGrenade(*world, nullptr, "frag", {-500, -500, 10}, {0, 0, -400}, 10000);
    step(g);
    EXPECT_EQ(state(g).bounceSurfaces, std::vector<int32_t>{25});
    EXPECT_EQ(state(g).lastSurface, 25);
    EXPECT_TRUE(sounds.empty());
    EXPECT_TRUE(world->outbox.fxEvents.empty());
}

TEST_F(GrenadeRoom, ABounceOffAnEntityIsNeverHard) {
    Entity* block = world->spawnEntity("script_brushmodel");
    block->object->set("model", "*1");
    block->object->set("origin", Vec3{500, 0, 0});
    world->syncEntityClips();
    // Falling onto the block top at z 32 it rebounds as off the floor, but leaves no surface
    // record and no sound.
    Entity& g = spawnGrenade(*world, nullptr, "frag", {500, 0, 42}, {0, 0, -400}, 10000);
    step(g);
    EXPECT_GT(state(g).motionDelta[2], 150.0f);
    EXPECT_TRUE(state(g).bounceSurfaces.empty());
    EXPECT_TRUE(sounds.empty());
}

TEST_F(GrenadeRoom, AVanishingSurfaceFreesTheGrenadeSilently) {
    // A fuse of 50 would end in this same frame, so the zero explosion count shows that the
    // vanishing surface takes precedence over the fuse.
    Entity& g = spawnGrenade(*world, nullptr, "frag", {-500, 500, 10}, {0, 0, -400}, 50);
    step(g);
    EXPECT_TRUE(g.object->freed);
    EXPECT_EQ(world->combat.grenadeExplosions, 0);
    EXPECT_TRUE(sounds.empty());
    // The state outlives the freed entity until pruneMissiles drops it from the list.
    pruneMissiles(*world);
    EXPECT_TRUE(world->combat.grenadeList.empty());
    EXPECT_EQ(grenadeStateOf(*world, g), nullptr);
}

TEST_F(GrenadeRoom, RestingTakesOneTumbleDrawThatItDiscards) {
    Entity& g = spawnGrenade(*world, nullptr, "dud", {0, 0, 3}, {0, 0, -100}, 10000);
    WorldRandom expected = world->combat.random;
    // One draw on the copy matches the world's generator after the grenade comes to rest, though
    // the tumble speed it would set is zeroed.
    expected.draw();
    step(g);
    ASSERT_TRUE(state(g).atRest);
    EXPECT_EQ(world->combat.random.state, expected.state);
    EXPECT_EQ(state(g).angleSpeed, (Vec3{}));
}

TEST_F(GrenadeRoom, TheWorldGravitySettingLeavesTheFlightAlone) {
    world->cvars["g_gravity"] = "400";
    EXPECT_FLOAT_EQ(gravity(*world), 400.0f);
    Entity& g = spawnGrenade(*world, nullptr, "frag", {0, 0, 300}, {0, 0, 0}, 10000);
    // Ten frames are half a second; the expected drop of 100 is ½ × 800 × 0.5², so the flight uses
    // 800 whatever g_gravity reads, while the cvar alone would give 50.
    for (int i = 0; i < 10; ++i) step(g);
    EXPECT_NEAR(g.object->get("origin").asVector()[2], 300.0f - 400.0f * 0.25f, 1e-3f);
}

TEST_F(GrenadeRoom, AStationaryGrenadeWithNothingBelowFallsAgain) {
    Entity& g = spawnGrenade(*world, nullptr, "frag", {0, 0, 200}, {0, 0, 0}, 10000);
    GrenadeState& s = state(g);
    // Forced stationary in midair; one frame finds no ground and returns it to gravity motion from
    // the same base, with the motion clock restarted at the current time.
    s.motionType = kMotionStationary;
    s.atRest = true;
    s.motionBase = {0, 0, 200};
    step(g);
    EXPECT_EQ(s.motionType, kMotionGravity);
    EXPECT_FALSE(s.atRest);
    EXPECT_EQ(s.motionTime, world->levelTime);
    EXPECT_EQ(s.motionBase, (Vec3{0, 0, 200}));
}

TEST_F(GrenadeRoom, AHeldGrenadeStaysPutWhileItsFuseRuns) {
    // Held, it ignores its speed of 100; the 100 ms fuse runs out on the second frame.
    Entity& g = spawnGrenade(*world, nullptr, "frag", {0, 0, 200}, {100, 0, 0}, 100);
    state(g).held = true;
    step(g);
    EXPECT_EQ(g.object->get("origin").asVector(), (Vec3{0, 0, 200}));
    EXPECT_FALSE(g.object->freed);
    step(g);
    EXPECT_TRUE(g.object->freed);
    EXPECT_EQ(world->combat.grenadeExplosions, 1);
}

TEST_F(GrenadeRoom, AHeldGrenadeGoesOffInItsHoldersHand) {
    // holder's right-hand tag is 10 forward and 50 up from the model origin; handless has no hand
    // tag.
    tlm::test::addTestModel(folder, "holder", {{"tag_origin"}, {"tag_weapon_right", 0, {10, 0, 50}}});
    tlm::test::addTestModel(folder, "handless", {{"tag_origin"}});
    struct HandCase {
        const char* model;
        Vec3 blast;
    };
    // With the hand tag the blast moves to the actor at x 100 plus the tag offset, giving (110, 0,
    // 50); without it the grenade explodes where it was held.
    const HandCase cases[] = {{"xmodel/holder", {110, 0, 50}}, {"xmodel/handless", {-50, 0, 200}}};
    for (const HandCase& c : cases) {
        Entity* actor = world->spawnEntity("actor");
        actor->isActor = true;
        actor->object->set("model", c.model);
        actor->object->set("origin", Vec3{100, 0, 0});
        Entity& g = spawnGrenade(*world, nullptr, "dud", {-50, 0, 200}, {}, 50);
        GrenadeState& s = state(g);
        s.motionType = kMotionStationary;
        s.motionBase = {-50, 0, 200};
        s.held = true;
        s.holder = actor->number;
        step(g);
        ASSERT_TRUE(g.object->freed) << c.model;
        // Exploding releases the hold.
        EXPECT_FALSE(s.held);
        const Vec3 at = g.object->get("origin").asVector();
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(at[i], c.blast[i], 1e-3f) << c.model << i;
    }
}

TEST_F(GrenadeRoom, TheFuseEndExplodesWithSplashSoundAndEffects) {
    // near is 60 from the blast, inside the 256 radius; far is 600 away and must stay untouched.
    Entity& near = target({60, 0, 20});
    Entity& far = target({-600, 0, 20});
    Entity& g = spawnGrenade(*world, world->player, "frag", {0, 0, 0.5f}, {0, 0, 0}, 100);
    state(g).motionType = kMotionStationary;
    state(g).motionBase = {0, 0, 0.5f};
    // Whole world frames of 50 ms each: the 100 ms fuse ends on the second.
    world->frame(true);
    EXPECT_FALSE(g.object->freed);
    world->frame(true);
    ASSERT_TRUE(g.object->freed);
    EXPECT_EQ(world->combat.grenadeExplosions, 1);
    EXPECT_LT(near.object->get("health").asInt(), 1000);
    EXPECT_EQ(far.object->get("health").asInt(), 1000);
    const std::vector<std::string> heard = aliases();
    // The surface explosion sound comes first and the weapon's projExplosionSound second.
    EXPECT_EQ(heard, (std::vector<std::string>{"grenade_explode_concrete", "frag_blast"}));
    EXPECT_EQ(sounds[0].source, 2046);
    EXPECT_EQ(sounds[1].source, -1);
    ASSERT_EQ(world->outbox.fxEvents.size(), 2u);
    EXPECT_EQ(world->outbox.fxEvents[0].name, "fx/blast.efx");
    // On the floor the blast effect points straight up and the weapon's extra effect follows it.
    EXPECT_EQ(world->outbox.fxEvents[0].direction, (Vec3{0, 0, 1}));
    EXPECT_EQ(world->outbox.fxEvents[1].name, "fx/frag_extra.efx");
    // The frame drops it from the list and its state with it.
    EXPECT_TRUE(world->combat.grenadeList.empty());
    EXPECT_TRUE(world->combat.grenades.empty());
}

TEST_F(GrenadeRoom, AnExplosionInTheAirPointsAtTheFixedSlant) {
    // A zero fuse explodes on the first frame at z 300, clear of every surface, so the default
    // rows apply.
    Entity& g = spawnGrenade(*world, nullptr, "dud", {0, 0, 300}, {0, 0, 0}, 0);
    step(g);
    ASSERT_TRUE(g.object->freed);
    ASSERT_EQ(aliases(), std::vector<std::string>{"grenade_explode_default"});
    ASSERT_EQ(world->outbox.fxEvents.size(), 1u);
    EXPECT_EQ(world->outbox.fxEvents[0].name, "fx/air_blast.efx");
    // In the air this fixed unit vector takes the place of a surface normal.
    EXPECT_EQ(world->outbox.fxEvents[0].direction, (Vec3{-0.525731f, 0.0f, 0.850651f}));
}

TEST_F(GrenadeRoom, ASmokeGrenadeWaitsUntilItLiesStill) {
    // A zero fuse on a smoke grenade only pushes explodeTime one frame ahead while it is still
    // moving.
    Entity& g = spawnGrenade(*world, nullptr, "smoke", {0, 0, 300}, {0, 0, 0}, 0);
    step(g);
    EXPECT_FALSE(g.object->freed);
    EXPECT_EQ(state(g).explodeTime, world->levelTime + 50);
    int frames = 1;
    while (!g.object->freed && frames < 40) {
        step(g);
        ++frames;
    }
    // About 17 frames of falling, then it goes off in the frame it came to rest.
    ASSERT_TRUE(g.object->freed);
    EXPECT_GT(frames, 10);
    EXPECT_TRUE(state(g).atRest);
    EXPECT_EQ(world->combat.grenadeExplosions, 1);
}

struct EffectsCase {
    const char* weapon;
    std::vector<std::string> sounds;
    std::vector<std::string> effects;
};

TEST_F(GrenadeRoom, ExplosionEffectsFollowTheExplosionType) {
    const EffectsCase cases[] = {
        {"frag", {"grenade_explode_concrete", "frag_blast"}, {"fx/blast.efx", "fx/frag_extra.efx"}},
        {"launcher", {"rocket_explode_concrete"}, {"fx/rocket_blast.efx"}},
        {"flare", {}, {"fx/flare.efx"}},
    };
    for (const EffectsCase& c : cases) {
        sounds.clear();
        world->outbox.fxEvents.clear();
        // The last argument is the surface type, 5 being concrete, used to pick the table rows.
        grenadeExplosionEffects(*world, c.weapon, {1, 2, 3}, {1, 0, 0}, 5);
        EXPECT_EQ(aliases(), c.sounds) << c.weapon;
        EXPECT_EQ(fxNames(), c.effects) << c.weapon;
    }
    // The first effect takes the given direction, while the weapon's extra effect points up
    // regardless.
    world->outbox.fxEvents.clear();
    grenadeExplosionEffects(*world, "frag", {1, 2, 3}, {1, 0, 0}, 5);
    EXPECT_EQ(world->outbox.fxEvents[0].direction, (Vec3{1, 0, 0}));
    EXPECT_EQ(world->outbox.fxEvents[1].direction, (Vec3{0, 0, 1}));
    sounds.clear();
    // On surface 23 the frag plays only its own projExplosionSound.
    grenadeExplosionEffects(*world, "frag", {1, 2, 3}, {1, 0, 0}, 23);
    EXPECT_EQ(aliases(), std::vector<std::string>{"frag_blast"});
}

TEST_F(GrenadeRoom, TheHudListsLiveGrenadesOnly) {
    // Of four grenades, dud is freed and launcher explodes as a rocket; the HUD shows only a and
    // d, in spawn order.
    Entity& a = spawnGrenade(*world, nullptr, "frag", {1, 0, 100}, {5, 0, 0}, 10000);
    spawnGrenade(*world, nullptr, "launcher", {2, 0, 100}, {6, 0, 0}, 10000);
    Entity& c = spawnGrenade(*world, nullptr, "dud", {3, 0, 100}, {7, 0, 0}, 10000);
    Entity& d = spawnGrenade(*world, nullptr, "smoke", {4, 0, 100}, {8, 0, 0}, 10000);
    world->freeEntity(c);
    const std::vector<HudGrenade> hud = hudGrenades(*world);
    ASSERT_EQ(hud.size(), 2u);
    EXPECT_EQ(hud[0].motionBase, a.object->get("origin").asVector());
    EXPECT_EQ(hud[0].motionDelta, (Vec3{5, 0, 0}));
    EXPECT_EQ(hud[1].motionBase, d.object->get("origin").asVector());
    // Pruning removes only the freed dud; the launcher grenade stays in the list though the HUD
    // skipped it.
    pruneMissiles(*world);
    EXPECT_EQ(world->combat.grenadeList.size(), 3u);
    EXPECT_EQ(world->combat.grenadeList[2], d.number);
}

TEST_F(GrenadeRoom, ForgettingClearsTheHolder) {
    // forgetGrenade clears the holder on grenades and, through the danger record, on rockets.
    Entity& g = spawnGrenade(*world, nullptr, "frag", {0, 0, 100}, {}, 10000);
    state(g).holder = 7;
    forgetGrenade(*world, g);
    EXPECT_EQ(state(g).holder, -1);
    Entity* rocket = spawnRocket(*world, nullptr, "launcher", {0, 0, 100}, {1, 0, 0});
    ASSERT_NE(rocket, nullptr);
    rocketStateOf(*world, *rocket)->danger.holder = 7;
    forgetGrenade(*world, *rocket);
    EXPECT_EQ(rocketStateOf(*world, *rocket)->danger.holder, -1);
}

TEST_F(GrenadeRoom, SplashDamageNamesTheGrenadesWeapon) {
    Entity& g = spawnGrenade(*world, world->player, "frag", {0, 0, 100}, {}, 10000);
    // The player's current weapon is changed so that the result can only come from the grenade's
    // own weapon.
    keys::kWeapon.set(*world->player->object, "rifle");
    EXPECT_EQ(damageWeapon(*world, &g, world->player), "frag");
}

struct SplashCase {
    const char* name;
    Vec3 start, end, velocity;
    bool splash;
};

// The water box spans z 0 to 100, so traces from 200 to 50 cross its top; only a downward speed of
// 400 counts as fast, and traces that start inside or climb out make no splash.
const SplashCase kSplashes[] = {
    {"falling fast into water", {700, 0, 200}, {700, 0, 50}, {0, 0, -400}, true},
    {"falling slowly into water", {700, 0, 200}, {700, 0, 50}, {0, 0, -30}, false},
    {"starting in water", {700, 0, 80}, {700, 0, 20}, {0, 0, -400}, false},
    {"climbing out of water", {700, 0, 80}, {700, 0, 200}, {0, 0, 400}, false},
};

TEST_F(GrenadeRoom, TheFlightTraceSplashesThroughWaterOnlyWhenFast) {
    for (const SplashCase& c : kSplashes) {
        sounds.clear();
        world->outbox.fxEvents.clear();
        const int32_t entries = world->combat.projectileWaterEntries;
        const TraceResult r = missileTrace(*world, c.start, c.end, kMissileMask, -1, c.velocity);
        // Water never stops the trace: the fraction is 1 in every case.
        EXPECT_FLOAT_EQ(r.fraction, 1.0f) << c.name;
        EXPECT_EQ(world->combat.projectileWaterEntries - entries, c.splash ? 1 : 0) << c.name;
        if (!c.splash) {
            EXPECT_TRUE(sounds.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(sounds.size(), 1u) << c.name;
        EXPECT_EQ(sounds[0].alias, "bullet_small_water");
        // The splash sound and first effect are placed at the trace start, not where the surface
        // was crossed.
        EXPECT_EQ(sounds[0].at, c.start);
        EXPECT_EQ(sounds[0].source, -1);
        ASSERT_EQ(world->outbox.fxEvents.size(), 2u);
        EXPECT_EQ(world->outbox.fxEvents[0].name, "fx/splash.efx");
        EXPECT_EQ(world->outbox.fxEvents[0].origin, c.start);
        EXPECT_EQ(world->outbox.fxEvents[1].name, "fx/spray.efx");
        EXPECT_EQ(world->outbox.fxEvents[1].direction, (Vec3{0, 0, 1}));
    }
}

TEST_F(GrenadeRoom, TheEntityPassRunsGrenades) {
    Entity& g = spawnGrenade(*world, nullptr, "frag", {0, 0, 300}, {100, 0, 0}, 10000);
    world->frame(true);
    world->frame(true);
    // Two world frames at 100 units per second move it 10 along x, showing the frame runs grenades
    // without any step call.
    EXPECT_NEAR(g.object->get("origin").asVector()[0], 10.0f, 1e-3f);
}

}  // namespace grenades_test
