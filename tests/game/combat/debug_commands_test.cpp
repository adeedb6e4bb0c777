/*
 * Tests the debug command helpers: locating a point inside a trigger, reading and setting
 * ammunition, finding the use target, and spawning items. It also covers dealing damage and using
 * weapon items, including the exchange that drops the held weapon. Each test first calls
 * `level()`, which rebuilds the world from scratch: a floor, two inline brush models, three weapon
 * files, the player's maximum health, and the spawned map entities. Some tests call `level()`
 * again mid-test to start over with a fresh inventory. `trigger()` only spawns an entity of the
 * given class and sets its origin; callers set any model or size afterwards.
 */
#include "game/combat/debug_commands.hpp"

#include "game/weapons/inventory.hpp"
#include "game/world/world.hpp"
#include "game/world/level_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace debug_commands_test {

using tlm::game::Entity;
using tlm::game::Vec3;
using tlm::game::World;
using tlm::test::MapBuilder;

// Inline model 1 is two small blocks 160 units apart along x; model 2 a single block.
class DebugCommandsTest : public tlm::test::LevelFixture {
protected:
    // Model 1 covers x -100..100, y -10..10 and z 0..10, with solid parts only at both ends, so
    // its centre is empty.
    World& level() {
        MapBuilder map;
        map.box({-512, -512, -16}, {512, 512, -8});
        map.beginModel();
        map.box({-100, -10, 0}, {-80, 10, 10});
        map.box({80, -10, 0}, {100, 10, 10});
        map.endModel();
        map.beginModel();
        map.box({-8, -8, 0}, {8, 8, 8});
        map.endModel();
        // Weapon files are backslash-separated key/value pairs. The slot names are what the
        // exchange test relies on: kar98k and mp40 share the primary slot while colt is primaryb.
        folder.add("weapons/sp/kar98k", "WEAPONFILE\\weaponSlot\\primary\\ammoName\\kar_ammo\\clipName\\kar_clip"
                                        "\\clipSize\\5\\maxAmmo\\50\\dropAmmoMin\\4\\dropAmmoMax\\4");
        folder.add("weapons/sp/mp40", "WEAPONFILE\\weaponSlot\\primary\\ammoName\\mp40_ammo\\clipName\\mp40_clip"
                                      "\\clipSize\\32\\maxAmmo\\200");
        folder.add("weapons/sp/colt", "WEAPONFILE\\weaponSlot\\primaryb\\ammoName\\colt_ammo\\clipName\\colt_clip"
                                      "\\clipSize\\7\\maxAmmo\\50");
        load(map, {});
        world->cvars["g_player_maxhealth"] = "100";
        world->spawnMapEntities();
        return *world;
    }
    Entity& trigger(const std::string& classname, const Vec3& origin) {
        Entity* e = world->spawnEntity(classname);
        e->object->set("origin", origin);
        return *e;
    }
};

// The search tries the centre, then the cell centres of ever finer grids over the bounds, and
// returns the first hit.
TEST_F(DebugCommandsTest, TriggerEntryPointSearchesFinerGridsInOrder) {
    level();
    Entity& split = trigger("trigger_multiple", {0, 0, 0});
    split.object->set("model", "*1");
    Vec3 out{};
    // The centre and the 2 x 2 cells miss both blocks; the first 4 x 4 cell (x -75, y -7.5)
    // reaches the left block at the lowest height.
    ASSERT_TRUE(tlm::game::debugTriggerEntryPoint(*world, split, out));
    // The returned point sits 1 unit above the bounds' bottom, and the radius trigger below
    // likewise gives origin z 30 plus 1.
    EXPECT_EQ(out, (Vec3{-75.0f, -7.5f, 1.0f}));
    EXPECT_TRUE(tlm::game::debugTriggerTouches(*world, split, out));
    // The point between the two blocks lies inside the bounds but touches neither block.
    EXPECT_FALSE(tlm::game::debugTriggerTouches(*world, split, {0, 0, 1}));

    Entity& radius = trigger("trigger_radius", {10, 20, 30});
    radius.object->set("radius", 50);
    radius.object->set("height", 80.0f);
    ASSERT_TRUE(tlm::game::debugTriggerEntryPoint(*world, radius, out));
    EXPECT_EQ(out, (Vec3{10.0f, 20.0f, 31.0f}));
}

TEST_F(DebugCommandsTest, TriggerEntryPointFalseCases) {
    level();
    Vec3 out{7, 7, 7};
    Entity& named = trigger("trigger_multiple", {0, 0, 0});
    named.object->set("model", "xmodel/door");
    // A model name that is not an inline "*" model has no bounds to search, so the call fails.
    EXPECT_FALSE(tlm::game::debugTriggerEntryPoint(*world, named, out));
    // Turned a quarter round, the blocks lie outside the unturned bounds that the grid covers.
    Entity& turned = trigger("trigger_multiple", {0, 0, 0});
    turned.object->set("model", "*1");
    turned.object->set("angles", Vec3{0, 90, 0});
    EXPECT_FALSE(tlm::game::debugTriggerEntryPoint(*world, turned, out));
    // On failure `out` keeps its earlier value.
    EXPECT_EQ(out, (Vec3{7, 7, 7}));
}

// Looking up a weapon the player never had inserts zero entries under its ammo and clip names. The
// pair is stock then clip, as the `debugSetClip` check shows.
TEST_F(DebugCommandsTest, AmmoOfAnUnseenWeaponCreatesTwoZeroEntries) {
    level();
    const auto& inv = world->weapons.inventories[world->player->number];
    EXPECT_EQ(tlm::game::debugAmmo(*world, "kar98k"), (std::pair<int32_t, int32_t>{0, 0}));
    EXPECT_EQ(inv.stock.count("kar_ammo"), 1u);
    EXPECT_EQ(inv.clip.count("kar_clip"), 1u);
    tlm::game::debugSetClip(*world, "kar98k", 5);
    EXPECT_EQ(tlm::game::debugAmmo(*world, "kar98k"), (std::pair<int32_t, int32_t>{0, 5}));
}

TEST_F(DebugCommandsTest, UseTargetNeedsAPlayer) {
    level();
    world->player->object->set("origin", Vec3{0, 0, 0});
    Entity& item = trigger("weapon_kar98k", {30, 0, 60});
    // The item lies 30 units straight ahead of the eye point along +x.
    EXPECT_EQ(tlm::game::debugUseTarget(*world, {0, 0, 60}, {1, 0, 0}), &item);
    world->player = nullptr;
    // Without a player the lookup returns nullptr even though the item is still there.
    EXPECT_EQ(tlm::game::debugUseTarget(*world, {0, 0, 60}, {1, 0, 0}), nullptr);
}

TEST_F(DebugCommandsTest, SpawnedItemLiesAtThePlayerAndDamageHurts) {
    level();
    world->player->object->set("origin", Vec3{5, 6, 7});
    tlm::game::debugSpawnItem(*world, "kar98k");
    // The spawned item is the newest entity, so it is at the back of `entities`.
    const Entity& item = *world->entities.back();
    EXPECT_EQ(item.classname, "weapon_kar98k");
    EXPECT_EQ(item.object->get("origin").asVector(), (Vec3{5, 6, 7}));

    Entity* soldier = world->spawnEntity("actor");
    soldier->isActor = true;
    soldier->object->set("origin", Vec3{100, 0, 0});
    soldier->object->set("health", 150);
    // 150 health less 100 damage leaves 50.
    tlm::game::debugDamage(*world, *soldier, 100);
    EXPECT_EQ(soldier->object->get("health").asInt(), 50);
}

TEST_F(DebugCommandsTest, UsedWeaponItemTakesItsAmmunitionOrTheItemsDefaults) {
    level();
    world->player->object->set("health", 100);
    Entity* plain = tlm::game::debugSpawnWeaponItem(*world, "kar98k", {1, 2, 3}, {0, 45, 0});
    EXPECT_EQ(plain->object->get("angles").asVector(), (Vec3{0, 45, 0}));
    // A fresh inventory holds nothing in the kar98k's slot, so no weapon is dropped.
    EXPECT_EQ(tlm::game::debugUseItem(*world, *plain), nullptr);  // nothing dropped in exchange
    // The ammo granted by an item used with no explicit amounts serves as the reference for the
    // later checks.
    const std::pair<int32_t, int32_t> defaults = tlm::game::debugAmmo(*world, "kar98k");
    EXPECT_TRUE(world->weapons.inventories[world->player->number].owned.count("kar98k"));

    level();
    world->player->object->set("health", 100);
    // Zero amounts fall back to the item defaults, matching `defaults`.
    EXPECT_EQ(tlm::game::debugUseWeaponItem(*world, "kar98k", 0, 0), nullptr);
    EXPECT_EQ(tlm::game::debugAmmo(*world, "kar98k"), defaults);

    level();
    world->player->object->set("health", 100);
    tlm::game::debugUseWeaponItem(*world, "kar98k", 7, 3);
    // Explicit amounts of 7 stock and 3 clip replace the defaults.
    EXPECT_EQ(tlm::game::debugAmmo(*world, "kar98k"), (std::pair<int32_t, int32_t>{7, 3}));
    EXPECT_NE(tlm::game::debugAmmo(*world, "kar98k"), defaults);
}

TEST_F(DebugCommandsTest, UsedItemReturnsTheWeaponDroppedInExchange) {
    level();
    world->player->object->set("health", 100);
    tlm::game::Inventory& inv = world->weapons.inventories[world->player->number];
    // The primary slot holds the mp40, which is also the current weapon, so taking the
    // primary-slot kar98k must give it up.
    inv.owned = {"mp40", "colt"};
    inv.primary = "mp40";
    inv.primaryb = "colt";
    world->player->object->set("$weapon", "mp40");
    Entity* dropped = tlm::game::debugUseWeaponItem(*world, "kar98k", 0, 0);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->classname, "weapon_mp40");
    EXPECT_TRUE(inv.owned.count("kar98k"));
}

}  // namespace debug_commands_test
