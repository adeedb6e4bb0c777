/*
 * Checks the free inventory operations against a World built over one weapon file per weapon:
 * giving, taking, adding ammunition, filling clips, choosing an out-of-ammo switch, and shared
 * ammunition groups. SetUp writes files whose keys cover slot text in mixed case, rejected weapon
 * classes, offhand classes, alternate chains including a cycle, stackable slots and one shared cap
 * group, then builds the World over an empty entity map. Each test starts from a fresh Inventory,
 * often filled through give, runs one operation and reads the inventory's fields back.
 */
#include "game/weapons/inventory_ops.hpp"

#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::test::weaponFile;

namespace inventory_test {

class InventoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Mixed case in values such as "PRIMARY", "TurRet" and "Rifle_Gl" is deliberate: the tests
        // expect these to match their lowercase forms, and the rifle's alternate is owned as
        // "rifle_gl". alta and altb name each other as alternates, so giving one must still stop.
        const std::vector<std::pair<const char*, tlm::test::WeaponKeys>> files = {
            {"rifle", {{"weaponSlot", "primary"}, {"ammoName", "rifleammo"}, {"clipName", "rifleclip"},
                       {"clipSize", "10"}, {"maxAmmo", "120"}, {"altWeapon", "Rifle_Gl"}}},
            {"rifle_gl", {{"ammoName", "gl"}, {"clipName", "gl"}, {"clipSize", "1"}}},
            {"smg", {{"weaponSlot", "PRIMARY"}, {"ammoName", "smgammo"}, {"clipName", "smgclip"}, {"maxAmmo", "90"}}},
            {"pistol", {{"weaponSlot", "primaryb"}, {"ammoName", "pistolammo"}, {"clipName", "pistolclip"}}},
            {"mg", {{"weaponSlot", "primary"}}},
            {"turret", {{"weaponClass", "TurRet"}, {"weaponSlot", "primary"}}},
            {"nonplayer", {{"weaponClass", "Non-Player"}}},
            {"binoculars", {{"weaponClass", "Item"}, {"weaponSlot", "primary"}, {"altWeapon", "smg"}}},
            {"frag", {{"offhandClass", "Frag"}, {"clipOnly", "1"}, {"clipSize", "1"}, {"ammoName", "frag"},
                      {"clipName", "frag"}, {"weaponSlot", "primary"}}},
            {"smoke", {{"offhandClass", "smoke"}, {"clipOnly", "1"}, {"clipSize", "2"}, {"ammoName", "smoke"},
                       {"clipName", "smoke"}}},
            {"noslot", {{"offhandClass", "None"}, {"ammoName", "x"}, {"clipName", "x"}}},
            {"alta", {{"weaponSlot", "primary"}, {"altWeapon", "altb"}}},
            {"altb", {{"altWeapon", "ALTA"}}},
            {"stack1", {{"weaponSlot", "pistol"}, {"slotStackable", "1"}, {"ammoName", "s1"}, {"clipName", "s1"}}},
            {"stack2", {{"weaponSlot", "pistol"}, {"slotStackable", "1"}, {"ammoName", "s2"}, {"clipName", "s2"}}},
            {"stack3", {{"weaponSlot", "Pistol"}, {"slotStackable", "1"}, {"ammoName", "s3"}, {"clipName", "s3"}}},
            // A shared group: two members on one clip, a third on its own, a clip-only member.
            {"g1", {{"sharedAmmoCapName", "grp"}, {"sharedAmmoCap", "50"}, {"ammoName", "ga"}, {"clipName", "gc"},
                    {"maxAmmo", "100"}, {"clipSize", "10"}}},
            {"g2", {{"sharedAmmoCapName", "grp"}, {"sharedAmmoCap", "50"}, {"ammoName", "gb"}, {"clipName", "gc"},
                    {"maxAmmo", "100"}, {"clipSize", "10"}}},
            {"g3", {{"sharedAmmoCapName", "grp"}, {"sharedAmmoCap", "50"}, {"ammoName", "ga"}, {"clipName", "gd"},
                    {"maxAmmo", "100"}, {"clipSize", "10"}}},
            {"gnade", {{"sharedAmmoCapName", "grp"}, {"sharedAmmoCap", "50"}, {"clipOnly", "1"}, {"ammoName", "gn"},
                       {"clipName", "gn"}, {"clipSize", "60"}}},
        };
        // Every file lands under weapons/sp/, so the tests give weapons by bare name.
        for (const auto& [name, keys] : files) folder.add(std::string("weapons/sp/") + name, weaponFile(keys));
        folder.addEntityMap("m", {});
        world = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
    }

    // Gives in order and ignores each return value; order matters because the first primary-slot
    // weapon takes primary and the next takes primaryb.
    Inventory give(std::initializer_list<const char*> names) {
        Inventory inv;
        for (const char* n : names) giveWeapon(*world, inv, n);
        return inv;
    }

    tlm::test::GameFolder folder;
    std::unique_ptr<World> world;
};

using Names = std::set<std::string>;

// Each case starts from an empty Inventory. turret and nonplayer are refused; binoculars is owned
// but fills no slot and does not pull in its alternate; frag takes the offhand despite its
// weaponSlot and smoke does not replace it; noslot's offhand class None leaves the offhand empty;
// a third primary weapon is owned with both slots full; pistol's primaryb slot text still lands in
// an empty primary; an unknown name is still owned.
TEST_F(InventoryTest, GiveWeaponFillsSlotsOffhandAndAlternates) {
    const struct {
        std::vector<const char*> given;
        std::vector<bool> added;
        Names owned;
        const char* primary;
        const char* primaryb;
        const char* offhand;
    } cases[] = {
        {{"rifle"}, {true}, {"rifle", "rifle_gl"}, "rifle", "", ""},
        {{"SMG", "smg"}, {true, false}, {"smg"}, "smg", "", ""},
        {{"turret", "nonplayer"}, {false, false}, {}, "", "", ""},
        {{"binoculars"}, {true}, {"binoculars"}, "", "", ""},
        {{"frag", "smoke"}, {true, true}, {"frag", "smoke"}, "", "", "frag"},
        {{"noslot"}, {true}, {"noslot"}, "", "", ""},
        {{"smg", "rifle", "mg"}, {true, true, true}, {"smg", "rifle", "rifle_gl", "mg"}, "smg", "rifle", ""},
        {{"pistol"}, {true}, {"pistol"}, "pistol", "", ""},
        {{"alta"}, {true}, {"alta", "altb"}, "alta", "", ""},
        {{"ghost"}, {true}, {"ghost"}, "", "", ""},
    };
    for (const auto& c : cases) {
        Inventory inv;
        // The return value is checked per give, so a repeat such as "SMG" then "smg" must report
        // false.
        for (size_t i = 0; i < c.given.size(); ++i)
            EXPECT_EQ(giveWeapon(*world, inv, c.given[i]), c.added[i]) << c.given[i];
        EXPECT_EQ(inv.owned, c.owned) << c.given[0];
        EXPECT_EQ(inv.primary, c.primary) << c.given[0];
        EXPECT_EQ(inv.primaryb, c.primaryb) << c.given[0];
        EXPECT_EQ(inv.offhand, c.offhand) << c.given[0];
    }
}

TEST_F(InventoryTest, GivingAnOwnedWeaponAgainChangesNothingEvenWithASlotFree) {
    Inventory inv = give({"smg", "rifle"});
    // Emptying primary and dropping the alternate sets up a free slot and a missing alternate; the
    // repeat give must restore neither.
    inv.primary.clear();
    inv.owned.erase("rifle_gl");
    EXPECT_FALSE(giveWeapon(*world, inv, "rifle"));
    EXPECT_EQ(inv.primary, "");
    EXPECT_EQ(inv.primaryb, "rifle");
    EXPECT_EQ(inv.owned.count("rifle_gl"), 0u);
}

TEST_F(InventoryTest, TakeWeaponEmptiesItsSlotsAndKeepsAmmunitionAndAlternates) {
    Inventory inv = give({"rifle", "frag"});
    // The reserved weapon is set to the rifle so that taking the rifle must clear it too.
    inv.reservedWeapon = "rifle";
    inv.stock["rifleammo"] = 40;
    inv.clip["rifleclip"] = 7;
    const Inventory before = inv;
    // An unknown name must change nothing.
    takeWeapon(*world, inv, "ghost");
    EXPECT_EQ(inv.owned, before.owned);
    // The name matches case-insensitively. The rifle goes from owned and primary, but its
    // alternate rifle_gl stays, as do the rifle's stock and clip.
    takeWeapon(*world, inv, "RIFLE");
    EXPECT_EQ(inv.owned, (Names{"frag", "rifle_gl"}));
    EXPECT_EQ(inv.primary, "");
    EXPECT_EQ(inv.reservedWeapon, "");
    EXPECT_EQ(inv.stock["rifleammo"], 40);
    EXPECT_EQ(inv.clip["rifleclip"], 7);
    takeWeapon(*world, inv, "frag");
    EXPECT_EQ(inv.offhand, "");
}

// Only frag is clip-only: its 3 is added where the single-round clip holds 1, and adding
// ammunition gives the weapon, whereas adding rifle or pistol ammunition never makes them owned.
// With INT32_MAX stock plus 5 the sum saturates before the cap of 120 applies.
TEST_F(InventoryTest, AddAmmoAndFillClip) {
    const struct {
        const char* weapon;
        int32_t stock, clip, amount;
        bool fill;
        int32_t wantStock, wantClip;
        bool owned;
    } cases[] = {
        {"frag", 0, 0, 3, false, 0, 1, true},         // clip-only: one fits, the rest is dropped
        {"rifle", 100, 0, 50, false, 120, 0, false},  // capped at maxAmmo
        {"rifle", 5, 0, 10, true, 5, 10, false},      // fill first, then cap
        {"rifle", 0, 12, 0, false, 0, 10, false},     // clip capped at clipSize
        {"rifle", 10, 0, -30, true, -20, 0, false},   // a negative stock moves nothing
        {"rifle", std::numeric_limits<int32_t>::max(), 0, 5, false, 120, 0, false},
        {"pistol", 0, 0, 50, true, 0, 0, false},      // no maxAmmo: capped at 0
    };
    for (const auto& c : cases) {
        Inventory inv;
        // These names follow SetUp's files: frag uses "frag" for both, while the others use the
        // weapon name plus "ammo" or "clip".
        const std::string ammo = c.weapon == std::string("frag") ? "frag" : std::string(c.weapon) + "ammo";
        const std::string clip = c.weapon == std::string("frag") ? "frag" : std::string(c.weapon) + "clip";
        inv.stock[ammo] = c.stock;
        inv.clip[clip] = c.clip;
        addAmmo(*world, inv, c.weapon, c.amount, c.fill);
        EXPECT_EQ(inv.stock[ammo], c.wantStock) << c.weapon << " " << c.amount;
        EXPECT_EQ(inv.clip[clip], c.wantClip) << c.weapon << " " << c.amount;
        EXPECT_EQ(inv.owned.count(c.weapon) != 0, c.owned) << c.weapon;
    }

    const struct {
        int32_t stock, clip, wantStock, wantClip;
    } fills[] = {{5, 7, 2, 10}, {0, 7, 0, 7}, {-3, 2, -3, 2}, {20, 10, 20, 10}, {4, 0, 0, 4}};
    for (const auto& f : fills) {
        Inventory inv;
        inv.stock["rifleammo"] = f.stock;
        inv.clip["rifleclip"] = f.clip;
        fillClip(*world, inv, "rifle");
        EXPECT_EQ(inv.stock["rifleammo"], f.wantStock) << f.stock << "/" << f.clip;
        EXPECT_EQ(inv.clip["rifleclip"], f.wantClip) << f.stock << "/" << f.clip;
    }
}

TEST_F(InventoryTest, AddAmmoSaturatesAtTheIntRange) {
    Inventory inv;
    inv.stock["rifleammo"] = std::numeric_limits<int32_t>::min() + 1;
    // Here min + 1 plus -10 clamps at INT32_MIN instead of wrapping.
    addAmmo(*world, inv, "rifle", -10, false);
    EXPECT_EQ(inv.stock["rifleammo"], std::numeric_limits<int32_t>::min());
    EXPECT_EQ(saturatedSum(std::numeric_limits<int32_t>::max(), 1), std::numeric_limits<int32_t>::max());
}

TEST_F(InventoryTest, OutOfAmmoSwitchOrder) {
    const struct {
        std::vector<const char*> given;
        std::vector<std::pair<const char*, int32_t>> stock;
        const char* current;
        const char* want;
    } cases[] = {
        // A non-stackable weapon in primary with primaryb empty: nothing, grenades or not.
        {{"rifle", "frag", "noslot"}, {{"frag", 3}, {"x", 5}}, "rifle", ""},
        // In neither slot, with ammunition for primary: primary.
        {{"rifle", "noslot"}, {{"rifleammo", 1}}, "noslot", "rifle"},
        {{"rifle", "smg"}, {{"rifleammo", 0}, {"smgammo", 4}}, "noslot", "smg"},
        // Stackable: the first other owned weapon of the same slot text with ammunition.
        {{"stack1", "stack2", "stack3", "rifle"}, {{"s2", 0}, {"s3", 5}, {"rifleammo", 9}}, "stack1", "rifle"},
        {{"stack1", "stack2", "stack3"}, {{"s2", 2}, {"s3", 5}}, "stack1", "stack2"},
        {{"stack1", "stack2"}, {{"s1", 2}}, "stack2", "stack1"},
    };
    // In the fourth case stack3 has ammunition, but its slot text "Pistol" differs in case from
    // "pistol", so it is passed over and the rifle in primary is chosen.
    for (const auto& c : cases) {
        Inventory inv;
        for (const char* n : c.given) giveWeapon(*world, inv, n);
        for (const auto& [name, count] : c.stock) inv.stock[name] = count;
        // The stock entry count must not change, so choosing the switch must read ammunition
        // without adding entries for names it looks up.
        const size_t stockEntries = inv.stock.size();
        EXPECT_EQ(outOfAmmoSwitch(*world, inv, c.current), c.want) << c.current;
        EXPECT_EQ(inv.stock.size(), stockEntries) << "the total inserts nothing";
    }
}

TEST_F(InventoryTest, SharedGroupsRoomTrimAndHudStock) {
    Inventory inv = give({"g1", "g2", "g3"});
    inv.stock["ga"] = 10;
    inv.stock["gb"] = 7;
    inv.clip["gc"] = 5;
    inv.clip["gd"] = 3;
    // g1 counts ga + gc; g2 repeats gc and adds nothing; g3 counts ga + gd: 10+5+10+3 = 28.
    EXPECT_EQ(weaponRoom(*world, inv, "g1"), 50 - 28);
    // A weapon outside any group gets room equal to its maxAmmo of 120, since nothing is stocked
    // for it.
    EXPECT_EQ(weaponRoom(*world, inv, "rifle"), 120);
    // HUD: distinct ammunition names of non-clip-only members: ga + gb.
    EXPECT_EQ(hudStock(*world, inv, "g2"), 17);
    EXPECT_EQ(hudStock(*world, inv, "rifle"), 0);

    // ga counts once for g1 and once for g3, which is why a single stock of 60 adds 120 to the
    // total.
    inv.stock["ga"] = 60;  // 60+5+60+3 = 128: 78 over
    trimSharedAmmo(*world, inv, "g1");
    // With ga at 0 the group totals 0+5+0+3 = 8, as the next step's comment relies on.
    EXPECT_EQ(inv.stock["ga"], 0);
    trimSharedAmmo(*world, inv, "g2");  // 0+5+0+3 = 8: under the cap
    EXPECT_EQ(inv.stock["gb"], 7);

    Inventory nades = give({"g1", "gnade"});
    nades.stock["ga"] = 45;
    nades.clip["gn"] = 4;
    trimSharedAmmo(*world, nades, "gnade");  // 45+0+4 = 49: fits
    EXPECT_EQ(nades.owned.count("gnade"), 1u);
    // The HUD reading for the clip-only member matches the group total 45 + 4.
    EXPECT_EQ(hudStock(*world, nades, "gnade"), 49);
    nades.stock["ga"] = 50;
    trimSharedAmmo(*world, nades, "gnade");  // 4 over: the clip-only member empties and goes
    EXPECT_EQ(nades.clip["gn"], 0);
    // Emptying the clip is not enough on its own: the clip-only member also leaves owned.
    EXPECT_EQ(nades.owned.count("gnade"), 0u);
}

TEST_F(InventoryTest, HudGroupStockReadsThePlayersInventory) {
    // The World built in SetUp has no player entity, so the group stock reads -1.
    EXPECT_EQ(hudGroupStock(*world, "g1"), -1);  // no player
}

}  // namespace inventory_test
