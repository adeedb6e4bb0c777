/*
 * Drives MenuStack through key presses, typed text and bind capture on fixture menus. Each test
 * checks the settings written, the cursor and scroll, the focus and the commands the fake
 * environment records. Most tests start from Focused, which opens controls and clicks an item so
 * that it holds the focus. fake.take() empties the recorded calls, so each test sees only its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/client/menu_fixture.hpp"

namespace menu_keys_test {

using tlm::test::MenuFixture;
using Key = tlm::ui::MenuStack::Key;
using Calls = std::vector<std::string>;

// The fixture with "controls" open and the item focused by a click on its row.
struct Focused : MenuFixture {
    // The click lands one unit inside the item's rect so it hits that item; take() drops the calls
    // the open and the click made.
    explicit Focused(const std::string& name, const std::string& extra = "") : MenuFixture(extra) {
        stack.open("controls");
        const tlm::ui::Item& target = item(name);
        stack.click(target.rect.x + 1, target.rect.y + 1);
        fake.take();
    }
};

TEST(MenuKeys, KeyNamesForTestInput) {
    // Names match in lower case only, and up is not a name; the enumerator values of WheelDown and
    // Tab are pinned as well.
    EXPECT_EQ(tlm::ui::MenuStack::keyNamed("pgdn"), Key::PageDown);
    EXPECT_EQ(tlm::ui::MenuStack::keyNamed("bs"), Key::Backspace);
    EXPECT_EQ(tlm::ui::MenuStack::keyNamed("wheeldown"), Key::WheelDown);
    EXPECT_EQ(tlm::ui::MenuStack::keyNamed("PGDN"), std::nullopt);
    EXPECT_EQ(tlm::ui::MenuStack::keyNamed("up"), std::nullopt);
    EXPECT_EQ(static_cast<int>(Key::WheelDown), 15);
    EXPECT_EQ(static_cast<int>(Key::Tab), 13);
}

TEST(MenuKeys, EditStepTreatsColourCodesAsZeroWidth) {
    const struct {
        const char* text;
        int32_t pos;
        int32_t n;
        int32_t result;
    } cases[] = {
        {"^1Red", 2, -1, 0}, {"^1Red", 5, -1, 4}, {"^1Red", 0, 1, 3}, {"a^1", 1, 1, 3},   {"ab", 2, 1, 2},
        {"^1^2", 4, -1, 0},  {"abc", 3, -2, 1},   {"abc", 0, 5, 3},   {"a^1b", 4, -3, 0}, {"", 0, -1, 0},
    };
    // A caret and the character after it take no width. Stepping left from 2 in ^1Red lands on 0,
    // and right from 0 skips the code and R to reach 3. Results are clamped to 0..length, so abc
    // from 0 by 5 gives 3.
    for (const auto& c : cases) {
        EXPECT_EQ(tlm::ui::MenuStack::editStep(c.text, c.pos, c.n), c.result) << c.text << ' ' << c.pos << ' ' << c.n;
    }
}

TEST(MenuKeys, EditKeysMoveTheCursorAndChangeTheSetting) {
    const struct {
        const char* text;
        int32_t cursor;
        Key key;
        const char* after;
        int32_t cursorAfter;
    } cases[] = {
        {"^1Red", 2, Key::Left, "^1Red", 0},    {"^1Red", 0, Key::Right, "^1Red", 3},
        {"abc", 3, Key::Right, "abc", 3},       {"abc", 9, Key::Left, "abc", 2},
        {"abc", 1, Key::End, "abc", 3},         {"abc", 2, Key::Home, "abc", 0},
        {"abc", 2, Key::Backspace, "ac", 1},    {"abc", 0, Key::Backspace, "abc", 0},
        {"a^1b", 3, Key::Backspace, "a^b", 2},  {"abc", 1, Key::Delete, "ac", 1},
        {"abc", 3, Key::Delete, "abc", 3},
    };
    // Each case writes its own text before the key. A cursor of 9 past abc is clamped before Left
    // steps to 2. Backspace in a^1b removes only the byte before the cursor, leaving a^b.
    for (const auto& c : cases) {
        Focused f("nick");
        f.fake.settings["name"] = c.text;
        f.stack.cursor = c.cursor;
        f.stack.key(c.key);
        EXPECT_EQ(f.fake.settings["name"], c.after) << c.text << ' ' << static_cast<int>(c.key);
        EXPECT_EQ(f.stack.cursor, c.cursorAfter) << c.text << ' ' << static_cast<int>(c.key);
        EXPECT_TRUE(f.stack.editing);
        EXPECT_EQ(f.stack.focus, &f.item("nick"));
    }
}

TEST(MenuKeys, TypingPastThePaintedWidthScrollsByOneGlyph) {
    Focused f("nick");
    // The painted width holds five glyphs here: from the sixth character on, each one scrolls by
    // one. Home then moves the scroll back to 0 and End out to 2.
    const int32_t scrolls[] = {0, 0, 0, 0, 0, 1, 2};
    for (int i = 0; i < 7; ++i) {
        f.stack.textInput(std::string(1, static_cast<char>('a' + i)));
        EXPECT_EQ(f.stack.cursor, i + 1);
        EXPECT_EQ(f.stack.editScroll, scrolls[i]) << i;
    }
    EXPECT_EQ(f.fake.settings["name"], "abcdefg");
    f.stack.key(Key::Home);
    EXPECT_EQ(f.stack.editScroll, 0);
    f.stack.key(Key::End);
    EXPECT_EQ(f.stack.editScroll, 2);
}

TEST(MenuKeys, MaxCharsInInsertAndOverwriteMode) {
    Focused f("alias");
    f.fake.settings["ui_alias"] = "abc";
    // After one Insert press overwrite is off, so a full three-character alias refuses d. The
    // second press turns it on: x replaces c at cursor 2, and y is dropped at the limit.
    f.stack.key(Key::Insert);
    ASSERT_FALSE(f.stack.overwrite);
    f.stack.textInput("d");
    EXPECT_EQ(f.fake.settings["ui_alias"], "abc");
    f.stack.key(Key::Insert);
    f.stack.cursor = 2;
    f.stack.textInput("xy");
    EXPECT_EQ(f.fake.settings["ui_alias"], "abx");
    EXPECT_EQ(f.stack.cursor, 3);
}

TEST(MenuKeys, FieldsFilterTypedBytes) {
    const struct {
        const char* item;
        const char* dvar;
        const char* typed;
        const char* stored;
    } cases[] = {
        {"port", "net_port", "1a2 .3", "123"},
        {"alias", "ui_alias", "x .-_", "x-_"},
        {"nick", "name", "a b.\x7f\t", "a b."},
    };
    // port keeps only digits, alias drops spaces and dots, and nick drops the DEL and tab bytes.
    for (const auto& c : cases) {
        Focused f(c.item);
        f.stack.textInput(c.typed);
        EXPECT_EQ(f.fake.settings[c.dvar], c.stored) << c.item;
    }
}

TEST(MenuKeys, TypedTextIsStoredInTheCodePage) {
    Focused f("nick");
    // Typed UTF-8 is converted to the code page before storing. Text it cannot convert stores
    // nothing, and the cursor counts stored bytes, so it ends at 2.
    f.stack.textInput("\xC5\x82");  // l with stroke: not in 1252
    EXPECT_EQ(f.fake.settings.count("name"), 0u);
    f.stack.codePage = 1250;
    f.stack.textInput("\xC5\x82o");
    EXPECT_EQ(f.fake.settings["name"], "\xB3o");
    EXPECT_EQ(f.stack.cursor, 2);
}

TEST(MenuKeys, TextGoesOnlyToTheFocusedEditField) {
    Focused f("play");
    f.stack.textInput("a");
    // Text reaches a field only when the field is both edited and focused, so neither call records
    // anything.
    f.stack.startEdit(&f.item("nick"));  // editing, but not the focus
    f.stack.textInput("a");
    EXPECT_EQ(f.fake.take(), Calls{});
}

TEST(MenuKeys, EscapeInAnEditFieldEndsEditingAndClosesTheMenus) {
    Focused plain("nick");
    plain.stack.key(Key::Escape);
    EXPECT_FALSE(plain.stack.editing);
    EXPECT_TRUE(plain.stack.stack.empty());

    // The menu's only item is an edit field, so opening it already starts editing, which the
    // assertion below relies on.
    const std::string esc = "menuDef {\nname esc\nonESC { play escaped }\n"
                            "itemDef {\nname field\ntype 4\nvisible 1\nrect 0 0 50 20\ndvar f\n}\n}\n";
    MenuFixture f(esc);
    f.stack.open("esc");
    ASSERT_TRUE(f.stack.editing);
    f.fake.take();
    // With onESC defined, Escape ends editing and runs that script but leaves the menu current.
    f.stack.key(Key::Escape);
    EXPECT_FALSE(f.stack.editing);
    EXPECT_EQ(f.stack.current, &f.menu("esc"));
    EXPECT_EQ(f.fake.take(), Calls{"play escaped"});

    MenuFixture full("menuDef {\nname full\nfullscreen 1\n}\n");
    full.stack.open("full");
    full.stack.open("controls");
    full.stack.key(Key::Escape);  // no onESC, but a full-screen menu is open
    EXPECT_EQ(full.stack.stack.size(), 2u);
}

TEST(MenuKeys, EnterRunsAcceptAndEndsEditing) {
    Focused f("nick");
    f.stack.key(Key::Enter);
    EXPECT_FALSE(f.stack.editing);
    EXPECT_EQ(f.fake.take(), Calls{"play accepted"});
    // Once editing has ended, typed text changes nothing.
    f.stack.textInput("a");
    EXPECT_EQ(f.fake.take(), Calls{});
}

TEST(MenuKeys, BindCaptureClearsIgnoresAndCancels) {
    const struct {
        std::vector<std::string> names;
        Calls calls;
        bool waiting;
    } cases[] = {
        {{"DEL"}, {"bind +attack "}, false},
        {{"GRAVE", "`"}, {}, true},
        {{"`", "ESCAPE", "F"}, {}, false},
        {{"F"}, {"bind +attack F"}, false},
        {{"escape"}, {"bind +attack escape"}, false},
    };
    for (const auto& c : cases) {
        Focused f("fire");
        // Focusing the fire item starts bind capture; while it waits, Down and execKey are
        // swallowed.
        ASSERT_EQ(f.stack.bindItem, &f.item("fire"));
        f.stack.key(Key::Down);       // keys wait while binding
        EXPECT_FALSE(f.stack.execKey('s'));
        // DEL binds an empty key, and GRAVE and ` are ignored while waiting continues. ESCAPE
        // cancels, so a later F is not bound. Lower-case escape is bound like any other key name.
        for (const std::string& name : c.names) f.stack.captureKey(name);
        EXPECT_EQ(f.fake.take(), c.calls) << c.names.front();
        EXPECT_EQ(f.stack.bindItem != nullptr, c.waiting) << c.names.front();
        EXPECT_EQ(f.stack.focus, &f.item("fire"));
    }
}

TEST(MenuKeys, ExecKeyMatchesTheFirstCharacterIgnoringCase) {
    MenuFixture f;
    // With no menu open execKey matches nothing; once controls is open, S finds the item starting
    // with s.
    EXPECT_FALSE(f.stack.execKey('s'));
    f.stack.open("controls");
    f.fake.take();
    EXPECT_TRUE(f.stack.execKey('S'));
    EXPECT_FALSE(f.stack.execKey('x'));
    EXPECT_EQ(f.fake.take(), Calls{"play shortcut"});
}

TEST(MenuKeys, UpDownAndTabWrapOverSelectableItems) {
    const std::string three = "menuDef {\nname three\n"
                              "itemDef {\nname a\ntype 1\nvisible 1\nrect 0 0 10 10\n}\n"
                              "itemDef {\nname hidden\ntype 1\nvisible 0\nrect 0 10 10 10\n}\n"
                              "itemDef {\nname b\ntype 11\nvisible 1\nrect 0 20 10 10\n}\n"
                              "itemDef {\nname c\ntype 1\nvisible 1\nrect 0 30 10 10\n}\n}\n";
    MenuFixture f(three);
    f.stack.open("three");
    const auto named = [&](const std::string& name) { return &f.item("three", name); };
    const struct {
        Key key;
        const char* focus;
    } steps[] = {{Key::Up, "c"}, {Key::Down, "a"}, {Key::Tab, "b"}, {Key::Tab, "c"}, {Key::Down, "a"}, {Key::Up, "c"}};
    // The hidden item never takes focus, motion wraps at both ends, and Tab reaches b like the
    // other items.
    for (const auto& step : steps) {
        f.stack.key(step.key);
        EXPECT_EQ(f.stack.focus, named(step.focus)) << step.focus;
    }
    // With the focus cleared, Up lands on a, and the focus change runs the mouse_over script last.
    f.stack.focus = nullptr;
    f.stack.key(Key::Up);
    EXPECT_EQ(f.stack.focus, named("a"));
    EXPECT_EQ(f.fake.take().back(), "play mouse_over");
}

TEST(MenuKeys, EnterLeftAndRightStepTheFocus) {
    const struct {
        const char* item;
        const char* dvar;
        Key key;
        const char* value;
    } cases[] = {
        {"volume", "snd_volume", Key::Right, "0.55"}, {"volume", "snd_volume", Key::Left, "0.45"},
        {"volume", "snd_volume", Key::Enter, ""},     {"invert", "m_invert", Key::Enter, "0"},
        {"sens", "sensitivity", Key::Left, "3"},      {"sens", "sensitivity", Key::Right, "2"},
    };
    for (const auto& c : cases) {
        Focused f(c.item);
        // Settings are cleared so each key starts from no stored value; an expected empty value
        // means nothing was written, since operator[] inserts an empty string.
        f.fake.settings.clear();
        f.stack.release();
        f.stack.key(c.key);
        EXPECT_EQ(f.fake.settings[c.dvar], c.value) << c.item << ' ' << static_cast<int>(c.key);
    }
    Focused button("play");
    // On a button, Left does nothing and Enter runs its action.
    button.stack.key(Key::Left);
    EXPECT_EQ(button.fake.take(), Calls{});
    button.stack.key(Key::Enter);
    EXPECT_EQ(button.fake.take(), Calls{"play pressed"});
}

}  // namespace menu_keys_test
