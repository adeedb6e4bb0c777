/*
 * Checks hit location names, the parser for the backslash-separated location damage table, and
 * hitLocationMultiplier, which takes a multiplier from a weapon's loc keys or from the
 * single-player or multiplayer table file. MultiplierTest writes the weapon files into both weapon
 * folders and both table files, and make builds a fresh World over that folder, so a changed table
 * takes effect only in a new world. multiplier puts the weapon name in the shooter's $weapon value
 * before asking.
 */
#include "game/combat/hit_locations.hpp"

#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace tlm::game;
using tlm::script::Value;

namespace hit_locations_test {

using Table = std::array<float, kHitLocationCount>;

// Starts every location at 1 so that untouched ones read as 1.
Table ones() {
    Table t;
    t.fill(1.0f);
    return t;
}

// A world whose weapons and table file the test writes; single player unless `mp`.
class MultiplierTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.addEntityMap("m", {});
        // The frag's locHead 9 never counts, because grenades read the table instead of their
        // keys.
        const tlm::test::WeaponKeys rifle = {{"weaponType", "bullet"}, {"rifleBullet", "1"}, {"weaponClass", "Rifle"},
                                             {"locHead", "3"},        {"locHelmet", "1.5"}, {"locTorsoUpper", "0.5x"}};
        for (const char* dir : {"weapons/sp/", "weapons/mp/"}) {
            folder.add(std::string(dir) + "kar98k", tlm::test::weaponFile(rifle));
            folder.add(std::string(dir) + "frag",
                       tlm::test::weaponFile({{"weaponType", "grenade"}, {"locHead", "9"}}));
            folder.add(std::string(dir) + "mp40", tlm::test::weaponFile({{"weaponType", ""}}));
        }
        // Single-player table: head 2 and left_foot 0.25; the multiplayer table sets only head 4.
        folder.add("info/ai_lochit_dmgtable", "LOCDMGTABLE\\head\\2\\left_foot\\0.25");
        folder.add("info/mp_lochit_dmgtable", "LOCDMGTABLE\\head\\4");
    }

    World& make(bool mp) {
        // Each call replaces the world and the shooter, so Entity pointers from an earlier world
        // must not be reused.
        world = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
        if (mp) world->mpState = std::make_shared<MpState>();  // weapons come from weapons/mp/
        shooter = world->spawnEntity("script_model");
        return *world;
    }

    float multiplier(const char* weapon, const char* location, bool withAttacker = true) {
        shooter->object->set("$weapon", Value(weapon));
        return hitLocationMultiplier(*world, withAttacker ? shooter : nullptr, location, nullptr);
    }

    tlm::test::GameFolder folder;
    std::unique_ptr<World> world;
    Entity* shooter = nullptr;
};

}  // namespace hit_locations_test

using hit_locations_test::MultiplierTest;
using hit_locations_test::ones;
using hit_locations_test::Table;

TEST(HitLocationTest, NamesByNumber) {
    const struct {
        int32_t index;
        const char* name;
    } cases[] = {{0, "none"}, {1, "helmet"}, {4, "torso_upper"}, {9, "left_arm_lower"}, {17, "left_foot"},
                 {18, "gun"}, {19, "none"},  {-1, "none"},       {1 << 30, "none"}};
    for (const auto& c : cases) {
        EXPECT_EQ(hitLocationName(c.index), c.name) << c.index;
        // Only indexes 0 to 18 have names of their own; 19, negatives and large values fall back
        // to none.
        if (c.index >= 0 && c.index <= 18) EXPECT_EQ(hitLocationNumber(c.name), c.index);
    }
    // Lookup is exact: a capitalised or padded name finds nothing and yields 0, the none location.
    EXPECT_EQ(hitLocationNumber("Head"), 0);
    EXPECT_EQ(hitLocationNumber("head "), 0);
}

TEST(HitLocationTest, TableText) {
    // Text must begin exactly with LOCDMGTABLE and hold at least one full name and value pair to
    // be applied; unknown names are skipped and values read their leading number.
    const struct {
        const char* text;
        bool applied;
        int32_t location;
        float value;
    } cases[] = {
        {"LOCDMGTABLE\\head\\2.5", true, 2, 2.5f},
        {"LOCDMGTABLE\\head\\2\\head\\4", true, 2, 4.0f},     // a later pair overrides
        {"LOCDMGTABLE\\neck\\x", true, 3, 0.0f},              // no number reads as 0
        {"LOCDMGTABLE\\gun\\1.5\r\n", true, 18, 1.5f},       // fields are not trimmed
        {"LOCDMGTABLE\\Head\\3\\helmet\\2", true, 2, 1.0f},   // names are case-sensitive
        {"LOCDMGTABLE\\helmet\\3\\neck", true, 3, 1.0f},      // a name without a value
        {"LOCDMGTABLE\\head\\0.1\\bogus\\7", true, 2, 0.1f},
        {" LOCDMGTABLE\\head\\3", false, 2, 1.0f},
        {"\nLOCDMGTABLE\\head\\3", false, 2, 1.0f},
        {"LOCDMGTABLE\n\\head\\3", false, 2, 1.0f},
        {"LOCDMGTABLE\\head", false, 2, 1.0f},
        {"", false, 0, 1.0f},
    };
    for (const auto& c : cases) {
        Table t = ones();
        EXPECT_EQ(applyHitLocationTable(c.text, t), c.applied) << c.text;
        EXPECT_EQ(t[static_cast<size_t>(c.location)], c.value) << c.text;
    }
    // A trailing name without a value changes nothing, while the pair before it still applies.
    Table t = ones();
    applyHitLocationTable("LOCDMGTABLE\\helmet\\3\\neck", t);
    EXPECT_EQ(t[1], 3.0f);
    EXPECT_EQ(t[3], 1.0f);
}

TEST_F(MultiplierTest, WeaponKeysOrTheTable) {
    // Bullet weapons take their loc keys, defaulting to 1, and the weapon name is matched without
    // regard to case; grenades, unknown weapons and hits without an attacker use the current
    // mode's table.
    const struct {
        bool mp;
        const char* weapon;
        const char* location;
        bool attacker;
        float expected;
    } cases[] = {
        {false, "KAR98K", "helmet", true, 3.0f},      // a rifle bullet's helmet is its head
        {true, "kar98k", "helmet", true, 1.5f},       // not in multiplayer
        {false, "kar98k", "torso_upper", true, 0.5f}, // the number at the start of the value
        {false, "kar98k", "left_foot", true, 1.0f},   // no key: 1 whatever the table says
        {false, "kar98k", "nowhere", true, 1.0f},     // an unknown name is "none"
        {false, "mp40", "head", true, 1.0f},          // an empty type is a bullet
        {false, "frag", "head", true, 2.0f},          // other types use the table
        {false, "frag", "left_foot", true, 0.25f},
        {false, "none", "head", true, 2.0f},
        {false, "unknown", "head", true, 2.0f},
        {false, "kar98k", "head", false, 2.0f},       // without an attacker
        {true, "frag", "head", true, 4.0f},
        {true, "frag", "left_foot", true, 1.0f},
    };
    for (const auto& c : cases) {
        // A fresh world per case, so each mode reads its own table.
        make(c.mp);
        EXPECT_EQ(multiplier(c.weapon, c.location, c.attacker), c.expected)
            << c.mp << " " << c.weapon << " " << c.location;
    }
}

TEST_F(MultiplierTest, InMultiplayerTheInflictorsWeaponDecides) {
    make(true);
    shooter->object->set("$weapon", Value("frag"));
    Entity* turret = world->spawnEntity("script_model");
    turret->object->set("$weapon", Value("kar98k"));
    // The turret's rifle overrides the shooter's frag and gives locHelmet; with no inflictor the
    // shooter's frag uses the multiplayer table.
    EXPECT_EQ(hitLocationMultiplier(*world, shooter, "helmet", turret), 1.5f);
    EXPECT_EQ(hitLocationMultiplier(*world, shooter, "head", nullptr), 4.0f);
}

TEST_F(MultiplierTest, TheTableIsReadOncePerWorld) {
    make(false);
    // The flag stays false until the first multiplier lookup reads the file.
    EXPECT_FALSE(world->combat.hitLocationTableLoaded);
    EXPECT_EQ(multiplier("none", "head"), 2.0f);
    folder.add("info/ai_lochit_dmgtable", "LOCDMGTABLE\\head\\7");
    // A world that has read the table ignores later changes to the file.
    EXPECT_EQ(multiplier("none", "head"), 2.0f);
    make(false);
    EXPECT_EQ(multiplier("none", "head"), 7.0f);

    folder.remove("info/ai_lochit_dmgtable");
    make(false);
    // A missing file leaves every multiplier at 1 yet still marks the table loaded, so adding the
    // file later does not change this world.
    EXPECT_EQ(multiplier("none", "head"), 1.0f);
    EXPECT_TRUE(world->combat.hitLocationTableLoaded);
    folder.add("info/ai_lochit_dmgtable", "LOCDMGTABLE\\head\\7");
    EXPECT_EQ(multiplier("none", "head"), 1.0f);
}
