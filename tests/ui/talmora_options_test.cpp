// The engine's options page: its menu text, its graft onto the game's options menu and its
// texts.

#include "ui/talmora_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/client/fake_menu_env.hpp"
#include "support/game_folder.hpp"
#include "ui/menu_stack.hpp"

namespace talmora_options_test {

using tlm::ui::Item;
using tlm::ui::Menu;
using tlm::ui::Script;
using Strings = std::vector<std::string>;

// Names of the menu's items in their stored order, so tests can check where an item was inserted.
Strings itemNames(const Menu& menu) {
    Strings out;
    for (const auto& item : menu.items) out.push_back(item->name);
    return out;
}

// First item whose name matches exactly, or null when none does.
const Item* itemOf(const Menu& menu, const std::string& name) {
    for (const auto& item : menu.items)
        if (item->name == name) return item.get();
    return nullptr;
}

// Builds source for a type 1 item of 200 by 15 at x, y. std::to_string writes the coordinates with
// six decimals.
std::string button(const std::string& name, const std::string& text, float x, float y, const std::string& action) {
    return "itemDef {\nname " + name + "\ntype 1\ntext \"" + text + "\"\nrect " + std::to_string(x) + " " +
           std::to_string(y) + " 200 15\nvisible 1\naction { " + action + " }\n}\n";
}

// An options menu with the game-options button at (400, 100) and two pages.
std::string optionsFile(const std::string& extraItems = "") {
    // The file defines Options_Look, while onClose and the look button spell it options_look, so
    // the graft is exercised against mixed-case menu names.
    return "{\nmenuDef {\nname options_menu\nrect 0 0 640 480\nonClose { close options_look; }\n" +
           button("game", "@MENU_GAME_OPTIONS", 400, 100, "play click; open options_game;") +
           button("look", "@MENU_LOOK", 400, 115, "close options_game; open options_look;") +
           button("last", "@MENU_LAST", 400, 339, "open options_graphics_defaults;") +
           button("bottom", "@MENU_BOTTOM", 400, 340, "exec quit;") +
           button("side", "@MENU_SIDE", 20, 120, "open Options_Look;") + extraItems + "}\n" +
           "menuDef {\nname options_game\n}\nmenuDef {\nname Options_Look\n}\nmenuDef {\nname other\n}\n}\n";
}

// Parses the text as ui/options.menu and expects no parse errors. game is declared before library,
// so its file system exists when library is built from it.
struct Library {
    explicit Library(const std::string& text) {
        library.parseSource(text, "ui/options.menu");
        EXPECT_EQ(library.errors, Strings{});
    }
    tlm::test::GameFolder game;
    tlm::ui::MenuLibrary library{game.vfs()};
};

// The hitmarker label starts at byte 313 in the single-player source, and both variants share
// those first 313 bytes exactly.
TEST(TalmoraOptions, HeaderIsTheTemplate) {
    const std::string source = tlm::ui::talmoraMenuSource(false);
    EXPECT_EQ(source.find("\titemDef\n\t{\n\t\tname tlm_hitmarker_label\n"), 313u);
    EXPECT_TRUE(source.starts_with("{\nmenuDef\n{\n\tname tlm_options\n"));
    EXPECT_TRUE(source.ends_with("\t}\n}\n}\n"));
    EXPECT_EQ(tlm::ui::talmoraMenuSource(true).substr(0, 313), source.substr(0, 313));
}

// Both god-mode items show only while tlm_cheats is 1. The label is a width-1 decoration, and the
// type 14 item carries the tlm_godmode binding and the sounds.
TEST(TalmoraOptions, RowAndNoteText) {
    const std::string common =
        "\t\torigin 50 120\n\t\ttextstyle 3\n\t\ttextaligny 11\n\t\ttextscale .25\n\t\tstyle 1\n"
        "\t\tbackcolor 0 0 0 0\n\t\tforecolor .9 .9 .9 1\n\t\tvisible 1\n";
    const std::string gate = "\t\tdvartest \"tlm_cheats\"\n\t\tshowDvar { \"1\" }\n";
    const std::string godRow = "\titemDef\n\t{\n\t\tname tlm_key_god_label\n\t\ttype 1\n\t\ttext \"@TLM_OPT_KEY_GOD\"\n"
                               "\t\trect 0 60 1 13\n\t\ttextalignx 0\n" + common + gate + "\t\tdecoration\n\t}\n"
                               "\titemDef\n\t{\n\t\tname tlm_key_god\n\t\ttype 14\n\t\ttext \" \"\n\t\tdvar \"tlm_godmode\"\n"
                               "\t\trect 0 60 320 13\n\t\ttextalignx 170\n" + common + gate +
                               "\t\taction { play \"mouse_click\"; }\n\t\tmouseEnter { play \"mouse_over\"; }\n\t}\n";
    EXPECT_NE(tlm::ui::talmoraMenuSource(false).find(godRow), std::string::npos);
    // In the multiplayer source the note is followed directly by tlm_openlogs, with no key-note
    // row between them.
    const std::string note = "\titemDef\n\t{\n\t\tname tlm_note\n\t\ttype 0\n\t\ttext \"@TLM_OPT_NOTE\"\n"
                             "\t\trect 0 62 300 13\n\t\torigin 50 120\n\t\ttextalignx 0\n\t\ttextaligny 11\n"
                             "\t\ttextscale .22\n\t\tforecolor .7 .7 .7 1\n\t\tautowrapped\n\t\tvisible 1\n"
                             "\t\tdecoration\n\t}\n\titemDef\n\t{\n\t\tname tlm_openlogs\n";
    EXPECT_NE(tlm::ui::talmoraMenuSource(true).find(note), std::string::npos);
}

// Multiplayer drops the cheat toggle, the three key rows and tlm_note_keys. Rects come back offset
// by the item's origin: the hitmarker's lands at 50, 120, and the note's rect y of 62 plus origin
// y of 120 gives 182.
TEST(TalmoraOptions, PageItems) {
    struct Case {
        bool multiplayer;
        Strings names;
    };
    const Case cases[] = {
        {false,
         {"tlm_title", "tlm_hitmarker_label", "tlm_hitmarker", "tlm_showfps_label", "tlm_showfps", "tlm_cheats_label",
          "tlm_cheats", "tlm_key_fullbright_label", "tlm_key_fullbright", "tlm_key_god_label", "tlm_key_god",
          "tlm_key_noclip_label", "tlm_key_noclip", "tlm_note", "tlm_note_keys", "tlm_openlogs"}},
        {true,
         {"tlm_title", "tlm_hitmarker_label", "tlm_hitmarker", "tlm_showfps_label", "tlm_showfps", "tlm_note",
          "tlm_openlogs"}},
    };
    for (const Case& c : cases) {
        Library lib(tlm::ui::talmoraMenuSource(c.multiplayer));
        const Menu* page = lib.library.find("tlm_options");
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(itemNames(*page), c.names);
        EXPECT_EQ(page->onESC, (Script{{"close", "options_menu"}}));
        const Item& hit = *itemOf(*page, "tlm_hitmarker");
        EXPECT_EQ(hit.type, 12);
        EXPECT_EQ(hit.dvar, "tlm_hitMarker");
        EXPECT_EQ(hit.dvarFloatList.size(), 3u);
        EXPECT_EQ(hit.rect, (tlm::ui::Rect{50, 120, 320, 13}));
        EXPECT_EQ(itemOf(*page, "tlm_hitmarker_label")->rect.w, 1.0f);
        EXPECT_EQ(itemOf(*page, "tlm_openlogs")->action, (Script{{"play", "mouse_click"}, {"exec", "tlm_openlogs"}}));
        EXPECT_EQ(itemOf(*page, "tlm_note")->rect.y, 182.0f);
    }
}

// Visibility is asked of a MenuStack reading the fake's settings. Cheat items follow tlm_cheats,
// and the note shows only while cheats are off. The cheats row itself hides once ui_multiplayer is
// 1, even on the single-player page.
TEST(TalmoraOptions, CheatRowsFollowTheSetting) {
    Library lib(tlm::ui::talmoraMenuSource(false));
    tlm::test::FakeMenuEnv fake;
    tlm::ui::MenuStack stack(lib.library, fake.env);
    const Menu& page = *lib.library.find("tlm_options");
    const Strings cheatItems = {"tlm_key_fullbright", "tlm_key_god_label", "tlm_key_noclip", "tlm_note_keys"};
    for (const std::string cheats : {"0", "1"}) {
        fake.settings["tlm_cheats"] = cheats;
        const bool on = cheats == "1";
        for (const std::string& name : cheatItems) EXPECT_EQ(stack.itemVisible(*itemOf(page, name)), on) << name;
        EXPECT_EQ(stack.itemVisible(*itemOf(page, "tlm_note")), !on);
        EXPECT_TRUE(stack.itemVisible(*itemOf(page, "tlm_cheats")));
        EXPECT_TRUE(stack.itemVisible(*itemOf(page, "tlm_showfps")));
    }
    fake.settings["ui_multiplayer"] = "1";
    EXPECT_FALSE(stack.itemVisible(*itemOf(page, "tlm_cheats")));
}

// The new button takes the anchor's y plus 15 (100 to 115) and is appended last. look and last, at
// x 400, move down 15, while bottom at 340 and side at x 20 keep their places.
TEST(TalmoraOptions, GraftOntoOptionsMenu) {
    Library lib(optionsFile());
    ASSERT_TRUE(tlm::ui::addTalmoraOptions(lib.library, false));
    const Menu& options = *lib.library.find("options_menu");
    EXPECT_EQ(itemNames(options), (Strings{"game", "look", "last", "bottom", "side", "tlm_options_button"}));

    const Item& added = *itemOf(options, "tlm_options_button");
    EXPECT_EQ(added.text, "@TLM_OPT_TITLE");
    EXPECT_EQ(added.rect, (tlm::ui::Rect{400, 115, 200, 15}));
    // The added action keeps the anchor's click sound, closes the other two pages by their defined
    // names and opens tlm_options. Buttons that open a page gain a close of tlm_options before
    // their open, while last, whose target is not one of the pages, is unchanged.
    EXPECT_EQ(added.action, (Script{{"play", "click"},
                                    {"close", "options_game"},
                                    {"close", "Options_Look"},
                                    {"open", "tlm_options"}}));
    EXPECT_EQ(itemOf(options, "game")->action,
              (Script{{"play", "click"}, {"close", "tlm_options"}, {"close", "Options_Look"}, {"open", "options_game"}}));
    EXPECT_EQ(itemOf(options, "look")->action,
              (Script{{"close", "options_game"}, {"close", "tlm_options"}, {"open", "options_look"}}));
    EXPECT_EQ(itemOf(options, "side")->action,
              (Script{{"close", "tlm_options"}, {"close", "options_game"}, {"open", "Options_Look"}}));
    EXPECT_EQ(itemOf(options, "last")->action, (Script{{"open", "options_graphics_defaults"}}));

    EXPECT_EQ(itemOf(options, "game")->rect.y, 100.0f);
    EXPECT_EQ(itemOf(options, "look")->rect.y, 130.0f);
    EXPECT_EQ(itemOf(options, "last")->rect.y, 354.0f);
    EXPECT_EQ(itemOf(options, "bottom")->rect.y, 340.0f);
    EXPECT_EQ(itemOf(options, "side")->rect.y, 120.0f);
    // onClose gains a close of tlm_options after its own entry.
    EXPECT_EQ(options.onClose, (Script{{"close", "options_look"}, {"close", "tlm_options"}}));

    // A second graft, here for multiplayer, adds neither a second button nor a second onClose
    // entry. The page from the first graft stays, cheat row included.
    ASSERT_TRUE(tlm::ui::addTalmoraOptions(lib.library, true));
    EXPECT_EQ(options.items.size(), 6u);
    EXPECT_EQ(options.onClose.size(), 2u);
    EXPECT_NE(itemOf(*lib.library.find("tlm_options"), "tlm_cheats"), nullptr);
}

// Each source lacks the anchor: the first button sits at x 401 and opens options_game without a
// sound, the second item is type 0, and the third has no options_menu. The graft then returns
// false and adds or moves nothing.
TEST(TalmoraOptions, NoAnchorLeavesTheLibraryAlone) {
    const std::string files[] = {
        "menuDef {\nname options_menu\n" + button("game", "@MENU_GAME_OPTIONS", 401, 100, "open options_game;") + "}",
        "menuDef {\nname options_menu\nitemDef {\nname game\ntype 0\ntext \"@MENU_GAME_OPTIONS\"\nrect 400 100 20 20\n}\n}",
        "menuDef {\nname other\n}",
    };
    for (const std::string& file : files) {
        Library lib(file);
        const size_t menus = lib.library.menus.size();
        EXPECT_FALSE(tlm::ui::addTalmoraOptions(lib.library, false)) << file;
        EXPECT_EQ(lib.library.menus.size(), menus);
        EXPECT_EQ(lib.library.find("tlm_options"), nullptr);
        if (const Menu* options = lib.library.find("options_menu")) {
            EXPECT_EQ(options->items.size(), 1u);
            EXPECT_TRUE(options->onClose.empty());
            EXPECT_EQ(options->items[0]->rect.y, 100.0f);
        }
    }
}

// A second game-options button, in lower case at y 200, becomes the anchor. The new button goes to
// 215, look above it keeps 115, and the added open keeps the anchor's OPEN spelling.
TEST(TalmoraOptions, LastAnchorCountsAndCaseIsIgnored) {
    Library lib(optionsFile(button("again", "@menu_game_options", 400, 200, "OPEN options_game;")));
    ASSERT_TRUE(tlm::ui::addTalmoraOptions(lib.library, true));
    const Menu& options = *lib.library.find("options_menu");
    const Item& added = *itemOf(options, "tlm_options_button");
    EXPECT_EQ(added.rect.y, 215.0f);
    EXPECT_EQ(added.action.back(), (tlm::ui::Command{"OPEN", "tlm_options"}));
    EXPECT_EQ(itemOf(options, "look")->rect.y, 115.0f);
}

// Each language has ten page strings, the first the title and the tenth the note. English
// overrides no game strings, while Polish overrides two.
TEST(TalmoraOptions, Strings) {
    const auto english = tlm::ui::talmoraStrings("english");
    ASSERT_EQ(english.size(), 10u);
    EXPECT_EQ(english[0], (std::pair<std::string, std::string>{"TLM_OPT_TITLE", "Talmora"}));
    EXPECT_EQ(english[9].first, "TLM_OPT_NOTE");
    const auto polish = tlm::ui::talmoraStrings("POLISH");
    EXPECT_EQ(polish[4].second, "Pe\xb3na jasno\x9c\xe6");
    EXPECT_TRUE(tlm::ui::talmoraStringOverrides("english").empty());
    const auto overrides = tlm::ui::talmoraStringOverrides("POLISH");
    ASSERT_EQ(overrides.size(), 2u);
    EXPECT_EQ(overrides[0], (std::pair<std::string, std::string>{"MENU_STEADY_SNIPER_RIFLE", "Wstrzymaj oddech (snajper)"}));
    EXPECT_EQ(overrides[1].first, "MENU_TOGGLE_AIM_DOWN_THE_SIGHT");
    // The literal is split so each hex escape stops where intended; written as one literal, the
    // escape before e would read e as a further hex digit.
    EXPECT_EQ(overrides[1].second, "Sta\xb3" "e celowanie przez przyrz\xb9" "dy");
}

}  // namespace talmora_options_test
