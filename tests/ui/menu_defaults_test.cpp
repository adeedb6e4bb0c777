/*
 * Checks the menu's default lookups and the helpers that read or copy settings. Each case table
 * pairs an input with the exact output expected, and the failure message names the input.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "game/world/world.hpp"
#include "support/client/fake_menu_env.hpp"
#include "ui/menu_defaults.hpp"

namespace menu_defaults_test {

TEST(MenuDefaults, RegisteredDefault) {
    struct Case {
        const char* name;
        std::string value;
    };
    // R_TEXTUREMODE finds a value in upper case while MIS_05 does not; mis_10 has a default but
    // mis_11 has none, and an empty name gives an empty value.
    const Case cases[] = {
        {"R_TEXTUREMODE", "bilinear"}, {"r_mode", ""},     {"mis_05", "0"},
        {"MIS_05", ""},                {"mis_none", "0"},  {"mis_10", "0"},
        {"mis_11", ""},                {"mis_difficulty", std::string(50, '0')},
        {"M_PITCH", "0.022"},          {"r_ignorehwgamma", "0"}, {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(tlm::ui::registeredDefault(c.name), c.value) << c.name;
}

TEST(MenuDefaults, InitUiCvarsReadsTheSignOfThePitch) {
    struct Case {
        const char* pitch;
        const char* expected;
    };
    // A negative m_pitch gives ui_mousePitch 1 even with a leading space and trailing letters;
    // empty or non-numeric text gives 0, and each call sends exactly one command.
    for (const Case& c : {Case{"-0.022", "1"}, Case{"0.022", "0"}, Case{"", "0"}, Case{"abc", "0"}, Case{" -1x", "1"}}) {
        tlm::test::FakeMenuEnv fake;
        fake.settings["m_pitch"] = c.pitch;
        tlm::ui::initUiCvars(fake.env);
        EXPECT_EQ(fake.take(), std::vector<std::string>{std::string("set ui_mousePitch ") + c.expected}) << c.pitch;
    }
}

TEST(MenuDefaults, CheatKeyFromCommand) {
    struct Case {
        const char* command;
        int key;
    };
    // Command names match in any case; a trailing argument or an unknown name gives key 0.
    for (const Case& c : {Case{"tlm_fullbright", 1}, Case{"TLM_GodMode", 2}, Case{"tlm_noclip", 3},
                          Case{"tlm_noclip 1", 0}, Case{"noclip", 0}, Case{"", 0}}) {
        EXPECT_EQ(tlm::ui::cheatKeyFromCommand(c.command), c.key) << c.command;
    }
}

TEST(MenuDefaults, CarryWorldCvarsReplacesAndKeeps) {
    std::map<std::string, std::string, tlm::game::World::CvarNameLess> world{{"g_gametype", "tdm"}, {"Sv_Hostname", "x"}};
    std::map<std::string, std::string> target{{"g_gametype", "dm"}, {"ui_only", "1"}};
    // World values replace same-named entries and add missing ones, while entries found only in
    // target stay.
    tlm::ui::carryWorldCvars(world, target);
    EXPECT_EQ(target, (std::map<std::string, std::string>{{"Sv_Hostname", "x"}, {"g_gametype", "tdm"}, {"ui_only", "1"}}));
}

TEST(MenuDefaults, DlightLimitFromSettings) {
    using Settings = std::map<std::string, std::string>;
    struct Case {
        Settings settings;
        int limit;
    };
    // Values are clamped to 0..32, and the exact-case r_dlightLimit wins over r_dlightlimit when
    // both are present.
    const Case cases[] = {
        {{{"r_dlightLimit", "64"}}, 32},
        {{{"r_dlightLimit", "-3"}}, 0},
        {{{"r_dlightLimit", "7"}, {"r_dlightlimit", "9"}}, 7},
        {{{"r_dlightlimit", "9"}}, 9},
        {{}, 4},  // the registered default
    };
    for (const Case& c : cases)
        EXPECT_EQ(tlm::ui::dlightLimitFrom(c.settings), c.limit) << c.settings.size();
}

}  // namespace menu_defaults_test
