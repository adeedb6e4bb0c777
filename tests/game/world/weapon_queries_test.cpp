/*
 * Tests the script builtins that read fields from weapon definition files under weapons/sp, and
 * how precacheitem records used assets. SetUp writes three definitions: kar98k with mixed-case
 * keys, one named 5 with lower-case keys, and bare with only a world model. used() returns the
 * names recorded under one asset kind.
 */
#include "general_script.hpp"

#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::weaponFile;

namespace weapon_queries_test {

class WeaponQueriesTest : public tlm::test::GeneralScriptTest {
protected:
    void SetUp() override {
        tlm::test::GeneralScriptTest::SetUp();
        folder.add("weapons/sp/kar98k", weaponFile({{"clipSize", "5"},
                                                    {"fightDist", "  512.5 units"},
                                                    {"semiAuto", "1"},
                                                    {"boltAction", "1.0"},
                                                    {"weaponType", "bullet"},
                                                    {"weaponClass", "rifle"},
                                                    {"worldModel", "xmodel/weapon_kar98"},
                                                    {"projectileModel", "xmodel/bullet"}}));
        // The file is named 5, so a numeric argument 5 finds it, and its lower-case keys are
        // expected to match the mixed-case key names.
        folder.add("weapons/sp/5", weaponFile({{"clipsize", "9"}, {"semiauto", " 1"}, {"boltaction", "true"}}));
        folder.add("weapons/sp/bare", weaponFile({{"worldmodel", "xmodel/bare"}}));
    }

    std::vector<std::string> used(const std::string& kind) const {
        auto it = world->assetLists.usedAssets.find(kind);
        // An asset kind that was never recorded gives an empty list.
        return it == world->assetLists.usedAssets.end() ? std::vector<std::string>{} : it->second.names;
    }
};

TEST_F(WeaponQueriesTest, QueriesConvertTheirKeysValue) {
    // Weapon names and keys match regardless of case, and a missing key gives 0, 0.0 or an empty
    // string to suit the query. fightDist skips leading spaces and trailing text, so "  512.5
    // units" reads as 512.5. The flags read 1 only from "1": " 1", "1.0" and "true" all give 0.
    const struct {
        const char* expr;
        Value value;
    } cases[] = {
        {"weaponclipsize(\"kar98k\")", 5},
        {"weaponclipsize(\"KAR98K\")", 5},
        {"weaponclipsize(5)", 9},
        {"weaponclipsize(\"bare\")", 0},
        {"weaponfightdist(\"kar98k\")", 512.5f},
        {"weaponfightdist(\"bare\")", 0.0f},
        {"weaponmaxdist(\"kar98k\")", 0.0f},
        {"weaponissemiauto(\"kar98k\")", 1},
        {"weaponissemiauto(5)", 0},
        {"weaponissemiauto(\"bare\")", 0},
        {"weaponisboltaction(\"kar98k\")", 0},
        {"weaponisboltaction(5)", 0},
        {"weapontype(\"kar98k\")", "bullet"},
        {"weapontype(\"bare\")", ""},
        {"weaponclass(\"kar98k\")", "rifle"},
        {"getweaponmodel(\"kar98k\")", "xmodel/weapon_kar98"},
    };
    for (const auto& c : cases) {
        const Value v = eval(c.expr);
        EXPECT_TRUE(v == c.value) << c.expr << " gave " << v.toString();
        // The kind is compared as well, so an int 5 cannot pass for a float 5.0.
        EXPECT_EQ(v.kind(), c.value.kind()) << c.expr;
        EXPECT_EQ(lastError(), "(no error)") << c.expr;
    }
}

TEST_F(WeaponQueriesTest, AWeaponWithoutADefinitionFails) {
    // Each message keeps the argument as written, case included; a name containing a slash does
    // not find kar98k.
    expectErrors({
        {"getweaponmodel(undefined);", {}, "unknown weapon undefined"},
        {"weaponfightdist(\"ghost\");", {}, "unknown weapon ghost"},
        {"weaponmaxdist(\"ghost\");", {}, "unknown weapon ghost"},
        {"weaponclipsize(\"Ghost\");", {}, "unknown weapon Ghost"},
        {"weaponissemiauto(\"ghost\");", {}, "unknown weapon ghost"},
        {"weaponisboltaction(\"ghost\");", {}, "unknown weapon ghost"},
        {"weapontype(7);", {}, "unknown weapon 7"},
        {"weaponclass(\"sub/kar98k\");", {}, "unknown weapon sub/kar98k"},
    });
}

TEST_F(WeaponQueriesTest, PrecacheItemRecordsTheItemAndItsModels) {
    // The unknown ghost, the call with no argument and the repeated kar98k all pass without error.
    run("precacheitem(\"kar98k\"); precacheitem(\"bare\"); precacheitem(\"ghost\"); precacheitem();"
        "precacheitem(\"kar98k\");");
    EXPECT_EQ(lastError(), "(no error)");
    // Each item is recorded once, in the order of its first call, and so is each model. ghost adds
    // an item but no models, since it has no file.
    EXPECT_EQ(used("precacheitem"), (std::vector<std::string>{"kar98k", "bare", "ghost"}));
    EXPECT_EQ(used("precachemodel"), (std::vector<std::string>{"xmodel/weapon_kar98", "xmodel/bullet", "xmodel/bare"}));
}

}  // namespace weapon_queries_test
