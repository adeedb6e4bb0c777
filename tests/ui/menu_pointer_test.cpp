/*
 * Tests how the menu stack handles the pointer: clicks on popups and on out-of-bounds menus,
 * clicks that fall through to lower menus, slider clicks and drags, stepping each item type
 * through activate, secondary clicks, hover where menus overlap, and closed-edge hit tests. Most
 * tests use MenuFixture with its "controls" menu or menus built by boxMenu. They read the fake
 * environment's recorded calls through take(), which returns the calls so far and forgets them, so
 * a later take() sees only new calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/client/menu_fixture.hpp"

namespace menu_pointer_test {

using tlm::test::MenuFixture;
using Calls = std::vector<std::string>;

// A menu at (x, y) of w x h holding one button of 40 x 20 at its origin.
std::string boxMenu(const std::string& name, const std::string& rect, const std::string& lines = "") {
    // The extra lines go before the itemDef, so menu keywords such as popup or outOfBoundsClick
    // land in the menuDef. The button's action plays "<name>_action", so "play <name>_action"
    // among the calls shows that a click reached the button.
    return "menuDef {\nname " + name + "\nrect " + rect + "\n" + lines + "itemDef {\nname " + name +
           "_button\ntype 1\nvisible 1\nrect 0 0 40 20\naction { play " + name + "_action }\n}\n}\n";
}

// A box menu opened over "controls", with the calls of the opening forgotten.
struct OverControls : MenuFixture {
    OverControls(const std::string& name, const std::string& rect, const std::string& lines)
        : MenuFixture(boxMenu(name, rect, lines)) {
        // "controls" is opened first so the box menu ends up on top as the current menu.
        stack.open("controls");
        stack.open(name);
        // Drops the calls made while opening, so each test sees only the calls of its own steps.
        fake.take();
    }
};

// The popup covers 200..300 on both axes, so (20, 15) lies outside it. Without outOfBoundsClick
// that point is not out of bounds, so the click is refused, makes no calls and leaves the popup
// current.
TEST(MenuPointer, ClickOutsideAPopupIsNotRouted) {
    OverControls f("popup", "200 200 100 100", "popup\n");
    EXPECT_FALSE(f.stack.outOfBounds(20, 15));
    EXPECT_FALSE(f.stack.click(20, 15));
    EXPECT_EQ(f.fake.take(), Calls{});
    EXPECT_EQ(f.stack.current, &f.menu("popup"));
    // (205, 205) falls in the button at 200..240 by 200..220: a click sound plays, then the
    // button's action.
    EXPECT_TRUE(f.stack.click(205, 205));
    EXPECT_EQ(f.fake.take(), (Calls{"play mouse_click", "play popup_action"}));
}

// The menu covers 400..500 by 300..350, so (20, 15) is out of bounds. The click closes the menu
// and runs its onClose. It then lands on the "controls" item under the point, which makes the
// mouse_over, mouse_click and pressed calls. Only "controls" is left open, and rerouting is false
// again afterwards.
TEST(MenuPointer, OutOfBoundsClickClosesTheMenuAndLandsBelow) {
    OverControls f("small", "400 300 100 50", "outOfBoundsClick\nsoundLoop music\nonClose { play closed }\n");
    EXPECT_TRUE(f.stack.outOfBounds(20, 15));
    EXPECT_TRUE(f.stack.click(20, 15));
    EXPECT_EQ(f.stack.stack, std::vector<const tlm::ui::Menu*>{&f.menu("controls")});
    EXPECT_EQ(f.stack.current, &f.menu("controls"));
    EXPECT_EQ(f.stack.focus, &f.item("play"));
    EXPECT_FALSE(f.stack.rerouting);
    // The loop keeps playing: only close stops it.
    EXPECT_EQ(f.fake.take(), (Calls{"play closed", "play mouse_over", "play mouse_click", "play pressed"}));
}

// Lower covers 0..100 and upper 300..400. (90, 90) is inside lower but outside its 40 x 20 button,
// so the click returns false and upper stays current. (10, 10) hits lower's button: lower becomes
// current, yet both menus stay open.
TEST(MenuPointer, ClickOutsideEveryItemKeepsTheCurrentMenu) {
    MenuFixture f(boxMenu("lower", "0 0 100 100") + boxMenu("upper", "300 300 100 100"));
    f.stack.open("lower");
    f.stack.open("upper");
    EXPECT_FALSE(f.stack.click(90, 90));
    EXPECT_EQ(f.stack.current, &f.menu("upper"));
    EXPECT_TRUE(f.stack.click(10, 10));  // lands on the lower menu's button
    EXPECT_EQ(f.stack.current, &f.menu("lower"));
    EXPECT_EQ(f.stack.stack.size(), 2u);
}

// The cases fit a linear track from x 16 (value 0) to x 100 (value 1), clamped at both ends. For
// example, 58 = 16 + 42, half of 84, gives 0.5, and 15.5 and 180 clamp to 0 and 1. Every click
// makes the slider the drag item until release.
TEST(MenuPointer, SliderClickAndDragCoverTheTrack) {
    MenuFixture f;
    f.stack.open("controls");
    const struct {
        float x;
        const char* value;
    } cases[] = {{16, "0"}, {15.5f, "0"}, {58, "0.5"}, {100, "1"}, {180, "1"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(f.stack.click(c.x, 45)) << c.x;
        EXPECT_EQ(f.fake.settings["snd_volume"], c.value) << c.x;
        EXPECT_EQ(f.stack.sliderDragItem, &f.item("volume"));
        f.stack.release();
    }
    f.stack.click(16, 45);
    // 37 = 16 + 21, a quarter of the track, gives 0.25. The drag keeps the slider focused even
    // though y 285 is far from its row.
    f.stack.mouseMove(37, 285);  // a drag follows x only
    EXPECT_EQ(f.fake.settings["snd_volume"], "0.25");
    EXPECT_EQ(f.stack.focus, &f.item("volume"));
    f.stack.release();
    EXPECT_EQ(f.stack.sliderDragItem, nullptr);
    // Once released, the same move only changes focus, here to the item at y 285.
    f.stack.mouseMove(37, 285);
    EXPECT_EQ(f.stack.focus, &f.item("fire"));
}

// The table covers the sens, quality, invert, mode and volume items. Steps wrap at both ends: sens
// goes from 1 back to 3, and mode goes from 3 to 0. Quality matches "HIGH" regardless of case and
// writes the lowercase choice. Volume moves by 0.05 and clamps at 1, and an empty volume steps as
// if it were 0.5 (0.5 - 0.05 = 0.45).
TEST(MenuPointer, ActivateStepsEachType) {
    MenuFixture f;
    f.stack.open("controls");
    const struct {
        const char* item;
        const char* dvar;
        const char* before;
        int step;
        const char* after;
    } cases[] = {
        {"sens", "sensitivity", "1", -1, "3"},      {"sens", "sensitivity", "3", +1, "1"},
        {"sens", "sensitivity", "7", +1, "2"},      {"quality", "r_quality", "HIGH", +1, "low"},
        {"quality", "r_quality", "none", -1, "high"}, {"invert", "m_invert", "", +1, "0"},
        {"invert", "m_invert", "0", +1, "1"},       {"invert", "m_invert", "0.5", -1, "0"},
        {"mode", "r_mode", "3", +1, "0"},           {"mode", "r_mode", "0", -1, "3"},
        {"mode", "r_mode", "1920x1080", +1, "1"},   {"volume", "snd_volume", "0.5", +1, "0.55"},
        {"volume", "snd_volume", "0.99", +1, "1"},  {"volume", "snd_volume", "", -1, "0.45"},
    };
    for (const auto& c : cases) {
        f.fake.settings[c.dvar] = c.before;
        EXPECT_TRUE(f.stack.activate(f.menu("controls"), f.item(c.item), c.step, false, 0)) << c.item << ' ' << c.before;
        EXPECT_EQ(f.fake.settings[c.dvar], c.after) << c.item << ' ' << c.before;
    }
    // With the enum lists cleared, mode has nothing to step through, so activate returns false.
    // The plain button "play" is not stepped either. The bind item "fire" returns true and becomes
    // bindItem.
    f.fake.enumLists.clear();
    EXPECT_FALSE(f.stack.activate(f.menu("controls"), f.item("mode"), 1, false, 0));
    EXPECT_FALSE(f.stack.activate(f.menu("controls"), f.item("play"), 1, false, 0));
    EXPECT_TRUE(f.stack.activate(f.menu("controls"), f.item("fire"), 1, false, 0));
    EXPECT_EQ(f.stack.bindItem, &f.item("fire"));
}

// The env hook accepts only owner draw 7 with step 1. For that step activate succeeds without
// writing "flag". For step -1 the hook refuses, and the item's own stepping writes "1" to flag.
TEST(MenuPointer, OwnerDrawActivationComesFirst) {
    MenuFixture f("menuDef {\nname od\nitemDef {\nname o\ntype 11\nownerDraw 7\ndvar flag\nvisible 1\n}\n}\n");
    f.stack.open("od");
    f.fake.env.ownerDrawActivate = [](int ownerDraw, int step) { return ownerDraw == 7 && step == 1; };
    const tlm::ui::Item& item = *f.menu("od").items.front();
    EXPECT_TRUE(f.stack.activate(f.menu("od"), item, 1, false, 0));
    EXPECT_EQ(f.fake.settings.count("flag"), 0u);
    EXPECT_TRUE(f.stack.activate(f.menu("od"), item, -1, false, 0));
    EXPECT_EQ(f.fake.settings["flag"], "1");
}

// A secondary click on the button or the yes/no item is refused with no calls. On sens (y 105) it
// focuses the item, plays a click and steps back, so 1 becomes 3 as in the activate table.
TEST(MenuPointer, SecondaryClickStepsOnlyAMultipleChoiceBack) {
    MenuFixture f;
    f.stack.open("controls");
    f.fake.settings["sensitivity"] = "1";
    f.fake.take();
    EXPECT_FALSE(f.stack.clickBack(20, 15));  // the button
    EXPECT_FALSE(f.stack.clickBack(20, 75));  // yes/no
    EXPECT_EQ(f.fake.take(), Calls{});
    EXPECT_TRUE(f.stack.clickBack(20, 105));
    EXPECT_EQ(f.stack.focus, &f.item("sens"));
    EXPECT_EQ(f.fake.take(), (Calls{"play mouse_click", "set sensitivity 3"}));
}

// overwrite starts false so that the test can see the edit click set it.
TEST(MenuPointer, ClickStartsEditsBindsAndRunsButtons) {
    MenuFixture f;
    f.stack.open("controls");
    f.stack.overwrite = false;
    f.fake.take();
    EXPECT_TRUE(f.stack.click(20, 195));
    EXPECT_TRUE(f.stack.editing);
    EXPECT_TRUE(f.stack.overwrite);
    EXPECT_EQ(f.stack.editItem, &f.item("nick"));
    // Clicking the bind item ends the edit started by the previous click.
    EXPECT_TRUE(f.stack.click(20, 285));
    EXPECT_FALSE(f.stack.editing);
    EXPECT_EQ(f.stack.bindItem, &f.item("fire"));
    EXPECT_TRUE(f.stack.click(20, 15));
    // The recorded sounds cover all three clicks together.
    EXPECT_EQ(f.fake.take(), (Calls{"play mouse_click", "play mouse_click", "play pressed"}));
    EXPECT_FALSE(f.stack.click(5, 5));  // between items
}

// Lower covers 0..200 and its "big" item covers 100..150. The current menu, upper, covers
// 120..320.
TEST(MenuPointer, HoverIgnoresAHitWhereTheCurrentMenuOverlaps) {
    const std::string lower =
        "menuDef {\nname lower\nrect 0 0 200 200\nitemDef {\nname big\ntype 1\nvisible 1\nrect 100 100 50 50\n}\n}\n";
    MenuFixture f(lower + boxMenu("upper", "120 120 200 200"));
    f.stack.open("lower");
    f.stack.open("upper");
    const tlm::ui::Menu* out = &f.menu("lower");
    // (145, 145) is inside big, but upper overlaps that point, so the hit is ignored and out is
    // set to null.
    EXPECT_EQ(f.stack.hover(145, 145, out), nullptr);  // inside both menus
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(f.stack.hover(105, 105, out), f.menu("lower").items.front().get());
    EXPECT_EQ(out, &f.menu("lower"));
    // (125, 125) is in upper's button, which covers 120..160 by 120..140.
    EXPECT_EQ(f.stack.hover(125, 125, out), f.menu("upper").items.front().get());
    EXPECT_EQ(out, &f.menu("upper"));
    // Moving onto an item focuses it; moving onto nothing keeps the focus.
    f.fake.take();
    f.stack.mouseMove(105, 105);
    f.stack.mouseMove(300, 300);
    EXPECT_EQ(f.stack.focus, f.menu("lower").items.front().get());
    EXPECT_EQ(f.fake.take(), Calls{"play mouse_over"});
}

// The box covers 100..200 and its button covers 100..140 by 100..120. Both tests include the far
// edges: (140, 120) is over the button, and (200, 200) is not out of bounds.
TEST(MenuPointer, OverActiveItemTestsClosedBoundsOfVisibleItems) {
    MenuFixture f(boxMenu("box", "100 100 100 100"));
    f.stack.open("box");
    const tlm::ui::Menu& box = f.menu("box");
    EXPECT_TRUE(f.stack.overActiveItem(box, 140, 120));  // the item's far corner, closed
    EXPECT_FALSE(f.stack.overActiveItem(box, 141, 120));
    EXPECT_FALSE(f.stack.overActiveItem(box, 99, 100));
    f.fake.env.setVisible("box_button", false);
    // Hiding the button through the env makes the item inactive even inside its rectangle.
    EXPECT_FALSE(f.stack.overActiveItem(box, 110, 110));
    EXPECT_TRUE(f.stack.outOfBounds(201, 150));
    EXPECT_FALSE(f.stack.outOfBounds(200, 200));
}

}  // namespace menu_pointer_test
