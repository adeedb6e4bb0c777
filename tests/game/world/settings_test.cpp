/*
 * Drives the cvar builtins through script evaluation and checks both what they return and the text
 * they leave in world->cvars. Reads turn stored text into an int or float and insert absent names
 * with empty text. Writes store a text form of the value under a name whose lookup ignores case.
 * setmissioncvar accepts only certain names and integer values, and getdifficulty, print and
 * getnorthyaw are covered at the end.
 */
#include "general_script.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tlm::game;
using tlm::script::Value;

namespace {

class SettingsTest : public tlm::test::GeneralScriptTest {
protected:
    // count does not insert, unlike operator[], so this can check whether a builtin created the
    // name.
    bool has(const std::string& name) const { return world->cvars.count(name) != 0; }
};

TEST_F(SettingsTest, ReadingConvertsAndInsertsAbsentNames) {
    // The stored texts have trailing junk and leading spaces so the conversions below show that
    // only a leading number is read: "12abc" gives 12, "  -7x" gives -7 and "abc" gives 0.
    world->cvars["num"] = "12abc";
    world->cvars["word"] = "abc";
    world->cvars["half"] = "2.5";
    world->cvars["neg"] = "  -7x";
    // getcvar finds "num" under "NUM", so reads ignore case; mis_05 reads as "0" although this
    // test never set it; getcvar() with no argument reads the name "undefined", which the later
    // loop expects to have been inserted.
    const std::pair<const char*, Value> cases[] = {
        {"getcvar(\"NUM\")", Value("12abc")},
        {"getdebugcvar(\"num\")", Value("12abc")},
        {"getcvarint(\"num\")", Value(12)},
        {"getdebugcvarint(\"word\")", Value(0)},
        {"getcvarint(\"neg\")", Value(-7)},
        {"getcvarfloat(\"half\")", Value(2.5f)},
        {"getcvarfloat(\"word\")", Value(0.0f)},
        {"getcvar(\"mis_05\")", Value("0")},
        {"getcvar(\"absent1\")", Value("")},
        {"getcvarint(\"absent2\")", Value(0)},
        {"getcvarfloat(\"absent3\")", Value(0.0f)},
        {"getdebugcvar(\"absent4\")", Value("")},
        {"getcvar()", Value("")},
    };
    for (const auto& [expr, expected] : cases) {
        const Value got = eval(expr);
        // The kind is compared as well, so getcvarint's 0 and getcvarfloat's 0.0f are distinct
        // expectations.
        EXPECT_TRUE(got == expected && got.kind() == expected.kind()) << expr << " -> " << got.toString();
    }
    for (const char* name : {"absent1", "absent2", "absent3", "absent4", "undefined"}) {
        ASSERT_TRUE(has(name)) << name;
        EXPECT_EQ(world->cvars.at(name), "") << name;
    }
}

TEST_F(SettingsTest, Writing) {
    struct Case {
        const char* statement;
        const char* name;
        const char* stored;
    };
    // setcvar stores a localized string as its bare key while setsavedcvar keeps the &"..." form;
    // a vector is written as "(1, 2, 3)" and a missing value as "undefined"; setmissioncvar
    // truncates 2.7 to "2" but keeps the string "0101" for mis_difficulty.
    const Case cases[] = {
        {"setcvar(\"Foo\", 3);", "foo", "3"},
        {"setcvar(\"loc\", &\"GAME_KEY\");", "loc", "GAME_KEY"},
        {"setsavedcvar(\"saved\", &\"GAME_KEY\");", "saved", "&\"GAME_KEY\""},
        {"setsavedcvar(\"vec\", (1, 2, 3));", "vec", "(1, 2, 3)"},
        {"setcvar(\"missing\");", "missing", "undefined"},
        {"setcvar(\"DEVELOPER\", \"1\");", "developer", "1"},
        {"setmissioncvar(\"mis_03\", 2.7);", "mis_03", "2"},
        {"setmissioncvar(\"mis_10\", -4);", "mis_10", "-4"},
        {"setmissioncvar(\"mis_difficulty\", \"0101\");", "mis_difficulty", "0101"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf(c.statement), "(no error)") << c.statement;
        // operator[] with the lower-case name reaches the entry written as "Foo" or "DEVELOPER",
        // so stored names are matched without regard to case.
        EXPECT_EQ(world->cvars[c.name], c.stored) << c.statement;
    }
    EXPECT_TRUE(eval("getcvar(\"foo\")") == Value("3"));
    // The name keeps the spelling it was first given.
    EXPECT_EQ(world->cvars.find(std::string_view("foo"))->first, "Foo");
}

TEST_F(SettingsTest, MissionSettingErrors) {
    // Mission names are matched exactly: mis_11 is out of range and MIS_01 fails on case, while
    // for mis_01 a string or a missing value is a type error.
    const std::pair<const char*, const char*> cases[] = {
        {"setmissioncvar(\"mis_11\", 1);", "Invalid mission dvar name: mis_11"},
        {"setmissioncvar(\"MIS_01\", 1);", "Invalid mission dvar name: MIS_01"},
        {"setmissioncvar(\"foo\", 1);", "Invalid mission dvar name: foo"},
        {"setmissioncvar(\"mis_01\", \"3\");", "type string is not an int"},
        {"setmissioncvar(\"mis_01\");", "type undefined is not an int"},
    };
    for (const auto& [statement, message] : cases) EXPECT_EQ(errorOf(statement), message) << statement;
    // The rejected writes leave mis_01 at "0" and create neither rejected name.
    EXPECT_EQ(world->cvars["mis_01"], "0");
    EXPECT_FALSE(has("MIS_11"));
    EXPECT_FALSE(has("foo"));
}

TEST_F(SettingsTest, Difficulty) {
    // The stored skill is read as a whole number and clamped: "-2" and "x" read as 0 (easy), "2.9"
    // as 2 (hard) and "7" as 3 (fu); only empty text gives medium.
    const std::pair<const char*, const char*> cases[] = {
        {"", "medium"}, {"0", "easy"}, {"1", "medium"}, {"2", "hard"}, {"3", "fu"},
        {"7", "fu"},    {"-2", "easy"}, {"x", "easy"},  {"2.9", "hard"},
    };
    for (const auto& [skill, name] : cases) {
        world->cvars["g_gameskill"] = skill;
        EXPECT_TRUE(eval("getdifficulty()") == Value(name)) << skill;
    }
    // With the name gone, getdifficulty reads it as absent, which inserts it with empty text and
    // still answers medium.
    world->cvars.erase("g_gameskill");
    EXPECT_TRUE(eval("getdifficulty()") == Value("medium"));
    EXPECT_EQ(world->cvars.at("g_gameskill"), "");
}

TEST_F(SettingsTest, PrintAndNorthYaw) {
    lines.clear();
    // Each print call makes its own line: "5" for an int and "undefined" with no argument.
    run("print(\"no line end\"); print(5); print();");
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"no line end", "5", "undefined"}));

    // getnorthyaw answers a float read from the leading number of the text, so "-45.5deg" gives
    // -45.5 and "north" gives 0.
    const std::pair<std::string, float> yaws[] = {
        {"0", 0.0f}, {"90", 90.0f}, {"-45.5deg", -45.5f}, {"north", 0.0f},
        {std::string(31, '1') + "9", 1.11111111e30f},  // only the first 31 characters count
    };
    for (const auto& [text, yaw] : yaws) {
        world->northYaw = text;
        const Value got = eval("getnorthyaw()");
        ASSERT_TRUE(got.is<float>()) << text;
        EXPECT_FLOAT_EQ(got.asFloat(), yaw) << text;
    }
}

}  // namespace
