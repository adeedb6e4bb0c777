/*
 * Tests the console view, which keeps a capped scroll-back of output lines and an edit line with a
 * cursor and a command history. append splits text on line feeds and leaves the last unterminated
 * line open, so a later append continues it. visible and scroll pick a window ending some lines
 * before the newest. enter echoes the edit line prefixed with ']' on a line of its own and records
 * it in history.
 */
#include "netgame/console_view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console_view_test {

using tlm::netgame::ConsoleView;
using Lines = std::vector<std::string>;

// Copies the stored lines into a vector so they compare with a plain list.
Lines all(const ConsoleView& view) { return {view.lines.begin(), view.lines.end()}; }

TEST(ConsoleView, AppendJoinsPartialLines) {
    struct Case {
        std::vector<std::string> texts;
        Lines lines;
        bool partial;
    };
    const Case cases[] = {
        {{"abc", "def\n", "gh"}, {"abcdef", "gh"}, true},
        {{"\n"}, {""}, false},
        {{""}, {}, false},
        {{"a\n\nb\n"}, {"a", "", "b"}, false},
        {{"a", "", "b"}, {"ab"}, true},
        {{"a\n", "\n"}, {"a", ""}, false},
        {{"a", "\n", "\n"}, {"a", ""}, false},
    };
    for (const auto& c : cases) {
        ConsoleView view(100);
        for (const auto& t : c.texts) view.append(t);
        EXPECT_EQ(all(view), c.lines);
        EXPECT_EQ(view.partial, c.partial);
    }
}

TEST(ConsoleView, ScrollBackIsCapped) {
    ConsoleView view(3);
    for (const char* t : {"1\n", "2\n", "3\n", "4\n"}) view.append(t);
    view.scroll = 10;
    view.append("5\n");
    // With a cap of 3 the oldest lines are dropped, and a scroll of 10 is clamped to the 3 lines
    // that remain.
    EXPECT_EQ(all(view), (Lines{"3", "4", "5"}));
    EXPECT_EQ(view.scroll, 3u);
    ConsoleView tiny(0);
    tiny.append("a\nb\n");
    // Even a cap of 0 keeps the newest line.
    EXPECT_EQ(all(tiny), Lines{"b"});
}

TEST(ConsoleView, VisibleEndsScrollLinesBeforeTheNewest) {
    ConsoleView view(100);
    view.append("0\n1\n2\n3\n4\n");
    struct Case {
        size_t scroll, count;
        Lines lines;
    };
    const Case cases[] = {
        {1, 2, {"2", "3"}}, {0, 2, {"3", "4"}}, {0, 9, {"0", "1", "2", "3", "4"}}, {4, 2, {"0"}}, {5, 2, {}},
        {6, 2, {}},         {0, 0, {}},
    };
    for (const auto& c : cases) {
        view.scroll = c.scroll;
        EXPECT_EQ(view.visible(c.count), c.lines) << c.scroll << " " << c.count;
    }
    view.scroll = 0;
    view.scrollBy(3);
    // scrollBy clamps to the range from 0 to the line count, so 3 plus 10 stops at 5.
    view.scrollBy(10);
    EXPECT_EQ(view.scroll, 5u);
    view.scrollBy(-2);
    EXPECT_EQ(view.scroll, 3u);
    view.scrollBy(-7);
    EXPECT_EQ(view.scroll, 0u);
}

TEST(ConsoleView, EditLineAndCursor) {
    ConsoleView view(10);
    // Tab, line feed, DEL and ESC are dropped on insert, and the cursor moves past each byte kept.
    view.insert("ab\tc\nd\x7f\x1b");
    EXPECT_EQ(view.edit, "abcd");
    EXPECT_EQ(view.cursor, 4u);
    view.left();
    view.left();
    view.insert("XY");
    EXPECT_EQ(view.edit, "abXYcd");
    EXPECT_EQ(view.cursor, 4u);
    // backspace removes the byte before the cursor and moves it back; del removes the byte under
    // it.
    view.backspace();
    EXPECT_EQ(view.edit, "abXcd");
    view.del();
    EXPECT_EQ(view.edit, "abXd");
    EXPECT_EQ(view.cursor, 3u);
    view.home();
    // At the start of the line backspace and left do nothing; at the end del and right do nothing.
    view.backspace();
    view.left();
    EXPECT_EQ(view.cursor, 0u);
    EXPECT_EQ(view.edit, "abXd");
    view.end();
    view.del();
    view.right();
    EXPECT_EQ(view.cursor, 4u);
    EXPECT_EQ(view.edit, "abXd");
    view.insert("\xc3\xa9");  // bytes above 127 are kept
    EXPECT_EQ(view.edit, "abXd\xc3\xa9");
}

TEST(ConsoleView, EnterKeepsHistoryAndEchoes) {
    ConsoleView view(10);
    view.scroll = 2;
    view.insert("   ");
    // A line of blanks is not returned or stored, but enter still clears the edit line and resets
    // scroll to 0.
    EXPECT_EQ(view.enter(), std::nullopt);
    EXPECT_TRUE(view.history.empty());
    EXPECT_EQ(view.edit, "");
    EXPECT_EQ(view.scroll, 0u);

    for (int i = 0; i < 2; ++i) {
        view.insert("status");
        EXPECT_EQ(view.enter(), "status");
    }
    // Entering the same line twice stores it in history once but echoes it both times. Lines are
    // kept untrimmed.
    EXPECT_EQ(view.history, Lines{"status"});
    view.insert(" map mp_a ");
    EXPECT_EQ(view.enter(), " map mp_a ");
    EXPECT_EQ(all(view), (Lines{"]status", "]status", "] map mp_a "}));
    // After enter, historyPos sits one past the newest entry.
    EXPECT_EQ(view.historyPos, 2u);

    view.historyUp();
    EXPECT_EQ(view.edit, " map mp_a ");
    view.historyUp();
    // historyUp stops at the oldest entry and puts the cursor at the end of the recalled text.
    view.historyUp();
    EXPECT_EQ(view.edit, "status");
    EXPECT_EQ(view.cursor, 6u);
    EXPECT_EQ(view.historyPos, 0u);
    view.historyDown();
    EXPECT_EQ(view.edit, " map mp_a ");
    view.historyDown();
    // Stepping down past the newest entry empties the edit line, and historyPos stays at the
    // history size.
    EXPECT_EQ(view.edit, "");
    EXPECT_EQ(view.cursor, 0u);
    view.historyDown();
    EXPECT_EQ(view.historyPos, 2u);

    view.historyUp();
    view.insert("x");
    view.enter();
    // A recalled entry that is edited and entered is stored as a new history entry.
    EXPECT_EQ(view.history.back(), " map mp_a x");
    EXPECT_EQ(view.historyPos, 3u);
}

TEST(ConsoleView, EchoStartsOnItsOwnLine) {
    ConsoleView view(10);
    view.append("loading");
    view.insert("quit");
    view.enter();
    // The echo closes the open partial line first instead of joining it.
    EXPECT_EQ(all(view), (Lines{"loading", "]quit"}));
    EXPECT_FALSE(view.partial);
}

}  // namespace console_view_test
