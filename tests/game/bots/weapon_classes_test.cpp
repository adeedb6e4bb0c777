/*
 * Checks how a weapon class list is parsed and how the chosen classes reach the game.
 * mpParseWeaponList either fills an MpWeaponSelection and returns an empty string, or returns a
 * complete error message and leaves the selection as it was. On success the selection holds the
 * classes in a fixed order, the grenades flag and a comma-joined list. The fixture writes weapon
 * files whose keys, not the weapon table, decide each weapon's class. mpSetAllowedWeaponClasses
 * turns a class list into scr_allow_ settings, mpAllowedWeapons filters a menu by them, and
 * mpStart and mpAutoJoin use both during a match.
 */
#include "game/bots/weapon_classes.hpp"

#include "game/mp/clients.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/level_fixture.hpp"
#include "support/mp_game_folder.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;

namespace weapon_classes_test {

// Normalised lists follow this order, and error messages name the classes in it; grenades and all
// are accepted as input but never appear among the classes.
const std::string kAllClasses = "rifle, bolt, sniper, smg, mg, shotgun";

// Names match regardless of case, and commas, semicolons, spaces and tabs all separate items.
// Empty items and repeats are dropped, and all selects every class plus grenades.
TEST(WeaponListTest, GoodListsAreNormalised) {
    struct Case {
        const char* text;
        std::vector<std::string> classes;
        bool grenades;
    };
    const Case cases[] = {
        {"SMG; Rifle smg", {"rifle", "smg"}, false},
        {"smg,grenades", {"smg"}, true},
        {"all", {"rifle", "bolt", "sniper", "smg", "mg", "shotgun"}, true},
        {"shotgun\t,,;  ", {"shotgun"}, false},
        {"sniper bolt rifle mg", {"rifle", "bolt", "sniper", "mg"}, false},
    };
    for (const Case& c : cases) {
        MpWeaponSelection selection;
        // Starting from the opposite of the expected value shows that a successful parse sets
        // grenades rather than keeping what was there.
        selection.grenades = !c.grenades;  // must be written
        EXPECT_EQ(mpParseWeaponList(c.text, selection), "") << c.text;
        EXPECT_EQ(selection.classes, c.classes) << c.text;
        EXPECT_EQ(selection.grenades, c.grenades) << c.text;
        std::string list;
        // The expected list joins the classes with commas and no spaces, so {"rifle", "smg"} gives
        // "rifle,smg"; grenades never shows in it.
        for (const std::string& cls : c.classes) list += (list.empty() ? "" : ",") + cls;
        EXPECT_EQ(selection.list, list) << c.text;
    }
}

// A list of only separators, or none alone, counts as empty. An unknown name is reported in lower
// case even when valid names surround it, and none with anything else, grenades included, is
// refused.
TEST(WeaponListTest, EveryErrorInFull) {
    // Of the american, british, russian and german menus, mg is missing only from the russian one
    // and bolt only from the american one, so each of those lists fails on one menu; the message
    // quotes the normalised list, as BOLT bolt shows.
    const std::pair<const char*, std::string> cases[] = {
        {"", "no weapon class given: list at least one of " + kAllClasses},
        {" ,; \t", "no weapon class given: list at least one of " + kAllClasses},
        {"none", "no weapon class given: list at least one of " + kAllClasses},
        {"grenades", "grenades alone leave a player no weapon to choose in the weapon menu: list at least one of " +
                         kAllClasses},
        {"smg pistol rifle", "unknown weapon class 'pistol' (valid: " + kAllClasses + ", grenades, all)"},
        {"SMG,Pistol", "unknown weapon class 'pistol' (valid: " + kAllClasses + ", grenades, all)"},
        {"none,smg", "'none' cannot be combined with other weapon classes"},
        {"all none", "'none' cannot be combined with other weapon classes"},
        {"grenades;none", "'none' cannot be combined with other weapon classes"},
        {"mg", "the russian weapon menu would have no weapon for the list 'mg' (the russian menu offers: "
               "bolt,rifle,smg,sniper,shotgun)"},
        {"bolt", "the american weapon menu would have no weapon for the list 'bolt' (the american menu offers: "
                 "rifle,smg,mg,sniper,shotgun)"},
        {"BOLT bolt", "the american weapon menu would have no weapon for the list 'bolt' (the american menu "
                      "offers: rifle,smg,mg,sniper,shotgun)"},
    };
    for (const auto& [text, message] : cases) {
        MpWeaponSelection selection;
        // A failed parse must leave every field untouched: the list keeps its marker, classes stay
        // empty and grenades keeps its starting value.
        selection.list = "kept";
        EXPECT_EQ(mpParseWeaponList(text, selection), message) << text;
        EXPECT_EQ(selection.list, "kept") << text;
        EXPECT_TRUE(selection.classes.empty()) << text;
        EXPECT_TRUE(selection.grenades) << text;
    }
}

// Lookups match names exactly, so a capitalised menu name or a lower-cased weapon name finds
// nothing, and a nation with no menu gives an empty class string.
TEST(WeaponListTest, TablesAndMenus) {
    const std::pair<const char*, const char*> nations[] = {
        {"american", "rifle,smg,mg,sniper,shotgun"},
        {"british", "bolt,smg,mg,rifle,sniper,shotgun"},
        {"russian", "bolt,rifle,smg,sniper,shotgun"},
        {"german", "bolt,rifle,smg,mg,sniper,shotgun"},
        {"french", ""},
    };
    for (const auto& [nation, classes] : nations) EXPECT_EQ(mpMenuPrimaryClasses(nation), classes) << nation;
    EXPECT_EQ(mpMenuWeapons("weapon_russian"),
              (std::vector<std::string>{"mosin_nagant_mp", "SVT40_mp", "PPS42_mp", "ppsh_mp", "mosin_nagant_sniper_mp",
                                        "shotgun_mp"}));
    EXPECT_TRUE(mpMenuWeapons("Weapon_russian").empty());
    EXPECT_EQ(mpMenuWeaponClass("PPS42_mp"), "smg");
    EXPECT_EQ(mpMenuWeaponClass("pps42_mp"), "");
    // The setting name is not just the weapon name without _mp: kar98k_sniper_mp maps to
    // scr_allow_kar98ksniper, and colt_mp has no setting at all.
    EXPECT_EQ(mpWeaponAllowCvar("kar98k_sniper_mp"), "scr_allow_kar98ksniper");
    EXPECT_EQ(mpWeaponAllowCvar("colt_mp"), "");
}

// Loads a level with a single player start and writes weapon files into the test game folder,
// where the class lookups read them.
class WeaponClassWorldTest : public tlm::test::LevelFixture {
protected:
    void SetUp() override {
        load({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}}, true);
        // Classes by file; the table says otherwise for several on purpose.
        addWeapon("m1garand_mp", {{"weaponClass", "rifle"}});
        // A rifle whose semiAuto is exactly "0" reads as mg.
        addWeapon("m1carbine_mp", {{"weaponClass", "rifle"}, {"semiAuto", "0"}});
        addWeapon("thompson_mp", {{"weaponClass", "smg"}});
        // The scope overlay wins over semiAuto "0", so bar_mp reads as sniper.
        addWeapon("bar_mp", {{"weaponClass", "rifle"}, {"adsOverlayShader", "scope"}, {"semiAuto", "0"}});
        // boltAction "1" turns a rifle into bolt.
        addWeapon("springfield_mp", {{"weaponClass", "rifle"}, {"boltAction", "1"}});
        // A class the parser does not know, such as pistol, is passed through unchanged.
        addWeapon("greasegun_mp", {{"weaponClass", "pistol"}});
        // A spread weapon reads as shotgun.
        addWeapon("shotgun_mp", {{"weaponClass", "spread"}});
        // Values are compared as written: "00" and "1 " are not "0" and "1", so kar98k_mp stays a
        // rifle.
        addWeapon("kar98k_mp", {{"weaponClass", "rifle"}, {"semiAuto", "00"}, {"boltAction", "1 "}});
    }
    // Stores the file under weapons/mp/<name>, the path from which the class of that weapon name
    // is read.
    void addWeapon(const std::string& name, const tlm::test::WeaponKeys& keys) {
        folder.add("weapons/mp/" + name, tlm::test::weaponFile(keys));
    }
};

TEST_F(WeaponClassWorldTest, ClassFromTheWeaponFile) {
    const std::pair<const char*, const char*> cases[] = {
        {"m1garand_mp", "rifle"}, {"m1carbine_mp", "mg"},     {"thompson_mp", "smg"},
        {"bar_mp", "sniper"},     {"springfield_mp", "bolt"}, {"greasegun_mp", "pistol"},
        {"shotgun_mp", "shotgun"}, {"kar98k_mp", "rifle"},    {"mp40_mp", ""},
    };
    // mp40_mp has no file, so its class is the empty string.
    for (const auto& [weapon, cls] : cases) EXPECT_EQ(mpWeaponClass(*world, weapon), cls) << weapon;
}

TEST_F(WeaponClassWorldTest, AllowSettingsFollowTheFilesAndMissingFilesAreNeverAllowed) {
    // Set to 1 first to show that the call also overwrites the setting of a weapon without a file.
    world->cvars["scr_allow_mp40"] = "1";
    mpSetAllowedWeaponClasses(*world, {"mg", "shotgun", "bolt", ""});  // the empty class allows nothing
    const std::pair<const char*, const char*> cases[] = {
        {"scr_allow_m1carbine", "1"},  // mg by its file
        {"scr_allow_bar", "0"},        // a sniper rifle by its file
        {"scr_allow_shotgun", "1"},    {"scr_allow_springfield", "1"}, {"scr_allow_m1garand", "0"},
        {"scr_allow_thompson", "0"},   {"scr_allow_mp40", "0"},  // no file: the empty class
        {"scr_allow_kar98ksniper", "0"},
    };
    for (const auto& [cvar, value] : cases) EXPECT_EQ(world->cvars.at(cvar), value) << cvar;
    size_t allowSettings = 0;
    // Each row counts 1 when its setting exists, so the sum reaches the row count only if a
    // setting was written for every table row.
    for (const MpWeaponRow& row : kWeapons) allowSettings += world->cvars.count(row.allowCvar);
    EXPECT_EQ(allowSettings, kWeapons.size());
}

// Non-empty values are read by their leading number as atoi would, so "-0" and "00" disallow while
// " 1" and "2x" allow; an empty value counts as allowed.
TEST_F(WeaponClassWorldTest, AllowedWeaponsReadTheSettingsLikeAtoi) {
    const std::pair<const char*, bool> cases[] = {
        {"0", false}, {"", true}, {"abc", false}, {" 1", true}, {"-0", false}, {"2x", true}, {"00", false},
    };
    for (const auto& [value, allowed] : cases) {
        world->cvars["scr_allow_thompson"] = value;
        const std::vector<std::string> weapons = mpAllowedWeapons(*world, "weapon_american");
        EXPECT_EQ(std::find(weapons.begin(), weapons.end(), "thompson_mp") != weapons.end(), allowed) << value;
        // Seven of the american menu's weapons come back while thompson_mp is allowed, six while
        // it is not.
        EXPECT_EQ(weapons.size(), allowed ? 7u : 6u) << value;
    }
    world->cvars["scr_allow_m1carbine"] = "0";
    world->cvars["scr_allow_thompson"] = "0";
    // The result keeps the menu's order and drops each weapon whose setting is 0.
    EXPECT_EQ(mpAllowedWeapons(*world, "weapon_american"),
              (std::vector<std::string>{"m1garand_mp", "bar_mp", "springfield_mp", "greasegun_mp", "shotgun_mp"}));
    // A menu with no table entry yields no weapons.
    EXPECT_TRUE(mpAllowedWeapons(*world, "weapon_french").empty());
}

TEST_F(WeaponClassWorldTest, MatchStartAppliesTheClassListAndAutoJoinPicksAnAllowedWeapon) {
    tlm::test::addMpScripts(folder);
    world->cvars["sv_maxclients"] = "2";
    // Parsed like the lists above, so the upper case and the empty item do not matter.
    world->cvars["tlm_weaponclasses"] = "SHOTGUN, ,bolt";
    mpStart(*world, tlm::test::kMpGametype);
    // By their files springfield_mp reads as bolt and shotgun_mp as shotgun, so both are allowed,
    // while thompson_mp, an smg, is not.
    EXPECT_EQ(world->cvars.at("scr_allow_shotgun"), "1");
    EXPECT_EQ(world->cvars.at("scr_allow_springfield"), "1");
    EXPECT_EQ(world->cvars.at("scr_allow_thompson"), "0");

    const int32_t slot = mpConnect(*world, "Ann");
    mpBegin(*world, slot);
    // Ann is given the american menu by hand so that the auto join answers from it; no weapon is
    // asked for.
    world->mpState->clients[static_cast<size_t>(slot)].menu = "weapon_american";
    mpAutoJoin(*world, slot, "", "allies");
    // thompson_mp is not allowed: the menu's first allowed weapon is answered instead.
    const tlm::script::Value calls = world->vm.level->get("calls");
    ASSERT_TRUE(calls.is<tlm::script::ArrayPtr>());
    std::string last;
    // Only the last recorded call is kept. m1garand_mp (rifle) and bar_mp (sniper) come before
    // springfield_mp in the american menu but are not allowed, so springfield_mp (bolt) is the
    // answer.
    for (const auto& [key, value] : calls.get<tlm::script::ArrayPtr>()->entries) last = value.toString();
    EXPECT_EQ(last, "menu Ann weapon_american springfield_mp");
}

}  // namespace weapon_classes_test
