/*
 * Exercises the list-box behaviour of MenuStack on the controls menu's servers list, which a fake
 * client feeds as feeder 3. The Lists fixture fills that feeder with a chosen number of rows and
 * opens the menu. Tests then scroll through listMouse, key, click, mouseMove and tick, and read
 * the per-item state kept in listStates: top, selected and hover. Geometry queries such as
 * listLayout, listVisible, listMaxScroll, listZone and listThumbY are checked against the list's
 * position. Selections are checked through the calls the fake records, and take returns and clears
 * them.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/client/menu_fixture.hpp"

namespace menu_lists_test {

using tlm::test::MenuFixture;
using Key = tlm::ui::MenuStack::Key;
using Layout = tlm::ui::MenuStack::ListLayout;
using Calls = std::vector<std::string>;

// The list "servers" spans x 300..500 and y 100..180; its scroll bar is x 484..500.
constexpr float kBarX = 490;
// kBarX falls inside the scroll bar, and kRowX inside the rows, left of the bar.
constexpr float kRowX = 350;

// Row r of the list at top 0: y 102 + 20 r.
float rowY(int r) { return 102.0f + 20.0f * static_cast<float>(r) + 5; }

// Fills the feeder before opening the menu, so the list sees its rows from the start; servers then
// points at the list item every test acts on.
struct Lists : MenuFixture {
    explicit Lists(int rows, const std::string& extra = "") : MenuFixture(extra) {
        fake.feeders[3] = std::vector<std::string>(static_cast<size_t>(rows), "row");
        stack.open("controls");
        servers = &item("servers");
    }

    // Reads through listState, which adds no entry to listStates, as QueriesCreateNoState checks.
    int32_t top() const { return stack.listState(*servers).top; }

    const tlm::ui::Item* servers = nullptr;
};

TEST(MenuLists, PageDownStopsAtTheLastPosition) {
    Lists l(10);
    // Rows are 20 apart, so four slots fit but only three are whole, and the largest top is 10 − 3
    // = 7.
    EXPECT_EQ(l.stack.listVisible(*l.servers), 4);
    EXPECT_EQ(l.stack.listMaxScroll(*l.servers), 7);
    // Page down moves by the four slots and clamps: 0 → 4 → 7 → 7. Page up mirrors it: 7 → 3 → 0 →
    // 0.
    for (const int32_t expected : {4, 7, 7}) {
        l.stack.listMouse(*l.servers, tlm::ui::MenuStack::kZonePageDown);
        EXPECT_EQ(l.top(), expected);
    }
    for (const int32_t expected : {3, 0, 0}) {
        l.stack.listMouse(*l.servers, tlm::ui::MenuStack::kZonePageUp);
        EXPECT_EQ(l.top(), expected);
    }
    // The up arrow goes from 1 straight to 0; other zones change nothing.
    for (const auto& [from, zone, to] : {std::tuple{3, 256, 2}, std::tuple{1, 256, 0}, std::tuple{7, 512, 7},
                                        std::tuple{5, 1024, 5}, std::tuple{5, 0, 5}}) {
        // listStates is written directly to set the starting top for each case.
        l.stack.listStates[l.servers].top = from;
        l.stack.listMouse(*l.servers, zone);
        EXPECT_EQ(l.top(), to) << from << ' ' << zone;
    }
}

TEST(MenuLists, ScrollBarZones) {
    Lists l(10);
    const tlm::ui::Menu& menu = l.menu("controls");
    const struct {
        float x;
        float y;
        int32_t zone;
    } cases[] = {
        {kBarX, 100, 256},  {kBarX, 115.9f, 256}, {kBarX, 116, 2048},  {kBarX, 117, 1024}, {kBarX, 132.9f, 1024},
        {kBarX, 133, 4096}, {kBarX, 163.9f, 4096}, {kBarX, 164, 512}, {kBarX, 179.9f, 512}, {kBarX, 180, 0},
        {483.9f, 120, 0},   {500, 120, 0},
    };
    // Down the bar: 256 up to y 116, 2048 for one pixel, then 1024 for 16 pixels from the thumb at
    // 117, 4096 up to 164, and 512 up to the bottom at 180. x counts from 484 inclusive to 500
    // exclusive.
    for (const auto& c : cases) EXPECT_EQ(l.stack.listZone(menu, *l.servers, c.x, c.y), c.zone) << c.x << ' ' << c.y;
    // At top 0 the thumb starts at 117, and its track spans 30 pixels for the 7 scroll positions.
    EXPECT_EQ(l.stack.listThumbY(menu, *l.servers), 117);
    l.stack.listMouse(*l.servers, tlm::ui::MenuStack::kZoneDown);
    EXPECT_EQ(l.stack.listThumbY(menu, *l.servers), 121);  // 117 + 30 / 7
}

TEST(MenuLists, QueriesCreateNoState) {
    Lists l(10);
    const tlm::ui::Menu& menu = l.menu("controls");
    l.stack.listLayout(*l.servers);
    l.stack.listThumbY(menu, *l.servers);
    l.stack.listZone(menu, *l.servers, kBarX, 150);
    l.stack.listMaxScroll(*l.servers);
    // Queries answer with defaults, such as selected 0, without adding a state entry for the item.
    EXPECT_EQ(l.stack.listState(*l.servers).selected, 0);
    EXPECT_TRUE(l.stack.listStates.empty());
}

TEST(MenuLists, HeldArrowRepeatsFasterDownToTwentyMilliseconds) {
    Lists l(400);
    l.stack.tick(1000);
    // A click in the bottom 512 band at y 170 steps top by one at once, then keeps repeating on
    // later ticks while the button is held.
    ASSERT_TRUE(l.stack.click(kBarX, 170));
    EXPECT_EQ(l.top(), 1);
    std::vector<int32_t> steps;
    for (int32_t t = 1001; t <= 3200; ++t) {
        const int32_t before = l.top();
        l.stack.tick(t);
        if (l.top() != before) steps.push_back(t);
    }
    // Steps at the press, 500 ms later, then ever closer, every 20 ms from 1.8 s after the press.
    ASSERT_GE(steps.size(), 12u);
    // The first repeat comes 500 ms after the press. Each later gap is no longer than the one
    // before and never shorter than 20 ms.
    EXPECT_EQ(steps[0], 1500);
    int32_t gap = 500;
    int fast = 0;
    for (size_t i = 1; i < steps.size(); ++i) {
        const int32_t next = steps[i] - steps[i - 1];
        EXPECT_LE(next, gap) << steps[i];
        EXPECT_GE(next, 20) << steps[i];
        gap = next;
        // Gaps that start at 2800 or later, 1.8 s after the press, must be exactly 20 ms.
        if (steps[i - 1] >= 2800) {
            EXPECT_EQ(next, 20) << steps[i];
            ++fast;
        }
    }
    EXPECT_GE(fast, 15);
    const int32_t held = l.top();
    // After release, later ticks move nothing, and the repeat interval is back at 500 ms for the
    // next press.
    l.stack.release();
    l.stack.tick(4000);
    EXPECT_EQ(l.top(), held);
    EXPECT_EQ(l.stack.repeatInterval, 500);
}

TEST(MenuLists, SecondClickWithinThreeHundredMillisecondsIsADoubleClick) {
    Lists l(10);
    l.stack.tick(1000);
    l.fake.take();
    // A single click selects row 1 and reports feederSelect 3 1.
    ASSERT_TRUE(l.stack.click(kRowX, rowY(1)));
    EXPECT_EQ(l.stack.listState(*l.servers).selected, 1);
    EXPECT_EQ(l.fake.take(), (Calls{"feederSelect 3 1"}));
    l.stack.tick(1299);
    // 299 ms after the first click counts as a double click; the fake then records play joined
    // instead of a selection.
    l.stack.click(kRowX, rowY(1));
    EXPECT_EQ(l.fake.take(), Calls{"play joined"});
    l.stack.tick(1600);
    // 301 ms after the previous click is too late, and reselecting row 1, which is already
    // selected, reports nothing.
    l.stack.click(kRowX, rowY(1));
    EXPECT_EQ(l.fake.take(), Calls{});
    l.stack.tick(1700);
    l.stack.click(kRowX, rowY(0));  // another row only selects it
    EXPECT_EQ(l.fake.take(), Calls{"feederSelect 3 0"});
}

TEST(MenuLists, DoubleClickOnTheLastFullyShownRow) {
    Lists l(10);
    // One step down puts top at 1, so rows 1 to 3 are whole. rowY(2) is the third shown row, item
    // 3, the last whole one.
    l.stack.listMouse(*l.servers, tlm::ui::MenuStack::kZoneDown);
    const Layout layout = l.stack.listLayout(*l.servers);
    EXPECT_EQ(layout.first, 1);
    EXPECT_EQ(layout.rows, 3);
    EXPECT_EQ(layout.last, 3);
    EXPECT_EQ(layout.rest, 2);
    l.stack.tick(50);
    l.stack.click(kRowX, rowY(2));
    l.stack.tick(100);
    l.fake.take();
    l.stack.click(kRowX, rowY(2));
    // The double click selects item 3 and runs the action even on the last fully shown row.
    EXPECT_EQ(l.stack.listState(*l.servers).selected, 3);
    EXPECT_EQ(l.fake.take(), Calls{"play joined"});
}

TEST(MenuLists, Layouts) {
    const struct {
        int rows;
        int32_t top;
        Layout layout;
    } cases[] = {
        {10, 0, {0, 3, 2, 2}}, {10, 7, {7, 3, 9, 2}}, {10, 8, {8, 2, 10, 0}}, {10, 10, {10, 0, 10, 0}},
        {0, 0, {0, 0, 0, 0}},  {1, 0, {0, 1, 1, 0}},
    };
    // With a partial row left over (rest 2), last is first + rows − 1. With none left (rest 0),
    // last is first + rows: top 8 of 10 rows gives 8, 2, 10.
    for (const auto& c : cases) {
        Lists l(c.rows);
        l.stack.listStates[l.servers].top = c.top;
        const Layout got = l.stack.listLayout(*l.servers);
        EXPECT_EQ(got.first, c.layout.first) << c.rows << ' ' << c.top;
        EXPECT_EQ(got.rows, c.layout.rows) << c.rows << ' ' << c.top;
        EXPECT_EQ(got.last, c.layout.last) << c.rows << ' ' << c.top;
        EXPECT_EQ(got.rest, c.layout.rest) << c.rows << ' ' << c.top;
    }
}

TEST(MenuLists, KeysMoveTheSelectionIntoView) {
    Lists l(10);
    l.stack.changeFocus(l.servers);
    const struct {
        Key key;
        int32_t selected;
        int32_t top;
    } steps[] = {
        {Key::Down, 1, 0},   {Key::Right, 2, 0},   {Key::WheelDown, 3, 0}, {Key::Down, 4, 1},   {Key::PageDown, 8, 5},
        {Key::PageDown, 9, 6}, {Key::Up, 8, 6},    {Key::PageUp, 4, 4},   {Key::End, 9, 6},    {Key::Home, 0, 0},
        {Key::Left, 0, 0},
    };
    // Right and WheelDown move like Down, and Left like Up. top follows only when the selection
    // leaves the slots top to top + 3. Selecting 4 moves top to 1, PageDown to 8 moves it to 5,
    // and PageUp to 4 pulls it to 4.
    for (const auto& step : steps) {
        l.stack.key(step.key);
        EXPECT_EQ(l.stack.listState(*l.servers).selected, step.selected) << static_cast<int>(step.key);
        EXPECT_EQ(l.top(), step.top) << static_cast<int>(step.key);
    }
    // Keys leave focus on the list, and the last move to row 0 is what the fake last recorded.
    EXPECT_EQ(l.stack.focus, l.servers);
    EXPECT_EQ(l.fake.take().back(), "feederSelect 3 0");
}

TEST(MenuLists, EndSelectsTheLastRowOrZero) {
    // End selects rows − 1, or 0 for an empty list. It reports a selection whenever the list has
    // rows, even when 0 was already selected, and nothing when it is empty.
    for (const auto& [rows, selected] : {std::pair{5, 4}, std::pair{0, 0}, std::pair{1, 0}}) {
        Lists l(rows);
        l.stack.changeFocus(l.servers);
        l.fake.take();
        l.stack.key(Key::End);
        EXPECT_EQ(l.stack.listState(*l.servers).selected, selected) << rows;
        EXPECT_EQ(l.fake.take(), rows > 0 ? Calls{"feederSelect 3 " + std::to_string(selected)} : Calls{}) << rows;
    }
}

TEST(MenuLists, SetFeederSelectionReachesEveryListOfTheFeeder) {
    const std::string browser = "menuDef {\nname browser\nrect 0 0 100 100\n"
                                "itemDef {\nname list\ntype 6\nvisible 1\nrect 0 0 100 100\nfeeder 3\nelementHeight 20\n}\n"
                                "itemDef {\nname other\ntype 6\nvisible 1\nrect 0 0 100 100\nfeeder 4\nelementHeight 20\n}\n}\n";
    Lists l(10, browser);
    l.stack.open("browser");
    const tlm::ui::Item& list = l.item("browser", "list");
    const tlm::ui::Item& other = l.item("browser", "other");
    // Both lists on feeder 3 start at top 5 with hover 6, as does the list on feeder 4, which must
    // stay untouched.
    for (const tlm::ui::Item* item : {l.servers, &list, &other}) {
        l.stack.listStates[item].top = 5;
        l.stack.listStates[item].hover = 6;
    }
    l.fake.take();
    l.stack.setFeederSelection(3, 7);
    // 7 already lies within top 5 to 8, so the servers list keeps top 5.
    EXPECT_EQ(l.top(), 5);
    EXPECT_EQ(l.stack.listState(list).selected, 7);
    l.stack.setFeederSelection(3, 2);
    // 2 lies above top 5, so top moves up to 2.
    EXPECT_EQ(l.stack.listState(list).top, 2);
    l.stack.setFeederSelection(3, 0);
    // Selecting 0 also brings top and hover back to 0.
    for (const tlm::ui::Item* item : {l.servers, &list}) {
        EXPECT_EQ(l.stack.listState(*item).top, 0);
        EXPECT_EQ(l.stack.listState(*item).hover, 0);
        EXPECT_EQ(l.stack.listState(*item).selected, 0);
    }
    EXPECT_EQ(l.stack.listState(other).top, 5);
    // Each call is recorded twice, matching the two lists that feed from 3.
    EXPECT_EQ(l.fake.take(), (Calls{"feederSelect 3 7", "feederSelect 3 7", "feederSelect 3 2", "feederSelect 3 2",
                                    "feederSelect 3 0", "feederSelect 3 0"}));
}

TEST(MenuLists, EmptyNotSelectableListKeepsTopAtZero) {
    const std::string log = "menuDef {\nname log\n"
                            "itemDef {\nname lines\ntype 6\nvisible 1\nrect 0 0 100 100\nfeeder 9\nelementHeight 20\n"
                            "notSelectable\n}\n}\n";
    Lists l(0, log);
    l.fake.feeders[9] = {};
    l.stack.open("log");
    const tlm::ui::Item& lines = l.item("log", "lines");
    // Opening the log menu gives focus to its only list, so keys reach it without changeFocus.
    ASSERT_EQ(l.stack.focus, &lines);
    // With no rows, no scrolling key moves top or the first shown row off 0.
    for (const Key k : {Key::Down, Key::WheelDown, Key::End, Key::PageDown, Key::Right}) {
        l.stack.key(k);
        EXPECT_EQ(l.stack.listState(lines).top, 0) << static_cast<int>(k);
        EXPECT_EQ(l.stack.listLayout(lines).first, 0);
    }
    l.fake.feeders[9] = std::vector<std::string>(8, "line");  // 5 shown: positions 4
    const struct {
        Key key;
        int32_t top;
    } steps[] = {{Key::Down, 1}, {Key::End, 4}, {Key::Down, 5}, {Key::Right, 4}, {Key::PageUp, 0}, {Key::PageDown, 4},
                 {Key::Up, 3},   {Key::Home, 0}};
    // On a notSelectable list keys only scroll top; selected stays 0 throughout.
    for (const auto& step : steps) {
        l.stack.key(step.key);
        EXPECT_EQ(l.stack.listState(lines).top, step.top) << static_cast<int>(step.key);
        EXPECT_EQ(l.stack.listState(lines).selected, 0);
    }
}

TEST(MenuLists, ThumbDragFollowsThePointer) {
    Lists l(10);
    const tlm::ui::Menu& menu = l.menu("controls");
    // A click in the thumb band at y 120 starts a drag on that list.
    ASSERT_TRUE(l.stack.click(kBarX, 120));
    EXPECT_EQ(l.stack.thumbDragItem, l.servers);
    l.stack.mouseMove(kBarX, 160);
    // At y 160 the pointer is past the track, so top clamps to 7 and the thumb is placed by top,
    // at 117 + 30.
    EXPECT_EQ(l.top(), 7);
    EXPECT_EQ(l.stack.listThumbY(menu, *l.servers), 147);  // pointer beyond the track: by top
    l.stack.mouseMove(kBarX, 140);
    EXPECT_EQ(l.top(), 3);
    // Inside the track the thumb follows the pointer, at 132 rather than 117 + 30·3/7 ≈ 129.
    EXPECT_EQ(l.stack.listThumbY(menu, *l.servers), 132);
    l.stack.mouseMove(kBarX, 0);
    EXPECT_EQ(l.top(), 0);
    l.stack.release();
    // Release clears both the dragged item and its stored y.
    EXPECT_EQ(l.stack.thumbDragItem, nullptr);
    EXPECT_EQ(l.stack.thumbDragY, 0);
}

TEST(MenuLists, HoverFollowsRowsButNotTheScrollBar) {
    Lists l(10);
    l.stack.mouseMove(kRowX, rowY(2));
    // Moving over a row also gives the list focus.
    EXPECT_EQ(l.stack.focus, l.servers);
    EXPECT_EQ(l.stack.listState(*l.servers).hover, 2);
    l.stack.mouseMove(kRowX, rowY(3));  // the part row clamps to the last full one
    EXPECT_EQ(l.stack.listState(*l.servers).hover, 2);
    l.stack.mouseMove(kBarX, rowY(0));
    // The scroll bar lies over the rows' y range, yet moving over it leaves hover unchanged.
    EXPECT_EQ(l.stack.listState(*l.servers).hover, 2);
    l.stack.mouseMove(kRowX, 100);
    // y 100, above the first row at 102, gives hover 0.
    EXPECT_EQ(l.stack.listState(*l.servers).hover, 0);
}

}  // namespace menu_lists_test
