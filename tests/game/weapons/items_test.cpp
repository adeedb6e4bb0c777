/*
 * Checks item motion and spawning in a loaded level: map-placed and launched items falling,
 * settling, sliding or being removed, corpses, movers, and weapon drops from soldiers and dying
 * players. The fixture writes a kar98k weapon file, loads a map built per test and spawns its
 * entities; item() spawns a weapon_kar98k at an origin, and run() advances levelTime by 50 per
 * frame, calling runItem until the entity is freed. Results are read through object keys such as
 * $trtype, $trdelta, $itemsettled and $groundent, alongside origin and angles.
 */
#include "game/weapons/items.hpp"

#include "game/world/world.hpp"
#include "game/world/level_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace items_test {

using tlm::game::Entity;
using tlm::game::Vec3;
using tlm::game::World;
using tlm::test::MapBuilder;

class ItemsTest : public tlm::test::LevelFixture {
protected:
    World& level(MapBuilder map) {
        // The worldModel and ammoName here are the values later checked as the dropped model and
        // as the "kar_ammo" stock.
        folder.add("weapons/sp/kar98k", "WEAPONFILE\\worldModel\\xmodel/weapon_kar98k\\ammoName\\kar_ammo");
        World& w = load(std::move(map), {});
        w.spawnMapEntities();
        return w;
    }
    // A floor whose top is at height 0.
    static MapBuilder floor() { return MapBuilder().box({-512, -512, -16}, {512, 512, 0}); }

    Entity& item(const Vec3& origin, int spawnflags = 0) {
        Entity* e = world->spawnEntity("weapon_kar98k");
        e->object->set("origin", origin);
        e->object->set("spawnflags", spawnflags);
        return *e;
    }
    Entity* soldier() {
        Entity* owner = world->spawnEntity("actor_test");
        owner->isActor = true;
        owner->object->set("origin", Vec3{10, 20, 30});
        owner->object->set("angles", Vec3{0, 90, 0});
        return owner;
    }
    // Runs world frames of item motion only.
    void run(Entity& e, int frames) {
        // The loop stops once the entity is freed, so a removed item is never run again.
        for (int i = 0; i < frames && !e.object->freed; ++i) {
            world->levelTime += 50;
            tlm::game::runItem(*world, e);
        }
    }
    static Vec3 vec(const Entity& e, const char* key) { return e.object->get(key).asVector(); }
};

TEST_F(ItemsTest, MapPlacedItemDropsToTheFloorOnceUnlessItMustStay) {
    struct Case {
        int spawnflags;
        float endHeight;
    };
    // With spawnflags 0 the item falls from 100 to rest 1 above the floor; with spawnflags 1 it
    // stays at 100.
    for (const Case c : {Case{0, 1.0f}, Case{1, 100.0f}}) {
        SCOPED_TRACE(c.spawnflags);
        World& w = level(floor());
        Entity& e = item({0, 0, 100}, c.spawnflags);
        // The first frame at 50 leaves $itemsettled undefined; the item only settles on the frame
        // at 100.
        w.levelTime = 50;
        tlm::game::runItem(w, e);
        EXPECT_TRUE(e.object->get("$itemsettled").isUndefined());
        w.levelTime = 100;
        tlm::game::runItem(w, e);
        EXPECT_EQ(e.object->get("$itemsettled").asInt(), 1);
        EXPECT_EQ(e.object->get("$trtype").asInt(), 0);
        EXPECT_NEAR(vec(e, "origin")[2], c.endHeight, 0.2f);
        if (c.spawnflags == 0) EXPECT_EQ(e.object->get("$groundent").asInt(), -1);
    }
}

TEST_F(ItemsTest, ItemStuckInSolidAtItsFirstDropIsRemoved) {
    struct Case {
        float bottom;
        bool freed;
    };
    // The second try starts 15 below the origin: still inside the thick block, clear of the thin.
    for (const Case c : {Case{-300.0f, true}, Case{-10.0f, false}}) {
        SCOPED_TRACE(c.bottom);
        World& w = level(MapBuilder().box({-64, -64, c.bottom}, {64, 64, 10}));
        Entity& e = item({0, 0, 0});
        w.levelTime = 100;
        tlm::game::runItem(w, e);
        EXPECT_EQ(e.object->freed, c.freed);
        // A kept item reports $groundent 2047, the same value debugDropItem and launchItem set on
        // items in flight.
        if (!c.freed) EXPECT_EQ(e.object->get("$groundent").asInt(), 2047);
    }
}

TEST_F(ItemsTest, LaunchedItemLiesDownWithRollNinetyKeepingItsYaw) {
    for (const float yaw : {0.0f, 45.0f, 200.0f}) {
        SCOPED_TRACE(yaw);
        level(floor());
        Entity* e = tlm::game::debugDropItem(*world, "KAR98K", {0, 0, 40}, {0, 0, 0});
        e->object->set("angles", Vec3{30, yaw, 0});
        // Forty frames give 2000 of level time, enough to land.
        run(*e, 40);
        ASSERT_FALSE(e->object->freed);
        EXPECT_EQ(e->object->get("$itemsettled").asInt(), 1);
        EXPECT_EQ(e->object->get("$trtype").asInt(), 0);
        EXPECT_NEAR(vec(*e, "origin")[2], 1.0f, 0.2f);
        const Vec3 angles = vec(*e, "angles");
        EXPECT_NEAR(angles[0], 0.0f, 0.01f);
        EXPECT_NEAR(angles[1], yaw, 0.01f);
        EXPECT_FLOAT_EQ(angles[2], 90.0f);
        EXPECT_EQ(e->object->get("$groundent").asInt(), -1);
    }
}

TEST_F(ItemsTest, ItemStartingInsideAWallOrLandingInNoDropContentsIsRemoved) {
    MapBuilder map = floor();
    const int noDrop = map.material("test/nodrop", 0x80000000u);
    // The no-drop volume fills the space from the floor up to 64, and the solid block spans x 100
    // to 140 up to 128.
    map.box({-512, -512, 0}, {512, 512, 64}, noDrop);
    map.box({100, -64, 0}, {140, 64, 128});
    for (const float x : {0.0f, 120.0f, -300.0f}) {
        SCOPED_TRACE(x);
        level(map);
        // x = 0 lands in no-drop contents, x = 120 starts inside the block, and x = -300 falls
        // from 200 into no-drop contents; each must be freed.
        Entity* e = tlm::game::debugDropItem(*world, "kar98k", {x, 0, x == -300.0f ? 200.0f : 40.0f}, {});
        run(*e, 40);
        EXPECT_TRUE(e->object->freed);
    }
}

TEST_F(ItemsTest, ItemSlidesDownASteepSlopeAndRestsOnTheFloor) {
    // Rises 128 over 32 along +x: far steeper than a walkable slope.
    level(floor().ramp({0, -64, 0}, {32, 64, 128}));
    Entity* e = tlm::game::debugDropItem(*world, "kar98k", {16, 0, 120}, {});
    run(*e, 80);
    ASSERT_FALSE(e->object->freed);
    const Vec3 o = vec(*e, "origin");
    // Ending at negative x means the item slid off the ramp's foot rather than stopping on the
    // slope.
    EXPECT_LT(o[0], 0.0f);
    EXPECT_NEAR(o[2], 1.0f, 0.2f);
    EXPECT_EQ(e->object->get("$itemsettled").asInt(), 1);
}

TEST_F(ItemsTest, CorpseFallsButNeverSettlesOrDisappears) {
    level(floor());
    Entity* e = world->spawnEntity("playercorpse");
    e->object->set("origin", Vec3{0, 0, 30});
    e->object->set("$trtype", 5);
    run(*e, 40);
    ASSERT_FALSE(e->object->freed);
    // The corpse rests at 0, not the 1 that weapon items rest at, and never gets $itemsettled.
    EXPECT_NEAR(vec(*e, "origin")[2], 0.0f, 0.2f);
    EXPECT_TRUE(e->object->get("$itemsettled").isUndefined());
}

TEST_F(ItemsTest, OtherEntitiesAreLeftAlone) {
    level(floor());
    Entity* e = world->spawnEntity("script_model");
    e->object->set("origin", Vec3{0, 0, 30});
    e->object->set("$trtype", 5);
    // A script_model with the same $trtype is not moved by runItem.
    run(*e, 10);
    EXPECT_FLOAT_EQ(vec(*e, "origin")[2], 30.0f);
}

TEST_F(ItemsTest, DebugDropItemTakesTheModelOfAKnownWeapon) {
    struct Case {
        const char* name;
        const char* classname;
        bool model;
    };
    level(floor());
    // Only a known weapon gets a model; the classname is built from the name in lowercase either
    // way.
    for (const Case c : {Case{"Kar98K", "weapon_kar98k", true}, Case{"nosuch", "weapon_nosuch", false}}) {
        SCOPED_TRACE(c.name);
        world->levelTime = 250;
        Entity* e = tlm::game::debugDropItem(*world, c.name, {1, 2, 3}, {4, 5, 6});
        EXPECT_EQ(e->classname, c.classname);
        EXPECT_EQ(e->object->get("model").isUndefined(), !c.model);
        if (c.model) EXPECT_EQ(e->object->get("model").toString(), "xmodel/weapon_kar98k");
        EXPECT_EQ(e->object->get("$trtype").asInt(), 5);
        EXPECT_FLOAT_EQ(e->object->get("$trtime").asFloat(), 250.0f);
        EXPECT_EQ(vec(*e, "$trdelta"), (Vec3{4, 5, 6}));
        EXPECT_EQ(e->object->get("$groundent").asInt(), 2047);
    }
}

TEST_F(ItemsTest, ScriptSpawnedItemFallsUnlessItMustStay) {
    struct Case {
        int spawnflags;
        bool angles;
        Vec3 expectAngles;
        float endHeight;
    };
    // Given angles keep pitch and yaw and gain 90 of roll (30 becomes 120); absent angles become
    // (0, 0, 90); spawnflags 1 keeps the angles as given and the item stays at 50. $itemsettled is
    // 1 right after the spawn, yet with spawnflags 0 the item still falls.
    for (const Case c : {Case{0, true, {10, 20, 120}, 1.0f}, Case{0, false, {0, 0, 90}, 1.0f},
                         Case{1, true, {10, 20, 30}, 50.0f}}) {
        SCOPED_TRACE(c.spawnflags);
        level(floor());
        Entity& e = item({0, 0, 50}, c.spawnflags);
        if (c.angles) e.object->set("angles", Vec3{10, 20, 30});
        tlm::game::scriptSpawnItem(*world, e);
        EXPECT_EQ(vec(e, "angles"), c.expectAngles);
        EXPECT_EQ(e.object->get("$itemsettled").asInt(), 1);
        EXPECT_EQ(e.object->get("$groundent").asInt(), 2047);
        run(e, 30);
        ASSERT_FALSE(e.object->freed);
        EXPECT_NEAR(vec(e, "origin")[2], c.endHeight, 0.2f);
    }
}

TEST_F(ItemsTest, ItemOnAMovingMoverFallsAgainAndALinkedItemHolds) {
    struct Case {
        const char* what;
        bool moving;
        bool linked;
        float endHeight;
    };
    // An item standing on a mover whose origin channel is inactive stays put; an active channel
    // makes it fall to the floor, unless the item is linked to that mover.
    for (const Case c : {Case{"on a resting mover", false, false, 50.0f}, Case{"on a moving mover", true, false, 1.0f},
                         Case{"linked", true, true, 50.0f}}) {
        SCOPED_TRACE(c.what);
        level(floor());
        Entity* lift = world->spawnEntity("script_model");
        // Movers and links are keyed by entity number.
        world->motion.movers[lift->number].originChannel.active = c.moving;
        Entity& e = item({0, 0, 50});
        tlm::game::scriptSpawnItem(*world, e);
        e.object->set("$groundent", lift->number);
        if (c.linked) world->motion.links[e.number].parent = lift->number;
        run(e, 30);
        ASSERT_FALSE(e.object->freed);
        EXPECT_NEAR(vec(e, "origin")[2], c.endHeight, 0.2f);
    }
}

TEST_F(ItemsTest, LaunchThrowsForwardFromTheOwnersMiddleWithItsOwnGenerator) {
    level(floor());
    Entity* owner = soldier();
    // launchItem must draw from its own generator, leaving the world's combat generator state
    // unchanged.
    const uint32_t worldState = world->combat.random.state;
    Entity& a = item({});
    Entity& b = item({});
    tlm::game::launchItem(*world, a, *owner);
    tlm::game::launchItem(*world, b, *owner);
    EXPECT_EQ(world->combat.random.state, worldState);
    for (Entity* e : {&a, &b}) {
        // The throw starts 36 above the owner's origin; yaw 90 sends the 150 of forward speed
        // along +y.
        EXPECT_EQ(vec(*e, "origin"), (Vec3{10, 20, 66}));
        const Vec3 d = vec(*e, "$trdelta");
        EXPECT_NEAR(d[0], 0.0f, 0.01f);
        EXPECT_NEAR(d[1], 150.0f, 0.01f);
        EXPECT_GE(d[2], 150.0f);
        EXPECT_LE(d[2], 250.0f);
        EXPECT_EQ(e->object->get("$trtype").asInt(), 5);
        EXPECT_EQ(e->object->get("$groundent").asInt(), 2047);
    }
    // Two launches in one world must differ, so the launch generator advances between throws.
    EXPECT_NE(vec(a, "$trdelta")[2], vec(b, "$trdelta")[2]);
    // A second world throws alike.
    const float first = vec(a, "$trdelta")[2];
    level(floor());
    Entity& c = item({});
    tlm::game::launchItem(*world, c, *soldier());
    // A fresh world repeats the first throw exactly, so the launch generator starts from the same
    // state in each world.
    EXPECT_FLOAT_EQ(vec(c, "$trdelta")[2], first);
}

TEST_F(ItemsTest, DyingPlayerDropsAWeaponHeOwnsWithStockAmmunition) {
    struct Case {
        const char* weapon;
        bool owned;
        int stock;
        bool drops;
    };
    // Only a dying player holding an owned weapon with stock above 0 drops it; the held name
    // matches case-insensitively, and "none" drops nothing.
    for (const Case c : {Case{"Kar98k", true, 5, true}, Case{"kar98k", true, 0, false},
                         Case{"kar98k", false, 5, false}, Case{"none", true, 5, false}}) {
        SCOPED_TRACE(std::string(c.weapon) + " " + std::to_string(c.stock));
        level(floor());
        Entity* player = world->spawnEntity("player_test");
        player->isPlayer = true;
        player->object->set("origin", Vec3{0, 0, 0});
        player->object->set("angles", Vec3{0, 0, 0});
        player->object->set("$weapon", c.weapon);
        tlm::game::Inventory& inv = world->weapons.inventories[player->number];
        if (c.owned) inv.owned.insert("kar98k");
        inv.stock["kar_ammo"] = c.stock;
        const size_t before = world->entities.size();
        tlm::game::dropDeadPlayerWeapon(*world, *player);
        ASSERT_EQ(world->entities.size(), before + (c.drops ? 1 : 0));
        if (!c.drops) continue;
        // The new entity is read from the end of the entity list.
        const Entity& dropped = *world->entities.back();
        EXPECT_EQ(dropped.classname, "weapon_kar98k");
        EXPECT_EQ(dropped.object->get("model").toString(), "xmodel/weapon_kar98k");
        EXPECT_EQ(dropped.object->get("$trtype").asInt(), 5);
    }
}

}  // namespace items_test
