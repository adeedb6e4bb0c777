/*
 * Checks ammo lookup by weapon name against a folder of five weapon files, some sharing an ammo or
 * clip name. weaponAmmoName returns the definition's ammo or clip name and falls back to the
 * weapon name. weaponAmmoSlot numbers the distinct names of a weapon list in first-seen order.
 */
#include "netgame/weapon_ammo.hpp"

#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <memory>

using tlm::netgame::weaponAmmoName;
using tlm::netgame::weaponAmmoSlot;
using tlm::test::weaponFile;

namespace weapon_ammo_test {

class WeaponAmmoTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.add("weapons/mp/rifle_a", weaponFile({{"ammoName", "x"}, {"clipName", "clip_a"}}));
        folder.add("weapons/mp/rifle_b", weaponFile({{"ammoName", "y"}}));
        folder.add("weapons/mp/rifle_c", weaponFile({{"ammoName", "x"}, {"clipName", "clip_a"}}));
        // An empty clip name, used to show the fallback to the weapon's own name.
        folder.add("weapons/mp/rifle_d", weaponFile({{"ammoName", "z"}, {"clipName", ""}}));
        folder.add("weapons/mp/rifle_w", weaponFile({{"ammoName", "w"}}));
        folder.addEntityMap("mp_m", {}, true);
        world = std::make_unique<tlm::game::World>(folder.vfs(), "mp_m", true, nullptr);
    }

    tlm::test::GameFolder folder;
    std::unique_ptr<tlm::game::World> world;
};

TEST_F(WeaponAmmoTest, NamesComeFromTheDefinitionOrTheWeapon) {
    EXPECT_EQ(weaponAmmoName(*world, "rifle_a", false), "x");
    EXPECT_EQ(weaponAmmoName(*world, "rifle_a", true), "clip_a");
    EXPECT_EQ(weaponAmmoName(*world, "rifle_d", true), "rifle_d");  // empty clip name
    EXPECT_EQ(weaponAmmoName(*world, "ghost", false), "ghost");     // no definition
}

TEST_F(WeaponAmmoTest, SlotsCountDistinctNamesInListOrder) {
    const std::vector<std::string> list = {"rifle_a", "rifle_b", "rifle_c", "rifle_d"};  // x, y, x, z
    // The names run x, y, x, z, so the distinct names are x, y, z and z's slot is 2; rifle_c
    // shares x with rifle_a and gets 0.
    EXPECT_EQ(weaponAmmoSlot(*world, list, "rifle_d", false), 2);
    EXPECT_EQ(weaponAmmoSlot(*world, list, "rifle_a", false), 0);
    EXPECT_EQ(weaponAmmoSlot(*world, list, "rifle_c", false), 0);
    // rifle_w has a definition but is not in the list, so it has no slot.
    EXPECT_EQ(weaponAmmoSlot(*world, list, "rifle_w", false), -1);
    EXPECT_EQ(weaponAmmoSlot(*world, {}, "rifle_a", false), -1);
    // Clips: clip_a, rifle_b, clip_a, rifle_d.
    EXPECT_EQ(weaponAmmoSlot(*world, list, "rifle_d", true), 2);
    EXPECT_EQ(weaponAmmoSlot(*world, list, "rifle_c", true), 0);
}

}  // namespace weapon_ammo_test
