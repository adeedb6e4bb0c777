/*
 * Checks the per-world weapon cache through the free functions weapon, weaponField, weaponInt and
 * weaponFloat. A name is looked up in any case, and its file is read from weapons/sp or weapons/mp
 * according to the world's multiplayer flag. The result, found or not, is kept in
 * w.weapons.definitions. Each test adds files to the fixture's folder before or after load and
 * then checks what the lookups return.
 */
#include "game/weapons/weapon_cache.hpp"

#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace tlm::game;
using tlm::test::weaponFile;

namespace weapon_cache_test {

class WeaponCacheTest : public ::testing::Test {
protected:
    // Builds a fresh World over the folder's files for an entity map named m; calling it again
    // replaces the previous world, so each load sees the weapon files added so far.
    World& load(bool mp = false) {
        folder.addEntityMap("m", {}, mp);
        world = std::make_unique<World>(folder.vfs(), "m", mp, nullptr);
        return *world;
    }

    tlm::test::GameFolder folder;
    std::unique_ptr<World> world;
};

TEST_F(WeaponCacheTest, ReadsAFileOnceForANameInAnyCase) {
    folder.add("weapons/sp/kar98k", weaponFile({{"clipSize", "5"}}));
    World& w = load();
    const WeaponDef* first = weapon(w, "Kar98K").get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->at("clipsize"), "5");
    // With the file removed after the first lookup, the later lookups in other cases can only come
    // from the cache.
    folder.remove("weapons/sp/kar98k");
    EXPECT_EQ(weapon(w, "kar98k").get(), first);
    EXPECT_EQ(weaponInt(w, "KAR98K", "ClipSize"), 5);
    EXPECT_EQ(w.weapons.definitions.size(), 1u);
}

TEST_F(WeaponCacheTest, AMissingWeaponIsRememberedAsMissing) {
    World& w = load();
    EXPECT_EQ(weapon(w, "ghost"), nullptr);
    // The file appears only after the miss was cached, so the second lookup still gives null, and
    // the entry is kept under the lowercase name.
    folder.add("weapons/sp/ghost", weaponFile({{"clipSize", "5"}}));
    EXPECT_EQ(weapon(w, "GHOST"), nullptr);
    EXPECT_EQ(w.weapons.definitions.count("ghost"), 1u);
}

TEST_F(WeaponCacheTest, FilesThatAreNoWeaponsCountAsMissing) {
    // A header followed by a line break instead of a backslash, an empty file and a name that is a
    // folder all give null and an empty field.
    folder.add("weapons/sp/wrong", "WEAPONFILE\r\n\\clipsize\\5");
    folder.add("weapons/sp/empty", "");
    folder.add("weapons/sp/folder/inner", weaponFile({}));
    World& w = load();
    for (const char* name : {"wrong", "empty", "folder"}) {
        EXPECT_EQ(weapon(w, name), nullptr) << name;
        EXPECT_EQ(weaponField(w, name, "clipsize"), "") << name;
    }
}

TEST_F(WeaponCacheTest, SinglePlayerAndMultiplayerFolders) {
    folder.add("weapons/sp/gun", weaponFile({{"clipsize", "1"}}));
    folder.add("weapons/mp/gun", weaponFile({{"clipsize", "2"}}));
    EXPECT_EQ(weaponInt(load(false), "gun", "clipsize"), 1);
    EXPECT_EQ(weaponInt(load(true), "gun", "clipsize"), 2);
}

TEST_F(WeaponCacheTest, NamesThatAreNoPlainFileNamesReadNothing) {
    folder.add("weapons/sp/sub/gun", weaponFile({{"clipsize", "1"}}));
    folder.add("weapons/mp/gun", weaponFile({{"clipsize", "2"}}));
    folder.add("weapons/sp/c", weaponFile({{"clipsize", "3"}}));
    World& w = load();
    // Path separators, a parent step, a drive colon, a control character and the empty name are
    // refused, while the plain name c is found.
    for (const char* name : {"sub/gun", "sub\\gun", "../mp/gun", "c:", "c\n", ""})
        EXPECT_EQ(weapon(w, name), nullptr) << name;
    EXPECT_NE(weapon(w, "c"), nullptr);
}

TEST_F(WeaponCacheTest, ValueLookups) {
    folder.add("weapons/sp/gun", weaponFile({{"clipSize", " 12 rounds"},
                                             {"fireTime", "0.25"},
                                             {"name", "Gun"},
                                             {"big", "99999999999"},
                                             {"small", "-99999999999"},
                                             {"maxDamageRange", "-1"}}));
    World& w = load();
    EXPECT_EQ(weaponField(w, "gun", "NAME"), "Gun");
    EXPECT_EQ(weaponField(w, "gun", "absent"), "");
    EXPECT_EQ(weaponField(w, "ghost", "name"), "");
    // The file's -1 is not above zero, so maxdamagerange holds its default; mindamagerange is
    // absent from the file and gets 999999.25.
    EXPECT_EQ(weaponField(w, "gun", "maxdamagerange"), "999999.0");
    EXPECT_EQ(weaponField(w, "gun", "mindamagerange"), "999999.25");
    // " 12 rounds" reads as 12, because leading space is skipped and trailing text ignored;
    // 99999999999 and its negative clamp to the int32 limits.
    EXPECT_EQ(weaponInt(w, "gun", "clipsize"), 12);
    EXPECT_EQ(weaponInt(w, "gun", "name"), 0);
    EXPECT_EQ(weaponInt(w, "gun", "absent"), 0);
    EXPECT_EQ(weaponInt(w, "gun", "big"), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(weaponInt(w, "gun", "small"), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(weaponInt(w, "ghost", "clipsize"), 0);
    EXPECT_EQ(weaponFloat(w, "gun", "firetime"), 0.25f);
    EXPECT_EQ(weaponFloat(w, "gun", "maxdamagerange"), 999999.0f);
    EXPECT_EQ(weaponFloat(w, "ghost", "firetime"), 0.0f);
}

}  // namespace weapon_cache_test
