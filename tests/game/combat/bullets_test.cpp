/*
 * Tests bullet firing: damage falloff with range, the player-axis miss test, spread draws checked
 * against a Python model of the world generator, penetration of bodies and wood walls, team and
 * link rules for AI bullets, fire sounds with their multiplayer client records and killcam
 * archiving, and damage triggers. Most tests build a BulletRoom level. They fire with fireBullet,
 * which takes a start, an end, a damage used when the weapon gives none, and the attacker, or with
 * fireWeaponShot, which also draws spread and plays sounds.
 */
#include "game/combat/bullets.hpp"

#include "game/combat/damage_triggers.hpp"
#include "game/combat/bullet_room.hpp"
#include "game/killcam/killcam_pass.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::test::WeaponKeys;

namespace bullets_test {

// Impacts of one bullet grazing a penetrable surface.
constexpr int32_t kGrazingImpacts = 13;

// Copies key and value pairs into a WeaponDef, so damage math can be tested without weapon files.
WeaponDef defOf(const WeaponKeys& keys) {
    WeaponDef def;
    for (const auto& [k, v] : keys) def[k] = v;
    return def;
}

TEST(BulletDamageTest, FallsOffBetweenTheRanges) {
    const WeaponDef rifle = defOf({{"damage", "100"}, {"mindamage", "50"}, {"maxdamagerange", "1000"},
                                   {"mindamagerange", "2000"}});
    const WeaponDef equal = defOf({{"damage", "100"}, {"mindamage", "50"}, {"maxdamagerange", "1000"},
                                   {"mindamagerange", "1000"}});
    const WeaponDef turret = defOf({{"weaponclass", "turret"}, {"damage", "100"}, {"mindamage", "50"},
                                    {"playerdamage", "20"}, {"minplayerdamage", "10"}, {"maxdamagerange", "1000"},
                                    {"mindamagerange", "2000"}});
    struct Case {
        const WeaponDef* def;
        bool player;
        float distance;
        int32_t damage;
    };
    // Damage is full up to maxdamagerange, falls linearly to mindamage at mindamagerange, and
    // stays flat beyond. 1500 is halfway, giving 75. With equal ranges, 999 keeps 100 and 1000
    // already gives 50. A turret against a player uses playerdamage and minplayerdamage, 20 down
    // to 10, so 15 at 1500. Against a non-player it uses damage.
    const std::vector<Case> cases = {
        {&rifle, false, 999.9f, 100}, {&rifle, false, 1000.0f, 100}, {&rifle, false, 1500.0f, 75},
        {&rifle, false, 2000.0f, 50}, {&rifle, false, 9000.0f, 50},  {&equal, false, 999.0f, 100},
        {&equal, false, 1000.0f, 50}, {&turret, true, 1500.0f, 15},  {&turret, false, 1500.0f, 75},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bulletDamageAtDistance(*c.def, c.player, c.distance), c.damage) << c.distance;
}

TEST(BulletDamageTest, BulletMissesThePlayersAxisBeyondEightUnits) {
    struct Case {
        Vec3 dir, offset;
        bool misses;
    };
    // Only the horizontal distance counts. With dir +x, offset (0, 8, 30) is 8 from the axis
    // despite its height and does not miss, while 8.01 misses. For dir (0.6, 0.8, 0) and offset
    // (8, -6, 0) the distance is |0.6 × -6 - 0.8 × 8| = 10, a miss. A straight-down bullet does
    // not miss even 42 units off.
    const std::vector<Case> cases = {
        {{1, 0, 0}, {0, 8, 30}, false},  {{1, 0, 0}, {0, 8.01f, 30}, true}, {{0, 1, 0}, {-9, 0, 0}, true},
        {{0.6f, 0.8f, 0}, {8, -6, 0}, true}, {{0, 0, -1}, {30, 30, 0}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(bulletMissesPlayerAxis(c.dir, c.offset), c.misses) << c.offset[1];
}

class BulletsTest : public tlm::test::BulletRoom {
protected:
    // Each weapon is written under both the sp and mp folders. pistol does a flat 40, rifle a flat
    // 100 with riflebullet set, shotgun fires eight pellets, and kar98k has zero damage.
    void SetUp() override {
        addWeapon("pistol", {{"damage", "40"}, {"mindamage", "40"}, {"maxdamagerange", "4000"},
                             {"mindamagerange", "8000"}, {"firesound", "pistol_fire"}});
        addWeapon("rifle", {{"damage", "100"}, {"mindamage", "100"}, {"maxdamagerange", "4000"},
                            {"mindamagerange", "8000"}, {"riflebullet", "1"}});
        addWeapon("shotgun", {{"weaponclass", "Spread"}, {"shotcount", "8"}, {"mindamagerange", "600"},
                              {"damage", "10"}, {"firesound", "shotgun_fire"}});
        addWeapon("kar98k", {{"damage", "0"}});
    }

    // Poses a shooter at x -600 and sets both weapon and $weapon to the name.
    Entity* shooter(const std::string& weaponName, const std::string& team = "axis") {
        Entity* e = body({-600, 0, 0}, team);
        e->object->set("weapon", weaponName);
        e->object->set("$weapon", weaponName);
        return e;
    }

    std::vector<std::string> sounds;
    void listen() {
        // Replaces the playSound hook to record each alias, returning 1 per call.
        world->hooks.playSound = [this](const std::string& alias, const Vec3*, float*, int32_t) {
            sounds.push_back(alias);
            return 1;
        };
    }
};

// The world generator's state after a number of draws, and the point where the first
// bullet of a pull along +x with the given spread meets the plane x = wall.
std::string pythonModel(int draws, double spreadDegrees, double startX, double wallX) {
    // Each draw sets state to state × 214013 + 2531011 mod 2^32 and returns state >> 17, a value
    // below 32768. The first draw picks the angle around the aim axis and the second the radius
    // fraction. The printed offset is tan(spread) × radius × wall distance, with y as the negated
    // cosine part and z as the sine part above the start height 40. The script then replays the
    // given number of draws from the same seed and prints the state.
    std::ostringstream script;
    script << "import math\n"
              "s = 0x89ABCDEF\n"
              "def draw():\n"
              "    global s\n"
              "    s = (s * 214013 + 2531011) % 2**32\n"
              "    return s >> 17\n"
              "a = math.radians(draw() * 360.0 / 32768)\n"
              "r = draw() / 32768.0\n"
              "t = math.tan(math.radians("
           << spreadDegrees << "))\n"
           << "d = " << (wallX - startX) << "\n"
           << "print('%.1f %.1f' % (-t * r * math.cos(a) * d, 40 + t * r * math.sin(a) * d))\n"
              "s = 0x89ABCDEF\n"
              "for _ in range("
           << draws << "):\n    draw()\nprint(s)\n";
    // Needs python3 at /usr/bin. A failing child fails the test, and its possibly empty output is
    // still returned.
    const tlm::test::ChildResult r = tlm::test::runChild({"/usr/bin/python3", "-c", script.str()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

TEST_F(BulletsTest, SpreadDrawsMatchTheGeneratorModel) {
    build({});
    Entity* s = shooter("pistol");
    // The first pull lands where the model says on the far wall, after two draws.
    fireWeaponShot(*world, *s, "", {-600, 0, 40}, {1, 0, 0}, false, 4.0f);
    const std::string pull = pythonModel(2, 4.0, -600, 1024);
    ASSERT_EQ(world->outbox.tracerEvents.size(), 1u);
    // Prints the tracer end's y and z to one decimal, the precision the model prints.
    const auto where = [&] {
        char text[64];
        const Vec3 p = world->outbox.tracerEvents.back().end;
        std::snprintf(text, sizeof text, "%.1f %.1f\n", p[1], p[2]);
        return std::string(text);
    };
    // The landing point and the state after two draws must both match the model's two lines.
    EXPECT_EQ(where() + std::to_string(world->combat.random.state) + "\n", pull);

    // Eight pellets: two draws each.
    world->combat.random.state = 0x89ABCDEF;
    s->object->set("weapon", "shotgun");
    fireWeaponShot(*world, *s, "shotgun", {-600, 0, 40}, {1, 0, 0}, false, 4.0f);
    const std::string pellets = pythonModel(16, 4.0, -600, 1024);
    // Only the state after 16 draws is compared, taken from the model's second line.
    EXPECT_EQ(pellets.substr(pellets.find('\n') + 1), std::to_string(world->combat.random.state) + "\n");

    // A dead shooter draws nothing and fires nothing.
    world->combat.random.state = 0x89ABCDEF;
    const int32_t impacts = world->combat.impactCount;
    // A shooter with health 0 returns a zero vector and leaves the generator state and the impact
    // count unchanged.
    s->object->set("health", 0);
    EXPECT_EQ(fireWeaponShot(*world, *s, "pistol", {-600, 0, 40}, {1, 0, 0}, false, 4.0f), (Vec3{}));
    EXPECT_EQ(world->combat.random.state, 0x89ABCDEFu);
    EXPECT_EQ(world->combat.impactCount, impacts);
}

TEST_F(BulletsTest, ShotgunSoundPlaysOncePerPull) {
    build({});
    listen();
    Entity* s = shooter("shotgun");
    // One pull of eight pellets plays shotgun_fire once and leaves firingLastShot and
    // firingExtraPellet cleared.
    fireWeaponShot(*world, *s, "shotgun", {-600, 0, 40}, {1, 0, 0}, true, 2.0f);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "shotgun_fire"), 1);
    EXPECT_FALSE(world->combat.firingLastShot);
    EXPECT_FALSE(world->combat.firingExtraPellet);
}

TEST_F(BulletsTest, RifleBulletGoesThroughPeopleAtHalfDamageEachTime) {
    build({});
    Entity* s = shooter("rifle");
    Entity* a = body({-300, 0, 0}, "allies");
    Entity* b = body({-200, 0, 0}, "allies");
    Entity* c = body({-100, 0, 0}, "allies");
    // The rifle's 100 replaces the 35 argument. Each body passed halves the damage (100, 50, 25),
    // and the first body hit is returned.
    Entity* hit = fireBullet(*world, *s, {-600, 0, 50}, {1000, 0, 50}, 35, s, "", 0, 1.0f, nullptr);
    EXPECT_EQ(hit, a);
    EXPECT_EQ(1000 - health(a), 100);
    EXPECT_EQ(1000 - health(b), 50);
    EXPECT_EQ(1000 - health(c), 25);
    EXPECT_EQ(world->combat.bulletHits, 3);
}

TEST_F(BulletsTest, PistolBulletStopsInTheFirstBodyAndFallsBackToItsArgument) {
    build({});
    Entity* s = shooter("");
    Entity* a = body({-300, 0, 0}, "allies");
    Entity* b = body({-200, 0, 0}, "allies");
    // weaponDamage maps a def with damage 0 to 1 and an unknown weapon to 35.
    EXPECT_EQ(weaponDamage(*world, "kar98k"), 1);
    EXPECT_EQ(weaponDamage(*world, "missing"), 35);
    // The shooter has no weapon, so the 35 argument applies, and the bullet stops in a.
    fireBullet(*world, *s, {-600, 0, 50}, {1000, 0, 50}, 35, s, "", 0, 1.0f, nullptr);
    EXPECT_EQ(1000 - health(a), 35);
    EXPECT_EQ(health(b), 1000);
}

TEST_F(BulletsTest, AnAiBulletPassesTheEntityItsShooterIsLinkedTo) {
    for (const bool linked : {false, true}) {
        build({});
        Entity* s = shooter("");
        Entity* mount = body({-300, 0, 0}, "allies");
        Entity* behind = body({-200, 0, 0}, "allies");
        // With the shooter's motion link parent set to mount, the bullet passes mount and hits
        // behind for 35. Unlinked, mount takes the hit.
        if (linked) world->motion.links[s->number].parent = mount->number;
        fireBullet(*world, *s, {-600, 0, 50}, {1000, 0, 50}, 35, s, "", 0, 1.0f, nullptr);
        EXPECT_EQ(health(mount), linked ? 1000 : 965) << linked;
        EXPECT_EQ(health(behind), linked ? 965 : 1000) << linked;
    }
}

TEST_F(BulletsTest, AnAiBulletPassesTwelveTeamMatesButNotThirteen) {
    for (const int mates : {12, 13}) {
        build({});
        Entity* s = shooter("pistol");
        // Mates stand every 40 units from x -500. Twelve are passed and the enemy takes the
        // pistol's 40, while a thirteenth mate stops the bullet.
        for (int i = 0; i < mates; ++i) body({-500.0f + 40.0f * static_cast<float>(i), 0, 0}, "axis");
        Entity* enemy = body({200, 0, 0}, "allies");
        fireBullet(*world, *s, {-600, 0, 50}, {1000, 0, 50}, 35, s, "", 0, 1.0f, nullptr);
        EXPECT_EQ(health(enemy), mates == 12 ? 960 : 1000) << mates;
    }
}

TEST_F(BulletsTest, FriendlyFireOffStopsARifleBulletAtATeamMate) {
    for (const char* friendlyFire : {"0", "1"}) {
        build({}, true);
        world->cvars["scr_friendlyfire"] = friendlyFire;
        Entity* s = body({-600, 0, 0}, "allies", true);
        s->object->set("$weapon", "rifle");
        s->object->set("sessionteam", "allies");
        Entity* mate = body({-300, 0, 0}, "allies", true);
        mate->object->set("sessionteam", "allies");
        Entity* behind = body({-200, 0, 0}, "axis");
        // Both players are on sessionteam allies. With scr_friendlyfire 0 one hit is counted on
        // the mate and the bullet goes no further. With 1 it passes through, and the axis body
        // behind takes half of the rifle's 100.
        fireBullet(*world, *s, {-600, 0, 50}, {1000, 0, 50}, 35, s, "", 0, 1.0f, nullptr);
        EXPECT_EQ(world->combat.bulletHits, friendlyFire[0] == '0' ? 1 : 2) << friendlyFire;
        EXPECT_EQ(1000 - health(behind), friendlyFire[0] == '0' ? 0 : 50) << friendlyFire;
        EXPECT_TRUE(mpSameTeam(*s, *mate));
    }
}

TEST_F(BulletsTest, PenetrableWallsLetBulletsThrough) {
    struct Case {
        const char* name;
        Vec3 start;
        Vec3 dir;
        bool reachesTarget;
    };
    // Head on the step is 0.25, through 0.2 of wood. At c = -0.125 the step is 2 along the
    // path, again 0.25 deep; at c = -0.12 there is no step and the bullet stays on the face.
    const auto slanted = [](float c) { return Vec3{-c, std::sqrt(1.0f - c * c), 0}; };
    // Starts 160 back along dir from the middle of the thinner wall's face at (300, -75, 50).
    const auto startFor = [](const Vec3& dir) { return sub(Vec3{300, -75, 50}, scale(dir, 160.0f)); };
    const std::vector<Case> cases = {
        {"head on", {200, -75, 50}, {1, 0, 0}, true},
        {"c = -0.125", startFor(slanted(-0.125f)), slanted(-0.125f), true},
        {"c = -0.12", startFor(slanted(-0.12f)), slanted(-0.12f), false},
    };
    for (const Case& c : cases) {
        build({});
        Entity* s = shooter("pistol");
        const Vec3 dir = c.dir;
        Vec3 hitPoint{300, 0, 50};
        // Finds where the path meets x 300 and places the target on the floor 400 beyond that
        // point along dir.
        const float along = (300.0f - c.start[0]) / dir[0];
        hitPoint[1] = c.start[1] + dir[1] * along;
        const Vec3 past = add(hitPoint, scale(dir, 400.0f));
        Entity* target = body(Vec3{past[0], past[1], 0}, "allies");
        fireBullet(*world, *s, c.start, add(c.start, scale(dir, 2000.0f)), 35, s, "", 0, 1.0f, nullptr);
        EXPECT_EQ(health(target) < 1000, c.reachesTarget) << c.name;
    }
}

TEST_F(BulletsTest, FireSoundFillsTheClientRecordAndFlashesForOthers) {
    build({}, true);
    listen();
    // mg has a normal sound, a player sound, a last-shot sound and a flash effect. other fills
    // client slot 1 in state 2 at levelTime 500.
    addWeapon("mg", {{"firesound", "mg_fire"}, {"firesoundplayer", "mg_fire_plr"}, {"lastshotsound", "mg_last"},
                     {"worldflasheffect", "fx/flash.efx"}});
    Entity* other = body({-600, 0, 0}, "axis", true);
    other->object->set("$weapon", "mg");
    world->mpState->clients.resize(2);
    world->mpState->clients[1].state = 2;
    world->mpState->clients[1].player = other;
    world->levelTime = 500;
    const WeaponDef& mg = *weapon(*world, "mg");
    // The first call is a last shot with no name and the second a normal shot named mg. fireCount
    // reaches 2, two events are queued, and the sounds play as the last-shot one and then the
    // normal one.
    playWeaponFireSound(*world, *other, mg, {1, 2, 3}, true, "");
    playWeaponFireSound(*world, *other, mg, {1, 2, 3}, false, "mg");
    const MpClient& c = world->mpState->clients[1];
    EXPECT_EQ(c.fireCount, 2);
    EXPECT_FALSE(c.fireFlag);
    EXPECT_TRUE(c.animInput.fire);
    EXPECT_EQ(c.events.sequence, 2u);
    EXPECT_EQ(c.events.events[0], 160);
    EXPECT_EQ(c.events.events[1], 158);
    EXPECT_EQ(c.events.texts[0], "mg");
    EXPECT_EQ(c.lastFireTime, 500);
    EXPECT_EQ(sounds, (std::vector<std::string>{"mg_last", "mg_fire"}));
    // Each shot by the other client shows a flash on its tag_flash.
    ASSERT_EQ(world->outbox.fxEvents.size(), 2u);
    EXPECT_EQ(world->outbox.fxEvents[0].tag, "tag_flash");
    EXPECT_EQ(world->outbox.fxEvents[0].entity, other->number);

    // The local player hears its own sound and shows no flash.
    sounds.clear();
    playWeaponFireSound(*world, *world->player, mg, {1, 2, 3}, false, "mg");
    EXPECT_EQ(sounds, (std::vector<std::string>{"mg_fire_plr"}));
    EXPECT_EQ(world->outbox.fxEvents.size(), 2u);
}

TEST_F(BulletsTest, FireSoundsAreArchivedAndSilentInAKillcam) {
    build({}, true);
    listen();
    addWeapon("mg", {{"firesound", "mg_fire"}, {"worldflasheffect", "fx/flash.efx"}});
    Entity* other = body({-600, 0, 0}, "axis", true);
    world->mpState->clients.assign(2, MpClient{});
    world->mpState->clients[0].state = 2;
    world->mpState->clients[0].player = world->player;
    world->mpState->clients[1].state = 2;
    world->mpState->clients[1].player = other;
    // The local player spectates other with archivetime 1 over a 40-frame archive, which counts as
    // being in a killcam.
    world->mpState->archive.enabled = true;
    world->mpState->archive.frames.resize(40);
    world->mpState->archive.frameCount = 40;
    world->player->object->set("sessionstate", "spectator");
    world->player->object->set("spectatorclient", other->number);
    world->player->object->set("archivetime", 1.0f);
    ASSERT_TRUE(mpLocalInKillcam(*world));

    const WeaponDef& mg = *weapon(*world, "mg");
    // In the killcam the shot plays no sound and shows no flash. It still counts a fire and queues
    // one archived event with kind 0, the firesound name, no owner name, the position, owner slot
    // 1 and the shooter's entity number.
    playWeaponFireSound(*world, *other, mg, {1, 2, 3}, false, "mg");
    EXPECT_TRUE(sounds.empty());
    EXPECT_TRUE(world->outbox.fxEvents.empty());
    EXPECT_EQ(world->mpState->clients[1].fireCount, 1);
    ASSERT_EQ(world->mpState->pendingEvents.size(), 1u);
    const ArchivedEvent& e = world->mpState->pendingEvents[0];
    EXPECT_EQ(e.kind, 0);
    EXPECT_EQ(e.name, "mg_fire");
    EXPECT_EQ(e.ownerName, "");
    EXPECT_EQ(e.position, (Vec3{1, 2, 3}));
    EXPECT_EQ(e.owner, 1);
    EXPECT_EQ(e.entity, other->number);

    // Once the local player is playing again, sound and flash return, and the event is still
    // archived.
    world->player->object->set("sessionstate", "playing");
    playWeaponFireSound(*world, *other, mg, {1, 2, 3}, false, "mg");
    EXPECT_EQ(sounds, (std::vector<std::string>{"mg_fire"}));
    EXPECT_EQ(world->outbox.fxEvents.size(), 1u);
    EXPECT_EQ(world->mpState->pendingEvents.size(), 2u);
}

TEST_F(BulletsTest, AGrazingHitOnWoodGoesOnFromTheHitPointUntilTheDepthLimit) {
    build({});
    Entity* s = shooter("pistol");
    // c = -0.05: no step, so every trace starts on the wood's face again.
    const float side = std::sqrt(1.0f - 0.05f * 0.05f);
    const Vec3 dir{0.05f, side, 0};
    // Starts 100 back along dir from (300, -75, 50), so the path meets the wood face at a shallow
    // angle. The depth limit ends the bullet after kGrazingImpacts impacts.
    const Vec3 start{300 - 0.05f * 100, -75 - side * 100, 50};
    fireBullet(*world, *s, start, add(start, scale(dir, 2000.0f)), 35, s, "", 0, 1.0f, nullptr);
    EXPECT_EQ(world->combat.impactCount, kGrazingImpacts);
}

TEST_F(BulletsTest, BulletsFireDamageTriggersAtTheirThreshold) {
    // The trigger brush, inline model 1, sits at (0, 300, 0) with threshold 50, and each bullet
    // runs along y at z 30 through it.
    build({{{"classname", "trigger_damage"}, {"model", "*1"}, {"origin", "0 300 0"}, {"threshold", "50"}}});
    Entity* trigger = first("trigger_damage");
    ASSERT_NE(trigger, nullptr);
    int fired = 0;
    // Counts only trigger notifications on the trigger's own object, so fired accumulates across
    // both shots.
    world->vm.notifyHook = [&](const tlm::script::ObjectPtr& o, const std::string& event,
                               const std::vector<tlm::script::Value>&) {
        if (o == trigger->object && event == "trigger") ++fired;
    };
    Entity* s = shooter("");
    for (const int32_t amount : {49, 50}) {
        fireBullet(*world, *s, {0, 0, 30}, {0, 600, 30}, amount, s, "", 0, 1.0f, nullptr);
        // 49 stays below the threshold and notifies nothing, while 50 reaches it and fires once.
        EXPECT_EQ(fired, amount == 49 ? 0 : 1) << amount;
    }
}

}  // namespace bullets_test
