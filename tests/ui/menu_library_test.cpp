/*
 * Checks MenuLibrary, which parses menu source into an ordered list of menus and records errors,
 * notes and asset globals along the way. Each test builds a throwaway GameFolder whose vfs the
 * library reads, then drives parseSource, loadFile or loadList and inspects menus, errors and
 * find. The tests pin down three rules. A later menu of the same name, in any letter case,
 * replaces the earlier one and moves to the end. loadMenu chains are followed, but a file already
 * being loaded, or one past kMaxLoadDepth, is refused. clear empties everything except the file
 * system.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_folder.hpp"
#include "ui/menu_records.hpp"

namespace menu_library_test {

using tlm::ui::MenuLibrary;

// Lists menu names in the library's order, so a test can see where a replaced menu ended up.
std::vector<std::string> names(const MenuLibrary& library) {
    std::vector<std::string> out;
    for (const auto& menu : library.menus) out.push_back(menu->name);
    return out;
}

TEST(MenuLibrary, ALaterMenuReplacesEveryNameInAnyCase) {
    tlm::test::GameFolder game;
    MenuLibrary library(game.vfs());
    EXPECT_EQ(library.find("main"), nullptr);
    library.parseSource("menuDef {\nname Main\nrect 1 1 1 1\n}\nmenuDef { name other }", "a.menu");
    // Main from a.menu is dropped and main is appended, so the order becomes other, main rather
    // than main, other.
    library.parseSource("menuDef {\nname main\nrect 2 2 2 2\n}", "b.menu");
    EXPECT_EQ(names(library), (std::vector<std::string>{"other", "main"}));
    const tlm::ui::Menu* found = library.find("MAIN");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, library.menus.back().get());
    EXPECT_EQ(found->rect.x, 2.0f);
    EXPECT_EQ(found->sourceFile, "b.menu");
    // find matches the whole name in any case; a prefix finds nothing.
    EXPECT_EQ(library.find("mai"), nullptr);
}

TEST(MenuLibrary, AMenuReloadsFromItsOwnSourceFile) {
    tlm::test::GameFolder game;
    game.add("ui/m.menu", "menuDef { name m }\nloadMenu { ui/n.menu }\n");
    game.add("ui/n.menu", "menuDef { name n }\n");
    MenuLibrary library(game.vfs());
    ASSERT_TRUE(library.loadFile("ui/m.menu"));
    // Reloading ui/m.menu replaces m and then n: [m, n] becomes [n, m] and then [m, n] again. No
    // cycle error is raised, because the first load has already finished.
    ASSERT_TRUE(library.loadFile(library.find("m")->sourceFile));
    EXPECT_EQ(names(library), (std::vector<std::string>{"m", "n"}));
    EXPECT_EQ(library.errors, std::vector<std::string>{});
}

TEST(MenuLibrary, Defaults) {
    tlm::test::GameFolder game;
    MenuLibrary library(game.vfs());
    library.parseSource("menuDef {\nname m\nitemDef {\nownerDrawFlag 4\nownerDrawFlag 8\n}\n}", "m.menu");
    const tlm::ui::Menu& menu = *library.find("m");
    EXPECT_FALSE(menu.visible);
    EXPECT_EQ(menu.borderSize, 1.0f);
    EXPECT_EQ(menu.foreColor, (tlm::ui::Color{1, 1, 1, 1}));
    EXPECT_EQ(menu.focusColor, (tlm::ui::Color{1, 1, 1, 1}));
    EXPECT_EQ(menu.backColor, (tlm::ui::Color{0, 0, 0, 0}));
    ASSERT_EQ(menu.items.size(), 1u);
    const tlm::ui::Item& item = *menu.items[0];
    EXPECT_EQ(item.textScale, 0.55f);
    EXPECT_EQ(item.dvarFloat.max, 1.0f);
    EXPECT_FALSE(item.dvarFloat.present);
    // Two ownerDrawFlag lines combine, 4 and 8 giving 12.
    EXPECT_EQ(item.ownerDrawFlag, 12);
}

TEST(MenuLibrary, ClearEmptiesAllButTheFileSystem) {
    tlm::test::GameFolder game;
    game.add("ui/m.menu", "assetGlobalDef { fadeClamp 1 fadeCycle 2 fadeAmount 3 fadeInAmount 4 }\nmenuDef { name m }\nx\n"
                          "#include \"ui/none.h\"\nloadMenu { ui/none.menu }\n");
    MenuLibrary library(game.vfs());
    // loadFile still returns true, although the stray word, the missing include and the missing
    // listed file leave one error and two notes between them.
    EXPECT_TRUE(library.loadFile("ui/m.menu"));
    EXPECT_EQ(library.menus.size(), 1u);
    EXPECT_EQ(library.errors.size(), 1u);
    EXPECT_EQ(library.notes.size(), 2u);
    EXPECT_EQ(library.menus[0]->fadeInAmount, 4.0f);
    library.hidden.push_back("ui/m.menu: hidden");
    library.clear();
    EXPECT_TRUE(library.menus.empty() && library.errors.empty() && library.notes.empty() && library.hidden.empty());
    library.parseSource("menuDef { name n }", "n.menu");
    const tlm::ui::Menu& n = *library.find("n");
    // clear also resets the asset globals, so a menu parsed afterwards gets none of the fade
    // values set before it.
    EXPECT_EQ(n.fadeClamp, 0.0f);
    EXPECT_EQ(n.fadeCycle, 0);
    EXPECT_EQ(n.fadeAmount, 0.0f);
    EXPECT_EQ(n.fadeInAmount, 0.0f);
    // The library keeps referring to the same file system it was built with.
    EXPECT_EQ(&library.vfs, &game.vfs());
}

TEST(MenuLibrary, ListFilesThatNameEachOtherLoadOnce) {
    tlm::test::GameFolder game;
    // self.txt names itself twice, once in other case and with a backslash, and both spellings
    // count as the file already being loaded.
    game.add("ui/self.txt", "menuDef { name self }\nloadMenu { ui/self.txt UI\\Self.TXT ui/two.txt }\n");
    game.add("ui/one.txt", "loadMenu { ui/two.txt }\nmenuDef { name one }\n");
    game.add("ui/two.txt", "loadMenu { ui/one.txt }\nmenuDef { name two }\n");
    const struct {
        std::string list;
        std::vector<std::string> menus;
        std::vector<std::string> errors;
    } cases[] = {
        {"ui/self.txt", {"self", "two", "one"}, {"ui/self.txt: loadmenu cycle", "UI\\Self.TXT: loadmenu cycle", "ui/two.txt: loadmenu cycle"}},
        {"ui/one.txt", {"one", "two"}, {"ui/one.txt: loadmenu cycle"}},
    };
    for (const auto& c : cases) {
        MenuLibrary library(game.vfs());
        // A file's own menus come before those of the files it names. So self.txt adds self,
        // two.txt adds two, and one.txt adds one, while its reference back to two.txt is refused
        // as a cycle.
        EXPECT_TRUE(library.loadList(c.list));
        EXPECT_EQ(names(library), c.menus) << c.list;
        EXPECT_EQ(library.errors, c.errors) << c.list;
    }
}

TEST(MenuLibrary, ListChainsStopBelowTheirDepthLimit) {
    tlm::test::GameFolder game;
    // Two more files than the depth limit, so the chain is guaranteed to run past it.
    const int files = static_cast<int>(MenuLibrary::kMaxLoadDepth) + 2;
    for (int i = 0; i < files; ++i) {
        const std::string next = "ui/l" + std::to_string(i + 1) + ".txt";
        game.add("ui/l" + std::to_string(i) + ".txt", "menuDef { name l" + std::to_string(i) + " }\nloadMenu { " + next + " }\n");
    }
    MenuLibrary library(game.vfs());
    library.loadList("ui/l0.txt");
    // Files l0 to l16 load, seventeen in all, and l17 is refused with the same cycle message used
    // for files that name each other.
    EXPECT_EQ(library.menus.size(), MenuLibrary::kMaxLoadDepth + 1);
    EXPECT_EQ(library.menus.back()->name, "l16");
    EXPECT_EQ(library.errors, std::vector<std::string>{"ui/l17.txt: loadmenu cycle"});
}

}  // namespace menu_library_test
