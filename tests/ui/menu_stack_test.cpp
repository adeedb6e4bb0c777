/*
 * Tests MenuStack: opening with the cap of 16 menus, sound loops shared by alias, the first focus,
 * show and hide and fade and color overrides, closing with onClose scripts, focus scripts, item
 * visibility, settling fades, bounds on scripts that open menus, and hit tests. Stack parses the
 * given menu text into a MenuLibrary and builds a MenuStack over it and a FakeMenuEnv, whose
 * recorded calls the tests read with take().
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/client/fake_menu_env.hpp"
#include "support/game_folder.hpp"
#include "ui/menu_stack.hpp"

namespace menu_stack_test {

using tlm::ui::Item;
using tlm::ui::Menu;
using tlm::ui::MenuStack;

// A visible button of 20 x 10 at (0, y).
std::string button(const std::string& name, float y, const std::string& lines = "") {
    return "itemDef {\nname \"" + name + "\"\ntype 1\nvisible 1\nrect 0 " + std::to_string(y) + " 20 10\n" + lines +
           "}\n";
}

std::string menu(const std::string& name, const std::string& body) {
    return "menuDef {\nname \"" + name + "\"\nrect 0 0 640 480\n" + body + "}\n";
}

// Members are built in the order they are declared. game must come before library, which uses
// game.vfs(), and fake must come before stack, which uses fake.env.
struct Stack {
    explicit Stack(const std::string& menus) {
        library.parseSource(menus, "test.menu");
        EXPECT_EQ(library.errors, std::vector<std::string>{});
    }

    // Dereferences the lookup without a check, so the menu must exist.
    const Menu& find(const std::string& name) const { return *library.find(name); }
    // Returns null when the menu has no item of that name.
    const Item* item(const std::string& menuName, const std::string& itemName) const {
        for (const auto& i : find(menuName).items) {
            if (i->name == itemName) return i.get();
        }
        return nullptr;
    }
    // The names run from the bottom of the stack to the top.
    std::vector<std::string> open() const {
        std::vector<std::string> out;
        for (const Menu* m : stack.stack) out.push_back(m->name);
        return out;
    }
    void run(const std::string& menuName, const tlm::ui::Script& script) { stack.runItem(find(menuName), script); }

    tlm::test::GameFolder game;
    tlm::ui::MenuLibrary library{game.vfs()};
    tlm::test::FakeMenuEnv fake;
    MenuStack stack{library, fake.env};
};

// Opening an unknown menu fails, and names match regardless of case ("M1"). Reopening m0 moves it
// to the top without adding a copy. With 16 open, the stack refuses both a new menu and a reopen
// of m0. The top menu, m15, stays current, and its button keeps the focus.
TEST(MenuStack, ReopeningMovesToTheTopUntilSixteenAreOpen) {
    std::string menus;
    for (int i = 0; i < 17; ++i) menus += menu("m" + std::to_string(i), button("b", 0));
    Stack s(menus);
    EXPECT_FALSE(s.stack.open("none"));
    ASSERT_TRUE(s.stack.open("m0"));
    ASSERT_TRUE(s.stack.open("M1"));
    ASSERT_TRUE(s.stack.open("m0"));
    EXPECT_EQ(s.open(), (std::vector<std::string>{"m1", "m0"}));
    for (int i = 2; i < 16; ++i) ASSERT_TRUE(s.stack.open("m" + std::to_string(i)));
    EXPECT_EQ(s.stack.stack.size(), 16u);
    EXPECT_FALSE(s.stack.open("m16"));
    EXPECT_FALSE(s.stack.open("m0"));
    EXPECT_EQ(s.stack.current, &s.find("m15"));
    EXPECT_EQ(s.stack.focus, s.item("m15", "b"));
}

// The loop alias matches regardless of case, so a and b share one startLoop. Closing a and c
// leaves the loop running while b still uses it. Closing b stops the loop and empties loopName.
TEST(MenuStack, OneLoopForMenusSharingItsAlias) {
    Stack s(menu("a", "soundLoop Music\n") + menu("b", "soundLoop music\n") + menu("c", "") + menu("d", "soundLoop other\n"));
    s.stack.open("a");
    s.stack.open("b");
    s.stack.open("c");
    EXPECT_EQ(s.fake.take(), std::vector<std::string>{"startLoop Music"});
    s.stack.close("a");
    s.stack.close("c");
    EXPECT_EQ(s.fake.take(), std::vector<std::string>{});
    s.stack.close("b");
    EXPECT_EQ(s.fake.take(), std::vector<std::string>{"stopLoop"});
    EXPECT_EQ(s.stack.loopName, "");

    s.stack.open("a");
    s.stack.open("d");
    s.fake.take();
    s.stack.loopName.clear();
    // With loopName cleared, resumeLoop starts the loop of the top menu, d.
    s.stack.resumeLoop();
    EXPECT_EQ(s.fake.take(), std::vector<std::string>{"startLoop other"});
    s.stack.reset();
    EXPECT_EQ(s.fake.take(), std::vector<std::string>{"stopLoop"});
}

// The label has no type and "hidden" is not visible, so neither can take focus. setfocus matches
// "SECOND" regardless of case. A setfocus to a hidden item is ignored, and the first selectable
// item gets the focus instead.
TEST(MenuStack, OpenFocusesTheFirstSelectableItemUnlessOnOpenSetOne) {
    const std::string items = "itemDef {\nname label\nvisible 1\n}\n" + button("hidden", 0, "visible 0\n") +
                              button("first", 10) + button("second", 20);
    Stack s(menu("plain", items) + menu("scripted", "onOpen { setfocus SECOND }\n" + items) +
            menu("hiddenfocus", "onOpen { setfocus hidden }\n" + items));
    const struct {
        const char* menu;
        const char* focus;
    } cases[] = {{"plain", "first"}, {"scripted", "second"}, {"hiddenfocus", "first"}};
    for (const auto& c : cases) {
        s.stack.reset();
        ASSERT_TRUE(s.stack.open(c.menu));
        EXPECT_EQ(s.stack.focus, s.item(c.menu, c.focus)) << c.menu;
        EXPECT_EQ(s.stack.scriptMenu, nullptr);
    }
}

// setVisible matches item and group names exactly: "btn" and "grp" do not touch Btn, but "Grp"
// hides it. fade and setItemColor match regardless of case and record the result in one
// ItemOverride per item. An item that is fading out still counts as visible. Glowcolor sets
// neither the fore color nor the back color.
TEST(MenuStack, VisibilityIsExactButFadeAndColorIgnoreCase) {
    Stack s(menu("m", button("Btn", 0, "group Grp\n") + button("other", 20)));
    s.stack.open("m");
    const Item& btn = *s.item("m", "Btn");
    s.fake.env.setVisible("btn", false);
    s.fake.env.setVisible("grp", false);
    EXPECT_TRUE(s.stack.flagVisible(btn));
    s.fake.env.setVisible("Grp", false);
    EXPECT_FALSE(s.stack.flagVisible(btn));
    EXPECT_TRUE(s.stack.flagVisible(*s.item("m", "other")));

    s.fake.env.fade("BTN", true);
    ASSERT_EQ(s.stack.itemOverrides.count(&btn), 1u);
    EXPECT_TRUE(s.stack.itemOverrides[&btn].fadingOut);
    EXPECT_TRUE(s.stack.flagVisible(btn));

    s.fake.env.setItemColor("grp", "forecolor", {1, 0, 0, 1});
    s.fake.env.setItemColor("GRP", "glowcolor", {0, 1, 0, 1});
    const MenuStack::ItemOverride& record = s.stack.itemOverrides[&btn];
    EXPECT_TRUE(record.hasForeColor);
    EXPECT_FALSE(record.hasBackColor);
    EXPECT_EQ(record.foreColor, (tlm::ui::Color{1, 0, 0, 1}));
    EXPECT_EQ(s.stack.itemOverrides.size(), 1u);
}

// Opening "Main" leaves the flag set. Opening "main" is skipped once: open returns true, nothing
// is stacked, and the flag clears, so the next open works.
TEST(MenuStack, SkipNextMainSkipsOneOpenOfMain) {
    Stack s(menu("main", button("b", 0)));
    s.stack.skipNextMain = true;
    EXPECT_TRUE(s.stack.open("Main"));
    EXPECT_TRUE(s.stack.skipNextMain);
    s.stack.reset();
    EXPECT_TRUE(s.stack.open("main"));
    EXPECT_TRUE(s.stack.stack.empty());
    EXPECT_FALSE(s.stack.skipNextMain);
    EXPECT_TRUE(s.stack.open("main"));
    EXPECT_EQ(s.open(), std::vector<std::string>{"main"});
}

// reset stops the loop but runs no onClose, so "play bye" never appears. It also clears the stack,
// the focus and both kinds of override.
TEST(MenuStack, ResetRunsNoOnCloseAndForgetsEverything) {
    Stack s(menu("m", "soundLoop music\nonClose { play bye }\n" + button("b", 0)));
    s.stack.open("m");
    s.fake.env.setVisible("b", false);
    s.fake.env.fade("b", false);
    s.fake.take();
    s.stack.reset();
    EXPECT_EQ(s.fake.take(), std::vector<std::string>{"stopLoop"});
    EXPECT_TRUE(s.stack.stack.empty());
    EXPECT_EQ(s.stack.current, nullptr);
    EXPECT_EQ(s.stack.focus, nullptr);
    EXPECT_TRUE(s.stack.visibilityOverrides.empty());
    EXPECT_TRUE(s.stack.itemOverrides.empty());
}

// b's onClose opens c, so after closing b, c stays open, becomes current and gets focus. d's
// onClose opens nothing, so closing d makes c current again.
TEST(MenuStack, CloseKeepsTheMenuThatOnCloseMadeCurrent) {
    Stack s(menu("a", button("a1", 0)) + menu("b", "onClose { open c }\n" + button("b1", 0)) + menu("c", button("c1", 0)) +
            menu("d", "onClose { play bye }\n" + button("d1", 0)));
    s.stack.open("a");
    s.stack.open("b");
    s.stack.close("b");
    EXPECT_EQ(s.open(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(s.stack.current, &s.find("c"));
    EXPECT_EQ(s.stack.focus, s.item("c", "c1"));

    s.stack.open("d");
    s.stack.close("d");
    EXPECT_EQ(s.stack.current, &s.find("c"));
    EXPECT_EQ(s.stack.focus, s.item("c", "c1"));

    s.stack.close("a");  // not current: the focus stays
    EXPECT_EQ(s.stack.current, &s.find("c"));
    EXPECT_EQ(s.stack.focus, s.item("c", "c1"));
    s.stack.closeAll();
    EXPECT_TRUE(s.stack.stack.empty());
    EXPECT_EQ(s.stack.current, nullptr);
    EXPECT_EQ(s.stack.focus, nullptr);
    s.stack.close("a");  // not open: nothing happens
}

// Focusing the item that already has focus runs no scripts, so only one leave and one enter are
// recorded. Focusing the type 4 item starts editing, and moving the focus away ends it.
TEST(MenuStack, ChangeFocusRunsLeaveAndEnterScripts) {
    Stack s(menu("m", button("a", 0, "leaveFocus { play leave }\n") + button("b", 10, "onFocus { play enter }\n") +
                          "itemDef {\nname edit\ntype 4\nvisible 1\n}\n"));
    s.stack.open("m");
    EXPECT_EQ(s.stack.focus, s.item("m", "a"));
    s.fake.take();
    s.stack.changeFocus(s.item("m", "b"));
    s.stack.changeFocus(s.item("m", "b"));
    EXPECT_EQ(s.fake.take(), (std::vector<std::string>{"play leave", "play enter"}));
    s.stack.changeFocus(s.item("m", "edit"));
    EXPECT_TRUE(s.stack.editing);
    EXPECT_EQ(s.stack.editItem, s.item("m", "edit"));
    s.stack.changeFocus(s.item("m", "a"));
    EXPECT_FALSE(s.stack.editing);
}

// showDvar values match regardless of case ("a" against "A"). A hideDvar match hides the item.
// ownerDrawFlag 4 is hidden by the hook, which rejects only 4. selectable lists the button exactly
// when it is visible.
TEST(MenuStack, ItemVisibility) {
    struct Case {
        const char* lines;
        const char* setting;
        bool shown;
    };
    const Case cases[] = {
        {"", "", true},
        {"visible 0\n", "", false},
        {"dvarTest ui_x\nshowDvar { \"A\" ; \"b\" }\n", "a", true},
        {"dvarTest ui_x\nshowDvar { \"A\" ; \"b\" }\n", "c", false},
        {"dvarTest ui_x\nhideDvar { \"1\" }\n", "1", false},
        {"dvarTest ui_x\nhideDvar { \"1\" }\n", "", true},
        {"ownerDrawFlag 4\n", "", false},
    };
    for (const Case& c : cases) {
        Stack s(menu("m", button("b", 0, c.lines)));
        s.fake.settings["ui_x"] = c.setting;
        s.fake.env.ownerDrawFlagShown = [](int flags) { return flags != 4; };
        const Item& item = *s.item("m", "b");
        EXPECT_EQ(s.stack.itemVisible(item), c.shown) << c.lines << c.setting;
        EXPECT_EQ(s.stack.selectable(s.find("m")).size(), c.shown ? 1u : 0u) << c.lines << c.setting;
    }
}

// After settling, "out" is hidden and "in" is shown. The faded-in colors end at the menu's
// fadeClamp alpha of 0.75, even though "in" had its fore alpha set to 0. No fade is left running.
TEST(MenuStack, SettleFadesEndsEveryFade) {
    Stack s(menu("m", "fadeClamp 0.75\n" + button("out", 0) + button("in", 10) + button("back", 20)));
    s.stack.open("m");
    s.fake.env.fade("out", true);
    s.fake.env.fade("in", false);
    s.fake.env.setItemColor("in", "forecolor", {1, 1, 1, 0});
    s.fake.env.fade("back", false);
    s.stack.settleFades();
    const Item* out = s.item("m", "out");
    const Item* in = s.item("m", "in");
    const Item* back = s.item("m", "back");
    EXPECT_FALSE(s.stack.flagVisible(*out));
    EXPECT_TRUE(s.stack.flagVisible(*in));
    EXPECT_EQ(s.stack.itemOverrides[in].foreColor.a, 0.75f);
    EXPECT_EQ(s.stack.itemOverrides[back].backColor.a, 0.75f);
    for (const Item* item : {out, in, back}) {
        EXPECT_FALSE(s.stack.itemOverrides[item].fadingIn);
        EXPECT_FALSE(s.stack.itemOverrides[item].fadingOut);
    }
    s.stack.close("m");
    // With the menu closed and no script running, the name finds no item, so this fade changes
    // nothing.
    s.fake.env.fade("in", false);  // no script or current menu: nothing matches
    s.stack.current = &s.find("m");
    s.fake.env.fade("in", false);
    s.stack.settleFades();
    // The fade started after current was set, once settled, leaves the fore alpha at 1.
    EXPECT_EQ(s.stack.itemOverrides[in].foreColor.a, 1.0f);
}

// a and b open each other from onOpen. The stack ends with both open, the number of calls stays
// within kMaxScriptDepth, and scriptMenu is reset. A later open still works.
TEST(MenuStack, MenusOpeningEachOtherFromOnOpenStop) {
    Stack s(menu("a", "onOpen { play a ; open b }\n" + button("a1", 0)) +
            menu("b", "onOpen { play b ; open a }\n" + button("b1", 0)));
    ASSERT_TRUE(s.stack.open("a"));
    EXPECT_EQ(s.stack.stack.size(), 2u);
    const std::vector<std::string> calls = s.fake.take();
    EXPECT_GE(calls.size(), 2u);
    EXPECT_LE(calls.size(), static_cast<size_t>(MenuStack::kMaxScriptDepth));
    EXPECT_EQ(s.stack.scriptMenu, nullptr);
    EXPECT_EQ(s.stack.current, s.stack.stack.back());
    EXPECT_TRUE(s.stack.open("a"));
}

// Each script opens the other menu three times, yet the calls stay within kMaxNestedRuns + 1.
TEST(MenuStack, ScriptsOpeningSeveralMenusEachStayBounded) {
    Stack s(menu("a", "onOpen { play a ; open b ; open b ; open b }\n") + menu("b", "onOpen { play b ; open a ; open a ; open a }\n"));
    ASSERT_TRUE(s.stack.open("a"));
    EXPECT_EQ(s.stack.stack.size(), 2u);
    EXPECT_LE(s.fake.take().size(), static_cast<size_t>(MenuStack::kMaxNestedRuns + 1));
    EXPECT_EQ(s.stack.scriptMenu, nullptr);
}

// c's onClose opens d. d is closed within the same closeAll, and its onClose runs once.
TEST(MenuStack, CloseAllClosesEachMenuOnce) {
    Stack s(menu("a", button("a1", 0)) + menu("back", "onClose { open back ; play again }\n" + button("b1", 0)) +
            menu("c", "onClose { open d }\n") + menu("d", "onClose { play d }\n"));
    s.stack.open("a");
    s.stack.open("c");
    s.stack.closeAll();
    EXPECT_TRUE(s.stack.stack.empty());
    EXPECT_EQ(s.fake.take(), std::vector<std::string>{"play d"});

    // back's onClose reopens back. That reopened menu is not closed again, so it stays as the only
    // open menu and is current, and "play again" runs once.
    s.stack.open("a");
    s.stack.open("back");
    s.stack.closeAll();
    EXPECT_EQ(s.open(), std::vector<std::string>{"back"});
    EXPECT_EQ(s.stack.current, &s.find("back"));
    EXPECT_EQ(s.fake.take(), std::vector<std::string>{"play again"});
}

// The last of the 10000 runs (i = 9999) is a hide. However many runs there are, the item keeps a
// single visibility override.
TEST(MenuStack, TheNewestShowOrHideWins) {
    Stack s(menu("m", button("b", 0)));
    s.stack.open("m");
    const Item& item = *s.item("m", "b");
    for (int i = 0; i < 10000; ++i) s.run("m", {{i % 2 ? "hide" : "show", "b"}});
    EXPECT_FALSE(s.stack.flagVisible(item));
    s.run("m", {{"show", "b"}});
    EXPECT_TRUE(s.stack.flagVisible(item));
    EXPECT_EQ(s.stack.visibilityOverrides.size(), 1u);
}

// During the action, itemDvar is the item's own dvar, so %s becomes "dm". Afterwards the outer
// value "outer" is restored. The "close m" in the action leaves only settings_dm open.
TEST(MenuStack, ItemActionSeesTheItemDvar) {
    Stack s(menu("m", button("b", 0, "dvar ui_gametype\naction { openforgametype settings_%s ; close m }\n")) +
            menu("settings_dm", button("s", 0)));
    s.fake.settings["ui_gametype"] = "dm";
    s.fake.env.itemDvar = "outer";
    s.stack.open("m");
    s.stack.runItemAction(s.find("m"), *s.item("m", "b"));
    EXPECT_EQ(s.open(), std::vector<std::string>{"settings_dm"});
    EXPECT_EQ(s.fake.env.itemDvar, "outer");
}

// The menu's origin is (100, 50), so b covers 100..120 by 60..70. The stack's itemAt misses at x
// 120 while the free itemAt hits at 119.9 and 69.9. The decoration and the untyped text item are
// never returned.
TEST(MenuStack, ItemAtHitTests) {
    Stack s("menuDef {\nname m\nrect 100 50 200 200\n" + button("b", 10) + button("deco", 30, "decoration\n") +
            "itemDef {\nname text\nvisible 1\nrect 0 50 20 10\n}\n}\n");
    const Menu& m = s.find("m");
    EXPECT_EQ(s.stack.itemAt(m, 100, 60), s.item("m", "b"));
    EXPECT_EQ(s.stack.itemAt(m, 120, 60), nullptr);
    EXPECT_EQ(s.stack.itemAt(m, 110, 85), nullptr);
    EXPECT_EQ(s.stack.itemAt(m, 110, 105), nullptr);
    EXPECT_EQ(tlm::ui::itemAt(m, 119.9f, 69.9f), s.item("m", "b"));
    EXPECT_EQ(tlm::ui::itemAt(m, 110, 85), nullptr);
}

}  // namespace menu_stack_test
