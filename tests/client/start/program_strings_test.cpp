// The program's own texts in the client's string table.

#include "client/start/program_strings.hpp"

#include <gtest/gtest.h>

#include <string>

namespace program_strings_test {

std::string textOf(const tlm::assets::Localization& strings, const std::string& key) {
    const std::string* text = strings.find(key);
    return text ? *text : "<none>";
}

TEST(ProgramStrings, GameTextsKeptAndCorrectionsApplied) {
    struct Case {
        std::string language;
        std::string steady;
        std::string title;
    };
    const Case cases[] = {
        {"english", "Hold breath", "Ours"},
        {"Polish", "Wstrzymaj oddech (snajper)", "Ours"},
    };
    // Each language starts from a table that already holds a game text and a TLM_ text; the
    // english run keeps "Hold breath", the Polish run expects its replacement, and "Ours" survives
    // in both.
    for (const Case& c : cases) {
        tlm::assets::Localization strings;
        strings.set("MENU_STEADY_SNIPER_RIFLE", "Hold breath");
        strings.set("TLM_OPT_TITLE", "Ours");
        tlm::client::addProgramStrings(strings, c.language);
        EXPECT_EQ(textOf(strings, "MENU_STEADY_SNIPER_RIFLE"), c.steady) << c.language;
        EXPECT_EQ(textOf(strings, "TLM_OPT_TITLE"), c.title);
        EXPECT_NE(textOf(strings, "TLM_BOTS_WEAPONS"), "<none>");
        EXPECT_NE(textOf(strings, "TLM_OPT_NOTE"), "<none>");
    }
    // From an empty table, english gains TLM_SKILL_EASY but never MENU_TOGGLE_AIM_DOWN_THE_SIGHT.
    tlm::assets::Localization english;
    tlm::client::addProgramStrings(english, "english");
    EXPECT_EQ(textOf(english, "TLM_SKILL_EASY"), "Easy");
    EXPECT_EQ(textOf(english, "MENU_TOGGLE_AIM_DOWN_THE_SIGHT"), "<none>");
}

}  // namespace program_strings_test
