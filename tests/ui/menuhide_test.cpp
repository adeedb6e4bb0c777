/*
 * Checks the hiding rules that MenuLibrary applies while it parses menu text. Each test builds
 * source with the item and menu helpers, parses it into a fresh Loaded library under a chosen file
 * path, then compares the surviving items, printed by items(), and the hidden log, which holds one
 * line for each removal. The path passed to parseSource decides which rules apply, so several
 * cases parse the same text under different folders. A single library keeps menus across
 * parseSource calls, and find returns the latest menu parsed under a name.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/game_folder.hpp"
#include "ui/menu_records.hpp"
#include "ui/menuhide.hpp"

namespace menuhide_test {

using tlm::ui::MenuLibrary;

// One item block: name, x and y, then further keyword lines.
std::string item(const std::string& name, float x, float y, const std::string& lines = "") {
    // Every item gets width 40 and height 10, so a width other than 40 in a result means a rule
    // changed it. Floats are streamed with default precision, so 100.005f prints as "100.005".
    std::ostringstream out;
    out << "itemDef {\nname \"" << name << "\"\nrect " << x << ' ' << y << " 40 10\n" << lines << "}\n";
    return out.str();
}

// An empty name still writes the line name "", which the star-rule test depends on.
std::string menu(const std::string& name, const std::string& body) {
    return "menuDef {\nname \"" + name + "\"\n" + body + "}\n";
}

// The items of the menu as "name@x,y,w" words.
std::string items(const MenuLibrary& library, const std::string& name) {
    const tlm::ui::Menu* found = library.find(name);
    if (!found) return "<none>";
    std::ostringstream out;
    // Each word is written with a leading space, and the first one is cut off below; an empty
    // stream stays "".
    for (const auto& i : found->items) out << ' ' << i->name << '@' << i->rect.x << ',' << i->rect.y << ',' << i->rect.w;
    return out.str().empty() ? "" : out.str().substr(1);
}

// game is declared before library so that it is built first: the library is constructed from
// game.vfs().
struct Loaded {
    tlm::test::GameFolder game;
    MenuLibrary library{game.vfs()};
};

// Only the exact lower-case "ui_mp/" prefix drops the menu; "ui/" and "UI_MP/" keep it. The lookup
// "callvote" finds the menu named "CallVote", and the log line keeps the name as written.
TEST(MenuHide, HiddenMenusAreDroppedOnlyUnderTheMultiplayerFolder) {
    struct Case {
        const char* file;
        bool kept;
    };
    for (const Case& c : {Case{"ui_mp/vote.menu", false}, Case{"ui/vote.menu", true}, Case{"UI_MP/vote.menu", true}}) {
        Loaded loaded;
        loaded.library.parseSource(menu("CallVote", item("a", 0, 0)), c.file);
        EXPECT_EQ(loaded.library.find("callvote") != nullptr, c.kept) << c.file;
        EXPECT_EQ(loaded.library.hidden,
                  c.kept ? std::vector<std::string>{} : std::vector<std::string>{"ui_mp/vote.menu: menu CallVote dropped"})
            << c.file;
    }
    // A listed name reports hidden, while the shorter "mods" does not, so partial names do not
    // match.
    EXPECT_TRUE(tlm::ui::menuIsHidden("MODS_MENU"));
    EXPECT_FALSE(tlm::ui::menuIsHidden("mods"));
}

TEST(MenuHide, IngameLosesKeysThreeAndFour) {
    // Key "13" contains a 3 but survives, so only whole key texts 3 and 4 are removed. The
    // surviving keys keep their source order.
    const std::string keys = "execKey 3 { open a }\nexecKey 13 { open b }\nexecKey 4 { open c }\nexecKey a { open d }\n";
    Loaded loaded;
    // The same keys go into a second menu to show that only the menu named InGame loses them.
    loaded.library.parseSource(menu("InGame", keys) + menu("other", keys), "ui_mp/ingame.menu");
    const auto keyTexts = [&](const std::string& name) {
        std::string out;
        for (const auto& key : loaded.library.find(name)->execKey) out += key.key + ' ';
        return out;
    };
    EXPECT_EQ(keyTexts("ingame"), "13 a ");
    EXPECT_EQ(keyTexts("other"), "3 13 4 a ");
    // One log line for each removed key, in source order.
    EXPECT_EQ(loaded.library.hidden, (std::vector<std::string>{"ui_mp/ingame.menu: InGame execKey 3",
                                                               "ui_mp/ingame.menu: InGame execKey 4"}));
}

TEST(MenuHide, RemovedRowsMoveTheItemsBelow) {
    struct Case {
        const char* name;
        std::string body;
        std::string expected;
    };
    // One removed row at y 100 lifts "below" from 124 to 100. "far" at 131, "level" at 100.005 and
    // the item in column x 50 keep their places. With two removed rows (100 and 110), "below"
    // moves from 125 up by 48 to 77.
    const Case cases[] = {
        {"one row",
         item("button_callvote", 20, 100) + item("below", 20, 124) + item("far", 20, 131) + item("level", 20, 100.005f) +
             item("other column", 50, 124),
         "below@20,100,40 far@20,131,40 level@20,100.005,40 other column@50,124,40"},
        {"two rows",
         item("button_callvote", 20, 100) + item("button_callvote", 20, 110) + item("below", 20, 125),
         "below@20,77,40"},
    };
    for (const Case& c : cases) {
        Loaded loaded;
        loaded.library.parseSource(menu("ingame", c.body), "ui_mp/ingame.menu");
        EXPECT_EQ(items(loaded.library, "ingame"), c.expected) << c.name;
    }
}

TEST(MenuHide, DvarRulesMatchDvarTestAndRemoveTheRow) {
    Loaded loaded;
    loaded.library.parseSource(
        menu("options_multi", item("rate label", 10, 50, "dvar snaps\ndvarTest RATE\n") + item("rate value", 10, 50) +
                                  item("next", 10, 65) + item("beside", 200, 50)),
        "ui_mp/options_multi.menu");
    // "rate value" shares the removed item's row (10,50) and goes with it. "next" moves from 65 up
    // by 15 to 50, and "beside" at x 200 stays.
    EXPECT_EQ(items(loaded.library, "options_multi"), "next@10,50,40 beside@200,50,40");
    EXPECT_EQ(loaded.library.hidden.size(), 2u);
    // The log line for an item lists its name, its text (empty here) and its dvar.
    EXPECT_EQ(loaded.library.hidden[0], "ui_mp/options_multi.menu: options_multi item name=rate label text= dvar=snaps");
}

TEST(MenuHide, ItemsThatOpenAHiddenMenuAreRemoved) {
    Loaded loaded;
    loaded.library.parseSource(
        menu("players", item("kick", 0, 0, "action { play x ; open kickplayer }\n") +
                            item("menu", 0, 20, "action { openmenu kickplayer }\n") +
                            item("key", 0, 40, "execKey k { OPEN MutePlayer }\n") + item("plain", 0, 60)),
        "ui_mp/players.menu");
    // "open kickplayer" after another command and "OPEN MutePlayer" in an execKey both remove
    // their items, but "openmenu kickplayer" does not. These removals leave the other items at
    // their positions: "plain" stays at y 60.
    EXPECT_EQ(items(loaded.library, "players"), "menu@0,20,40 plain@0,60,40");
    EXPECT_EQ(loaded.library.hidden.front(), "ui_mp/players.menu: players item kick opens a hidden menu");
}

TEST(MenuHide, TheServerListLosesTheVoiceColumn) {
    // Each column is given as a triple: a position, a width and a 1.
    const std::string nine = "columns 9 0 10 1 10 10 1 20 10 1 30 10 1 40 10 1 50 10 1 60 10 1 70 10 1 80 10 1\n";
    const std::string five = "columns 5 0 10 1 10 10 1 20 10 1 30 10 1 40 10 1\n";
    struct Case {
        std::string columns;
        std::string expected;
    };
    const Case cases[] = {
        {nine, "0,10 10,10 20,30 50,10 60,10 70,10 60,10,hidden 70,10 80,10"},
        {five, "0,10 10,10 20,30 50,10 60,10"},
    };
    for (const Case& c : cases) {
        Loaded loaded;
        loaded.library.parseSource(
            menu("joinserver", item("voice", 300, 10) + item("voiceicon", 300, 30) + item("server", 0, 10) +
                                   item("Map", 100, 10) + item("serverlist", 0, 40, c.columns)),
            "ui_mp/joinserver.menu");
        // Both voice items at x 300 are removed, "server" widens from 40 to 60 and "Map" moves
        // from 100 to 120.
        EXPECT_EQ(items(loaded.library, "joinserver"), "server@0,10,60 Map@120,10,40 serverlist@0,40,40");
        std::string columns;
        // serverlist is the last item parsed, so back() reaches it.
        for (const auto& column : loaded.library.find("joinserver")->items.back()->columns) {
            columns += (columns.empty() ? "" : " ") + std::to_string(column.pos) + ',' + std::to_string(column.width) +
                       (column.hidden ? ",hidden" : "");
        }
        EXPECT_EQ(columns, c.expected);
    }
}

TEST(MenuHide, StarRulesAndSinglePlayerRules) {
    Loaded loaded;
    // The dvar rule matches "CL_UpdateAvailable" in a menu with an empty name. "stay" keeps y 10
    // here.
    loaded.library.parseSource(menu("", item("update", 0, 0, "dvar CL_UpdateAvailable\n") + item("stay", 0, 10)),
                               "ui_mp/unnamed.menu");
    EXPECT_EQ(items(loaded.library, ""), "stay@0,10,40");

    loaded.library.parseSource(menu("options_graphics", item("mode", 5, 30, "dvar ui_r_texturemode\n") +
                                                            item("label", 5, 30) + item("next", 5, 45)),
                               "ui/options_graphics.menu");
    // Under "ui/", the mode item and the label on its row go, and "next" rises from 45 to 30.
    EXPECT_EQ(items(loaded.library, "options_graphics"), "next@5,30,40");
    loaded.library.parseSource(menu("options_graphics", item("mode", 5, 30, "dvar ui_r_texturemode\n")),
                               "ui_mp/options_graphics.menu");
    // The same item parsed under "ui_mp/" is kept, so this rule applies only outside the
    // multiplayer folder.
    EXPECT_EQ(items(loaded.library, "options_graphics"), "mode@5,30,40");
}

}  // namespace menuhide_test
