/*
 * Tests throwing and holding offhand grenades in a concrete room whose player owns two frag
 * grenades and a smoke grenade. The fixture writes weapon files with offhand classes, clip and
 * ammunition names, fuse and speed keys, and an effect table for grenade_explode. Lookups are
 * checked against the player's inventory; throws are checked through the grenade state of the last
 * spawned grenade. A hook records every sound's alias, point and source. Separate cases cover fuse
 * rounding, a grenade going off in the holder's hand, the local player's notifications, the local
 * weapon's hooks and the binocular definition.
 */
#include "game/combat/offhand.hpp"

#include "game/combat/grenades.hpp"
#include "game/combat/local_weapon_hooks.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/level_fixture.hpp"
#include "game/world/object_keys.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace tlm::game;

namespace offhand_test {

// A concrete room (x, y -1024..1024, z 0..512) with the player standing at the origin and
// two frag grenades and a smoke grenade among the weapon files.
class OffhandRoom : public tlm::test::LevelFixture {
protected:
    void SetUp() override {
        tlm::test::MapBuilder map;
        const int concrete = map.material("test/concrete", 1, 5u << 20);
        map.room({-1024, -1024, 0}, {1024, 1024, 512}, 16, concrete);
        folder.add("fx/grenades.csv", "grenade_explode,default,fx/hand_blast.efx\n");
        // frag_b and frag_a share an offhand class written in different letter case; only frag_a
        // sets speed, fuse and explosion keys.
        addWeapon("frag_b", {{"offhandClass", "Frag Grenade"}, {"clipName", "frag_b_clip"}, {"ammoName", "frag_b_ammo"}});
        addWeapon("frag_a", {{"offhandClass", "frag grenade"},
                             {"clipName", "frag_a_clip"},
                             {"ammoName", "frag_a_ammo"},
                             {"projectileSpeed", "600"},
                             {"projectileSpeedUp", "150"},
                             {"fuseTime", "3.5"},
                             {"explosionRadius", "256"},
                             {"explosionInnerDamage", "200"},
                             {"explosionOuterDamage", "50"}});
        addWeapon("smoke_x", {{"offhandClass", "Smoke Grenade"}, {"clipName", "smoke_clip"}});
        // Values far outside the int32 range, to show the fuse and speed are clamped.
        addWeapon("long_fuse", {{"fuseTime", "1e30"}, {"projectileSpeed", "99999999999"}});
        addWeapon("binoc_b", {{"weaponType", "binoculars"}});
        addWeapon("binoc_a", {{"weaponType", "binoculars"}});
        // "Binoculars" differs only in case from the binocular weapon type and must not match it.
        addWeapon("scope", {{"weaponType", "Binoculars"}});
        load(map, {{{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
        world->spawnMapEntities();
        player = world->player;
        player->object->set("health", 100);
        player->object->set("maxhealth", 100);
        Inventory& inv = world->inventory(*player);
        inv.owned = {"frag_a", "frag_b", "smoke_x"};
        // Records alias, point if any, and the source number of every sound.
        world->hooks.playSound = [this](const std::string& alias, const Vec3* at, float*, int32_t source) {
            heard.push_back(alias);
            if (at) heardAt.push_back(*at);
            sources.push_back(source);
            return 1;
        };
    }

    void addWeapon(const std::string& name, const tlm::test::WeaponKeys& keys) {
        folder.add("weapons/sp/" + name, tlm::test::weaponFile(keys));
    }

    Inventory& inventory() { return world->inventory(*player); }

    // The grenade spawned last, or null.
    Entity* lastGrenade() {
        if (world->combat.grenadeList.empty()) return nullptr;
        return world->entityByNumber(world->combat.grenadeList.back());
    }

    Entity* player = nullptr;
    std::vector<std::string> heard;
    std::vector<Vec3> heardAt;
    std::vector<int32_t> sources;
};

// frag_a comes first by name but has no ammunition, so frag_b with 2 in its clip is returned.
TEST_F(OffhandRoom, TheOffhandLookupTakesOwnedGrenadesInNameOrder) {
    inventory().clip["frag_b_clip"] = 2;
    EXPECT_EQ(clientOffhandFor(*world, *player, "Frag Grenade"), "frag_b");
    // Looking the empty one up made its counts.
    EXPECT_EQ(inventory().clip.count("frag_a_clip"), 1u);
    EXPECT_EQ(inventory().stock.count("frag_a_ammo"), 1u);
    // Once frag_a has stock it is returned, for a class name in any letter case, from either
    // lookup.
    inventory().stock["frag_a_ammo"] = 1;
    EXPECT_EQ(clientOffhandFor(*world, *player, "FRAG GRENADE"), "frag_a");
    EXPECT_EQ(playerOffhandFor(*world, "frag grenade"), "frag_a");
    EXPECT_EQ(playerOffhandFor(*world, "Smoke Grenade"), "");
    // A clip of -1 is enough for smoke_x to be returned.
    inventory().clip["smoke_clip"] = -1;
    EXPECT_EQ(playerOffhandFor(*world, "Smoke Grenade"), "smoke_x");
    EXPECT_EQ(playerOffhandFor(*world, "Flash Grenade"), "");
    // playerOffhandFor needs a local player; a script model has no offhand either.
    world->player = nullptr;
    EXPECT_EQ(playerOffhandFor(*world, "Frag Grenade"), "");
    Entity* crate = world->spawnEntity("script_model");
    EXPECT_EQ(clientOffhandFor(*world, *crate, "Frag Grenade"), "");
}

// A throw case: the thrower's velocity and the resulting launch speed.
struct CarryCase {
    const char* name;
    Vec3 throwerVelocity;
    float expectedSpeed;
};

// The local weapon's hooks read whichever world runs when they are called: its definitions,
// the player's offhand and its ammunition counted under the weapon's clip and ammunition names.
TEST_F(OffhandRoom, TheLocalWeaponsHooksReadTheRunningWorldsPlayer) {
    // Bound to an empty world pointer, every hook returns nothing.
    std::unique_ptr<World> none;
    PlayerWeapon idle;
    bindLocalWeapon(idle, none);
    EXPECT_EQ(idle.definitionOf("frag_a"), nullptr);
    EXPECT_EQ(idle.offhandFor("frag grenade"), "");
    EXPECT_EQ(idle.binocularDefinition(), nullptr);
    EXPECT_FALSE(idle.ammoOf("frag_a"));
    EXPECT_FALSE(static_cast<bool>(idle.animLength)) << "the view animations are the client's";

    PlayerWeapon weapon;
    bindLocalWeapon(weapon, world);
    EXPECT_EQ(weapon.definitionOf("frag_a"), tlm::game::weapon(*world, "frag_a"));
    EXPECT_EQ(weapon.binocularDefinition(), binocularWeapon(*world));
    inventory().clip["frag_b_clip"] = 2;
    EXPECT_EQ(weapon.offhandFor("FRAG GRENADE"), "frag_b");

    // Any letter case; a count not held yet is added as 0; a weapon not owned has none.
    EXPECT_EQ(weapon.ammoOf("Frag_B"), PlayerWeapon::Ammo(2, 0));
    EXPECT_EQ(inventory().stock.count("frag_b_ammo"), 1u);
    EXPECT_FALSE(weapon.ammoOf("long_fuse"));
    weapon.storeAmmo("FRAG_A", 3, 4);
    // long_fuse is not owned, so nothing is stored under any key.
    weapon.storeAmmo("long_fuse", 9, 9);
    EXPECT_EQ(inventory().clip["frag_a_clip"], 3);
    EXPECT_EQ(inventory().stock["frag_a_ammo"], 4);
    EXPECT_EQ(inventory().clip.count(""), 0u) << "nothing stored for a weapon not owned";

    // A new world in the same owner is the one the hooks read.
    world = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
    EXPECT_FALSE(weapon.ammoOf("frag_a")) << "no player yet";
}

TEST_F(OffhandRoom, AThrowFliesAlongTheViewCarriedByTheThrower) {
    // frag_a launches at 600 along the view plus 150 up, about 618.5 in all.
    const Vec3 v{0, 600, 150};
    const float speed = length(v);
    const Vec3 d = scale(v, 1.0f / speed);
    // Only the thrower's velocity along the throw is added: running across (+x) leaves the speed
    // unchanged.
    const CarryCase cases[] = {
        {"standing", {0, 0, 0}, speed},
        {"running along the throw", scale(d, 100), speed + 100},
        {"running back", scale(d, -100), speed - 100},
        {"running across", {100, 0, 0}, speed},
    };
    // One grenade in the clip, yet all four throws spawn a grenade.
    inventory().clip["frag_a_clip"] = 1;
    for (const CarryCase& c : cases) {
        clientThrowGrenade(*world, *player, "frag_a", {0, 0, 60}, {0, 90, 0}, c.throwerVelocity, 0);
        Entity* g = lastGrenade();
        ASSERT_NE(g, nullptr) << c.name;
        const GrenadeState& s = *grenadeStateOf(*world, *g);
        EXPECT_NEAR(length(s.motionDelta), c.expectedSpeed, 1e-2f) << c.name;
        const Vec3 along = normalized(s.motionDelta);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(along[i], d[i], 1e-5f) << c.name << i;
        EXPECT_EQ(s.owner, player->number);
        EXPECT_EQ(s.weapon, "frag_a");
        EXPECT_EQ(s.motionBase, (Vec3{0, 0, 60}));
        // A 3.5 second fuse gives 3500 ms after the throw.
        EXPECT_EQ(s.explodeTime, world->levelTime + 3500) << c.name;
    }
    // One grenade used from the clip; an empty clip stays at 0.
    EXPECT_EQ(inventory().clip["frag_a_clip"], 0);
    EXPECT_EQ(world->combat.grenadesSpawned, 4);
}

TEST_F(OffhandRoom, ACookedThrowKeepsWhatIsLeftOfTheFuse) {
    world->levelTime = 2000;
    // The last argument is the fuse time left: 2000 + 1200 = 3200.
    playerThrowGrenade(*world, "frag_a", {0, 0, 60}, {-30, 0, 0}, {}, 1200);
    ASSERT_NE(lastGrenade(), nullptr);
    const GrenadeState& s = *grenadeStateOf(*world, *lastGrenade());
    EXPECT_EQ(s.explodeTime, 3200);
    // Pitched up 30 degrees.
    EXPECT_NEAR(s.motionDelta[0], 600 * std::cos(30 * kDegToRad), 1e-2f);
    EXPECT_NEAR(s.motionDelta[2], 150 + 600 * std::sin(30 * kDegToRad), 1e-2f);
}

TEST_F(OffhandRoom, NoThrowByTheDeadOrOnARemoteMirror) {
    // A dead thrower, a client on a remote mirror and a missing local player all spawn nothing.
    player->object->set("health", 0);
    clientThrowGrenade(*world, *player, "frag_a", {0, 0, 60}, {}, {}, 0);
    EXPECT_EQ(lastGrenade(), nullptr);
    player->object->set("health", 100);
    world->mpState = std::make_shared<MpState>();
    world->mpState->remoteMirror = true;
    clientThrowGrenade(*world, *player, "frag_a", {0, 0, 60}, {}, {}, 0);
    EXPECT_EQ(lastGrenade(), nullptr);
    world->mpState.reset();
    world->player = nullptr;
    playerThrowGrenade(*world, "frag_a", {0, 0, 60}, {}, {}, 0);
    EXPECT_EQ(lastGrenade(), nullptr);
}

TEST_F(OffhandRoom, HugeFusesAndSpeedsAreHeldInRange) {
    world->levelTime = 1000;
    clientThrowGrenade(*world, *player, "long_fuse", {0, 0, 60}, {}, {}, 0);
    ASSERT_NE(lastGrenade(), nullptr);
    const GrenadeState& s = *grenadeStateOf(*world, *lastGrenade());
    // Both the 1e30 second fuse and the huge speed are clamped to the int32 maximum.
    EXPECT_EQ(s.explodeTime, 1000 + int64_t{std::numeric_limits<int32_t>::max()});
    EXPECT_FLOAT_EQ(s.motionDelta[0], static_cast<float>(std::numeric_limits<int32_t>::max()));
}

// A fuse in seconds and the milliseconds expected for it.
struct FuseCase {
    float seconds;
    int32_t ms;
};

// 0.0015 s is 1.5 ms and rounds away from zero to 2, or -2 when negative; out-of-range values
// clamp to the int32 limits, infinity to the maximum and NaN gives 0.
TEST(OffhandFuseTest, FuseSecondsRoundToMillisecondsWithinRange) {
    const FuseCase cases[] = {
        {3.5f, 3500},
        {0.0015f, 2},
        {-0.0015f, -2},
        {1e30f, std::numeric_limits<int32_t>::max()},
        {-1e30f, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<int32_t>::max()},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const FuseCase& c : cases) EXPECT_EQ(fuseMilliseconds(c.seconds), c.ms) << c.seconds;
}

// A hand-explosion case: the holder's god and demigod flags and whether the holder should die.
struct HandCase {
    const char* name;
    bool god;
    bool demigod;
    bool holderDies;
};

// The grenade goes off at the holder's feet, hurting a nearby entity every time; with god or
// demigod set the holder keeps 100 health.
TEST_F(OffhandRoom, AGrenadeInTheHandSparesItsHolderFromTheBlast) {
    const HandCase cases[] = {
        {"plain", false, false, true},
        {"god mode", true, false, false},
        {"demigod", false, true, false},
    };
    for (const HandCase& c : cases) {
        player->object->set("health", 100);
        keys::kGodMode.set(*player->object, c.god);
        keys::kDemigod.set(*player->object, c.demigod);
        // A damageable entity 60 units away, freed at the end of each case so it does not carry
        // over.
        Entity* near = world->spawnEntity("script_origin");
        near->object->set("origin", Vec3{60, 0, 40});
        near->object->set("health", 1000);
        keys::kTakeDamage.set(*near->object, 1);
        heard.clear();
        heardAt.clear();
        sources.clear();
        world->outbox.fxEvents.clear();
        const int32_t explosions = world->combat.grenadeExplosions;

        clientGrenadeInHand(*world, *player, {0, 0, 40}, "frag_a");

        EXPECT_LT(near->object->get("health").asInt(), 1000) << c.name;
        EXPECT_EQ(world->isAlive(*player), !c.holderDies) << c.name;
        if (!c.holderDies) EXPECT_EQ(player->object->get("health").asInt(), 100) << c.name;
        EXPECT_EQ(world->combat.grenadeExplosions, explosions + 1);
        ASSERT_EQ(heard, std::vector<std::string>{"grenade_explode_default"});
        EXPECT_EQ(heardAt[0], (Vec3{0, 0, 0}));  // the holder's own origin
        // The sound source number the hand explosion plays with, as the hook receives it.
        EXPECT_EQ(sources[0], 2046);
        ASSERT_EQ(world->outbox.fxEvents.size(), 1u);
        EXPECT_EQ(world->outbox.fxEvents[0].name, "fx/hand_blast.efx");
        // The effect from the table points straight up.
        EXPECT_EQ(world->outbox.fxEvents[0].direction, (Vec3{0, 0, 1}));
        world->freeEntity(*near);
    }
}

// A dead holder causes no sound and no explosion.
TEST_F(OffhandRoom, ADeadHolderSetsNothingOff) {
    player->object->set("health", 0);
    clientGrenadeInHand(*world, *player, {0, 0, 40}, "frag_a");
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(world->combat.grenadeExplosions, 0);
}

// Only the local player's object receives the notification, with no arguments; with no player it
// is dropped.
TEST_F(OffhandRoom, NotifyPlayerReachesTheLocalPlayerOnly) {
    std::vector<std::string> events;
    world->vm.notifyHook = [&](const tlm::script::ObjectPtr& o, const std::string& event,
                               const std::vector<tlm::script::Value>& args) {
        if (o == player->object && args.empty()) events.push_back(event);
    };
    notifyPlayer(*world, "binocular_enter");
    world->player = nullptr;
    notifyPlayer(*world, "binocular_exit");
    EXPECT_EQ(events, std::vector<std::string>{"binocular_enter"});
}

// binocularWeapon reports only definitions already read, and only with the exact type
// "binoculars".
TEST_F(OffhandRoom, BinocularsAreKnownOnlyOnceTheirFileIsRead) {
    EXPECT_EQ(binocularWeapon(*world), nullptr);
    weapon(*world, "scope");
    EXPECT_EQ(binocularWeapon(*world), nullptr);  // the type is matched exactly
    weapon(*world, "binoc_b");
    EXPECT_EQ(binocularWeapon(*world), weapon(*world, "binoc_b"));
    // Names are looked up in any case, and once binoc_a is read it is the one reported.
    weapon(*world, "BINOC_A");
    EXPECT_EQ(binocularWeapon(*world), weapon(*world, "binoc_a"));
}

}  // namespace offhand_test
