/*
 * Checks multiplayer inventory behaviour by running script on entities that hold client slots,
 * then reading the world's inventory and the multiplayer client command queue. SetUp starts
 * multiplayer and registers two weapon files under weapons/mp/, which the tests give by name.
 */
#include "game/mp/mp_state.hpp"
#include "game/mp/mp_fixture.hpp"
#include "game/weapons/inventory.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::weaponFile;

namespace inventory_mp_test {

class InventoryMpTest : public tlm::test::MpFixture {
protected:
    void SetUp() override {
        startMp(3);
        // The clip size 5 and start ammunition 20 set the stock and clip values checked after the
        // rifle is given.
        folder.add("weapons/mp/rifle", weaponFile({{"weaponSlot", "primary"}, {"ammoName", "r"}, {"clipName", "r"},
                                                   {"clipSize", "5"}, {"maxAmmo", "50"}, {"startAmmo", "20"}}));
        folder.add("weapons/mp/smg", weaponFile({{"weaponSlot", "primary"}}));
    }
    using Commands = std::vector<std::pair<int32_t, std::string>>;
};

TEST_F(InventoryMpTest, GiveWeaponTellsTheClientOnlyWhenAdded) {
    Entity& e = occupy(1, "playing");
    // The second call differs only in case, so it adds nothing and must send no second command.
    run("self giveweapon(\"rifle\"); self giveweapon(\"RIFLE\");", Value(e.object));
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_EQ(world->mpState->clientCommands, (Commands{{1, "I \"1\""}}));
    EXPECT_EQ(world->inventory(e).stock["r"], 20);  // 15 after the clip filled, topped up again
    EXPECT_EQ(world->inventory(e).clip["r"], 5);

    // A player entity of no client slot gets no command.
    Entity* loose = world->spawnEntity("player");
    // This entity is marked as a player but never takes a slot through occupy, so giving it a
    // weapon must leave the queue at one command.
    loose->isPlayer = true;
    run("self giveweapon(\"smg\");", Value(loose->object));
    EXPECT_EQ(world->mpState->clientCommands.size(), 1u);
}

TEST_F(InventoryMpTest, SetWeaponSlotWeaponKeepsPrimaryBInMultiplayer) {
    Entity& e = occupy(0, "playing");
    run("self setweaponslotweapon(\"primaryb\", \"rifle\");", Value(e.object));
    EXPECT_EQ(lastError(), "(no error)");
    const Inventory& inv = world->inventory(e);
    EXPECT_EQ(inv.primary, "");
    EXPECT_EQ(inv.primaryb, "rifle");
    // Filling primary afterwards must leave primaryb untouched.
    run("self setweaponslotweapon(\"primary\", \"smg\");", Value(e.object));
    EXPECT_EQ(inv.primary, "smg");
    EXPECT_EQ(inv.primaryb, "rifle");
}

}  // namespace inventory_mp_test
