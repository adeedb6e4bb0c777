/*
 * Tests the script builtins that read and change a player's weapons: giving, taking and switching
 * weapons, ammunition fractions and slots, moving the player, the loadout log and counts that
 * saturate. The fixture writes six single-player weapon files, from the two slot weapons to a
 * clip-only frag, an item and an int-maximum "huge", and spawns one non-player entity for error
 * checks. Scripts run with the player as self through run, eval and errorOf. Results are read back
 * from the player's Inventory, where the owned set, slot names, and stock and clip maps are keyed
 * by ammo and clip names, and also from "$weapon" and level variables.
 */
#include "../world/general_script.hpp"

#include "game/mp/mp_state.hpp"
#include "game/weapons/inventory_ops.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::weaponFile;

namespace inventory_builtins_test {

class InventoryBuiltinsTest : public tlm::test::GeneralScriptTest {
protected:
    void SetUp() override {
        tlm::test::GeneralScriptTest::SetUp();
        addWeapons("weapons/sp/");
        other = spawn("script_origin");
    }

    void addWeapons(const std::string& dir) {
        // The rifle has a 10-round clip, 120 max and 30 start, and the smg has 30, 90 and 60. The
        // mg gives no ammunition counts, and the frag is an offhand that holds all 3 of its rounds
        // in the clip.
        const std::vector<std::pair<const char*, tlm::test::WeaponKeys>> files = {
            {"rifle", {{"weaponSlot", "primary"}, {"ammoName", "rifleammo"}, {"clipName", "rifleclip"},
                       {"clipSize", "10"}, {"maxAmmo", "120"}, {"startAmmo", "30"}}},
            {"smg", {{"weaponSlot", "PrimaryB"}, {"ammoName", "smgammo"}, {"clipName", "smgclip"},
                     {"clipSize", "30"}, {"maxAmmo", "90"}, {"startAmmo", "60"}}},
            {"mg", {{"weaponSlot", "primary"}, {"ammoName", "mgammo"}, {"clipName", "mgclip"}}},
            {"frag", {{"offhandClass", "Frag"}, {"clipOnly", "1"}, {"clipSize", "3"}, {"startAmmo", "3"},
                      {"maxAmmo", "3"}, {"ammoName", "frag"}, {"clipName", "frag"}}},
            {"binoculars", {{"weaponClass", "item"}}},
            {"huge", {{"weaponSlot", "primary"}, {"ammoName", "huge"}, {"clipName", "hugeclip"},
                      {"maxAmmo", "2147483647"}, {"clipSize", "2147483647"}}},
        };
        for (const auto& [name, keys] : files) folder.add(dir + name, weaponFile(keys));
    }

    Inventory& inv() { return world->inventory(*world->player); }
    Value weaponField() const { return world->player->object->get("$weapon"); }

    Entity* other = nullptr;
};

// A good call by the player raises no error. Undefined self gives "not an entity", except
// setorigin and setplayerangles, which report entity -1. A non-player entity gives the
// entity-number message.
TEST_F(InventoryBuiltinsTest, EachBuiltinChecksSelfAndArguments) {
    const Value player = playerValue();
    const Value none;
    const Value notPlayer = of(other);
    const std::string otherNumber = "entity " + std::to_string(other->number) + " is not a player";
    const std::string slotMessage = "Unknown weaponslot name secondary. Valid weaponslots are \"primary\" and \"primaryb\"";
    struct Row {
        const char* good;
        const char* badArgument;
        std::string badArgumentMessage;
        bool movesPlayer;
    };
    const std::vector<Row> rows = {
        {"self setorigin((1, 2, 3));", "self setorigin(5);", "type int is not a vector", true},
        {"self setplayerangles((1, 2, 3));", "self setplayerangles(\"a\");", "type string is not a vector", true},
        {"self giveweapon(\"rifle\");", "self giveweapon(\"Ghost\");", "Unknown weapon Ghost.", false},
        {"self takeweapon(\"rifle\");", "self takeweapon(7);", "Unknown weapon 7.", false},
        {"self takeallweapons();", nullptr, "", false},
        {"self hasweapon(\"rifle\");", nullptr, "", false},
        {"self getcurrentweapon();", nullptr, "", false},
        {"self switchtoweapon(\"rifle\");", nullptr, "", false},
        {"self switchtooffhand(\"frag\");", nullptr, "", false},
        {"self getcurrentoffhand();", nullptr, "", false},
        {"self givemaxammo(\"rifle\");", "self givemaxammo();", "Unknown weapon undefined.", false},
        {"self getfractionmaxammo(\"rifle\");", "self getfractionmaxammo(\"x\");", "Unknown weapon x.", false},
        {"self getfractionstartammo(\"rifle\");", "self getfractionstartammo(\"x\");", "Unknown weapon x.", false},
        {"self getweaponslotweapon(\"primary\");", "self getweaponslotweapon(\"secondary\");", slotMessage, false},
        {"self setweaponslotweapon(\"primary\", \"rifle\");", "self setweaponslotweapon(\"secondary\", \"rifle\");",
         slotMessage, false},
        {"self getweaponslotammo(\"primary\");", "self getweaponslotammo(\"secondary\");", slotMessage, false},
        {"self setweaponslotammo(\"primary\", 3);", "self setweaponslotammo(\"primary\", \"x\");",
         "type string is not an int", false},
        {"self getweaponslotclipammo(\"primary\");", "self getweaponslotclipammo(\"secondary\");", slotMessage, false},
        {"self setweaponslotclipammo(\"primary\", 3);", "self setweaponslotclipammo(\"primary\", (1, 2, 3));",
         "type vector is not an int", false},
        {"self getammocount(\"rifle\");", nullptr, "", false},
        {"self setweaponclipammo(\"rifle\", 2);", "self setweaponclipammo(\"rifle\", \"x\");",
         "type string is not an int", false},
    };
    run("self giveweapon(\"rifle\");", player);
    for (const Row& r : rows) {
        EXPECT_EQ(errorOf(r.good, player), "(no error)") << r.good;
        EXPECT_EQ(errorOf(r.good, none), r.movesPlayer ? "entity -1 is not a player" : "not an entity") << r.good;
        EXPECT_EQ(errorOf(r.good, notPlayer), otherNumber) << r.good;
        // The rifle is given again after each row because takeweapon and takeallweapons remove it,
        // and the bad-argument call and the next row need it owned.
        run("self giveweapon(\"rifle\");", player);
        if (r.badArgument) EXPECT_EQ(errorOf(r.badArgument, player), r.badArgumentMessage) << r.badArgument;
    }
    // The automatic pickup switch takes any self.
    EXPECT_EQ(errorOf("setautopickup(0);"), "(no error)");
    EXPECT_FALSE(world->weapons.autoPickup);
    EXPECT_EQ(errorOf("other setautopickup(\"x\");", notPlayer), "(no error)");
    EXPECT_TRUE(world->weapons.autoPickup);
}

TEST_F(InventoryBuiltinsTest, GiveWeaponArmsAndTopsUp) {
    const Value player = playerValue();
    EXPECT_TRUE(world->weapons.autoPickup);
    world->player->object->set("$weapon", Value());
    run("self giveweapon(\"RIFLE\"); self giveweapon(\"frag\");", player);
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_EQ(inv().primary, "rifle");
    // Of the 30 start rounds, the 10-round clip is filled first, leaving 20 in stock.
    EXPECT_EQ(inv().stock["rifleammo"], 20);  // start ammunition, the clip filled
    EXPECT_EQ(inv().clip["rifleclip"], 10);
    EXPECT_EQ(inv().offhand, "frag");
    // A clip-only weapon puts all 3 start rounds in the clip and none in stock.
    EXPECT_EQ(inv().clip["frag"], 3);
    EXPECT_EQ(inv().stock["frag"], 0);
    EXPECT_EQ(weaponField().toString(), "undefined");  // not selected: "$weapon" was undefined

    // Given again below the start ammunition: topped up, clip untouched.
    inv().stock["rifleammo"] = 4;
    inv().clip["rifleclip"] = 2;
    run("self giveweapon(\"rifle\");", player);
    // Stock of 4 is raised to the start amount of 30, while stock of 50, already above it, is left
    // alone.
    EXPECT_EQ(inv().stock["rifleammo"], 30);
    EXPECT_EQ(inv().clip["rifleclip"], 2);
    inv().stock["rifleammo"] = 50;
    run("self giveweapon(\"rifle\");", player);
    EXPECT_EQ(inv().stock["rifleammo"], 50);

    // An empty "$weapon" takes the given weapon; an offhand weapon is never selected.
    world->player->object->set("$weapon", Value(std::string()));
    run("self takeweapon(\"frag\"); self giveweapon(\"frag\");", player);
    EXPECT_EQ(weaponField().toString(), "");
    run("self giveweapon(\"smg\");", player);
    EXPECT_EQ(weaponField().toString(), "smg");
    EXPECT_EQ(inv().primaryb, "smg");

    // A third primary is refused and changes nothing; an owned one passes.
    EXPECT_EQ(errorOf("self giveweapon(\"mg\");", player), "Can not give player weapon without having an empty weapon slot");
    EXPECT_EQ(inv().owned.count("mg"), 0u);
    // Re-giving the owned smg passes, binoculars join the owned set as an item, and "none" raises
    // no error.
    EXPECT_EQ(errorOf("self giveweapon(\"smg\"); self giveweapon(\"binoculars\"); self giveweapon(\"none\");", player),
              "(no error)");
    EXPECT_EQ(inv().owned.count("binoculars"), 1u);
    EXPECT_TRUE(world->mpState == nullptr);
}

TEST_F(InventoryBuiltinsTest, TakeSwitchAndAskAboutWeapons) {
    const Value player = playerValue();
    // switchtoweapon("smg") names a weapon the player lacks, so the current weapon stays rifle.
    // switchtooffhand("smg") leaves frag as the offhand. The rifle count of 30 is 20 stock plus 10
    // clip.
    run("self giveweapon(\"rifle\"); self giveweapon(\"frag\"); self switchtoweapon(\"RIFLE\");"
        "self switchtoweapon(\"smg\"); self switchtooffhand(\"smg\"); level.a = self hasweapon(\"Rifle\");"
        "level.b = self hasweapon(\"ghost\"); level.c = self getcurrentweapon(); level.d = self getcurrentoffhand();"
        "level.e = self getammocount(\"rifle\"); level.f = self getammocount(\"ghost\");"
        "level.g = self getammocount(\"none\");",
        player);
    EXPECT_EQ(lastError(), "(no error)");
    const auto level = [&](const char* k) { return world->vm.level->get(k); };
    EXPECT_TRUE(level("a") == Value(1));
    EXPECT_TRUE(level("b") == Value(0));
    EXPECT_TRUE(level("c") == Value("rifle"));
    EXPECT_TRUE(level("d") == Value("frag"));
    EXPECT_TRUE(level("e") == Value(30));
    EXPECT_TRUE(level("f") == Value(0));
    EXPECT_TRUE(level("g") == Value(0));

    // Taking the weapon in hand zeroes its ammunition and leaves "$weapon" naming it.
    run("self takeweapon(\"rifle\");", player);
    EXPECT_EQ(inv().owned.count("rifle"), 0u);
    EXPECT_EQ(inv().stock["rifleammo"], 0);
    EXPECT_EQ(inv().clip["rifleclip"], 0);
    EXPECT_EQ(weaponField().toString(), "rifle");

    // takeallweapons empties the owned set and the stock map and sets "$weapon" to "none".
    run("self takeallweapons();", player);
    EXPECT_TRUE(inv().owned.empty());
    EXPECT_TRUE(inv().stock.empty());
    EXPECT_EQ(weaponField().toString(), "none");
    // A non-string "$weapon" such as 3 reads back as "none".
    world->player->object->set("$weapon", Value(3));
    EXPECT_TRUE(eval("self getcurrentweapon()", player) == Value("none"));
    EXPECT_TRUE(eval("self getcurrentoffhand()", player) == Value("none"));
}

TEST_F(InventoryBuiltinsTest, AmmunitionFractionsAndSlots) {
    const Value player = playerValue();
    const struct {
        const char* setup;
        const char* expr;
        Value want;
    } cases[] = {
        {"self giveweapon(\"rifle\");", "self getfractionmaxammo(\"rifle\")", 20.0f / 120.0f},
        {"self giveweapon(\"rifle\");", "self getfractionstartammo(\"rifle\")", 20.0f / 30.0f},
        {"", "self getfractionmaxammo(\"mg\")", 1.0f},                // maxAmmo 0
        {"", "self getfractionmaxammo(\"smg\")", 0.0f},               // stock 0
        {"self giveweapon(\"frag\");", "self getfractionmaxammo(\"frag\")", 1.0f},  // clip-only: the clip
        {"self giveweapon(\"frag\");", "self getfractionstartammo(\"frag\")", 0.0f},
        {"self giveweapon(\"rifle\"); self givemaxammo(\"rifle\");", "self getweaponslotammo(\"PRIMARY\")", 120},
        {"self giveweapon(\"rifle\"); self setweaponslotammo(\"primary\", -5);", "self getweaponslotammo(\"primary\")", 0},
        {"self giveweapon(\"rifle\"); self setweaponslotammo(\"primary\", 500);", "self getweaponslotammo(\"primary\")",
         120},
        {"self giveweapon(\"rifle\"); self setweaponslotclipammo(\"primary\", 99.7);",
         "self getweaponslotclipammo(\"primary\")", 10},
        {"self setweaponslotammo(\"primary\", \"x\"); self setweaponslotclipammo(\"primaryb\", \"x\");",
         "self getweaponslotammo(\"primaryb\")", 0},
        {"", "self getweaponslotweapon(\"primary\")", "none"},
        {"self setweaponclipammo(\"smg\", 7);", "self getammocount(\"smg\")", 7},
        {"self setweaponclipammo(\"smg\", 70);", "self getammocount(\"smg\")", 30},
        {"self giveweapon(\"rifle\");", "self getfractionmaxammo(\"none\")", 1.0f},
    };
    // takeallweapons and clearing every inventory give each case a fresh start. The cases cover
    // several rules. The max fraction counts stock only: 20/120, not 30/120. Slot ammo is clamped
    // to 0..maxAmmo, so -5 becomes 0 and 500 becomes 120. Clip ammo is clamped to clipSize, so
    // 99.7 becomes 10 and 70 becomes 30. With both slots empty, the "x" arguments raise no error.
    for (const auto& c : cases) {
        run("self takeallweapons();", player);
        world->weapons.inventories.clear();
        run(c.setup, player);
        EXPECT_EQ(lastError(), "(no error)") << c.setup;
        const Value v = eval(c.expr, player);
        EXPECT_TRUE(v == c.want) << c.setup << " " << c.expr << " gave " << v.toString();
        // The kind is checked as well, so an int 120 and a float 120.0 count as different results.
        EXPECT_EQ(v.kind(), c.want.kind()) << c.expr;
    }
    // Above "maxAmmo" the fraction is above 1.
    inv().stock["rifleammo"] = 240;
    EXPECT_TRUE(eval("self getfractionmaxammo(\"rifle\")", player) == Value(2.0f));
}

TEST_F(InventoryBuiltinsTest, SetWeaponSlotWeapon) {
    const Value player = playerValue();
    EXPECT_EQ(errorOf("self setweaponslotweapon(\"primaryb\", \"rifle\");", player), "(no error)");
    EXPECT_EQ(inv().primary, "rifle");  // single player: an empty primary takes it
    EXPECT_EQ(inv().stock["rifleammo"], 20);
    EXPECT_EQ(errorOf("self setweaponslotweapon(\"primaryb\", \"smg\");", player), "(no error)");
    EXPECT_EQ(inv().primaryb, "smg");
    // Replacing a slot takes the old weapon, whose ammunition stays counted.
    EXPECT_EQ(errorOf("self setweaponslotweapon(\"PrimaryB\", \"mg\");", player), "(no error)");
    EXPECT_EQ(inv().primaryb, "mg");
    EXPECT_EQ(inv().owned.count("smg"), 0u);
    // The smg's 60 start rounds filled its 30-round clip, and the other 30 stay in stock after the
    // slot is replaced.
    EXPECT_EQ(inv().stock["smgammo"], 30);
    EXPECT_EQ(errorOf("self setweaponslotweapon(\"primary\", \"none\");", player), "(no error)");
    EXPECT_EQ(inv().primary, "");
    EXPECT_EQ(inv().owned.count("rifle"), 0u);
    EXPECT_EQ(inv().stock["rifleammo"], 20);

    // The messages name the weapon in lower case, and frag and binoculars belong to the none slot.
    expectErrors({
        {"self setweaponslotweapon(\"primary\", \"FRAG\");", player,
         "Weapon frag goes in the none weaponslot, not the primary weaponslot."},
        {"self setweaponslotweapon(\"primaryb\", \"binoculars\");", player,
         "Weapon binoculars goes in the none weaponslot, not the primaryb weaponslot."},
        {"self setweaponslotweapon(\"primary\", \"Ghost\");", player, "Unknown weapon Ghost."},
    });
    const auto& log = world->weapons.loadoutLog;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().builtin, "setweaponslotweapon");
    // Even a failing call is logged, with the slot name and the lower-cased weapon as its detail.
    EXPECT_EQ(log.back().detail, "primary ghost");
}

TEST_F(InventoryBuiltinsTest, MovingThePlayer) {
    const Value player = playerValue();
    run("self setorigin((1, 2, 3.5)); self setplayerangles((10, 20, 30));", player);
    EXPECT_EQ(lastError(), "(no error)");
    // setorigin's z of 3.5 comes out as 4.5, the same in the pending origin and in the object's
    // origin.
    EXPECT_EQ(world->weapons.pendingPlayerOrigin, (Vec3{1, 2, 4.5f}));
    EXPECT_TRUE(world->player->object->get("origin") == Value(Vec3{1, 2, 4.5f}));
    EXPECT_EQ(world->weapons.pendingPlayerAngles, (Vec3{10, 20, 30}));
    // All three angles are kept as pending, but only the yaw of 20 reaches the object's "angles".
    EXPECT_TRUE(world->player->object->get("angles") == Value(Vec3{0, 20, 0}));
}

TEST_F(InventoryBuiltinsTest, LoadoutLogKeepsTheCallersPlaceAndStopsAt400) {
    const Value player = playerValue();
    // The innermost frame has no self but an object local: the cut ends before its " {".
    folder.add("maps/arm.gsc", "arm(p)\n{\n\tp giveweapon(\"rifle\");\n}\n");
    run("maps\\arm::arm(self);\nself takeallweapons();", player);
    EXPECT_EQ(lastError(), "(no error)");
    const auto& log = world->weapons.loadoutLog;
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].builtin, "giveweapon");
    EXPECT_EQ(log[0].detail, "rifle");
    EXPECT_EQ(log[0].time, world->levelTime);
    EXPECT_EQ(log[0].location, "maps/arm.gsc:3 arm");
    EXPECT_EQ(log[1].location, "maps/t0.gsc:4 main");  // cut before " [self"
    EXPECT_EQ(log[1].builtin, "takeallweapons");
    EXPECT_EQ(log[1].detail, "");

    run("for (i = 0; i < 399; i++) self takeweapon(\"smg\");", player);
    // The two earlier entries plus 399 takeweapon calls would make 401, but the log holds 400.
    EXPECT_EQ(log.size(), 400u);
    EXPECT_EQ(log.back().builtin, "takeweapon");
    run("self giveweapon(\"smg\");", player);
    // Once full, the log takes no new entries, so the last entry stays a takeweapon and no
    // giveweapon is added.
    EXPECT_EQ(log.size(), 400u);
    EXPECT_EQ(log.back().builtin, "takeweapon");
}

TEST_F(InventoryBuiltinsTest, CountsSaturateAtTheIntRange) {
    const Value player = playerValue();
    run("self giveweapon(\"huge\"); self setweaponclipammo(\"huge\", 2147483647);"
        "self givemaxammo(\"huge\"); level.n = self getammocount(\"huge\");",
        player);
    EXPECT_EQ(lastError(), "(no error)");
    // Clip and stock each reach 2147483647, so their sum would overflow an int, but getammocount
    // returns the int maximum.
    EXPECT_TRUE(world->vm.level->get("n") == Value(2147483647));
}

TEST_F(InventoryBuiltinsTest, HudGroupStockNeedsAnOwnedGroupWeapon) {
    folder.add("weapons/sp/g1", weaponFile({{"sharedAmmoCapName", "grp"}, {"ammoName", "ga"}, {"clipName", "gc"}}));
    // g1 shares ammo through the group "grp" but is not owned yet, and the rifle has no group, so
    // both give -1. Once g1 is owned, its 12 rounds of "ga" stock are reported.
    EXPECT_EQ(hudGroupStock(*world, "g1"), -1);
    EXPECT_EQ(hudGroupStock(*world, "rifle"), -1);
    inv().owned.insert("g1");
    inv().stock["ga"] = 12;
    EXPECT_EQ(hudGroupStock(*world, "g1"), 12);
}

}  // namespace inventory_builtins_test
