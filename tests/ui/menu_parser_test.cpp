/*
 * Checks how MenuLibrary parses menu source: item and menu keywords read line by line, recovery at
 * the top level, asset globals, preprocessor scope, and list files. Most tests wrap a snippet in a
 * menuDef and parse it under a fresh GameFolder. They then compare the result with expected text,
 * using changed to print only the item fields that differ from a default Item. errors and notes
 * are compared too, so each case also shows which input is tolerated in silence.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/game_folder.hpp"
#include "ui/menu_records.hpp"

namespace menu_parser_test {

using tlm::ui::Item;
using tlm::ui::Menu;
using tlm::ui::MenuLibrary;

// Joins words with single spaces; no words give an empty string.
std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// Prints a script as its commands separated by " | ", the words of each command joined by spaces.
std::string shown(const tlm::ui::Script& script) {
    std::string out;
    for (const auto& command : script) out += (out.empty() ? "" : " | ") + joined(command);
    return out;
}

// The fields of an item that differ from a fresh item's, as "field=value" words.
std::string changed(const Item& item) {
    // Comparing against a default-constructed Item means defaults need no listing. Flags and
    // numbers print only when nonzero, and each field starts with a space that is dropped at the
    // end.
    const Item fresh;
    std::ostringstream out;
    if (item.name != fresh.name) out << " name=" << item.name;
    if (item.rect != fresh.rect) out << " rect=" << item.rect.x << ',' << item.rect.y << ',' << item.rect.w << ',' << item.rect.h;
    if (item.horzAlign || item.vertAlign) out << " align=" << item.horzAlign << ',' << item.vertAlign;
    if (item.visible) out << " visible";
    if (item.ownerDrawFlag) out << " ownerDrawFlag=" << item.ownerDrawFlag;
    if (item.foreColor != fresh.foreColor) {
        out << " foreColor=" << item.foreColor.r << ',' << item.foreColor.g << ',' << item.foreColor.b << ',' << item.foreColor.a;
    }
    if (item.type) out << " type=" << item.type;
    if (item.text != fresh.text) out << " text=" << item.text;
    if (item.textScale != fresh.textScale) out << " textScale=" << item.textScale;
    if (!item.dvar.empty()) out << " dvar=" << item.dvar;
    if (item.dvarFloat.present) {
        out << " dvarFloat=" << item.dvarFloat.defaultValue << ',' << item.dvarFloat.min << ',' << item.dvarFloat.max;
    }
    for (const auto& [label, value] : item.dvarFloatList) out << " float:" << label << '=' << value;
    for (const auto& [label, value] : item.dvarStrList) out << " str:" << label << '=' << value;
    if (!item.showDvar.empty()) out << " showDvar=" << joined(item.showDvar);
    if (!item.action.empty()) out << " action=[" << shown(item.action) << ']';
    for (const auto& c : item.columns) out << " column=" << c.pos << ',' << c.width << ',' << c.maxChars;
    for (const auto& key : item.execKey) out << " execKey:" << key.key << "=[" << shown(key.script) << ']';
    const std::string text = out.str();
    return text.empty() ? text : text.substr(1);
}

// game is declared first so it already exists when library is built from its vfs, since members
// initialise in declaration order.
struct Parsed {
    tlm::test::GameFolder game;
    MenuLibrary library{game.vfs()};
};

// Keywords are read a line at a time, so "name a rect 0 0 10 10" sets only the name. Missing
// numbers read as 0 and fractions are cut: rect 1 2 3 4 5 6.9 gives align 5,6, and type 3.9 gives
// 3. Out-of-range numbers saturate, so −1e30 becomes −2147483648. origin adds to rect whether it
// comes before or after, and only the last origin counts: 10 + 1 = 11.
TEST(MenuParser, ItemLines) {
    // columns reads triples after the count. −3 gives none, and a huge count still stops after the
    // two complete triples in seven numbers. A dvarFloat line with fewer than four words sets
    // nothing, and a later dvar does not replace the name dvarFloat set. A second action replaces
    // the first. ";" splits commands even when quoted, while a quoted "}" is just a word.
    const struct {
        std::string lines;
        std::string item;
    } cases[] = {
        {"itemDef { name a rect 0 0 10 10 }", "name=a"},
        {"itemDef {\nrect 10 20\n}", "rect=10,20,0,0"},
        {"itemDef {\nrect 1 2 3 4 5 6.9\n}", "rect=1,2,3,4 align=5,6"},
        {"itemDef {\norigin 5 5\nrect 10 10 100 20\n}", "rect=15,15,100,20"},
        {"itemDef {\nrect 10 10 100 20\norigin 5 5\n}", "rect=15,15,100,20"},
        {"itemDef {\nrect 10 10 100 20\norigin 5 5\norigin 1 1\n}", "rect=11,11,100,20"},
        {"itemDef {\ncolumns 2\n0 100 10\n110 50 8\n}", "column=0,100,10 column=110,50,8"},
        {"itemDef {\ncolumns 2 0 100 10 5\n}", "column=0,100,10"},
        {"itemDef {\ncolumns 2 0 100 10 5\nvisible 1\n}", "column=0,100,10 column=5,0,1"},
        {"itemDef {\ncolumns -3 1 2 3\n}", ""},
        {"itemDef {\ncolumns 99999999999 1 2 3 4 5 6 7\n}", "column=1,2,3 column=4,5,6"},
        {"itemDef {\nexecKey { close m }\nexecKey k { open m }\n}", "execKey:k=[open m]"},
        {"itemDef {\nexecKeyInt 13 { close m }\nexecKey a { open a }\nexecKeyInt 27 { }\n}",
         "execKey:a=[open a] execKey:13=[close m] execKey:27=[]"},
        {"itemDef {\ndvarFloat ui_x 0.5 0\n}", ""},
        {"itemDef {\ndvarFloat ui_x 0.5 0 2\n}", "dvar=ui_x dvarFloat=0.5,0,2"},
        {"itemDef {\ndvarFloat ui_x 0.5 0 2\ndvar ui_y\n}", "dvar=ui_x dvarFloat=0.5,0,2"},
        {"itemDef {\ndvar ui_y\ndvarFloat ui_x 0.5 0\n}", "dvar=ui_y"},
        {"itemDef {\naction { \"}\" ; close m }\n}", "action=[} | close m]"},
        {"itemDef {\naction { open a }\naction { open b }\n}", "action=[open b]"},
        {"itemDef {\naction { play \"a\" \";\" close m }\n}", "action=[play a | close m]"},
        {"itemDef {\naction { open a { close b } }\n}", "action=[open a { close b }]"},
        {"itemDef {\nownerDrawFlag 4\nownerDrawFlag 8\nownerDrawFlag\n}", "ownerDrawFlag=12"},
        {"itemDef {\nforecolor 0.5 0.25\n}", "foreColor=0.5,0.25,0,1"},
        {"itemDef {\nTEXT \"Two words\" x\nTextScale\ntype 3.9\n}", "type=3 text=Two words textScale=0"},
        {"itemDef {\ntype -1e30\nvisible nan\n}", "visible type=-2147483648"},
        {"itemDef {\ndvarFloatList { \"Low\" 0.5 ; \"High\" 1 \"odd\" }\n}", "float:Low=0.5 float:High=1"},
        {"itemDef {\ndvarStrList { a , b ; c d }\nshowDvar { \"1\" ; \"2\" }\n}", "str:a=b str:c=d showDvar=1 2"},
        {"itemDef {\nname a\nitemDef { name b }\n}", "name=a"},
    };
    // execKey without a key name is dropped, and execKeyInt stores its number as the key text.
    // execKey entries are listed before execKeyInt ones. A bare ownerDrawFlag adds nothing, and
    // forecolor fills missing channels with 0 and alpha with 1. The lists skip ";" and ",", and
    // drop a label that has no value. A nested itemDef is ignored.
    for (const auto& c : cases) {
        Parsed parsed;
        parsed.library.parseSource("menuDef {\nname m\n" + c.lines + "\n}\n", "t.menu");
        ASSERT_EQ(parsed.library.menus.size(), 1u) << c.lines;
        const Menu& menu = *parsed.library.menus[0];
        ASSERT_EQ(menu.items.size(), 1u) << c.lines;
        EXPECT_EQ(changed(*menu.items[0]), c.item) << c.lines;
        // None of these inputs, however malformed, produce an error or a note.
        EXPECT_EQ(parsed.library.errors, std::vector<std::string>{}) << c.lines;
        EXPECT_EQ(parsed.library.notes, std::vector<std::string>{}) << c.lines;
    }
}

TEST(MenuParser, PropsKeepTheRawLines) {
    Parsed parsed;
    parsed.library.parseSource(
        "menuDef {\nname m\nitemDef { name a rect 0 0 10 10 }\nitemDef {\nname b\nNAME c\nrect 1 2 { x { y } }\n}\n}", "t");
    const Menu& menu = *parsed.library.menus[0];
    ASSERT_EQ(menu.items.size(), 2u);
    const Item& a = *menu.items[0];
    ASSERT_EQ(a.props.size(), 1u);
    // prop finds keywords in any case and keeps the rest of the keyword's line as words, so a's
    // name prop also holds the rect part and no rect prop exists.
    EXPECT_EQ(joined(*a.prop("Name")), "a rect 0 0 10 10");
    EXPECT_EQ(a.prop("rect"), nullptr);
    const Item& b = *menu.items[1];
    // A repeated keyword keeps only its last line, here NAME c.
    EXPECT_EQ(b.name, "c");
    EXPECT_EQ(joined(*b.prop("name")), "c");
    EXPECT_EQ(joined(*b.prop("rect")), "1 2 { x { y }");
    // itemDef blocks are not stored among a menu's props.
    EXPECT_EQ(menu.prop("itemdef"), nullptr);
}

TEST(MenuParser, MenuKeywords) {
    Parsed parsed;
    parsed.library.parseSource(
        "menuDef {\nname Main\nfullscreen 1\npopup\noutOfBoundsClick\nfocusColor 1 0 0\nsoundLoop music_x\n"
        "blurWorld 2.5\nfadeCycle 7.8\nfadeClamp 0.5\nonOpen { play a ; open b }\nonClose { close c }\nonEsc { close Main }\n"
        "execKeyInt 13 { exec x }\nexecKey q { open q }\nvisible 1\n}",
        "ui/main.menu");
    const Menu& m = *parsed.library.menus[0];
    EXPECT_EQ(m.name, "Main");
    // Flag keywords given no value count as set.
    EXPECT_TRUE(m.fullscreen && m.popup && m.outOfBoundsClick && m.visible);
    // Three colour values leave alpha at 1.
    EXPECT_EQ(m.focusColor, (tlm::ui::Color{1, 0, 0, 1}));
    EXPECT_EQ(m.soundLoop, "music_x");
    EXPECT_EQ(m.blurWorld, 2.5f);
    // fadeCycle is cut to an integer, 7.8 giving 7.
    EXPECT_EQ(m.fadeCycle, 7);
    EXPECT_EQ(m.fadeClamp, 0.5f);
    EXPECT_EQ(shown(m.onOpen), "play a | open b");
    EXPECT_EQ(shown(m.onClose), "close c");
    EXPECT_EQ(shown(m.onESC), "close Main");
    ASSERT_EQ(m.execKey.size(), 2u);
    // execKey q comes first although it follows execKeyInt 13 in the source.
    EXPECT_EQ(m.execKey[0].key, "q");
    EXPECT_EQ(m.execKey[1].key, "13");
    EXPECT_EQ(shown(m.execKey[1].script), "exec x");
    EXPECT_EQ(m.sourceFile, "ui/main.menu");
}

TEST(MenuParser, TopLevel) {
    const struct {
        std::string text;
        std::vector<std::string> menus;
        std::vector<std::string> errors;
        std::vector<std::string> notes;
    } cases[] = {
        {"\"{\" menuDef { name m }", {"m"}, {}, {}},
        {"} { menuDef { name m } }", {"m"}, {}, {}},
        {"junk more menuDef { name m } stuff", {"m"}, {}, {"t.menu: skipped top-level 'junk' and what follows outside menuDef"}},
        {"MenuDef name m", {""}, {"t.menu: expected '{'"}, {"t.menu: skipped top-level 'name' and what follows outside menuDef"}},
        {"menudef", {""}, {"t.menu: expected '{'"}, {}},
        {"menuDef { name a itemDef x { } }", {"a"}, {}, {}},
        {"menuDef {\nname a\nitemDef\nx\n}", {"a"}, {"t.menu: expected '{'"}, {}},
        {"menuDef { name a\nname b", {"b"}, {}, {}},
        {"menuDef { name \"}\" } menuDef { name x }", {"}", "x"}, {}, {}},
    };
    // Outside menuDef, braces and quoted words are skipped in silence. Only the first other
    // skipped word is noted; stuff after the menu adds no second note. A menuDef without "{"
    // reports the error yet still adds a nameless menu. An unclosed menuDef at the end keeps what
    // it parsed, with the last name winning. A quoted "}" is a name, not the end of a menu.
    for (const auto& c : cases) {
        Parsed parsed;
        parsed.library.parseSource(c.text, "t.menu");
        std::vector<std::string> names;
        for (const auto& menu : parsed.library.menus) names.push_back(menu->name);
        EXPECT_EQ(names, c.menus) << c.text;
        EXPECT_EQ(parsed.library.errors, c.errors) << c.text;
        EXPECT_EQ(parsed.library.notes, c.notes) << c.text;
    }
}

TEST(MenuParser, AssetGlobalsReachLaterMenusOnly) {
    Parsed parsed;
    parsed.library.parseSource(
        "menuDef { name before }\nassetGlobalDef { fadeClamp 1.0 fadeCycle 1 fadeAmount 0.1 x }\n"
        "menuDef { name after }\nmenuDef {\nname own\nfadeAmount 0.3\n}",
        "a.menu");
    // Globals outlive the parseSource call that set them, so next in b.menu gets them too.
    parsed.library.parseSource("menuDef { name next }", "b.menu");
    const auto& g = parsed.library.globals;
    EXPECT_EQ(g.fadeClamp, 1.0f);
    EXPECT_EQ(g.fadeCycle, 1);
    EXPECT_EQ(g.fadeAmount, 0.1f);
    EXPECT_EQ(g.fadeInAmount, 0.0f);
    const struct {
        const char* menu;
        float clamp;
        int32_t cycle;
        float amount;
    } cases[] = {{"before", 0, 0, 0}, {"after", 1, 1, 0.1f}, {"own", 1, 1, 0.3f}, {"next", 1, 1, 0.1f}};
    // Only menus after the assetGlobalDef take its values, and own's fadeAmount line overrides
    // them. The unknown word x is ignored, and fadeInAmount, never set, stays 0.
    for (const auto& c : cases) {
        const Menu* menu = parsed.library.find(c.menu);
        ASSERT_NE(menu, nullptr) << c.menu;
        EXPECT_EQ(menu->fadeClamp, c.clamp) << c.menu;
        EXPECT_EQ(menu->fadeCycle, c.cycle) << c.menu;
        EXPECT_EQ(menu->fadeAmount, c.amount) << c.menu;
        EXPECT_EQ(menu->fadeInAmount, 0.0f) << c.menu;
    }
}

TEST(MenuParser, DefinitionsEndWithTheirFile) {
    Parsed parsed;
    parsed.game.add("ui/defs.h", "#define NAME shared\n");
    parsed.library.parseSource("#include \"ui/defs.h\"\n#define W 7\nmenuDef { name NAME rect W W 1 1 }", "a.menu");
    // #include and #define hold only within the parseSource call that contains them, so W in
    // b.menu stays a plain word.
    parsed.library.parseSource("menuDef { name W }", "b.menu");
    ASSERT_EQ(parsed.library.menus.size(), 2u);
    EXPECT_EQ(parsed.library.menus[0]->name, "shared");
    EXPECT_EQ(parsed.library.menus[1]->name, "W");
}

TEST(MenuParser, ListFiles) {
    Parsed parsed;
    parsed.game.add("ui/menus.txt", "menuDef { name list_own }\nloadMenu { \"ui/a.menu\" \"ui/missing.menu\" }\n"
                                    "loadMenu { ui/b.menu ui/a.menu }\n");
    parsed.game.add("ui/a.menu", "menuDef { name from_a }\nmenuDef { name LIST_OWN }\n");
    parsed.game.add("ui/b.menu", "loadMenu { ui/c.menu }\nmenuDef { name from_b }\n");
    parsed.game.add("ui/c.menu", "menuDef { name from_c }\nmenuDef { name From_A }\n");
    // A file's own menus are added first, then each file it names is loaded depth first. So
    // list_own comes first, then a.menu adds from_a and LIST_OWN replaces list_own. b.menu adds
    // from_b, then c.menu adds from_c and From_A replaces from_a. a.menu again replaces both,
    // moving them to the end, and a.menu being named twice is no cycle.
    EXPECT_TRUE(parsed.library.loadList("ui/menus.txt"));
    // A missing list file returns false and adds a note; missing files it names are notes too, not
    // errors.
    EXPECT_FALSE(parsed.library.loadList("ui/none.txt"));
    std::vector<std::string> names;
    for (const auto& menu : parsed.library.menus) names.push_back(menu->name + "@" + menu->sourceFile);
    EXPECT_EQ(names, (std::vector<std::string>{"from_b@ui/b.menu", "from_c@ui/c.menu", "from_a@ui/a.menu",
                                               "LIST_OWN@ui/a.menu"}));
    EXPECT_EQ(parsed.library.notes,
              (std::vector<std::string>{"menu file not found: ui/missing.menu", "menu file not found: ui/none.txt"}));
    EXPECT_EQ(parsed.library.errors, std::vector<std::string>{});
}

}  // namespace menu_parser_test
