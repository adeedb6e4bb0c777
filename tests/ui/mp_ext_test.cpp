// The create-server extension: weapon classes, bots, defaults, texts and its menus.

#include "ui/mp_ext.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/client/fake_menu_env.hpp"
#include "support/game_folder.hpp"
#include "ui/menu_records.hpp"

namespace mp_ext_test {

namespace mpext = tlm::ui::mpext;
using Strings = std::vector<std::string>;

TEST(MpExt, ClassTable) {
    Strings names;
    // Seven classes in a fixed order, each name paired with an "@"-prefixed label key.
    for (const auto& c : mpext::weaponClasses()) names.push_back(std::string(c.name) + " " + std::string(c.label));
    EXPECT_EQ(names, (Strings{"rifle @TLM_CLASS_RIFLE", "bolt @TLM_CLASS_BOLT", "smg @TLM_CLASS_SMG",
                              "sniper @TLM_CLASS_SNIPER", "mg @TLM_CLASS_MG", "shotgun @TLM_CLASS_SHOTGUN",
                              "grenades @TLM_CLASS_GRENADES"}));
    // Both calls return the same object, so the table is built once and not rebuilt on each call.
    EXPECT_EQ(&mpext::weaponClasses(), &mpext::weaponClasses());
}

TEST(MpExt, WeaponClassesFromSettings) {
    struct Case {
        std::map<std::string, std::string> values;
        std::string list;
        std::string classes;
        std::string grenades;
    };
    const std::map<std::string, std::string> onlyGrenades = {
        {"ui_tlm_allow_rifle", "0"}, {"ui_tlm_allow_bolt", "0"},    {"ui_tlm_allow_smg", "0"},
        {"ui_tlm_allow_sniper", "0"}, {"ui_tlm_allow_mg", "0"},     {"ui_tlm_allow_shotgun", "0"},
        {"ui_tlm_allow_grenades", "1"}};
    const Case cases[] = {
        {{}, "rifle,bolt,smg,sniper,mg,shotgun,grenades", "rifle,bolt,smg,sniper,mg,shotgun", "1"},
        {onlyGrenades, "grenades", "none", "1"},
        {{{"ui_tlm_allow_rifle", "0.0"}, {"ui_tlm_allow_bolt", "abc"}, {"ui_tlm_allow_smg", ""},
          {"ui_tlm_allow_grenades", "0"}},
         "smg,sniper,mg,shotgun", "smg,sniper,mg,shotgun", "0"},
        {{{"ui_tlm_allow_mg", "0.5"}, {"ui_tlm_allow_sniper", "-1"}},
         "rifle,bolt,smg,sniper,mg,shotgun,grenades", "rifle,bolt,smg,sniper,mg,shotgun", "1"},
    };
    for (const Case& c : cases) {
        tlm::test::FakeMenuEnv fake;
        fake.settings = c.values;
        EXPECT_EQ(mpext::weaponList(fake.env.getSetting), c.list);
        // The three settings are written in a fixed order: frag, then smoke, then the class list.
        mpext::applyWeaponClasses(fake.env.getSetting, fake.env.setSetting);
        EXPECT_EQ(fake.calls, (Strings{"set scr_allow_fraggrenades " + c.grenades,
                                            "set scr_allow_smokegrenades " + c.grenades, "set tlm_weaponclasses " + c.classes}))
            << c.list;
    }
}

TEST(MpExt, InitDefaultsOnlyWhereUnset) {
    tlm::test::FakeMenuEnv fake;
    fake.settings = {{"ui_tlm_allow_mg", "0"}, {"ui_tlm_bots", "0"}};
    // A default is written only for a key that is unset. The preset ui_tlm_allow_mg and
    // ui_tlm_bots are left alone, and ui_tlm_botskill gets 1.
    mpext::initDefaults(fake.env.getSetting, fake.env.setSetting);
    EXPECT_EQ(fake.calls,
              (Strings{"set ui_tlm_allow_rifle 1", "set ui_tlm_allow_bolt 1", "set ui_tlm_allow_smg 1", "set ui_tlm_allow_sniper 1",
                       "set ui_tlm_allow_shotgun 1", "set ui_tlm_allow_grenades 1", "set ui_tlm_botskill 1"}));
    fake.calls.clear();
    // The fake stores every value it is given, so a second call finds each key set and writes
    // nothing.
    mpext::initDefaults(fake.env.getSetting, fake.env.setSetting);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(fake.settings["ui_tlm_allow_mg"], "0");
}

TEST(MpExt, BotCountAndSkill) {
    struct Case {
        std::string bots;
        std::string maxClients;  // "-": unset
        int expected;
    };
    const Case cases[] = {
        {"15", "8", 7}, {"15", "1", 0}, {"15", "-", 15}, {"-4", "-", 0}, {"3", "0", 0}, {"3", "", 3}, {"x", "8", 0},
    };
    for (const Case& c : cases) {
        tlm::test::FakeMenuEnv fake;
        fake.settings["ui_tlm_bots"] = c.bots;
        if (c.maxClients != "-") fake.settings["sv_maxclients"] = c.maxClients;
        EXPECT_EQ(mpext::botCount(fake.env.getSetting), c.expected) << c.bots << " " << c.maxClients;
    }
    // Skill is clamped to 0..3: 7 gives 3, -2 gives 0, and an empty value gives 0.
    for (const auto& [text, skill] : std::vector<std::pair<std::string, int>>{{"7", 3}, {"-2", 0}, {"2", 2}, {"", 0}}) {
        tlm::test::FakeMenuEnv fake;
        fake.settings["ui_tlm_botskill"] = text;
        EXPECT_EQ(mpext::botSkill(fake.env.getSetting), skill) << text;
    }
}

TEST(MpExt, LocalizedStrings) {
    const auto english = mpext::localizedStrings("");
    // There are 17 key and text pairs. An empty language and "german" both get the English list.
    ASSERT_EQ(english.size(), 17u);
    EXPECT_EQ(english[0], (std::pair<std::string, std::string>{"TLM_BOTS_WEAPONS", "Bots & weapons"}));
    EXPECT_EQ(english[16].first, "TLM_ERR_NATION_WEAPON");
    EXPECT_EQ(mpext::localizedStrings("german"), english);

    const auto polish = mpext::localizedStrings("Polish");
    ASSERT_EQ(polish.size(), 17u);
    // The Polish texts are byte strings compared exactly.
    EXPECT_EQ(polish[0].second, "Boty i bro\xf1");
    EXPECT_EQ(polish[4], (std::pair<std::string, std::string>{"TLM_SKILL_EASY", "\xa3" "atwy"}));
    EXPECT_EQ(polish[5].second, "\x8credni");
    // The Polish list keeps the English keys in the same order, so only the texts differ.
    for (size_t i = 0; i < 17; ++i) EXPECT_EQ(polish[i].first, english[i].first);
}

TEST(MpExt, MenuSourceParses) {
    tlm::test::GameFolder game;
    tlm::ui::MenuLibrary library(game.vfs());
    // The extension's own menu text must parse with no errors into exactly two menus: the button
    // and the page.
    library.parseSource(mpext::menuSource(), "talmora/createserver_ext.menu");
    EXPECT_EQ(library.errors, Strings{});
    ASSERT_EQ(library.menus.size(), 2u);

    const tlm::ui::Menu& button = *library.menus[0];
    EXPECT_EQ(button.name, "tlm_createserver_extbutton");
    EXPECT_EQ(button.rect, (tlm::ui::Rect{0, 415, 640, 100}));
    EXPECT_EQ(button.onESC, (tlm::ui::Script{{"close", "createserver"}}));
    ASSERT_EQ(button.items.size(), 1u);
    const tlm::ui::Item& ext = *button.items[0];
    EXPECT_EQ(ext.text, "@TLM_BOTS_WEAPONS");
    EXPECT_EQ(ext.dvar, "ui_netGametypeName");
    // The action is kept as command and argument pairs in script order.
    EXPECT_EQ(ext.action, (tlm::ui::Script{{"play", "mouse_click"},
                                           {"closeForGameType", "settings_%s"},
                                           {"close", "createserver_serversettings"},
                                           {"open", "tlm_createserver_ext"}}));

    const tlm::ui::Menu& page = *library.menus[1];
    EXPECT_EQ(page.name, "tlm_createserver_ext");
    // The indexes below depend on this count of 19 items in source order.
    ASSERT_EQ(page.items.size(), 19u);
    EXPECT_EQ(page.items[0]->name, "tlm_heading");
    EXPECT_TRUE(page.items[0]->decoration);
    const tlm::ui::Item& bots = *page.items[2];
    EXPECT_EQ(bots.name, "tlm_bots");
    EXPECT_EQ(bots.type, 12);
    EXPECT_EQ(bots.dvar, "ui_tlm_bots");
    ASSERT_EQ(bots.dvarFloatList.size(), 12u);
    // Each list entry pairs the shown text with its float value; the last entry is "15" paired
    // with 15.
    EXPECT_EQ(bots.dvarFloatList.back(), (std::pair<std::string, float>{"15", 15.0f}));
    EXPECT_EQ(page.items[4]->dvarFloatList.size(), 4u);
    const tlm::ui::Item& grenades = *page.items[18];
    EXPECT_EQ(grenades.name, "tlm_allow_grenades");
    EXPECT_EQ(grenades.type, 11);
    EXPECT_EQ(grenades.rect, (tlm::ui::Rect{50, 248, 320, 13}));
    // The label item sits just before the control it names.
    EXPECT_EQ(page.items[17]->name, "tlm_allow_grenades_label");
    EXPECT_EQ(page.items[17]->text, "@TLM_CLASS_GRENADES");
}

}  // namespace mp_ext_test
